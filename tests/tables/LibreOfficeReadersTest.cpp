// The readers against a real LibreOffice server, on .xlsx and .xls workbooks
// that the tests write through the same adapter first.

#include "Fakes.h"

#include "support/TempDir.h"

#include "excel/ExcelCom.h"
#include "excel/Paths.h"
#include "excel/uno/LibreOfficeServer.h"
#include "tables/RangeLoading.h"
#include "tables/RegionalFormat.h"
#include "tables/SheetListReader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <tuple>

namespace {

using excel::Variant;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Column numbers count from 1, so D is 4 and P is 16.
constexpr std::int32_t A = 1;
constexpr std::int32_t C = 3;
constexpr std::int32_t D = 4;
constexpr std::int32_t P = 16;

using Cells = std::vector<std::tuple<std::int32_t, std::int32_t, Variant>>;

// One office for the whole suite: starting one takes seconds.
class LibreOfficeReadersTest : public ::testing::TestWithParam<const char*> {
protected:
    // The result of Connect is kept instead of asserted here, so that SetUp can fail each test
    // with a clear message when the office did not start.
    static void SetUpTestSuite() {
        excel_ = new excel::TExcel([] { return excel::uno::CreateLibreOfficeApplication(); });
        connected_ = excel_->Connect();
    }
    static void TearDownTestSuite() {
        delete excel_;
        excel_ = nullptr;
    }
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on to use an
    // office that is not connected.
    void SetUp() override { ASSERT_TRUE(connected_) << "LibreOffice did not start"; }

    std::string extension() const { return GetParam(); }

    // Writes a one-sheet workbook through the server and closes it.
    std::string book(const std::string& name, const Cells& cells) {
        // The parameter becomes the file's extension, so the same cells are written once as .xlsx
        // and once as .xls.
        const std::string path = dir.file(name + extension());
        // EXPECT and not ASSERT here and below, because ASSERT can only return from a function
        // that returns void.
        EXPECT_TRUE(excel_->NewBook());
        for (const auto& [row, column, value] : cells) excel_->SetCell(Variant(column), row, value);
        EXPECT_TRUE(excel_->SaveBookAs(path));
        EXPECT_TRUE(excel_->CloseBook());
        // The file is in the format its extension names: a zip package for
        // .xlsx, a compound document for .xls.
        std::ifstream file(excel::Utf8Path(path), std::ios::binary);
        // Starts as four zero bytes, so a missing or shorter file fails the comparison below.
        std::string magic(4, '\0');
        file.read(magic.data(), 4);
        EXPECT_EQ(magic, extension() == ".xls" ? std::string("\xD0\xCF\x11\xE0") : std::string("PK\x03\x04")) << path;
        return path;
    }

    static excel::TExcel* excel_;
    static bool connected_;
    // GoogleTest builds a new fixture object for each test, so the directory, reporter and
    // progress bar start fresh while the static office is shared.
    testsupport::TempDir dir;
    tablestest::FakeReporter reporter;
    tablestest::FakeProgress progress;
    // The tests rely on this locale for dates such as 05.11.2013 and for the decimal comma in
    // "3,5".
    QLocale locale{QLocale::Russian, QLocale::Russia};
};

excel::TExcel* LibreOfficeReadersTest::excel_ = nullptr;
bool LibreOfficeReadersTest::connected_ = false;

// Row 3 is the numbering row, with the number 1 in A and the text "2" in D, so the list starts at
// row 4. The blank name in row 7 ends it, which leaves rows 4, 5 and 6; row 8 has a good name but
// must not be reached.
TEST_P(LibreOfficeReadersTest, SheetListReaderFindsTheListAndHandsOnItsRows) {
    // A header block, the column-numbering row (numbers in one header cell,
    // texts in the other), three goods, a blank name and a row below the gap.
    const std::string path = book("Склад", {
                                               {1, A, Variant("Остатки товара на складе")},
                                               {2, A, Variant("Код")},
                                               {2, D, Variant("Наименование")},
                                               {2, P, Variant("Остаток")},
                                               {3, A, Variant(1.0)},
                                               {3, D, Variant("2")},
                                               {3, P, Variant("14")},
                                               {4, A, Variant(4607001234567.0)},
                                               {4, D, Variant("Тел. Nokia 3310")},
                                               {4, P, Variant(3.0)},
                                               {5, A, Variant("15")},
                                               {5, D, Variant("Зарядное устройство")},
                                               {5, P, Variant(2.0)},
                                               {6, A, Variant(16.0)},
                                               {6, D, Variant("Тел. Samsung E250")},
                                               {7, D, Variant("   ")},
                                               {8, A, Variant(17.0)},
                                               {8, D, Variant("Тел. below the gap")},
                                               {8, P, Variant(1.0)},
                                           });

    const excel::TextFormat format = tables::RegionalTextFormat(locale);
    std::vector<std::string> seen;
    // The first callback gets the row number and reads the cells itself while the book is still
    // open. The second returns how many rows were seen, here "3", the number expected in the
    // "Count list" line.
    const bool read = tables::ReadSheetList(
        *excel_, reporter, locale, path,
        [&](std::int32_t row) {
            // Cells are addressed both by column number and by the letter "D", so both forms are
            // exercised.
            seen.push_back(
                std::to_string(row) + ": " +
                std::to_string(tables::ParseCode(excel::CellText(excel_->GetCell(Variant(A), row), format))) + " " +
                excel::CellText(excel_->GetCell(Variant("D"), row), format) + " " +
                std::to_string(tables::ParseInt32(excel::CellText(excel_->GetCell(Variant(P), row), format))));
        },
        [&] { return std::to_string(seen.size()); });

    EXPECT_TRUE(read);
    // The 13-digit code must come through without an exponent or lost digits, and row 6, which has
    // no cell in P, must give 0.
    EXPECT_THAT(seen, ElementsAre("4: 4607001234567 Тел. Nokia 3310 3", "5: 15 Зарядное устройство 2",
                                  "6: 16 Тел. Samsung E250 0"));
    // ElementsAre fixes the whole log and its order, so an extra line fails the test too.
    EXPECT_THAT(reporter.log, ElementsAre("    Open file \"" + path + "\"", "      Start position list = 4",
                                          "      Count list = 3", "    Close file \"" + path + "\""));
    EXPECT_THAT(reporter.errors, IsEmpty());
}

TEST_P(LibreOfficeReadersTest, SheetListReaderReportsAWorkbookWithoutNumberingRow) {
    // Row 1 comes close to a numbering row, but A holds the text "1 " with a trailing space, and
    // the test expects that not to count.
    const std::string path = book("Не склад", {{1, A, Variant("1 ")}, {1, D, Variant("2")}, {2, D, Variant("x")}});
    int rows = 0;
    // Without a numbering row the reader returns false and calls no row callback, yet the log must
    // still show the book being closed.
    EXPECT_FALSE(tables::ReadSheetList(
        *excel_, reporter, locale, path, [&](std::int32_t) { ++rows; }, [] { return std::string("0"); }));
    EXPECT_EQ(rows, 0);
    EXPECT_THAT(reporter.log, ElementsAre("    Open file \"" + path + "\"", "      Start position not found",
                                          "    Close file \"" + path + "\""));
}

TEST_P(LibreOfficeReadersTest, RangeLoadingReadsSalesAndPrices) {
    const std::string salesDir = dir.file("продажи");
    // The folder has to exist before the server saves the dated books into it.
    std::filesystem::create_directory(excel::Utf8Path(salesDir));
    const QDate day1(2013, 11, 5);
    const QDate day2(2013, 11, 6);
    const Cells header = {{1, A, Variant("Код")}, {1, C, Variant("Количество")}};
    // The rows are taken by value, so the header can be put in front without touching the caller's
    // list.
    auto salesBook = [&](QDate day, Cells rows) {
        rows.insert(rows.begin(), header.begin(), header.end());
        // The name carries the subfolder, for example the folder and then 05.11.2013; book() adds
        // the scratch directory and the extension.
        const std::string name =
            excel::PathUtf8(excel::Utf8Path("продажи") / excel::Utf8Path(tables::FormatShortDate(day, locale)));
        return book(name, rows);
    };
    // The second good has its code and count as text, so both cell types pass through the loader.
    const std::string path1 = salesBook(day1, {{2, A, Variant(4607001234567.0)},
                                               {2, C, Variant(2.0)},
                                               {3, A, Variant("4607001234568")},
                                               {3, C, Variant("1")},
                                               {4, A, Variant(7.0)},
                                               {4, C, Variant(5.0)}});
    // Makes sure the file just written is the one DatedWorkbookName gives for that date; otherwise
    // the load below would look elsewhere.
    EXPECT_EQ(path1, tables::DatedWorkbookName(salesDir, "05.11.2013", extension()));
    // The goods come in another order than on day 1 and 4607001234568 is absent, so rows must be
    // matched by code and the missing day must count as 0.
    salesBook(day2,
              {{2, A, Variant(7.0)}, {2, C, Variant(3.0)}, {3, A, Variant(4607001234567.0)}, {3, C, Variant(1.0)}});
    // One price is a number, one is text with a decimal comma and one is zero.
    const std::string prices = book("цены", {{1, A, Variant("Код")},
                                             {1, C, Variant("Цена")},
                                             {2, A, Variant(4607001234567.0)},
                                             {2, C, Variant(12.5)},
                                             {3, A, Variant(7.0)},
                                             {3, C, Variant("3,5")},
                                             {4, A, Variant(8.0)},
                                             {4, C, Variant(0.0)}});

    tables::WorkingTables t;
    const tables::LoadContext context{*excel_, reporter, progress, t, locale};
    tables::LoadRangeData(context, {"05.11.2013", "06.11.2013", salesDir, extension(), prices});

    EXPECT_THAT(reporter.errors, IsEmpty());
    EXPECT_EQ(std::count(reporter.log.begin(), reporter.log.end(), "        load 5 element"), 1);
    EXPECT_EQ(std::count(reporter.log.begin(), reporter.log.end(), "        load 4 element"), 1);
    ASSERT_TRUE(t.RangeReady);
    // Three goods in the order day 1 lists them, then the totals row.
    ASSERT_EQ(t.RangeList.size(), 4);
    EXPECT_EQ(t.RangeList[0].Code, 4607001234567);
    EXPECT_THAT(t.RangeList[0].DayChanges, ElementsAre(2, 1));
    EXPECT_EQ(t.RangeList[1].Code, 4607001234568);
    EXPECT_THAT(t.RangeList[1].DayChanges, ElementsAre(1, 0));
    EXPECT_EQ(t.RangeList[2].Code, 7);
    EXPECT_THAT(t.RangeList[2].DayChanges, ElementsAre(5, 3));
    EXPECT_EQ(t.RangeList[3].Code, tables::kTotalsCode);
    // Sums by day: 2 + 1 + 5 = 8 and 1 + 0 + 3 = 4.
    EXPECT_THAT(t.RangeList[3].DayChanges, ElementsAre(8, 4));

    ASSERT_EQ(t.SklList.size(), 2);  // the zero price made no entry
    EXPECT_EQ(t.SklList[t.FindGoodsByCode(4607001234567)].Price, 12.5);
    EXPECT_EQ(t.SklList[t.FindGoodsByCode(7)].Price, 3.5);
    // Units of both days times the price: 3 * 12.5 = 37.5 here and 8 * 3.5 = 28 for code 7. Code
    // 4607001234568 has no price, so the total is 37.5 + 28 = 65.5.
    EXPECT_EQ(t.RangeList[0].SoldTotal, 37.5);
    EXPECT_EQ(t.RangeList[2].SoldTotal, 28);
    EXPECT_EQ(t.RangeList[3].SoldTotal, 65.5);
    // The last day's 3 over the two-day mean (5 + 3) / 2 = 4 gives 0.75; over the day before it
    // would be 0.6.
    EXPECT_DOUBLE_EQ(t.RangeList[2].LastCountRatio, 0.75);
}

// Adding 1 to the parameter skips the leading dot, since GoogleTest allows only letters, digits
// and underscores in these names; the tests end in /xlsx and /xls.
INSTANTIATE_TEST_SUITE_P(Formats, LibreOfficeReadersTest, ::testing::Values(".xlsx", ".xls"),
                         [](const auto& format) { return std::string(format.param + 1); });

}  // namespace
