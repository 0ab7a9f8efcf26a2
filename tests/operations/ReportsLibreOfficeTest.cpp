// The warehouse change report and the range-of-changes report end to end
// against a real LibreOffice, on workbooks that the test writes in each
// format users keep. The written report is opened again and read cell by
// cell. One office serves a whole test; each run of an operation connects to
// it through the "Excel.Application" registration, as the program does.

#include "support/FileBytes.h"
#include "support/ReasonLine.h"
#include "support/RecordingWindow.h"
#include "support/TempDir.h"

#include "excel/ExcelCom.h"
#include "excel/Paths.h"
#include "excel/ServerRegistry.h"
#include "excel/uno/LibreOfficeServer.h"
#include "operations/RangeReport.h"
#include "operations/WarehouseChangeReport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>

namespace {

namespace fs = std::filesystem;

using excel::DialogType;
using excel::Variant;
using testsupport::Box;
using testsupport::FileBytes;
using testsupport::InQuotes;
using testsupport::ReasonLine;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

using Cells = std::map<std::pair<int, int>, Variant>;

// Columns counted from 1, as in the second half of a Cells key; the row comes first. P is the
// sixteenth letter, so a stock count in row 6 has the key {6, 16}.
constexpr int A = 1, C = 3, D = 4, E = 5, P = 16;

// Size and hash of a file's bytes: equal when the file was left as it was.
std::string fingerprint(const std::string& path) {
    // The values are only compared inside one process, which is all that std::hash promises to
    // keep stable. The text form makes a failed comparison print both sizes and hashes instead of
    // raw workbook bytes.
    const std::string bytes = FileBytes(path);
    return std::to_string(bytes.size()) + " bytes, hash " + std::to_string(std::hash<std::string>{}(bytes));
}

// Joins blocks of expected log lines in the order given, so that a whole run can be compared line
// by line, order included.
std::vector<std::string> concat(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The same cells with the same kinds; numbers equal to 12 significant digits.
void expectCells(const Cells& actual, const Cells& expected) {
    // The comparison goes both ways. This pass finds cells that are absent or differ; the second
    // finds cells that nobody expected, such as rows left over from a longer earlier report.
    for (const auto& [cell, value] : expected) {
        SCOPED_TRACE("row " + std::to_string(cell.first) + " column " + std::to_string(cell.second));
        const auto found = actual.find(cell);
        // Without the continue, the code below would dereference the end iterator.
        if (found == actual.end()) {
            ADD_FAILURE() << "missing " << value;
            continue;
        }
        // The tolerance is relative with an absolute floor: about 3.85e-11 for 37.5, and 1e-12 for
        // an expected 0, where a purely relative bound would shrink to nothing. If only one side
        // is a number, the exact comparison below decides.
        if (value.isNumber() && found->second.isNumber())
            EXPECT_NEAR(found->second.toDouble(), value.toDouble(), 1e-12 * (1 + std::fabs(value.toDouble())));
        else EXPECT_EQ(found->second, value);
    }
    for (const auto& [cell, value] : actual)
        EXPECT_TRUE(expected.count(cell))
            << "unexpected cell at row " << cell.first << " column " << cell.second << ": " << value;
}

// Fixture whose parameter is the file extension with its dot. The office is static and shared by
// the tests, while the directory, window, tables and texts belong to one test. Within a test the
// steps build on each other: a later step may rely on the report, the tables or the dates that an
// earlier one left.
class ReportsOnLibreOffice : public ::testing::TestWithParam<std::string> {
public:
    // Runs once before the first test. A failure to start is stored rather than thrown, so that
    // SetUp can fail each test with the reason.
    static void SetUpTestSuite() {
        // Held by pointer because its lifetime has to span the tests and end at a chosen moment,
        // after the office has been released.
        recovery_ = new testsupport::TempDir;
        excel::uno::OfficeOptions options;
        options.recoveryDirectory = recovery_->path();
        try {
            office_ = excel::uno::CreateLibreOfficeApplication(options);
        } catch (const std::exception& failure) {
            startFailure_ = failure.what();
        }
        // Every Connect of a run gets the one office of this suite.
        excel::RegisterServer(excel::kServerProgId, [] {
            // No capture is needed since office_ is static; it is read when a connection is made,
            // not when the factory is registered.
            if (!office_) throw excel::DispatchError("no office");
            return office_;
        });
    }
    static void TearDownTestSuite() {
        // The order matters: first no new connection can reach the office, then this suite's
        // reference to it is dropped, and only then goes the recovery directory that it was
        // started with.
        excel::UnregisterServer(excel::kServerProgId);
        office_.reset();
        delete recovery_;
        recovery_ = nullptr;
    }

protected:
    void SetUp() override {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no step runs without an
        // office.
        ASSERT_TRUE(office_) << "LibreOffice did not start: " << startFailure_;
        // Process-wide: QLocale objects default-constructed from here on are Russian. The
        // operations also receive the same locale as an argument.
        QLocale::setDefault(locale);
    }

    std::string ext() const { return GetParam(); }

    // A workbook with these cells, written by the office itself.
    void makeBook(const std::string& path, const Cells& cells) {
        // An ASSERT in a void helper returns from the helper alone; the calling test records the
        // failure and goes on.
        ASSERT_TRUE(excel.Connect());
        ASSERT_TRUE(excel.NewBook());
        // SetCell takes the column before the row, the reverse of the Cells key, hence second
        // before first.
        for (const auto& [cell, value] : cells) excel.SetCell(Variant(cell.second), cell.first, value);
        ASSERT_TRUE(excel.SaveBookAs(path));
        excel.CloseBook();
        excel.Disconnect();
        ASSERT_EQ(excel::KindOfPath(path), excel::PathKind::File) << path;
    }

    // A workbook that opens only with its password. The office here encrypts
    // only the binary format, so an .xlsx gets the encrypted binary workbook
    // under its name: the same compound-file container that an encrypted
    // .xlsx is, detected by content, not by name.
    void makeProtectedBook(const std::string& path, const Cells& cells) {
        // The extension is .xls whatever the test parameter, because the binary format is the one
        // that gets encrypted here. The later rename moves the file away, so the next call finds
        // this name free again.
        const std::string binary = dir.file("encrypted.xls");
        ASSERT_TRUE(excel.Connect());
        ASSERT_TRUE(excel.NewBook());
        for (const auto& [cell, value] : cells) excel.SetCell(Variant(cell.second), cell.first, value);
        // The save goes to the workbook object directly because a password has to be passed. It is
        // the third positional argument of SaveAs, so the second, the file format, is explicitly
        // omitted.
        const excel::DispatchPtr book = excel.Server->get("ActiveWorkbook").asObject();
        book->call("SaveAs", {Variant(binary), Variant::omitted(), Variant("секрет")});
        excel.CloseBook();
        excel.Disconnect();
        // Replaces a file already at that path, which lets a step reuse the name of a damaged
        // workbook.
        fs::rename(excel::Utf8Path(binary), excel::Utf8Path(path));
        // These four bytes open a compound file. An ordinary .xlsx is a ZIP archive and begins
        // with "PK", so the check shows that the encrypted content really sits under the requested
        // name.
        ASSERT_EQ(FileBytes(path).substr(0, 4), "\xD0\xCF\x11\xE0") << "not a compound file: " << path;
    }

    // Every non-empty cell of the first sheet, up to one row below the last
    // used one and one column right of `columns`.
    Cells readBook(const std::string& path, int columns) {
        Cells cells;
        EXPECT_EQ(excel::KindOfPath(path), excel::PathKind::File) << path;
        // ASSERT macros cannot be used in a function that returns a value, so the early exit is
        // written out. The empty result then shows up in the caller as absent cells.
        if (excel::KindOfPath(path) != excel::PathKind::File) return cells;  // OpenBook would create it
        EXPECT_TRUE(excel.Connect());
        EXPECT_TRUE(excel.OpenBook(path));
        const int last = excel.LastRow();
        // The extra row and column catch output that spilled over. For a four-column report the
        // loop reads columns 1 to 5, so something written into E would be reported as unexpected.
        for (int row = 1; row <= last + 1; ++row)
            for (int column = 1; column <= columns + 1; ++column) {
                Variant value = excel.GetCell(Variant(std::int32_t{column}), row);
                // Empty cells are left out, so an expectation lists only what must be there, and a
                // cell that must be blank is expressed by not listing it.
                if (!value.isEmpty()) cells[{row, column}] = std::move(value);
            }
        excel.CloseBook();
        excel.Disconnect();
        return cells;
    }

    // Bytes that no spreadsheet server reads as a workbook: the first part
    // of a real one, cut off.
    void makeDamagedBook(const std::string& path) {
        // The intact workbook gets a name of its own, so the path under test only ever receives
        // the cut copy.
        const std::string whole = dir.file("whole" + ext());
        makeBook(whole, {{{1, A}, Variant("Код")}, {{2, A}, Variant(1.0)}});
        const std::string bytes = FileBytes(whole);
        // Integer division keeps the first third: 9000 bytes become 3000. An .xlsx loses the ZIP
        // directory at its end and with it the means to find its parts.
        std::ofstream(excel::Utf8Path(path), std::ios::binary | std::ios::trunc) << bytes.substr(0, bytes.size() / 3);
    }

    // A place where no workbook can be saved. Root writes into read-only
    // directories, so it gets a path below a regular file instead.
    std::string unwritablePlace(const std::string& name) {
        // Permission bits do not stop root, so the effective user decides how the place is made
        // unwritable.
        if (geteuid() != 0) {
            const fs::path readOnly = dir.path() / excel::Utf8Path("только чтение");
            fs::create_directory(readOnly);
            // Read and execute let the process list and enter the directory, but without the write
            // bit no file can be created in it.
            fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_exec);
            return excel::PathUtf8(readOnly / excel::Utf8Path(name));
        }
        // A path that goes through a regular file cannot be resolved by any user, root included,
        // so saving there fails as well.
        std::ofstream(dir.path() / excel::Utf8Path("обычный файл")) << "x";
        return dir.file("обычный файл") + "/" + name;
    }

    // Resets only what the window recorded. The tables stay, so figures loaded by one run are
    // still there for the next unless a step clears them.
    void newRun() { window = {}; }

    // Shared by the helpers and the operations under test. The helpers disconnect when they are
    // done, so that a run starts by making its own connection.
    excel::TExcel excel;  // through the registry, as GlobalExcel
    testsupport::RecordingWindow window;
    tables::WorkingTables tables;
    testsupport::TempDir dir;
    QLocale locale{QLocale::Russian, QLocale::Russia};
    operations::WindowTexts texts;

private:
    static inline excel::DispatchPtr office_;
    static inline std::string startFailure_;
    static inline testsupport::TempDir* recovery_ = nullptr;
};

// --- warehouse change report ----------------------------------------------------

// The header block of a stock table: title rows, column titles, and the
// column-numbering row (numbers or texts, as exports differ).
Cells stockHeader(int numberingRow, bool numbersAsText) {
    // The numbering row must be 3 or more, or the column titles would overwrite the title in row
    // 1. With 5, rows 2 and 3 are filler, row 4 holds the titles and goods start at row 6; with 3
    // there is no filler and goods start at row 4.
    Cells cells;
    cells[{1, A}] = Variant("Остатки товаров на складе");
    for (int row = 2; row < numberingRow - 1; ++row)
        cells[{row, A}] = Variant("Склад: Основной, строка " + std::to_string(row));
    cells[{numberingRow - 1, A}] = Variant("Код");
    cells[{numberingRow - 1, D}] = Variant("Наименование");
    cells[{numberingRow - 1, P}] = Variant("Остаток");
    cells[{numberingRow, A}] = numbersAsText ? Variant("1") : Variant(1.0);
    cells[{numberingRow, D}] = numbersAsText ? Variant("2") : Variant(2.0);
    // The numbers are the table's own and not sheet positions: column P, the sixteenth, carries
    // 14.
    cells[{numberingRow, P}] = numbersAsText ? Variant("14") : Variant(14.0);
    return cells;
}

// The code follows from the row, 4606 for row 6, so the same product has different codes in two
// books and can only be matched by its name. An empty count leaves the cell in P unwritten, which
// differs from a 0.
void addGoods(Cells& cells, int row, const std::string& name, Variant count) {
    cells[{row, A}] = Variant(static_cast<double>(4600 + row));
    cells[{row, D}] = Variant(name);
    if (!count.isEmpty()) cells[{row, P}] = std::move(count);
}

Cells changeHeader(const std::string& one, const std::string& two) {
    return {{{1, 1}, Variant("Товар")}, {{1, 2}, Variant(one)}, {{1, 3}, Variant(two)}, {{1, 4}, Variant("Разница")}};
}

// The difference is the second count minus the first: 7 and 9 give 2, while 4 and 0 give -4 for
// goods that are gone.
void addChange(Cells& cells, int row, const std::string& name, double count1, double count2) {
    cells[{row, 1}] = Variant(name);
    cells[{row, 2}] = Variant(count1);
    cells[{row, 3}] = Variant(count2);
    cells[{row, 4}] = Variant(count2 - count1);
}

// The steps share one report file and run in order: create it, add notes, reuse it, then go
// through the cases that must leave it untouched. A step that changes a date or the output path
// for its own purpose affects the later ones until the value is set back.
TEST_P(ReportsOnLibreOffice, WarehouseChangeReport) {
    // The directory name has a space, Cyrillic letters and a '#', which would begin a fragment in
    // a file URL if it were not escaped.
    const fs::path stockDir = dir.path() / excel::Utf8Path("Склад #1");
    fs::create_directory(stockDir);
    texts.E_dirData = excel::PathUtf8(stockDir);
    // CBDate carries the extension; directory, date and extension together make the name of an
    // input workbook, as stockBook does below.
    texts.CBDate = ext();
    texts.DateOne = "05.11.2013";
    texts.DateTwo = "06.11.2013";
    texts.E_resultList = dir.file("Изменения на складе" + ext());
    // A copy, because later steps point E_resultList elsewhere and still need the original path,
    // both to restore it and to compare the report's bytes.
    const std::string result = texts.E_resultList;
    const auto stockBook = [&](const std::string& date) { return texts.E_dirData + "/" + date + ext(); };
    // The captures are references, so each run sees the current dates and paths. The window is
    // cleared first, so its log covers one run alone.
    const auto run = [&] {
        newRun();
        operations::WarehouseChangeReport(excel, window, tables, texts, locale);
    };
    // Both inputs are looked up before the office is opened. With equal dates the same file line
    // is expected twice.
    const auto checkLines = [&](const std::string& one, const std::string& two) {
        return std::vector<std::string>{"Run operation Testing Sklad",
                                        "  Directory " + InQuotes(texts.E_dirData) + " exists",
                                        "  File " + InQuotes(one) + " exists", "  File " + InQuotes(two) + " exists",
                                        "  Open programm \"MS Excel\""};
    };
    // The start is the row after the numbering row. The count is that of the goods table after the
    // file has been read, not of the file: the second book adds three new names to the three of
    // the first, which gives 6.
    const auto readLines = [](const std::string& path, int start, int count) {
        return std::vector<std::string>{
            "    Open file " + InQuotes(path), "      Start position list = " + std::to_string(start),
            "      Count list = " + std::to_string(count), "    Close file " + InQuotes(path)};
    };
    const std::vector<std::string> saveLines = {
        "    Save file as " + InQuotes(result), "    Close file " + InQuotes(result),
        "    Execute file " + InQuotes(result), "  Close programm \"MS Excel\""};

    // Three names are expected from this book. Rows 6 and 14 differ only in letter case and merge
    // to 5 + 2 = 7, the second count being text. Rows 8 and 15 count as they stand. Row 7 does not
    // begin with "Тел.", row 9 has it in lower case, and rows 10 to 13 hold an empty, zero,
    // fractional and non-numeric count.
    Cells first = stockHeader(5, false);
    addGoods(first, 6, "Тел. Nokia 3310", Variant(5.0));
    addGoods(first, 7, "Чехол для Nokia 3310", Variant(7.0));
    addGoods(first, 8, "Тел. Samsung A5", Variant(3.0));
    addGoods(first, 9, "тел. alcatel", Variant(4.0));
    addGoods(first, 10, "Тел. Apple iPhone", Variant());
    addGoods(first, 11, "Тел. Sony Xperia", Variant(0.0));
    addGoods(first, 12, "Тел. LG G3", Variant(2.5));
    addGoods(first, 13, "Тел. HTC One", Variant("много"));
    addGoods(first, 14, "Тел. NOKIA 3310", Variant("2"));
    addGoods(first, 15, "Тел. Only First", Variant(4.0));
    addGoods(first, 17, "Тел. Below the gap", Variant(100.0));  // the list ends at row 16
    makeBook(stockBook("05.11.2013"), first);

    // The numbering row holds texts here and stands higher. Row 5 has the text "3" against the
    // number 3 in the first book, so it counts as unchanged and must not appear in the report. Row
    // 8 shows that a negative count is taken although a zero is not.
    Cells second = stockHeader(3, true);
    addGoods(second, 4, "Тел. nokia 3310", Variant(9.0));
    addGoods(second, 5, "Тел. Samsung A5", Variant("3"));
    addGoods(second, 6, "Тел. Only Second", Variant(2.0));
    addGoods(second, 7, "Тел. Apple iPhone", Variant(3.0));
    addGoods(second, 8, "Тел. Sony Xperia", Variant(-1.0));
    makeBook(stockBook("06.11.2013"), second);

    {
        SCOPED_TRACE("two dates, the report created");
        run();
        EXPECT_THAT(window.boxes, IsEmpty());
        // The changes come in the order in which the names were first met, goods of the first book
        // before those only in the second, and with the spelling met first.
        EXPECT_THAT(window.log,
                    ElementsAreArray(concat(
                        {checkLines(stockBook("05.11.2013"), stockBook("06.11.2013")),
                         readLines(stockBook("05.11.2013"), 6, 3),
                         readLines(stockBook("06.11.2013"), 4, 6),
                         {"    new file excel", "        \"Тел. Nokia 3310\" count 7 => 9",
                          "        \"Тел. Only First\" count 4 => 0", "        \"Тел. Only Second\" count 0 => 2",
                          "        \"Тел. Apple iPhone\" count 0 => 3", "        \"Тел. Sony Xperia\" count 0 => -1"},
                         saveLines})));
        EXPECT_THAT(window.opened, ElementsAre(result));
        Cells expected = changeHeader("05.11.2013", "06.11.2013");
        addChange(expected, 2, "Тел. Nokia 3310", 7, 9);
        addChange(expected, 3, "Тел. Only First", 4, 0);
        addChange(expected, 4, "Тел. Only Second", 0, 2);
        addChange(expected, 5, "Тел. Apple iPhone", 0, 3);
        addChange(expected, 6, "Тел. Sony Xperia", 0, -1);
        expectCells(readBook(result, 4), expected);
    }

    // The user keeps notes beside the report.
    Cells notes;
    // Six notes for the six rows of the report just written, header included. The next report has
    // only four rows, so the notes in rows 5 and 6 stand beside rows that must be emptied.
    for (int row = 1; row <= 6; ++row) notes[{row, E}] = Variant("заметка " + std::to_string(row));
    ASSERT_TRUE(excel.Connect());
    ASSERT_TRUE(excel.OpenBook(result));
    // The column is given by its letter here, while makeBook passes a number; SetCell takes either
    // as a Variant.
    for (const auto& [cell, value] : notes) excel.SetCell(Variant("E"), cell.first, value);
    ASSERT_TRUE(excel.SaveBook());
    excel.CloseBook();
    excel.Disconnect();

    {
        SCOPED_TRACE("the report reused for fewer changes");
        // The new book holds one product, so the other two of the first book drop to 0. Three
        // changes instead of five must leave no old cells in columns 1 to 4 of rows 5 and 6, while
        // column E keeps its notes.
        Cells third = stockHeader(3, true);
        addGoods(third, 4, "Тел. nokia 3310", Variant(8.0));
        makeBook(stockBook("07.11.2013"), third);
        texts.DateTwo = "07.11.2013";
        run();
        EXPECT_THAT(window.boxes, IsEmpty());
        EXPECT_THAT(window.log,
                    ElementsAreArray(concat(
                        {checkLines(stockBook("05.11.2013"), stockBook("07.11.2013")),
                         readLines(stockBook("05.11.2013"), 6, 3),
                         readLines(stockBook("07.11.2013"), 4, 3),
                         {"    new file excel", "        \"Тел. Nokia 3310\" count 7 => 8",
                          "        \"Тел. Samsung A5\" count 3 => 0", "        \"Тел. Only First\" count 4 => 0"},
                         saveLines})));
        Cells expected = changeHeader("05.11.2013", "07.11.2013");
        addChange(expected, 2, "Тел. Nokia 3310", 7, 8);
        addChange(expected, 3, "Тел. Samsung A5", 3, 0);
        addChange(expected, 4, "Тел. Only First", 4, 0);
        // The notes lie in column 5 and the report in columns 1 to 4, so no keys collide; insert
        // would silently keep the existing entry if they did.
        expected.insert(notes.begin(), notes.end());
        expectCells(readBook(result, E), expected);
    }
    {
        SCOPED_TRACE("the same date twice");
        // Goods are found but none differ, so the report is still written and opened, with its
        // header row alone. That is a different outcome from finding no goods at all, which is the
        // next step.
        texts.DateTwo = texts.DateOne;
        run();
        EXPECT_THAT(window.boxes, IsEmpty());
        EXPECT_THAT(window.opened, ElementsAre(result));
        Cells expected = changeHeader("05.11.2013", "05.11.2013");
        expected.insert(notes.begin(), notes.end());
        expectCells(readBook(result, E), expected);
    }
    // Taken after the last run that may write the report; the steps below compare against it to
    // show that they left the file alone.
    const std::string reportBytes = fingerprint(result);
    {
        SCOPED_TRACE("no goods collected");
        // The sheet is recognised and its list starts at row 4, but its one product does not begin
        // with "Тел.", so the table stays empty. The run then ends with a confirmation box and
        // writes nothing.
        Cells none = stockHeader(3, false);
        addGoods(none, 4, "Чехол", Variant(1.0));
        makeBook(stockBook("08.11.2013"), none);
        texts.DateOne = texts.DateTwo = "08.11.2013";
        run();
        EXPECT_THAT(window.log, ElementsAreArray(concat({checkLines(stockBook("08.11.2013"), stockBook("08.11.2013")),
                                                         readLines(stockBook("08.11.2013"), 4, 0),
                                                         readLines(stockBook("08.11.2013"), 4, 0),
                                                         {"    Files equevalents", "  Close programm \"MS Excel\""}})));
        EXPECT_THAT(window.boxes, ElementsAre(Box{"Изменений не зафиксированно", DialogType::Confirmation}));
        EXPECT_THAT(window.opened, IsEmpty());
        EXPECT_EQ(fingerprint(result), reportBytes);
    }
    texts.DateOne = "05.11.2013";
    texts.DateTwo = "06.11.2013";
    {
        SCOPED_TRACE("the output names an input");
        // The second input is chosen, so a comparison with the first one alone would not be enough
        // to pass.
        const std::string input = stockBook("06.11.2013");
        const std::string before = fingerprint(input);
        texts.E_resultList = input;
        run();
        EXPECT_THAT(window.boxes, ElementsAre(Box{"Выходной файл совпадает с входным файлом " + InQuotes(input) +
                                                      ".\r\nУкажите другое имя выходного файла.",
                                                  DialogType::Warning}));
        // This is the last line of the log, with no closing of the program after it: the run stops
        // at the name check.
        EXPECT_EQ(window.log.back(), "  result file is the same as input file " + InQuotes(input));
        EXPECT_EQ(fingerprint(input), before);
        texts.E_resultList = result;
    }
    // An input that exists but cannot be read is reported by the reader and
    // ends the run; nothing is written and no file is touched. LibreOffice
    // takes any file named .xls, random bytes included, for imported text, so
    // a damaged .xls reads as a table without its column-numbering row.
    for (const bool password : {false, true}) {
        SCOPED_TRACE(password ? "second stock table protected by a password" : "second stock table damaged");
        // Both passes use the same name; the protected workbook of the second pass takes the place
        // of the damaged one.
        const std::string input = stockBook("09.11.2013");
        // The protected book has the same valid goods as before, so the password alone keeps it
        // from being read.
        if (password) makeProtectedBook(input, second);
        else makeDamagedBook(input);
        const std::string before = fingerprint(input);
        texts.DateTwo = "09.11.2013";
        run();
        const Box notOpen{"Не удалось открыть файл " + InQuotes(input), DialogType::Warning};
        const Box noStart{"Не удалось найти начало листа, возможно  выбран не верный файл", DialogType::Warning};
        // Matchers rather than strings, because the line with the reason is matched by a pattern
        // while the others must be equal.
        std::vector<::testing::Matcher<const std::string&>> expected;
        for (const std::string& line :
             concat({checkLines(stockBook("05.11.2013"), input), readLines(stockBook("05.11.2013"), 6, 3)}))
            expected.emplace_back(line);
        // The box that was shown selects which log must go with it: a file that opened but had no
        // start row, or one that did not open. Whether that box was allowed at all is checked
        // separately below, so this branch cannot let a wrong outcome through.
        if (window.boxes == std::vector<Box>{noStart}) {
            for (const std::string& line :
                 {"    Open file " + InQuotes(input), std::string("      Start position not found"),
                  "    Close file " + InQuotes(input)})
                expected.emplace_back(line);
        } else {
            expected.emplace_back("    File " + InQuotes(input) + " not open");
            expected.emplace_back(ReasonLine("    ", input));
        }
        expected.emplace_back("  Close programm \"MS Excel\"");
        // Only a damaged .xls may end either way. A protected book, or a cut .xlsx, has to be
        // refused on opening.
        if (password || ext() == ".xlsx") EXPECT_THAT(window.boxes, ElementsAre(notOpen));
        else EXPECT_THAT(window.boxes, ::testing::AnyOf(ElementsAre(notOpen), ElementsAre(noStart)));
        EXPECT_THAT(window.log, ElementsAreArray(expected));
        EXPECT_EQ(fingerprint(input), before);
        EXPECT_EQ(fingerprint(result), reportBytes);
    }
    // Both inputs are readable again, so the run gets as far as the output file, which is what the
    // remaining steps are about.
    texts.DateTwo = "06.11.2013";
    {
        SCOPED_TRACE("an existing output that cannot be opened");
        texts.E_resultList = dir.file("с паролем" + ext());
        // The output already exists and belongs to someone else, as it were: it can be neither
        // opened nor overwritten, and its bytes must stay the same.
        makeProtectedBook(texts.E_resultList, {{{1, 1}, Variant("чужая книга")}});
        const std::string before = fingerprint(texts.E_resultList);
        run();
        EXPECT_THAT(window.boxes, ElementsAre(Box{"Не удалось создать новый документ", DialogType::Warning}));
        EXPECT_THAT(std::vector<std::string>(window.log.end() - 3, window.log.end()),
                    ElementsAre("    File not create", ReasonLine("    ", texts.E_resultList),
                                "  Close programm \"MS Excel\""));
        EXPECT_EQ(fingerprint(texts.E_resultList), before);
    }
    {
        SCOPED_TRACE("an output where nothing can be saved");
        texts.E_resultList = unwritablePlace("Изменения" + ext());
        run();
        EXPECT_THAT(window.boxes, ElementsAre(Box{"Не удалось создать новый документ", DialogType::Warning}));
        EXPECT_EQ(window.log.back(), "  Close programm \"MS Excel\"");
        // Not even an empty or partial file may be left at the place.
        EXPECT_NE(excel::KindOfPath(texts.E_resultList), excel::PathKind::File);
        EXPECT_THAT(window.opened, IsEmpty());
    }
}

// --- range-of-changes report ------------------------------------------------------

Cells listBook(std::initializer_list<std::pair<Variant, Variant>> rows) {
    // Column 2 stays blank: the code is in column 1 and the value in column 3, for price and sales
    // books alike. Data starts at row 2, so four entries end at row 5.
    Cells cells{{{1, 1}, Variant("Код")}, {{1, 3}, Variant("Значение")}};
    int row = 2;
    for (const auto& [code, value] : rows) {
        cells[{row, 1}] = code;
        cells[{row, 3}] = value;
        ++row;
    }
    return cells;
}

// Four fixed columns, then three for each date. Date number k, counted from 0, starts at column 5
// + 3k, so two dates fill columns 5 to 10 and an empty list leaves the four fixed titles.
Cells rangeHeader(std::initializer_list<const char*> dates) {
    Cells cells = {{{1, 1}, Variant("Код товара")},
                   {{1, 2}, Variant("Стоимость товара")},
                   {{1, 3}, Variant("Стоимость проданного")},
                   {{1, 4}, Variant("Коэффициент продажи")}};
    int column = 5;
    for (const char* date : dates) {
        cells[{1, column++}] = Variant(std::string("Изменение на дату ") + date);
        cells[{1, column++}] = Variant(std::string("Стоимость проданного на дату ") + date);
        cells[{1, column++}] = Variant(std::string("Коэффициент кол-ва на дату ") + date);
    }
    return cells;
}

// The first cell is a Variant because it may be a numeric code, a text code or the label of the
// total row. The numbers follow from column 2; a 0 in the list is expected as a written zero, not
// as a blank cell.
void addRangeRow(Cells& cells, int row, Variant first, std::initializer_list<double> numbers) {
    cells[{row, 1}] = std::move(first);
    int column = 2;
    for (double number : numbers) cells[{row, column++}] = Variant(number);
}

// The tables live through the whole test, and the steps depend on it: a run loads sales when the
// ranges have been cleared and otherwise works from what is already loaded.
TEST_P(ReportsOnLibreOffice, RangeReport) {
    const fs::path salesDir = dir.path() / excel::Utf8Path("Продажи #2");
    fs::create_directory(salesDir);
    texts.E_price = dir.file("Цены" + ext());
    texts.E_dirData2 = excel::PathUtf8(salesDir);
    texts.CBDate2 = ext();
    texts.DateStart = "05.11.2013";
    texts.DateFinish = "06.11.2013";
    texts.E_resultRange = dir.file("Диапазон" + ext());
    const std::string price = texts.E_price;
    const std::string result = texts.E_resultRange;
    const std::string day1 = texts.E_dirData2 + "/05.11.2013" + ext();
    const std::string day2 = texts.E_dirData2 + "/06.11.2013" + ext();
    const auto run = [&] {
        newRun();
        operations::RangeReport(excel, window, tables, texts, locale);
    };
    const std::vector<std::string> startLines = {"Run operation creating range of changes",
                                                 "  File " + InQuotes(price) + " exists",
                                                 "  Open programm \"MS Excel\""};
    // loadRow is the first row after the data: four entries in rows 2 to 5 give 6, three entries
    // give 5.
    const auto salesLines = [](const std::string& path, int loadRow) {
        return std::vector<std::string>{"  File " + InQuotes(path) + " exists", "    Open file " + InQuotes(path),
                                        "        load " + std::to_string(loadRow) + " element",
                                        "    Close file " + InQuotes(path)};
    };
    // Kept apart from the start lines because the price book is opened only in runs that load
    // anew; a repeated run checks that it exists but does not read it.
    const std::vector<std::string> priceLines = {"    Open file " + InQuotes(price),
                                                 "    Close file " + InQuotes(price)};
    const std::vector<std::string> resultLines = {
        "    Open file " + InQuotes(result), "    Save file as " + InQuotes(result),
        "    Close file " + InQuotes(result), "    Execute file " + InQuotes(result), "  Close programm \"MS Excel\""};

    // 101 and 102 have prices, 104 and 105 none; "abc" is a code that is no
    // number, written back as text.
    makeBook(
        price,
        listBook({{Variant(101.0), Variant(12.5)}, {Variant("102"), Variant("3")}, {Variant(103.0), Variant(0.0)}}));
    makeBook(day1, listBook({{Variant(101.0), Variant(2.0)},
                             {Variant(102.0), Variant(4.0)},
                             {Variant("abc"), Variant(5.0)},
                             {Variant(104.0), Variant(1.0)}}));
    // 102 is a number here but a text in the price book, and must still find its price. 103 is
    // priced but never sold, so it gets no row.
    makeBook(
        day2,
        listBook({{Variant(101.0), Variant(1.0)}, {Variant(102.0), Variant(3.0)}, {Variant(105.0), Variant(2.0)}}));

    Cells twoDates = rangeHeader({"05.11.2013", "06.11.2013"});
    // Sold value is price times the counts of both dates: 12.5 * (2 + 1) = 37.5 for 101 and 3 * (4
    // + 3) = 21 for 102, together 58.5. A product's share is its sold value over this total.
    const double total = 37.5 + 21;
    //                                     price  sold  share      count sold ratio count sold  ratio
    addRangeRow(twoDates, 2, Variant(101.0), {12.5, 37.5, 37.5 / total, 2, 25, 0, 1, 12.5, 1.0 / 6});
    // On the second date 102 sold 3 of the 1 + 3 + 2 = 6 pieces of that day, hence the ratio 3/6,
    // and 3 * 3 = 9 in value.
    addRangeRow(twoDates, 3, Variant(102.0), {3, 21, 21 / total, 4, 12, 0, 3, 9, 3.0 / 6});
    // Goods without a price keep their row and their counts, with zeros in the value columns.
    addRangeRow(twoDates, 4, Variant("abc"), {0, 0, 0, 5, 0, 0, 0, 0, 0});
    addRangeRow(twoDates, 5, Variant(104.0), {0, 0, 0, 1, 0, 0, 0, 0, 0});
    addRangeRow(twoDates, 6, Variant(105.0), {0, 0, 0, 0, 0, 0, 2, 0, 2.0 / 6});
    // The counts include unpriced goods: 2 + 4 + 5 + 1 = 12 on the first date. The values are 25 +
    // 12 = 37 and 12.5 + 9 = 21.5, which add up to the total of 58.5.
    addRangeRow(twoDates, 7, Variant("Всего"), {0, total, 1, 12, 37, 1, 6, 21.5, 1});

    {
        SCOPED_TRACE("two dates");
        run();
        EXPECT_THAT(window.boxes, IsEmpty());
        EXPECT_THAT(
            window.log,
            ElementsAreArray(concat({startLines, salesLines(day1, 6), salesLines(day2, 5), priceLines, resultLines})));
        EXPECT_THAT(window.opened, ElementsAre(result));
        expectCells(readBook(result, 10), twoDates);
    }
    {
        SCOPED_TRACE("again without a new date: the loaded figures, the file replaced");
        // With the sales books gone, the same report can only come from the tables that the
        // previous run filled.
        fs::remove(excel::Utf8Path(day1));
        fs::remove(excel::Utf8Path(day2));
        run();
        EXPECT_THAT(window.boxes, IsEmpty());
        EXPECT_THAT(window.log, ElementsAreArray(concat({startLines, resultLines})));
        expectCells(readBook(result, 10), twoDates);
    }
    {
        SCOPED_TRACE("no sales workbook of the range: nothing saved, the last report stays");
        // Without this the run would reuse the loaded figures and never look for the new dates.
        tables.ClearRanges();
        texts.DateStart = "07.11.2013";
        texts.DateFinish = "08.11.2013";
        const std::string before = fingerprint(result);
        run();
        // Each absent day gets its own box and the search goes on to the next; the closing box
        // appears because not one book of the range was read.
        EXPECT_THAT(
            window.boxes,
            ElementsAre(
                Box{"Файл " + InQuotes(texts.E_dirData2 + "/07.11.2013" + ext()) + " не найден", DialogType::Warning},
                Box{"Файл " + InQuotes(texts.E_dirData2 + "/08.11.2013" + ext()) + " не найден", DialogType::Warning},
                Box{"Не удалось прочитать ни одного файла продаж за даты с 07.11.2013 по "
                    "08.11.2013. Отчёт не сохранён.",
                    DialogType::Warning}));
        EXPECT_EQ(fingerprint(result), before);
        EXPECT_THAT(window.opened, IsEmpty());
        EXPECT_EQ(window.log.back(), "  Close programm \"MS Excel\"");
        texts.DateStart = "05.11.2013";
    }
    {
        SCOPED_TRACE("finish before start");
        tables.ClearRanges();  // as a newly picked date does
        // No day lies between 05.11 and 04.11, so there is nothing to look for and nothing to
        // report as absent. Unlike the step before, the report is saved, with the fixed titles
        // alone; the wider read also shows that the earlier rows and date columns are gone.
        texts.DateFinish = "04.11.2013";
        run();
        EXPECT_THAT(window.boxes, IsEmpty());
        EXPECT_THAT(window.log, ElementsAreArray(concat({startLines, priceLines, resultLines})));
        expectCells(readBook(result, 10), rangeHeader({}));
    }
    {
        SCOPED_TRACE("the output names the price workbook");
        const std::string before = fingerprint(price);
        texts.E_resultRange = price;
        run();
        EXPECT_THAT(window.boxes, ElementsAre(Box{"Выходной файл совпадает с входным файлом " + InQuotes(price) +
                                                      ".\r\nУкажите другое имя выходного файла.",
                                                  DialogType::Warning}));
        EXPECT_EQ(fingerprint(price), before);
        // The next steps compare against the regular report path again.
        texts.E_resultRange = result;
    }
    // A price workbook that exists but cannot be opened is reported and left
    // as it is; the report is still written, every price 0.
    for (const bool password : {false, true}) {
        SCOPED_TRACE(password ? "price workbook protected by a password" : "price workbook damaged");
        tables.ClearRanges();
        // A range of one day, so the report ends at column 7.
        texts.DateFinish = texts.DateStart;
        // A code that no earlier run priced: the goods table keeps prices.
        makeBook(day1, listBook({{Variant(201.0), Variant(2.0)}}));
        texts.E_price = dir.file(std::string(password ? "Цены с паролем" : "Цены повреждены") + ext());
        // The protected book does hold a price of 12.5 for 201, so the 0 expected below shows that
        // nothing was taken from it.
        if (password) makeProtectedBook(texts.E_price, listBook({{Variant(201.0), Variant(12.5)}}));
        else makeDamagedBook(texts.E_price);
        const std::string before = fingerprint(texts.E_price);
        run();
        // A damaged .xls is read as text that holds no prices (see above).
        if (password || ext() == ".xlsx") {
            EXPECT_THAT(window.boxes,
                        ElementsAre(Box{"Не удалось открыть файл " + InQuotes(texts.E_price), DialogType::Warning}));
            // The line is searched for instead of comparing the whole log; the two ASSERTs keep
            // the code from reading past the end when the line, or the one after it, is absent.
            const auto failed =
                std::find(window.log.begin(), window.log.end(), "    File " + InQuotes(texts.E_price) + " not open");
            ASSERT_NE(failed, window.log.end());
            ASSERT_NE(failed + 1, window.log.end());
            EXPECT_THAT(*(failed + 1), ReasonLine("    ", texts.E_price));
        }
        EXPECT_EQ(window.log.back(), "  Close programm \"MS Excel\"");
        EXPECT_EQ(fingerprint(texts.E_price), before);
        // Only these three cells are expected in row 2, and no total row: expectCells reports a
        // further cell in columns 1 to 8 as a failure.
        Cells expected = rangeHeader({"05.11.2013"});
        expected[{2, 1}] = Variant(201.0);
        expected[{2, 2}] = Variant(0.0);
        expected[{2, 5}] = Variant(2.0);
        expectCells(readBook(result, 7), expected);
    }
    {
        SCOPED_TRACE("an output where nothing can be saved");
        texts.E_price = price;
        texts.E_resultRange = unwritablePlace("Диапазон" + ext());
        const std::string place = texts.E_resultRange;
        // A failed save does not end this run. The box asks the user to save by hand; nobody does
        // so here, so the later attempt to open the report finds no file and logs that, and the
        // shell is not called.
        run();
        EXPECT_THAT(window.boxes,
                    ElementsAre(Box{"Файл не может быть сохранен по указанному пути!\r\nСохраните его вручную, а "
                                    "затем нажмите ОК",
                                    DialogType::Warning}));
        // The office's own words for a place it cannot write differ between
        // a missing directory and one without the right to write.
        EXPECT_THAT(std::vector<std::string>(window.log.end() - 6, window.log.end()),
                    ElementsAre("    File not save as " + InQuotes(place), ReasonLine("    "),
                                "    Close file " + InQuotes(place), "    Execute file " + InQuotes(place),
                                "    File " + InQuotes(place) + " not executed: no such file",
                                "  Close programm \"MS Excel\""));
        EXPECT_THAT(window.opened, IsEmpty());
    }
}

// GoogleTest allows only letters, digits and underscores in these names, so the leading dot is
// dropped: ".xls" becomes "xls". A parameter must therefore have at least one character.
std::string formatName(const ::testing::TestParamInfo<std::string>& format) { return format.param.substr(1); }

// One instantiation with two values: both tests run once for each format, inside one suite, so a
// single office serves all four runs.
INSTANTIATE_TEST_SUITE_P(Formats, ReportsOnLibreOffice, ::testing::Values(".xls", ".xlsx"), formatName);

}  // namespace
