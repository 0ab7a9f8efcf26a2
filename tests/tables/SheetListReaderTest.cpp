// The sheet list reader against the in-memory server: finding the
// column-numbering row, walking the list, the log lines and the reports.

#include "Fakes.h"

#include "support/InMemoryServer.h"
#include "support/TempDir.h"

#include "excel/ExcelCom.h"
#include "excel/Paths.h"
#include "tables/SheetListReader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <tuple>

namespace {

using excel::Variant;
using testsupport::FakeSheet;
using testsupport::InMemoryState;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Column numbers count from 1, the way the server's Cells request takes them: "3, 4)" in
// ReadsEachCellOnce is row 3, column D.
constexpr int A = 1;
constexpr int D = 4;
constexpr int P = 16;

// Values are keyed by row and column, so a position listed twice keeps the later value. A cell
// that is not listed has no entry at all, which is how the tests make the empty cell that ends a
// list.
FakeSheet sheetOf(std::initializer_list<std::tuple<int, int, Variant>> cells) {
    FakeSheet sheet;
    for (const auto& [row, column, value] : cells) sheet.values[{row, column}] = value;
    return sheet;
}

class SheetListReaderTest : public ::testing::Test {
protected:
    // Declared before excel on purpose: members are initialised in declaration order, and the
    // server factory below is given this pointer. The fixture keeps its own share so that a test
    // can look at the calls and open books and plant failures.
    std::shared_ptr<InMemoryState> state = std::make_shared<InMemoryState>();
    // Cell by cell: the tests pin which cells the reader asks for and when.
    excel::TExcel excel{testsupport::InMemoryServerFactory(state), excel::Transfer::PerCell};
    testsupport::TempDir dir;
    tablestest::FakeReporter reporter;
    QLocale locale{QLocale::Russian, QLocale::Russia};
    std::vector<std::int32_t> rows;
    int countTextCalls = 0;

    // A fatal failure here keeps the test body from running, so no test reads through a connection
    // that was never made.
    void SetUp() override { ASSERT_TRUE(excel.Connect()); }

    // Returns the same UTF-8 string that is later passed to the reader, so tests can build the
    // expected log lines from it. Loops that leave the name out ask for the same file name in each
    // round.
    std::string book(const FakeSheet& sheet, const std::string& name = "Склад 05.11.2013.xls") {
        const std::string path = dir.file(name);
        InMemoryState::writeBookFile(excel::Utf8Path(path), sheet);
        return path;
    }

    // A callback passed in replaces the default one and must push to rows itself if the test looks
    // at them. Nothing is reset here: rows and countTextCalls carry over between calls, so tests
    // that loop over cases clear what they check.
    bool read(const std::string& path, tables::SheetRowCallback onRow = {}) {
        if (!onRow) onRow = [this](std::int32_t row) { rows.push_back(row); };
        // The count text is worked out when the reader asks for it, not when read is called. After
        // rows 100 and 101 were handed on it gives "2".
        return tables::ReadSheetList(excel, reporter, locale, path, onRow, [this] {
            ++countTextCalls;
            return std::to_string(rows.size());
        });
    }

    std::vector<std::string> cellReads() const {
        std::vector<std::string> reads;
        // Keeps the calls that start with the 22-character prefix and cuts that prefix off, so a
        // request for row 3, column 4 becomes "3, 4)", closing bracket included.
        for (const std::string& call : state->calls())
            if (call.rfind("Application.get Cells(", 0) == 0) reads.push_back(call.substr(22));
        return reads;
    }
};

TEST_F(SheetListReaderTest, NumberingRowAt99ListsFromRow100) {
    // The "10" in row 5 must not pass for the "1" being looked for, so the whole text counts and
    // not its beginning. Row 99 is the last row in which the numbering is still found; the next
    // test has it at 100, where it is not.
    const std::string path = book(sheetOf({
        {1, A, Variant("Остатки на складе")},
        {5, A, Variant("10")},
        {99, A, Variant("1")},
        {99, D, Variant("2")},
        {100, D, Variant("Тел. Nokia 3310")},
        {100, P, Variant(3.0)},
        {101, D, Variant("Тел. Samsung")},
    }));
    EXPECT_TRUE(read(path));
    EXPECT_THAT(rows, ElementsAre(100, 101));
    EXPECT_EQ(countTextCalls, 1);
    // The logged start is the row after the numbering row, 99 + 1 = 100.
    EXPECT_THAT(reporter.log, ElementsAre("    Open file \"" + path + "\"", "      Start position list = 100",
                                          "      Count list = 2", "    Close file \"" + path + "\""));
    EXPECT_THAT(reporter.errors, IsEmpty());
    EXPECT_THAT(state->books, IsEmpty());  // closed
}

// Each of these tables has no usable column-numbering row: the reader
// reports it, calls neither callback, still closes the workbook and tells
// its caller that no list was read.
TEST_F(SheetListReaderTest, NoNumberingRowIsReportedAndNothingIsRead) {
    struct Case {
        const char* what;
        FakeSheet sheet;
    };
    // In the second case the search settles on the first "1" in column A, row 3. Column D holds
    // "3" there, so the read fails, although row 5 would have matched.
    const Case cases[] = {
        {"numbering row at 100", sheetOf({{100, A, Variant("1")}, {100, D, Variant("2")}, {101, D, Variant("goods")}})},
        {"a stray 1 above the real row", sheetOf({{3, A, Variant("1")},
                                                  {3, D, Variant("3")},
                                                  {5, A, Variant("1")},
                                                  {5, D, Variant("2")},
                                                  {6, D, Variant("goods")}})},
        {"empty sheet", FakeSheet{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The reporter collects across reads; without a fresh one the second case would see the
        // first case's error and log lines too.
        reporter = {};
        rows.clear();
        countTextCalls = 0;
        const std::string path = book(c.sheet);
        EXPECT_FALSE(read(path));
        EXPECT_THAT(rows, IsEmpty());
        EXPECT_EQ(countTextCalls, 0);
        // Fatal, because the lines below index errors[0], which must not happen on an empty list.
        ASSERT_EQ(reporter.errors.size(), 1u);
        EXPECT_EQ(reporter.errors[0].box, "Не удалось найти начало листа, возможно  выбран не верный файл");
        EXPECT_EQ(reporter.errors[0].type, excel::DialogType::Warning);
        EXPECT_THAT(reporter.log, ElementsAre("    Open file \"" + path + "\"", "      Start position not found",
                                              "    Close file \"" + path + "\""));
        EXPECT_THAT(state->books, IsEmpty());
    }
}

TEST_F(SheetListReaderTest, HeaderCellsMatchByTheirTextNothingTrimmed) {
    struct Case {
        Variant a, d;
        bool found;
    };
    const Case cases[] = {
        {Variant("1"), Variant("2"), true},
        {Variant(1.0), Variant(2.0), true},  // numbers read as "1" and "2"
        {Variant(std::int32_t{1}), Variant("2"), true},
        {Variant("1 "), Variant("2"), false},
        {Variant(" 1"), Variant("2"), false},
        {Variant("1"), Variant("2 "), false},
        {Variant("1"), Variant(2.5), false},
        {Variant("1,0"), Variant("2"), false},
        {Variant(1.0), Variant(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.a) + " / " + ::testing::PrintToString(c.d));
        rows.clear();
        // The numbering row is 4, so a match hands on exactly row 5, and a mismatch hands on
        // nothing.
        const std::string path = book(sheetOf({{4, A, c.a}, {4, D, c.d}, {5, D, Variant("goods")}}));
        EXPECT_EQ(read(path), c.found);
        EXPECT_EQ(rows, c.found ? std::vector<std::int32_t>{5} : std::vector<std::int32_t>{});
    }
}

TEST_F(SheetListReaderTest, EmptyFirstListRowStillLogsTheCountText) {
    // Row 3 has no name, so the list ends where it starts. The name in row 4 is never reached, yet
    // start 3 and count 0 are logged.
    const std::string path =
        book(sheetOf({{2, A, Variant("1")}, {2, D, Variant("2")}, {4, D, Variant("below the gap")}}));
    EXPECT_TRUE(read(path));  // a list that holds no rows is still a list
    EXPECT_THAT(rows, IsEmpty());
    EXPECT_EQ(countTextCalls, 1);
    EXPECT_THAT(reporter.log, ElementsAre("    Open file \"" + path + "\"", "      Start position list = 3",
                                          "      Count list = 0", "    Close file \"" + path + "\""));
}

TEST_F(SheetListReaderTest, BlankNameEndsTheListAndNothingBelowIsRead) {
    for (const char* blank : {"   ", "\t", " \t ", ""}) {
        SCOPED_TRACE(::testing::PrintToString(std::string(blank)));
        rows.clear();
        state->clearCalls();
        const std::string path = book(sheetOf({{2, A, Variant("1")},
                                               {2, D, Variant("2")},
                                               {3, D, Variant("Тел. A")},
                                               {4, D, Variant(blank)},
                                               {5, D, Variant("Тел. B")}}));
        EXPECT_TRUE(read(path));
        EXPECT_THAT(rows, ElementsAre(3));
        // The comma in the prefix ties the check to row 5 itself; a request for row 50 would not
        // match.
        for (const std::string& cell : cellReads()) EXPECT_NE(cell.rfind("5,", 0), 0u) << cell;
    }
}

// Filtering is the callback's business: a row with only a name, or with a
// name that is a number, is handed on.
TEST_F(SheetListReaderTest, EveryRowWithANameIsHandedOn) {
    // The zero in row 3 is a name, not a blank, and so is the error value in row 4. The list ends
    // at row 5, which has no cells.
    const std::string path = book(sheetOf({{1, A, Variant(1.0)},
                                           {1, D, Variant(2.0)},
                                           {2, D, Variant("x")},
                                           {3, D, Variant(0.0)},
                                           {3, A, Variant("12")},
                                           {4, D, Variant::error(2042)}}));
    EXPECT_TRUE(read(path));
    EXPECT_THAT(rows, ElementsAre(2, 3, 4));
}

// One server request per cell: column A of rows 1 to the numbering row, its
// column D, then column D of each list row and of the row that ends it.
TEST_F(SheetListReaderTest, ReadsEachCellOnce) {
    const std::string path =
        book(sheetOf({{3, A, Variant("1")}, {3, D, Variant("2")}, {4, D, Variant("a")}, {5, D, Variant("b")}}));
    // Drops the calls recorded since SetUp, so the list below holds only what this read asked for.
    state->clearCalls();
    EXPECT_TRUE(read(path));
    // Column D is not asked for in rows 1 and 2, where A was no match. Row 6 is asked for because
    // only its empty name shows that the list is over.
    EXPECT_THAT(cellReads(), ElementsAre("1, 1)", "2, 1)", "3, 1)", "3, 4)", "4, 4)", "5, 4)", "6, 4)"));
}

TEST_F(SheetListReaderTest, UnopenableWorkbookIsReportedAndNotClosed) {
    const std::string path = dir.file("damaged.xls");
    // The temporary stream is destroyed at the end of this statement, so the text is written and
    // the file closed before the reader opens it.
    std::ofstream(excel::Utf8Path(path)) << "not a workbook";
    EXPECT_FALSE(read(path));
    ASSERT_EQ(reporter.errors.size(), 1u);
    EXPECT_EQ(reporter.errors[0].box, "Не удалось открыть файл \"" + path + "\"");
    EXPECT_EQ(reporter.errors[0].type, excel::DialogType::Warning);
    EXPECT_THAT(reporter.log, ElementsAre("    File \"" + path + "\" not open",
                                          "    Reason: cannot open " + path + ": damaged or not a workbook"));
    EXPECT_EQ(state->countCalls("Workbook.call Close"), 0);
    EXPECT_EQ(countTextCalls, 0);
}

// A stock list cut short at a cell that could not be read would empty
// places whose goods are in stock: the read ends the run instead, and no
// count of a list cut short is logged.
TEST_F(SheetListReaderTest, CellThatCannotBeReadEndsTheRunNotTheList) {
    const std::string path =
        book(sheetOf({{2, A, Variant("1")}, {2, D, Variant("2")}, {3, D, Variant("a")}, {4, D, Variant("b")}}));
    EXPECT_THROW(read(path,
                      [this](std::int32_t row) {
                          rows.push_back(row);
                          // Set while row 3 is being handled, after its name was read, so the
                          // failure hits the name of row 4. That row holds "b" and would otherwise
                          // have been handed on.
                          state->failOn("Range.Value", 1);  // the next read fails
                      }),
                 excel::RunEndingFailure);
    EXPECT_THAT(rows, ElementsAre(3));
    EXPECT_EQ(countTextCalls, 0);
    EXPECT_EQ(state->books.size(), 1u) << "left open for the run frame, as after any error";
}

TEST_F(SheetListReaderTest, ErrorInACallbackLeavesTheWorkbookOpen) {
    const std::string path = book(sheetOf({{2, A, Variant("1")}, {2, D, Variant("2")}, {3, D, Variant("a")}}));
    // The callback's own exception type comes out of the reader, not a RunEndingFailure in its
    // place.
    EXPECT_THROW(read(path, [](std::int32_t) { throw std::runtime_error("callback failed"); }), std::runtime_error);
    EXPECT_EQ(state->books.size(), 1u);
    EXPECT_EQ(state->countCalls("Workbook.call Close"), 0);
}

}  // namespace
