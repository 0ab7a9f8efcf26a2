// The adapter's bulk layer against the in-memory server: the same values as
// cell by cell, far fewer calls, every write on the server before anything
// that could see it, and the cell-by-cell path when a bulk call fails.

#include "support/CountingServer.h"
#include "support/InMemoryServer.h"
#include "support/TempDir.h"

#include "excel/ExcelCom.h"
#include "excel/Paths.h"
#include "excel/SheetCache.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

namespace {

using excel::CellBlock;
using excel::PendingWrites;
using excel::TExcel;
using excel::Transfer;
using excel::Variant;
using testsupport::FakeSheet;
using testsupport::InMemoryServerFactory;
using testsupport::InMemoryState;

// Every kind a cell can hold, with gaps, an empty text and a sheet that
// does not start at A1.
FakeSheet mixedSheet(int rows) {
    FakeSheet sheet;
    for (int row = 3; row < 3 + rows; ++row) {
        sheet.values[{row, 2}] = Variant("Тел. модель " + std::to_string(row));
        if (row % 7 != 0) sheet.values[{row, 3}] = Variant(row * 1.5);
        sheet.values[{row, 5}] = Variant(std::int32_t{row});
    }
    sheet.values[{4, 4}] = Variant(std::string());
    sheet.values[{5, 4}] = Variant::date(45000);
    sheet.values[{6, 4}] = Variant(true);
    sheet.values[{7, 4}] = Variant::error(2042);
    sheet.values[{8, 4}] = Variant("123");
    return sheet;
}

class BulkTransferTest : public ::testing::Test {
protected:
    std::shared_ptr<InMemoryState> state = std::make_shared<InMemoryState>();
    testsupport::TempDir dir;

    std::string book(const FakeSheet& sheet, const std::string& name = "book.xlsx") {
        const std::string path = dir.file(name);
        InMemoryState::writeBookFile(excel::Utf8Path(path), sheet);
        return path;
    }

    // Every cell of rows 1..rows+4 and columns 1..6, read through the adapter.
    static std::map<std::pair<int, int>, Variant> readAll(TExcel& excel, int rows) {
        std::map<std::pair<int, int>, Variant> cells;
        for (int row = 1; row <= rows + 4; ++row)
            for (int column = 1; column <= 6; ++column) cells[{row, column}] = excel.GetCell(Variant(column), row);
        return cells;
    }

    // Index of the first recorded call that starts with the prefix.
    std::ptrdiff_t firstCall(const std::string& prefix) const {
        const auto& calls = state->calls();
        for (std::size_t i = 0; i < calls.size(); ++i)
            if (calls[i].rfind(prefix, 0) == 0) return static_cast<std::ptrdiff_t>(i);
        return -1;
    }
};

// What the workbook file holds, cell by cell: the values read must be these.
std::map<std::pair<int, int>, Variant> expectedCells(const std::string& path, int rows) {
    const std::optional<FakeSheet> stored = InMemoryState::readBookFile(excel::Utf8Path(path));
    EXPECT_TRUE(stored);
    const FakeSheet sheet = stored ? *stored : FakeSheet();
    std::map<std::pair<int, int>, Variant> cells;
    for (int row = 1; row <= rows + 4; ++row)
        for (int column = 1; column <= 6; ++column) cells[{row, column}] = sheet.value(row, column);
    return cells;
}

TEST_F(BulkTransferTest, ReadsTheValuesOfTheWorkbookInAFewCalls) {
    const int rows = 500;
    const std::string path = book(mixedSheet(rows));
    const auto expected = expectedCells(path, rows);
    ASSERT_EQ(expected.at({4, 4}), Variant(std::string()));  // an empty text stays one
    ASSERT_TRUE(expected.at({1, 1}).isEmpty());
    for (const Transfer transfer : {Transfer::PerCell, Transfer::Bulk}) {
        SCOPED_TRACE(transfer == Transfer::Bulk ? "bulk" : "cell by cell");
        state->clearCalls();
        TExcel excel(InMemoryServerFactory(state), transfer);
        ASSERT_TRUE(excel.Connect());
        ASSERT_TRUE(excel.OpenBook(path));
        EXPECT_EQ(readAll(excel, rows), expected);
    }
    // One bulk read and no cell read: outside the used area (B3:E502), rows
    // 1-2 and 503-504 and columns A and F, nothing is on the sheet.
    EXPECT_EQ(state->countCalls("Worksheet.get UsedRange"), 1);
    EXPECT_EQ(state->countCalls("Application.get Cells("), 0);
    EXPECT_LT(state->calls().size(), 20u);
}

// A sales list of two columns read as the readers read it: the code in A and
// the count in C, which the sheet does not have, row by row to the end. No
// read costs a call of its own, however long the list; a cell written outside
// the used area reads back as written, before any column was read too.
TEST_F(BulkTransferTest, CellsOutsideTheUsedAreaCostNoCall) {
    for (const int rows : {100, 20000}) {  // read whole, and by columns
        SCOPED_TRACE(rows);
        FakeSheet sheet;
        for (int row = 1; row <= rows; ++row) {
            sheet.values[{row, 1}] = Variant(std::int32_t{row});
            sheet.values[{row, 2}] = Variant("a long name " + std::to_string(row));
        }
        TExcel excel(InMemoryServerFactory(state), Transfer::Bulk);
        ASSERT_TRUE(excel.Connect());
        ASSERT_TRUE(excel.OpenBook(book(sheet)));
        state->clearCalls();
        ASSERT_TRUE(excel.GetCell(Variant("C"), 1).isEmpty());  // the used area is known, nothing else read
        excel.SetCell(Variant("D"), rows + 5, Variant(5.0));
        EXPECT_EQ(excel.GetCell(Variant("D"), rows + 5), Variant(5.0));
        EXPECT_TRUE(excel.GetCell(Variant("D"), rows + 6).isEmpty());
        std::int32_t row = 1;
        for (; !excel.GetCell(Variant("A"), row).isEmpty(); ++row)
            ASSERT_TRUE(excel.GetCell(Variant("C"), row).isEmpty()) << row;
        EXPECT_EQ(row, rows + 1);
        EXPECT_LT(state->calls().size(), 40u);
    }
}

TEST_F(BulkTransferTest, WritesLeaveAsBlocksAndGiveTheWrittenWorkbook) {
    FakeSheet before;
    before.values[{1, 4}] = Variant("old");
    before.values[{50, 3}] = Variant("kept: never written");
    // The writes, made on the adapter and on the expected sheet alike.
    FakeSheet expected = before;
    const auto write = [&](TExcel& excel) {
        const auto set = [&](const char* column, int row, const Variant& value) {
            excel.SetCell(Variant(column), row, value);
            const std::pair<int, int> cell{row, excel::ColumnIndex(column)};
            // The file keeps every number as a double, as Excel does.
            if (value.isEmpty()) expected.values.erase(cell);
            else if (value.kind() == excel::VariantKind::Int32) expected.values[cell] = Variant(value.toDouble());
            else expected.values[cell] = value;
        };
        for (int row = 1; row <= 300; ++row) {
            set("A", row, Variant(std::int32_t{row}));
            set("B", row, Variant("name " + std::to_string(row)));
            if (row % 50 != 0) set("C", row, Variant(row / 4.0));
        }
        set("E", 7, Variant::date(45001));
        set("E", 8, Variant(false));
        set("B", 2, Variant("written twice"));  // the last write wins
        set("D", 1, Variant());                 // empties the cell
    };
    for (const Transfer transfer : {Transfer::PerCell, Transfer::Bulk}) {
        SCOPED_TRACE(transfer == Transfer::Bulk ? "bulk" : "cell by cell");
        const std::string path = book(before, transfer == Transfer::Bulk ? "bulk.xlsx" : "cells.xlsx");
        expected = before;
        state->clearCalls();
        TExcel excel(InMemoryServerFactory(state), transfer);
        ASSERT_TRUE(excel.Connect());
        ASSERT_TRUE(excel.OpenBook(path));
        write(excel);
        ASSERT_TRUE(excel.SaveBook());
        if (transfer == Transfer::Bulk) EXPECT_LT(state->calls().size(), 100u);
        else EXPECT_GT(state->calls().size(), 1000u);
        const auto saved = InMemoryState::readBookFile(excel::Utf8Path(path));
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->values, expected.values);
    }
    EXPECT_EQ(expected.value(50, 3), Variant("kept: never written"));
    EXPECT_EQ(expected.value(2, 2), Variant("written twice"));
    EXPECT_TRUE(expected.value(1, 4).isEmpty());
}

// A stock table of sixteen columns, of which an operation reads three: a
// large used area is read by the columns the reads need, each in one call,
// and a column read after a write sees it.
TEST_F(BulkTransferTest, ALargeAreaIsReadByTheColumnsTheReadsNeed) {
    FakeSheet sheet;
    const int rows = 5000;  // x 16 columns: more than one call reads whole
    for (int row = 1; row <= rows; ++row)
        for (int column = 1; column <= 16; ++column) sheet.values[{row, column}] = Variant(row * 100.0 + column);
    const std::string path = book(sheet);
    TExcel excel(InMemoryServerFactory(state), Transfer::Bulk);
    ASSERT_TRUE(excel.Connect());
    ASSERT_TRUE(excel.OpenBook(path));
    state->clearCalls();
    for (int row = 1; row <= rows; ++row) {
        ASSERT_EQ(excel.GetCell(Variant("A"), row), Variant(row * 100.0 + 1));
        ASSERT_EQ(excel.GetCell(Variant("D"), row), Variant(row * 100.0 + 4));
    }
    EXPECT_EQ(state->countCalls("Worksheet.get UsedRange"), 1);
    EXPECT_EQ(state->countCalls("Range.get Value("), 2) << "columns A and D, nothing else";
    EXPECT_EQ(state->countCalls("Application.get Cells("), 0);

    excel.SetCell(Variant("P"), 7, Variant("written"));
    excel.SetCell(Variant("A"), 8, Variant("written too"));
    EXPECT_EQ(excel.GetCell(Variant("P"), 7), Variant("written")) << "read after the write reached the server";
    EXPECT_EQ(excel.GetCell(Variant("P"), 9), Variant(9.0 * 100 + 16));
    EXPECT_EQ(excel.GetCell(Variant("A"), 8), Variant("written too"));
    EXPECT_EQ(excel.GetCell(Variant("A"), 9), Variant(9.0 * 100 + 1));
    EXPECT_TRUE(excel.GetCell(Variant("Q"), 1).isEmpty());  // outside the used area: no call
    EXPECT_EQ(state->countCalls("Range.get Value("), 3 + 1) << "column P once, A8 written after column A was read";
}

TEST_F(BulkTransferTest, AReadSeesEveryEarlierWrite) {
    FakeSheet sheet;
    sheet.values[{1, 1}] = Variant("before");
    sheet.values[{2, 1}] = Variant(2.0);
    TExcel excel(InMemoryServerFactory(state), Transfer::Bulk);
    ASSERT_TRUE(excel.Connect());
    ASSERT_TRUE(excel.OpenBook(book(sheet)));
    EXPECT_EQ(excel.GetCell(Variant("A"), 1), Variant("before"));  // the snapshot is taken
    excel.SetCell(Variant("A"), 1, Variant("after"));
    excel.SetCell(Variant("Z"), 90, Variant(9.0));  // outside the snapshot
    EXPECT_EQ(excel.GetCell(Variant("A"), 1), Variant("after"));
    EXPECT_EQ(excel.GetCell(Variant("Z"), 90), Variant(9.0));
    EXPECT_EQ(excel.GetCell(Variant("A"), 2), Variant(2.0));
    excel.SetCell(Variant("A"), 2, Variant());
    EXPECT_TRUE(excel.GetCell(Variant("A"), 2).isEmpty());
}

// The price update's pattern: a place's values, then its price cell's colour,
// place after place. The colour is one call of its own; the values wait and
// leave together before the save, which keeps both.
TEST_F(BulkTransferTest, AColourLeavesTheWaitingWritesWaitingAndTheSaveKeepsBoth) {
    const std::string path = book({}, "coloured.xlsx");
    TExcel excel(InMemoryServerFactory(state), Transfer::Bulk);
    ASSERT_TRUE(excel.Connect());
    ASSERT_TRUE(excel.OpenBook(path));
    state->clearCalls();
    for (int row = 8; row <= 17; row += 3) {
        excel.SetCell(Variant("B"), row, Variant(std::int32_t{row}));
        excel.SetCell(Variant("B"), row + 2, Variant(100.5));
        excel.SetCellColor(2, row + 2, 0x0000FF);
    }
    EXPECT_EQ(state->countCalls("Interior.put Color("), 4);
    EXPECT_EQ(state->countCalls("Range.put Value("), 0) << "the values still wait";
    ASSERT_TRUE(excel.SaveBook());
    EXPECT_GT(state->countCalls("Range.put Value("), 0);
    const std::optional<FakeSheet> saved = InMemoryState::readBookFile(excel::Utf8Path(path));
    ASSERT_TRUE(saved);
    for (int row = 8; row <= 17; row += 3) {
        EXPECT_EQ(saved->value(row, 2), Variant(static_cast<double>(row)));
        EXPECT_EQ(saved->value(row + 2, 2), Variant(100.5));
        EXPECT_EQ(saved->color(row + 2, 2), std::optional<std::int32_t>(0x0000FF)) << row;
    }
}

// The planogram's pattern: reads and writes mixed on one sheet. Cells not
// written since the snapshot come from it; written ones from the server.
TEST_F(BulkTransferTest, ReadsOfOtherCellsNeitherWaitForWritesNorFetchAgain) {
    FakeSheet sheet;
    for (int row = 1; row <= 40; ++row) {
        sheet.values[{row, 1}] = Variant(std::int32_t{row});
        sheet.values[{row, 2}] = Variant("name " + std::to_string(row));
    }
    TExcel excel(InMemoryServerFactory(state), Transfer::Bulk);
    ASSERT_TRUE(excel.Connect());
    ASSERT_TRUE(excel.OpenBook(book(sheet)));
    state->clearCalls();
    for (int row = 1; row <= 40; ++row) {
        EXPECT_EQ(excel.GetCell(Variant("A"), row), Variant(row * 1.0));
        if (row % 2) excel.SetCell(Variant("B"), row, Variant(std::string()));
    }
    EXPECT_EQ(state->countCalls("Range.put Value("), 0);
    EXPECT_EQ(state->countCalls("Worksheet.get UsedRange"), 1);
    EXPECT_EQ(excel.GetCell(Variant("B"), 2), Variant("name 2"));
    EXPECT_EQ(excel.GetCell(Variant("B"), 3), Variant(std::string()));  // written: from the server
    EXPECT_GT(state->countCalls("Range.put Value("), 0);
    EXPECT_EQ(excel.GetCell(Variant("B"), 5), Variant(std::string()));
    EXPECT_EQ(state->countCalls("Worksheet.get UsedRange"), 1);
}

// Whatever waits is on the server before the call that saves, closes,
// colours, switches the workbook or asks for the last row.
TEST_F(BulkTransferTest, WritesReachTheServerBeforeEveryCallThatDependsOnThem) {
    struct Case {
        const char* name;
        const char* marker;  // the operation's own call
        std::function<void(TExcel&, const std::string&)> operation;
    };
    const Case cases[] = {
        {"SaveBook", "Workbook.call Save(", [](TExcel& e, const std::string&) { e.SaveBook(); }},
        {"SaveBookAs", "Workbook.call SaveAs(", [](TExcel& e, const std::string& p) { e.SaveBookAs(p + ".copy"); }},
        {"CloseBook", "Workbook.call Close(", [](TExcel& e, const std::string&) { e.CloseBook(); }},
        {"LastRow", "Range.call SpecialCells(", [](TExcel& e, const std::string&) { e.LastRow(); }},
        {"NewBook", "Workbooks.call Add(", [](TExcel& e, const std::string&) { e.NewBook(); }},
        {"OpenBook", "Workbooks.call Open(", [](TExcel& e, const std::string& p) { e.OpenBook(p); }},
        {"Disconnect", "Workbooks.call Close(", [](TExcel& e, const std::string&) { e.Disconnect(); }},
        {"SetTransfer", "", [](TExcel& e, const std::string&) { e.SetTransfer(Transfer::PerCell); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state = std::make_shared<InMemoryState>();
        const std::string path = book({}, std::string(c.name) + ".xlsx");
        TExcel excel(InMemoryServerFactory(state), Transfer::Bulk);
        ASSERT_TRUE(excel.Connect());
        ASSERT_TRUE(excel.OpenBook(path));
        const auto written = state->activeBook();
        for (int row = 1; row <= 3; ++row) excel.SetCell(Variant("B"), row, Variant(row * 10.0));
        excel.SetCell(Variant("D"), 9, Variant("alone"));
        EXPECT_TRUE(written->sheet.values.empty()) << "nothing is sent before it is needed";
        state->clearCalls();
        c.operation(excel, path);
        EXPECT_EQ(written->sheet.value(3, 2), Variant(30.0));
        EXPECT_EQ(written->sheet.value(9, 4), Variant("alone"));
        const std::ptrdiff_t put = firstCall("Range.put Value(");
        ASSERT_GE(put, 0);
        if (*c.marker) {
            const std::ptrdiff_t marker = firstCall(c.marker);
            ASSERT_GE(marker, 0);
            for (std::size_t i = static_cast<std::size_t>(marker); i < state->calls().size(); ++i)
                EXPECT_EQ(state->calls()[i].rfind("Range.put Value(", 0), std::string::npos) << state->calls()[i];
        }
    }
}

// A bulk call that fails costs speed, never a result.
TEST_F(BulkTransferTest, FailingBulkCallsFallBackToCellByCell) {
    for (const char* failing : {"Application.ActiveSheet", "Worksheet.UsedRange", "Worksheet.Range"}) {
        SCOPED_TRACE(failing);
        const std::string path = book(mixedSheet(20), std::string(failing) + ".xlsx");
        const auto expected = expectedCells(path, 20);
        state->failOn(failing);
        TExcel excel(InMemoryServerFactory(state), Transfer::Bulk);
        ASSERT_TRUE(excel.Connect());
        ASSERT_TRUE(excel.OpenBook(path));
        EXPECT_EQ(readAll(excel, 20), expected);
        for (int row = 1; row <= 5; ++row) excel.SetCell(Variant("F"), row, Variant("w" + std::to_string(row)));
        ASSERT_TRUE(excel.SaveBook());
        const auto saved = InMemoryState::readBookFile(excel::Utf8Path(path));
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->value(5, 6), Variant("w5"));
        state->failOn(failing, 0);
    }
}

TEST_F(BulkTransferTest, ABlockPutThatFailsIsSentCellByCell) {
    TExcel excel(InMemoryServerFactory(state), Transfer::Bulk);
    ASSERT_TRUE(excel.Connect());
    ASSERT_TRUE(excel.NewBook());
    for (int row = 1; row <= 4; ++row)
        for (int column = 1; column <= 3; ++column) excel.SetCell(Variant(column), row, Variant(row * 10.0 + column));
    state->failOn("Range.Value", 1);  // the block's put
    EXPECT_EQ(excel.LastRow(), 4);
    EXPECT_EQ(state->activeBook()->sheet.values.size(), 12u);
    EXPECT_EQ(state->activeBook()->sheet.value(4, 3), Variant(43.0));
}

TEST_F(BulkTransferTest, AFailingServerGivesTheResultsOfTheAdapterAndFailedCellsEndTheRun) {
    const std::string path = book(mixedSheet(5));
    TExcel excel(InMemoryServerFactory(state), Transfer::Bulk);
    ASSERT_TRUE(excel.Connect());
    ASSERT_TRUE(excel.OpenBook(path));
    state->failEverything();
    // A cell that cannot be read ends the run; so does a write, once a
    // later call sends it; every other failure is a result.
    EXPECT_THROW(excel.GetCell(Variant("B"), 3), excel::RunEndingFailure);
    EXPECT_NO_THROW(excel.SetCell(Variant("B"), 3, Variant(1.0)));
    EXPECT_THROW(excel.LastRow(), excel::RunEndingFailure);
    EXPECT_EQ(excel.LastRow(), 0);
    EXPECT_FALSE(excel.SaveBook());
    EXPECT_THROW(excel.GetCell(Variant::null(), 1), excel::VariantError);
    state->failEverything(false);
    // The snapshot that could not be taken is not tried again for this
    // sheet; cells come one by one and are right.
    EXPECT_EQ(excel.GetCell(Variant("B"), 3), Variant("Тел. модель 3"));
    EXPECT_EQ(state->countCalls("Worksheet.get UsedRange"), 0);
}

TEST_F(BulkTransferTest, ASheetOfOneCellIsAPlainValue) {
    FakeSheet sheet;
    sheet.values[{4, 3}] = Variant("only");
    TExcel excel(InMemoryServerFactory(state), Transfer::Bulk);
    ASSERT_TRUE(excel.Connect());
    ASSERT_TRUE(excel.OpenBook(book(sheet)));
    state->clearCalls();
    EXPECT_EQ(excel.GetCell(Variant("C"), 4), Variant("only"));
    EXPECT_EQ(state->countCalls("Application.get Cells("), 0);
    EXPECT_TRUE(excel.GetCell(Variant("C"), 5).isEmpty());
}

// A used range that the server inflated (formatting down to the last row)
// is never asked for as one array: its size decides first.
TEST_F(BulkTransferTest, AHugeUsedRangeIsReadCellByCell) {
    FakeSheet sheet;
    sheet.values[{1, 1}] = Variant("top");
    sheet.values[{excel::kSheetRows, 5}] = Variant("bottom");  // 1,048,576 x 5 cells
    TExcel excel(InMemoryServerFactory(state), Transfer::Bulk);
    ASSERT_TRUE(excel.Connect());
    ASSERT_TRUE(excel.OpenBook(book(sheet)));
    state->clearCalls();
    EXPECT_EQ(excel.GetCell(Variant("A"), 1), Variant("top"));
    EXPECT_THAT(state->calls(),
                ::testing::ElementsAre("Application.get ActiveSheet()", "Worksheet.get UsedRange()", "Range.get Rows()",
                                       "Range.get Count()", "Range.get Columns()", "Range.get Count()",
                                       "Application.get Cells(1, 1)", "Range.get Value()"));
    EXPECT_EQ(excel.GetCell(Variant("E"), excel::kSheetRows), Variant("bottom"));
    EXPECT_TRUE(excel.GetCell(Variant("B"), 2).isEmpty());
    EXPECT_EQ(state->countCalls("Worksheet.get UsedRange"), 1) << "not asked again for the same sheet";
    // Writes still leave in blocks.
    for (int row = 1; row <= 3; ++row) excel.SetCell(Variant("B"), row, Variant(row * 1.0));
    ASSERT_TRUE(excel.SaveBook());
    EXPECT_EQ(state->countCalls("Range.put Value(<array>)"), 1);
}

TEST(BulkTransferBound, FiveMillionCellsMoveInOneCallAndNoMore) {
    const struct {
        std::int64_t rows, columns;
        bool fits;
    } cases[] = {
        {1, 1, true},
        {5'000'000 / excel::kSheetColumns, excel::kSheetColumns, true},
        {1000, 5000, true},  // exactly the bound
        {1000, 5001, false},
        {excel::kSheetRows, 4, true},  // a whole sheet of four columns
        {excel::kSheetRows, 5, false},
        {excel::kSheetRows, excel::kSheetColumns, false},  // 2^34: beyond 32 bits
        {excel::kSheetRows + 1, 1, false},                 // not a sheet's range
        {0, 10, false},
        {10, -1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.rows) + " x " + std::to_string(c.columns));
        EXPECT_EQ(excel::FitsOneTransfer(c.rows, c.columns), c.fits);
    }
}

TEST_F(BulkTransferTest, CountingServerCountsEveryCall) {
    auto counter = std::make_shared<excel::CallCounter>();
    TExcel excel(excel::CountingServerFactory(InMemoryServerFactory(state), counter), Transfer::Bulk);
    ASSERT_TRUE(excel.Connect());
    ASSERT_TRUE(excel.NewBook());
    for (int row = 1; row <= 10; ++row) excel.SetCell(Variant("A"), row, Variant(row * 1.0));
    EXPECT_EQ(excel.GetCell(Variant("A"), 10), Variant(10.0));  // Range of two wrapped cells works
    excel.Disconnect();
    EXPECT_EQ(counter->calls.load(), static_cast<std::int64_t>(state->calls().size()));
    EXPECT_EQ(state->countCalls("Range.put Value(<array>)"), 1);
}

// --- the blocks themselves -----------------------------------------------------

struct BlockCase {
    const char* name;
    std::vector<std::pair<int, int>> writes;  // (row, column), in order
    std::size_t maxCells;
    std::set<std::tuple<int, int, int, int>> blocks;  // first row, first column, rows, columns
};

void PrintTo(const BlockCase& c, std::ostream* out) { *out << c.name; }

class BlockShapes : public ::testing::TestWithParam<BlockCase> {};

TEST_P(BlockShapes, CoverExactlyTheWrittenCellsWithTheLastValues) {
    PendingWrites pending;
    std::map<std::pair<int, int>, Variant> last;
    int n = 0;
    for (const auto& [row, column] : GetParam().writes) {
        pending.Add(row, column, Variant(++n * 1.0));
        last[{row, column}] = Variant(n * 1.0);
    }
    std::set<std::tuple<int, int, int, int>> shapes;
    std::map<std::pair<int, int>, Variant> covered;
    for (const CellBlock& block : pending.TakeBlocks(GetParam().maxCells)) {
        shapes.insert({block.firstRow, block.firstColumn, block.values.rows(), block.values.columns()});
        EXPECT_LE(static_cast<std::size_t>(block.values.rows() * block.values.columns()), GetParam().maxCells);
        for (int r = 0; r < block.values.rows(); ++r)
            for (int c = 0; c < block.values.columns(); ++c)
                EXPECT_TRUE(covered.emplace(std::pair{block.firstRow + r, block.firstColumn + c}, block.values.at(r, c))
                                .second);
    }
    EXPECT_EQ(covered, last);
    EXPECT_EQ(shapes, GetParam().blocks);
    EXPECT_TRUE(pending.empty());
}

std::vector<std::pair<int, int>> rectangle(int firstRow, int firstColumn, int rows, int columns) {
    std::vector<std::pair<int, int>> cells;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) cells.emplace_back(firstRow + r, firstColumn + c);
    return cells;
}

std::vector<std::pair<int, int>> joined(std::vector<std::pair<int, int>> a, const std::vector<std::pair<int, int>>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

INSTANTIATE_TEST_SUITE_P(
    PendingWrites, BlockShapes,
    ::testing::Values(
        BlockCase{"RowByRowRectangle", rectangle(1, 1, 20, 7), 1000, {{1, 1, 20, 7}}},
        BlockCase{"ColumnByColumnRectangle", {{2, 2}, {3, 2}, {2, 3}, {3, 3}}, 1000, {{2, 2, 2, 2}}},
        BlockCase{"RepeatedCellIsWrittenOnce", {{1, 1}, {1, 2}, {1, 1}}, 1000, {{1, 1, 1, 2}}},
        BlockCase{"RepeatedCellInOrderIsWrittenOnce",
                  {{1, 1}, {1, 1}, {1, 2}, {2, 1}, {2, 1}},
                  1000,
                  {{1, 1, 1, 2}, {2, 1, 1, 1}}},
        // A gap is never filled: the unwritten cell keeps its value.
        BlockCase{"GapSplitsTheRow", {{1, 1}, {1, 2}, {1, 4}}, 1000, {{1, 1, 1, 2}, {1, 4, 1, 1}}},
        BlockCase{"SkippedRowSplitsTheBlock",
                  joined(rectangle(1, 1, 2, 3), rectangle(4, 1, 2, 3)),
                  1000,
                  {{1, 1, 2, 3}, {4, 1, 2, 3}}},
        BlockCase{"ShorterRowStartsAnother",
                  joined(rectangle(1, 1, 3, 4), rectangle(4, 1, 1, 2)),
                  1000,
                  {{1, 1, 3, 4}, {4, 1, 1, 2}}},
        BlockCase{
            "PlacesOfThreeCells", {{5, 3}, {6, 3}, {7, 3}, {5, 9}, {6, 9}, {7, 9}}, 1000, {{5, 3, 3, 1}, {5, 9, 3, 1}}},
        BlockCase{"SizeLimitCutsRowsAndRuns", rectangle(1, 1, 5, 4), 8, {{1, 1, 2, 4}, {3, 1, 2, 4}, {5, 1, 1, 4}}},
        BlockCase{"RunLongerThanTheLimit", rectangle(1, 1, 1, 5), 2, {{1, 1, 1, 2}, {1, 3, 1, 2}, {1, 5, 1, 1}}}),
    [](const ::testing::TestParamInfo<BlockCase>& c) { return std::string(c.param.name); });

}  // namespace
