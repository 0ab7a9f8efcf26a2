#include "CalcObjects.h"
#include "CellColors.h"
#include "CellValues.h"
#include "SheetObjects.h"

#include "excel/ExcelCom.h"
#include "excel/Paths.h"

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/document/MacroExecMode.hpp>
#include <com/sun/star/document/UpdateDocMode.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/util/XCloseable.hpp>

#include <atomic>
#include <ctime>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include <unistd.h>

namespace excel::uno {

using css::uno::Any;
using css::uno::UNO_QUERY;
using css::uno::UNO_QUERY_THROW;

namespace {

// The filter the office loaded or last stored a document with, as its model
// reports it (possibly empty); nothing when it names none.
std::optional<rtl::OUString> modelFilter(const Reference<css::frame::XModel>& model) {
    for (const auto& argument : model->getArgs())
        if (argument.Name == "FilterName") {
            rtl::OUString filter;
            argument.Value >>= filter;
            return filter;
        }
    return std::nullopt;
}

std::string parentOf(const std::string& path) { return PathUtf8(Utf8Path(path).parent_path()); }

// Excel fails to save into a directory that does not exist; the office
// would create it.
void requireDirectory(const std::string& path) {
    const std::string directory = parentOf(path);
    if (KindOfPath(directory) != PathKind::Directory)
        throw DispatchError("the directory \"" + directory + "\" does not exist");
}

std::string timestamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H-%M-%S", &local);
    return text;
}

// The longest file name the folder takes, in bytes.
std::size_t nameMax(const std::filesystem::path& directory) {
    const long max = ::pathconf(directory.empty() ? "." : directory.c_str(), _PC_NAME_MAX);
    return max > 0 ? static_cast<std::size_t>(max) : 255;
}

// The first bytes of a UTF-8 text, at most `bytes`, not cutting a character.
std::string utf8Prefix(const std::string& text, std::size_t bytes) {
    if (text.size() <= bytes) return text;
    std::size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

// The office writes over an existing file in place, so a store that fails
// halfway (a full disk, an office that dies) would leave the user's previous
// file cut short. Write a copy beside it and put it in place only once it is
// complete; the old file keeps its permissions.
void storeSafely(const Book& book, const std::string& path, std::vector<css::beans::PropertyValue> properties) {
    static std::atomic<unsigned> temporaryCounter{0};
    namespace fs = std::filesystem;
    fs::path target = Utf8Path(path);
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(target, ec))) {
        target = fs::canonical(target, ec);  // replace the file, keep the link
        if (ec) throw DispatchError("\"" + path + "\" cannot be resolved: " + ec.message());
    }
    // The rename would replace a file that its mode keeps from being written,
    // which Excel refuses to save over.
    if (fs::exists(fs::status(target, ec)) && ::access(target.c_str(), W_OK) != 0)
        throw DispatchError("\"" + path + "\" is read-only");
    // Unique in the folder, and a name the folder takes together with the
    // lock file (".~lock.<name>#") that the office keeps beside it while it
    // stores: a long result name keeps only its start in the temporary one.
    const std::string tail = "." + std::to_string(::getpid()) + "." + std::to_string(++temporaryCounter) + ".saving";
    const std::size_t room = nameMax(target.parent_path());
    const std::string name = PathUtf8(target.filename());
    const std::size_t fixed = std::string(".~").size() + tail.size() + std::string(".~lock.#").size();
    const fs::path temporary =
        target.parent_path() / Utf8Path(".~" + utf8Prefix(name, room > fixed ? room - fixed : 0) + tail);
    try {
        Reference<css::frame::XStorable>(book.component, UNO_QUERY_THROW)
            ->storeToURL(FileUrl(PathUtf8(temporary)), SequenceOf(properties));
        const auto old = fs::status(target, ec);
        if (!ec && fs::exists(old)) fs::permissions(temporary, old.permissions(), ec);
        fs::rename(temporary, target);  // atomic on one file system
    } catch (...) {
        fs::remove(temporary, ec);
        throw;
    }
}

class Workbook : public TableObject<Workbook> {
public:
    Workbook(std::shared_ptr<OfficeSession> session, std::shared_ptr<Book> book)
        : TableObject(std::move(session), "Workbook"), book_(std::move(book)) {}

    static const MemberTable<Workbook>& members() {
        static const MemberTable<Workbook> table{
            {"save", {&Workbook::save}},
            {"saveas", {&Workbook::saveAs}},
            {"checkcompatibility", {&Workbook::checkCompatibility, &Workbook::setCheckCompatibility}},
            {"close", {&Workbook::close}},
            {"fullname", {&Workbook::fullName}},
            {"readonly", {&Workbook::readOnly}},
            {"name", {&Workbook::name}},
            {"fileformat", {&Workbook::fileFormat}},
            {"activesheet", {&Workbook::activeSheet}},
        };
        return table;
    }

private:
    friend class TableObject<Workbook>;
    void enter() { RequireOpen(*book_); }

    Variant save(const Args&) {
        store();
        return Variant();
    }

    // SaveAs(Filename, FileFormat, Password, ...): the format follows the name's
    // extension, and a FileFormat given must be that one (as Excel refuses
    // such pairs); a password encrypts where the format can.
    Variant saveAs(const Args& args) {
        std::optional<std::int32_t> format;
        if (Given(args) >= 2 && !args[1].isEmpty() && args[1].kind() != VariantKind::Omitted)
            format = args[1].toInt32();
        const std::string password = Given(args) >= 3 && args[2].kind() != VariantKind::Omitted
                                         ? TextArgument(args, 2, "SaveAs: the password")
                                         : "";
        storeAs(TextArgument(args, 0, "SaveAs: the file name"), format, password);
        return Variant();
    }

    Variant checkCompatibility(const Args&) { return Variant(book_->checkCompatibility); }
    void setCheckCompatibility(const Args&, const Variant& value) { book_->checkCompatibility = Truth(value); }

    Variant close(const Args& args) {
        if (Given(args) >= 1 && Truth(args[0])) store();
        SendCellColors(*session_, *book_);
        Reference<css::util::XCloseable>(book_->component, UNO_QUERY_THROW)->close(true);
        session_->forget(book_);
        return Variant();
    }

    Variant fullName(const Args&) { return Variant(book_->path); }
    Variant readOnly(const Args&) {
        return Variant(book_->readOnly ||
                       Reference<css::frame::XStorable>(book_->component, UNO_QUERY_THROW)->isReadonly());
    }
    Variant name(const Args&) { return Variant(PathUtf8(Utf8Path(book_->path).filename())); }

    Variant fileFormat(const Args&) {
        if (book_->path.empty()) return Variant(ExcelFileFormat("Calc MS Excel 2007 XML"));
        if (book_->filter) return Variant(ExcelFileFormat(*book_->filter));
        const auto filter = modelFilter(Reference<css::frame::XModel>(book_->component, UNO_QUERY_THROW));
        return Variant(filter ? ExcelFileFormat(*filter) : std::int32_t{-1});
    }

    Variant activeSheet(const Args&) { return WorksheetOf(session_, book_); }

    // In the format the workbook was loaded or last saved in.
    void store() {
        if (book_->path.empty()) throw DispatchError("the workbook was never saved: it has no file name");
        if (book_->readOnly) throw DispatchError("\"" + book_->path + "\" is open read-only");
        requireDirectory(book_->path);
        std::vector<css::beans::PropertyValue> properties;
        if (const auto filter = book_->filter ? book_->filter : loadedFilter())
            properties.push_back(Property("FilterName", Any(*filter)));
        SendCellColors(*session_, *book_);
        ResumeRowHeightAdjustment(*book_);
        storeSafely(*book_, book_->path, std::move(properties));
    }

    void storeAs(const std::string& name, std::optional<std::int32_t> format, const std::string& password) {
        const std::string path = AbsolutePath(name);
        const auto filter = FilterForPath(path);
        if (format && (!filter || ExcelFileFormat(*filter) != *format))
            throw DispatchError("SaveAs: the file format " + std::to_string(*format) + " does not match the name \"" +
                                path + "\"");
        requireDirectory(path);
        if (KindOfPath(path) == PathKind::Directory) throw DispatchError("\"" + path + "\" is a directory");
        for (const auto& other : session_->books())
            if (other != book_ && other->path == path)
                throw DispatchError("\"" + path + "\" is open as another workbook");
        std::vector<css::beans::PropertyValue> properties;
        if (filter) properties.push_back(Property("FilterName", Any(*filter)));
        if (!password.empty()) properties.push_back(Property("Password", Any(ToOUString(password))));
        SendCellColors(*session_, *book_);
        ResumeRowHeightAdjustment(*book_);
        storeSafely(*book_, path, std::move(properties));
        book_->path = path;
        book_->readOnly = false;
        book_->filter = filter ? filter : loadedFilter();
        session_->noteWorkbook(path);
    }

    std::optional<rtl::OUString> loadedFilter() const {
        const auto filter = modelFilter(Reference<css::frame::XModel>(book_->component, UNO_QUERY_THROW));
        if (filter && !filter->isEmpty()) return filter;
        return std::nullopt;
    }

    std::shared_ptr<Book> book_;
};

Variant workbookObject(const std::shared_ptr<OfficeSession>& session, const std::shared_ptr<Book>& book) {
    return Variant(DispatchPtr(std::make_shared<Workbook>(session, book)));
}

class Workbooks : public TableObject<Workbooks> {
public:
    explicit Workbooks(std::shared_ptr<OfficeSession> session) : TableObject(std::move(session), "Workbooks") {}

    static const MemberTable<Workbooks>& members() {
        static const MemberTable<Workbooks> table{
            {"open", {&Workbooks::open}},
            {"add", {&Workbooks::add}},
            {"close", {&Workbooks::close}},
            {"count", {&Workbooks::count}},
        };
        return table;
    }

private:
    // Open(FileName, UpdateLinks, ReadOnly)
    Variant open(const Args& args) {
        const std::string path = AbsolutePath(TextArgument(args, 0, "Open: the file name"));
        const bool readOnly = Given(args) >= 3 && args[2].kind() != VariantKind::Omitted && Truth(args[2]);
        switch (KindOfPath(path)) {
        case PathKind::File: break;
        case PathKind::Missing: throw DispatchError("\"" + path + "\" could not be found");
        case PathKind::Directory: throw DispatchError("\"" + path + "\" is a directory");
        case PathKind::Unreadable: throw DispatchError("\"" + path + "\" cannot be read");
        }
        // An open workbook is made active again, not loaded a second time.
        for (const auto& book : session_->books())
            if (book->path == path) {
                session_->activate(book);
                return workbookObject(session_, book);
            }
        // No interaction handler: a password or a damaged file makes the load
        // fail instead of waiting for an answer nobody can give.
        // A read-only input is loaded as a template: that leaves no lock file,
        // loads a workbook another office holds locked (a load for writing
        // fails on it), and, unlike ReadOnly, still takes the changes that
        // are then saved under another name. Save refuses it (see Workbook).
        // A name too long for its lock file beside it would make a load for
        // writing fail; such a workbook is loaded without one (as a template,
        // which is still saved in place).
        const bool lockFits =
            (".~lock." + PathUtf8(Utf8Path(path).filename()) + "#").size() <= nameMax(Utf8Path(path).parent_path());
        const auto properties = SequenceOf({
            Property("Hidden", Any(true)),
            Property("MacroExecutionMode", Any(css::document::MacroExecMode::NEVER_EXECUTE)),
            Property("UpdateDocMode", Any(css::document::UpdateDocMode::NO_UPDATE)),
            Property("AsTemplate", Any(readOnly || !lockFits)),
        });
        Variant book = adopt(session_->desktop()->loadComponentFromURL(FileUrl(path), "_blank", 0, properties), path,
                             "\"" + path + "\"");
        session_->activeBook()->readOnly = readOnly;
        return book;
    }

    Variant add(const Args&) {
        const auto properties = SequenceOf({Property("Hidden", Any(true))});
        Variant book =
            adopt(session_->desktop()->loadComponentFromURL("private:factory/scalc", "_blank", 0, properties),
                  std::string(), "a new workbook");
        session_->activeBook()->standardRowHeights = !session_->options().adjustRowsOfEveryWrite;
        session_->activeBook()->commentedCells.emplace();
        return book;
    }

    Variant close(const Args&) {
        std::string failure;
        const auto books = session_->books();
        for (auto it = books.rbegin(); it != books.rend(); ++it) {
            try {
                SendCellColors(*session_, **it);
            } catch (const css::uno::Exception& error) {
                if (failure.empty()) failure = ToUtf8(error.Message);
            } catch (const std::exception& error) {
                if (failure.empty()) failure = error.what();
            }
            try {
                Reference<css::util::XCloseable>((*it)->component, UNO_QUERY_THROW)->close(true);
            } catch (const css::uno::Exception& error) {
                if (failure.empty()) failure = ToUtf8(error.Message);
            }
            session_->forget(*it);
        }
        if (!failure.empty()) throw DispatchError(failure);
        return Variant();
    }

    Variant count(const Args&) { return Variant(static_cast<std::int32_t>(session_->books().size())); }

    static bool loadedAsText(const Reference<css::lang::XComponent>& component) {
        const Reference<css::frame::XModel> model(component, UNO_QUERY);
        if (!model.is()) return false;
        const auto filter = modelFilter(model);
        return filter && filter->startsWith("Text");
    }

    Variant adopt(const Reference<css::lang::XComponent>& component, const std::string& path, const std::string& what) {
        if (!component.is())
            throw DispatchError(what + " cannot be opened: damaged, protected by a password or of an unknown kind");
        const Reference<css::sheet::XSpreadsheetDocument> document(component, UNO_QUERY);
        if (!document.is()) {
            // Loaded as some other kind of document (a text, a drawing).
            const Reference<css::util::XCloseable> closeable(component, UNO_QUERY);
            if (closeable.is()) closeable->close(true);
            else component->dispose();
            throw DispatchError(what + " is not a workbook");
        }
        // The office takes any file it cannot read as plain text; a workbook
        // name whose content came in that way is damaged, not a workbook,
        // and a later save would write text over the user's file.
        if (!path.empty() && IsWorkbookName(path) && loadedAsText(component)) {
            Reference<css::util::XCloseable>(component, UNO_QUERY_THROW)->close(true);
            throw DispatchError(what + " cannot be opened: it is damaged or not a workbook");
        }
        auto book = std::make_shared<Book>();
        book->component = component;
        book->document = document;
        book->path = path;
        session_->activate(book);
        return workbookObject(session_, book);
    }
};

class Application : public TableObject<Application> {
public:
    explicit Application(std::shared_ptr<OfficeSession> session) : TableObject(std::move(session), "Application") {}

    static const MemberTable<Application>& members() {
        static const MemberTable<Application> table{
            {"workbooks", {&Application::workbooks}},
            {"activeworkbook", {&Application::activeWorkbook}},
            {"activesheet", {&Application::activeSheet}},
            {"cells", {&Application::cells}},
            {"range", {&Application::range}},
            {"displayalerts", {&Application::displayAlerts, &Application::setDisplayAlerts}},
            {"visible", {&Application::visible, &Application::setVisible}},
        };
        return table;
    }

private:
    Variant workbooks(const Args&) { return Variant(DispatchPtr(std::make_shared<Workbooks>(session_))); }

    Variant activeWorkbook(const Args&) {
        const auto book = session_->activeBook();
        return book ? workbookObject(session_, book) : Variant(DispatchPtr());
    }

    Variant activeSheet(const Args&) {
        const auto book = session_->activeBook();
        return book ? WorksheetOf(session_, book) : Variant(DispatchPtr());
    }

    Variant cells(const Args& args) {
        const auto book = openBook();
        return SheetCells(session_, book, ActiveSheetOf(*book), args);
    }

    Variant range(const Args& args) {
        const auto book = openBook();
        return SheetRange(session_, book, ActiveSheetOf(*book), args);
    }

    std::shared_ptr<Book> openBook() const {
        const auto book = session_->activeBook();
        if (!book) throw DispatchError("no workbook is open");
        return book;
    }

    Variant displayAlerts(const Args&) { return Variant(session_->displayAlerts); }
    void setDisplayAlerts(const Args&, const Variant& value) {
        session_->displayAlerts = Truth(value);  // the office never asks anything anyway
    }

    Variant visible(const Args&) { return Variant(session_->visible); }
    void setVisible(const Args&, const Variant& value) {
        session_->visible = Truth(value);
        if (session_->visible) showActiveWorkbook();
    }

    // The office has no window to show; the user gets a copy of the active
    // workbook, kept where it outlives the office, opened by the program.
    void showActiveWorkbook() {
        const auto book = session_->activeBook();
        if (!book) return;
        const OfficeOptions& options = session_->options();
        const std::filesystem::path directory =
            options.recoveryDirectory.empty() ? DefaultRecoveryDirectory() : options.recoveryDirectory;
        std::error_code ec;
        if (std::filesystem::create_directories(directory, ec))
            std::filesystem::permissions(directory, std::filesystem::perms::owner_all, ec);
        if (KindOfPath(PathUtf8(directory)) != PathKind::Directory)
            throw DispatchError("cannot create the directory \"" + PathUtf8(directory) + "\"");

        const std::filesystem::path original = Utf8Path(book->path);
        std::string extension = book->path.empty() ? ".xlsx" : PathUtf8(original.extension());
        if (!FilterForPath("x" + extension)) extension = ".xlsx";
        const std::string stem = book->path.empty() ? "new workbook" : PathUtf8(original.stem());
        const std::string stamp = " " + timestamp();
        // A long name keeps its start, so that the copy's name fits the folder.
        constexpr std::size_t kNumberRoom = 8;  // " (1000)"
        const std::size_t room = nameMax(directory);
        const std::size_t fixed = stamp.size() + extension.size() + kNumberRoom;
        const std::string base = utf8Prefix(stem, room > fixed ? room - fixed : 0) + stamp;
        std::string copy;
        // Names that cannot even be looked at (a folder the user may not
        // search) are not free: after a bounded number of tries no copy can
        // be made, and the caller reports that.
        constexpr int kMaxCopyNames = 1000;
        for (int n = 1; n <= kMaxCopyNames && copy.empty(); ++n) {
            const std::string name = base + (n == 1 ? "" : " (" + std::to_string(n) + ")") + extension;
            const std::string candidate = PathUtf8(directory / Utf8Path(name));
            if (KindOfPath(candidate) == PathKind::Missing) copy = candidate;
        }
        if (copy.empty()) throw DispatchError("no copy of the workbook can be made in \"" + PathUtf8(directory) + "\"");

        std::vector<css::beans::PropertyValue> properties{Property("Overwrite", Any(false))};
        if (const auto filter = FilterForPath(copy)) properties.push_back(Property("FilterName", Any(*filter)));
        // A copy: the workbook keeps its own name and location.
        SendCellColors(*session_, *book);
        ResumeRowHeightAdjustment(*book);
        Reference<css::frame::XStorable>(book->component, UNO_QUERY_THROW)
            ->storeToURL(FileUrl(copy), SequenceOf(properties));
        if (options.showDocument) options.showDocument(copy);
    }
};

}  // namespace

DispatchPtr MakeApplication(std::shared_ptr<OfficeSession> session) {
    return std::make_shared<Application>(std::move(session));
}

}  // namespace excel::uno
