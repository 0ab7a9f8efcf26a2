/*
 * Wraps the in-memory spreadsheet of the unit tests so that it answers with Excel's habits.
 * MakeExcelLikeApplication builds one Session and hands it to an Application; the objects created
 * from there carry the same Session, so they share the call log, the injected failures, the macro
 * setting and the read-only marks. Application, Worksheet and Block answer the members that need
 * Excel's behaviour, and the rest go through Layer to the in-memory object, whose object results
 * are wrapped again. Texts written to Value pass through ParseValue and ParseAsTyped first, and
 * Open runs the dialog and file-lock checks before it reaches the in-memory server.
 */
#include "ExcelLikeServer.h"

#include "DispatchBridge.h"

#include "excel/ExcelCom.h"
#include "excel/Paths.h"
#include "excel/SheetCache.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <optional>
#include <set>

#ifdef _WIN32
#include <windows.h>
#endif

namespace comtest {

using excel::Args;
using excel::DispatchError;
using excel::DispatchPtr;
using excel::Variant;
using excel::VariantArray;
using excel::VariantKind;
using testsupport::FakeBook;
using testsupport::InMemoryState;

namespace {

constexpr std::int32_t kNameError = 2029;     // #NAME?
constexpr std::int32_t kNotAvailable = 2042;  // #N/A
// The one AutomationSecurity value that Open records as macros disabled; it records all others as
// enabled.
constexpr std::int32_t kMacrosForceDisabled = 3;

// Shared by pointer among the application and the objects it creates, so a setting put on one is
// seen by the others. It lives as long as one of them does, which lets a client keep a Block after
// dropping the application.
struct Session {
    std::shared_ptr<InMemoryState> state;
    MoreMembers more;
    // Kept unwrapped: Worksheet asks it for Cells directly, past the quit check and the extra
    // members of Application.
    DispatchPtr application;              // the in-memory one
    std::int32_t automationSecurity = 1;  // "low", as Excel starts under automation
    bool ignoreRemoteRequests = false;    // as the user's profile has it
    bool quit = false;
    // Open adds or removes the path text it was given; Layer looks up a workbook's FullName here
    // to answer ReadOnly and to refuse Save.
    std::set<std::string> readOnlyBooks;  // paths of the workbooks open read-only
};

// As Excel finds a workbook that another program holds: it cannot be opened
// for writing.
bool HeldByAnotherProgram(const std::string& path) {
#ifdef _WIN32
    // Asks for write access but shares everything itself, so the open collides only with a holder
    // that does not share writing. OPEN_EXISTING keeps the probe from creating the file when
    // SaveAs tests a new name.
    const HANDLE file = ::CreateFileW(excel::Utf8Path(path).c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        ::CloseHandle(file);
        return false;
    }
    // Only a sharing violation counts as held. A missing file also fails the open but gives false,
    // so SaveAs to a new name goes ahead.
    return ::GetLastError() == ERROR_SHARING_VIOLATION;
#else
    (void)path;
    // The probe relies on Windows share modes; elsewhere no file counts as held.
    return false;
#endif
}

// Record the call and fail on demand, as the in-memory objects do.
void Enter(Session& session, const std::string& type, const char* kind, std::string_view member, const Args& args) {
    // The key leaves out the kind of access, so a failure set for Range.Value hits reading and
    // writing alike. Recording comes before the check, which keeps a call that was made to fail in
    // the log.
    const std::string key = type + "." + std::string(member);
    session.state->record(type + "." + kind + " " + std::string(member) + testsupport::DescribeArgs(args));
    if (session.state->shouldFail(key)) throw DispatchError("injected failure: " + key);
}

// Applies ParseAsTyped to a text, or to each element of an array through recursion, and builds a
// new array of the same shape. Other kinds pass unchanged: a number put as a number is never read
// again as text.
Variant ParseValue(const Variant& value) {
    if (value.isText()) return ParseAsTyped(value.asText());
    if (value.kind() != VariantKind::Array) return value;
    const VariantArray& array = value.asArray();
    VariantArray parsed(array.rows(), array.columns());
    for (int row = 0; row < array.rows(); ++row)
        for (int column = 0; column < array.columns(); ++column)
            parsed.at(row, column) = ParseValue(array.at(row, column));
    return Variant(std::move(parsed));
}

// Sheet coordinates counted from 1, with all four edges inside the block; the default is the
// single cell A1. Rows 2 to 5 give 5 - 2 + 1 = 4 rows.
struct Rect {
    int top = 1, left = 1, bottom = 1, right = 1;
    int rows() const { return bottom - top + 1; }
    int columns() const { return right - left + 1; }
};

// The Rows or Columns of a block: only their Count, which needs no cells.
class Lines : public excel::DispatchObject {
public:
    Lines(std::shared_ptr<Session> session, int count) : session_(std::move(session)), count_(count) {}

    Variant get(std::string_view member, const Args& args) override {
        Enter(*session_, "Range", "get", member, args);
        if (member == "Count") return Variant(std::int32_t{count_});
        throw DispatchError("Unknown name: Range." + std::string(member));
    }
    void put(std::string_view member, const Args&, const Variant&) override {
        throw DispatchError("Unknown name: Range." + std::string(member));
    }
    // A property asked for as a method call gets the same answer as a read.
    Variant call(std::string_view member, const Args& args) override { return get(member, args); }

private:
    std::shared_ptr<Session> session_;
    int count_;
};

// A block of cells of one workbook's sheet.
class Block : public excel::DispatchObject {
public:
    // Holds the workbook by shared pointer but the rectangle by value: later writes to the sheet
    // show up in the values read, while the block itself never grows or moves.
    Block(std::shared_ptr<Session> session, std::shared_ptr<FakeBook> book, Rect rect)
        : session_(std::move(session)), book_(std::move(book)), rect_(rect) {}

    const Rect& rect() const { return rect_; }

    Variant get(std::string_view member, const Args& args) override {
        Enter(*session_, "Range", "get", member, args);
        if (member == "Row") return Variant(std::int32_t{rect_.top});
        if (member == "Column") return Variant(std::int32_t{rect_.left});
        if (member == "Rows") return Variant(DispatchPtr(std::make_shared<Lines>(session_, rect_.rows())));
        if (member == "Columns") return Variant(DispatchPtr(std::make_shared<Lines>(session_, rect_.columns())));
        // Formulas are never stored: ParseAsTyped turns a text that starts with an equals sign
        // into an error value.
        if (member == "HasFormula") return Variant(false);  // its cells hold values only
        if (member == "Value") {
            // One cell reads as its value, more as an array, as in Excel.
            if (rect_.rows() == 1 && rect_.columns() == 1) return book_->sheet.value(rect_.top, rect_.left);
            // A sparse sheet with a huge used range must not cost this
            // process millions of cells.
            if (!excel::FitsOneTransfer(rect_.rows(), rect_.columns())) {
                // The count is widened to 64 bits before multiplying, since a used area stretched
                // by two far-apart cells can exceed a 32-bit int. The refusal gets its own log
                // line so that a test can tell it from other failures.
                session_->state->record(
                    "Range.Value refused: " + std::to_string(std::int64_t{rect_.rows()} * rect_.columns()) + " cells");
                throw DispatchError("Range.Value: too many cells");
            }
            // The array counts from 0 and the sheet from 1, hence the offset by top and left. For
            // B2:D5, element (0, 0) is row 2, column 2, and element (3, 2) is row 5, column 4.
            VariantArray values(rect_.rows(), rect_.columns());
            for (int row = 0; row < rect_.rows(); ++row)
                for (int column = 0; column < rect_.columns(); ++column)
                    values.at(row, column) = book_->sheet.value(rect_.top + row, rect_.left + column);
            return Variant(std::move(values));
        }
        throw DispatchError("Unknown name: Range." + std::string(member));
    }

    // Writes one value to the whole block, or spreads an array over it. The value is logged as the
    // last argument, and logging comes before the protection check, so refused writes are in the
    // log too.
    void put(std::string_view member, const Args& args, const Variant& value) override {
        Args all = args;
        all.push_back(value);
        Enter(*session_, "Range", "put", member, all);
        if (member != "Value") throw DispatchError("Unknown name: Range." + std::string(member));
        if (book_->sheet.traits.count(testsupport::kTraitProtectedSheet) != 0)
            throw DispatchError("The cell or chart you're trying to change is on a protected sheet.");
        // Parsed once, before the loops, because each cell of the block takes its value from the
        // same result.
        const Variant parsed = ParseValue(value);
        for (int row = 0; row < rect_.rows(); ++row) {
            for (int column = 0; column < rect_.columns(); ++column) {
                Variant cell = parsed;
                if (parsed.kind() == VariantKind::Array) {
                    // A single row or column repeats; cells beyond the
                    // array get #N/A, as Excel fills them.
                    const VariantArray& array = parsed.asArray();
                    // A dimension of size 1 is pinned to index 0 and so repeats. A 1x3 array put
                    // into a 2x3 block fills both rows alike; a 2x2 array put into a 3x3 block
                    // leaves the third row and third column with #N/A.
                    const int r = array.rows() == 1 ? 0 : row;
                    const int c = array.columns() == 1 ? 0 : column;
                    cell = r < array.rows() && c < array.columns() ? array.at(r, c) : Variant::error(kNotAvailable);
                }
                const std::pair<int, int> at{rect_.top + row, rect_.left + column};
                // An empty value removes the entry instead of storing a blank. The used area is
                // computed from the stored entries, so a blank left in the map would keep it too
                // large.
                if (cell.isEmpty()) book_->sheet.values.erase(at);
                else book_->sheet.values[at] = cell;
            }
        }
    }

    Variant call(std::string_view member, const Args& args) override { return get(member, args); }

private:
    std::shared_ptr<Session> session_;
    std::shared_ptr<FakeBook> book_;
    Rect rect_;
};

// "B2" or "B2:D5" to a rectangle.
Rect ParseAddress(const std::string& address) {
    // Splits at the first digit: letters before it give the column, the number after it the row,
    // so "D5" is row 5, column 4. A text without digits or without letters in front is refused, as
    // is a row or column below 1.
    auto cell = [&](const std::string& text, int& row, int& column) {
        std::size_t digits = text.find_first_of("0123456789");
        if (digits == std::string::npos || digits == 0) throw DispatchError("Range: bad address " + address);
        column = excel::ColumnIndex(text.substr(0, digits));
        row = std::atoi(text.c_str() + digits);
        if (row < 1 || column < 1) throw DispatchError("Range: bad address " + address);
    };
    Rect rect;
    const auto colon = address.find(':');
    // Without a colon, find gives npos and substr returns the whole text. The first cell then
    // serves as both corners, and the second is parsed only when there is a colon.
    cell(address.substr(0, colon), rect.top, rect.left);
    rect.bottom = rect.top;
    rect.right = rect.left;
    if (colon != std::string::npos) cell(address.substr(colon + 1), rect.bottom, rect.right);
    return rect;
}

class Layer;

// The sheet of one workbook, bound when ActiveSheet is read: it stays with that workbook even if
// another becomes active. It has no member that can be put; writes go through the Block that Range
// returns.
class Worksheet : public excel::DispatchObject {
public:
    Worksheet(std::shared_ptr<Session> session, std::shared_ptr<FakeBook> book)
        : session_(std::move(session)), book_(std::move(book)) {}

    Variant get(std::string_view member, const Args& args) override;
    void put(std::string_view member, const Args& args, const Variant&) override {
        Enter(*session_, "Worksheet", "put", member, args);
        throw DispatchError("Unknown name: Worksheet." + std::string(member));
    }
    Variant call(std::string_view member, const Args& args) override { return get(member, args); }

private:
    // Finds the smallest rectangle around the cells that have a value or a colour. With entries at
    // row 2, column 3 and row 5, column 1 it gives rows 2 to 5 and columns 1 to 3. A sheet with
    // neither gives A1.
    Rect usedArea() const {
        const auto& sheet = book_->sheet;
        if (sheet.values.empty() && sheet.colors.empty()) return Rect{};
        // Starts inside out, with top and left huge and bottom and right 0, so that the first cell
        // included sets all four edges. The early return above keeps this impossible rectangle
        // from getting out.
        Rect rect{1 << 30, 1 << 30, 0, 0};
        auto include = [&](const std::pair<int, int>& at) {
            rect.top = std::min(rect.top, at.first);
            rect.bottom = std::max(rect.bottom, at.first);
            rect.left = std::min(rect.left, at.second);
            rect.right = std::max(rect.right, at.second);
        };
        for (const auto& [at, value] : sheet.values) include(at);
        for (const auto& [at, color] : sheet.colors) include(at);
        return rect;
    }
    Rect cornerOf(const Variant& argument);

    std::shared_ptr<Session> session_;
    std::shared_ptr<FakeBook> book_;
};

// Open(FileName, UpdateLinks, ReadOnly, Format, Password, WriteResPassword,
// IgnoreReadOnlyRecommended) as Excel takes it: each argument left out that
// the workbook needs is a question in a dialog, which holds the call; a
// password given is a wrong one, which fails it.
void AskAsExcelWould(Session& session, const Args& args) {
    // Optional arguments are positional, so one that was skipped in the middle arrives as Omitted
    // and must count as not given, the same as one past the end.
    auto given = [&](std::size_t index) { return args.size() > index && args[index].kind() != VariantKind::Omitted; };
    // A flag may come as a Boolean or as a number, where anything but zero is true; one left out
    // is false.
    auto truth = [&](std::size_t index) {
        return given(index) &&
               (args[index].kind() == VariantKind::Bool ? args[index].asBool() : args[index].toDouble() != 0);
    };
    auto ask = [&](const std::string& question) {
        // Logged before the hold, so the question can be read in the log while the call is still
        // waiting.
        session.state->record("Open asks: " + question);
        HoldLikeADialog();
    };
    const std::filesystem::path path = excel::Utf8Path(args[0].asText());
    const char* const wrongPassword =
        "The password you supplied is not correct. Verify that the CAPS LOCK key is off and be sure to use the "
        "correct capitalization.";
    // Checked before the file is read, as the password to open comes ahead of the other questions.
    // Both paths end in the error: with no password the dialog is held first, with one the call
    // fails at once.
    if (InMemoryState::isLockedBookFile(path)) {
        if (!given(4)) ask("a password to open");
        throw DispatchError(wrongPassword);
    }
    const std::optional<testsupport::FakeSheet> sheet = InMemoryState::readBookFile(path);
    // A file that does not read as a test workbook has no traits to ask about; the Open that
    // follows deals with it.
    if (!sheet) return;
    const auto has = [&](const char* trait) { return sheet->traits.count(trait) != 0; };
    // Links are asked about even for a read-only open, so this stands before the return for
    // read-only.
    if (has(testsupport::kTraitLinks) && !given(1)) ask("how to update the links");
    if (truth(2)) return;  // read-only: no password to write, no recommendation
    if (has(testsupport::kTraitWritePassword)) {
        if (!given(5)) ask("a password to write, or read-only");
        throw DispatchError(wrongPassword);
    }
    if (has(testsupport::kTraitReadOnlyRecommended) && !truth(6)) ask("open read-only, as recommended?");
}

// Everything the in-memory server hands out, passed through with Excel's
// reading of typed texts, and each Open noted with its macro setting.
class Layer : public excel::DispatchObject {
public:
    // Keeps the wrapped object and the common Session; wrap makes further layers with the same
    // Session, so the habits hold at each depth of the object tree.
    Layer(DispatchPtr inner, std::shared_ptr<Session> session)
        : inner_(std::move(inner)), session_(std::move(session)) {}

    const DispatchPtr& inner() const { return inner_; }

    Variant get(std::string_view member, const Args& args) override {
        // Answered from the marks that Open leaves, without asking the wrapped object for the
        // member.
        if (member == "ReadOnly") return Variant(readOnlyBook());
        return wrap(inner_->get(member, args));
    }

    void put(std::string_view member, const Args& args, const Variant& value) override {
        // Only Value is read as typed text. Other members, such as a name that looks like a
        // number, must reach the in-memory object as they were given.
        inner_->put(member, args, member == "Value" ? ParseValue(value) : value);
    }

    Variant call(std::string_view member, const Args& args) override {
        if (member == "Open") {
            session_->state->record(std::string("Open with macros ") +
                                    (session_->automationSecurity == kMacrosForceDisabled ? "disabled" : "enabled"));
            // Open(FileName, UpdateLinks, ReadOnly): a workbook that another
            // program holds opens read-only, as Excel opens it.
            if (!args.empty() && args[0].isText()) {
                // Runs before the marks change: when it throws for a wrong password, the read-only
                // set stays as it was.
                AskAsExcelWould(*session_, args);
                const bool asked = args.size() >= 3 && args[2].kind() == VariantKind::Bool && args[2].asBool();
                // The mark follows the latest Open of the path. Erasing matters when a file was
                // first opened read-only and is now opened for writing; a stale mark would make
                // Save fail.
                if (asked || HeldByAnotherProgram(args[0].asText())) session_->readOnlyBooks.insert(args[0].asText());
                else session_->readOnlyBooks.erase(args[0].asText());
            }
        }
        // Sent to get so that a call and a read of ReadOnly both consult the marks.
        if (member == "ReadOnly") return get(member, args);
        if (member == "Save" && readOnlyBook())
            throw DispatchError("Save: the workbook is read-only (a sharing violation)");
        // Tests the target file, not the workbook's own, so a read-only workbook can still be
        // saved under another name that nobody holds.
        if (member == "SaveAs" && !args.empty() && args[0].isText() && HeldByAnotherProgram(args[0].asText()))
            throw DispatchError("SaveAs: \"" + args[0].asText() +
                                "\" is in use by another program (a sharing violation)");
        return wrap(inner_->call(member, args));
    }

protected:
    // This object is a workbook open read-only.
    bool readOnlyBook() {
        // Every wrapped object can be asked, including ones without a FullName; the exception from
        // such an object is taken as a plain no.
        try {
            return session_->readOnlyBooks.count(inner_->get("FullName", {}).asText()) > 0;
        } catch (...) {
            return false;  // not a workbook
        }
    }

    Variant wrap(const Variant& value) {
        // A null object is passed on as it is, since a Layer around it would fail on its first use
        // instead of reading as nothing.
        if (value.kind() == VariantKind::Object && value.asObject())
            return Variant(DispatchPtr(std::make_shared<Layer>(value.asObject(), session_)));
        return value;
    }

    DispatchPtr inner_;
    std::shared_ptr<Session> session_;
};

Variant Worksheet::get(std::string_view member, const Args& args) {
    Enter(*session_, "Worksheet", "get", member, args);
    if (member == "UsedRange") return Variant(DispatchPtr(std::make_shared<Block>(session_, book_, usedArea())));
    if (member == "Cells") {
        // Cells is answered by the in-memory application, which knows only its active workbook.
        // Without this check, a sheet kept from before a switch would hand out cells of the wrong
        // workbook.
        if (session_->state->activeBook() != book_) throw DispatchError("Worksheet.Cells: the sheet is not active");
        return Variant(DispatchPtr(
            std::make_shared<Layer>(excel::ObjectOf(session_->application->get("Cells", args), "Cells"), session_)));
    }
    if (member == "Range") {
        if (args.empty() || args.size() > 2) throw DispatchError("Range: one or two arguments expected");
        Rect rect = cornerOf(args[0]);
        if (args.size() == 2) {
            const Rect other = cornerOf(args[1]);
            // Takes the rectangle around both corners, so their order does not matter: D5 and B2
            // give rows 2 to 5 and columns 2 to 4, the same as B2 and D5.
            rect = Rect{std::min(rect.top, other.top), std::min(rect.left, other.left),
                        std::max(rect.bottom, other.bottom), std::max(rect.right, other.right)};
        }
        return Variant(DispatchPtr(std::make_shared<Block>(session_, book_, rect)));
    }
    throw DispatchError("Unknown name: Worksheet." + std::string(member));
}

// A Range argument: an address, a block, or a cell that Cells handed out.
Rect Worksheet::cornerOf(const Variant& argument) {
    if (argument.isText()) return ParseAddress(argument.asText());
    const DispatchPtr object = excel::ObjectOf(argument, "Range");
    // A Block gives its whole rectangle without logging a call. Other objects are asked for Row
    // and Column and count as one cell.
    if (const auto* block = dynamic_cast<const Block*>(object.get())) return block->rect();
    Rect rect;
    rect.top = rect.bottom = object->get("Row", {}).toInt32();
    rect.left = rect.right = object->get("Column", {}).toInt32();
    return rect;
}

// The top object of the server. Its own members are matched first, then those of `more`, and what
// is left goes to the in-memory application through Layer. After Quit its members are refused,
// except for reading CallLog.
class Application : public Layer {
public:
    using Layer::Layer;

    Variant get(std::string_view member, const Args& args) override {
        // CallLog stays readable after Quit, so a test can check what happened up to the end.
        if (session_->quit && member != "CallLog") throw DispatchError("the application has quit");
        if (member == "IgnoreRemoteRequests") {
            Enter(*session_, "Application", "get", member, args);
            return Variant(session_->ignoreRemoteRequests);
        }
        if (member == "ActiveSheet") {
            Enter(*session_, "Application", "get", member, args);
            auto book = session_->state->activeBook();
            if (!book) throw DispatchError("no active workbook");
            return Variant(DispatchPtr(std::make_shared<Worksheet>(session_, book)));
        }
        if (member == "AutomationSecurity") {
            Enter(*session_, "Application", "get", member, args);
            return Variant(session_->automationSecurity);
        }
        // Does not go through Enter: reading the log neither adds a line to it nor falls to an
        // injected failure.
        if (member == "CallLog") {
            std::string log;
            for (const auto& line : session_->state->calls()) log += line + "\n";
            return Variant(log);
        }
        if (session_->more)
            if (auto answer = session_->more(member, args)) return *answer;
        return Layer::get(member, args);
    }

    // Unlike get and call, put does not consult `more`; what is not one of the two settings goes
    // straight to the in-memory application.
    void put(std::string_view member, const Args& args, const Variant& value) override {
        if (session_->quit) throw DispatchError("the application has quit");
        if (member == "AutomationSecurity" || member == "IgnoreRemoteRequests") {
            Args all = args;
            all.push_back(value);
            Enter(*session_, "Application", "put", member, all);
            if (member == "AutomationSecurity") session_->automationSecurity = value.toInt32();
            else session_->ignoreRemoteRequests = value.asBool();
            return;
        }
        Layer::put(member, args, value);
    }

    Variant call(std::string_view member, const Args& args) override {
        if (session_->quit) throw DispatchError("the application has quit");
        if (member == "Quit") {
            // As Excel: every workbook closes without saving (alerts are
            // off by then), and the instance takes no more calls.
            Enter(*session_, "Application", "call", member, args);
            // Blocks and sheets may still share these workbooks, so each is marked closed before
            // the list lets go of it.
            for (auto& book : session_->state->books) book->open = false;
            session_->state->books.clear();
            session_->quit = true;
            return Variant();
        }
        // The test hooks skip Enter, so they leave no trace in the log and still work while
        // everything else is set to fail. Without a count, -1 is handed on.
        if (member == "FailOn") {
            if (args.empty() || !args[0].isText()) throw DispatchError("FailOn(member, [times])");
            session_->state->failOn(args[0].asText(), args.size() > 1 ? args[1].toInt32() : -1);
            return Variant();
        }
        if (member == "FailEverything") {
            // No argument means on; passing false switches the failures off again.
            session_->state->failEverything(args.empty() || args[0].asBool());
            return Variant();
        }
        if (member == "ClearCallLog") {
            session_->state->clearCalls();
            return Variant();
        }
        // Properties reached as a method call are sent to get here, before `more` or the in-memory
        // application could answer them.
        if (member == "ActiveSheet" || member == "AutomationSecurity" || member == "IgnoreRemoteRequests" ||
            member == "CallLog")
            return get(member, args);
        if (session_->more)
            if (auto answer = session_->more(member, args)) return *answer;
        return Layer::call(member, args);
    }
};

// Sizes are compared first, as std::equal with three iterators would otherwise read past the
// shorter text. The cast to unsigned char is needed because toupper is undefined for negative
// values.
bool EqualsNoCase(const std::string& a, const char* b) {
    const std::string_view other(b);
    return a.size() == other.size() && std::equal(a.begin(), a.end(), other.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           });
}

// Accepts a text only if the number uses it up, apart from one closing percent sign: "12%" gives
// 0.12, while "12 kg" gives nothing. The leading plus is skipped by hand because from_chars does
// not take one. Its format does not depend on the locale, so the decimal sign is a point; a number
// out of range gives nothing.
std::optional<double> ParseNumber(const std::string& text) {
    double value = 0;
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    if (begin != end && *begin == '+') ++begin;
    const auto [stop, error] = std::from_chars(begin, end, value);
    if (error != std::errc() || begin == end) return std::nullopt;
    if (stop == end) return value;
    if (stop + 1 == end && *stop == '%') return value / 100;
    return std::nullopt;
}

// d.m.yyyy (the regional form of the shop), m/d/yyyy and yyyy-mm-dd.
std::optional<double> ParseDate(const std::string& text) {
    int a = 0, b = 0, c = 0;
    char tail = 0;
    int year = 0, month = 0, day = 0;
    // The %c catches trailing characters: a result of exactly 3 means that nothing follows the
    // date. A year below 100 counts from 2000, so "1.2.24" is 1 February 2024.
    if (std::sscanf(text.c_str(), "%d.%d.%d%c", &a, &b, &c, &tail) == 3) {
        day = a, month = b, year = c < 100 ? 2000 + c : c;
    } else if (std::sscanf(text.c_str(), "%d/%d/%d%c", &a, &b, &c, &tail) == 3) {
        month = a, day = b, year = c < 100 ? 2000 + c : c;
    } else if (std::sscanf(text.c_str(), "%d-%d-%d%c", &a, &b, &c, &tail) == 3 && a > 31) {
        year = a, month = b, day = c;
    } else {
        return std::nullopt;
    }
    using namespace std::chrono;
    const year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                              std::chrono::day(static_cast<unsigned>(day))};
    // Rejects days that the calendar lacks, so "31.2.2024" stays text instead of rolling over into
    // March.
    if (!date.ok()) return std::nullopt;
    // Counts days from 30 December 1899, which matches Excel's serial numbers from March 1900 on:
    // 1 February 2024 gives 45323.
    const auto serial = sys_days(date) - sys_days(1899y / December / 30);
    return static_cast<double>(serial.count());
}

}  // namespace

// The order of the tests decides the result. The apostrophe comes first, so "'007" stays the text
// 007 while "007" becomes 7. Numbers are tried before dates: "1.5" is a number, but "1.2.24" is
// not used up as one and becomes a date. Spaces are trimmed only for recognition; a text that
// matches nothing is returned with its spaces, and an empty one gives an empty value.
Variant ParseAsTyped(const std::string& text) {
    if (text.empty()) return Variant();
    if (text[0] == '\'') return Variant(text.substr(1));
    if (text[0] == '=') return Variant::error(kNameError);  // a formula this server cannot work out
    std::string trimmed = text;
    trimmed.erase(0, trimmed.find_first_not_of(' '));
    trimmed.erase(trimmed.find_last_not_of(' ') + 1);
    if (EqualsNoCase(trimmed, "TRUE")) return Variant(true);
    if (EqualsNoCase(trimmed, "FALSE")) return Variant(false);
    if (const auto number = ParseNumber(trimmed)) return Variant(*number);
    if (const auto date = ParseDate(trimmed)) return Variant::date(*date);
    return Variant(text);
}

// The caller keeps its own pointer to the state and can inspect it while the server runs. The
// Session refers to the inner application and not to the Application returned, so the two do not
// keep each other alive.
DispatchPtr MakeExcelLikeApplication(std::shared_ptr<InMemoryState> state, MoreMembers more) {
    auto session = std::make_shared<Session>();
    session->state = state;
    session->more = std::move(more);
    session->application = testsupport::InMemoryServerFactory(state)();
    return std::make_shared<Application>(session->application, session);
}

}  // namespace comtest
