// Workbooks that the user has open in a LibreOffice of their own while each
// operation runs through the program's LibreOffice, cells in bulk as the
// program ships: a held input is read as it stands on disk, a held result is
// refused before anything is written and keeps its bytes, and the program's
// own office leaves no lock file behind.

#include "OfficeWorkbooks.h"
#include "UserOffice.h"

#include "support/RecordingWindow.h"
#include "support/TempDir.h"

#include "excel/ExcelCom.h"
#include "excel/Paths.h"
#include "formula/PriceUpdate.h"
#include "operations/KeepGoodsInStock.h"
#include "operations/RangeReport.h"
#include "operations/WarehouseChangeReport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

namespace {

namespace fs = std::filesystem;
using testsupport::RecordingWindow;
using operationstest::Fixtures;
using operationstest::OfficeLockOf;
using operationstest::UserOffice;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;

// Reads the file in binary, so two results are equal only when the files match byte for byte. A
// file that cannot be opened gives an empty string instead of an error.
std::string bytesOf(const std::string& path) {
    std::ifstream in(excel::Utf8Path(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Looks the name up by the effective user id and gives an empty string when the system has no
// entry for it. The refusal test expects this name in both the box and the log.
std::string systemUser() {
    const passwd* entry = ::getpwuid(::geteuid());
    return entry ? entry->pw_name : "";
}

// The lock files in a folder, whoever's they are.
std::vector<std::string> locksIn(const fs::path& folder) {
    // Recursion matters here: the fixture keeps workbooks in subfolders of the shop as well, and a
    // lock is expected next to its own workbook. The names come back without their folder, and the
    // tests compare how many there are.
    std::vector<std::string> locks;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = excel::PathUtf8(entry.path().filename());
        if (name.rfind(".~lock.", 0) == 0) locks.push_back(name);
    }
    return locks;
}

class HeldWorkbooks : public ::testing::Test {
protected:
    static void SetUpTestSuite() { operationstest::UseLibreOfficeAsExcel(); }

    // Lays out a shop folder with every input under the name its window field gives. The three
    // result fields get paths at which no file exists yet, and a test that needs an earlier result
    // puts one there itself.
    void SetUp() override {
        QLocale::setDefault(locale);
        // A fatal failure in SetUp keeps the test body from running, so an incomplete fixture
        // folder shows up here and not as a puzzling failure in an operation.
        ASSERT_TRUE(fs::exists(Fixtures() / ".complete"));
        fs::create_directories(shop);
        texts.E_planogram = copy("planogram-noted.xlsx", "Планограмма.xlsx");
        texts.E_sklad = copy("stock.xlsx", "Склад.xlsx");
        texts.E_price = copy("price.xlsx", "Прайс.xlsx");
        // This fixture is a folder, which copy() takes over whole; its daily workbooks are named
        // by date, such as 01.11.2013.xlsx.
        texts.E_dirData2 = copy("sales", "Продажи");
        texts.CBDate2 = ".xlsx";
        texts.DateStart = "01.11.2013";
        texts.DateFinish = "02.11.2013";
        texts.E_result = excel::PathUtf8(shop / excel::Utf8Path("Планограмма новая.xlsx"));
        texts.formulas = {"R>=100=>10"};
        texts.formulaColors = {0x0000FF};
        texts.E_dirData = excel::PathUtf8(shop / excel::Utf8Path("Склад"));
        // Has to come before the two stock copies below, which go into this folder. Their file
        // names are the dates set in DateOne and DateTwo.
        fs::create_directories(excel::Utf8Path(texts.E_dirData));
        texts.CBDate = ".xlsx";
        texts.DateOne = "05.11.2013";
        texts.DateTwo = "06.11.2013";
        firstStock = copy("stock.xlsx", "Склад/05.11.2013.xlsx");
        copy("stock-later.xlsx", "Склад/06.11.2013.xlsx");
        texts.E_resultList = excel::PathUtf8(shop / excel::Utf8Path("Изменения.xlsx"));
        texts.E_resultRange = excel::PathUtf8(shop / excel::Utf8Path("Диапазон.xlsx"));
    }

    // Copies a fixture file or folder into the shop and returns the new path as UTF-8, the form
    // the window fields hold. The target must not exist yet: without an overwrite option, fs::copy
    // throws on an existing file.
    std::string copy(const std::string& fixture, const std::string& name) {
        const fs::path target = shop / excel::Utf8Path(name);
        fs::copy(Fixtures() / fixture, target, fs::copy_options::recursive);
        return excel::PathUtf8(target);
    }

    // Each operation as its button runs it, through the registry as main() does.
    void keepGoods(RecordingWindow& window) {
        excel::TExcel excel;
        operations::KeepGoodsInStock(excel, window, tables, texts, locale);
    }
    // Button5 is set by hand because each run gets a window of its own, so the state a keep-goods
    // run left in another window does not carry over.
    void priceUpdate(RecordingWindow& window) {
        excel::TExcel excel;
        window.button5 = true;
        formula::UpdatePrices(excel, window, tables, texts, locale);
    }
    void warehouse(RecordingWindow& window) {
        excel::TExcel excel;
        operations::WarehouseChangeReport(excel, window, tables, texts, locale);
    }
    void range(RecordingWindow& window) {
        excel::TExcel excel;
        operations::RangeReport(excel, window, tables, texts, locale);
    }

    QLocale locale{QLocale::Russian, QLocale::Russia};
    testsupport::TempDir dir;
    // Built from dir, so dir has to be declared before it. The user's office profile goes beside
    // this folder, not into it, and so stays out of what locksIn(shop) counts.
    const fs::path shop = dir.path() / "shop";
    operations::WindowTexts texts;
    // Shared by all runs of one test, which is how the places emptied by keep goods reach the
    // price update that follows.
    tables::WorkingTables tables;
    std::string firstStock;
};

// Runs all four operations in turn while a second office holds five of their inputs. The price
// update has to follow keep goods, since it works on the tables and the result of that run.
TEST_F(HeldWorkbooks, InputsOpenElsewhereAreReadAsTheyAre) {
    const std::vector<std::string> inputs{texts.E_planogram, texts.E_sklad, texts.E_price,
                                          excel::PathUtf8(excel::Utf8Path(texts.E_dirData2) / "01.11.2013.xlsx"),
                                          firstStock};
    std::vector<std::string> before;
    for (const std::string& input : inputs) before.push_back(bytesOf(input));
    // The bytes are taken before this office starts and the lock contents after it, so both show
    // the state the operations meet. The object has to live until the last check, as the locks are
    // compared at the end.
    const UserOffice user(dir.path() / "user profile", inputs);
    ASSERT_TRUE(user.holding()) << user.failure();
    std::vector<std::string> userLocks;
    for (const std::string& input : inputs) userLocks.push_back(bytesOf(excel::PathUtf8(OfficeLockOf(input))));

    RecordingWindow keep;
    keepGoods(keep);
    EXPECT_THAT(keep.boxes, IsEmpty());
    std::vector<int> emptied;
    for (const tables::PlaceInfo& place : tables.PlaceList) emptied.push_back(place.Num);
    EXPECT_THAT(emptied, ::testing::UnorderedElementsAre(3, 4, 6, 10, 11, 14, 15, 41, 43));
    EXPECT_THAT(keep.opened, ElementsAre(texts.E_result));

    RecordingWindow price;
    priceUpdate(price);
    EXPECT_THAT(price.boxes, IsEmpty());
    EXPECT_THAT(price.opened, ElementsAre(texts.E_result));

    RecordingWindow changes;
    warehouse(changes);
    EXPECT_THAT(changes.boxes, IsEmpty());
    EXPECT_THAT(changes.opened, ElementsAre(texts.E_resultList));
    EXPECT_FALSE(tables.ChangeList.empty());

    RecordingWindow report;
    range(report);
    EXPECT_THAT(report.boxes, IsEmpty());
    EXPECT_THAT(report.opened, ElementsAre(texts.E_resultRange));

    // Only read: the inputs keep their bytes and the user's locks stay the user's.
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        SCOPED_TRACE(inputs[i]);
        EXPECT_EQ(bytesOf(inputs[i]), before[i]);
        EXPECT_EQ(bytesOf(excel::PathUtf8(OfficeLockOf(inputs[i]))), userLocks[i]);
    }
    // All five held inputs lie under the shop folder, so five locks are the user's and a sixth
    // would be one too many. The results written there count too, as the search covers the whole
    // folder.
    EXPECT_EQ(locksIn(shop).size(), inputs.size()) << "a lock of the program's office is left";
}

TEST_F(HeldWorkbooks, ResultsOpenElsewhereAreRefusedAndKeepTheirBytes) {
    // Results of earlier runs, open in the user's office.
    copy("planogram-noted.xlsx", "Планограмма новая.xlsx");
    // The target names are those SetUp put into the result fields, so each operation finds its
    // output already present and held. What the copies contain does not matter, as long as it
    // stays the same.
    copy("stock-later.xlsx", "Изменения.xlsx");
    copy("price.xlsx", "Диапазон.xlsx");
    const std::vector<std::string> results{texts.E_result, texts.E_resultList, texts.E_resultRange};
    std::vector<std::string> before;
    for (const std::string& result : results) before.push_back(bytesOf(result));
    const UserOffice user(dir.path() / "user profile", results);
    ASSERT_TRUE(user.holding()) << user.failure();

    const struct {
        const char* name;
        // Takes the window as an argument so that the loop can give each operation an empty one
        // and check its log and boxes separately.
        std::function<void(RecordingWindow&)> run;
        std::string result;
        std::string startLine;
    } operations[] = {
        {"keep goods", [&](RecordingWindow& w) { keepGoods(w); }, texts.E_result, "Run operation Testing and Deleting"},
        // The planogram an earlier keep-goods run wrote.
        {"price update",
         [&](RecordingWindow& w) {
             // Set inside the lambda and not before the loop, because the refused keep-goods run
             // goes first and a refused run leaves KeptPlanogram empty.
             tables.KeptPlanogram = texts.E_result;
             priceUpdate(w);
         },
         texts.E_result, "Run operation add new price"},
        {"warehouse", [&](RecordingWindow& w) { warehouse(w); }, texts.E_resultList, "Run operation Testing Sklad"},
        {"range", [&](RecordingWindow& w) { range(w); }, texts.E_resultRange,
         "Run operation creating range of changes"},
    };
    // Only the shape of the date and time is checked, since the moment of locking differs from run
    // to run. The outer parentheses belong to the raw string and are not part of the pattern.
    const std::string since = R"( с [0-9]{2}\.[0-9]{2}\.[0-9]{4} [0-9]{2}:[0-9]{2}\.)";
    for (const auto& operation : operations) {
        SCOPED_TRACE(operation.name);
        RecordingWindow window;
        operation.run(window);
        const std::string quoted = "\"" + operation.result + "\"";
        ASSERT_EQ(window.boxes.size(), 1u);
        const std::string expected = "Файл " + quoted + " открыт в другой программе. Закройте его и повторите.";
        EXPECT_EQ(window.boxes[0].text.substr(0, expected.size()), expected);
        // Checks the user name exactly and leaves the time open: the tail from the last " с " is
        // taken from the box itself, so this comparison covers what stands before it, and the next
        // one checks the tail's shape.
        EXPECT_EQ(window.boxes[0].text.substr(expected.size()),
                  "\r\nФайл занят пользователем " + systemUser() +
                      window.boxes[0].text.substr(window.boxes[0].text.rfind(" с ")));
        EXPECT_THAT(window.boxes[0].text.substr(window.boxes[0].text.rfind(" с ")), MatchesRegex(since));
        EXPECT_EQ(window.boxes[0].type, excel::DialogType::Warning);
        ASSERT_FALSE(window.log.empty());
        EXPECT_EQ(window.log.front(), operation.startLine);
        EXPECT_THAT(window.log.back(),
                    MatchesRegex("  File .* is open in another program \\(locked by " + systemUser() +
                                 R"( since [0-9]{2}\.[0-9]{2}\.[0-9]{4} [0-9]{2}:[0-9]{2}\))"));
        // The pattern above lets any path through, so the path is compared here as plain text. The
        // 7 is the length of "  File ": two blanks, four letters and one blank.
        EXPECT_EQ(window.log.back().substr(0, 7 + quoted.size()), "  File " + quoted);
        EXPECT_THAT(window.linesStarting("  Open programm"), IsEmpty()) << "nothing is connected";
        EXPECT_THAT(window.opened, IsEmpty());
    }
    for (std::size_t i = 0; i < results.size(); ++i) EXPECT_EQ(bytesOf(results[i]), before[i]) << results[i];
    // Refused before a run empties the tables.
    EXPECT_TRUE(tables.PlaceList.empty());
    // Three results are held, so three locks may remain, all of them the user's.
    EXPECT_EQ(locksIn(shop).size(), results.size());
}

}  // namespace
