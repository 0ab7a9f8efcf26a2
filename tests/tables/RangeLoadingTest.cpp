// Price and sales loading against the in-memory server, on workbook files
// named by date in the Russian short date format that the tests set.

#include "Fakes.h"

#include "support/InMemoryServer.h"
#include "support/TempDir.h"

#include "excel/ExcelCom.h"
#include "excel/Paths.h"
#include "tables/RangeLoading.h"
#include "tables/RegionalFormat.h"
#include "tables/SheetListReader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace {

using excel::Variant;
using testsupport::FakeSheet;
using testsupport::InMemoryState;
using ::testing::DoubleEq;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pointwise;

// Adjacent dates, so a range from kDay1 to kDay2 spans two dates. In the fixture's Russian short
// format they read "05.11.2013" and "06.11.2013", which is what the sales workbooks are named by.
const QDate kDay1(2013, 11, 5);
const QDate kDay2(2013, 11, 6);

// One data row of a test workbook: the code goes to column 1 and the value to column 3. Sales and
// price workbooks share the layout, so the value is a count in one and a price in the other.
struct Row {
    Variant code;
    Variant value;
};

// Each test gets its own server state, folder and tables. The members depend on their declaration
// order: the server factory takes state, salesDir and priceFile take their paths from dir, and
// context is built from the five objects declared above it. The tests reset reporter and t by
// assigning to them and then load through the same context, so context must go on referring to
// these objects.
class RangeLoadingTest : public ::testing::Test {
protected:
    std::shared_ptr<InMemoryState> state = std::make_shared<InMemoryState>();
    excel::TExcel excel{testsupport::InMemoryServerFactory(state)};
    testsupport::TempDir dir;
    tablestest::FakeReporter reporter;
    tablestest::FakeProgress progress;
    tables::WorkingTables t;
    QLocale locale{QLocale::Russian, QLocale::Russia};
    tables::LoadContext context{excel, reporter, progress, t, locale};
    std::string salesDir = dir.file("продажи");
    std::string priceFile = dir.file("цены.xlsx");

    void SetUp() override {
        // The folder must exist before sales() writes a workbook into it.
        std::filesystem::create_directory(excel::Utf8Path(salesDir));
        ASSERT_TRUE(excel.Connect());
        // Drops the calls that Connect made, so that a test can claim that a load made no server
        // call at all.
        state->clearCalls();
    }

    // Row 1 is a header that the loaders skip.
    static FakeSheet listSheet(const std::vector<Row>& rows) {
        FakeSheet sheet;
        sheet.values[{1, 1}] = Variant("Код");
        sheet.values[{1, 3}] = Variant("Количество");
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // Entry 0 lands in row 2, right under the header. Row numbers expected in log lines
            // therefore equal the entry's index plus 2.
            const int row = static_cast<int>(i) + 2;
            // An empty Variant leaves its cell out of the sheet altogether, which is how a test
            // gives a row without a count or a price.
            if (!rows[i].code.isEmpty()) sheet.values[{row, 1}] = rows[i].code;
            if (!rows[i].value.isEmpty()) sheet.values[{row, 3}] = rows[i].value;
        }
        return sheet;
    }

    // Uses the same name and date functions as the production code, so these tests pin which file
    // is loaded, not how its name is spelled.
    std::string salesPath(QDate day) const {
        return tables::DatedWorkbookName(salesDir, tables::FormatShortDate(day, locale), ".xlsx");
    }
    // Writing a date a second time replaces its workbook; some tests use this to change or repair
    // the input between two loads. The returned path serves for the expected log lines.
    std::string sales(QDate day, const std::vector<Row>& rows) {
        const std::string path = salesPath(day);
        InMemoryState::writeBookFile(excel::Utf8Path(path), listSheet(rows));
        return path;
    }
    void prices(const std::vector<Row>& rows) {
        InMemoryState::writeBookFile(excel::Utf8Path(priceFile), listSheet(rows));
    }

    // The dates travel as regional text, as LoadRangeData takes them. Nothing here requires start
    // to precede finish.
    tables::RangeInputs inputs(QDate start, QDate finish) const {
        return {tables::FormatShortDate(start, locale), tables::FormatShortDate(finish, locale), salesDir, ".xlsx",
                priceFile};
    }

    std::int32_t recordOf(const tables::GoodsCode& code) const {
        // A missing code fails the test but does not end it, and the negative index is returned.
        // countsOf turns that into an empty list instead of indexing with it.
        const std::int32_t index = t.FindRange(code);
        EXPECT_GE(index, 0) << "no record of code " << (code.isNumber() ? std::to_string(code.number()) : code.text());
        return index;
    }
    std::vector<std::int32_t> countsOf(const tables::GoodsCode& code) const {
        const std::int32_t index = recordOf(code);
        return index < 0 ? std::vector<std::int32_t>{} : t.RangeList[index].DayChanges;
    }
    std::vector<double> ratiosOf(const tables::GoodsCode& code) const {
        std::vector<double> ratios;
        for (const auto& day : t.RangeList[recordOf(code)].DayValues) ratios.push_back(day.CountRatio);
        return ratios;
    }
};

TEST_F(RangeLoadingTest, TwoDatesLoadedPricedAndComputed) {
    // Code 8 and its count are texts here while code 7 is numeric, and the price list gives 8 as a
    // number: both forms must meet in one record.
    const std::string day1 = sales(kDay1, {{Variant(7.0), Variant(2.0)}, {Variant("8"), Variant("1")}});
    // Code 9 appears only on the second date and has no price.
    const std::string day2 = sales(kDay2, {{Variant(7.0), Variant(3.0)}, {Variant(9.0), Variant(1.0)}});
    prices({{Variant(7.0), Variant(10.0)}, {Variant(8.0), Variant("2,5")}});

    tables::LoadRangeData(context, inputs(kDay1, kDay2));

    // Each workbook is closed before the next is opened. The two goods stand in rows 2 and 3, so
    // reading stops at row 4, the number in the load line.
    EXPECT_THAT(
        reporter.log,
        ElementsAre("  File \"" + day1 + "\" exists", "    Open file \"" + day1 + "\"", "        load 4 element",
                    "    Close file \"" + day1 + "\"", "  File \"" + day2 + "\" exists",
                    "    Open file \"" + day2 + "\"", "        load 4 element", "    Close file \"" + day2 + "\"",
                    "    Open file \"" + priceFile + "\"", "    Close file \"" + priceFile + "\""));
    EXPECT_THAT(reporter.errors, IsEmpty());
    // In each of the three phases the maximum is one less than the number of steps, so the last
    // position passes it by one. The last phase takes one step for each of the three goods and
    // starts without going back to 0.
    EXPECT_THAT(progress.moves, ElementsAre("pos 0", "max 1", "pos 1", "pos 2",  // dates
                                            "pos 0", "max 1", "pos 1", "pos 2",  // price rows
                                            "max 2", "pos 1", "pos 2", "pos 3"));
    EXPECT_EQ(t.DayCount, 2);
    // After the load DayIndex stands one past the last date, equal to DayCount.
    EXPECT_EQ(t.DayIndex, 2);
    EXPECT_TRUE(t.RangeReady);
    // No workbook may stay open in the server once the load is over.
    EXPECT_THAT(state->books, IsEmpty());

    // Three goods and the totals record, which is appended last.
    ASSERT_EQ(t.RangeList.size(), 4);
    EXPECT_EQ(t.RangeList[3].Code, tables::kTotalsCode);
    EXPECT_THAT(countsOf(7), ElementsAre(2, 3));
    // A record covers every date of the range whichever date brought it in: code 8 gets 0 for the
    // second date, and code 9, first met on the second, gets 0 for the first.
    EXPECT_THAT(countsOf(8), ElementsAre(1, 0));
    EXPECT_THAT(countsOf(9), ElementsAre(0, 1));
    // Sums by date over the goods: 2 + 1 + 0 and 3 + 0 + 1.
    EXPECT_THAT(countsOf(tables::kTotalsCode), ElementsAre(3, 4));
    // The second date's ratios are shares of its total of 4: 3 / 4 for code 7 and 1 / 4 for code
    // 9. The first date's ratio is 0 even though code 7 sold 2 of 3 then.
    EXPECT_THAT(ratiosOf(7), Pointwise(DoubleEq(), {0.0, 0.75}));
    EXPECT_THAT(ratiosOf(9), Pointwise(DoubleEq(), {0.0, 0.25}));
    // Both dates at one price: (2 + 3) * 10. Code 8 sold 1 at "2,5", a text price with the Russian
    // decimal comma, and the total below is 50 + 2.5 + 0.
    EXPECT_EQ(t.RangeList[recordOf(7)].SoldTotal, 50);
    EXPECT_EQ(t.RangeList[recordOf(8)].SoldTotal, 2.5);
    EXPECT_EQ(t.RangeList[recordOf(9)].SoldTotal, 0);  // no price: valued at 0
    EXPECT_EQ(t.RangeList[3].SoldTotal, 52.5);
    EXPECT_DOUBLE_EQ(t.RangeList[recordOf(8)].SalesRatio, 2.5 / 52.5);
}

TEST_F(RangeLoadingTest, MissingSecondDateIsReportedAndCountsZero) {
    sales(kDay1, {{Variant(7.0), Variant(2.0)}, {Variant(8.0), Variant(6.0)}});
    prices({{Variant(7.0), Variant(1.0)}});

    tables::LoadRangeData(context, inputs(kDay1, kDay2));

    // An ASSERT, because the next lines index the first error.
    ASSERT_EQ(reporter.errors.size(), 1u);
    // The message box text is Russian and the log line English; both carry the full path.
    EXPECT_EQ(reporter.errors[0].box, "Файл \"" + salesPath(kDay2) + "\" не найден");
    EXPECT_EQ(reporter.errors[0].log, "  File \"" + salesPath(kDay2) + "\" not found");
    EXPECT_THAT(countsOf(7), ElementsAre(2, 0));
    EXPECT_THAT(countsOf(8), ElementsAre(6, 0));
    // A date without sales must give a plain 0, not the result of dividing 0 by 0.
    EXPECT_THAT(ratiosOf(7), ElementsAre(0, 0));  // the second date's total is 0
    EXPECT_THAT(ratiosOf(8), ElementsAre(0, 0));
    // The missing date is still stepped over, so later dates would keep their own places.
    EXPECT_EQ(t.DayIndex, 2);
    // One sales workbook and the prices were read, which is enough to keep the range: the missing
    // date is not looked for again by itself.
    EXPECT_TRUE(t.RangeReady);
}

TEST_F(RangeLoadingTest, SalesRowsParseCodesAndCountsAndTheLaterRowWins) {
    sales(kDay1, {
                     {Variant(4607001234567.0), Variant(1.0)},  // 13-digit codes stay distinct
                     {Variant("4607001234568"), Variant(2.0)},
                     {Variant(" \t7 "), Variant("3 ")},  // blanks around a code do not count; a count with them: 0
                     {Variant(7.0), Variant(4.0)},       // the later row of a code replaces its count
                     {Variant(12.5), Variant(5.0)},      // no whole number: the code is its text
                     {Variant("abc"), Variant(6.0)},     // a code of its own, not merged with "12,5"
                     {Variant(-5.0), Variant(-2.0)},
                     {Variant("x"), Variant()},        // empty count: 0
                     {Variant("abc "), Variant(7.0)},  // "abc" again, blanks aside: the later count wins
                     {Variant("   "), Variant(9.0)},   // a blank code ends the list
                     {Variant(8.0), Variant(9.0)},
                 });
    // LoadDaySales is called directly here, so the test sets what LoadRangeData would: one date in
    // the range, and its counts go to place 0.
    t.DayCount = 1;
    t.DayIndex = 0;
    tables::LoadDaySales(context, salesPath(kDay1));

    EXPECT_THAT(countsOf(4607001234567), ElementsAre(1));
    EXPECT_THAT(countsOf(4607001234568), ElementsAre(2));
    // The text row gives code 7 a count of 0, as "3 " has a trailing blank, and the numeric row
    // after it sets 4. Replacing and adding would both give 4 here; "abc" below tells them apart,
    // with 7 and not 13.
    EXPECT_THAT(countsOf(7), ElementsAre(4));
    // The cell holds the number 12.5, but its code is the regional cell text, hence the comma.
    EXPECT_THAT(countsOf(tables::GoodsCode::OfText("12,5")), ElementsAre(5));
    EXPECT_THAT(countsOf(tables::GoodsCode::OfText("abc")), ElementsAre(7));
    EXPECT_THAT(countsOf(tables::GoodsCode::OfText("x")), ElementsAre(0));
    // Codes that are no whole number must not fall together under code 0.
    EXPECT_EQ(t.FindRange(0), -1);
    EXPECT_THAT(countsOf(-5), ElementsAre(-2));
    EXPECT_EQ(t.FindRange(8), -1);
    // The two 13-digit codes, 7, "12,5", "abc", -5 and "x". The blank code stands in row 11, which
    // is also the number in the load line.
    EXPECT_EQ(t.RangeList.size(), 7);
    EXPECT_EQ(reporter.log[1], "        load 11 element");
}

// Ten goods fill rows 2 to 11 and reading stops at row 12, so the line says 12 although only 10
// records are made.
TEST_F(RangeLoadingTest, LoadLineCountsTheRowAtWhichReadingStopped) {
    std::vector<Row> rows;
    for (int i = 1; i <= 10; ++i) rows.push_back({Variant(static_cast<double>(i)), Variant(1.0)});
    sales(kDay1, rows);
    t.DayCount = 1;
    tables::LoadDaySales(context, salesPath(kDay1));
    EXPECT_THAT(reporter.log, ElementsAre("    Open file \"" + salesPath(kDay1) + "\"", "        load 12 element",
                                          "    Close file \"" + salesPath(kDay1) + "\""));
    EXPECT_EQ(t.RangeList.size(), 10);
}

TEST_F(RangeLoadingTest, SalesRowWithTheTotalsCodeIsSkipped) {
    // The totals code comes once as a number and once as text, and in a different row of each
    // workbook. Goods after a skipped row are still read.
    sales(kDay1, {{Variant(-1.0), Variant(5.0)}, {Variant(7.0), Variant(2.0)}});
    sales(kDay2, {{Variant(7.0), Variant(1.0)}, {Variant("-1"), Variant(4.0)}});
    prices({{Variant(7.0), Variant(1.0)}});

    tables::LoadRangeData(context, inputs(kDay1, kDay2));

    ASSERT_EQ(t.RangeList.size(), 2);
    EXPECT_EQ(t.RangeList[0].Code, 7);
    EXPECT_EQ(t.RangeList[1].Code, tables::kTotalsCode);
    // With the skipped counts taken in, the totals would be 7 and 5.
    EXPECT_THAT(t.RangeList[1].DayChanges, ElementsAre(2, 1));  // only the goods
    EXPECT_EQ(t.RangeList[0].SalesRatio, 1);
    // The log names the sheet row: the code is the first entry on the first date, row 2, and the
    // second entry on the second date, row 3.
    EXPECT_EQ(std::count(reporter.log.begin(), reporter.log.end(), "        row 2 skipped: code -1 is the totals code"),
              1);
    EXPECT_EQ(std::count(reporter.log.begin(), reporter.log.end(), "        row 3 skipped: code -1 is the totals code"),
              1);
}

TEST_F(RangeLoadingTest, PricesSetOnlyNonZeroNumbersInTheRegionalFormat) {
    tables::SklInfo stock;
    stock.Name = QStringLiteral(" Nokia");
    stock.Key = QStringLiteral(" nokia");
    stock.Count = 4;
    stock.Code = 7;
    // The stock record is in place before the prices are loaded, so the row of code 7 must find it
    // by code and change nothing but its price.
    t.SklList.Append(stock);
    prices({
        {Variant(7.0), Variant(12.5)},     // a stock code: only its price
        {Variant(8.0), Variant(0.0)},      // price 0: nothing
        {Variant(9.0), Variant("abc")},    // not a number: nothing
        {Variant(10.0), Variant("12.5")},  // not the Russian separator: nothing
        {Variant(11.0), Variant("3,5")},
        {Variant("  12"), Variant(1.0)},
        {Variant(13.0), Variant()},   // no price: nothing
        {Variant(""), Variant(1.0)},  // an empty code text ends the list
        {Variant(14.0), Variant(1.0)},
    });

    tables::LoadPrices(context, priceFile);

    // The stock record plus new ones for codes 11 and 12. Rows without a usable price add no
    // record.
    ASSERT_EQ(t.SklList.size(), 3);
    EXPECT_EQ(t.SklList[0].Name, QStringLiteral(" Nokia"));
    EXPECT_EQ(t.SklList[0].Count, 4);
    EXPECT_EQ(t.SklList[0].Price, 12.5);
    EXPECT_EQ(t.SklList[1].Code, 11);
    EXPECT_EQ(t.SklList[1].Price, 3.5);
    // A record made from a price row has only what that row gives, so its name stays empty.
    EXPECT_TRUE(t.SklList[1].Name.isEmpty());
    EXPECT_EQ(t.SklList[2].Code, 12);
    EXPECT_EQ(t.FindGoodsByCode(14), -1);
    // Position 0, maximum = last used row - 2, one step per row read.
    EXPECT_THAT(progress.moves,
                ElementsAre("pos 0", "max 8", "pos 1", "pos 2", "pos 3", "pos 4", "pos 5", "pos 6", "pos 7"));
}

// A one-date range is loaded but not computed, so the next run loads again;
// its records are dropped first and never grow twice or keep the old width.
TEST_F(RangeLoadingTest, OneDateRangeLoadsAgainFromAClearTable) {
    const std::string day1 = sales(kDay1, {{Variant(7.0), Variant(2.0)}, {Variant(8.0), Variant(1.0)}});
    prices({{Variant(7.0), Variant(1.0)}});

    tables::LoadRangeData(context, inputs(kDay1, kDay1));
    EXPECT_EQ(t.DayCount, 1);
    EXPECT_FALSE(t.RangeReady);
    // The totals record is made by the computing step, which a one-date range does not reach.
    EXPECT_EQ(t.FindRange(tables::kTotalsCode), -1);
    EXPECT_THAT(countsOf(7), ElementsAre(2));

    sales(kDay1, {{Variant(8.0), Variant(5.0)}});  // the workbook changed meanwhile
    tables::LoadRangeData(context, inputs(kDay1, kDay1));
    // Calls are not cleared between the two loads, so 2 means that the second load opened the
    // workbook again.
    EXPECT_EQ(state->countCalls("Workbooks.call Open(\"" + day1 + "\", 0, true, <omitted>, \"planogram:none\")"), 2);
    // Code 7 is gone from the workbook, so its record from the first load must be gone as well.
    ASSERT_EQ(t.RangeList.size(), 1);
    EXPECT_THAT(countsOf(8), ElementsAre(5));

    sales(kDay2, {{Variant(7.0), Variant(3.0)}});
    tables::LoadRangeData(context, inputs(kDay1, kDay2));
    EXPECT_TRUE(t.RangeReady);
    ASSERT_EQ(t.RangeList.size(), 3);
    // The record now has two places. Had the old one been kept, it would still have the width of
    // the one-date range.
    EXPECT_THAT(countsOf(8), ElementsAre(5, 0));
    EXPECT_THAT(countsOf(7), ElementsAre(0, 3));
    EXPECT_THAT(countsOf(tables::kTotalsCode), ElementsAre(5, 3));
}

TEST_F(RangeLoadingTest, FinishBeforeStartReadsNoSalesButLoadsPrices) {
    sales(kDay1, {{Variant(7.0), Variant(2.0)}});
    prices({{Variant(7.0), Variant(4.0)}});
    // A finish one day early gives a DayCount of -1 + 1 = 0, and three days early gives -3 + 1 =
    // -2. Loading has to cope with a negative count as well as with zero.
    for (const QDate finish : {kDay1.addDays(-1), kDay1.addDays(-3)}) {
        SCOPED_TRACE(finish.toString(Qt::ISODate).toStdString());
        reporter = {};
        tables::LoadRangeData(context, inputs(kDay1, finish));
        EXPECT_EQ(t.DayCount, kDay1.daysTo(finish) + 1);
        EXPECT_EQ(t.DayIndex, 0);
        // The second pass logs the price workbook again: the range never became ready, so nothing
        // is reused.
        EXPECT_THAT(reporter.log,
                    ElementsAre("    Open file \"" + priceFile + "\"", "    Close file \"" + priceFile + "\""));
        EXPECT_TRUE(t.RangeList.empty());
        EXPECT_FALSE(t.RangeReady);
        EXPECT_EQ(t.SklList[t.FindGoodsByCode(7)].Price, 4);
    }
}

TEST_F(RangeLoadingTest, ReadyRangeIsReusedWithoutReading) {
    sales(kDay1, {{Variant(7.0), Variant(2.0)}});
    sales(kDay2, {{Variant(7.0), Variant(3.0)}});
    prices({{Variant(7.0), Variant(1.0)}});
    tables::LoadRangeData(context, inputs(kDay1, kDay2));
    ASSERT_TRUE(t.RangeReady);

    state->clearCalls();
    reporter = {};
    // Both the dates and the price file differ from those loaded. While RangeReady is set the
    // inputs have no effect: DayCount stays 2 instead of becoming 6, and the missing price file is
    // not reported.
    tables::RangeInputs other = inputs(kDay2, kDay2.addDays(5));
    other.priceFile = dir.file("missing.xlsx");
    tables::LoadRangeData(context, other);
    EXPECT_THAT(state->calls(), IsEmpty());
    EXPECT_THAT(reporter.log, IsEmpty());
    EXPECT_EQ(t.DayCount, 2);
    EXPECT_THAT(countsOf(7), ElementsAre(2, 3));
}

// A range in which no sales workbook could be read (a wrong folder or
// extension, or workbooks that do not open) is computed but not kept: once
// the user puts it right, the next load reads the workbooks.
TEST_F(RangeLoadingTest, RangeWithoutAnySalesWorkbookReadIsLoadedAgain) {
    prices({{Variant(7.0), Variant(10.0)}});
    const std::vector<std::pair<const char*, std::function<void()>>> cases = {
        {"no sales workbook", [] {}},
        {"sales workbooks that do not open",
         [&] {
             // These files exist, so they pass the check for a missing file and fail only when the
             // server opens them.
             for (const QDate day : {kDay1, kDay2}) std::ofstream(excel::Utf8Path(salesPath(day))) << "damaged";
         }},
    };
    for (const auto& [what, arrange] : cases) {
        SCOPED_TRACE(what);
        // The previous case ends with a ready range, which the next load would reuse without
        // reading anything.
        t = {};
        arrange();

        tables::LoadRangeData(context, inputs(kDay1, kDay2));
        // One error for each date; the price workbook is read without any.
        EXPECT_EQ(reporter.errors.size(), 2u);
        EXPECT_FALSE(t.RangeReady);
        EXPECT_TRUE(t.RangeComputed());  // its (empty) figures are still there to show
        EXPECT_THAT(countsOf(tables::kTotalsCode), ElementsAre(0, 0));

        // In the second case this overwrites the damaged files. The tables are not reset, so the
        // reload happens only because RangeReady was left unset.
        sales(kDay1, {{Variant(7.0), Variant(2.0)}});
        sales(kDay2, {{Variant(7.0), Variant(3.0)}});
        reporter = {};
        tables::LoadRangeData(context, inputs(kDay1, kDay2));
        EXPECT_THAT(reporter.errors, IsEmpty());
        EXPECT_TRUE(t.RangeReady);
        EXPECT_EQ(t.RangeList.size(), 2);
        EXPECT_THAT(countsOf(7), ElementsAre(2, 3));

        // The cases share one folder, so the workbooks are removed to keep them from the next
        // case.
        for (const QDate day : {kDay1, kDay2}) std::filesystem::remove(excel::Utf8Path(salesPath(day)));
        reporter = {};
    }
}

TEST_F(RangeLoadingTest, DateThatIsNoDateEndsTheLoadWithAConversionError) {
    tables::RangeInputs bad = inputs(kDay1, kDay2);
    // The Russian short date is written with dots, so the slashes make this no date.
    bad.dateFinish = "06/11/2013";
    EXPECT_THROW(tables::LoadRangeData(context, bad), tables::ConversionError);
    EXPECT_FALSE(t.RangeReady);
    // Both dates are converted before the server is asked for anything, so a bad one leaves no
    // workbook open.
    EXPECT_THAT(state->calls(), IsEmpty());
}

// Every reader of an input takes a missing workbook for missing: reported
// as the path checks report it, and no workbook is created in its place.
TEST_F(RangeLoadingTest, MissingInputIsReportedAndNeverCreated) {
    const std::string missing = dir.file("нет такого.xlsx");
    // LoadDaySales is called without LoadRangeData, which would set the number of dates.
    t.DayCount = 1;
    const std::vector<std::pair<const char*, std::function<void()>>> readers = {
        {"stock list",
         [&] {
             EXPECT_FALSE(tables::ReadSheetList(
                 excel, reporter, locale, missing, [](std::int32_t) {}, [] { return std::string("0"); }));
         }},
        {"sales of a date", [&] { EXPECT_FALSE(tables::LoadDaySales(context, missing)); }},
        {"prices", [&] { EXPECT_FALSE(tables::LoadPrices(context, missing)); }},
    };
    for (const auto& [what, read] : readers) {
        SCOPED_TRACE(what);
        // All three readers share reporter and state, so each starts from a clean log and call
        // list and must produce exactly one error by itself.
        reporter = {};
        state->clearCalls();

        read();

        ASSERT_EQ(reporter.errors.size(), 1u);
        EXPECT_EQ(reporter.errors[0].box, "Файл \"" + missing + "\" не найден");
        EXPECT_EQ(reporter.errors[0].type, excel::DialogType::Warning);
        EXPECT_THAT(reporter.log, ElementsAre("  File \"" + missing + "\" not found"));
        // Checked after the read: the path must still name nothing.
        EXPECT_EQ(excel::KindOfPath(missing), excel::PathKind::Missing);
        // The path check comes before the server, so not even an attempt to open is made.
        EXPECT_EQ(state->countCalls("Workbooks."), 0);
        EXPECT_TRUE(t.RangeList.empty());
        EXPECT_TRUE(t.SklList.empty());
    }
}

TEST_F(RangeLoadingTest, WorkbookThatCannotBeOpenedContributesNothing) {
    const std::string damaged = salesPath(kDay1);
    std::ofstream(excel::Utf8Path(damaged)) << "not a workbook";
    sales(kDay2, {{Variant(7.0), Variant(3.0)}});
    std::ofstream(excel::Utf8Path(priceFile)) << "not a workbook";

    tables::LoadRangeData(context, inputs(kDay1, kDay2));

    // One error for the damaged sales workbook and one for the prices, in the order in which they
    // are loaded.
    ASSERT_EQ(reporter.errors.size(), 2u);
    EXPECT_EQ(reporter.errors[0].box, "Не удалось открыть файл \"" + damaged + "\"");
    EXPECT_EQ(reporter.errors[0].log, "    File \"" + damaged + "\" not open");
    EXPECT_EQ(reporter.errors[1].box, "Не удалось открыть файл \"" + priceFile + "\"");
    EXPECT_EQ(reporter.errors[1].type, excel::DialogType::Warning);
    // The damaged date keeps its place with a count of 0, so the 3 of the second date is not moved
    // to the first.
    EXPECT_THAT(countsOf(7), ElementsAre(0, 3));
    EXPECT_EQ(t.RangeList[recordOf(7)].SoldTotal, 0);  // no prices at all
    EXPECT_TRUE(t.RangeComputed());
    EXPECT_FALSE(t.RangeReady);  // priced without its price workbook: read again next time
}

}  // namespace
