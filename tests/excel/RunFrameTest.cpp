// The operation run frame against the in-memory server: the log lines and
// reports of every path through it.

#include "support/InMemoryServer.h"
#include "support/RecordingHost.h"
#include "support/TempDir.h"

#include "excel/Paths.h"
#include "excel/RunFrame.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

using excel::DialogType;
using excel::OperationRun;
using excel::RunFrame;
using excel::TExcel;
using excel::Variant;
using testsupport::Box;
using testsupport::InMemoryState;
using testsupport::RecordingHost;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// The order of the members matters: excel is built from state, frame from excel and host, and the
// two paths from dir. The tests hold the same state object as the server, which lets them inject
// failures beforehand and count applications, calls and open books afterwards.
class RunFrameTest : public ::testing::Test {
protected:
    std::shared_ptr<InMemoryState> state = std::make_shared<InMemoryState>();
    TExcel excel{testsupport::InMemoryServerFactory(state)};
    RecordingHost host;
    RunFrame frame{excel, host};
    testsupport::TempDir dir;
    std::string price = dir.file("price.xlsx");
    std::string result = dir.file("Диапазон.xlsx");
    // Set by the run's afterGuarded step. It stays false when a run is refused before connecting,
    // and turns true once connecting was tried, even if that or a later step failed.
    bool afterRan = false;

    // The price workbook alone is written. The result does not exist at the start, so finding it
    // later shows that a run saved it.
    void SetUp() override { InMemoryState::writeBookFile(excel::Utf8Path(price), {}); }

    // The range report's parameters, with a middle that writes one cell.
    OperationRun rangeRun() {
        // Returned by value, so a test can change its copy freely. The callbacks capture the
        // fixture, and a run must not outlive it.
        OperationRun run;
        run.startLine = "Run operation creating range of changes";
        // The flag tells whether a directory is expected; false asks for a file.
        run.pathChecks = {{price, false}};
        run.resultName = result;
        run.protectedInputs = {price};
        // Returning false ends the run before a result is opened, without being treated as an
        // error.
        run.readInputs = [this] {
            host.WriteLog("    loading inputs");
            return true;
        };
        run.activation = excel::ResultActivation::NewBook;
        run.activeLogLine = "    Open file \"" + result + "\"";
        run.notActiveBoxText = "Не удалось открыть файл \"" + result + "\"";
        run.notActiveLogText = "    File not open";
        // Writes A1, which the tests read back from the saved file as value(1, 1).
        run.fillResult = [this] { excel.SetCell(Variant("A"), 1, Variant("Код")); };
        run.save = excel::ResultSave::SaveBookAs;
        run.afterGuarded = [this] { afterRan = true; };
        return run;
    }
};

TEST_F(RunFrameTest, SuccessfulRunLogsEveryStepInOrder) {
    frame.Run(rangeRun());
    // The whole log is compared, blanks included: the indent is part of each line, two blanks for
    // steps of the run and four for steps done inside the server.
    EXPECT_THAT(host.log,
                ElementsAre("Run operation creating range of changes", "  File \"" + price + "\" exists",
                            "  Open programm \"MS Excel\"", "    loading inputs", "    Open file \"" + result + "\"",
                            "    Save file as \"" + result + "\"", "    Close file \"" + result + "\"",
                            "    Execute file \"" + result + "\"", "  Close programm \"MS Excel\""));
    EXPECT_TRUE(host.boxes.empty());
    EXPECT_THAT(host.opened, ElementsAre(result));
    auto saved = InMemoryState::readBookFile(excel::Utf8Path(result));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->value(1, 1), Variant("Код"));
    EXPECT_EQ(state->applicationsAlive, 0);  // the server is let go at once
    EXPECT_TRUE(afterRan);
}

TEST_F(RunFrameTest, OnlyTheFirstMissingInputIsReportedAndNothingConnects) {
    OperationRun run = rangeRun();
    run.startLine = "Run operation Testing and Deleting";
    // Two of the three files are missing, and the existing one comes last. The log ends at
    // plan.xls, so checking stops at the first failure and price is not looked at.
    run.pathChecks = {{dir.file("plan.xls"), false}, {dir.file("sklad.xls"), false}, {price, false}};
    frame.Run(run);
    EXPECT_THAT(host.log,
                ElementsAre("Run operation Testing and Deleting", "  File \"" + dir.file("plan.xls") + "\" not found"));
    EXPECT_THAT(host.boxes, ElementsAre(Box{"Файл \"" + dir.file("plan.xls") + "\" не найден", DialogType::Warning}));
    // The state counts applications ever created, so zero proves that no server was started, not
    // merely that it has since quit.
    EXPECT_EQ(state->applicationsCreated, 0);
    EXPECT_FALSE(afterRan);
}

TEST_F(RunFrameTest, CheckPathTellsFilesFromDirectories) {
    struct Case {
        std::string path;
        bool isDirectory;
        bool missing;
        std::string logLine;
    };
    const std::string folder = excel::PathUtf8(dir.path());
    const Case cases[] = {
        {folder, true, false, "  Directory \"" + folder + "\" exists"},
        {price, false, false, "  File \"" + price + "\" exists"},
        {price, true, true, "  Directory \"" + price + "\" not found"},
        {folder, false, true, "  File \"" + folder + "\" not found"},
        {"", false, true, "  File \"\" not found"},
    };
    for (const Case& c : cases) {
        // A new reporter for each case keeps its log and boxes from mixing with those of the cases
        // before.
        RecordingHost reporter;
        // CheckPath returns true when the path is missing. A path of the wrong kind counts as
        // missing too: the price file asked for as a directory is logged as not found. Just the
        // missing ones show a box.
        EXPECT_EQ(excel::CheckPath(reporter, c.path, c.isDirectory), c.missing) << c.logLine;
        EXPECT_THAT(reporter.log, ElementsAre(c.logLine));
        EXPECT_EQ(reporter.boxes.size(), c.missing ? 1u : 0u);
    }
    RecordingHost reporter;
    excel::CheckPath(reporter, folder + "/нет", true);
    EXPECT_THAT(reporter.boxes, ElementsAre(Box{"Директория \"" + folder + "/нет\" не найдена", DialogType::Warning}));
}

TEST_F(RunFrameTest, BlankResultNameIsReportedAndPaddedNameIsUsedAsTyped) {
    OperationRun run = rangeRun();
    // Blanks and tabs alone count as no name at all.
    run.resultName = " \t ";
    frame.Run(run);
    EXPECT_EQ(host.log.back(), "  result file name is empty");
    EXPECT_THAT(host.boxes, ElementsAre(Box{"Не указано имя выходного файла!", DialogType::Warning}));
    EXPECT_EQ(state->applicationsCreated, 0);

    host.log.clear();
    run = rangeRun();
    // The leading blank is part of the file's name. Trimming it would save a different file, which
    // the check of the padded path on disk would show.
    const std::string padded = dir.file(" Диапазон.xlsx");
    run.resultName = padded;
    frame.Run(run);
    EXPECT_THAT(host.log, ::testing::Contains("    Save file as \"" + padded + "\""));
    EXPECT_EQ(excel::KindOfPath(padded), excel::PathKind::File);
}

// A result is saved in the format its extension names: any other name (none,
// another format's, a blank after the extension) is refused before anything
// connects, and nothing is saved under it.
TEST_F(RunFrameTest, ResultNameOfNoWorkbookIsRefusedBeforeConnecting) {
    for (const char* name : {"out", "out.csv", "out.xls ", "out.ods", "report.txt", "out.xlsx.sh", ".xlsx"}) {
        SCOPED_TRACE(name);
        // The frame keeps using this same host object, so assigning an empty one clears the log
        // and boxes it writes to. The state is not reset: its count of created applications has to
        // stay zero through the whole loop.
        host = {};
        afterRan = false;
        OperationRun run = rangeRun();
        run.resultName = dir.file(name);
        frame.Run(run);
        const std::string quoted = "\"" + run.resultName + "\"";
        // The list holds near misses: "out.xls " ends in a blank, "out.xlsx.sh" has the extension
        // in the middle, and ".xlsx" is an extension with no name before it.
        EXPECT_EQ(host.log.back(), "  result file name " + quoted + " is not a workbook name (.xls, .xlsx, .xlsm)");
        EXPECT_THAT(host.boxes, ElementsAre(Box{"Имя выходного файла " + quoted +
                                                    " не является именем книги Excel.\r\n"
                                                    "Укажите имя с расширением .xls, .xlsx или .xlsm.",
                                                DialogType::Warning}));
        EXPECT_EQ(state->applicationsCreated, 0);
        EXPECT_EQ(excel::KindOfPath(run.resultName), excel::PathKind::Missing);
        EXPECT_FALSE(afterRan);
    }
    // The extension is matched without regard to case, so "out.XLS" is accepted and saved under
    // the name as typed.
    for (const char* name : {"out.XLS", "out.xlsm", "out.xlsx"}) {
        SCOPED_TRACE(name);
        host = {};
        OperationRun run = rangeRun();
        run.resultName = dir.file(name);
        frame.Run(run);
        EXPECT_TRUE(host.boxes.empty());
        EXPECT_EQ(excel::KindOfPath(run.resultName), excel::PathKind::File);
    }
}

// A result that is an input of its run (the price update fills the
// planogram in place) is reported missing as any input is; nothing is made.
TEST_F(RunFrameTest, ResultThatIsAnInputMustExist) {
    OperationRun run = rangeRun();
    // The result then joins the path checks, after the listed ones: price is logged as existing
    // first, then the result as not found.
    run.resultIsInput = true;
    frame.Run(run);
    EXPECT_THAT(host.log, ElementsAre("Run operation creating range of changes", "  File \"" + price + "\" exists",
                                      "  File \"" + result + "\" not found"));
    EXPECT_THAT(host.boxes, ElementsAre(Box{"Файл \"" + result + "\" не найден", DialogType::Warning}));
    EXPECT_EQ(state->applicationsCreated, 0);
    EXPECT_EQ(excel::KindOfPath(result), excel::PathKind::Missing);
    EXPECT_FALSE(afterRan);
}

TEST_F(RunFrameTest, ServerThatCannotStartEndsTheRunWithoutDisconnect) {
    // The connection itself fails, so the log has neither the open nor the close line of the
    // server; there is nothing to disconnect.
    state->failCreation();
    frame.Run(rangeRun());
    EXPECT_THAT(host.log, ElementsAre("Run operation creating range of changes", "  File \"" + price + "\" exists",
                                      "  \"MS Excel\" not found: Invalid class string"));
    EXPECT_THAT(host.boxes, ElementsAre(Box{"Не найденно приложение \"MS Excel\"", DialogType::Warning}));
    EXPECT_TRUE(afterRan);  // the work after the guarded section still follows
}

// A reason is one log line at the indent of the report it explains; a server
// that gave none adds no line.
TEST(LogReason, IsOneLineAtTheIndentOfTheReport) {
    const struct Case {
        const char* reported;
        const char* reason;
        std::vector<std::string> log;
    } cases[] = {
        {"    File not open", "cannot open a.xls: damaged", {"    Reason: cannot open a.xls: damaged"}},
        {"  a step of the server", "no server", {"  Reason: no server"}},
        {"a step of the run", "no server", {"Reason: no server"}},
        {"    File not save as \"a\"",
         "Saving failed.\r\nThe disk is full.\r\n",
         {"    Reason: Saving failed. The disk is full."}},
        {"    File not open", "  one\ntwo\r\n\r\nthree ", {"    Reason: one two three"}},
        {"    File not open", "", {}},
        {"    File not open", " \r\n\t", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        RecordingHost host;
        // The indent is copied from the start of the reported line, and each stretch of blanks and
        // line breaks inside the reason becomes one blank: "  one\ntwo\r\n\r\nthree " turns into
        // "one two three". A reason made up of blanks counts as none.
        excel::LogReason(host, c.reported, c.reason);
        EXPECT_EQ(host.log, c.log);
    }
}

// The fill's preparation runs on a thread of its own while the result opens,
// and has ended whenever the run goes on: the fill finds its work done, a
// failed open leaves nothing running, and what it threw ends the run after
// the open's log line, with nothing filled or saved.
TEST_F(RunFrameTest, TheFillsPreparationRunsBesideTheOpenAndEndsBeforeTheRunGoesOn) {
    const auto caller = std::this_thread::get_id();
    // The preparation sets these on another thread while the test's own thread may be working,
    // hence the atomics. The plain flag below is written by the fill, which starts after the
    // preparation has ended.
    std::atomic<bool> preparedElsewhere = false, prepared = false;
    bool preparedBeforeFill = false;
    OperationRun run = rangeRun();
    run.prepareFill = [&] {
        preparedElsewhere = std::this_thread::get_id() != caller;
        // The pause lets the quick in-memory open finish first. A frame that did not wait would
        // then start the fill while prepared is still false.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        prepared = true;
    };
    run.fillResult = [&] {
        preparedBeforeFill = prepared;
        excel.SetCell(Variant("A"), 1, Variant("Код"));
    };
    frame.Run(run);
    EXPECT_TRUE(preparedElsewhere);
    EXPECT_TRUE(preparedBeforeFill);
    ASSERT_TRUE(InMemoryState::readBookFile(excel::Utf8Path(result)));

    // Without this the file saved by the first run would still be there, and the last check, that
    // no result exists, would fail.
    std::filesystem::remove(excel::Utf8Path(result));
    prepared = false;
    // The failure is spent on this run: the third one opens its result again, as its log shows.
    state->failOn("Workbooks.Add", 1);
    frame.Run(run);
    EXPECT_TRUE(prepared);  // waited for, though the open failed
    EXPECT_EQ(host.log.back(), "  Close programm \"MS Excel\"");

    host = {};
    bool filled = false;
    // Thrown on the preparation's thread, where an exception left uncaught would terminate the
    // process. The frame has to carry it over to the run's thread, where it is reported like any
    // failure of the guarded section.
    run.prepareFill = [] { throw std::runtime_error("no memory for the order"); };
    run.fillResult = [&] { filled = true; };
    frame.Run(run);
    // The open's line comes before the error although the preparation throws at once: the
    // exception is held until the open has ended.
    EXPECT_THAT(host.log,
                ElementsAre("Run operation creating range of changes", "  File \"" + price + "\" exists",
                            "  Open programm \"MS Excel\"", "    loading inputs", "    Open file \"" + result + "\"",
                            "ERROR!!!  no memory for the order", "Close programm \"MS Excel\""));
    EXPECT_FALSE(filled);
    EXPECT_FALSE(InMemoryState::readBookFile(excel::Utf8Path(result)));
    EXPECT_EQ(state->applicationsAlive, 0);
}

TEST_F(RunFrameTest, ResultThatCannotBeMadeActiveSkipsToDisconnect) {
    // The result cannot be created, so the run logs notActiveLogText and the server's reason,
    // shows notActiveBoxText and goes straight to closing the program.
    state->failOn("Workbooks.Add");
    frame.Run(rangeRun());
    EXPECT_THAT(host.log, ElementsAre("Run operation creating range of changes", "  File \"" + price + "\" exists",
                                      "  Open programm \"MS Excel\"", "    loading inputs", "    File not open",
                                      "    Reason: injected failure: Workbooks.Add", "  Close programm \"MS Excel\""));
    EXPECT_THAT(host.boxes, ElementsAre(Box{"Не удалось открыть файл \"" + result + "\"", DialogType::Warning}));
    EXPECT_TRUE(host.opened.empty());
    EXPECT_EQ(state->applicationsAlive, 0);
}

TEST_F(RunFrameTest, FailedSaveShowsTheServerAndGoesOnToClose) {
    state->failOn("Workbook.SaveAs");
    bool visibleDuringBox = false;
    std::string logDuringBox;
    // Called while the box is up, the one moment when the server's visibility can be seen: by the
    // time Run returns the server has quit.
    host.onBox = [&] {
        visibleDuringBox = state->visible;
        logDuringBox = host.log.back();
    };
    frame.Run(rangeRun());
    // The run does not stop at the failed save, since the user may have saved the file by hand
    // while the box was up. Nobody did here, so the shell step finds no file and logs that instead
    // of opening it.
    EXPECT_THAT(host.log,
                ElementsAre("Run operation creating range of changes", "  File \"" + price + "\" exists",
                            "  Open programm \"MS Excel\"", "    loading inputs", "    Open file \"" + result + "\"",
                            "    File not save as \"" + result + "\"", "    Reason: injected failure: Workbook.SaveAs",
                            "    Close file \"" + result + "\"", "    Execute file \"" + result + "\"",
                            "    File \"" + result + "\" not executed: no such file", "  Close programm \"MS Excel\""));
    EXPECT_THAT(host.boxes, ElementsAre(Box{"Файл не может быть сохранен по указанному пути!\r\n"
                                            "Сохраните его вручную, а затем нажмите ОК",
                                            DialogType::Warning}));
    EXPECT_TRUE(visibleDuringBox);
    EXPECT_EQ(logDuringBox, "    Reason: injected failure: Workbook.SaveAs");  // while the user saves by hand
    EXPECT_TRUE(host.opened.empty());
}

TEST_F(RunFrameTest, FailureInTheGuardedSectionIsReportedAndDisconnects) {
    OperationRun run = rangeRun();
    // The exception leaves readInputs and is caught by the frame: its text goes after "ERROR!!!  "
    // in the log and into an error box. On this path the closing line has no indent, unlike in a
    // run that ends normally.
    run.readInputs = []() -> bool { throw std::runtime_error("Cells: index out of range"); };
    frame.Run(run);
    EXPECT_THAT(host.log, ElementsAre("Run operation creating range of changes", "  File \"" + price + "\" exists",
                                      "  Open programm \"MS Excel\"", "ERROR!!!  Cells: index out of range",
                                      "Close programm \"MS Excel\""));
    EXPECT_THAT(host.boxes, ElementsAre(Box{"В ходе выполнения произошла ошибка:\r\nCells: index out of range",
                                            DialogType::Error}));
    EXPECT_EQ(state->applicationsAlive, 0);
    EXPECT_FALSE(excel.Connected);
    EXPECT_TRUE(afterRan);
}

// The hidden server quits before the result goes to the shell, so the
// shell's open can only land in the user's own spreadsheet program; the log
// lines keep their order.
TEST_F(RunFrameTest, TheServerIsGoneBeforeTheResultGoesToTheShell) {
    struct ShellWatch : RecordingHost {
        std::shared_ptr<InMemoryState> state;
        std::vector<int> alive;  // applications alive at each shell open
        void ShellOpen(const std::string& path) override {
            // Taken before the call is passed on, so the number is that of the very moment of the
            // open.
            alive.push_back(state->applicationsAlive);
            RecordingHost::ShellOpen(path);
        }
    } watch;
    watch.state = state;
    // A frame of its own is needed because the fixture's frame reports to host, not to watch. The
    // adapter is shared.
    RunFrame(excel, watch).Run(rangeRun());
    EXPECT_THAT(watch.opened, ElementsAre(result));
    EXPECT_THAT(watch.alive, ElementsAre(0));
    // The line "    loading inputs" is absent because readInputs from rangeRun writes to the
    // fixture's host. The closing line still comes last, though the server had already quit when
    // the result was opened.
    EXPECT_THAT(watch.log, ElementsAre("Run operation creating range of changes", "  File \"" + price + "\" exists",
                                       "  Open programm \"MS Excel\"", "    Open file \"" + result + "\"",
                                       "    Save file as \"" + result + "\"", "    Close file \"" + result + "\"",
                                       "    Execute file \"" + result + "\"", "  Close programm \"MS Excel\""));
}

// A cell that cannot be read or written ends the run with the failure
// report naming the cell; nothing is saved, nothing goes to the shell.
TEST_F(RunFrameTest, AFailedCellReadOrWriteEndsTheRunAndNothingIsSaved) {
    const struct {
        const char* name;
        bool protectedSheet;  // else the read fails
        const char* reason;
    } cases[] = {
        {"write to a protected sheet", true,
         "ERROR!!!  cell A1 could not be written: Range.Value: the cell is on a protected sheet"},
        {"read that fails", false, "ERROR!!!  cell B7 could not be read: injected failure: Range.Value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host = {};
        // An injected failure belongs to its state, so each case gets a new one. The fixture's
        // excel is bound to the first state and cannot be used here; hence the separate adapter
        // and frame.
        state = std::make_shared<InMemoryState>();
        TExcel adapter(testsupport::InMemoryServerFactory(state));
        testsupport::FakeSheet sheet;
        sheet.values[{1, 1}] = Variant("было");
        if (c.protectedSheet) sheet.traits.insert(testsupport::kTraitProtectedSheet);
        InMemoryState::writeBookFile(excel::Utf8Path(result), sheet);
        OperationRun run = rangeRun();
        // The result is an existing workbook, opened and saved in place, so a save after the
        // failure would overwrite the old value.
        run.activation = excel::ResultActivation::OpenBook;
        run.activationPath = result;
        run.save = excel::ResultSave::SaveBook;
        run.fillResult = [&] {
            if (!c.protectedSheet) {
                // Armed inside the fill, so reads made earlier in the run are not hit. GetCell
                // then throws, and the write below it is not reached in this case.
                state->failOn("Range.Value");
                adapter.GetCell(Variant("B"), 7);
            }
            adapter.SetCell(Variant("A"), 1, Variant("стало"));
        };
        RunFrame(adapter, host).Run(run);
        // The report names the cell by column and row: column B with row 7 gives B7.
        EXPECT_THAT(host.linesStarting("ERROR!!!"), ElementsAre(c.reason));
        EXPECT_EQ(host.log.back(), "Close programm \"MS Excel\"");
        EXPECT_THAT(host.linesStarting("    Save file as"), ::testing::IsEmpty());
        EXPECT_THAT(host.opened, ::testing::IsEmpty());
        // Read from the file on disk, so the old value proves that nothing was saved.
        EXPECT_EQ(InMemoryState::readBookFile(excel::Utf8Path(result))->value(1, 1), Variant("было"));
        EXPECT_EQ(state->applicationsAlive, 0);
    }
}

TEST_F(RunFrameTest, FailureInTheMiddleLeavesNoServerAndNoLockedWorkbook) {
    OperationRun run = rangeRun();
    // By now the new workbook is open in the server, so this failure tests the cleanup of both the
    // book and the application.
    run.fillResult = [this] { excel.GetCell(Variant::null(), 1); };  // a null column raises
    frame.Run(run);
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].type, DialogType::Error);
    EXPECT_EQ(host.log.back(), "Close programm \"MS Excel\"");
    // An entry left here would be a workbook that the server still holds open.
    EXPECT_TRUE(state->books.empty());
    EXPECT_EQ(state->applicationsAlive, 0);
}

TEST_F(RunFrameTest, InputsThatStopTheRunSkipTheResult) {
    OperationRun run = rangeRun();
    run.readInputs = [this] {
        // The callback makes its own report. The frame adds none after a false: the log goes from
        // this line to the closing one.
        host.ReportError("Изменений не зафиксированно", "    Files equevalents", DialogType::Confirmation);
        return false;
    };
    frame.Run(run);
    EXPECT_THAT(host.log,
                ElementsAre("Run operation creating range of changes", "  File \"" + price + "\" exists",
                            "  Open programm \"MS Excel\"", "    Files equevalents", "  Close programm \"MS Excel\""));
    // The result workbook was not even created, which the log alone would not prove.
    EXPECT_EQ(state->countCalls("Workbooks.call Add"), 0);
    EXPECT_EQ(state->applicationsAlive, 0);
}

TEST_F(RunFrameTest, ResultThatNamesAnInputIsRefusedBeforeConnecting) {
    // The second name reaches price.xlsx through "sub/..", and no directory sub is made here.
    // Comparing the names as text would miss it, and the run would then overwrite its own input.
    for (const std::string& name : {price, excel::PathUtf8(dir.path() / "sub" / ".." / "price.xlsx")}) {
        host.log.clear();
        host.boxes.clear();
        OperationRun run = rangeRun();
        run.resultName = name;
        frame.Run(run);
        // The message quotes the input as it is listed in protectedInputs, not the spelling given
        // for the result.
        EXPECT_EQ(host.log.back(), "  result file is the same as input file \"" + price + "\"") << name;
        ASSERT_EQ(host.boxes.size(), 1u);
        EXPECT_EQ(state->applicationsCreated, 0);
    }
}

TEST_F(RunFrameTest, OnlyAnExistingWorkbookGoesToTheShell) {
    // A name of no workbook does not get as far as the shell: it is refused
    // before the run (see ResultNameOfNoWorkbookIsRefusedBeforeConnecting).
    OperationRun run = rangeRun();
    run.resultName = dir.file("report.txt");
    frame.Run(run);
    EXPECT_TRUE(host.opened.empty());
    EXPECT_EQ(excel::KindOfPath(run.resultName), excel::PathKind::Missing);
    // This check is wider than the rule for results: it accepts "d.ods", while a run refuses a
    // result called "out.ods".
    for (const char* name : {"a.XLS", "b.xlsx", "c.xlsm", "d.ods"}) EXPECT_TRUE(excel::IsWorkbookName(name)) << name;
    // "xlsx" has no dot and so no extension, and "a.xlsx.sh" is judged by its last one.
    for (const char* name : {"a.exe", "xlsx", "https://example.org/a", "a.xlsx.sh"})
        EXPECT_FALSE(excel::IsWorkbookName(name)) << name;
}

TEST_F(RunFrameTest, LogThatFailsInTheHandlerStillReleasesTheServer) {
    OperationRun run = rangeRun();
    run.readInputs = [this]() -> bool {
        // From here on writing to the log throws as well, so the frame fails a second time while
        // reporting the first failure.
        host.failLog = true;
        throw std::runtime_error("boom");
    };
    // The second exception leaves Run. The server must still be released and afterGuarded must
    // still run, so neither may depend on the report having been written.
    EXPECT_THROW(frame.Run(run), std::runtime_error);
    EXPECT_EQ(state->applicationsAlive, 0);
    EXPECT_TRUE(afterRan);
}

}  // namespace

namespace {

// Starts with a blank because it follows the quoted file name. It serves both ways of finding the
// result held: by its lock before connecting, and by the server opening it read-only.
const char* const kHeldBox = " открыт в другой программе. Закройте его и повторите.";

// A result that the user's own office has open is refused before anything
// connects or changes, with whose lock it is and since when where known.
TEST_F(RunFrameTest, ResultHeldByAnotherProgramIsRefusedBeforeAnythingIsWritten) {
    const std::string quoted = "\"" + result + "\"";
    const std::filesystem::path lock = dir.path() / excel::Utf8Path(".~lock.Диапазон.xlsx#");
    // The first lock is a file that names its user and time, which go into both the box and the
    // log. The second is a directory and tells nothing, so both messages end after the general
    // text.
    const struct {
        std::function<void()> makeLock;
        std::string boxTail;
        std::string logTail;
    } cases[] = {
        {[&] { std::ofstream(lock) << "Анна,anna,shop-pc,21.12.2026 09:15,file:///home/anna/.config/lo;"; },
         "\r\nФайл занят пользователем Анна с 21.12.2026 09:15.", " (locked by Анна since 21.12.2026 09:15)"},
        {[&] { std::filesystem::create_directory(lock); }, "", ""},
    };
    for (const auto& c : cases) {
        // The lock is a file in one case and a directory in the next; create_directory would fail
        // over a file left behind.
        std::filesystem::remove_all(lock);
        c.makeLock();
        // These bytes are no workbook. They need not be, as the run has to stop before a server
        // could open them, and they must be found unchanged at the end.
        std::ofstream(excel::Utf8Path(result), std::ios::binary) << "the user's bytes";
        host = RecordingHost();
        bool before = false;
        OperationRun run = rangeRun();
        // Shows that the refusal comes before beforeConnect as well, so work done there is not
        // started for a result that cannot be saved.
        run.beforeConnect = [&] { before = true; };
        frame.Run(run);
        EXPECT_THAT(host.log, ElementsAre("Run operation creating range of changes", "  File \"" + price + "\" exists",
                                          "  File " + quoted + " is open in another program" + c.logTail));
        EXPECT_THAT(host.boxes, ElementsAre(Box{"Файл " + quoted + kHeldBox + c.boxTail, DialogType::Warning}));
        EXPECT_EQ(state->applicationsCreated, 0);
        EXPECT_FALSE(before);
        EXPECT_FALSE(afterRan);
        EXPECT_TRUE(host.opened.empty());
        std::ifstream in(excel::Utf8Path(result), std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the user's bytes");
        EXPECT_TRUE(std::filesystem::exists(lock));
    }
}

// Excel's answer for a workbook that another Excel holds: it opens it
// read-only, and a save would fail or write a copy nobody sees.
class ReadOnlyBooks : public excel::DispatchObject {
public:
    // Wraps either the application or a workbook, told apart by the flag. The application's
    // wrapper wraps the active workbook in turn, and that one answers ReadOnly with true;
    // everything else goes to the inner object.
    ReadOnlyBooks(excel::DispatchPtr inner, bool isApplication) : inner_(std::move(inner)), app_(isApplication) {}
    Variant get(std::string_view member, const excel::Args& args) override {
        if (!app_ && member == "ReadOnly") return Variant(true);
        Variant value = inner_->get(member, args);
        // With no active workbook the value is passed on as it is; a wrapper around an empty
        // pointer would fail at its first call.
        if (app_ && member == "ActiveWorkbook" && value.asObject())
            return Variant(excel::DispatchPtr(std::make_shared<ReadOnlyBooks>(value.asObject(), false)));
        return value;
    }
    void put(std::string_view member, const excel::Args& args, const Variant& value) override {
        inner_->put(member, args, value);
    }
    // Results of calls are not wrapped, so the read-only answer is seen just on a workbook reached
    // through ActiveWorkbook.
    Variant call(std::string_view member, const excel::Args& args) override { return inner_->call(member, args); }

private:
    excel::DispatchPtr inner_;
    bool app_;
};

TEST_F(RunFrameTest, ResultThatTheServerOpensReadOnlyIsClosedUnsaved) {
    InMemoryState::writeBookFile(excel::Utf8Path(result), {});
    // Read in a lambda called on the spot, so the stream is closed again before the run opens the
    // file.
    const std::string before = [&] {
        std::ifstream in(excel::Utf8Path(result), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    const auto inner = testsupport::InMemoryServerFactory(state);
    // The factory is captured by value and wraps every application it makes, so the adapter sees
    // the changed answer from its first connection on.
    TExcel readOnlyExcel{[inner] { return excel::DispatchPtr(std::make_shared<ReadOnlyBooks>(inner(), true)); }};
    RunFrame readOnlyFrame{readOnlyExcel, host};
    OperationRun run = rangeRun();
    run.activation = excel::ResultActivation::OpenBook;
    run.activationPath = result;
    run.save = excel::ResultSave::SaveBook;
    readOnlyFrame.Run(run);

    const std::string quoted = "\"" + result + "\"";
    // The usual line about opening the result is missing: the read-only answer is found before the
    // result is accepted as active, and the run goes on to close the program.
    EXPECT_THAT(host.log,
                ElementsAre("Run operation creating range of changes", "  File \"" + price + "\" exists",
                            "  Open programm \"MS Excel\"", "    loading inputs",
                            "    File " + quoted + " is open in another program", "  Close programm \"MS Excel\""));
    EXPECT_THAT(host.boxes, ElementsAre(Box{"Файл " + quoted + kHeldBox, DialogType::Warning}));
    // Closed once and without a save. The counts come from the server's record of calls; the bytes
    // compared below confirm it on disk.
    EXPECT_EQ(state->countCalls("Workbook.call Save()"), 0);
    EXPECT_EQ(state->countCalls("Workbook.call Close()"), 1);
    EXPECT_TRUE(host.opened.empty());
    std::ifstream in(excel::Utf8Path(result), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), before);
}

// A server that ends while an input is read: one report naming that input,
// nothing more asked of the server, the run ends as a failed one does.
TEST_F(RunFrameTest, ServerThatEndsWhileAnInputIsReadIsReportedOnceNamingTheInput) {
    const std::string second = dir.file("second.xlsx");
    InMemoryState::writeBookFile(excel::Utf8Path(second), {});
    OperationRun run = rangeRun();
    run.readInputs = [&] {
        // Each input is opened, read and closed before the next, so at most one is open at a time,
        // and that is the one a failure can be laid to.
        for (const std::string& input : {price, second}) {
            if (!excel.OpenBookReadOnly(input)) {
                host.ReportError("Не удалось открыть файл \"" + input + "\"", "    File not open", DialogType::Warning);
                return false;
            }
            excel.GetCell(Variant("A"), 1);
            excel.CloseBook();
        }
        return true;
    };
    // The first close comes after price was opened and its cell read, so the server ends between
    // the two inputs.
    state->endOn("Workbook.Close");  // of the price workbook: it is still the active one
    frame.Run(run);

    ASSERT_EQ(host.boxes.size(), 1u) << ::testing::PrintToString(host.log);
    // A single box: the failure leaves readInputs as an exception, so the callback's own "not
    // open" report for the second file is not made.
    EXPECT_EQ(host.boxes[0], (Box{excel::ServerStoppedBox(price), DialogType::Error}));
    // The last line is the closing one, so the report is the line before it.
    EXPECT_EQ(host.log.end()[-2], "ERROR!!!  the spreadsheet server stopped while working on \"" + price +
                                      "\": Workbook.Close: the server has ended");
    EXPECT_EQ(host.log.back(), "Close programm \"MS Excel\"");
    // The second input was not tried: one open, for price.
    EXPECT_EQ(state->countCalls("Workbooks.call Open"), 1);
    // The close that failed is the last call on record, so the cleanup did not send a dead server
    // any further request, such as one to quit.
    EXPECT_EQ(state->calls().back(), "Workbook.call Close()");
    EXPECT_EQ(state->applicationsAlive, 0);
    EXPECT_TRUE(afterRan);
    EXPECT_EQ(excel::KindOfPath(result), excel::PathKind::Missing);
}

}  // namespace
