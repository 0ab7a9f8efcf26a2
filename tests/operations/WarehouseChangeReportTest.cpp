// The warehouse change report against the in-memory server: what is
// collected from the two stock tables, every log line and report of a run,
// and the paths that end a run early.

#include "support/FileBytes.h"
#include "support/InMemoryServer.h"
#include "support/OperationFixture.h"
#include "support/PlatformText.h"

#include "excel/Paths.h"
#include "operations/WarehouseChangeReport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <tuple>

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

// Sheet columns as numbers counted from 1, which is why P, the sixteenth letter, is 16. Cells are
// keyed {row, column}, so {5, P} holds the count of the first goods line.
constexpr int A = 1, B = 2, C = 3, D = 4, E = 5, F = 6, P = 16;

// One goods line of a stock table. The count is a Variant, not a number, so that a test can also
// supply text such as "2", a fraction or an empty cell.
struct StockRow {
    std::string name;
    Variant count;
};

// A stock table as the warehouse program writes it: a header block of
// several rows ending in the column-numbering row, then the goods list.
FakeSheet stockSheet(const std::vector<StockRow>& rows) {
    FakeSheet sheet;
    sheet.values[{1, A}] = Variant("Остатки товаров на складе");
    sheet.values[{2, A}] = Variant("Склад: Основной");
    sheet.values[{3, A}] = Variant("Код");
    sheet.values[{3, D}] = Variant("Наименование");
    sheet.values[{3, P}] = Variant("Остаток");
    // The list is found by this numbering row: with the goods starting right below it, the runs
    // log "Start position list = 5". Without the cell {4, A} they log "Start position not found".
    sheet.values[{4, A}] = Variant("1");
    sheet.values[{4, D}] = Variant("2");
    sheet.values[{4, P}] = Variant("14");
    int row = 5;
    for (const StockRow& goods : rows) {
        // A goods code that differs from row to row: 1005, 1006 and so on.
        sheet.values[{row, A}] = Variant(std::int32_t{1000 + row});
        sheet.values[{row, D}] = Variant(goods.name);
        // An empty count leaves the cell out of the sheet instead of storing an empty Variant, so
        // the line has a code and a name but nothing in column P.
        if (!goods.count.isEmpty()) sheet.values[{row, P}] = goods.count;
        ++row;
    }
    return sheet;
}

// Fixture for whole runs: a test writes the stock workbooks, calls run() and compares the log,
// boxes, progress and saved sheet. The three paths repeat what the operation builds from texts, so
// a test that changes one side usually has to change the other, or the expected lines name the
// wrong files.
class WarehouseChangeReportTest : public testsupport::OperationFixture {
protected:
    std::string first, second, result;

    void SetUp() override {
        // A directory that exists already is not an error here, which allows a test to call
        // SetUp() again to get the default texts back.
        std::filesystem::create_directory(dir.path() / excel::Utf8Path("склад"));
        texts.E_dirData = dir.file("склад");
        texts.DateOne = "05.11.2013";
        texts.DateTwo = "06.11.2013";
        // A stock path is the directory, a separator, a date and this ending, joined as they
        // stand: DateOne gives 05.11.2013.xlsx.
        texts.CBDate = ".xlsx";
        texts.E_resultList = dir.file("Изменения на складе.xlsx");
        first = texts.E_dirData + kSeparator + "05.11.2013.xlsx";
        second = texts.E_dirData + kSeparator + "06.11.2013.xlsx";
        result = texts.E_resultList;
    }

    // The window and the tables belong to the fixture and carry over to a second run() in the same
    // test, so the window must be reset before the second log can be compared on its own.
    void run() { operations::WarehouseChangeReport(excel, window, tables, texts, locale); }

    // Reads the report back from the disk, not from the server's memory. A missing file fails the
    // test but does not stop it: an empty sheet is returned, so the checks that follow still run.
    FakeSheet resultSheet() const {
        auto sheet = InMemoryState::readBookFile(excel::Utf8Path(result));
        EXPECT_TRUE(sheet) << "no report at " << result;
        return sheet.value_or(FakeSheet{});
    }

    // The log up to the start of the server when both stock workbooks exist. It is built from
    // texts and the paths at the moment of the call, so call it after a test has changed them.
    std::vector<std::string> checkLines() const {
        return {"Run operation Testing Sklad", "  Directory " + InQuotes(texts.E_dirData) + " exists",
                "  File " + InQuotes(first) + " exists", "  File " + InQuotes(second) + " exists"};
    }
    // The count is the size of the change list after this table was read, not the number of goods
    // taken from it: if the first table leaves 4 records and the second brings 3 new names, the
    // second block says 7.
    static std::vector<std::string> readLines(const std::string& path, int count) {
        return {"    Open file " + InQuotes(path), "      Start position list = 5",
                "      Count list = " + std::to_string(count), "    Close file " + InQuotes(path)};
    }
    // The end of the log when the report is saved: the workbook is closed before its file is
    // opened for the user, and the server quits last.
    std::vector<std::string> saveLines() const {
        return {"    Save file as " + InQuotes(result), "    Close file " + InQuotes(result),
                "    Execute file " + InQuotes(result), "  Close programm \"MS Excel\""};
    }
};

// Joins the parts in the order given. Braced lines and the result of a helper such as readLines()
// can stand side by side, so an expected log reads in the order of the run.
std::vector<std::string> concat(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

TEST_F(WarehouseChangeReportTest, ListsChangedGoodsInTableOrderWithEveryLogLine) {
    // Four records come out of these eleven lines: Nokia with 5 + 2 = 7, Samsung, the Motorola
    // with blanks around it, and Only First. A whole number counts also when stored as text, and
    // the mark may follow leading blanks. An empty, zero, fractional or wordy count makes no
    // record.
    writeBook(first, stockSheet({
                         {"Тел. Nokia 3310", Variant(5.0)},
                         {"Чехол Nokia 3310", Variant(7.0)},  // not a "Тел." goods
                         {"Тел. Samsung A5", Variant(3.0)},
                         {"тел. alcatel", Variant(4.0)},    // the mark in another case
                         {"Тел. Apple iPhone", Variant()},  // empty count
                         {"Тел. Sony Xperia", Variant(0.0)},
                         {"Тел. LG G3", Variant(2.5)},        // fractional
                         {"Тел. HTC One", Variant("много")},  // text
                         {"Тел. Nokia 3310", Variant("2")},   // adds up: 7
                         {"  Тел. Motorola  ", Variant(1.0)},
                         {"Тел. Only First", Variant(4.0)},
                     }));
    // Names match without regard to case but with their blanks, so 4 + 5 = 9 goes to the Nokia
    // record, while Motorola without blanks gets a record of its own. Three new names raise the
    // list from 4 to 7 records.
    writeBook(second, stockSheet({
                          {"Тел. NOKIA 3310", Variant(4.0)},  // same goods, other case
                          {"Тел. nokia 3310", Variant(5.0)},  // 9 in all
                          {"Тел. Samsung A5", Variant("3")},  // unchanged: no row
                          {"  Тел. Motorola  ", Variant(2.0)},
                          {"Тел. Motorola", Variant(8.0)},  // other spaces, other goods
                          {"Тел. Only Second", Variant(-2.0)},
                          {"Тел. Apple iPhone", Variant(3.0)},
                      }));

    run();

    EXPECT_THAT(window.boxes, IsEmpty());
    EXPECT_THAT(window.log,
                ElementsAreArray(
                    concat({checkLines(),
                            {"  Open programm \"MS Excel\""},
                            readLines(first, 4),
                            readLines(second, 7),
                            {"    new file excel", "        \"Тел. Nokia 3310\" count 7 => 9",
                             "        \"  Тел. Motorola  \" count 1 => 2", "        \"Тел. Only First\" count 4 => 0",
                             "        \"Тел. Motorola\" count 0 => 8", "        \"Тел. Only Second\" count 0 => -2",
                             "        \"Тел. Apple iPhone\" count 0 => 3"},
                            saveLines()})));
    // Three steps: first table read, second table read, report saved. A run that ends early stops
    // at the last step it completed.
    EXPECT_THAT(window.progress, ElementsAre("pos 0", "max 3", "pos 1", "pos 2", "pos 3"));
    EXPECT_THAT(window.opened, ElementsAre(result));

    // The whole report: names as first spelled, in the order they first made a record, with D = C
    // - B, such as 9 - 7 = 2. Goods missing from one table count 0 there. Samsung has no row, and
    // since the maps are compared whole, a stray cell fails the test too.
    const std::map<std::pair<int, int>, Variant> expected = {
        {{1, A}, Variant("Товар")},
        {{1, B}, Variant("05.11.2013")},
        {{1, C}, Variant("06.11.2013")},
        {{1, D}, Variant("Разница")},
        {{2, A}, Variant("Тел. Nokia 3310")},
        {{2, B}, Variant(7.0)},
        {{2, C}, Variant(9.0)},
        {{2, D}, Variant(2.0)},
        {{3, A}, Variant("  Тел. Motorola  ")},
        {{3, B}, Variant(1.0)},
        {{3, C}, Variant(2.0)},
        {{3, D}, Variant(1.0)},
        {{4, A}, Variant("Тел. Only First")},
        {{4, B}, Variant(4.0)},
        {{4, C}, Variant(0.0)},
        {{4, D}, Variant(-4.0)},
        {{5, A}, Variant("Тел. Motorola")},
        {{5, B}, Variant(0.0)},
        {{5, C}, Variant(8.0)},
        {{5, D}, Variant(8.0)},
        {{6, A}, Variant("Тел. Only Second")},
        {{6, B}, Variant(0.0)},
        {{6, C}, Variant(-2.0)},
        {{6, D}, Variant(-2.0)},
        {{7, A}, Variant("Тел. Apple iPhone")},
        {{7, B}, Variant(0.0)},
        {{7, C}, Variant(3.0)},
        {{7, D}, Variant(3.0)},
    };
    EXPECT_EQ(resultSheet().values, expected);

    // The table stays after the run, unchanged records included.
    ASSERT_EQ(tables.ChangeList.size(), 7u);
    // Samsung keeps its place right after Nokia with 3 on both sides: the text "3" of the second
    // table equals the number 3 of the first.
    EXPECT_EQ(tables.ChangeList[1].Name, QStringLiteral("Тел. Samsung A5"));
    EXPECT_EQ(tables.ChangeList[1].Count1, 3);
    EXPECT_EQ(tables.ChangeList[1].Count2, 3);
    // The key is the name in lower case; Name keeps the spelling met first.
    EXPECT_EQ(tables.ChangeList[0].Key, QStringLiteral("тел. nokia 3310"));
    // This flag chooses the side that a count is added to, and it is off once the second table has
    // its turn.
    EXPECT_FALSE(tables.FirstFile);
}

// Stock tables copied from a Windows PC keep their letter case: they are
// found in any case of their name, as Windows finds them.
TEST_F(WarehouseChangeReportTest, StockTablesNamedInAnotherLetterCaseAreRead) {
    // The names differ from the built ones only in the case of the ending, so where the file
    // system tells case apart, the exact name does not exist.
    const std::string upperFirst = texts.E_dirData + kSeparator + "05.11.2013.XLSX";
    const std::string upperSecond = texts.E_dirData + kSeparator + "06.11.2013.xlsX";
    writeBook(upperFirst, stockSheet({{"Тел. Nokia", Variant(3.0)}}));
    writeBook(upperSecond, stockSheet({{"Тел. Nokia", Variant(5.0)}}));
#ifndef _WIN32
    // Elsewhere the log is expected to show the name as it stands on the disk, not the one built
    // from texts.
    first = upperFirst;  // Windows opens the name as built
    second = upperSecond;
#endif

    run();

    EXPECT_THAT(window.boxes, IsEmpty());
    EXPECT_THAT(window.log, ElementsAreArray(concat({checkLines(),
                                                     {"  Open programm \"MS Excel\""},
                                                     readLines(first, 1),
                                                     readLines(second, 1),
                                                     {"    new file excel", "        \"Тел. Nokia\" count 3 => 5"},
                                                     saveLines()})));
    EXPECT_THAT(window.opened, ElementsAre(result));
}

TEST_F(WarehouseChangeReportTest, NoGoodsCollectedIsReportedAndNothingIsWritten) {
    // Neither line makes a record, one for want of the mark and the other for its zero count, so
    // the list is still empty after both tables.
    writeBook(first, stockSheet({{"Чехол", Variant(1.0)}, {"Тел. Nokia", Variant(0.0)}}));
    writeBook(second, stockSheet({}));
    // Were this record left in place, its counts 1 and 2 would pass for a change and a report
    // would be written.
    tables.ChangeList.push_back({"Тел. left from the last run", "тел. left from the last run", 1, 2});

    run();

    EXPECT_THAT(window.log, ElementsAreArray(concat({checkLines(),
                                                     {"  Open programm \"MS Excel\""},
                                                     readLines(first, 0),
                                                     readLines(second, 0),
                                                     {"    Files equevalents", "  Close programm \"MS Excel\""}})));
    // This box belongs to an empty list. A list whose counts agree on both sides still gets a
    // report with just the header, as SameDateTwiceSavesHeaderOnly shows.
    EXPECT_THAT(window.boxes, ElementsAre(Box{"Изменений не зафиксированно", DialogType::Confirmation}));
    EXPECT_THAT(window.progress, ElementsAre("pos 0", "max 3", "pos 1", "pos 2"));
    EXPECT_THAT(window.opened, IsEmpty());
    EXPECT_FALSE(std::filesystem::exists(excel::Utf8Path(result)));
    EXPECT_THAT(tables.ChangeList, IsEmpty());
    // The server was started to read the tables and must be gone again although no report was
    // made.
    EXPECT_EQ(state->applicationsAlive, 0);
}

// An .xls sheet ends at row 65,536, and the server would save the report
// cut off there: 65,536 changes and the header need one row more, so the
// report is refused before the output workbook is opened or created, and
// the existing one keeps its contents.
TEST_F(WarehouseChangeReportTest, ReportLongerThanAnXlsSheetIsRefusedAndNothingSaved) {
    // The setting and the expected path change together. The stock workbooks stay .xlsx, so the
    // limit concerns the report alone.
    texts.E_resultList = result = dir.file("Изменения на складе.xls");
    std::vector<StockRow> rows;
    // Different names keep the records apart, and against the empty second table each goes from 1
    // to 0: 65,536 changes and the header make 65,537 rows.
    for (int i = 0; i < 65536; ++i) rows.push_back({"Тел. " + std::to_string(i), Variant(1.0)});
    writeBook(first, stockSheet(rows));
    writeBook(second, stockSheet({}));
    // Plain text instead of a workbook: an attempt to open it would end the run with another box,
    // and a write would show in the byte comparison below.
    std::ofstream(excel::Utf8Path(result)) << "the last report";

    run();

    EXPECT_THAT(window.boxes,
                ElementsAre(Box{"Отчёт не помещается на лист книги .xls: лист вмещает не более 256 столбцов и "
                                "65 536 строк, а в отчёте столбцов: 4, строк: 65 537.\r\nУкажите имя "
                                "выходного файла с расширением .xlsx. Отчёт не сохранён.",
                                DialogType::Warning}));
    // Just the end of the log is compared; the lines for the checks and the reading are covered by
    // other tests.
    EXPECT_THAT(std::vector<std::string>(window.log.end() - 2, window.log.end()),
                ElementsAre("    result does not fit a .xls sheet: 4 columns and 65537 rows, at most 256 "
                            "columns and 65536 rows",
                            "  Close programm \"MS Excel\""));
    EXPECT_EQ(FileBytes(result), "the last report");
    EXPECT_EQ(state->countCalls("Workbooks.call Open(" + InQuotes(result)), 0);
    EXPECT_THAT(window.opened, IsEmpty());
    EXPECT_EQ(state->applicationsAlive, 0);
}

TEST_F(WarehouseChangeReportTest, SameDateTwiceSavesHeaderOnly) {
    texts.DateTwo = texts.DateOne;
    second = first;
    // The one workbook is read twice, once for each side, which gives 3 and 3, 1 and 1. The second
    // pass meets the same names, so the list stays at 2 records and no change line is logged.
    writeBook(first, stockSheet({{"Тел. Nokia", Variant(3.0)}, {"Тел. Samsung", Variant(1.0)}}));

    run();

    EXPECT_THAT(window.boxes, IsEmpty());
    EXPECT_THAT(window.log, ElementsAreArray(concat({checkLines(),
                                                     {"  Open programm \"MS Excel\""},
                                                     readLines(first, 2),
                                                     readLines(first, 2),
                                                     {"    new file excel"},
                                                     saveLines()})));
    const std::map<std::pair<int, int>, Variant> header = {{{1, A}, Variant("Товар")},
                                                           {{1, B}, Variant("05.11.2013")},
                                                           {{1, C}, Variant("05.11.2013")},
                                                           {{1, D}, Variant("Разница")}};
    EXPECT_EQ(resultSheet().values, header);
    EXPECT_THAT(window.opened, ElementsAre(result));
}

TEST_F(WarehouseChangeReportTest, ReusedReportKeepsNoStaleRowsButTheUsersOtherColumns) {
    writeBook(first, stockSheet({{"Тел. A", Variant(1.0)}, {"Тел. B", Variant(1.0)}}));
    writeBook(second, stockSheet({{"Тел. A", Variant(2.0)}, {"Тел. B", Variant(3.0)}}));
    // The old report fills eight rows of A to D, the new one needs three. Rows 4 to 8 must
    // therefore be emptied, not merely left unwritten, while the notes in E and the number in F10
    // lie outside the report's columns and stay.
    FakeSheet old;
    for (int row = 1; row <= 8; ++row) {
        for (int column = A; column <= D; ++column) old.values[{row, column}] = Variant("old " + std::to_string(row));
        old.values[{row, E}] = Variant("note " + std::to_string(row));
    }
    old.values[{10, F}] = Variant(42.0);
    writeBook(result, old);

    run();

    EXPECT_THAT(window.boxes, IsEmpty());
    const FakeSheet sheet = resultSheet();
    std::map<std::pair<int, int>, Variant> expected = {
        {{1, A}, Variant("Товар")},   {{1, B}, Variant("05.11.2013")}, {{1, C}, Variant("06.11.2013")},
        {{1, D}, Variant("Разница")}, {{2, A}, Variant("Тел. A")},     {{2, B}, Variant(1.0)},
        {{2, C}, Variant(2.0)},       {{2, D}, Variant(1.0)},          {{3, A}, Variant("Тел. B")},
        {{3, B}, Variant(1.0)},       {{3, C}, Variant(3.0)},          {{3, D}, Variant(2.0)},
        {{10, F}, Variant(42.0)},
    };
    for (int row = 1; row <= 8; ++row) expected[{row, E}] = Variant("note " + std::to_string(row));
    EXPECT_EQ(sheet.values, expected);
    // Saved in place, not as a new file.
    EXPECT_EQ(state->countCalls("Workbook.call SaveAs"), 0);
    // The bracket after Save tells this call from SaveAs.
    EXPECT_EQ(state->countCalls("Workbook.call Save("), 1);
}

TEST_F(WarehouseChangeReportTest, DirectoryEndingInSeparatorIsUsedUnchanged) {
    // The operation adds its own separator without regard to how the directory ends, so the
    // expected paths carry two in a row.
    texts.E_dirData += kSeparator;
    first = texts.E_dirData + kSeparator + "05.11.2013.xlsx";
    second = texts.E_dirData + kSeparator + "06.11.2013.xlsx";
    writeBook(first, stockSheet({{"Тел. A", Variant(1.0)}}));
    writeBook(second, stockSheet({{"Тел. A", Variant(2.0)}}));

    run();

    EXPECT_THAT(window.boxes, IsEmpty());
    ASSERT_GE(window.log.size(), 4u);
    EXPECT_THAT(std::vector<std::string>(window.log.begin(), window.log.begin() + 4), ElementsAreArray(checkLines()));
    // Checks the expectation itself: without the doubled separator in it, the log comparison above
    // would no longer cover this case.
    EXPECT_NE(first.find(std::string("склад") + kSeparator + kSeparator + "05.11.2013.xlsx"), std::string::npos);
    EXPECT_EQ(resultSheet().value(2, D), Variant(1.0));
}

// Each case ends the run before the server is started; the log ends with
// the case's lines and the box is shown.
TEST_F(WarehouseChangeReportTest, ChecksBeforeConnectingEndTheRun) {
    // The expected log and box are functions, not values, because arrange() changes texts: they
    // are worked out after the run from what it left there.
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::function<std::vector<std::string>()> logTail;
        std::function<Box()> box;
    };
    // The cases go down the list of checks: a later one has the directory or workbook that an
    // earlier one lacks, so its log tail begins with the "exists" lines of the checks it passed.
    const std::vector<Case> cases = {
        {"missing directory", [&] { texts.E_dirData = dir.file("нет такой"); },
         [&] { return std::vector<std::string>{"  Directory " + InQuotes(texts.E_dirData) + " not found"}; },
         [&] {
             return Box{"Директория " + InQuotes(texts.E_dirData) + " не найдена", DialogType::Warning};
         }},
        {"missing first workbook", [&] { writeBook(second, stockSheet({})); },
         [&] {
             return std::vector<std::string>{"  Directory " + InQuotes(texts.E_dirData) + " exists",
                                             "  File " + InQuotes(first) + " not found"};
         },
         [&] {
             return Box{"Файл " + InQuotes(first) + " не найден", DialogType::Warning};
         }},
        {"missing second workbook", [&] { writeBook(first, stockSheet({})); },
         [&] {
             return std::vector<std::string>{"  Directory " + InQuotes(texts.E_dirData) + " exists",
                                             "  File " + InQuotes(first) + " exists",
                                             "  File " + InQuotes(second) + " not found"};
         },
         [&] {
             return Box{"Файл " + InQuotes(second) + " не найден", DialogType::Warning};
         }},
        {"blank result name",
         [&] {
             writeBook(first, stockSheet({}));
             writeBook(second, stockSheet({}));
             // Blanks and a tab count as no name at all.
             texts.E_resultList = " \t ";
         },
         [&] {
             auto lines = checkLines();
             // The loop below puts the "Run operation" line in front for each case, so it is taken
             // out here; otherwise it would be expected twice.
             lines.erase(lines.begin());
             lines.push_back("  result file name is empty");
             return lines;
         },
         [&] {
             return Box{"Не указано имя выходного файла!", DialogType::Warning};
         }},
        {"result names the second stock workbook",
         [&] {
             writeBook(first, stockSheet({{"Тел. A", Variant(1.0)}}));
             writeBook(second, stockSheet({{"Тел. A", Variant(2.0)}}));
             // The second stock workbook under another spelling: comparing the two path strings
             // would miss it, and saving the report would overwrite the stock table.
             texts.E_resultList = dir.file("склад/../склад/06.11.2013.xlsx");
         },
         [&] {
             auto lines = checkLines();
             lines.erase(lines.begin());
             lines.push_back("  result file is the same as input file " + InQuotes(second));
             return lines;
         },
         [&] {
             return Box{"Выходной файл совпадает с входным файлом " + InQuotes(second) +
                            ".\r\nУкажите другое имя выходного файла.",
                        DialogType::Warning};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one fixture object, so what the last one left is undone first: window,
        // tables, texts and also the workbooks, since SetUp() does not empty a directory that
        // exists.
        window = {};
        tables = {};
        SetUp();
        std::filesystem::remove_all(dir.path() / excel::Utf8Path("склад"));
        std::filesystem::create_directory(dir.path() / excel::Utf8Path("склад"));
        tables.ChangeList.push_back({"Тел. kept", "тел. kept", 1, 2});
        c.arrange();
        // Taken after arrange(), which may write this file, so that the comparison shows what the
        // run alone did to it.
        const std::string secondBefore = FileBytes(second);

        run();

        std::vector<std::string> expected{"Run operation Testing Sklad"};
        for (const std::string& line : c.logTail()) expected.push_back(line);
        EXPECT_THAT(window.log, ElementsAreArray(expected));
        EXPECT_THAT(window.boxes, ElementsAre(c.box()));
        // No server was started at all; a count of live ones would also be 0 after a start and a
        // quit.
        EXPECT_EQ(state->applicationsCreated, 0);
        EXPECT_EQ(tables.ChangeList.size(), 1u);  // emptied only once the checks pass
        EXPECT_EQ(FileBytes(second), secondBefore);
        EXPECT_THAT(window.progress, IsEmpty());
    }
}

TEST_F(WarehouseChangeReportTest, ServerNotFoundEndsWithoutClosingLine) {
    writeBook(first, stockSheet({}));
    writeBook(second, stockSheet({}));
    // The stock checks come first and pass, so their lines stand in the log before the failure. No
    // server was started, hence no "Close programm" line follows.
    state->failCreation();

    run();

    EXPECT_THAT(window.log,
                ElementsAreArray(concat({checkLines(), {"  \"MS Excel\" not found: Invalid class string"}})));
    EXPECT_THAT(window.boxes, ElementsAre(Box{"Не найденно приложение \"MS Excel\"", DialogType::Warning}));
    EXPECT_FALSE(std::filesystem::exists(excel::Utf8Path(result)));
}

// An unreadable table is not an empty one: the run ends after the reader's
// own report, and nothing is written.
TEST_F(WarehouseChangeReportTest, UnreadableStockTableEndsTheRunAfterTheReadersReport) {
    FakeSheet noNumberingRow = stockSheet({{"Тел. A", Variant(1.0)}});
    // The rest of the numbering row stays: losing its cell in column A is enough for the start of
    // the list not to be found.
    noNumberingRow.values.erase({4, A});

    {
        SCOPED_TRACE("first table without its column-numbering row");
        writeBook(first, noNumberingRow);
        writeBook(second, stockSheet({{"Тел. A", Variant(2.0)}}));
        run();
        EXPECT_THAT(window.log,
                    ElementsAreArray(concat({checkLines(),
                                             {"  Open programm \"MS Excel\""},
                                             {"    Open file " + InQuotes(first), "      Start position not found",
                                              "    Close file " + InQuotes(first), "  Close programm \"MS Excel\""}})));
        EXPECT_THAT(window.boxes, ElementsAre(Box{"Не удалось найти начало листа, возможно  выбран не верный файл",
                                                  DialogType::Warning}));
        // A position is reported after a table has been read, so a failure in the first one leaves
        // no "pos 1".
        EXPECT_THAT(window.progress, ElementsAre("pos 0", "max 3"));
        EXPECT_FALSE(std::filesystem::exists(excel::Utf8Path(result)));
        EXPECT_THAT(window.opened, IsEmpty());
    }
    {
        SCOPED_TRACE("second table not a workbook");
        // The first run's log, boxes and progress would otherwise stand in front of the second
        // run's and break the comparisons.
        window = {};
        writeBook(first, stockSheet({{"Тел. A", Variant(1.0)}}));
        // Replaces the readable workbook that the first block wrote under this name. The first
        // table is readable now, so the run gets as far as "pos 1".
        std::ofstream(excel::Utf8Path(second), std::ios::trunc) << "not a workbook";
        run();
        EXPECT_THAT(window.log,
                    ElementsAreArray(concat({checkLines(),
                                             {"  Open programm \"MS Excel\""},
                                             readLines(first, 1),
                                             {"    File " + InQuotes(second) + " not open",
                                              "    Reason: cannot open " + second + ": damaged or not a workbook",
                                              "  Close programm \"MS Excel\""}})));
        EXPECT_THAT(window.boxes, ElementsAre(Box{"Не удалось открыть файл " + InQuotes(second), DialogType::Warning}));
        EXPECT_THAT(window.progress, ElementsAre("pos 0", "max 3", "pos 1"));
        EXPECT_EQ(FileBytes(second), "not a workbook");
        EXPECT_FALSE(std::filesystem::exists(excel::Utf8Path(result)));
    }
    // Holds for both runs: each closed its server although it ended early.
    EXPECT_EQ(state->applicationsAlive, 0);
}

TEST_F(WarehouseChangeReportTest, ExistingOutputThatCannotBeOpenedIsLeftAsItIs) {
    writeBook(first, stockSheet({{"Тел. A", Variant(1.0)}}));
    writeBook(second, stockSheet({{"Тел. A", Variant(2.0)}}));
    // Both stock tables are good, so the run gets as far as "pos 2" and fails on the output alone.
    std::ofstream(excel::Utf8Path(result), std::ios::binary) << "a workbook the server cannot read";

    run();

    EXPECT_THAT(window.log,
                ElementsAreArray(
                    concat({checkLines(),
                            {"  Open programm \"MS Excel\""},
                            readLines(first, 1),
                            readLines(second, 1),
                            {"    File not create", "    Reason: cannot open " + result + ": damaged or not a workbook",
                             "  Close programm \"MS Excel\""}})));
    EXPECT_THAT(window.boxes, ElementsAre(Box{"Не удалось создать новый документ", DialogType::Warning}));
    EXPECT_EQ(FileBytes(result), "a workbook the server cannot read");
    EXPECT_THAT(window.progress, ElementsAre("pos 0", "max 3", "pos 1", "pos 2"));
    // An existing output that does not open must not be taken for a missing one: a new workbook
    // saved under its name would destroy the user's file.
    EXPECT_EQ(state->countCalls("Workbooks.call Add"), 0);
}

TEST_F(WarehouseChangeReportTest, FailedSaveShowsTheServerAndStillClosesAndOpens) {
    writeBook(first, stockSheet({{"Тел. A", Variant(1.0)}}));
    writeBook(second, stockSheet({{"Тел. A", Variant(2.0)}}));
    // With the output already there, the run saves in place and meets the failure set for Save.
    // The sheet is empty, so that the last check can tell the old contents from the report.
    writeBook(result, {});
    state->failOn("Workbook.Save");
    bool visibleAtBox = false;
    // Visibility is noted while the box is up, because the server is closed by the time run()
    // returns. The user has to see the workbook then, to save it by hand before pressing OK.
    window.onBox = [&] { visibleAtBox = state->visible; };

    run();

    EXPECT_THAT(
        window.log,
        ElementsAreArray(concat(
            {checkLines(),
             {"  Open programm \"MS Excel\""},
             readLines(first, 1),
             readLines(second, 1),
             {"    new file excel", "        \"Тел. A\" count 1 => 2", "    File not save as " + InQuotes(result),
              "    Reason: injected failure: Workbook.Save", "    Close file " + InQuotes(result),
              "    Execute file " + InQuotes(result), "  Close programm \"MS Excel\""}})));
    EXPECT_THAT(window.boxes,
                ElementsAre(Box{"Файл не может быть сохранен по указанному пути!\r\nСохраните его вручную, а "
                                "затем нажмите ОК",
                                DialogType::Warning}));
    EXPECT_TRUE(visibleAtBox);
    EXPECT_THAT(window.opened, ElementsAre(result));
    // The failed save is not tried again after the box, yet the run still opens the file, here
    // with its old, empty sheet.
    EXPECT_TRUE(resultSheet().values.empty());  // the file on disk is as it was
}

TEST_F(WarehouseChangeReportTest, ExtremeCountsNeitherOverflowNorWrap) {
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    // The first two lines are one goods: 2147483647 + 1 does not fit 32 bits and must neither wrap
    // to a negative count nor lose the record.
    writeBook(first, stockSheet({{"Тел. A", Variant(std::to_string(kMax))},
                                 {"Тел. A", Variant("1")},
                                 {"Тел. B", Variant(std::to_string(kMax))}}));
    writeBook(second, stockSheet({{"Тел. B", Variant("-5")}}));

    run();

    ASSERT_EQ(tables.ChangeList.size(), 2u);
    EXPECT_EQ(tables.ChangeList[0].Count1, kMax);  // the sum stops at the edge
    const FakeSheet sheet = resultSheet();
    // Row 3 is "Тел. B", since "Тел. A" takes row 2 with its change to 0. The difference is -5 -
    // 2147483647 = -2147483652, below the 32-bit minimum of -2147483648; the literal -5.0 makes
    // the expected value a double as well.
    EXPECT_EQ(sheet.value(3, D), Variant(-5.0 - kMax));  // 33 bits, exact
}

// Drives the change list directly, without workbooks or a window. The comparison works on this
// fixture's tables, so a test sees its records there and can alter them behind its back. It is
// built from excel and tables and must stay declared after them.
class WarehouseComparisonTest : public ::testing::Test {
protected:
    std::shared_ptr<InMemoryState> state = std::make_shared<InMemoryState>();
    excel::TExcel excel{testsupport::InMemoryServerFactory(state)};
    tables::WorkingTables tables;
    operations::WarehouseComparison comparison{excel, tables, QLocale(QLocale::Russian, QLocale::Russia)};
};

TEST_F(WarehouseComparisonTest, FindAndAddKeepFirstMatchAndCountSides) {
    EXPECT_EQ(comparison.FindChange("Тел. A"), -1);
    // The caller sets the side: counts go to Count1 while the flag is on and to Count2 once it is
    // off. Here 3 and -1 give Count1 = 2, then 5 goes to Count2 of the same record.
    tables.FirstFile = true;
    comparison.AddChange("Тел. Ёлка", 3);
    comparison.AddChange("Тел. A", 0);  // creates nothing
    // Ё lies outside the run of letters А to Я in Unicode, so lowering case by a fixed offset over
    // that range would miss it.
    comparison.AddChange("ТЕЛ. ЁЛКА", -1);
    tables.FirstFile = false;
    comparison.AddChange("тел. ёлка", 5);
    comparison.AddChange("Тел. Ёлка ", 2);  // a trailing blank is another name

    ASSERT_EQ(tables.ChangeList.size(), 2u);
    EXPECT_EQ(tables.ChangeList[0].Name, QStringLiteral("Тел. Ёлка"));
    EXPECT_EQ(tables.ChangeList[0].Count1, 2);
    EXPECT_EQ(tables.ChangeList[0].Count2, 5);
    // A name first met in the second table starts with 0 on the first side.
    EXPECT_EQ(tables.ChangeList[1].Count1, 0);
    EXPECT_EQ(tables.ChangeList[1].Count2, 2);
    EXPECT_EQ(comparison.FindChange("тЕл. ёЛкА"), 0);
    EXPECT_EQ(comparison.FindChange("Тел. Ёлка "), 1);
    // The beginning of a name is not a match; the whole key has to agree.
    EXPECT_EQ(comparison.FindChange("Тел. Ёл"), -1);
    // The text gives the number of records, not the sum of their counts.
    EXPECT_EQ(comparison.OnChangeCountText(), "2");

    // The index follows the table also when the table was changed directly.
    tables.ChangeList.insert(tables.ChangeList.begin(), {"Тел. Новый", "тел. новый", 0, 0});
    // The inserted record moves this one from place 0 to 1; an index kept from before would still
    // answer 0.
    EXPECT_EQ(comparison.FindChange("Тел. Ёлка"), 1);
    EXPECT_EQ(comparison.FindChange("тел. новый"), 0);
    comparison.Clear();
    EXPECT_THAT(tables.ChangeList, IsEmpty());
    // Clear() has to empty the index along with the list, or this search would return a place that
    // no longer exists.
    EXPECT_EQ(comparison.FindChange("Тел. Ёлка"), -1);
}

}  // namespace
