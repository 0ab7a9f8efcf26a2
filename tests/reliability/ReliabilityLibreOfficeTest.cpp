// Hostile workbooks and a dying server, against a real LibreOffice: every
// workbook of the corpus through both readers, workbooks whose open macros
// would leave a marker file, and a warehouse comparison whose server is
// killed or stops answering half-way.

#include "support/CountingServer.h"
#include "support/FileBytes.h"
#include "support/OrdinaryUser.h"
#include "support/ReasonLine.h"
#include "support/RecordingWindow.h"
#include "support/TempDir.h"
#include "tables/Fakes.h"
#include "uno/OfficeProcesses.h"

#include "excel/ExcelCom.h"
#include "excel/Paths.h"
#include "excel/RunFrame.h"
#include "excel/uno/LibreOfficeServer.h"
#include "operations/WarehouseChangeReport.h"
#include "tables/RangeLoading.h"
#include "tables/RegionalFormat.h"
#include "tables/SheetListReader.h"
#include "tables/WorkingTables.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QLocale>
#include <QProcess>
#include <QStringList>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using excel::Variant;
using testsupport::FileBytes;
using testsupport::InQuotes;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// The office's lock files (".~lock.<name>#") in a directory.
std::vector<std::string> lockFiles(const fs::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) {
        const std::string name = excel::PathUtf8(entry.path().filename());
        if (name.rfind(".~lock.", 0) == 0) names.push_back(name);
    }
    return names;
}

double seconds(Clock::duration elapsed) { return std::chrono::duration<double>(elapsed).count(); }

// --- the corpus -------------------------------------------------------------

// One office for the whole corpus; a file that ends it gets the next one a
// new office, as the next operation of the program would.
TEST(Corpus, EveryWorkbookIsReadOrCannotBeOpenedAndNoneHangs) {
    excel::uno::OfficeOptions options;
    // A hung call is ended well inside the bound of one file below.
    options.callTimeout = std::chrono::seconds(20);
    const auto perFile = std::chrono::seconds(60);
    int offices = 0;
    excel::TExcel excel([&] {
        ++offices;
        return excel::uno::CreateLibreOfficeApplication(options);
    });
    ASSERT_TRUE(excel.Connect()) << "LibreOffice did not start";

    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(PLANOGRAM_CORPUS_DIR))
        if (excel::IsWorkbookName(excel::PathUtf8(entry.path()))) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    ASSERT_GE(files.size(), 60u) << PLANOGRAM_CORPUS_DIR;

    const QLocale locale(QLocale::Russian, QLocale::Russia);
    testsupport::TempDir dir;
    std::vector<std::string> unopened, endedTheOffice;
    for (const fs::path& original : files) {
        const std::string name = excel::PathUtf8(original.filename());
        SCOPED_TRACE(name);
        // A copy: the corpus stays as it is whatever happens, and the copy
        // shows whether the program wrote to its input.
        const std::string path = dir.file(name);
        fs::copy_file(original, excel::Utf8Path(path));
        const std::string before = FileBytes(excel::Utf8Path(path));
        if (!excel.Server || excel::uno::OfficeProcessId(excel.Server) == 0) {
            endedTheOffice.push_back(name);
            ASSERT_TRUE(excel.Connect());
        }
        const std::string cannotOpen = "Не удалось открыть файл " + InQuotes(path);
        const auto started = Clock::now();

        tablestest::FakeReporter listReporter;
        int rows = 0;
        bool listRead = false;
        EXPECT_NO_THROW(listRead = tables::ReadSheetList(
                            excel, listReporter, locale, path, [&](std::int32_t) { ++rows; },
                            [&] { return std::to_string(rows); }));
        if (listRead) {
            EXPECT_THAT(listReporter.errors, IsEmpty());
        } else {
            ASSERT_EQ(listReporter.errors.size(), 1u);
            const std::string& box = listReporter.errors[0].box;
            EXPECT_TRUE(box == cannotOpen || box.rfind("Не удалось найти начало листа", 0) == 0) << box;
            if (box == cannotOpen) unopened.push_back(name);
        }

        tablestest::FakeReporter priceReporter;
        tablestest::FakeProgress progress;
        tables::WorkingTables tables;
        const tables::LoadContext context{excel, priceReporter, progress, tables, locale};
        try {
            tables::LoadPrices(context, path);
            for (const auto& error : priceReporter.errors) EXPECT_EQ(error.box, cannotOpen);
        } catch (const tables::ConversionError& error) {
            // A price cell that is no number: the run frame reports it.
            EXPECT_THAT(priceReporter.errors, IsEmpty()) << error.what();
        }

        EXPECT_LT(Clock::now() - started, perFile) << seconds(Clock::now() - started) << " s";
        EXPECT_TRUE(FileBytes(excel::Utf8Path(path)) == before) << "the input was written";
        fs::remove(excel::Utf8Path(path));
    }
    // Still answering after all of them.
    if (excel::uno::OfficeProcessId(excel.Server) == 0) {
        ASSERT_TRUE(excel.Connect());
    }
    ASSERT_TRUE(excel.NewBook());
    excel.SetCell(Variant("A"), 1, Variant("still here"));
    EXPECT_EQ(excel.GetCell(Variant("A"), 1), Variant("still here"));
    excel.CloseBook();
    excel.Disconnect();
    // Nothing of the corpus may leave files behind (lock files, copies).
    EXPECT_EQ(fs::directory_iterator(dir.path()), fs::directory_iterator());
    EXPECT_THAT(testsupport::OfficesOf(::getpid()), IsEmpty());

    std::string summary;
    for (const auto& name : unopened) summary += " " + name;
    std::cout << files.size() << " workbooks, " << unopened.size() << " reported as not openable:" << summary << "\n"
              << offices << " office(s) used; ended the office:";
    for (const auto& name : endedTheOffice) std::cout << " " << name;
    std::cout << std::endl;
}

// --- findings ---------------------------------------------------------------

// Inputs that once broke the program (findings/, see its README).

// 17,619 rows of long texts in two columns: the sales and price readers read
// column C too, which the sheet does not have. Read a cell at a time that
// took a minute a date; it is read in a few calls, whatever its length.
TEST(Findings, ALongListOfLongTextsIsReadInAFewCalls) {
    const QLocale locale(QLocale::Russian, QLocale::Russia);
    testsupport::TempDir dir;
    const std::string path = dir.file("05.11.2013.xlsx");
    fs::copy_file(fs::path(PLANOGRAM_FINDINGS_DIR) / "long-texts-read-for-minutes.xlsx", excel::Utf8Path(path));
    const auto counter = std::make_shared<excel::CallCounter>();
    excel::TExcel excel(
        excel::CountingServerFactory([] { return excel::uno::CreateLibreOfficeApplication(); }, counter));
    ASSERT_TRUE(excel.Connect());
    tablestest::FakeReporter reporter;
    tablestest::FakeProgress progress;
    tables::WorkingTables tables;
    tables.DayCount = 1;  // the range of one date
    const tables::LoadContext context{excel, reporter, progress, tables, locale};

    const std::int64_t beforeSales = counter->calls;
    EXPECT_TRUE(tables::LoadDaySales(context, path));
    EXPECT_THAT(reporter.log, Contains("        load 17620 element"));  // to the end of the list
    const std::int64_t salesCalls = counter->calls - beforeSales;
    const std::int64_t beforePrices = counter->calls;
    tables::LoadPrices(context, path);
    EXPECT_EQ(progress.position, 17618) << "every row of the list";
    const std::int64_t priceCalls = counter->calls - beforePrices;
    excel.Disconnect();
    EXPECT_THAT(reporter.errors, IsEmpty());
    EXPECT_LT(salesCalls, 200) << "as the sales workbook of a date";
    EXPECT_LT(priceCalls, 200) << "as the price workbook";
}

// --- macros -----------------------------------------------------------------

QByteArray runScript(const QStringList& arguments) {
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral(PLANOGRAM_MACRO_SCRIPT)} + arguments);
    if (!python.waitForFinished(120'000) || python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0) {
        ADD_FAILURE() << "macro_workbooks.py " << arguments.join(' ').toStdString()
                      << " failed (python3-uno comes with scripts/setup.sh): "
                      << python.readAllStandardError().toStdString();
        return {};
    }
    return python.readAllStandardOutput();
}

TEST(Macros, NoOpenMacroOfAWorkbookEverRuns) {
    testsupport::TempDir dir;
    const std::string marker = dir.file("macro ran");
    const QString directory = QString::fromStdString(excel::PathUtf8(dir.path()));
    runScript({QStringLiteral("make"), directory, QString::fromStdString(marker)});
    const std::vector<std::string> books = {dir.file("auto_open.xlsm"), dir.file("auto_open.xls")};

    const QLocale locale(QLocale::Russian, QLocale::Russia);
    excel::TExcel excel([] { return excel::uno::CreateLibreOfficeApplication(); });
    for (const std::string& book : books) {
        SCOPED_TRACE(book);
        ASSERT_EQ(excel::KindOfPath(book), excel::PathKind::File);
        ASSERT_TRUE(excel.Connect());
        // Opened as the result workbook is, read, saved and closed...
        ASSERT_TRUE(excel.OpenBook(book));
        EXPECT_EQ(excel.GetCell(Variant("A"), 1), Variant("macro test"));
        EXPECT_TRUE(excel.SaveBookAs(dir.file("saved" + excel::PathUtf8(excel::Utf8Path(book).extension()))));
        EXPECT_TRUE(excel.CloseBook());
        // ... and as an input, by both readers.
        tablestest::FakeReporter reporter;
        tablestest::FakeProgress progress;
        tables::WorkingTables tables;
        tables::ReadSheetList(
            excel, reporter, locale, book, [](std::int32_t) {}, [] { return std::string(); });
        tables::LoadPrices({excel, reporter, progress, tables, locale}, book);
        excel.Disconnect();
        EXPECT_EQ(excel::KindOfPath(marker), excel::PathKind::Missing) << "a macro of the workbook ran";
    }

    // The check is worth something only if the workbooks' code is live:
    // with macros allowed, it writes the marker.
    for (const std::string& book : books) {
        SCOPED_TRACE(book);
        runScript({QStringLiteral("armed"), QString::fromStdString(book)});
        EXPECT_EQ(excel::KindOfPath(marker), excel::PathKind::File) << "the workbook's macros are not live";
        std::error_code ignored;
        fs::remove(excel::Utf8Path(marker), ignored);
    }
}

// --- a program killed while its office holds a workbook ----------------------

// The office dies with the program, but its lock file beside the workbook
// would stay, and every later office would refuse to open the workbook:
// the next program start removes it.
TEST(KilledProgram, LeavesNoLockFileThatKeepsTheNextProgramFromAWorkbook) {
    testsupport::TempDir dir;
    const std::string book = dir.file("Планограмма.xlsx");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    // Forked before this process starts any UNO runtime of its own.
    const pid_t program = fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
        excel::TExcel excel([] { return excel::uno::CreateLibreOfficeApplication(); });
        // An open workbook is what the office locks.
        const bool held =
            excel.Connect() && excel.NewBook() && excel.SaveBookAs(book) && excel.CloseBook() && excel.OpenBook(book);
        const char done = held ? 'y' : 'n';
        if (write(ready[1], &done, 1) != 1) _exit(2);
        pause();
        _exit(0);
    }
    close(ready[1]);
    char held = 0;
    ASSERT_EQ(read(ready[0], &held, 1), 1);
    close(ready[0]);
    ASSERT_EQ(held, 'y');
    const std::vector<pid_t> offices = testsupport::OfficesOf(program);
    ASSERT_EQ(offices.size(), 1u);
    ASSERT_THAT(lockFiles(dir.path()), Contains(StartsWith(".~lock.")));
    ASSERT_EQ(kill(program, SIGKILL), 0);
    ASSERT_EQ(waitpid(program, nullptr, 0), program);
    ASSERT_TRUE(testsupport::WaitUntilEnded(offices[0], std::chrono::seconds(10)));
    // From here on any program that starts an office, also another test's
    // run beside this one, may already have removed the dead office's lock.

    excel::TExcel excel([] { return excel::uno::CreateLibreOfficeApplication(); });
    ASSERT_TRUE(excel.Connect());
    EXPECT_THAT(lockFiles(dir.path()), IsEmpty());
    EXPECT_TRUE(excel.OpenBook(book));
    EXPECT_TRUE(excel.CloseBook());
    excel.Disconnect();
    EXPECT_THAT(testsupport::OfficeDirectoriesOf(program), IsEmpty());
}

// --- a warehouse comparison whose server fails half-way -----------------------

constexpr int A = 1, D = 4, P = 16;

class FailingWarehouseRun : public ::testing::Test {
protected:
    // A window that does something to the server when a log line starts
    // with the given text, the first time only.
    class Window : public testsupport::RecordingWindow {
    public:
        void WriteLog(const std::string& text) override {
            RecordingWindow::WriteLog(text);
            if (action && !trigger.empty() && text.rfind(trigger, 0) == 0) {
                auto run = std::move(action);
                action = nullptr;
                run();
            }
        }
        std::string trigger;
        std::function<void()> action;
    };

    void SetUp() override {
        QLocale::setDefault(locale);
        stockDir = dir.path() / excel::Utf8Path("Склад");
        fs::create_directory(stockDir);
        texts.E_dirData = excel::PathUtf8(stockDir);
        texts.CBDate = ".xlsx";
        texts.DateOne = "05.11.2013";
        texts.DateTwo = "06.11.2013";
        texts.E_resultList = dir.file("Изменения.xlsx");
        makeStock("05.11.2013", 5);
        makeStock("06.11.2013", 9);
    }

    void makeStock(const std::string& date, double nokia) {
        excel::TExcel maker([] { return excel::uno::CreateLibreOfficeApplication(); });
        ASSERT_TRUE(maker.Connect());
        ASSERT_TRUE(maker.NewBook());
        maker.SetCell(Variant(A), 1, Variant("Код"));
        maker.SetCell(Variant(D), 1, Variant("Наименование"));
        maker.SetCell(Variant(P), 1, Variant("Остаток"));
        maker.SetCell(Variant(A), 2, Variant(1.0));
        maker.SetCell(Variant(D), 2, Variant(2.0));
        maker.SetCell(Variant(P), 2, Variant(14.0));
        maker.SetCell(Variant(A), 3, Variant(4601.0));
        maker.SetCell(Variant(D), 3, Variant("Тел. Nokia 3310"));
        maker.SetCell(Variant(P), 3, Variant(nokia));
        ASSERT_TRUE(maker.SaveBookAs(excel::PathUtf8(stockDir / (date + ".xlsx"))));
        maker.CloseBook();
        maker.Disconnect();
    }

    // One run as the window's button starts it: a new office per Connect.
    double run(Window& window) {
        const auto started = Clock::now();
        EXPECT_NO_THROW(operations::WarehouseChangeReport(excel, window, tables, texts, locale));
        return seconds(Clock::now() - started);
    }

    // The office of the running operation, once it has connected.
    int office() const { return excel::uno::OfficeProcessId(excel.Server); }

    // After a failed run the next one works on a new office.
    void nextRunWorks() {
        Window window;
        run(window);
        EXPECT_THAT(window.boxes, IsEmpty());
        EXPECT_THAT(window.log, Contains("        \"Тел. Nokia 3310\" count 5 => 9"));
        EXPECT_THAT(window.log, Contains("    Save file as " + InQuotes(texts.E_resultList)));
        EXPECT_EQ(excel::KindOfPath(texts.E_resultList), excel::PathKind::File);
        EXPECT_THAT(testsupport::OfficesOf(::getpid()), IsEmpty());
    }

    testsupport::TempDir dir;
    fs::path stockDir;
    excel::uno::OfficeOptions options;
    excel::TExcel excel{[this] { return excel::uno::CreateLibreOfficeApplication(options); }};
    tables::WorkingTables tables;
    operations::WindowTexts texts;
    QLocale locale{QLocale::Russian, QLocale::Russia};
};

TEST_F(FailingWarehouseRun, ServerKilledAfterTheFirstStockListIsAReportAndTheNextRunWorks) {
    Window window;
    int killed = 0;
    window.trigger = "      Count list = ";
    window.action = [&] {
        killed = office();
        ASSERT_GT(killed, 0);
        ASSERT_EQ(::kill(killed, SIGKILL), 0);
        testsupport::WaitUntilEnded(killed, std::chrono::seconds(10));
    };
    const double took = run(window);
    ASSERT_GT(killed, 0) << "the run never read the first list";
    EXPECT_LT(took, 30.0);
    // One report, naming the workbook the office had open; the second stock
    // workbook is not tried on the dead office.
    const std::string first = excel::PathUtf8(stockDir / "05.11.2013.xlsx");
    const std::string second = excel::PathUtf8(stockDir / "06.11.2013.xlsx");
    ASSERT_EQ(window.boxes.size(), 1u) << ::testing::PrintToString(window.log);
    EXPECT_EQ(window.boxes[0].text, excel::ServerStoppedBox(first));
    EXPECT_THAT(window.log, Not(Contains("    Open file " + InQuotes(second))));
    EXPECT_EQ(window.log.back(), "Close programm \"MS Excel\"");
    EXPECT_THAT(window.opened, IsEmpty());
    EXPECT_EQ(excel::KindOfPath(texts.E_resultList), excel::PathKind::Missing);
    EXPECT_TRUE(testsupport::HasEnded(killed));
    // The killed office had the first workbook open: its lock file beside
    // the workbook would keep every later office from opening it.
    EXPECT_THAT(lockFiles(stockDir), IsEmpty());
    EXPECT_THAT(testsupport::ChildrenOf(::getpid()), IsEmpty()) << "a zombie or a running office is left";
    nextRunWorks();
}

TEST_F(FailingWarehouseRun, ServerThatStopsAnsweringIsEndedAfterTheCallTimeout) {
    options.callTimeout = std::chrono::seconds(3);
    Window window;
    int stopped = 0;
    window.trigger = "      Count list = ";
    window.action = [&] {
        stopped = office();
        ASSERT_GT(stopped, 0);
        ASSERT_EQ(::kill(stopped, SIGSTOP), 0);  // every call hangs from here on
    };
    const double took = run(window);
    ASSERT_GT(stopped, 0) << "the run never read the first list";
    // One bound for the hung call; every later call fails at once.
    EXPECT_GE(took, 3.0);
    EXPECT_LT(took, 20.0);
    ASSERT_EQ(window.boxes.size(), 1u) << ::testing::PrintToString(window.log);
    EXPECT_EQ(window.boxes[0].text, excel::ServerStoppedBox(excel::PathUtf8(stockDir / "05.11.2013.xlsx")));
    EXPECT_EQ(window.log.back(), "Close programm \"MS Excel\"");
    EXPECT_EQ(excel::KindOfPath(texts.E_resultList), excel::PathKind::Missing);
    EXPECT_TRUE(testsupport::HasEnded(stopped));
    EXPECT_THAT(lockFiles(stockDir), IsEmpty());
    EXPECT_THAT(testsupport::ChildrenOf(::getpid()), IsEmpty()) << "a zombie or a running office is left";
    nextRunWorks();
}

// A result name in a directory that cannot take files. Root writes into
// read-only directories, so the directory here is a regular file, which
// stops everyone.
TEST_F(FailingWarehouseRun, ResultInAPlaceThatCannotBeWrittenIsReported) {
    std::ofstream(dir.path() / excel::Utf8Path("обычный файл")) << "x";
    texts.E_resultList = dir.file("обычный файл") + "/Изменения.xlsx";
    Window window;
    run(window);
    ASSERT_EQ(window.boxes.size(), 1u) << ::testing::PrintToString(window.log);
    EXPECT_EQ(window.boxes[0].text, "Не удалось создать новый документ");
    // The open's reason, then the new workbook's save into a directory that
    // is a file.
    EXPECT_THAT(std::vector<std::string>(window.log.end() - 3, window.log.end()),
                ElementsAre("    File not create", testsupport::ReasonLine("    ", dir.file("обычный файл")),
                            "  Close programm \"MS Excel\""));
    EXPECT_THAT(window.opened, IsEmpty());
    EXPECT_EQ(FileBytes(dir.path() / excel::Utf8Path("обычный файл")), "x");
    EXPECT_THAT(testsupport::OfficesOf(::getpid()), IsEmpty());
}

// A result that the user may not write is not replaced (the save goes
// through a new file and a rename, which the file's mode does not stop):
// the save fails as a save that fails does, and the file keeps its bytes.
TEST_F(FailingWarehouseRun, ResultWithoutWritePermissionKeepsItsBytesAndTheSaveIsReported) {
    switch (testsupport::RunAsOrdinaryUser()) {
    case testsupport::UserRun::Done: return;
    case testsupport::UserRun::Impossible: GTEST_SKIP() << "running as root, and cannot run this test as another user";
    case testsupport::UserRun::Body: break;
    }
    testsupport::TempDir recovery;
    options.recoveryDirectory = recovery.path();
    {
        Window first;
        run(first);
        ASSERT_THAT(first.boxes, IsEmpty()) << ::testing::PrintToString(first.log);
    }
    makeStock("06.11.2013", 12);
    fs::permissions(excel::Utf8Path(texts.E_resultList), fs::perms::owner_read | fs::perms::group_read);
    const std::string before = FileBytes(texts.E_resultList);
    Window window;
    run(window);
    ASSERT_EQ(window.boxes.size(), 1u) << ::testing::PrintToString(window.log);
    EXPECT_EQ(window.boxes[0].text,
              "Файл не может быть сохранен по указанному пути!\r\nСохраните его вручную, а затем нажмите ОК");
    const auto failed =
        std::find(window.log.begin(), window.log.end(), "    File not save as " + InQuotes(texts.E_resultList));
    ASSERT_NE(failed, window.log.end());
    ASSERT_NE(failed + 1, window.log.end());
    EXPECT_THAT(*(failed + 1), testsupport::ReasonLine("    ", texts.E_resultList));
    EXPECT_THAT(window.log, Not(Contains("    Save file as " + InQuotes(texts.E_resultList))));
    EXPECT_EQ(FileBytes(texts.E_resultList), before);
    EXPECT_EQ(fs::status(excel::Utf8Path(texts.E_resultList)).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::group_read);
    EXPECT_THAT(lockFiles(dir.path()), IsEmpty());
}

// A name that fits the folder is saved, however long: the temporary file
// beside it fits too. 254 bytes: 125 Cyrillic letters and ".xlsx".
TEST_F(FailingWarehouseRun, TheLongestResultNameIsSavedAndOpenedAgain) {
    std::string name;
    for (int i = 0; i < 124; ++i) name += "Ж";
    name += "1.xlsx";
    ASSERT_EQ(name.size(), 254u);
    texts.E_resultList = dir.file(name);
    std::string created;
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "created" : "opened again");
        if (pass == 1) {
            created = FileBytes(texts.E_resultList);
            makeStock("06.11.2013", 12);
        }
        Window window;
        run(window);
        EXPECT_THAT(window.boxes, IsEmpty()) << ::testing::PrintToString(window.log);
        EXPECT_THAT(window.log, Contains("    Save file as " + InQuotes(texts.E_resultList)));
        EXPECT_THAT(window.opened, ElementsAre(texts.E_resultList));
    }
    EXPECT_NE(FileBytes(texts.E_resultList), created);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        left.push_back(excel::PathUtf8(entry.path().filename()));
    EXPECT_THAT(left, ::testing::UnorderedElementsAre("Склад", name));
}

// What a load of the result leaves when its office is killed halfway: the
// office's lock beside the result, naming the office's private profile.
// One of this program's offices that has ended no longer holds the result,
// and every later office would refuse it; a lock of a running office, or of
// any other office (the user's), stays.
struct LeftLockCase {
    const char* what;
    std::function<std::string()> profile;  // the profile URL the lock names
    bool removed;
};

pid_t endedProcess() {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}

std::string hostName() {
    char name[256] = {};
    gethostname(name, sizeof name - 1);
    return name;
}

TEST_F(FailingWarehouseRun, ALockLeftByAnEndedOfficeOfTheProgramIsRemovedBeforeTheRun) {
    const std::string temp = fs::temp_directory_path().string();
    const std::vector<LeftLockCase> cases = {
        {"an office of an ended program",
         [&] { return "file://" + temp + "/planogram-office-" + std::to_string(endedProcess()) + "-Ab3dEf/profile"; },
         true},
        {"an ended office of this program",
         [&] { return "file://" + temp + "/planogram-office-" + std::to_string(getpid()) + "-gOnE00/profile"; }, true},
        {"a running office of this program",
         [&] {
             const fs::path live = dir.path() / ("planogram-office-" + std::to_string(getpid()) + "-LiVe00");
             fs::create_directories(live / "profile");
             return "file://" + live.string() + "/profile";
         },
         false},
        {"the user's own office", [] { return std::string("file:///home/user/.config/libreoffice/4"); }, false},
    };
    {
        Window first;
        run(first);
        ASSERT_THAT(first.boxes, IsEmpty()) << ::testing::PrintToString(first.log);
    }
    const fs::path lock = excel::OfficeLockPath(excel::Utf8Path(texts.E_resultList));
    for (const LeftLockCase& left : cases) {
        SCOPED_TRACE(left.what);
        const std::string text = "Продавец,seller," + hostName() + ",26.12.2026 01:00," + left.profile() + ";";
        std::ofstream(lock, std::ios::binary) << text;
        Window window;
        run(window);
        if (left.removed) {
            EXPECT_THAT(window.boxes, IsEmpty()) << ::testing::PrintToString(window.log);
            EXPECT_THAT(window.log, Contains("    Save file as " + InQuotes(texts.E_resultList)));
            EXPECT_THAT(lockFiles(dir.path()), IsEmpty());
        } else {
            ASSERT_EQ(window.boxes.size(), 1u) << ::testing::PrintToString(window.log);
            EXPECT_THAT(window.boxes[0].text,
                        StartsWith("Файл " + InQuotes(texts.E_resultList) + " открыт в другой программе."));
            EXPECT_EQ(FileBytes(lock), text);
        }
        std::error_code ignored;
        fs::remove(lock, ignored);
    }
}

// A workbook that ends the office while it is read, in either input role:
// that workbook is named in one report that the server stopped, nothing
// more is asked of the dead office, and the next run works on a new one.
TEST_F(FailingWarehouseRun, AWorkbookThatEndsTheOfficeIsTheOneReportedAndTheNextRunWorks) {
    for (const char* date : {"05.11.2013", "06.11.2013"}) {
        SCOPED_TRACE(date);
        const std::string bomb = excel::PathUtf8(stockDir / (std::string(date) + ".xlsx"));
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral(PLANOGRAM_BOMB_SCRIPT), QString::fromStdString(bomb)});
        ASSERT_TRUE(python.waitForFinished(60'000) && python.exitCode() == 0)
            << python.readAllStandardError().toStdString();
        Window window;
        int office = 0;
        window.trigger = "  Open programm";
        window.action = [&] { office = this->office(); };
        run(window);
        ASSERT_EQ(window.boxes.size(), 1u) << ::testing::PrintToString(window.log);
        EXPECT_EQ(window.boxes[0].text, excel::ServerStoppedBox(bomb));
        EXPECT_EQ(window.boxes[0].text, "Сервер электронных таблиц остановился во время работы с файлом " +
                                            InQuotes(bomb) +
                                            ".\r\nВозможно, файл повреждён или слишком велик.\r\nОперация прервана; "
                                            "следующая операция запустит сервер заново.");
        EXPECT_EQ(window.boxes[0].type, excel::DialogType::Error);
        EXPECT_THAT(window.log, Contains(StartsWith("ERROR!!!  the spreadsheet server stopped while working on " +
                                                    InQuotes(bomb))));
        EXPECT_EQ(window.log.back(), "Close programm \"MS Excel\"");
        // Nothing after the report of the workbook that ended the office.
        const auto opened = std::count_if(window.log.begin(), window.log.end(),
                                          [](const std::string& line) { return line.rfind("    Open file", 0) == 0; });
        EXPECT_EQ(opened, std::string(date) == "05.11.2013" ? 1 : 2) << ::testing::PrintToString(window.log);
        EXPECT_EQ(window.log.end()[-2].rfind("ERROR!!!  ", 0), 0u) << ::testing::PrintToString(window.log);
        EXPECT_EQ(excel::KindOfPath(texts.E_resultList), excel::PathKind::Missing);
        ASSERT_GT(office, 0);
        EXPECT_TRUE(testsupport::HasEnded(office));
        EXPECT_THAT(testsupport::ChildrenOf(::getpid()), IsEmpty()) << "a zombie or a running office is left";
        EXPECT_THAT(lockFiles(stockDir), IsEmpty());

        makeStock(date, std::string(date) == "05.11.2013" ? 5 : 9);
        nextRunWorks();
        std::error_code ignored;
        fs::remove(excel::Utf8Path(texts.E_resultList), ignored);
    }
}

}  // namespace
