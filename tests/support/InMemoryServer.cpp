/*
 * Plays an Excel automation server inside the test process, answering get, put and call by member
 * name. The objects share one InMemoryState, which holds the open books, the call log, the
 * failures to inject and the application's flags. A caller starts at the application object and
 * goes down through workbooks and sheets to ranges and interiors; these are small objects made on
 * request over a shared FakeBook, so a change made through one shows through the others.
 * FakeObject logs a call and raises any failure due before the class itself answers. Save and Open
 * carry a sheet through a text file.
 */
#include "InMemoryServer.h"

#include "excel/Paths.h"
#include "excel/SheetCache.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace testsupport {

using excel::Args;
using excel::DispatchError;
using excel::DispatchPtr;
using excel::Variant;
using excel::VariantKind;

// A cell without an entry reads as Empty, so the map holds only cells that were given something.
excel::Variant FakeSheet::value(int row, int column) const {
    const auto found = values.find({row, column});
    return found == values.end() ? Variant() : found->second;
}

// No entry is kept apart from a stored colour; FakeInterior turns the former into white.
std::optional<std::int32_t> FakeSheet::color(int row, int column) const {
    const auto found = colors.find({row, column});
    if (found == colors.end()) return std::nullopt;
    return found->second;
}

// Starts at 1, so an empty sheet reports row 1. A colour counts as much as a value: values down to
// row 5 and a colour in row 9 give 9.
int FakeSheet::lastRow() const {
    int last = 1;
    for (const auto& [cell, value] : values) last = std::max(last, cell.first);
    for (const auto& [cell, color] : colors) last = std::max(last, cell.first);
    return last;
}

// The key is type and member, such as "Range.Value", and covers get, put and call alike. A
// positive count fails that many calls, a negative one fails them without end, and 0 turns the
// failure off. Setting a key again replaces its count.
void InMemoryState::failOn(const std::string& objectMember, int times) { failures_[objectMember] = times; }

bool InMemoryState::shouldFail(const std::string& objectMember) {
    if (failEverything_) return true;
    const auto found = failures_.find(objectMember);
    if (found == failures_.end() || found->second == 0) return false;
    // Only a positive count runs down: from 2, two calls fail and leave 0, and the third passes.
    if (found->second > 0) --found->second;
    return true;
}

// Reaching the member in endOn_ sets ended_ for good, so that call and the later ones are refused
// on whatever object they are made, as when a server process is gone.
bool InMemoryState::hasEnded(const std::string& objectMember) {
    if (!ended_ && !endOn_.empty() && objectMember == endOn_) ended_ = true;
    return ended_;
}

// Matches at the start of the entry only. Entries look like "Range.get Row()", so the prefix
// "Range.get Row" also counts "Range.get Rows()"; end the prefix with "(" to count one member.
int InMemoryState::countCalls(const std::string& prefix) const {
    return static_cast<int>(std::count_if(calls_.begin(), calls_.end(),
                                          [&](const std::string& call) { return call.rfind(prefix, 0) == 0; }));
}

// The book opened or added last is the active one; when it closes, the one before it takes its
// place.
std::shared_ptr<FakeBook> InMemoryState::activeBook() const { return books.empty() ? nullptr : books.back(); }

// File format: a signature line, then one line per cell:
// row TAB column TAB kind TAB value, and "color" lines for interiors.
namespace {
// Readers compare the whole first line, so the locked signature is not taken for the plain one
// although it begins with the same words.
const char* const kSignature = "IN-MEMORY-SERVER-WORKBOOK 1";
const char* const kLockedSignature = "IN-MEMORY-SERVER-WORKBOOK 1 LOCKED";
}  // namespace

// Writes the signature and no cells: readBookFile refuses such a file, and Open then gives the
// password as the reason.
void InMemoryState::writeLockedBookFile(const std::filesystem::path& path) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << kLockedSignature << '\n';
}

// Replaces the whole file. Binary mode keeps the line ends the same on every platform, which the
// exact comparison of the signature needs. The text abc in row 2, column 3 becomes "value", 2, 3,
// "text" and "abc", with tabs between them.
void InMemoryState::writeBookFile(const std::filesystem::path& path, const FakeSheet& sheet) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw DispatchError("cannot write " + excel::PathUtf8(path));
    out << kSignature << '\n';
    for (const auto& [cell, value] : sheet.values) {
        // An empty cell is no line at all; half a line would swallow the next.
        if (value.kind() == VariantKind::Empty) continue;
        out << "value\t" << cell.first << '\t' << cell.second << '\t';
        switch (value.kind()) {
        case VariantKind::Text: out << "text\t" << value.asText(); break;
        case VariantKind::Bool: out << "bool\t" << (value.asBool() ? 1 : 0); break;
        case VariantKind::Date: out << "date\t" << excel::FormatNumber(value.asDateSerial()); break;
        case VariantKind::Error: out << "error\t" << value.asErrorCode(); break;
        // Every other number goes out this way, so an integer comes back from readBookFile as a
        // double.
        default: out << "number\t" << excel::FormatNumber(value.toDouble()); break;
        }
        out << '\n';
    }
    for (const auto& [cell, color] : sheet.colors)
        out << "color\t" << cell.first << '\t' << cell.second << '\t' << color << '\n';
    for (const std::string& trait : sheet.traits) out << "trait\t" << trait << '\n';
    // Output is buffered, so a full disk may show only at this flush; the stream's destructor
    // would drop the error.
    if (!out.flush()) throw DispatchError("cannot write " + excel::PathUtf8(path));
}

bool InMemoryState::isLockedBookFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string first;
    return in && std::getline(in, first) && first == kLockedSignature;
}

// Gives nullopt when the file cannot be read or does not begin with the plain signature; the
// caller has to find out which.
std::optional<FakeSheet> InMemoryState::readBookFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string line;
    if (!in || !std::getline(in, line) || line != kSignature) return std::nullopt;
    FakeSheet sheet;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string what, kind, text;
        int row = 0, column = 0;
        std::getline(fields, what, '\t');
        // A trait line has no row and column, so it must be taken before the numbers are read.
        if (what == "trait") {
            std::string trait;
            std::getline(fields, trait);
            sheet.traits.insert(trait);
            continue;
        }
        fields >> row >> column;
        // Reading the column stops before the tab that follows it. If that tab stayed, kind would
        // come out empty and the word "text" would reach std::stod as part of a number.
        fields.ignore(1);
        if (what == "color") {
            std::int32_t color = 0;
            fields >> color;
            sheet.colors[{row, column}] = color;
            continue;
        }
        std::getline(fields, kind, '\t');
        // Takes the rest of the line, so a tab inside a cell's text survives.
        std::getline(fields, text);
        Variant value;
        if (kind == "text") value = Variant(text);
        else if (kind == "bool") value = Variant(text == "1");
        else if (kind == "date") value = Variant::date(std::stod(text));
        else if (kind == "error") value = Variant::error(std::stoi(text));
        else value = Variant(std::stod(text));
        sheet.values[{row, column}] = value;
    }
    return sheet;
}

// Makes the argument part of a log entry, for example ("a.xls", <omitted>), or () when there are
// none. Texts are quoted and bytes marked, so that the text "5", the byte 5 and the number 5 can
// be told apart in the log.
std::string DescribeArgs(const Args& args) {
    std::string text = "(";
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i) text += ", ";
        const Variant& arg = args[i];
        switch (arg.kind()) {
        case VariantKind::Text: text += "\"" + arg.asText() + "\""; break;
        case VariantKind::Bool: text += arg.asBool() ? "true" : "false"; break;
        case VariantKind::Omitted: text += "<omitted>"; break;
        case VariantKind::Empty: text += "<empty>"; break;
        case VariantKind::Null: text += "<null>"; break;
        case VariantKind::Byte: text += "byte:" + std::to_string(arg.asByte()); break;
        case VariantKind::Object: text += "<object>"; break;
        case VariantKind::Array: text += "<array>"; break;
        default: text += excel::CellText(arg); break;
        }
    }
    return text + ")";
}

namespace {

// Common frame of every fake object: record the call, fail on demand,
// then answer.
class FakeObject : public excel::DispatchObject {
public:
    FakeObject(std::shared_ptr<InMemoryState> state, std::string type)
        : state_(std::move(state)), type_(std::move(type)) {}

    Variant get(std::string_view member, const Args& args) override {
        enter("get", member, args);
        return onGet(std::string(member), args);
    }
    void put(std::string_view member, const Args& args, const Variant& value) override {
        // The value joins the arguments for the log entry only; onPut receives the two separately.
        Args all = args;
        all.push_back(value);
        enter("put", member, all);
        onPut(std::string(member), args, value);
    }
    Variant call(std::string_view member, const Args& args) override {
        enter("call", member, args);
        return onCall(std::string(member), args);
    }

protected:
    virtual Variant onGet(const std::string& member, const Args&) { return unknown(member); }
    virtual void onPut(const std::string& member, const Args&, const Variant&) { unknown(member); }
    // A call falls back to a get, so a property can be read either way; the log still shows which
    // was used.
    virtual Variant onCall(const std::string& member, const Args& args) { return onGet(member, args); }

    [[noreturn]] Variant unknown(const std::string& member) const {
        throw DispatchError("Unknown name: " + type_ + "." + member);
    }

    InMemoryState& state() { return *state_; }
    const std::shared_ptr<InMemoryState>& sharedState() { return state_; }

private:
    // The call is logged before the checks, so refused calls appear in the log too. The ended
    // server comes first: its ServerGoneError differs from an ordinary failure, and such a call
    // does not use up an injected one.
    void enter(const char* kind, std::string_view member, const Args& args) {
        const std::string key = type_ + "." + std::string(member);
        state_->record(type_ + "." + kind + " " + std::string(member) + DescribeArgs(args));
        if (state_->hasEnded(key)) throw excel::ServerGoneError(key + ": the server has ended");
        if (state_->shouldFail(key)) throw DispatchError("injected failure: " + key);
    }

    std::shared_ptr<InMemoryState> state_;
    std::string type_;
};

// The caller shares ownership, so the book's data outlives its removal from the list when it is
// closed.
std::shared_ptr<FakeBook> requireActive(InMemoryState& state) {
    auto book = state.activeBook();
    if (!book) throw DispatchError("no active workbook");
    return book;
}

// The fill of one cell. Reading an uncoloured cell gives white and stores nothing, so it does not
// widen the used range; writing a colour, even white, adds an entry that does.
class FakeInterior : public FakeObject {
public:
    FakeInterior(std::shared_ptr<InMemoryState> state, std::shared_ptr<FakeBook> book, int row, int column)
        : FakeObject(std::move(state), "Interior"), book_(std::move(book)), row_(row), column_(column) {}

protected:
    Variant onGet(const std::string& member, const Args&) override {
        if (member != "Color") unknown(member);
        const auto color = book_->sheet.color(row_, column_);
        return Variant(color.value_or(0xFFFFFF));
    }
    void onPut(const std::string& member, const Args&, const Variant& value) override {
        if (member != "Color") unknown(member);
        book_->sheet.colors[{row_, column_}] = value.toInt32();
    }

private:
    std::shared_ptr<FakeBook> book_;
    int row_, column_;
};

// The Rows or Columns of a range: only their Count.
class FakeLines : public FakeObject {
public:
    // Calls itself a Range, so its reads are logged and made to fail under "Range.Count".
    FakeLines(std::shared_ptr<InMemoryState> state, std::int32_t count)
        : FakeObject(std::move(state), "Range"), count_(count) {}

protected:
    Variant onGet(const std::string& member, const Args&) override {
        if (member != "Count") unknown(member);
        return Variant(count_);
    }

private:
    std::int32_t count_;
};

// A rectangle of cells (rows and columns 1-based, inclusive), or (row 0)
// all cells of the sheet. Excel's Value of one cell is a plain value, of
// more cells a two-dimensional array.
class FakeRange : public FakeObject {
public:
    // One cell is a range whose first and last corners agree. The whole sheet is made this way
    // too, as (0, 0), so single() is true for it and the members that need a real cell also test
    // row_ > 0.
    FakeRange(std::shared_ptr<InMemoryState> state, std::shared_ptr<FakeBook> book, int row, int column)
        : FakeRange(std::move(state), std::move(book), row, column, row, column) {}
    FakeRange(std::shared_ptr<InMemoryState> state, std::shared_ptr<FakeBook> book, int row, int column, int lastRow,
              int lastColumn)
        : FakeObject(std::move(state), "Range"),
          book_(std::move(book)),
          row_(row),
          column_(column),
          lastRow_(lastRow),
          lastColumn_(lastColumn) {}

    const std::shared_ptr<FakeBook>& book() const { return book_; }
    int row() const { return row_; }
    int column() const { return column_; }
    int lastRow() const { return lastRow_; }
    int lastColumn() const { return lastColumn_; }

protected:
    Variant onGet(const std::string& member, const Args& args) override {
        if (member == "Value" && row_ > 0) {
            if (single()) return book_->sheet.value(row_, column_);
            // A test must not allocate millions of cells by mistake.
            if (!excel::FitsOneTransfer(rows(), columns())) throw DispatchError("Range.Value: too many cells");
            // The array counts from 0 and the sheet from 1: for a range that starts at row 3,
            // column 2, element (1, 0) is the cell in row 4, column 2.
            excel::VariantArray values(rows(), columns());
            for (int r = 0; r < rows(); ++r)
                for (int c = 0; c < columns(); ++c) values.at(r, c) = book_->sheet.value(row_ + r, column_ + c);
            return Variant(std::move(values));
        }
        if (member == "Rows" && row_ > 0)
            return Variant(DispatchPtr(std::make_shared<FakeLines>(sharedState(), rows())));
        if (member == "Columns" && row_ > 0)
            return Variant(DispatchPtr(std::make_shared<FakeLines>(sharedState(), columns())));
        if (member == "Row" && row_ > 0) return Variant(std::int32_t{row_});
        if (member == "Column" && row_ > 0) return Variant(std::int32_t{column_});
        // The fake's cells hold values only, never formulas.
        if (member == "HasFormula" && row_ > 0) return Variant(false);
        // Offered for a single cell only; a larger range ends in the unknown name failure below.
        if (member == "Interior" && row_ > 0 && single())
            return Variant(DispatchPtr(std::make_shared<FakeInterior>(sharedState(), book_, row_, column_)));
        // Answered only for the whole sheet. The result carries the last used row, but its column
        // is fixed at 1, so only the row says something about the sheet.
        if (member == "SpecialCells" && row_ == 0) {
            if (args.empty() || args[0].toInt32() != 11) throw DispatchError("SpecialCells: unsupported type");
            return Variant(DispatchPtr(std::make_shared<FakeRange>(sharedState(), book_, book_->sheet.lastRow(), 1)));
        }
        unknown(member);
    }
    void onPut(const std::string& member, const Args&, const Variant& value) override {
        if (member != "Value" || row_ == 0) unknown(member);
        if (value.kind() != VariantKind::Array) {
            // As Excel does, one value fills every cell of the range.
            for (int r = row_; r <= lastRow_; ++r)
                for (int c = column_; c <= lastColumn_; ++c) putOne(r, c, value);
            return;
        }
        const excel::VariantArray& values = value.asArray();
        // The shape must match exactly: an array of 2 by 3 does not go into a range of 3 by 2. The
        // check precedes the first write, so a misfit leaves the sheet as it was.
        if (values.rows() != rows() || values.columns() != columns())
            throw DispatchError("Range.Value: the array does not fit the range");
        for (int r = 0; r < rows(); ++r)
            for (int c = 0; c < columns(); ++c) putOne(row_ + r, column_ + c, values.at(r, c));
    }

private:
    bool single() const { return row_ == lastRow_ && column_ == lastColumn_; }
    // Both ends belong to the range: rows 3 to 5 are 3 rows.
    int rows() const { return lastRow_ - row_ + 1; }
    int columns() const { return lastColumn_ - column_ + 1; }

    // Both forms of a put, the single value and the array, end here, so the rules for what a cell
    // accepts are kept in one place.
    void putOne(int row, int column, const Variant& value) {
        if (book_->sheet.traits.count(kTraitProtectedSheet) != 0)
            throw DispatchError("Range.Value: the cell is on a protected sheet");
        if (value.kind() == VariantKind::Array || value.kind() == VariantKind::Object)
            throw DispatchError("Range.Value: a cell cannot hold " + std::string(excel::KindName(value.kind())));
        // Erasing the entry, where an Empty could have been stored, takes the cell out of lastRow
        // and the used range, unless it has a colour.
        if (value.isEmpty()) book_->sheet.values.erase({row, column});
        else book_->sheet.values[{row, column}] = value;
    }

    std::shared_ptr<FakeBook> book_;
    int row_, column_, lastRow_, lastColumn_;
};

// The cell (row, column) of the sheet, or a failure for one outside it.
Variant cellOf(const std::shared_ptr<InMemoryState>& state, const std::shared_ptr<FakeBook>& book, const Args& args) {
    if (args.size() != 2) throw DispatchError("Cells: two indices expected");
    const int row = args[0].toInt32();
    const int column = args[1].toInt32();
    // Row 0 is FakeRange's mark for the whole sheet, so the indices are checked before a range is
    // made from them.
    if (!excel::InsideSheet(row, column)) throw DispatchError("Cells: index out of range");
    return Variant(DispatchPtr(std::make_shared<FakeRange>(state, book, row, column)));
}

// The active sheet of a workbook: its used range, its cells and the range
// between two of them.
class FakeWorksheet : public FakeObject {
public:
    FakeWorksheet(std::shared_ptr<InMemoryState> state, std::shared_ptr<FakeBook> book)
        : FakeObject(std::move(state), "Worksheet"), book_(std::move(book)) {}

protected:
    Variant onGet(const std::string& member, const Args& args) override {
        // A caller can hold the sheet longer than the workbook stays open. The shared book still
        // exists then, so only its flag tells that it was closed.
        if (!book_->open) throw DispatchError("the workbook has been closed");
        if (member == "Cells") return cellOf(sharedState(), book_, args);
        if (member == "UsedRange") return usedRange();
        if (member == "Range") {
            if (args.size() != 2) throw DispatchError("Range: two cells expected");
            // Plain pointers are enough, as args keeps the corner objects alive during the call.
            const FakeRange* corners[2];
            for (int i = 0; i < 2; ++i) {
                const auto* corner =
                    args[static_cast<std::size_t>(i)].kind() == VariantKind::Object
                        ? dynamic_cast<const FakeRange*>(args[static_cast<std::size_t>(i)].asObject().get())
                        : nullptr;
                // Books are compared by identity, so a cell of another workbook is refused even if
                // its contents are equal. The whole-sheet range is refused as well, since its row
                // 0 is no position.
                if (!corner || corner->book() != book_ || corner->row() == 0)
                    throw DispatchError("Range: cells of this sheet expected");
                corners[i] = corner;
            }
            // The corners may come in either order: cells (5, 4) and (2, 6) give rows 2 to 5 and
            // columns 4 to 6. Using the last row and column of each covers a corner that is itself
            // a larger range.
            return Variant(DispatchPtr(
                std::make_shared<FakeRange>(sharedState(), book_, std::min(corners[0]->row(), corners[1]->row()),
                                            std::min(corners[0]->column(), corners[1]->column()),
                                            std::max(corners[0]->lastRow(), corners[1]->lastRow()),
                                            std::max(corners[0]->lastColumn(), corners[1]->lastColumn()))));
        }
        unknown(member);
    }

private:
    // From the first to the last row and column that hold a value or a
    // colour; A1 for an empty sheet, as Excel reports it.
    Variant usedRange() {
        const FakeSheet& sheet = book_->sheet;
        // As rows count from 1, a top of 0 means that no cell was taken yet. A value at (3, 5) and
        // a colour at (7, 2) give rows 3 to 7 and columns 2 to 5.
        int top = 0, left = 0, bottom = 0, right = 0;
        auto take = [&](const std::pair<int, int>& cell) {
            if (top == 0) {
                top = bottom = cell.first;
                left = right = cell.second;
                return;
            }
            top = std::min(top, cell.first);
            bottom = std::max(bottom, cell.first);
            left = std::min(left, cell.second);
            right = std::max(right, cell.second);
        };
        for (const auto& [cell, value] : sheet.values) take(cell);
        for (const auto& [cell, color] : sheet.colors) take(cell);
        if (top == 0) top = left = bottom = right = 1;
        return Variant(DispatchPtr(std::make_shared<FakeRange>(sharedState(), book_, top, left, bottom, right)));
    }

    std::shared_ptr<FakeBook> book_;
};

// A handle on one book; several may exist for the same book, since each request for ActiveWorkbook
// makes another.
class FakeWorkbook : public FakeObject {
public:
    FakeWorkbook(std::shared_ptr<InMemoryState> state, std::shared_ptr<FakeBook> book)
        : FakeObject(std::move(state), "Workbook"), book_(std::move(book)) {}

protected:
    Variant onGet(const std::string& member, const Args&) override {
        if (member == "FullName") return Variant(book_->path);
        if (member == "CheckCompatibility") return Variant(book_->checkCompatibility);
        unknown(member);
    }
    void onPut(const std::string& member, const Args&, const Variant& value) override {
        if (member != "CheckCompatibility") unknown(member);
        book_->checkCompatibility = value.asBool();
    }
    Variant onCall(const std::string& member, const Args& args) override {
        if (member == "Save") {
            // The path is set by Open or SaveAs, so a book that came from Add must go through
            // SaveAs first.
            if (book_->path.empty()) throw DispatchError("the workbook has no file name");
            store(book_->path);
        } else if (member == "SaveAs") {
            // SaveAs(Filename, [FileFormat]): the format is noted, the file is this server's own.
            if (args.empty() || !args[0].isText()) throw DispatchError("SaveAs: file name expected");
            // Stays without a value when the caller gives no format, so a test can tell that from
            // a format passed on purpose.
            std::optional<std::int32_t> format;
            if (args.size() > 1 && args[1].kind() != VariantKind::Omitted) {
                if (!args[1].isNumber()) throw DispatchError("SaveAs: the file format must be a number");
                format = args[1].toInt32();
            }
            // The file is written first: if that throws, the book keeps its old path and format.
            store(args[0].asText());
            book_->path = args[0].asText();
            book_->fileFormat = format;
        } else if (member == "Close") {
            // Finds the book by identity, so closing it a second time removes nothing.
            auto& books = state().books;
            books.erase(std::remove(books.begin(), books.end(), book_), books.end());
            // Reaches the worksheets a caller still holds, because they share this book.
            book_->open = false;
        } else {
            return onGet(member, args);
        }
        return Variant();
    }

private:
    void store(const std::string& path) {
        const auto filePath = excel::Utf8Path(path);
        // As Excel does, a save into a directory that does not exist fails.
        const auto parent = filePath.parent_path();
        // A bare file name has no parent path and is written to the current directory, so there is
        // nothing to check.
        if (!parent.empty() && !std::filesystem::is_directory(parent)) throw DispatchError("cannot access " + path);
        InMemoryState::writeBookFile(filePath, book_->sheet);
    }

    std::shared_ptr<FakeBook> book_;
};

// Keeps no list of its own: each instance works on the books in the shared state, so it does not
// matter which one the caller holds.
class FakeWorkbooks : public FakeObject {
public:
    explicit FakeWorkbooks(std::shared_ptr<InMemoryState> state) : FakeObject(std::move(state), "Workbooks") {}

protected:
    Variant onGet(const std::string& member, const Args&) override {
        if (member == "Count") return Variant(static_cast<std::int32_t>(state().books.size()));
        unknown(member);
    }
    Variant onCall(const std::string& member, const Args& args) override {
        if (member == "Open") {
            if (args.empty() || !args[0].isText()) throw DispatchError("Open: file name expected");
            // The reasons differ as a real server's do.
            const std::filesystem::path path = excel::Utf8Path(args[0].asText());
            auto sheet = InMemoryState::readBookFile(path);
            if (!sheet) {
                // readBookFile tells only that it failed, so the first line is read again to
                // choose the reason. For a missing file that line stays empty, and the test for
                // existence comes first.
                std::ifstream in(path, std::ios::binary);
                std::string first;
                std::getline(in, first);
                const char* why = !std::filesystem::exists(path) ? ": no such file"
                                  : first == kLockedSignature    ? ": a password is needed"
                                                                 : ": damaged or not a workbook";
                throw DispatchError("cannot open " + args[0].asText() + why);
            }
            FakeBook book;
            book.path = args[0].asText();
            book.sheet = std::move(*sheet);
            return add(std::move(book));
        }
        if (member == "Add") return add(FakeBook{});
        if (member == "Close") {
            // The flags must be cleared while the books can still be reached through the list;
            // worksheets held elsewhere check them.
            for (auto& book : state().books) book->open = false;
            state().books.clear();
            return Variant();
        }
        return onGet(member, args);
    }

private:
    // Adding at the end makes the book the active one, so Open and Add both change what
    // ActiveWorkbook, ActiveSheet and Cells refer to.
    Variant add(FakeBook book) {
        auto shared = std::make_shared<FakeBook>(std::move(book));
        state().books.push_back(shared);
        return Variant(DispatchPtr(std::make_shared<FakeWorkbook>(sharedState(), shared)));
    }
};

// The root of the object tree. It counts itself as created and alive, and as no longer alive when
// destroyed, so a test can see whether the program let go of the server.
class FakeApplication : public FakeObject {
public:
    explicit FakeApplication(std::shared_ptr<InMemoryState> state) : FakeObject(std::move(state), "Application") {
        // The parameter hides the method of the same name and has already been moved from, so
        // this-> is needed to reach the state kept in the base class.
        ++this->state().applicationsCreated;
        ++this->state().applicationsAlive;
    }
    ~FakeApplication() override { --state().applicationsAlive; }

protected:
    Variant onGet(const std::string& member, const Args& args) override {
        // Names are compared letter by letter, so each spelling in use has to be listed.
        if (member == "WorkBooks" || member == "Workbooks")
            return Variant(DispatchPtr(std::make_shared<FakeWorkbooks>(sharedState())));
        if (member == "ActiveWorkbook")
            return Variant(DispatchPtr(std::make_shared<FakeWorkbook>(sharedState(), requireActive(state()))));
        if (member == "DisplayAlerts") return Variant(state().displayAlerts);
        if (member == "Visible") return Variant(state().visible);
        if (member == "ActiveSheet")
            return Variant(DispatchPtr(std::make_shared<FakeWorksheet>(sharedState(), requireActive(state()))));
        if (member == "Cells") {
            auto book = requireActive(state());
            // Without indices Cells means the whole sheet, written as row 0; with them it is one
            // cell.
            if (args.empty()) return Variant(DispatchPtr(std::make_shared<FakeRange>(sharedState(), book, 0, 0)));
            return cellOf(sharedState(), book, args);
        }
        unknown(member);
    }
    void onPut(const std::string& member, const Args&, const Variant& value) override {
        if (member == "DisplayAlerts") state().displayAlerts = value.asBool();
        else if (member == "Visible") state().visible = value.asBool();
        else unknown(member);
    }
};

}  // namespace

// Each application made by the factory works on the same state, so open books, the call log and
// the counts carry over from one to the next.
excel::ServerFactory InMemoryServerFactory(std::shared_ptr<InMemoryState> state) {
    return [state]() -> DispatchPtr {
        // Asked anew at each creation and before the object exists, so a refused start does not
        // raise the count of applications created.
        if (state->creationFails()) throw DispatchError("Invalid class string");
        return std::make_shared<FakeApplication>(state);
    };
}

}  // namespace testsupport
