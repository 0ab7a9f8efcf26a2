// The price update against the in-memory server: which goods go to which
// place, at which price and colour, in which order, and the button's state.

#include "operations/PlanogramSheets.h"

#include "support/FileBytes.h"
#include "support/InMemoryServer.h"
#include "support/OperationFixture.h"
#include "support/PlatformText.h"

#include "excel/Paths.h"
#include "formula/PriceUpdate.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using excel::Variant;
using operationstest::PlaceOf;
using testsupport::FakeSheet;
using testsupport::FileBytes;
using testsupport::InMemoryState;
using testsupport::InQuotes;
using testsupport::kSeparator;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr std::int32_t kRed = 0x0000FF;  // red in the low byte, as the server takes it
constexpr std::int32_t kGreen = 0x00FF00;
constexpr std::int32_t kBlue = 0xFF0000;
constexpr std::int32_t kGrey = 0xC0C0C0;

class PriceUpdateTest : public testsupport::OperationFixture {
protected:
    FakeSheet planogram;  // as the keep-goods run left it

    void SetUp() override {
        texts.E_result = dir.file("Планограмма новая.xlsx");
        texts.E_price = dir.file("Прайс.xlsx");
        texts.E_dirData2 = dir.file("Продажи");
        texts.CBDate2 = ".xlsx";
        texts.DateStart = "01.11.2013";
        texts.DateFinish = "02.11.2013";
        tables.RangeReady = true;               // a computed range is reused
        tables.KeptPlanogram = texts.E_result;  // the keep-goods run wrote it
        window.button5 = true;
        planogram.values[{1, 2}] = Variant("Витрина");
    }

    void goods(std::int64_t code, const char* name, std::int32_t count, double price) {
        tables.SklList.Append({QString::fromUtf8(name).toLower(), QString::fromUtf8(name), count, code, price});
    }
    void range(std::int64_t code, double lastCountRatio = 0, double salesRatio = 0) {
        tables::RangeInfo record;
        record.Code = code;
        record.LastCountRatio = lastCountRatio;
        record.SalesRatio = salesRatio;
        tables.RangeList.Append(std::move(record));
    }
    void emptied(std::initializer_list<int> nums) {
        for (const int num : nums) {
            const auto at = PlaceOf(num);
            tables.PlaceList.push_back({at.col, at.row, static_cast<std::uint16_t>(num)});
            for (int r = at.row; r <= at.row + 2; ++r) planogram.values[{r, at.col}] = Variant(std::string());
        }
    }
    void formula(const std::string& line, std::int32_t color) {
        texts.formulas.push_back(line);
        texts.formulaColors.push_back(color);
    }

    // The workbook as the run left it. The server's files keep 15 digits,
    // so the book is kept open in the server (its closing fails) to see the
    // prices exactly as written; the saved file must hold the same names.
    FakeSheet run() {
        InMemoryState::writeBookFile(excel::Utf8Path(texts.E_result), planogram);
        state->failOn("Workbook.Close");
        state->failOn("Workbooks.Close");
        formula::UpdatePrices(excel, window, tables, texts, locale);
        const auto saved = InMemoryState::readBookFile(excel::Utf8Path(texts.E_result));
        if (state->books.empty() || !saved) {
            ADD_FAILURE() << "no workbook written";
            return {};
        }
        const FakeSheet& written = state->books.back()->sheet;
        for (const auto& [cell, value] : written.values) {
            if (value.isText()) {
                EXPECT_EQ(saved->value(cell.first, cell.second), value);
            }
        }
        return written;
    }

    // Name, price and price-cell colour of a place as written.
    static std::string nameAt(const FakeSheet& sheet, int num) {
        return excel::CellText(sheet.value(PlaceOf(num).row + 1, PlaceOf(num).col));
    }
    static Variant priceAt(const FakeSheet& sheet, int num) {
        return sheet.value(PlaceOf(num).row + 2, PlaceOf(num).col);
    }
    static std::optional<std::int32_t> colorAt(const FakeSheet& sheet, int num) {
        return sheet.color(PlaceOf(num).row + 2, PlaceOf(num).col);
    }
};

// Two rules, the first taking a and b in range order, a rule taking nothing
// between them, the second taking c: the first zone gets b, a, c with the
// rules' prices and colours; the second zone and then the final pass get the
// rest at their own price; place 10 lies in no zone.
TEST_F(PriceUpdateTest, RulesFillTheZonesFirstAndTheRestFollowsInGoodsOrder) {
    goods(1, "Apple", 9, 100);
    goods(2, "Nokia", 8, 200);
    goods(3, "Xiaomi", 7, 50);
    goods(4, "Honor", 6, 30);
    goods(5, "Vivo", 5, 40);
    for (const std::int64_t code : {1, 2, 3, 4, 5, 0, 99}) range(code);
    range(tables::kTotalsCode, 1, 1);
    formula("R>=100=>10", kRed);
    formula("C>20=>5", kGreen);
    formula("R=50=>-20", kBlue);
    emptied({10, 11, 14, 15, 41});
    planogram.colors[{PlaceOf(11).row + 2, PlaceOf(11).col}] = kGrey;

    const FakeSheet result = run();

    EXPECT_THAT(window.linesStarting("       num["),
                ElementsAre("       num[14] as \"Nokia\" is count = 8", "       num[15] as \"Apple\" is count = 9",
                            "       num[41] as \"Xiaomi\" is count = 7", "       num[11] as \"Honor\" is count = 6",
                            "       num[10] as \"Vivo\" is count = 5"));
    EXPECT_EQ(priceAt(result, 15), Variant(110.00000000000001));  // unrounded
    EXPECT_EQ(priceAt(result, 14), Variant(1.1 * 200));
    EXPECT_EQ(priceAt(result, 41), Variant(0.8 * 50));
    EXPECT_EQ(priceAt(result, 11), Variant(30.0));
    EXPECT_EQ(priceAt(result, 10), Variant(40.0));
    EXPECT_EQ(colorAt(result, 14), kRed);
    EXPECT_EQ(colorAt(result, 15), kRed);
    EXPECT_EQ(colorAt(result, 41), kBlue);
    EXPECT_EQ(colorAt(result, 11), kGrey);  // fallback goods leave the colour alone
    EXPECT_EQ(colorAt(result, 10), std::nullopt);
    const auto at14 = PlaceOf(14);
    EXPECT_EQ(result.value(at14.row, at14.col), Variant(std::int32_t{14}));
    EXPECT_EQ(result.value(1, 2), Variant("Витрина"));

    EXPECT_THAT(window.log,
                ElementsAre("Run operation add new price", "  File " + InQuotes(texts.E_result) + " exists",
                            "  Open programm \"MS Excel\"", "    Open file " + InQuotes(texts.E_result),
                            "       num[14] as \"Nokia\" is count = 8", "       num[15] as \"Apple\" is count = 9",
                            "       num[41] as \"Xiaomi\" is count = 7", "       num[11] as \"Honor\" is count = 6",
                            "       num[10] as \"Vivo\" is count = 5", "    Save file as " + InQuotes(texts.E_result),
                            "    Close file " + InQuotes(texts.E_result),
                            "    Execute file " + InQuotes(texts.E_result), "  Close programm \"MS Excel\""));
    // The goods ran out with the last place: the seventh step is not made.
    EXPECT_EQ(window.progressMax, 7);
    EXPECT_EQ(window.position, 6);
    EXPECT_THAT(window.button5Calls, ElementsAre(false));
}

TEST_F(PriceUpdateTest, GoodsOfRulesNeverComeThroughTheFallback) {
    goods(1, "Apple", 9, 100);
    goods(2, "Nokia", 8, 200);
    goods(3, "Xiaomi", 7, 50);
    goods(4, "Honor", 6, 30);  // no sales in the range: no rule sees it
    for (const std::int64_t code : {1, 2, 3}) range(code);
    formula("=>5", kRed);
    emptied({1, 2, 3, 14});  // one zone place for three rule goods

    const FakeSheet result = run();

    EXPECT_THAT(window.linesStarting("       num["),
                ElementsAre("       num[14] as \"Xiaomi\" is count = 7", "       num[1] as \"Honor\" is count = 6"));
    EXPECT_EQ(nameAt(result, 2), "");
    EXPECT_EQ(nameAt(result, 3), "");
    EXPECT_EQ(window.position, 6);
}

// Price rows make goods without a name or stock; goods whose stock ran out
// were just taken out of the window. Neither goes back in.
TEST_F(PriceUpdateTest, GoodsWithoutNameOrStockAreNotPlaced) {
    goods(50, "", 0, 500);  // a price only
    goods(51, "Siemens", -2, 10);
    goods(52, " ", 3, 10);
    goods(53, "Nokia", 1, 100);
    for (const std::int64_t code : {50, 51, 52, 53}) range(code);
    formula("=>10", kRed);
    emptied({1, 2, 14, 15});

    const FakeSheet result = run();

    EXPECT_THAT(window.linesStarting("       num["), ElementsAre("       num[14] as \"Nokia\" is count = 1"));
    for (const int num : {1, 2, 15}) EXPECT_EQ(nameAt(result, num), "") << num;
    EXPECT_EQ(priceAt(result, 1), Variant(std::string()));
}

// Without rules the zones get fallback goods, each goods once. The two
// exchange sorts leave goods of equal stock out of price order: X (30) and
// Y (20) have one each, Z (10) two, and the table ends Z, Y, X.
TEST_F(PriceUpdateTest, WithoutRulesTheZonesTakeGoodsInTheOrderTheSortsLeave) {
    goods(1, "X", 1, 30);
    goods(2, "Y", 1, 20);
    goods(3, "Z", 2, 10);
    for (const std::int64_t code : {1, 2, 3}) range(code);
    emptied({5, 14, 15, 16});

    const FakeSheet result = run();

    EXPECT_EQ(nameAt(result, 14), "Z");
    EXPECT_EQ(nameAt(result, 15), "Y");
    EXPECT_EQ(nameAt(result, 16), "X");
    EXPECT_EQ(nameAt(result, 5), "");
    ASSERT_EQ(tables.SklList.size(), 3);
    EXPECT_EQ(tables.SklList[0].Code, 3);
    EXPECT_EQ(tables.SklList[1].Code, 2);
    EXPECT_EQ(tables.SklList[2].Code, 1);
    EXPECT_EQ(tables.FindGoodsByCode(1), 2);  // the code index follows the sorts
    EXPECT_EQ(tables.FindGoodsByCode(3), 0);
}

TEST_F(PriceUpdateTest, ServesRulesBeyondTheTwoHundredFiftyFifth) {
    for (int i = 0; i < 299; ++i) formula("C>100=>1", kRed);
    formula("C>0=>10", 0x123456);
    goods(1, "Nokia", 4, 100);
    goods(2, "Apple", 3, 100);
    range(1);
    emptied({14, 41});

    const FakeSheet result = run();

    EXPECT_EQ(nameAt(result, 14), "Nokia");
    EXPECT_EQ(colorAt(result, 14), 0x123456);
    EXPECT_EQ(priceAt(result, 14), Variant(110.00000000000001));
    EXPECT_EQ(nameAt(result, 41), "Apple");
    EXPECT_EQ(colorAt(result, 41), std::nullopt);
    EXPECT_EQ(window.position, 6);
}

// A code that two goods records share names, for the rules, the record the
// sorts put first (more in stock here), not the one the table lists first.
TEST_F(PriceUpdateTest, ACodeOfTwoGoodsIsTheOneTheSortsPutFirst) {
    goods(7, "Alpha", 1, 10);
    goods(8, "Gamma", 2, 50);
    goods(7, "Beta", 5, 90);
    range(7);
    formula("=>10", kRed);
    emptied({14, 15, 16});

    const FakeSheet result = run();

    EXPECT_THAT(window.linesStarting("       num["),
                ElementsAre("       num[14] as \"Beta\" is count = 5", "       num[15] as \"Gamma\" is count = 2",
                            "       num[16] as \"Alpha\" is count = 1"));
    EXPECT_EQ(priceAt(result, 14), Variant(1.1 * 90));
    EXPECT_EQ(colorAt(result, 14), kRed);
    EXPECT_EQ(priceAt(result, 16), Variant(10.0));
}

// The goods are sorted only into a planogram that opened: a run that ends
// before the fill leaves them in the order the goods table gave them, which
// a look-up by name in the window goes by.
TEST_F(PriceUpdateTest, ARunThatEndsBeforeTheFillLeavesTheGoodsInTheirOrder) {
    goods(1, "Cheap", 1, 10);
    goods(2, "Dear", 9, 90);
    range(2);
    formula("=>10", kRed);
    emptied({14});
    writeBook(texts.E_result, planogram);
    const auto names = [&] {
        std::vector<std::string> all;
        for (const tables::SklInfo& entry : tables.SklList) all.push_back(entry.Name.toStdString());
        return all;
    };

    state->failOn("Workbooks.Open", 1);
    formula::UpdatePrices(excel, window, tables, texts, locale);
    EXPECT_EQ(window.log.back(), "  Close programm \"MS Excel\"");
    EXPECT_THAT(names(), ElementsAre("Cheap", "Dear"));

    window = {};
    const FakeSheet result = run();
    EXPECT_EQ(nameAt(result, 14), "Dear");
    EXPECT_THAT(names(), ElementsAre("Dear", "Cheap"));
}

TEST_F(PriceUpdateTest, AllPlacesFilledWithGoodsLeftMakesTheSeventhStep) {
    goods(1, "Nokia", 4, 100);
    goods(2, "Apple", 3, 100);
    emptied({1});

    const FakeSheet result = run();

    EXPECT_EQ(nameAt(result, 1), "Nokia");
    EXPECT_EQ(window.position, 7);
}

// Button5 stays enabled only when the run stopped at the output name (a
// name that would overwrite an input, a planogram to fill that is gone);
// whatever happens later disables it.
TEST_F(PriceUpdateTest, Button5IsDisabledByEveryRunPastTheNameCheck) {
    goods(1, "Nokia", 4, 100);
    emptied({1});
    writeBook(texts.E_result, planogram);

    struct Case {
        const char* what;
        std::function<void()> prepare;
        std::string lastLine;
        std::vector<bool> button5Calls;
    };
    const std::string damaged = dir.file("damaged.xlsx");
    const std::string gone = dir.file("убрана.xlsx");
    const std::vector<Case> cases = {
        {"planogram that is gone", [&] { texts.E_result = gone; }, "  File " + InQuotes(gone) + " not found", {}},
        {"blank name", [&] { texts.E_result = "  "; }, "  result file name is empty", {}},
        {"name of the price workbook",
         [&] { texts.E_result = texts.E_price; },
         "  result file is the same as input file " + InQuotes(texts.E_price),
         {}},
        {"name of a sales workbook",
         [&] {
             tables.RangeReady = false;
             texts.E_result = texts.E_dirData2 + kSeparator + "02.11.2013.xlsx";
         },
         "  result file is the same as input file " + InQuotes(texts.E_dirData2 + kSeparator + "02.11.2013.xlsx"),
         {}},
        {"result that cannot be opened",
         [&] {
             std::ofstream(excel::Utf8Path(damaged)) << "damaged";
             texts.E_result = damaged;
         },
         "  Close programm \"MS Excel\"",
         {false}},
        {"date that is no date",
         [&] {
             tables.RangeReady = false;
             texts.DateStart = "32.13.2013";
         },
         "Close programm \"MS Excel\"",
         {false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const operations::WindowTexts saved = texts;
        window = {};
        window.button5 = true;
        c.prepare();
        tables.KeptPlanogram = texts.E_result;
        formula::UpdatePrices(excel, window, tables, texts, locale);
        EXPECT_EQ(window.log.back(), c.lastLine);
        EXPECT_EQ(window.button5Calls, c.button5Calls);
        EXPECT_EQ(window.button5, c.button5Calls.empty());
        texts = saved;
        tables.RangeReady = true;
        tables.KeptPlanogram = texts.E_result;
    }
    EXPECT_EQ(excel::KindOfPath(texts.E_price), excel::PathKind::Missing);
    EXPECT_EQ(FileBytes(damaged), "damaged");
}

// The workbook to fill is an input of the fill: moved away or renamed, it
// is reported as a missing input, nothing is connected or created, and the
// button stays for the moment it is back.
TEST_F(PriceUpdateTest, MissingResultIsReportedAndNothingIsCreated) {
    goods(1, "Nokia", 4, 100);
    emptied({1});
    formula::UpdatePrices(excel, window, tables, texts, locale);

    EXPECT_THAT(window.boxes, ElementsAre(testsupport::Box{"Файл " + InQuotes(texts.E_result) + " не найден",
                                                           excel::DialogType::Warning}));
    EXPECT_EQ(window.log.back(), "  File " + InQuotes(texts.E_result) + " not found");
    EXPECT_EQ(excel::KindOfPath(texts.E_result), excel::PathKind::Missing);
    EXPECT_EQ(state->applicationsCreated, 0);
    EXPECT_THAT(window.button5Calls, IsEmpty());
    EXPECT_TRUE(window.button5);
}

// The places belong to the planogram that the keep-goods run wrote: an
// output field naming another workbook (the stock table, the input
// planogram), or no keep-goods run behind the button, is refused before
// anything connects and the workbook named keeps its bytes; the same file
// under another spelling is filled.
TEST_F(PriceUpdateTest, OnlyThePlanogramTheKeepRunWroteIsFilled) {
    goods(1, "Nokia", 4, 100);
    emptied({1});
    const std::string kept = texts.E_result;
    const std::string stock = dir.file("Склад.xlsx");
    FakeSheet stockSheet;
    stockSheet.values[{5, 16}] = Variant(3.0);
    writeBook(stock, stockSheet);
    writeBook(kept, planogram);
    const std::string keptBytes = FileBytes(kept);
    const std::string stockBytes = FileBytes(stock);

    struct Case {
        const char* what;
        std::string result;
        std::string keptPlanogram;
        std::string box;
        std::string logLine;
    };
    const std::string advice = "«Оставить на витрине имеющийся товар»";
    const std::vector<Case> cases = {
        {"another workbook", stock, kept,
         "Выходной файл " + InQuotes(stock) + " не является планограммой, записанной операцией " + advice + ": " +
             InQuotes(kept) + ".\r\nУкажите этот файл или выполните " + advice + " снова.",
         "  result file is not the planogram of the keep-goods run " + InQuotes(kept)},
        {"no keep-goods run", kept, "", "Нет планограммы для заполнения.\r\nСначала выполните " + advice + ".",
         "  no planogram of a keep-goods run to fill"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        window = {};
        window.button5 = true;
        texts.E_result = c.result;
        tables.KeptPlanogram = c.keptPlanogram;
        formula::UpdatePrices(excel, window, tables, texts, locale);
        EXPECT_THAT(window.boxes, ElementsAre(testsupport::Box{c.box, excel::DialogType::Warning}));
        EXPECT_EQ(window.log.back(), c.logLine);
        EXPECT_EQ(state->applicationsCreated, 0);
        EXPECT_EQ(FileBytes(stock), stockBytes);
        EXPECT_EQ(FileBytes(kept), keptBytes);
        EXPECT_THAT(window.button5Calls, IsEmpty());
    }

    window = {};
    std::filesystem::create_directory(dir.path() / "sub");
    texts.E_result = excel::PathUtf8(dir.path() / "sub" / ".." / excel::Utf8Path("Планограмма новая.xlsx"));
    tables.KeptPlanogram = kept;
    formula::UpdatePrices(excel, window, tables, texts, locale);
    EXPECT_THAT(window.boxes, IsEmpty());
    const auto filled = InMemoryState::readBookFile(excel::Utf8Path(kept));
    ASSERT_TRUE(filled.has_value());
    EXPECT_EQ(filled->value(PlaceOf(1).row + 1, PlaceOf(1).col), Variant("Nokia"));
    EXPECT_EQ(FileBytes(stock), stockBytes);
}

// The price workbook is an input: a missing one is reported as the
// keep-goods run reports it, nothing is created in its place, and the run
// goes on with the prices the goods table has.
TEST_F(PriceUpdateTest, MissingPriceWorkbookIsReportedAndNotCreated) {
    goods(1, "Nokia", 4, 100);
    emptied({1});
    tables.RangeReady = false;
    std::filesystem::create_directory(excel::Utf8Path(texts.E_dirData2));
    for (const char* day : {"01.11.2013", "02.11.2013"}) {
        FakeSheet sales;
        sales.values[{2, 1}] = Variant(1.0);
        sales.values[{2, 3}] = Variant(2.0);
        InMemoryState::writeBookFile(excel::Utf8Path(texts.E_dirData2 + kSeparator + day + ".xlsx"), sales);
    }

    const FakeSheet result = run();

    EXPECT_THAT(window.boxes, ElementsAre(testsupport::Box{"Файл " + InQuotes(texts.E_price) + " не найден",
                                                           excel::DialogType::Warning}));
    EXPECT_THAT(window.log, Contains("  File " + InQuotes(texts.E_price) + " not found"));
    EXPECT_THAT(window.linesStarting("    Open file " + InQuotes(texts.E_price)), IsEmpty());
    EXPECT_EQ(excel::KindOfPath(texts.E_price), excel::PathKind::Missing);
    EXPECT_EQ(state->countCalls("Workbooks.call Add"), 0);
    EXPECT_EQ(nameAt(result, 1), "Nokia");
    EXPECT_EQ(priceAt(result, 1), Variant(100.0));
    EXPECT_FALSE(tables.RangeReady);  // priced without its price workbook: read again next time
}

TEST(SortGoods, DescendsByTheKeyThroughExchanges) {
    tables::WorkingTables tables;
    for (const auto& [code, count, price] :
         std::vector<std::tuple<int, int, double>>{{1, 5, 10}, {2, 7, 30}, {3, 5, 20}, {4, -1, 99}}) {
        tables.SklList.Append({QString(), QString(), count, code, price});
    }
    formula::SortGoods(tables, formula::SortKey::Price);
    std::vector<std::int64_t> codes;
    for (const auto& entry : tables.SklList) codes.push_back(entry.Code.number());
    EXPECT_THAT(codes, ElementsAre(4, 2, 3, 1));

    formula::SortGoods(tables, formula::SortKey::Count);
    codes.clear();
    for (const auto& entry : tables.SklList) codes.push_back(entry.Code.number());
    EXPECT_THAT(codes, ElementsAre(2, 3, 1, 4));
    for (std::int32_t i = 0; i < tables.SklList.size(); ++i)
        EXPECT_EQ(tables.FindGoodsByCode(tables.SklList[i].Code), i);
}

TEST(ZoneOfPlace, MiddleShelvesOfTheWindow) {
    using formula::PlaceZone;
    std::vector<int> first, second;
    for (int num = 1; num <= 96; ++num) {
        const PlaceZone zone = formula::ZoneOfPlace(static_cast<std::uint16_t>(num));
        if (zone == PlaceZone::First) first.push_back(num);
        if (zone == PlaceZone::Second) second.push_back(num);
    }
    std::vector<int> expectedFirst = {14, 15, 16, 22, 23, 24};
    for (int num = 41; num <= 56; ++num) expectedFirst.push_back(num);
    expectedFirst.insert(expectedFirst.end(), {73, 74, 75, 81, 82, 83});
    EXPECT_EQ(first, expectedFirst);
    EXPECT_EQ(second, (std::vector<int>{11, 12, 13, 19, 20, 21, 76, 77, 78, 84, 85, 86}));
}

}  // namespace
