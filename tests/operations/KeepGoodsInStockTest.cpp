// Keep goods in stock on the planogram against the in-memory server: the
// stock rows taken, the places kept and emptied, the log, Button5, and the
// runs that must end without touching any file.

#include "PlanogramSheets.h"

#include "support/FileBytes.h"
#include "support/InMemoryServer.h"
#include "support/OperationFixture.h"

#include "excel/Paths.h"
#include "operations/KeepGoodsInStock.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace {

using excel::DialogType;
using excel::Variant;
using operationstest::PlaceOf;
using operationstest::PutGoods;
using operationstest::PutPlace;
using testsupport::Box;
using testsupport::FakeSheet;
using testsupport::FileBytes;
using testsupport::InMemoryState;
using testsupport::InQuotes;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Compares column, row and place number in that order: IsPlace(13, 11, 43) is place 43 with its
// top cell in column 13, row 11.
MATCHER_P3(IsPlace, col, row, num, "") { return arg.Col == col && arg.Row == row && arg.Num == num; }

// Holds the steps the tests share: write the input workbooks, run the operation on the fixture's
// window and tables, read the result back. Window and tables last for a whole test, so a second
// run starts with whatever the first one left unless the test resets it.
class KeepGoodsTest : public testsupport::OperationFixture {
protected:
    // Sets paths only. Each test writes the inputs it needs, and no result file exists until a run
    // saves one, which lets tests take a missing result as proof that nothing was saved.
    void SetUp() override {
        texts.E_planogram = dir.file("Планограмма.xlsx");
        texts.E_sklad = dir.file("Склад.xls");
        texts.E_price = dir.file("Прайс.xlsx");
        texts.E_result = dir.file("Планограмма новая.xlsx");
    }

    void write(const std::string& path, const FakeSheet& sheet) {
        InMemoryState::writeBookFile(excel::Utf8Path(path), sheet);
    }
    // A result that cannot be read is a non-fatal failure and gives an empty sheet, so the checks
    // after it still run and may fail as a consequence. Look at the first failure.
    FakeSheet read(const std::string& path) {
        auto sheet = InMemoryState::readBookFile(excel::Utf8Path(path));
        EXPECT_TRUE(sheet.has_value()) << path;
        return sheet.value_or(FakeSheet{});
    }
    void run() { operations::KeepGoodsInStock(excel, window, tables, texts, locale); }
};

TEST_F(KeepGoodsTest, KeepsPlacesOfGoodsInStockAndEmptiesTheOthers) {
    // Of the five rows three count: 3 and 1 of the first code make 4, and the second code gives 2.
    // That is the "Count list = 2" in the log. The second code is stored as text and still has to
    // be found as a number.
    write(texts.E_sklad, operationstest::StockSheet({
                             {Variant(4600000000001.0), "Тел. Nokia 3310", Variant(3.0)},
                             {Variant("4600000000002"), "Тел. Samsung Galaxy A12", Variant(2.0)},
                             {Variant(103.0), "Тел. Apple iPhone 11", Variant(0.0)},  // none in stock
                             {Variant(104.0), "Чехол для Nokia", Variant(5.0)},       // not a phone
                             {Variant(4600000000001.0), "Тел. Nokia 3310 red", Variant(1.0)},
                         }));
    // The first price belongs to goods in stock. Code 105 is not in the stock table, so it adds a
    // third entry that has a price but neither name nor count.
    write(texts.E_price, operationstest::PriceSheet({{Variant(4600000000001.0), 1990.5}, {Variant(105.0), 500}}));

    FakeSheet planogram;
    PutGoods(planogram, 1, "nokia 3310");                                          // part of a key, other case: kept
    PutGoods(planogram, 2, "SAMSUNG GALAXY");                                      // kept
    PutGoods(planogram, 3, "Тел. Nokia 3310");                                     // the prefix is not in the key
    PutPlace(planogram, 4, Variant(4.0), Variant());                               // no name
    PutPlace(planogram, 5, Variant(), Variant("Apple iPhone 11"), Variant(10.0));  // not occupied
    // A single blank in the first cell is enough to make the place occupied, unlike the empty cell
    // of place 5. So place 6 is emptied and place 5 is left alone, although both name the same
    // goods.
    PutPlace(planogram, 6, Variant(" "), Variant("Apple iPhone 11"), Variant(10.0));
    PutGoods(planogram, 43, "Apple iPhone 11");
    PutGoods(planogram, 96, "Чехол");
    write(texts.E_planogram, planogram);
    const std::string planogramBytes = FileBytes(texts.E_planogram);

    run();

    // The log fixes the order of the run: the inputs are checked before the program is opened,
    // then come stock, prices and planogram. The five "is not" lines belong to places 3, 4, 6, 43
    // and 96. After the save the open workbook goes by the result's name, so that is the name in
    // the closing line.
    EXPECT_THAT(
        window.log,
        ElementsAre("Run operation Testing and Deleting", "  File " + InQuotes(texts.E_planogram) + " exists",
                    "  File " + InQuotes(texts.E_sklad) + " exists", "  File " + InQuotes(texts.E_price) + " exists",
                    "  Open programm \"MS Excel\"", "    Open file " + InQuotes(texts.E_sklad),
                    "      Start position list = 5", "      Count list = 2",
                    "    Close file " + InQuotes(texts.E_sklad), "    Open file " + InQuotes(texts.E_price),
                    "    Close file " + InQuotes(texts.E_price), "    Open file " + InQuotes(texts.E_planogram),
                    "        is not \"Тел. Nokia 3310\"", "        is not \"\"", "        is not \"Apple iPhone 11\"",
                    "        is not \"Apple iPhone 11\"", "        is not \"Чехол\"",
                    "    Save file as " + InQuotes(texts.E_result), "    Close file " + InQuotes(texts.E_result),
                    "    Execute file " + InQuotes(texts.E_result), "  Close programm \"MS Excel\""));
    EXPECT_THAT(window.boxes, IsEmpty());
    EXPECT_THAT(window.opened, ElementsAre(texts.E_result));

    // Place 43 is group K, second shelf, third column: M11 to M13.
    EXPECT_THAT(tables.PlaceList, ElementsAre(IsPlace(4, 8, 3), IsPlace(5, 8, 4), IsPlace(7, 8, 6), IsPlace(13, 11, 43),
                                              IsPlace(27, 17, 96)));
    EXPECT_TRUE(window.button5);
    // Button5 is switched off first and on again once places have been emptied. Checking the calls
    // and not just the final state shows that an earlier run's permission does not last into this
    // one.
    EXPECT_THAT(window.button5Calls, ElementsAre(false, true));
    EXPECT_EQ(tables.KeptPlanogram, texts.E_result);

    // The 13-digit codes stay apart; one code's rows add up under the first name.
    ASSERT_EQ(tables.SklList.size(), 3);
    // Codes of this length do not fit into 32 bits, whose largest unsigned value is 4294967295.
    EXPECT_EQ(tables.SklList[0].Code, 4600000000001);
    EXPECT_EQ(tables.SklList[0].Name, QStringLiteral(" Nokia 3310"));
    // The key is the name in lower case with its leading blank kept. A place matches when its name
    // is part of a key, which is why "nokia 3310" on the planogram finds this entry.
    EXPECT_EQ(tables.SklList[0].Key, QStringLiteral(" nokia 3310"));
    EXPECT_EQ(tables.SklList[0].Count, 4);
    EXPECT_EQ(tables.SklList[0].Price, 1990.5);
    EXPECT_EQ(tables.SklList[1].Code, 4600000000002);
    EXPECT_EQ(tables.SklList[1].Count, 2);
    EXPECT_EQ(tables.SklList[2].Code, 105);  // a price only
    EXPECT_TRUE(tables.SklList[2].Name.isEmpty());

    const FakeSheet result = read(texts.E_result);
    // Emptying covers the three rows of a place and leaves empty strings in them, not unset cells,
    // so the comparison is with an empty string.
    for (const int num : {3, 4, 6, 43, 96}) {
        const auto at = PlaceOf(num);
        for (int r = at.row; r <= at.row + 2; ++r)
            EXPECT_EQ(result.value(r, at.col), Variant(std::string())) << "place " << num << " row " << r;
    }
    // Place 5 names goods that are out of stock but was not occupied, so its cells must come
    // through unchanged just like those of the two kept places.
    for (const int num : {1, 2, 5}) {
        const auto at = PlaceOf(num);
        for (int r = at.row; r <= at.row + 2; ++r)
            EXPECT_EQ(result.value(r, at.col), planogram.value(r, at.col)) << "place " << num;
    }
    // The output has a path of its own here, so the input planogram must not change by a single
    // byte.
    EXPECT_EQ(FileBytes(texts.E_planogram), planogramBytes);
}

// A stock table that was read but holds no phones in stock is a valid result: one row is no phone,
// the other has a count of 0. The run goes on with an empty list and empties both occupied places,
// where an unreadable table would end it.
TEST_F(KeepGoodsTest, StockWithoutPhonesEmptiesEveryOccupiedPlace) {
    write(texts.E_sklad, operationstest::StockSheet(
                             {{Variant(1.0), "Чехол", Variant(5.0)}, {Variant(2.0), "Тел. Nokia", Variant(0.0)}}));
    write(texts.E_price, operationstest::PriceSheet({}));
    FakeSheet planogram;
    PutGoods(planogram, 10, "Nokia");
    PutGoods(planogram, 70, "Чехол");
    write(texts.E_planogram, planogram);

    run();

    EXPECT_THAT(window.linesStarting("      Count list"), ElementsAre("      Count list = 0"));
    EXPECT_THAT(tables.PlaceList, ElementsAre(IsPlace(PlaceOf(10).col, 11, 10), IsPlace(PlaceOf(70).col, 8, 70)));
    EXPECT_TRUE(window.button5);
}

// A goods is in stock by its summed count: rows that cancel out or a
// negative balance leave an entry, but its place is emptied all the same,
// and the price update then has nothing to put back there.
TEST_F(KeepGoodsTest, GoodsWhoseRowsSumToZeroOrBelowLoseTheirPlace) {
    // The sums are 1 - 1 = 0 for code 1, -2 for code 2, 4 - 3 = 1 for code 3 and 2 for code 4. All
    // four stay in the list, but only the last two count as in stock.
    write(texts.E_sklad, operationstest::StockSheet({
                             {Variant(1.0), "Тел. Nokia 3310", Variant(1.0)},
                             {Variant(1.0), "Тел. Nokia 3310", Variant(-1.0)},   // sold the last one
                             {Variant(2.0), "Тел. Samsung A12", Variant(-2.0)},  // a negative balance
                             {Variant(3.0), "Тел. Samsung A12 blue", Variant(4.0)},
                             {Variant(3.0), "Тел. Samsung A12 blue", Variant(-3.0)},  // one left
                             {Variant(4.0), "Тел. Apple iPhone 11", Variant(2.0)},
                         }));
    write(texts.E_price, operationstest::PriceSheet({}));
    FakeSheet planogram;
    PutGoods(planogram, 1, "Nokia 3310");
    // The first entry that holds the name has none, a later one has stock.
    PutGoods(planogram, 2, "Samsung A12");
    // This name is held by the key of code 3 alone, which has one left. "Samsung A12" is held by
    // the keys of codes 2 and 3, so the search must not stop at the first match with its -2.
    PutGoods(planogram, 3, "Samsung A12 blue");
    PutGoods(planogram, 4, "Apple iPhone 11");
    write(texts.E_planogram, planogram);

    run();

    EXPECT_THAT(window.boxes, IsEmpty());
    EXPECT_THAT(window.linesStarting("        is not"), ElementsAre("        is not \"Nokia 3310\""));
    EXPECT_THAT(tables.PlaceList, ElementsAre(IsPlace(PlaceOf(1).col, 8, 1)));
    ASSERT_EQ(tables.SklList.size(), 4);
    EXPECT_EQ(tables.SklList[0].Count, 0);
    EXPECT_EQ(tables.SklList[1].Count, -2);
    const FakeSheet result = read(texts.E_result);
    // Place 1 takes up rows 8 to 10. For the kept places below, the middle row is compared, which
    // is the one holding the name.
    for (int r = 8; r <= 10; ++r) EXPECT_EQ(result.value(r, PlaceOf(1).col), Variant(std::string()));
    for (const int num : {2, 3, 4})
        EXPECT_EQ(result.value(9, PlaceOf(num).col), planogram.value(9, PlaceOf(num).col)) << num;

    // With only the goods of no stock left, their places go as well.
    window = {};
    // Only the stock changes for the second run. The first run saved to a separate file, so the
    // planogram it reads still has all four places filled.
    write(texts.E_sklad, operationstest::StockSheet({
                             {Variant(1.0), "Тел. Nokia 3310", Variant(1.0)},
                             {Variant(1.0), "Тел. Nokia 3310", Variant(-1.0)},
                             {Variant(2.0), "Тел. Samsung A12", Variant(-2.0)},
                         }));

    run();

    // The first two names match entries with sums of 0 and -2. The other two match no entry, as
    // their rows are gone from the stock table. All four places end up empty.
    EXPECT_THAT(window.linesStarting("        is not"),
                ElementsAre("        is not \"Nokia 3310\"", "        is not \"Samsung A12\"",
                            "        is not \"Samsung A12 blue\"", "        is not \"Apple iPhone 11\""));
    EXPECT_EQ(tables.PlaceList.size(), 4u);
}

// Codes that are not whole numbers are goods of their own, each known by
// its code's text, and goods without a code by their names: none of them
// merges into another (which kept one name and emptied the places of the
// others although they were in stock). Rows of one such code still add up,
// and the price workbook prices a text code as it prices a number.
TEST_F(KeepGoodsTest, GoodsWhoseCodesAreNoNumbersStayApart) {
    // Eight rows make six entries: the two rows of УТ-0001 add up to 4 and the two of "Луч" to 3.
    // A code of blanks counts as no code, so "Звезда" is known by its name, like "Луч".
    write(texts.E_sklad, operationstest::StockSheet({
                             {Variant("УТ-0001"), "Тел. Вега X2", Variant(3.0)},
                             {Variant("УТ-0002"), "Тел. Орион 5", Variant(2.0)},
                             {Variant(), "Тел. Луч", Variant(1.0)},
                             {Variant("  "), "Тел. Звезда", Variant(4.0)},
                             {Variant("УТ-0001 "), "Тел. Вега X2", Variant(1.0)},  // the same code, blanks aside
                             {Variant(), "Тел. Луч", Variant(2.0)},                // the same goods without a code
                             {Variant(12.5), "Тел. Заря", Variant(5.0)},
                             {Variant("0"), "Тел. Ноль", Variant(1.0)},
                         }));
    // Zero is a number here and text in the stock table, yet both must lead to the same entry,
    // which gets the price 10.
    write(texts.E_price, operationstest::PriceSheet({{Variant("УТ-0002"), 7000}, {Variant(0.0), 10}}));
    FakeSheet planogram;
    const char* names[] = {"Вега X2", "Орион 5", "Луч", "Звезда", "Заря", "Ноль"};
    for (int num = 1; num <= 6; ++num) PutGoods(planogram, num, names[num - 1]);
    write(texts.E_planogram, planogram);

    run();

    EXPECT_THAT(window.boxes, IsEmpty());
    EXPECT_THAT(window.linesStarting("        is not"), IsEmpty());
    EXPECT_THAT(tables.PlaceList, IsEmpty());
    EXPECT_THAT(window.linesStarting("      Count list"), ElementsAre("      Count list = 6"));
    ASSERT_EQ(tables.SklList.size(), 6);
    // Looks an entry up by its code and fails the test when there is none. The index is then
    // raised from -1 to 0 so that the return stays within the list, which relies on the size check
    // just before.
    const auto entry = [&](const tables::GoodsCode& code) -> const tables::SklInfo& {
        const std::int32_t index = tables.FindGoodsByCode(code);
        EXPECT_GE(index, 0);
        return tables.SklList[std::max(index, 0)];
    };
    EXPECT_EQ(entry(tables::GoodsCode::OfText("УТ-0001")).Name, QStringLiteral(" Вега X2"));
    EXPECT_EQ(entry(tables::GoodsCode::OfText("УТ-0001")).Count, 4);
    EXPECT_EQ(entry(tables::GoodsCode::OfText("УТ-0002")).Name, QStringLiteral(" Орион 5"));
    EXPECT_EQ(entry(tables::GoodsCode::OfText("УТ-0002")).Price, 7000);
    // A code made from a name uses the name as it is after the prefix is cut, so the leading blank
    // belongs to it.
    EXPECT_EQ(entry(tables::GoodsCode::OfName(" Луч")).Count, 3);
    EXPECT_EQ(entry(tables::GoodsCode::OfName(" Звезда")).Count, 4);
    // The number 12.5 is known by its text with a decimal comma.
    EXPECT_EQ(entry(tables::GoodsCode::OfText("12,5")).Name, QStringLiteral(" Заря"));
    EXPECT_EQ(entry(0).Name, QStringLiteral(" Ноль"));  // the whole number 0 is a code like any other
    EXPECT_EQ(entry(0).Price, 10);
}

TEST_F(KeepGoodsTest, RunThatEmptiesNothingLeavesButton5Disabled) {
    // What an earlier run left is dropped first.
    tables.SklList.Append({QStringLiteral("old"), QStringLiteral("old"), 1, 99, 0});
    // A place left from an earlier run, with Button5 on to match. Without these leftovers the
    // checks for an empty list and a disabled button would pass even if the run never reset
    // anything.
    tables.PlaceList.push_back({2, 8, 1});
    window.button5 = true;
    write(texts.E_sklad, operationstest::StockSheet({{Variant(7.0), "Тел. Nokia 3310", Variant(1.0)}}));
    write(texts.E_price, operationstest::PriceSheet({}));
    FakeSheet planogram;
    PutGoods(planogram, 1, "Nokia");
    write(texts.E_planogram, planogram);

    run();

    EXPECT_THAT(tables.PlaceList, IsEmpty());
    ASSERT_EQ(tables.SklList.size(), 1);
    EXPECT_EQ(tables.SklList[0].Code, 7);
    EXPECT_FALSE(window.button5);
    // The result is saved even though no place was emptied, but it is not remembered as the kept
    // planogram: there is nothing for a price update to fill in.
    EXPECT_THAT(tables.KeptPlanogram, IsEmpty());
    EXPECT_EQ(read(texts.E_result).value(9, 2), Variant("Nokia"));
}

// A stock table that could not be read must not pass for an empty one: the
// run ends after the reader's report, before prices and the planogram.
TEST_F(KeepGoodsTest, UnreadableStockTableEndsTheRunWithNothingSaved) {
    // One way for the stock table to fail. The tail holds the log lines that follow the opening of
    // the program, since everything before that is the same in both cases.
    struct Case {
        const char* what;
        bool damaged;  // a file the server cannot open; else no numbering row
        std::vector<std::string> tail;
        Box box;
    };
    write(texts.E_price, operationstest::PriceSheet({}));
    FakeSheet planogram;
    PutGoods(planogram, 1, "Nokia");
    write(texts.E_planogram, planogram);
    const std::string planogramBytes = FileBytes(texts.E_planogram);

    // The damaged file never opens, so its log has a reason and no closing line. The other file
    // opens normally and must be closed again before the run ends.
    const std::vector<Case> cases = {
        {"damaged",
         true,
         {"    File " + InQuotes(texts.E_sklad) + " not open",
          "    Reason: cannot open " + texts.E_sklad + ": damaged or not a workbook", "  Close programm \"MS Excel\""},
         {"Не удалось открыть файл " + InQuotes(texts.E_sklad), DialogType::Warning}},
        {"no numbering row",
         false,
         {"    Open file " + InQuotes(texts.E_sklad), "      Start position not found",
          "    Close file " + InQuotes(texts.E_sklad), "  Close programm \"MS Excel\""},
         {"Не удалось найти начало листа, возможно  выбран не верный файл", DialogType::Warning}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts with an empty window, so log, boxes and Button5 calls belong to one
        // run. The stock file is written anew, while price and planogram serve both cases.
        window = {};
        if (c.damaged) {
            std::ofstream(excel::Utf8Path(texts.E_sklad), std::ios::binary) << "PK\x03\x04 not a workbook";
        } else {
            // The sheet has a phone name in it but no numbering row, so the reader finds no start
            // for the list. It must report that instead of returning zero goods, which would empty
            // the whole planogram.
            FakeSheet noNumbering;
            noNumbering.values[{5, 4}] = Variant("Тел. Nokia");
            write(texts.E_sklad, noNumbering);
        }
        const std::string stockBytes = FileBytes(texts.E_sklad);

        run();

        std::vector<std::string> expected = {
            "Run operation Testing and Deleting", "  File " + InQuotes(texts.E_planogram) + " exists",
            "  File " + InQuotes(texts.E_sklad) + " exists", "  File " + InQuotes(texts.E_price) + " exists",
            "  Open programm \"MS Excel\""};
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(window.log, expected);
        EXPECT_THAT(window.boxes, ElementsAre(c.box));
        EXPECT_THAT(tables.PlaceList, IsEmpty());
        // A single call that disables the button: the run switched it off at the start and ended
        // without switching it on.
        EXPECT_THAT(window.button5Calls, ElementsAre(false));
        EXPECT_THAT(window.opened, IsEmpty());
        EXPECT_EQ(excel::KindOfPath(texts.E_result), excel::PathKind::Missing);
        EXPECT_EQ(FileBytes(texts.E_sklad), stockBytes);
        EXPECT_EQ(FileBytes(texts.E_planogram), planogramBytes);
        // The program has to be closed on the failing path too, as the last log line says; this
        // checks the connection itself.
        EXPECT_FALSE(excel.Connected);
    }
}

TEST_F(KeepGoodsTest, PlanogramThatCannotBeOpenedIsLeftAsItIs) {
    write(texts.E_sklad, operationstest::StockSheet({{Variant(7.0), "Тел. Nokia", Variant(1.0)}}));
    write(texts.E_price, operationstest::PriceSheet({}));
    // The words are just content that is no workbook. The server therefore reports the file as
    // damaged, not as locked.
    std::ofstream(excel::Utf8Path(texts.E_planogram), std::ios::binary) << "locked by another program";
    const std::string planogramBytes = FileBytes(texts.E_planogram);

    run();

    EXPECT_THAT(window.boxes,
                ElementsAre(Box{"Не удалось открыть файл " + InQuotes(texts.E_planogram), DialogType::Warning}));
    // Stock and prices were read without trouble, so only the last three lines tell of the
    // failure. Going back three from the end needs a log of at least that length.
    const std::vector<std::string> tail(window.log.end() - 3, window.log.end());
    EXPECT_THAT(tail, ElementsAre("    File not open",
                                  "    Reason: cannot open " + texts.E_planogram + ": damaged or not a workbook",
                                  "  Close programm \"MS Excel\""));
    EXPECT_EQ(FileBytes(texts.E_planogram), planogramBytes);
    EXPECT_EQ(excel::KindOfPath(texts.E_result), excel::PathKind::Missing);
    EXPECT_THAT(window.button5Calls, ElementsAre(false));
}

// The output may be the planogram itself, which the run then changes in place. The stock and price
// workbooks are refused as output, because saving there would replace an input with a planogram.
TEST_F(KeepGoodsTest, OutputMayReplaceThePlanogramButNoOtherInput) {
    write(texts.E_sklad, operationstest::StockSheet({{Variant(7.0), "Тел. Nokia", Variant(1.0)}}));
    write(texts.E_price, operationstest::PriceSheet({}));
    FakeSheet planogram;
    PutGoods(planogram, 1, "Nokia");
    PutGoods(planogram, 2, "Apple");
    write(texts.E_planogram, planogram);
    // Kept aside because the loop points the output field at an input; each pass starts by putting
    // this path back.
    const std::string result = texts.E_result;

    // Each refused run follows one that left places to fill: the refused one
    // leaves none, or the price update would fill them into whatever the
    // output field now names.
    for (const std::string* input : {&texts.E_sklad, &texts.E_price}) {
        SCOPED_TRACE(*input);
        texts.E_result = result;
        run();
        // Goods "Apple" are not in stock, so this run empties place 2 and enables Button5. That
        // gives the refused run something to clear, and the assertion makes sure of it.
        ASSERT_TRUE(window.button5);
        window = {};
        const std::string bytes = FileBytes(*input);
        // The count of applications created must be the same after the refused run, which shows
        // that the paths are compared before the program is started.
        const int applications = state->applicationsCreated;
        texts.E_result = *input;
        run();
        EXPECT_EQ(window.log.back(), "  result file is the same as input file " + InQuotes(*input));
        ASSERT_EQ(window.boxes.size(), 1u);
        EXPECT_EQ(state->applicationsCreated, applications);
        EXPECT_EQ(FileBytes(*input), bytes);
        EXPECT_THAT(window.button5Calls, ElementsAre(false));
        EXPECT_THAT(tables.KeptPlanogram, IsEmpty());
    }

    window = {};
    // The earlier runs saved elsewhere, so the planogram still has "Apple" in place 2. The check
    // below reads the name's row of that place in the planogram file, where it must now be empty.
    texts.E_result = texts.E_planogram;
    run();
    EXPECT_THAT(window.boxes, IsEmpty());
    EXPECT_EQ(read(texts.E_planogram).value(PlaceOf(2).row + 1, PlaceOf(2).col), Variant(std::string()));
    EXPECT_TRUE(window.button5);
    EXPECT_EQ(tables.KeptPlanogram, texts.E_planogram);
}

// The prefix is cut when nothing but blanks stands before it, and those blanks go with it. The
// blank after the dot stays, so "Тел. Nokia 3310" becomes " Nokia 3310". A name without the prefix
// keeps its own leading blank, and one that is nothing but the prefix becomes empty.
TEST(GoodsDisplayName, CutsOnlyTheTelPrefix) {
    const std::vector<std::pair<QString, QString>> cases = {
        {QStringLiteral("Тел. Nokia 3310"), QStringLiteral(" Nokia 3310")},
        {QStringLiteral("  Тел. Nokia 3310"), QStringLiteral(" Nokia 3310")},  // blanks before it go too
        {QStringLiteral("\tТел.Nokia"), QStringLiteral("Nokia")},
        {QStringLiteral("Тел."), QString()},
        {QStringLiteral("Смартфон Тел. X1"), QStringLiteral("Смартфон Тел. X1")},  // kept whole
        {QStringLiteral("Тел Nokia"), QStringLiteral("Тел Nokia")},
        {QStringLiteral(" Nokia"), QStringLiteral(" Nokia")},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(operations::GoodsDisplayName(name), expected) << name.toStdString();
}

// Setting a price for code 5 makes an entry without a name. The first stock row names it, the
// second adds to the count and leaves the name: 2 + 3 = 5, with the price still 120. A row with
// count 0 makes no entry, so code 6 is not found, but a negative count does, so code 7 has -1.
TEST(AddStock, AddsCountsByCodeAndNamesEntriesThatOnlyKnewAPrice) {
    tables::WorkingTables tables;
    tables.SetPrice(5, 120.0);
    operations::AddStock(tables, QStringLiteral("Тел. Nokia"), 0, 6);  // no stock: nothing
    operations::AddStock(tables, QStringLiteral("Тел. Apple iPhone"), 2, 5);
    operations::AddStock(tables, QStringLiteral("Тел. Apple iPhone SE"), 3, 5);
    operations::AddStock(tables, QStringLiteral("Тел. Nokia"), -1, 7);

    ASSERT_EQ(tables.SklList.size(), 2);
    EXPECT_EQ(tables.SklList[0].Name, QStringLiteral(" Apple iPhone"));
    EXPECT_EQ(tables.SklList[0].Key, QStringLiteral(" apple iphone"));
    EXPECT_EQ(tables.SklList[0].Count, 5);
    EXPECT_EQ(tables.SklList[0].Price, 120.0);
    EXPECT_EQ(tables.SklList[1].Code, 7);
    EXPECT_EQ(tables.SklList[1].Count, -1);
    EXPECT_EQ(tables.FindGoodsByCode(6), -1);
}

}  // namespace
