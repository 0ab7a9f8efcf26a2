// Keep goods in stock and the price update end to end against a real
// LibreOffice server, on formatted planogram workbooks (borders, fills, a
// merged title) in both file formats, and on inputs that exist but cannot be
// opened.

#include "OfficeWorkbooks.h"

#include "support/ReasonLine.h"
#include "support/RecordingWindow.h"
#include "support/TempDir.h"

#include "excel/ExcelCom.h"
#include "excel/Paths.h"
#include "formula/PriceUpdate.h"
#include "operations/KeepGoodsInStock.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

namespace {

namespace fs = std::filesystem;
using operationstest::Dump;
using operationstest::Fixtures;
using testsupport::InQuotes;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Colours as the program and Excel keep them (red in the low byte) and as
// the office reports a cell's background (red in the high byte).
constexpr std::int32_t kExcelRed = 0x0000FF;
constexpr std::int32_t kExcelGreen = 0x00FF00;
constexpr std::int32_t kExcelBlue = 0xFF0000;
constexpr int kOfficeRed = 0xFF0000;
constexpr int kOfficeBlue = 0x0000FF;
constexpr int kPlaceFill = 0xDDDDDD;  // the fixture's price cells

// Fingerprint of a file's bytes, taken before and after a run to show that the run did not rewrite
// it. A file that cannot be opened gives the word "unreadable", which differs from every hex
// digest.
std::string Sha256(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) return "unreadable";
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex().toStdString();
}

// The three cells of a place, as the office names them.
std::vector<std::string> PlaceCells(int num) {
    // Places stand in three groups of 32, each four rows of eight, with three sheet rows to a
    // place. Place 43: i = 42, group 1 with base 10, 42 % 8 = 2, so column 13; the row is 8 + 3 *
    // (10 / 8) = 11, which gives M11, M12 and M13.
    static const int groupBase[] = {1, 10, 19};
    const int i = num - 1;
    const int col = groupBase[i / 32] + i % 8 + 1;
    const int row = 8 + 3 * ((i % 32) / 8);
    std::string letters;
    // Column letters have no zero digit, hence the c - 1 in both steps. Column 27, as for place
    // 96: 26 % 26 gives 'A' and c becomes 1, which gives a second 'A' in front and then 0, so
    // "AA".
    for (int c = col; c > 0; c = (c - 1) / 26) letters.insert(letters.begin(), char('A' + (c - 1) % 26));
    return {letters + std::to_string(row), letters + std::to_string(row + 1), letters + std::to_string(row + 2)};
}

// GoogleTest builds a new fixture object for each test, so files, server connection, tables and
// window start fresh. Operations within one test share them, which is how the price update gets to
// know the places emptied before it. Members are destroyed in reverse order, so excel goes before
// the folder its workbooks lie in.
class PlanogramOnLibreOffice : public ::testing::Test {
protected:
    // Runs again for the parameterised suite derived from this class; the helper makes a Qt
    // application only when there is none, so a repeated call does not create a second one.
    static void SetUpTestSuite() { operationstest::UseLibreOfficeAsExcel(); }

    void SetUp() override {
        // The default locale is shared by the whole process, so it is set before each test rather
        // than relied on from an earlier one. The same locale is also passed to the operations
        // directly.
        QLocale::setDefault(locale);
        ASSERT_TRUE(fs::exists(Fixtures() / ".complete"));
    }

    // Works for a single workbook and, through the recursive option, for the folder of sales
    // workbooks. An existing target file makes the copy throw, so a test uses each name once. The
    // path comes back as UTF-8 text, the form the window's fields hold.
    std::string copy(const std::string& fixture, const std::string& name) {
        const fs::path target = dir.path() / excel::Utf8Path(name);
        fs::copy(Fixtures() / fixture, target, fs::copy_options::recursive);
        return excel::PathUtf8(target);
    }

    // Fills the window's fields as a user would. The extension chooses the format of the
    // planogram, the stock table and the result; the price and sales workbooks are .xlsx in either
    // case. E_result only names a file: nothing exists there until a run saves it.
    operations::WindowTexts planogramTexts(const std::string& ext) {
        operations::WindowTexts t;
        t.E_planogram = copy("planogram" + ext, "Планограмма" + ext);
        t.E_sklad = copy("stock" + ext, "Склад" + ext);
        t.E_price = copy("price.xlsx", "Прайс.xlsx");
        t.E_result = dir.file("Планограмма новая" + ext);
        t.E_dirData2 = copy("sales", "Продажи");
        t.CBDate2 = ".xlsx";
        t.DateStart = "01.11.2013";
        t.DateFinish = "02.11.2013";
        return t;
    }

    QLocale locale{QLocale::Russian, QLocale::Russia};
    testsupport::TempDir dir;
    excel::TExcel excel;
    tables::WorkingTables tables;
    testsupport::RecordingWindow window;
};

// The parameter is the file extension with its dot, so it can be appended directly to fixture and
// output names.
class KeepGoodsThenPriceUpdate : public PlanogramOnLibreOffice, public ::testing::WithParamInterface<std::string> {};

TEST_P(KeepGoodsThenPriceUpdate, EmptiesAndRefillsTheWindowKeepingItsFormatting) {
    const std::string ext = GetParam();
    operations::WindowTexts texts = planogramTexts(ext);
    // Rules and colours pair up by position. In the expected figures below, goods at 100 and 200
    // fall under the first rule and come out 10 % dearer on red, goods at 50 under the third and
    // come out 20 % cheaper on blue. No expected cell takes the second rule's green.
    texts.formulas = {"R>=100=>10", "C>20=>5", "R=50=>-20"};
    texts.formulaColors = {kExcelRed, kExcelGreen, kExcelBlue};
    const std::vector<std::string> inputs = {texts.E_planogram, texts.E_sklad, texts.E_price,
                                             texts.E_dirData2 + "/01.11.2013.xlsx",
                                             texts.E_dirData2 + "/02.11.2013.xlsx"};
    std::map<std::string, std::string> hashes;
    // Taken before either operation runs, so the comparison further down covers both of them
    // together.
    for (const std::string& input : inputs) hashes[input] = Sha256(input);

    // Keep goods in stock.
    operations::KeepGoodsInStock(excel, window, tables, texts, locale);

    EXPECT_THAT(window.boxes, IsEmpty());
    EXPECT_THAT(window.linesStarting("      Count list"), ElementsAre("      Count list = 9"));
    // Nine lines for nine emptied places. A name that stands at several places is logged once for
    // each of them, and a blank name is logged too, as empty quotes.
    EXPECT_THAT(
        window.linesStarting("        is not"),
        ElementsAre("        is not \"Тел. Nokia 3310\"", "        is not \"\"", "        is not \"Apple iPhone 11\"",
                    "        is not \"Apple iPhone 11\"", "        is not \"Apple iPhone 11\"",
                    "        is not \"Apple iPhone 11\"", "        is not \"Чехол для Nokia\"",
                    "        is not \"Apple\"", "        is not \"Apple iPhone 11\""));
    std::vector<int> emptied;
    for (const tables::PlaceInfo& place : tables.PlaceList) emptied.push_back(place.Num);
    EXPECT_THAT(emptied, ElementsAre(3, 4, 6, 10, 11, 14, 15, 41, 43));
    // An assertion rather than an expectation, because the next lines read element 8 and a shorter
    // list would be indexed past its end.
    ASSERT_EQ(tables.PlaceList.size(), 9u);
    EXPECT_EQ(tables.PlaceList[8].Col, 13);  // place 43: column M, rows 11 to 13
    EXPECT_EQ(tables.PlaceList[8].Row, 11);
    EXPECT_TRUE(window.button5);
    EXPECT_THAT(window.opened, ElementsAre(texts.E_result));
    // The price update writes into this same result file, so the state between the two runs has to
    // be copied aside now to be compared later.
    const std::string afterKeep = dir.file("после проверки" + ext);
    fs::copy_file(excel::Utf8Path(texts.E_result), excel::Utf8Path(afterKeep));

    // The price update on its output.
    window = {};
    // The fresh window has lost what the first run left in it, so the button is switched on again
    // by hand; the checks below then see the update itself switch it off.
    window.button5 = true;
    formula::UpdatePrices(excel, window, tables, texts, locale);

    EXPECT_THAT(window.boxes, IsEmpty());
    // Places are filled in a different order from the one they were emptied in. The three goods
    // that the rules colour come first, then the others by falling count: 9, 8, 7, 6, 4, 1.
    EXPECT_THAT(
        window.linesStarting("       num["),
        ElementsAre("       num[14] as \" Nokia 3310\" is count = 3",
                    "       num[15] as \" Samsung Galaxy A12\" is count = 2",
                    "       num[41] as \" Xiaomi Redmi 9\" is count = 5",
                    "       num[43] as \" Alcatel 1\" is count = 9", "       num[11] as \" ZTE Blade\" is count = 8",
                    "       num[3] as \" Motorola G9\" is count = 7", "       num[4] as \" Realme C11\" is count = 6",
                    "       num[6] as \" Honor 8X\" is count = 4", "       num[10] as \" Vivo Y11\" is count = 1"));
    EXPECT_EQ(window.position, 7);
    // A second click is impossible until the next keep-goods run.
    EXPECT_FALSE(window.button5);
    EXPECT_THAT(window.button5Calls, ElementsAre(false));

    for (const std::string& input : inputs) EXPECT_EQ(Sha256(input), hashes[input]) << input;

    // Three states of one planogram, read in a single run of the script: as the user had it, after
    // keeping goods, and after the price update. The result is looked up by the same path texts
    // that are passed in.
    const QJsonObject dumps = Dump({texts.E_planogram, afterKeep, texts.E_result});
    const QJsonObject before = dumps[QString::fromStdString(texts.E_planogram)].toObject();
    const QJsonObject kept = dumps[QString::fromStdString(afterKeep)].toObject();
    const QJsonObject filled = dumps[QString::fromStdString(texts.E_result)].toObject();
    // Without these stops a failed dump would leave nothing to loop over, and the cell by cell
    // comparison would pass without comparing a single cell.
    ASSERT_FALSE(before.isEmpty());
    ASSERT_FALSE(kept.isEmpty());
    ASSERT_FALSE(filled.isEmpty());

    // The title stays merged, and every border, fill and bold face stays.
    EXPECT_EQ(before["merged"].toArray(), QJsonArray({QStringLiteral("B2:AA3")}));
    EXPECT_EQ(kept["merged"], before["merged"]);
    EXPECT_EQ(filled["merged"], before["merged"]);
    std::set<std::string> emptiedCells;
    for (const int num : emptied)
        for (const std::string& cell : PlaceCells(num)) emptiedCells.insert(cell);
    // Index 2 is the price cell of a place. These three get a rule colour, so they are left out of
    // the format comparison after the price update; their background is checked against the table
    // of written goods instead.
    std::set<std::string> pricedCells = {PlaceCells(14)[2], PlaceCells(15)[2], PlaceCells(41)[2]};
    const QJsonObject beforeCells = before["cells"].toObject();
    for (auto it = beforeCells.begin(); it != beforeCells.end(); ++it) {
        const std::string name = it.key().toStdString();
        const QJsonObject was = it.value().toObject();
        const QJsonObject now = kept["cells"].toObject()[it.key()].toObject();
        // After keeping goods the formats must match in every cell, the emptied ones included:
        // emptying a place removes its contents and leaves its look.
        for (const char* format : {"bg", "borders", "bold"}) {
            EXPECT_EQ(now[format], was[format]) << name << " " << format << " after keeping goods";
            if (!pricedCells.count(name)) {
                EXPECT_EQ(filled["cells"].toObject()[it.key()].toObject()[format], was[format])
                    << name << " " << format << " after the price update";
            }
        }
        // An emptied cell may have neither key. For the other cells a key missing on both sides
        // gives two undefined values, which compare equal, so blank cells of the original need no
        // case of their own.
        if (emptiedCells.count(name)) {
            EXPECT_FALSE(now.contains("text") || now.contains("value")) << name << " is not blank";
        } else {
            EXPECT_EQ(now["text"], was["text"]) << name;
            EXPECT_EQ(now["value"], was["value"]) << name;
        }
    }

    // What the price update wrote: number, name, price, and the rule colours
    // on the price cells of the rules' goods.
    struct Written {
        int num;
        const char* name;
        double price;
        int background;
    };
    // Same order as the log lines above. 110.00000000000001 is what 1.1 * 100 gives in a double;
    // the other rule prices are written as products for the same reason. Goods that no rule
    // matches keep their plain price and the fixture's fill.
    const std::vector<Written> written = {
        {14, " Nokia 3310", 110.00000000000001, kOfficeRed},
        {15, " Samsung Galaxy A12", 1.1 * 200, kOfficeRed},
        {41, " Xiaomi Redmi 9", 0.8 * 50, kOfficeBlue},
        {43, " Alcatel 1", 10, kPlaceFill},
        {11, " ZTE Blade", 20, kPlaceFill},
        {3, " Motorola G9", 60, kPlaceFill},
        {4, " Realme C11", 70, kPlaceFill},
        {6, " Honor 8X", 30, kPlaceFill},
        {10, " Vivo Y11", 40, kPlaceFill},
    };
    const QJsonObject cells = filled["cells"].toObject();
    for (const Written& w : written) {
        SCOPED_TRACE("place " + std::to_string(w.num));
        // The three cells run downwards: number, name, price. For place 14 they are G11, G12 and
        // G13.
        const auto at = PlaceCells(w.num);
        EXPECT_EQ(cells[QString::fromStdString(at[0])].toObject()["value"].toDouble(), w.num);
        EXPECT_EQ(cells[QString::fromStdString(at[1])].toObject()["text"].toString().toStdString(), w.name);
        // Compares to within four units in the last place, so the order of the multiplications
        // does not matter, while a price rounded to a coarser step, unless already even, would
        // fail.
        EXPECT_DOUBLE_EQ(cells[QString::fromStdString(at[2])].toObject()["value"].toDouble(), w.price);
        EXPECT_EQ(cells[QString::fromStdString(at[2])].toObject()["bg"].toInt(), w.background);
    }
}

// The suffix drops the leading dot because GoogleTest allows only letters, digits and underscores
// in the names of parameterised tests.
INSTANTIATE_TEST_SUITE_P(Formats, KeepGoodsThenPriceUpdate, ::testing::Values(".xlsx", ".xls"),
                         [](const ::testing::TestParamInfo<std::string>& format) { return format.param.substr(1); });

// The output may name the planogram itself, which is then saved over with
// the emptied places; it may not name the stock table or the price workbook.
TEST_F(PlanogramOnLibreOffice, OutputOverThePlanogramButNeverOverAnotherInput) {
    operations::WindowTexts texts = planogramTexts(".xlsx");
    for (const std::string* input : {&texts.E_sklad, &texts.E_price}) {
        SCOPED_TRACE(*input);
        const std::string hash = Sha256(*input);
        texts.E_result = *input;
        // A new window each round, so that the box count and the last log line belong to this
        // input alone.
        window = {};
        operations::KeepGoodsInStock(excel, window, tables, texts, locale);
        ASSERT_EQ(window.boxes.size(), 1u);
        EXPECT_EQ(window.log.back(), "  result file is the same as input file " + InQuotes(*input));
        // The refusal comes before the server is opened, so there is no chance of the input being
        // loaded or saved.
        EXPECT_THAT(window.linesStarting("  Open programm"), IsEmpty());
        EXPECT_EQ(Sha256(*input), hash);
    }

    texts.E_result = texts.E_planogram;
    window = {};
    operations::KeepGoodsInStock(excel, window, tables, texts, locale);
    EXPECT_THAT(window.boxes, IsEmpty());
    EXPECT_EQ(tables.PlaceList.size(), 9u);
    // The planogram's path now holds the saved result, so the dump reads the file that was written
    // over.
    const QJsonObject saved = Dump({texts.E_planogram})[QString::fromStdString(texts.E_planogram)].toObject();
    const QJsonObject cells = saved["cells"].toObject();
    EXPECT_EQ(saved["merged"].toArray(), QJsonArray({QStringLiteral("B2:AA3")}));
    EXPECT_FALSE(cells["M12"].toObject().contains("text"));  // place 43, emptied
    EXPECT_EQ(cells["M13"].toObject()["bg"].toInt(), kPlaceFill);
    EXPECT_EQ(cells["B9"].toObject()["text"].toString(), QStringLiteral("nokia 3310"));  // kept
}

// The fill writes into the planogram the keep-goods run saved and nowhere
// else: an output field turned to an input afterwards is refused, the
// planogram moved away is reported missing and the office does not make a
// new one, and a refused keep-goods run leaves nothing to fill.
TEST_F(PlanogramOnLibreOffice, TheFillWritesOnlyIntoThePlanogramTheKeepRunSaved) {
    operations::WindowTexts texts = planogramTexts(".xlsx");
    // Kept apart because texts.E_result is pointed at the stock table later on, while the fills
    // still have to name the real output.
    const std::string result = texts.E_result;
    operations::KeepGoodsInStock(excel, window, tables, texts, locale);
    ASSERT_THAT(window.boxes, IsEmpty());
    ASSERT_TRUE(window.button5);
    // Taken after the keep-goods run, so the entry for the result stands for the planogram as
    // saved, with its places emptied and not yet filled.
    const std::map<std::string, std::string> hashes = {{texts.E_sklad, Sha256(texts.E_sklad)},
                                                       {texts.E_planogram, Sha256(texts.E_planogram)},
                                                       {result, Sha256(result)}};

    // Tries one price update with the given output name and returns its last log line, which tells
    // the refusals apart. Each attempt must show exactly one box, leave the server unopened and
    // open no file. Only expectations are used inside, since GoogleTest's fatal assertions cannot
    // stand in a function that returns a value.
    const auto fill = [&](const std::string& output) {
        window = {};
        window.button5 = true;
        operations::WindowTexts clicked = texts;
        clicked.E_result = output;
        formula::UpdatePrices(excel, window, tables, clicked, locale);
        EXPECT_EQ(window.boxes.size(), 1u);
        EXPECT_THAT(window.linesStarting("  Open programm"), IsEmpty());
        EXPECT_THAT(window.opened, IsEmpty());
        return window.log.back();
    };
    for (const std::string& input : {texts.E_sklad, texts.E_planogram}) {
        SCOPED_TRACE(input);
        EXPECT_EQ(fill(input), "  result file is not the planogram of the keep-goods run " + InQuotes(result));
    }
    const std::string moved = dir.file("убрана.xlsx");
    // Moved rather than deleted, so it can be put back for the next refusal and for the final
    // comparison of hashes.
    fs::rename(excel::Utf8Path(result), excel::Utf8Path(moved));
    EXPECT_EQ(fill(result), "  File " + InQuotes(result) + " not found");
    EXPECT_FALSE(fs::exists(excel::Utf8Path(result)));
    fs::rename(excel::Utf8Path(moved), excel::Utf8Path(result));

    window = {};
    // A refused keep-goods run also withdraws the earlier one: the old result is still on disk,
    // yet the fill no longer accepts it. The helper switches the button on regardless, which shows
    // that the refusal does not depend on the button.
    texts.E_result = texts.E_sklad;
    operations::KeepGoodsInStock(excel, window, tables, texts, locale);
    EXPECT_FALSE(window.button5);
    EXPECT_EQ(fill(result), "  no planogram of a keep-goods run to fill");
    for (const auto& [path, hash] : hashes) EXPECT_EQ(Sha256(path), hash) << path;
}

// A stock table, price workbook or planogram that exists but cannot be read
// (a password, a file cut short) is reported and never replaced.
// A workbook is read from the sheet that opens active (the one shown when it
// was last saved), not from its first sheet: the stock table's first sheet
// has every goods in stock and the planogram's first sheet shows covers
// that no stock row names, and neither is read. The result keeps both
// sheets, the first one untouched.
TEST_F(PlanogramOnLibreOffice, StockTableAndPlanogramAreReadFromTheirActiveSheets) {
    operations::WindowTexts texts;
    texts.E_planogram = copy("planogram-second-active.xlsx", "Планограмма.xlsx");
    texts.E_sklad = copy("stock-second-active.xlsx", "Склад.xlsx");
    texts.E_price = copy("price.xlsx", "Прайс.xlsx");
    texts.E_result = dir.file("Планограмма новая.xlsx");

    operations::KeepGoodsInStock(excel, window, tables, texts, locale);

    EXPECT_THAT(window.boxes, IsEmpty());
    EXPECT_THAT(window.linesStarting("      Count list"), ElementsAre("      Count list = 9"));
    std::vector<int> emptied;
    for (const tables::PlaceInfo& place : tables.PlaceList) emptied.push_back(place.Num);
    EXPECT_THAT(emptied, ElementsAre(3, 4, 6, 10, 11, 14, 15, 41, 43));
    const std::int32_t iphone = tables.FindGoodsByCode(1003);
    // A code that is not found gives a negative index, which must not reach the list access below.
    ASSERT_GE(iphone, 0);
    EXPECT_EQ(tables.SklList[iphone].Count, 0);  // the active sheet's count, not last month's 5

    // The same two files are dumped twice, once from the sheet that opens active, where the work
    // must show, and once from the first sheet, which must not have changed.
    const QJsonObject active = Dump({texts.E_planogram, texts.E_result}, true);
    const QJsonObject first = Dump({texts.E_planogram, texts.E_result});
    const QJsonObject result = active[QString::fromStdString(texts.E_result)].toObject();
    EXPECT_EQ(result["sheet"].toString(), QStringLiteral("Витрина"));
    const QJsonObject cells = result["cells"].toObject();
    // Place 10 is one of the emptied ones: column C, rows 11 to 13.
    for (const std::string& cell : PlaceCells(10)) {
        const QJsonObject emptiedCell = cells[QString::fromStdString(cell)].toObject();
        EXPECT_FALSE(emptiedCell.contains("text") || emptiedCell.contains("value")) << cell;
    }
    EXPECT_EQ(cells["B9"].toObject()["text"].toString(), QStringLiteral("nokia 3310"));  // place 1 kept
    // Compares the whole dump of the first sheet at once, so a change to a cell, a format or a
    // merged range that the script reports would show.
    EXPECT_EQ(first[QString::fromStdString(texts.E_result)], first[QString::fromStdString(texts.E_planogram)]);
}

// Each case spoils one of the three inputs and supplies good copies of the other two. The spoiled
// file must keep its bytes, the user must get one box naming it, and the log must give the
// server's reason. Only a spoiled price workbook still lets the run save a result.
TEST_F(PlanogramOnLibreOffice, InputsThatCannotBeOpenedStayAsTheyAre) {
    enum class Role { Stock, Price, Planogram };
    struct Case {
        const char* what;
        Role role;
        std::string fixture;  // "" : the role's own workbook cut short
        std::string box;      // "" : the run goes on to a saved result
    };
    const std::vector<Case> cases = {
        {"stock table with a password", Role::Stock, "stock-locked.xlsx", "Не удалось открыть файл "},
        // A file cut short is damaged, not a sheet of text: it cannot be opened.
        {"stock table cut short", Role::Stock, "", "Не удалось открыть файл "},
        {"price workbook with a password", Role::Price, "price-locked.xlsx", "Не удалось открыть файл "},
        {"price workbook cut short", Role::Price, "", "Не удалось открыть файл "},
        {"planogram with a password", Role::Planogram, "planogram-locked.xlsx", "Не удалось открыть файл "},
        {"planogram cut short", Role::Planogram, "", "Не удалось открыть файл "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A folder for each case, since the cases reuse the same file names and copying onto an
        // existing file would throw.
        testsupport::TempDir caseDir;
        operations::WindowTexts texts;
        auto put = [&](const std::string& fixture, const std::string& name) {
            const fs::path target = caseDir.path() / excel::Utf8Path(name);
            fs::copy_file(Fixtures() / fixture, target);
            return excel::PathUtf8(target);
        };
        // Writes the first 3000 bytes of a fixture under the given name. The buffer has a fixed
        // length and starts as zeros, so the fixture has to be longer than that for the copy to be
        // a shortened one.
        auto damaged = [&](const std::string& fixture, const std::string& name) {
            std::ifstream in(Fixtures() / fixture, std::ios::binary);
            std::string bytes(3000, '\0');
            in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            const fs::path target = caseDir.path() / excel::Utf8Path(name);
            std::ofstream(target, std::ios::binary) << bytes;
            return excel::PathUtf8(target);
        };
        const bool cut = c.fixture.empty();
        // For each input the choice is the same: a good copy if the case is about another role,
        // otherwise a shortened one or the locked fixture. The extension follows the choice, so
        // the path in the field has to be taken from here.
        texts.E_sklad = c.role != Role::Stock ? put("stock.xls", "Склад.xls")
                        : cut                 ? damaged("stock.xls", "Склад.xls")
                                              : put(c.fixture, "Склад.xlsx");
        texts.E_price = c.role != Role::Price ? put("price.xlsx", "Прайс.xlsx")
                        : cut                 ? damaged("price.xlsx", "Прайс.xls")
                                              : put(c.fixture, "Прайс.xlsx");
        texts.E_planogram = c.role != Role::Planogram ? put("planogram.xlsx", "Планограмма.xlsx")
                            : cut                     ? damaged("planogram.xls", "Планограмма.xls")
                                                      : put(c.fixture, "Планограмма.xlsx");
        texts.E_result = caseDir.file("Планограмма новая.xlsx");
        const std::string input = c.role == Role::Stock   ? texts.E_sklad
                                  : c.role == Role::Price ? texts.E_price
                                                          : texts.E_planogram;
        const std::string hash = Sha256(input);
        window = {};

        operations::KeepGoodsInStock(excel, window, tables, texts, locale);

        EXPECT_EQ(Sha256(input), hash);
        const bool saved = excel::KindOfPath(texts.E_result) == excel::PathKind::File;
        if (c.box.empty()) {
            EXPECT_TRUE(saved);
            EXPECT_THAT(window.linesStarting("    Save file as "),
                        ElementsAre("    Save file as " + InQuotes(texts.E_result)));
            continue;
        }
        ASSERT_EQ(window.boxes.size(), 1u);
        // A box text that ends in a space is only the beginning of the message; the quoted path of
        // the spoiled input completes it.
        const bool namesFile = c.box.back() == ' ';
        EXPECT_EQ(window.boxes[0].text, namesFile ? c.box + InQuotes(input) : c.box);
        // Only a price workbook is not needed to go on.
        EXPECT_EQ(saved, c.role == Role::Price);
        if (c.role == Role::Planogram) {
            EXPECT_THAT(window.linesStarting("    File not open"), ElementsAre("    File not open"));
        }
        // The server's reason follows the line of the report, naming the file.
        const std::string reported =
            c.role == Role::Planogram ? "    File not open" : "    File " + InQuotes(input) + " not open";
        // The two assertions guard the line after the match: it is read next, and neither a
        // missing report nor one that ends the log may be dereferenced.
        const auto failed = std::find(window.log.begin(), window.log.end(), reported);
        ASSERT_NE(failed, window.log.end());
        ASSERT_NE(failed + 1, window.log.end());
        EXPECT_THAT(*(failed + 1), testsupport::ReasonLine("    ", input));
        // A run that stops on the stock table or the planogram switches the price update off once
        // and never on. A run that goes on without prices is not held to this.
        if (c.role != Role::Price) {
            EXPECT_THAT(window.button5Calls, ElementsAre(false));
        }
        // The server is closed as the last step in each case, whether the run stopped early or
        // saved a result.
        EXPECT_EQ(window.log.back(), "  Close programm \"MS Excel\"");
    }
}

}  // namespace
