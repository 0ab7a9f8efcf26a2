// The adapter's bulk layer against a real LibreOffice on real files: the
// same values as cell by cell for every kind a cell can hold, the same
// workbook after bulk writes, and a hundred times fewer calls.

#include "support/CountingServer.h"
#include "support/TempDir.h"

#include "excel/ExcelCom.h"
#include "excel/uno/LibreOfficeServer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using excel::TExcel;
using excel::Transfer;
using excel::Variant;

excel::ServerFactory libreOffice() {
    return [] { return excel::uno::CreateLibreOfficeApplication(); };
}

// Values that the bulk calls carry differently from single cells: texts
// that look like numbers or formulas, an empty text, dates, Booleans, errors.
const std::vector<Variant>& trickyValues() {
    static const std::vector<Variant> values = {
        Variant("Тел. Nokia 3310"),
        Variant("123"),
        Variant("=A1"),
        Variant("'quoted"),
        Variant(std::string()),
        Variant(" "),
        Variant("01.02.2024"),
        Variant("TRUE"),
        Variant("line\nbreak"),
        Variant(42.5),
        Variant(std::int32_t{-7}),
        Variant(0.0),
        Variant(1e15),
        Variant::date(45352),
        Variant::date(45352.5),
        Variant(true),
        Variant(false),
        Variant::error(2007),
        Variant::error(2042),
        Variant(),
    };
    return values;
}

struct Sheet {
    std::vector<std::vector<Variant>> cells;
    friend bool operator==(const Sheet&, const Sheet&) = default;
};

Sheet readBack(TExcel& excel, int rows, int columns) {
    Sheet sheet;
    for (int row = 1; row <= rows; ++row) {
        sheet.cells.emplace_back();
        for (int column = 1; column <= columns; ++column)
            sheet.cells.back().push_back(excel.GetCell(Variant(column), row));
    }
    return sheet;
}

void PrintTo(const Sheet& sheet, std::ostream* out) {
    for (const auto& row : sheet.cells) {
        for (const Variant& cell : row) *out << cell << " | ";
        *out << "\n";
    }
}

class LibreOfficeBulk : public ::testing::TestWithParam<const char*> {
protected:
    testsupport::TempDir dir;
};

// Written in bulk or cell by cell, saved, opened again and read in bulk or
// cell by cell: all four give the same sheet, formula results included.
TEST_P(LibreOfficeBulk, BulkAndCellByCellAgreeOnEveryKindOfValue) {
    const auto& values = trickyValues();
    const int rows = static_cast<int>(values.size());
    TExcel excel(libreOffice());
    ASSERT_TRUE(excel.Connect());
    std::vector<Sheet> sheets;
    for (const Transfer writing : {Transfer::PerCell, Transfer::Bulk}) {
        const std::string path = dir.file(std::string(writing == Transfer::Bulk ? "bulk" : "cells") + GetParam());
        excel.SetTransfer(writing);
        ASSERT_TRUE(excel.NewBook());
        for (int row = 1; row <= rows; ++row) {
            // Two columns: the value next to a label, and the value alone.
            excel.SetCell(Variant("A"), row, Variant("label " + std::to_string(row)));
            excel.SetCell(Variant("B"), row, values[static_cast<std::size_t>(row - 1)]);
            excel.SetCell(Variant("D"), row, values[static_cast<std::size_t>(rows - row)]);
        }
        ASSERT_TRUE(excel.SaveBookAs(path));
        ASSERT_TRUE(excel.CloseBook());
        // Formula cells, which the bulk read reports apart.
        excel.SetTransfer(Transfer::PerCell);
        ASSERT_TRUE(excel.OpenBook(path));
        const char* formulas[] = {"=1/0", "=\"\"", "=TRUE()", "=B10*2", "=\"x\"&A1", "=NA()"};
        int row = 1;
        for (const char* formula : formulas)
            excel::ObjectOf(excel.Server->get("Cells", {Variant(row++), Variant(5)}), "Cells")
                ->put("Formula", Variant(formula));
        ASSERT_TRUE(excel.SaveBook());
        ASSERT_TRUE(excel.CloseBook());
        for (const Transfer reading : {Transfer::PerCell, Transfer::Bulk}) {
            excel.SetTransfer(reading);
            ASSERT_TRUE(excel.OpenBook(path));
            sheets.push_back(readBack(excel, rows + 2, 6));
            ASSERT_TRUE(excel.CloseBook());
        }
    }
    ASSERT_EQ(sheets.size(), 4u);
    EXPECT_EQ(sheets[1], sheets[0]) << "read in bulk";
    EXPECT_EQ(sheets[2], sheets[0]) << "written in bulk";
    EXPECT_EQ(sheets[3], sheets[0]) << "written and read in bulk";
    EXPECT_TRUE(excel.Disconnect());
}

INSTANTIATE_TEST_SUITE_P(Formats, LibreOfficeBulk, ::testing::Values(".xlsx", ".xls"),
                         [](const ::testing::TestParamInfo<const char*>& format) {
                             return std::string(format.param + 1);
                         });

// A formula cell read after a write that it depends on shows the new result,
// in bulk as cell by cell; the cells without a formula still come from the
// snapshot, without a call. The same on a sheet large enough to be read
// column by column.
class LibreOfficeBulkFormulas : public ::testing::TestWithParam<int> {};

TEST_P(LibreOfficeBulkFormulas, AFormulaReadAfterAWriteShowsItsNewResult) {
    testsupport::TempDir dir;
    const std::string path = dir.file("formulas.xlsx");
    const int fillerRows = GetParam();
    if (fillerRows > 0) {
        TExcel filler(libreOffice(), Transfer::Bulk);
        ASSERT_TRUE(filler.Connect());
        ASSERT_TRUE(filler.NewBook());
        for (int row = 1; row <= fillerRows; ++row)
            for (const char* column : {"D", "E", "F", "G"}) filler.SetCell(Variant(column), row, Variant(row * 1.0));
        ASSERT_TRUE(filler.SaveBookAs(path));
        ASSERT_TRUE(filler.Disconnect());
    }
    {
        TExcel maker(libreOffice(), Transfer::PerCell);
        ASSERT_TRUE(maker.Connect());
        ASSERT_TRUE(fillerRows > 0 ? maker.OpenBook(path) : maker.NewBook());
        for (int row = 1; row <= 3; ++row) maker.SetCell(Variant("A"), row, Variant(row * 1.0));
        maker.SetCell(Variant("C"), 1, Variant("constant"));
        const auto formula = [&](int row, const char* text) {
            excel::ObjectOf(maker.Server->get("Cells", {Variant(row), Variant(2)}), "Cells")
                ->put("Formula", Variant(text));
        };
        formula(1, "=A1+1");
        formula(2, "=SUM(A1:A3)");
        formula(3, "=IF(A2=\"\";\"\";7)");  // a place whose number hangs on another place
        ASSERT_TRUE(maker.SaveBookAs(path));
        ASSERT_TRUE(maker.Disconnect());
    }
    for (const Transfer transfer : {Transfer::PerCell, Transfer::Bulk}) {
        SCOPED_TRACE(transfer == Transfer::Bulk ? "bulk" : "cell by cell");
        auto counter = std::make_shared<excel::CallCounter>();
        TExcel excel(excel::CountingServerFactory(libreOffice(), counter), transfer);
        ASSERT_TRUE(excel.Connect());
        ASSERT_TRUE(excel.OpenBook(path));
        EXPECT_EQ(excel.GetCell(Variant("B"), 1), Variant(2.0));
        EXPECT_EQ(excel.GetCell(Variant("B"), 2), Variant(6.0));
        EXPECT_EQ(excel.GetCell(Variant("B"), 3), Variant(7.0));
        EXPECT_EQ(excel.GetCell(Variant("C"), 1), Variant("constant"));
        excel.SetCell(Variant("A"), 1, Variant(10.0));
        excel.SetCell(Variant("A"), 2, Variant(std::string()));
        EXPECT_EQ(excel.GetCell(Variant("A"), 3), Variant(3.0));
        EXPECT_EQ(excel.GetCell(Variant("C"), 1), Variant("constant"));
        // Once it is known which cells hold formulas, constants come from the
        // snapshot without a call.
        const std::int64_t before = counter->calls;
        EXPECT_EQ(excel.GetCell(Variant("A"), 3), Variant(3.0));
        EXPECT_EQ(excel.GetCell(Variant("C"), 1), Variant("constant"));
        if (transfer == Transfer::Bulk) {
            EXPECT_EQ(counter->calls, before);
        }
        EXPECT_EQ(excel.GetCell(Variant("B"), 1), Variant(11.0));
        EXPECT_EQ(excel.GetCell(Variant("B"), 2), Variant(13.0));
        EXPECT_EQ(excel.GetCell(Variant("B"), 3), Variant(std::string()));
        EXPECT_EQ(excel.GetCell(Variant("A"), 1), Variant(10.0));
        if (fillerRows > 0) {
            EXPECT_EQ(excel.GetCell(Variant("G"), fillerRows), Variant(fillerRows * 1.0));
        }
        EXPECT_TRUE(excel.Disconnect());
    }
}

INSTANTIATE_TEST_SUITE_P(Sheets, LibreOfficeBulkFormulas, ::testing::Values(0, 20000),
                         [](const ::testing::TestParamInfo<int>& rows) {
                             return rows.param == 0 ? std::string("Small") : std::string("ReadByColumns");
                         });

// An area whose numbers all carry one format is typed by that format as a
// whole: a sheet of dates, of dates with times or of Booleans alone reads in
// bulk as cell by cell, and as it was written.
TEST(LibreOfficeBulkFormats, AnAreaOfOneNumberFormatReadsAsCellByCell) {
    struct Case {
        const char* what;
        std::vector<Variant> values;
    };
    const std::vector<Case> cases = {
        {"dates", {Variant::date(45352), Variant::date(45353), Variant::date(2)}},
        {"date-times", {Variant::date(45352.5), Variant::date(45353.25)}},
        {"Booleans", {Variant(true), Variant(false), Variant(true)}},
        {"numbers", {Variant(1.5), Variant(-2.0)}},
    };
    testsupport::TempDir dir;
    TExcel excel(libreOffice());
    ASSERT_TRUE(excel.Connect());
    for (const Case& c : cases) {
        const int rows = static_cast<int>(c.values.size());
        const std::string path = dir.file(std::string(c.what) + ".xlsx");
        excel.SetTransfer(Transfer::PerCell);
        ASSERT_TRUE(excel.NewBook());
        for (int row = 1; row <= rows; ++row) {
            excel.SetCell(Variant("A"), row, c.values[static_cast<std::size_t>(row - 1)]);
            excel.SetCell(Variant("B"), row, c.values[static_cast<std::size_t>(rows - row)]);
        }
        ASSERT_TRUE(excel.SaveBookAs(path));
        ASSERT_TRUE(excel.CloseBook());
        std::vector<Sheet> sheets;
        for (const Transfer reading : {Transfer::PerCell, Transfer::Bulk}) {
            excel.SetTransfer(reading);
            ASSERT_TRUE(excel.OpenBook(path));
            sheets.push_back(readBack(excel, rows, 2));
            ASSERT_TRUE(excel.CloseBook());
        }
        for (int row = 0; row < rows; ++row)
            EXPECT_EQ(sheets[0].cells[static_cast<std::size_t>(row)][0], c.values[static_cast<std::size_t>(row)])
                << c.what << " row " << row + 1;
        EXPECT_EQ(sheets[1], sheets[0]) << c.what << " read in bulk";
    }
    EXPECT_TRUE(excel.Disconnect());
}

TEST(LibreOfficeBulkCalls, ATableIsReadAndWrittenInAHundredTimesFewerCalls) {
    testsupport::TempDir dir;
    const std::string path = dir.file("table.xlsx");
    const int rows = 3000;
    auto counter = std::make_shared<excel::CallCounter>();
    TExcel excel(excel::CountingServerFactory(libreOffice(), counter), Transfer::Bulk);
    ASSERT_TRUE(excel.Connect());
    ASSERT_TRUE(excel.NewBook());
    counter->calls = 0;
    for (int row = 1; row <= rows; ++row) {
        excel.SetCell(Variant("A"), row, Variant(std::int32_t{100000 + row}));
        excel.SetCell(Variant("D"), row, Variant("Тел. Model " + std::to_string(row)));
        excel.SetCell(Variant("P"), row, Variant(row % 17 * 1.0));
    }
    ASSERT_TRUE(excel.SaveBookAs(path));
    ASSERT_TRUE(excel.CloseBook());
    const std::int64_t writeCalls = counter->calls;
    EXPECT_LT(writeCalls * 100, 3 * rows * 2) << writeCalls;

    ASSERT_TRUE(excel.OpenBook(path));
    counter->calls = 0;
    double sum = 0;
    for (int row = 1; row <= rows; ++row) {
        EXPECT_EQ(excel.GetCell(Variant("D"), row), Variant("Тел. Model " + std::to_string(row)));
        sum += excel.GetCell(Variant("P"), row).toDouble();
    }
    EXPECT_LT(counter->calls * 100, 2 * rows * 2) << counter->calls;
    double expected = 0;
    for (int row = 1; row <= rows; ++row) expected += row % 17;
    EXPECT_EQ(sum, expected);
    EXPECT_TRUE(excel.Disconnect());
}

}  // namespace
