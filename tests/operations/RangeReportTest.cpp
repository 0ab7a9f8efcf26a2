// The range-of-changes report against the in-memory server: the written
// sheet cell by cell, the log of a run, and the paths that end a run early.

#include "support/FileBytes.h"
#include "support/InMemoryServer.h"
#include "support/OperationFixture.h"
#include "support/PlatformText.h"

#include "excel/Paths.h"
#include "operations/KeepGoodsInStock.h"
#include "operations/RangeReport.h"

#include <QDate>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>

namespace {

using excel::DialogType;
using excel::Variant;
using testsupport::Box;
using testsupport::FakeSheet;
using testsupport::FileBytes;
using testsupport::InMemoryState;
using testsupport::InQuotes;
using testsupport::kSeparator;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

using Cells = std::map<std::pair<int, int>, Variant>;

// A list workbook: a header row, then code in column A and a value in C.
FakeSheet listSheet(std::initializer_list<std::pair<Variant, Variant>> rows) {
    // Cells are keyed by row and column, both counted from 1. Column B stays empty, and the first
    // entry lands in row 2, below the header.
    FakeSheet sheet;
    sheet.values[{1, 1}] = Variant("Код");
    sheet.values[{1, 3}] = Variant("Значение");
    int row = 2;
    for (const auto& [code, value] : rows) {
        sheet.values[{row, 1}] = code;
        sheet.values[{row, 3}] = value;
        ++row;
    }
    return sheet;
}

// The same cells; texts equal, numbers equal to 12 significant digits (the
// in-memory server keeps 15 in its files).
void expectCells(const Cells& actual, const Cells& expected) {
    // Compares in both directions: this loop finds missing and wrong cells, the one below finds
    // cells that should not be there. A missing cell is reported and the loop goes on, so one run
    // shows all the differences.
    for (const auto& [cell, value] : expected) {
        SCOPED_TRACE("row " + std::to_string(cell.first) + " column " + std::to_string(cell.second));
        const auto found = actual.find(cell);
        if (found == actual.end()) {
            ADD_FAILURE() << "missing " << value;
            continue;
        }
        // The tolerance grows with the value: for 58.5 it is about 6e-11. The added 1 keeps it
        // above zero when 0 is expected. A number that arrives as text takes the other branch and
        // must equal the expected value as it stands.
        if (value.isNumber() && found->second.isNumber())
            EXPECT_NEAR(found->second.toDouble(), value.toDouble(), 1e-12 * (1 + std::fabs(value.toDouble())));
        else EXPECT_EQ(found->second, value);
    }
    for (const auto& [cell, value] : actual)
        EXPECT_TRUE(expected.count(cell))
            << "unexpected cell at row " << cell.first << " column " << cell.second << ": " << value;
}

// Four fixed columns, then three for each date in the order change, sold value, ratio. Date j,
// counted from 0, starts at column 5 + 3 * j, so two dates end at column 10. An empty list leaves
// just the fixed four.
Cells header(std::initializer_list<const char*> dates) {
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

// One row: code or "Всего", then the numbers from column 2 on.
void addRow(Cells& cells, int row, Variant first, std::initializer_list<double> numbers) {
    // Zeros are added as real cells, so a report that leaves such a cell blank fails the
    // comparison. Over two dates a full row takes nine numbers, for columns B to J.
    cells[{row, 1}] = std::move(first);
    int column = 2;
    for (double number : numbers) cells[{row, column++}] = Variant(number);
}

class RangeReportTest : public testsupport::OperationFixture {
protected:
    // The paths as the log is expected to show them. They are copies, so a test that changes the
    // window's fields or renames a file has to adjust them itself.
    std::string price, day1, day2, result;

    // Some tests call this again for each of their cases to put the fields back. That works
    // because creating a folder that already exists is no error; files from the case before stay
    // in it.
    void SetUp() override {
        std::filesystem::create_directory(dir.path() / excel::Utf8Path("продажи"));
        texts.E_price = dir.file("Цены.xlsx");
        texts.E_dirData2 = dir.file("продажи");
        texts.DateStart = "05.11.2013";
        texts.DateFinish = "06.11.2013";
        texts.CBDate2 = ".xlsx";
        texts.E_resultRange = dir.file("Диапазон.xlsx");
        price = texts.E_price;
        day1 = texts.E_dirData2 + kSeparator + "05.11.2013.xlsx";
        day2 = texts.E_dirData2 + kSeparator + "06.11.2013.xlsx";
        result = texts.E_resultRange;
    }

    // Codes 101 and 102 have prices, 104 and 105 have none, "abc" is a code
    // that is no number and -7 is a negative code other than the totals code.
    void writeInputs() {
        // The code "102" and its price "3" are texts here, while the sales workbooks hold 102 as a
        // number; the expected report shows that they still meet. Code 103 is sold on neither date
        // and so gets no row in the report.
        writeBook(price, listSheet({{Variant(101.0), Variant(12.5)},
                                    {Variant("102"), Variant("3")},
                                    {Variant(103.0), Variant(0.0)}}));
        writeBook(day1, listSheet({{Variant(101.0), Variant(2.0)},
                                   {Variant(102.0), Variant(4.0)},
                                   {Variant("abc"), Variant(5.0)},
                                   {Variant(104.0), Variant(1.0)}}));
        // 105 and -7 occur on the second date only, which shows that goods missing on the first
        // date get a row with zeros there.
        writeBook(day2, listSheet({{Variant(101.0), Variant(1.0)},
                                   {Variant(102.0), Variant(3.0)},
                                   {Variant(105.0), Variant(2.0)},
                                   {Variant(-7.0), Variant(1.0)}}));
    }

    void run() { operations::RangeReport(excel, window, tables, texts, locale); }

    // Reads the report from disk and not from the server's memory, so it sees what was really
    // saved. A missing file is recorded as a failure and gives no cells, which lets the caller's
    // comparison run on without a crash.
    Cells resultCells() const {
        auto sheet = InMemoryState::readBookFile(excel::Utf8Path(result));
        EXPECT_TRUE(sheet) << "no report at " << result;
        return sheet ? sheet->values : Cells{};
    }

    // The log of one sales workbook that was found and read. Both inputs have four goods in rows 2
    // to 5 and are logged with 6, the first row after the list.
    static std::vector<std::string> salesLines(const std::string& path, int loadRow) {
        return {"  File " + InQuotes(path) + " exists", "    Open file " + InQuotes(path),
                "        load " + std::to_string(loadRow) + " element", "    Close file " + InQuotes(path)};
    }
    std::vector<std::string> priceLines() const {
        return {"    Open file " + InQuotes(price), "    Close file " + InQuotes(price)};
    }
    // The end of a successful run: the report is saved and closed before it is handed to the
    // shell, and the server is closed last.
    std::vector<std::string> resultLines() const {
        return {"    Open file " + InQuotes(result), "    Save file as " + InQuotes(result),
                "    Close file " + InQuotes(result), "    Execute file " + InQuotes(result),
                "  Close programm \"MS Excel\""};
    }
    // A run of writeInputs's two dates with nothing in the way: no box, every
    // workbook read, the whole report written.
    void expectBothDatesReadAndReported();
    // The price workbook is looked for before the server is opened, though it is read only after
    // the sales workbooks.
    std::vector<std::string> startLines() const {
        return {"Run operation creating range of changes", "  File " + InQuotes(price) + " exists",
                "  Open programm \"MS Excel\""};
    }
};

std::vector<std::string> concat(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The figures of writeInputs over two dates.
Cells twoDateReport() {
    // Goods stand in the order in which they first occur: four from the first date, then 105 and
    // -7 from the second. Over both dates 101 sells 12.5 * (2 + 1) = 37.5 and 102 sells 3 * (4 +
    // 3) = 21, so the shares are parts of 58.5.
    Cells cells = header({"05.11.2013", "06.11.2013"});
    const double total = 37.5 + 21;
    //                                  price  sold   share        count sold ratio  count sold  ratio
    addRow(cells, 2, Variant(101.0), {12.5, 37.5, 37.5 / total, 2, 25, 0, 1, 12.5, 1.0 / 7});
    addRow(cells, 3, Variant(102.0), {3, 21, 21 / total, 4, 12, 0, 3, 9, 3.0 / 7});
    // Goods without a price still show their counts; price, sold values and share are 0. The ratio
    // of the first date is 0 for every goods row, whatever its count.
    addRow(cells, 4, Variant("abc"), {0, 0, 0, 5, 0, 0, 0, 0, 0});
    addRow(cells, 5, Variant(104.0), {0, 0, 0, 1, 0, 0, 0, 0, 0});
    addRow(cells, 6, Variant(105.0), {0, 0, 0, 0, 0, 0, 2, 0, 2.0 / 7});
    // Code -7 is shown with the same word as the totals row, yet its figures are those of ordinary
    // goods: one piece of the seven counted on the second date.
    addRow(cells, 7, Variant("Всего"), {0, 0, 0, 0, 0, 0, 1, 0, 1.0 / 7});
    // Sums of the rows above: 2 + 4 + 5 + 1 = 12 pieces worth 25 + 12 = 37 on the first date, and
    // 1 + 3 + 2 + 1 = 7 pieces worth 12.5 + 9 = 21.5 on the second.
    addRow(cells, 8, Variant("Всего"), {0, total, 1, 12, 37, 1, 7, 21.5, 1});
    return cells;
}

void RangeReportTest::expectBothDatesReadAndReported() {
    EXPECT_THAT(window.boxes, IsEmpty());
    // The log is compared whole, so the order counts as well: sales workbooks by date, then the
    // prices, then the report.
    EXPECT_THAT(window.log, ElementsAreArray(concat({startLines(), salesLines(day1, 6), salesLines(day2, 6),
                                                     priceLines(), resultLines()})));
    expectCells(resultCells(), twoDateReport());
}

TEST_F(RangeReportTest, TwoDatesWriteEveryColumnAndTheTotalsRowLast) {
    writeInputs();

    run();

    expectBothDatesReadAndReported();
    EXPECT_THAT(window.opened, ElementsAre(result));
    EXPECT_TRUE(tables.RangeReady);
    // The run must let go of the server application before it returns.
    EXPECT_EQ(state->applicationsAlive, 0);
}

TEST_F(RangeReportTest, SecondRunWithoutNewDateWritesTheLoadedFigures) {
    writeInputs();
    run();
    ASSERT_THAT(window.boxes, IsEmpty());

    // The inputs change and vanish; only a newly picked date would reload.
    std::filesystem::remove(excel::Utf8Path(day1));
    std::filesystem::remove(excel::Utf8Path(day2));
    writeBook(price, listSheet({{Variant(101.0), Variant(99.0)}}));
    texts.CBDate2 = ".xls";
    // Only the window is replaced. The tables keep the loaded range, and that is what the second
    // run writes.
    window = {};

    run();

    EXPECT_THAT(window.boxes, IsEmpty());
    // No sales or price workbook is opened between the start and the result, so the new price of
    // 99 cannot appear in the figures.
    EXPECT_THAT(window.log, ElementsAreArray(concat({startLines(), resultLines()})));
    expectCells(resultCells(), twoDateReport());
}

TEST_F(RangeReportTest, FinishBeforeStartGivesNoDateColumns) {
    writeInputs();
    texts.DateFinish = "04.11.2013";

    run();

    EXPECT_THAT(window.boxes, IsEmpty());
    EXPECT_THAT(window.log, ElementsAreArray(concat({startLines(), priceLines(), resultLines()})));
    // An empty range still saves a report, with the four fixed titles and no goods. RangeReady
    // stays false, so the empty table is not taken for a loaded one.
    expectCells(resultCells(), header({}));
    EXPECT_FALSE(tables.RangeReady);
}

// One date is never computed: code, price and the date's count are written,
// the sold values and shares stay empty, and there is no totals row.
TEST_F(RangeReportTest, SingleDateWritesCountsWithoutComputedFigures) {
    writeInputs();
    texts.DateFinish = texts.DateStart;

    run();

    EXPECT_THAT(window.boxes, IsEmpty());
    EXPECT_THAT(window.log, ElementsAreArray(concat({startLines(), salesLines(day1, 6), priceLines(), resultLines()})));
    Cells expected = header({"05.11.2013"});
    // Fills columns 1, 2 and 5 only. The comparison rejects extra cells, so a sold value, a share
    // or a totals row written by the report would fail here.
    const auto goods = [&](int row, double code, double unitPrice, double count) {
        expected[{row, 1}] = Variant(code);
        expected[{row, 2}] = Variant(unitPrice);
        expected[{row, 5}] = Variant(count);
    };
    goods(2, 101, 12.5, 2);
    goods(3, 102, 3, 4);
    expected[{4, 1}] = Variant("abc");
    // Goods without a price get a written 0 here and not a blank cell.
    expected[{4, 2}] = Variant(0.0);
    expected[{4, 5}] = Variant(5.0);
    goods(5, 104, 0, 1);
    expectCells(resultCells(), expected);
    EXPECT_FALSE(tables.RangeReady);
}

// No sales workbook of the range could be read (a wrong extension, or
// workbooks that do not open): each date has had its box, then one box says
// that nothing was saved; the last report stays as it was and nothing is
// opened. Once that is put right, the next run reads the workbooks instead
// of reusing the empty table.
TEST_F(RangeReportTest, RangeWithoutAnySalesReadSavesNothingAndIsReadAgainNextRun) {
    const std::string xls1 = texts.E_dirData2 + kSeparator + "05.11.2013.xls";
    const std::string xls2 = texts.E_dirData2 + kSeparator + "06.11.2013.xls";
    // Each case is a function because it has to spoil inputs that are written anew inside the
    // loop. It returns the boxes expected for its two dates, in date order.
    const std::vector<std::pair<const char*, std::function<std::vector<Box>()>>> cases = {
        {"wrong extension",
         [&] {
             texts.CBDate2 = ".xls";
             return std::vector<Box>{{"Файл " + InQuotes(xls1) + " не найден", DialogType::Warning},
                                     {"Файл " + InQuotes(xls2) + " не найден", DialogType::Warning}};
         }},
        {"sales workbooks that do not open",
         [&] {
             for (const std::string& day : {day1, day2}) std::ofstream(excel::Utf8Path(day)) << "damaged";
             return std::vector<Box>{{"Не удалось открыть файл " + InQuotes(day1), DialogType::Warning},
                                     {"Не удалось открыть файл " + InQuotes(day2), DialogType::Warning}};
         }},
    };
    for (const auto& [what, arrange] : cases) {
        SCOPED_TRACE(what);
        // The cases share one fixture object, so fields, window, tables and recorded calls are
        // reset by hand. A range left ready in the tables would let the run reuse it and skip the
        // reading under test.
        SetUp();
        window = {};
        tables = {};
        state->clearCalls();
        writeInputs();
        // Stands in for an earlier report; its exact text is compared after the run.
        std::ofstream(excel::Utf8Path(result)) << "the last report";
        std::vector<Box> boxes = arrange();

        run();

        // The closing message comes after the boxes of the single dates, once it is known that
        // none of them could be read.
        boxes.push_back(
            {"Не удалось прочитать ни одного файла продаж за даты с 05.11.2013 по 06.11.2013. Отчёт не "
             "сохранён.",
             DialogType::Warning});
        EXPECT_THAT(window.boxes, ElementsAreArray(boxes));
        EXPECT_THAT(std::vector<std::string>(window.log.end() - 2, window.log.end()),
                    ElementsAre("    no sales workbook of the range could be read, report not saved",
                                "  Close programm \"MS Excel\""));
        EXPECT_EQ(FileBytes(result), "the last report");
        // The run stops before a new workbook is even made, so nothing could be saved over the old
        // report.
        EXPECT_EQ(state->countCalls("Workbooks.call Add"), 0);
        EXPECT_THAT(window.opened, IsEmpty());
        EXPECT_FALSE(tables.RangeReady);
        EXPECT_EQ(state->applicationsAlive, 0);

        // Both causes are put right together: the extension is set back and the damaged workbooks
        // are rewritten. The tables are left as the failed run left them, since the point is that
        // the next run does not reuse them.
        texts.CBDate2 = ".xlsx";
        writeInputs();
        window = {};

        run();

        expectBothDatesReadAndReported();
        EXPECT_TRUE(tables.RangeReady);
    }
}

// A price workbook that cannot be read is reported and its range shown with
// no prices, but not kept: once the workbook is mended, the next run reads
// the range again and shows the real prices.
TEST_F(RangeReportTest, RangeWhosePricesCouldNotBeReadIsReadAgainNextRun) {
    writeInputs();
    std::ofstream(excel::Utf8Path(price)) << "damaged";

    run();

    EXPECT_THAT(window.boxes, ElementsAre(Box{"Не удалось открыть файл " + InQuotes(price), DialogType::Warning}));
    EXPECT_THAT(window.opened, ElementsAre(result));
    // Row 2, column 2 is the price of 101, the first goods: a 0 is shown in place of the 12.5 that
    // could not be read.
    EXPECT_EQ(resultCells().at({2, 2}), Variant(0.0));
    // Had the range been kept, the second run would write these zeros again without opening the
    // mended workbook.
    EXPECT_FALSE(tables.RangeReady);

    writeInputs();
    window = {};

    run();

    expectBothDatesReadAndReported();
    EXPECT_TRUE(tables.RangeReady);
}

// A keep-goods run empties the goods table first; when it then stops (here
// on a stock table that does not open), the prices are gone from it. The
// reused range still shows the prices its sold values were computed with.
TEST_F(RangeReportTest, ReusedRangeShowsThePricesItWasComputedWith) {
    writeInputs();
    run();
    ASSERT_THAT(window.boxes, IsEmpty());

    texts.E_planogram = dir.file("Планограмма.xlsx");
    texts.E_sklad = dir.file("Склад.xls");
    texts.E_result = dir.file("Витрина.xlsx");
    // An empty planogram is enough, because the run stops at the stock table.
    writeBook(texts.E_planogram, FakeSheet{});
    std::ofstream(excel::Utf8Path(texts.E_sklad)) << "damaged";
    window = {};
    operations::KeepGoodsInStock(excel, window, tables, texts, locale);
    ASSERT_THAT(window.boxes,
                ElementsAre(Box{"Не удалось открыть файл " + InQuotes(texts.E_sklad), DialogType::Warning}));
    // Makes sure that the case really arises: -1 means that 101 is no longer among the goods, so
    // the report cannot take its price from there.
    ASSERT_EQ(tables.FindGoodsByCode(101), -1);
    window = {};

    run();

    EXPECT_THAT(window.boxes, IsEmpty());
    EXPECT_THAT(window.log, ElementsAreArray(concat({startLines(), resultLines()})));
    expectCells(resultCells(), twoDateReport());
}

// Workbooks copied from a Windows PC keep their letter case: the sales of
// a date are found in any case of their name, as Windows finds them, and
// the log names the file that was read.
TEST_F(RangeReportTest, SalesWorkbooksNamedInAnotherLetterCaseAreRead) {
    writeInputs();
    const std::string upper1 = texts.E_dirData2 + kSeparator + "05.11.2013.XLSX";
    const std::string upper2 = texts.E_dirData2 + kSeparator + "06.11.2013.Xlsx";
    std::filesystem::rename(excel::Utf8Path(day1), excel::Utf8Path(upper1));
    std::filesystem::rename(excel::Utf8Path(day2), excel::Utf8Path(upper2));
#ifndef _WIN32
    // The expected log lines are built from these members, so they have to follow the names on
    // disk.
    day1 = upper1;  // Windows opens the name as built
    day2 = upper2;
#endif

    run();

    expectBothDatesReadAndReported();
    EXPECT_TRUE(tables.RangeReady);
}

// An .xls sheet ends at column 256 (IV), and the server would save the
// report cut off there: 84 dates fill it exactly, 85 need three columns
// more. Such a report is refused before anything is made, and an existing
// result keeps its contents; .xlsx holds it.
TEST_F(RangeReportTest, ReportWiderThanTheResultsSheetIsRefusedAndNothingSaved) {
    // The width is 4 + 3 * dates: 256 columns for 84 dates and 259 for 85. The upper-case
    // extension must be held to the same limit as the lower-case one.
    struct Case {
        const char* result;
        int dates;
        bool refused;
    };
    const Case cases[] = {
        {"Диапазон.xls", 84, false},
        {"Диапазон.xls", 85, true},
        {"Диапазон.XLS", 85, true},
        {"Диапазон.xlsx", 85, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.result) + ", " + std::to_string(c.dates) + " dates");
        SetUp();
        window = {};
        // A range kept from the case before would be reused with its own number of dates, so the
        // tables are emptied as well.
        tables = {};
        state->clearCalls();
        texts.E_resultRange = result = dir.file(c.result);
        const QDate start(2013, 11, 5);
        // Both ends of the range count, hence the minus one: 84 dates from 05.11.2013 end 83 days
        // later.
        texts.DateFinish = start.addDays(c.dates - 1).toString("dd.MM.yyyy").toStdString();
        writeBook(price, listSheet({{Variant(101.0), Variant(12.5)}}));
        for (int j = 0; j < c.dates; ++j)
            writeBook(texts.E_dirData2 + kSeparator + start.addDays(j).toString("dd.MM.yyyy").toStdString() + ".xlsx",
                      listSheet({{Variant(101.0), Variant(1.0)}}));
        // Cases share a folder and two of them share a name, so a report saved by the case before
        // is removed first. Only a case that must be refused gets an old report to preserve.
        std::filesystem::remove(excel::Utf8Path(result));
        if (c.refused) std::ofstream(excel::Utf8Path(result)) << "the last report";

        run();

        if (!c.refused) {
            // With one goods sold on every date there are three full rows: 3 * 256 = 768 cells for
            // 84 dates. A sheet cut off at its last column would give fewer.
            EXPECT_THAT(window.boxes, IsEmpty());
            // Header, goods and totals rows, each full width.
            EXPECT_EQ(resultCells().size(), 3 * (4 + 3 * static_cast<std::size_t>(c.dates)));
            EXPECT_THAT(window.opened, ElementsAre(result));
            continue;
        }
        const std::string columns = std::to_string(4 + 3 * c.dates);
        EXPECT_THAT(window.boxes,
                    ElementsAre(Box{"Отчёт не помещается на лист книги .xls: лист вмещает не более 256 столбцов и "
                                    "65 536 строк, а в отчёте столбцов: " +
                                        columns +
                                        ", строк: 3.\r\nУкажите имя "
                                        "выходного файла с расширением .xlsx. Отчёт не сохранён.",
                                    DialogType::Warning}));
        EXPECT_THAT(std::vector<std::string>(window.log.end() - 2, window.log.end()),
                    ElementsAre("    result does not fit a .xls sheet: " + columns +
                                    " columns and 3 rows, at most 256 columns and 65536 rows",
                                "  Close programm \"MS Excel\""));
        EXPECT_EQ(FileBytes(result), "the last report");
        EXPECT_EQ(state->countCalls("Workbooks.call Add"), 0);
        EXPECT_THAT(window.opened, IsEmpty());
        EXPECT_EQ(state->applicationsAlive, 0);
    }
}

TEST_F(RangeReportTest, MissingSalesDateIsReportedAndCountsZero) {
    writeInputs();
    std::filesystem::remove(excel::Utf8Path(day2));

    run();

    EXPECT_THAT(window.boxes, ElementsAre(Box{"Файл " + InQuotes(day2) + " не найден", DialogType::Warning}));
    Cells expected = header({"05.11.2013", "06.11.2013"});
    // Only the first date counts: 12.5 * 2 = 25 and 3 * 4 = 12, so the shares are parts of 37.
    // Goods sold on the missing date alone, 105 and -7, get no row.
    const double total = 25 + 12;
    addRow(expected, 2, Variant(101.0), {12.5, 25, 25 / total, 2, 25, 0, 0, 0, 0});
    addRow(expected, 3, Variant(102.0), {3, 12, 12 / total, 4, 12, 0, 0, 0, 0});
    addRow(expected, 4, Variant("abc"), {0, 0, 0, 5, 0, 0, 0, 0, 0});
    addRow(expected, 5, Variant(104.0), {0, 0, 0, 1, 0, 0, 0, 0, 0});
    // For the missing date the totals row has no pieces and no value, yet its ratio is still
    // written as 1.
    addRow(expected, 6, Variant("Всего"), {0, total, 1, 12, total, 1, 0, 0, 1});
    expectCells(resultCells(), expected);
}

TEST_F(RangeReportTest, ChecksBeforeConnectingEndTheRun) {
    // The expectations are functions too, evaluated only after the inputs exist and the case has
    // been arranged, so they use the paths as they are by then.
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::function<std::vector<std::string>()> logTail;
        std::function<Box()> box;
    };
    const auto refused = [&](const std::string& input) {
        return Box{
            "Выходной файл совпадает с входным файлом " + InQuotes(input) + ".\r\nУкажите другое имя выходного файла.",
            DialogType::Warning};
    };
    const std::vector<Case> cases = {
        {"missing price workbook", [&] { std::filesystem::remove(excel::Utf8Path(price)); },
         [&] { return std::vector<std::string>{"  File " + InQuotes(price) + " not found"}; },
         [&] {
             return Box{"Файл " + InQuotes(price) + " не найден", DialogType::Warning};
         }},
        {"blank result name", [&] { texts.E_resultRange = "   "; },
         [&] {
             // Three spaces count as no name. The price workbook is checked first, which is why
             // its line stands before this one.
             return std::vector<std::string>{"  File " + InQuotes(price) + " exists", "  result file name is empty"};
         },
         [&] {
             return Box{"Не указано имя выходного файла!", DialogType::Warning};
         }},
        {"result names the price workbook", [&] { texts.E_resultRange = price; },
         [&] {
             return std::vector<std::string>{"  File " + InQuotes(price) + " exists",
                                             "  result file is the same as input file " + InQuotes(price)};
         },
         [&] { return refused(price); }},
        {"result names a sales workbook of the range",
         [&] { texts.E_resultRange = texts.E_dirData2 + "/./06.11.2013.xlsx"; },
         [&] {
             // The result field spells the path with an extra "/./", so the files are not compared
             // as plain text. The log and the box name the path built for the date, not the
             // spelling in the field.
             return std::vector<std::string>{"  File " + InQuotes(price) + " exists",
                                             "  result file is the same as input file " + InQuotes(day2)};
         },
         [&] { return refused(day2); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        window = {};
        writeInputs();
        c.arrange();
        // Read after the case is arranged, because one of the cases removes the price workbook
        // itself.
        const std::string day2Before = FileBytes(day2);
        const std::string priceBefore = FileBytes(price);

        run();

        std::vector<std::string> expected{"Run operation creating range of changes"};
        for (const std::string& line : c.logTail()) expected.push_back(line);
        EXPECT_THAT(window.log, ElementsAreArray(expected));
        EXPECT_THAT(window.boxes, ElementsAre(c.box()));
        // The count is not reset between cases, so it shows that none of them so far has started
        // the server.
        EXPECT_EQ(state->applicationsCreated, 0);
        EXPECT_EQ(FileBytes(day2), day2Before);
        EXPECT_EQ(FileBytes(price), priceBefore);
    }
}

TEST_F(RangeReportTest, NewBookFailureIsReportedAndNothingIsSaved) {
    writeInputs();
    // Makes the in-memory server fail when the new workbook for the report is to be made.
    state->failOn("Workbooks.Add");

    run();

    // All inputs have been read by the time the new workbook fails. The report is not saved, and
    // the server is still closed at the end.
    EXPECT_THAT(window.log,
                ElementsAreArray(concat({startLines(),
                                         salesLines(day1, 6),
                                         salesLines(day2, 6),
                                         priceLines(),
                                         {"    File not open", "    Reason: injected failure: Workbooks.Add",
                                          "  Close programm \"MS Excel\""}})));
    EXPECT_THAT(window.boxes, ElementsAre(Box{"Не удалось открыть файл " + InQuotes(result), DialogType::Warning}));
    EXPECT_FALSE(std::filesystem::exists(excel::Utf8Path(result)));
    EXPECT_THAT(window.opened, IsEmpty());
}

TEST_F(RangeReportTest, DateThatIsNoDateEndsThroughTheFailureHandler) {
    writeInputs();
    texts.DateStart = "32.13.2013";

    run();

    // The bad date is noticed after the server is opened and before any sales workbook is looked
    // for. The failure handler writes its closing line without the two leading spaces of an
    // ordinary run, so the shared line lists cannot be used for it.
    EXPECT_THAT(window.log,
                ElementsAreArray(concat(
                    {startLines(), {"ERROR!!!  '32.13.2013' is not a valid date", "Close programm \"MS Excel\""}})));
    EXPECT_THAT(window.boxes, ElementsAre(Box{"В ходе выполнения произошла ошибка:\r\n'32.13.2013' is not a valid date",
                                              DialogType::Error}));
    EXPECT_FALSE(std::filesystem::exists(excel::Utf8Path(result)));
    EXPECT_EQ(state->applicationsAlive, 0);
}

TEST_F(RangeReportTest, FailedSaveShowsTheServerAndSkipsTheShell) {
    writeInputs();
    state->failOn("Workbook.SaveAs");
    bool visibleAtBox = false;
    // The server is closed by the end of the run, so its visibility has to be noted at the moment
    // the box is shown.
    window.onBox = [&] { visibleAtBox = state->visible; };

    run();

    // A failed save does not cut the run short: the workbook is closed, and opening the result is
    // still attempted and logged as not done, since no file was made.
    EXPECT_THAT(
        window.log,
        ElementsAreArray(concat(
            {startLines(),
             salesLines(day1, 6),
             salesLines(day2, 6),
             priceLines(),
             {"    Open file " + InQuotes(result), "    File not save as " + InQuotes(result),
              "    Reason: injected failure: Workbook.SaveAs", "    Close file " + InQuotes(result),
              "    Execute file " + InQuotes(result), "    File " + InQuotes(result) + " not executed: no such file",
              "  Close programm \"MS Excel\""}})));
    EXPECT_TRUE(visibleAtBox);
    EXPECT_THAT(window.opened, IsEmpty());
}

}  // namespace
