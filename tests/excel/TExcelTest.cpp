// The adapter against the in-memory server: the exact member calls it makes
// and what each server failure turns into.

#include "support/InMemoryServer.h"
#include "support/TempDir.h"

#include "excel/ExcelCom.h"
#include "excel/Paths.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace {

using excel::TExcel;
using excel::Variant;
using testsupport::InMemoryServerFactory;
using testsupport::InMemoryState;
using ::testing::ElementsAre;

// Open with every question answered before it is asked: links not updated,
// a wrong password to open and to write, no read-only recommendation.
std::string OpenCall(const std::string& path) {
    // The path is quoted as the call log writes strings, while numbers and booleans stand bare.
    // The position of each argument matters: the fifth and sixth are the passwords to open and to
    // write, the seventh ignores a read-only recommendation.
    return "Workbooks.call Open(\"" + path +
           "\", 0, <omitted>, <omitted>, \"planogram:none\", \"planogram:none\", true)";
}

// SaveAs with the format (or none) and ConflictResolution xlLocalSessionChanges.
std::string SaveAsCall(const std::string& path, const std::string& format = "<omitted>") {
    // The format is spliced in unquoted, because the log shows it as a bare number such as 51. The
    // default is the log's own mark for an argument left out. Five omitted arguments put the 2 in
    // eighth place, where SaveAs takes ConflictResolution.
    return "Workbook.call SaveAs(\"" + path + "\", " + format +
           ", <omitted>, <omitted>, <omitted>, <omitted>, <omitted>, 2)";
}

// The adapter and the test share one state: the adapter's calls are logged there, and the test
// reads the log, injects failures and inspects the books. ElementsAre on the log compares the
// whole sequence, so an extra or reordered server call fails a test as surely as a missing one.
class TExcelTest : public ::testing::Test {
protected:
    // Declared before the adapter because members are initialised in order and the factory below
    // takes this pointer.
    std::shared_ptr<InMemoryState> state = std::make_shared<InMemoryState>();
    // Cell by cell: these tests pin the member calls of each adapter method.
    TExcel excel{InMemoryServerFactory(state), excel::Transfer::PerCell};
    testsupport::TempDir dir;

    // Clearing the log last lets a test list just the calls of the method under test. A failed
    // ASSERT in here leaves this helper but not the test that called it.
    void connectWithBook() {
        ASSERT_TRUE(excel.Connect());
        ASSERT_TRUE(excel.NewBook());
        state->clearCalls();
    }
};

// Alerts go off at Connect and never come back on while the server lives:
// a question would wait in a window nobody sees.
TEST_F(TExcelTest, AlertsAreOffFromConnectOnAndSaveAsPutsThemOffAgain) {
    ASSERT_TRUE(excel.Connect());
    EXPECT_THAT(state->calls(), ElementsAre("Application.put DisplayAlerts(false)"));
    EXPECT_FALSE(state->displayAlerts);
    // A book must be open before SaveBookAs, which works on the server's active workbook.
    ASSERT_TRUE(excel.NewBook());
    state->clearCalls();
    const std::string path = dir.file("out.xlsx");
    ASSERT_TRUE(excel.SaveBookAs(path));
    // The alerts are put off again although Connect did so already, and before SaveAs, which could
    // otherwise ask about replacing a file.
    EXPECT_THAT(state->calls(), ElementsAre("Application.put DisplayAlerts(false)", "Application.get ActiveWorkbook()",
                                            SaveAsCall(path, "51")));
    ASSERT_TRUE(excel.SaveBook());
    ASSERT_TRUE(excel.CloseBook());
    EXPECT_EQ(state->countCalls("Application.put DisplayAlerts(true)"), 0);
    EXPECT_FALSE(state->displayAlerts);
}

TEST_F(TExcelTest, AServerWhoseAlertsCannotBeTurnedOffIsNotTaken) {
    // The member is named without get or put. The application has been created by the time this
    // put fails, so Connect must let it go again, which the count of living applications shows.
    state->failOn("Application.DisplayAlerts");
    EXPECT_FALSE(excel.Connect());
    EXPECT_FALSE(excel.Server);
    EXPECT_EQ(excel.LastError(), "injected failure: Application.DisplayAlerts");
    EXPECT_EQ(state->applicationsAlive, 0);
}

// SaveAs with a name only keeps the workbook's format: the extension's
// format goes with it, and an .xls save never stops at the compatibility check.
TEST_F(TExcelTest, SaveBookAsPassesTheFormatOfTheExtension) {
    // The format column holds the text expected in the log, so an extension without a format
    // carries the omitted mark. Letter case is ignored, and just the last extension counts:
    // r.xls.txt gets no format although .xls occurs in its name.
    const struct {
        const char* name;
        const char* format;
        bool checkCompatibilityOff;
    } cases[] = {
        // clang-format off
        {"r.xlsx", "51", false},        {"r.XLSX", "51", false},             {"r.xlsm", "52", false},
        {"r.xls", "56", true},          {"r.Xls", "56", true},               {"r.ods", "<omitted>", false},
        {"r.csv", "<omitted>", false},  {"noextension", "<omitted>", false}, {"r.xls.txt", "<omitted>", false},
        // clang-format on
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Connects anew for each name, which replaces the previous server and empties the log, so
        // each expected list starts from nothing.
        connectWithBook();
        const std::string path = dir.file(c.name);
        ASSERT_TRUE(excel.SaveBookAs(path));
        std::vector<std::string> expected = {"Application.put DisplayAlerts(false)",
                                             "Application.get ActiveWorkbook()"};
        // The put belongs between fetching the workbook and SaveAs: it needs the workbook, and it
        // has no effect on a save that has already run.
        if (c.checkCompatibilityOff) expected.push_back("Workbook.put CheckCompatibility(false)");
        expected.push_back(SaveAsCall(path, c.format));
        EXPECT_THAT(state->calls(), ::testing::ElementsAreArray(expected));
        // A new book starts with the check on, so for r.xlsx the flag must still be true, and for
        // r.xls it must have become false.
        EXPECT_EQ(state->activeBook()->checkCompatibility, !c.checkCompatibilityOff);
    }
}

// The server runs in a folder of its own: a relative name is made absolute
// against the program's working folder before it leaves, for both calls
// that pass a path (the fallback of OpenBook saves through SaveBookAs).
TEST_F(TExcelTest, RelativePathsReachTheServerResolvedAgainstTheWorkingFolder) {
    namespace fs = std::filesystem;
    // The working folder belongs to the whole process, so it is remembered here and put back for
    // the tests that follow.
    const fs::path previous = fs::current_path();
    fs::create_directories(dir.path() / excel::Utf8Path("Папка"));
    fs::current_path(dir.path() / excel::Utf8Path("Папка"));
    // A destructor does the restoring so that it also happens when an ASSERT leaves the test
    // early. It runs before the fixture, and with it the temporary folder, is destroyed.
    struct Restore {
        fs::path folder;
        ~Restore() { fs::current_path(folder); }
    } restore{previous};

    connectWithBook();
    ASSERT_TRUE(excel.OpenBook("Отчёт.xlsx"));  // missing: created and saved
    const std::string report = excel::PathUtf8(fs::current_path() / excel::Utf8Path("Отчёт.xlsx"));
    // Open is tried first and fails, then the fallback adds a book and saves it. WorkBooks is
    // fetched twice because opening and adding each ask for it. Both path arguments must be the
    // same absolute name.
    EXPECT_THAT(state->calls(),
                ElementsAre("Application.get WorkBooks()", OpenCall(report), "Application.get WorkBooks()",
                            "Workbooks.call Add()", "Application.put DisplayAlerts(false)",
                            "Application.get ActiveWorkbook()", SaveAsCall(report, "51")));
    EXPECT_TRUE(fs::is_regular_file(dir.path() / excel::Utf8Path("Папка") / excel::Utf8Path("Отчёт.xlsx")));
    ASSERT_TRUE(excel.CloseBook());
    state->clearCalls();
    ASSERT_TRUE(excel.OpenBook("Отчёт.xlsx"));  // now it exists: opened by its full name
    EXPECT_THAT(state->calls(), ElementsAre("Application.get WorkBooks()", OpenCall(report)));

    state->clearCalls();
    // The relative name climbs out of the current folder, so the file must land beside it,
    // directly in the temporary folder.
    const std::string sub = excel::PathUtf8(fs::path("..") / excel::Utf8Path("вверх.xls"));
    ASSERT_TRUE(excel.SaveBookAs(sub));
    // The expected path goes through fs::absolute too, so the test does not depend on whether the
    // platform folds the two dots. Counting this one call leaves aside the CheckCompatibility put
    // that an .xls save adds.
    EXPECT_EQ(state->countCalls(SaveAsCall(excel::PathUtf8(fs::absolute(excel::Utf8Path(sub))), "56")), 1);
    EXPECT_TRUE(fs::is_regular_file(dir.path() / excel::Utf8Path("вверх.xls")));
}

// After a failure of SaveBook, SaveBookAs or CloseBook the alerts stay off.
TEST_F(TExcelTest, FailedSaveOrCloseLeavesAlertsOff) {
    struct Case {
        const char* failing;
        std::function<bool(TExcel&)> operation;
    };
    const std::string path = dir.file("x.xlsx");
    // The last two cases both run CloseBook but stop it at different steps: one while closing the
    // workbook, the other earlier, while fetching the active one.
    const Case cases[] = {
        {"Workbook.Save", [](TExcel& e) { return e.SaveBook(); }},
        {"Workbook.SaveAs", [&](TExcel& e) { return e.SaveBookAs(path); }},
        {"Workbook.Close", [](TExcel& e) { return e.CloseBook(); }},
        {"Application.ActiveWorkbook", [](TExcel& e) { return e.CloseBook(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing);
        // A fresh state for each case keeps injected failures and open books of one case out of
        // the next. The local adapter is built on it, since the fixture's adapter still holds the
        // first state.
        state = std::make_shared<InMemoryState>();
        TExcel adapter(InMemoryServerFactory(state));
        ASSERT_TRUE(adapter.Connect());
        // In the first round the file is missing and the fallback creates it; later rounds find it
        // on disk and open it. Either way the operation has an active workbook to work on.
        ASSERT_TRUE(adapter.OpenBook(dir.file("book.xlsx")));
        state->failOn(c.failing);
        EXPECT_FALSE(c.operation(adapter));
        EXPECT_FALSE(state->displayAlerts);
        state->failOn(c.failing, 0);
        // Nothing puts them back on but the next successful call.
        EXPECT_TRUE(adapter.NewBook());
        EXPECT_FALSE(state->displayAlerts);
    }
}

TEST_F(TExcelTest, OpenBookOpensTheNamedFile) {
    connectWithBook();
    const std::string path = dir.file("Склад 01.02.2024.xls");
    testsupport::FakeSheet sheet;
    sheet.values[{1, 1}] = Variant("x");
    // The file is written straight to disk, without the server, so the log holds no trace of its
    // making.
    InMemoryState::writeBookFile(excel::Utf8Path(path), sheet);
    state->clearCalls();
    ASSERT_TRUE(excel.OpenBook(path));
    // Two calls and no more: for an existing file neither Add nor SaveAs may follow.
    EXPECT_THAT(state->calls(), ElementsAre("Application.get WorkBooks()", OpenCall(path)));
    EXPECT_EQ(state->activeBook()->path, path);
    ASSERT_TRUE(excel.CloseBook());
    // An input: read-only, and the questions of writing do not arise.
    state->clearCalls();
    ASSERT_TRUE(excel.OpenBookReadOnly(path));
    // The third argument asks for read-only, so the password to write and the read-only
    // recommendation are left out. The password to open stays, because a protected file would
    // still ask for it.
    EXPECT_THAT(state->calls(),
                ElementsAre("Application.get WorkBooks()",
                            "Workbooks.call Open(\"" + path + "\", 0, true, <omitted>, \"planogram:none\")"));
}

TEST_F(TExcelTest, OpenBookFallsBackToNewBookAndSaveAsForAMissingFile) {
    connectWithBook();
    const std::string path = dir.file("missing.xlsx");
    ASSERT_TRUE(excel.OpenBook(path));
    EXPECT_THAT(state->calls(),
                ElementsAre("Application.get WorkBooks()", OpenCall(path), "Application.get WorkBooks()",
                            "Workbooks.call Add()", "Application.put DisplayAlerts(false)",
                            "Application.get ActiveWorkbook()", SaveAsCall(path, "51")));
    // Reads the file back from disk, so a SaveAs that was merely logged would not pass.
    EXPECT_TRUE(InMemoryState::readBookFile(excel::Utf8Path(path)).has_value());
}

TEST_F(TExcelTest, OpenBookFailsWhenNewBookFails) {
    connectWithBook();
    // Open fails because the file is missing, then Add fails by injection. The fallback must stop
    // there: a SaveAs now would store whichever workbook happened to be active under the new name.
    state->failOn("Workbooks.Add");
    EXPECT_FALSE(excel.OpenBook(dir.file("missing.xlsx")));
    EXPECT_EQ(state->countCalls("Workbook.call SaveAs"), 0);
}

TEST_F(TExcelTest, OpenBookNeverReplacesAFileThatExists) {
    connectWithBook();
    const std::string path = dir.file("locked.xlsx");
    InMemoryState::writeBookFile(excel::Utf8Path(path), {});
    // Open fails although the file is there. The fallback must depend on the file being absent,
    // not on Open failing, or an empty book would overwrite existing data.
    state->failOn("Workbooks.Open");
    EXPECT_FALSE(excel.OpenBook(path));
    EXPECT_EQ(state->countCalls("Workbooks.call Add"), 0);
    EXPECT_EQ(state->countCalls("Workbook.call SaveAs"), 0);
}

TEST_F(TExcelTest, GetCellAddressesRowThenColumn) {
    connectWithBook();
    // The adapter takes column before row, the server row before column: column C with row 5
    // becomes Cells(5, 3).
    excel.SetCell(Variant("C"), 5, Variant(1.5));
    EXPECT_THAT(state->calls(), ElementsAre("Application.get Cells(5, 3)", "Range.put Value(1.5)"));
    state->clearCalls();
    // A column may be a letter or a number, and 3 names the same column as C, so both reads return
    // the 1.5 written above.
    EXPECT_EQ(excel.GetCell(Variant(3), 5), Variant(1.5));
    EXPECT_EQ(excel.GetCell(Variant(3.0), 5), Variant(1.5));  // any number converts
    EXPECT_THAT(state->calls()[0], "Application.get Cells(5, 3)");
}

// Every failure but a cell's is a result; a cell that cannot be read or
// written ends the run, with the cell and the server's reason.
TEST_F(TExcelTest, ServerFailuresBecomeResultsAndFailedCellsEndTheRun) {
    connectWithBook();
    // With A1 filled, a working LastRow would give 1, so the 0 below can come from the failure
    // alone.
    excel.SetCell(Variant("A"), 1, Variant(5.0));
    state->failEverything();
    EXPECT_EQ(excel.LastRow(), 0);
    EXPECT_FALSE(excel.NewBook());
    EXPECT_FALSE(excel.SaveBook());
    // The name is missing on disk, so the fallback is tried as well and fails in its turn at
    // adding a book.
    EXPECT_FALSE(excel.OpenBook(dir.file("nothing.xlsx")));
    // A colour is decoration: its failure leaves a reason in LastError but does not end the run.
    EXPECT_NO_THROW(excel.SetCellColor(1, 1, 255));
    try {
        excel.GetCell(Variant("D"), 12);
        ADD_FAILURE() << "a failed read taken for a value";
    } catch (const excel::RunEndingFailure& failure) {
        EXPECT_STREQ(failure.what(), "cell D12 could not be read: injected failure: Application.Cells");
    }
    try {
        // Column numbers turn into letters for the message: 28 is 1 * 26 + 2, hence AB, and with
        // row 3 the cell is AB3.
        excel.SetCell(Variant(28), 3, Variant(6.0));
        ADD_FAILURE() << "a failed write dropped";
    } catch (const excel::RunEndingFailure& failure) {
        EXPECT_STREQ(failure.what(), "cell AB3 could not be written: injected failure: Application.Cells");
    }
    // Disconnect reports success even now, since letting go of the server does not depend on its
    // answers.
    EXPECT_TRUE(excel.Disconnect());
    state->failEverything(false);
}

// An empty cell is empty, not a failure.
TEST_F(TExcelTest, AnEmptyCellReadsEmpty) {
    connectWithBook();
    EXPECT_EQ(excel.GetCell(Variant("Z"), 99), Variant());
    // The empty value alone would not tell an empty cell from a read that went wrong; the empty
    // reason does.
    EXPECT_EQ(excel.LastError(), "");
}

// Each failed member keeps the server's reason; the next call clears it.
TEST_F(TExcelTest, LastErrorIsTheReasonOfTheLastCallThatFailed) {
    // Without a Connect there is no server to ask, so the adapter supplies the reason itself.
    EXPECT_EQ(excel.LastRow(), 0);
    EXPECT_EQ(excel.LastError(), "no spreadsheet server");
    state->failCreation();
    EXPECT_FALSE(excel.Connect());
    EXPECT_EQ(excel.LastError(), "Invalid class string");
    state->failCreation(false);
    connectWithBook();
    EXPECT_EQ(excel.LastError(), "");

    // The injected member is also the end of the expected message, so one string serves for both.
    // The lambdas drop the results because the reason is what counts here.
    const struct {
        const char* failing;
        std::function<void()> call;
    } cases[] = {
        {"Workbooks.Add", [&] { excel.NewBook(); }},
        {"Workbook.SaveAs", [&] { excel.SaveBookAs(dir.file("out.xlsx")); }},
        {"Range.SpecialCells", [&] { excel.LastRow(); }},
        {"Interior.Color", [&] { excel.SetCellColor(1, 1, 255); }},
        {"Workbook.Close", [&] { excel.CloseBook(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failing);
        // A count of 1 makes just the next use of the member fail, so the same call can be
        // repeated at once to show that success clears the reason.
        state->failOn(c.failing, 1);
        c.call();
        EXPECT_EQ(excel.LastError(), std::string("injected failure: ") + c.failing);
        c.call();  // the failure was injected once: now it succeeds
        EXPECT_EQ(excel.LastError(), "");
    }
}

// A write that waits for its block fails only when a later call sends it:
// that call ends the run, and nothing is saved without the write.
TEST_F(TExcelTest, AWaitingWriteThatFailsWhenItIsSentEndsTheRunBeforeTheSave) {
    // In bulk mode SetCell queues the value and returns without a server call, so a failure cannot
    // show at the write itself.
    TExcel bulk{InMemoryServerFactory(state), excel::Transfer::Bulk};
    ASSERT_TRUE(bulk.Connect());
    ASSERT_TRUE(bulk.NewBook());
    bulk.SetCell(Variant("A"), 1, Variant(1.0));
    bulk.SetCell(Variant("B"), 1, Variant(2.0));
    EXPECT_EQ(bulk.LastError(), "");  // waiting
    // Injected after both writes were accepted, so it can strike only when the block is sent.
    state->failOn("Range.Value");
    const std::string out = dir.file("out.xlsx");
    // SaveBookAs sends the waiting cells before it saves. The exception leaves it before SaveAs,
    // so no file without the two values can appear on disk.
    EXPECT_THROW(bulk.SaveBookAs(out), excel::RunEndingFailure);
    // Two cells were waiting, A1 and B1; the message names the first.
    EXPECT_EQ(bulk.LastError(), "cell A1 could not be written: injected failure: Range.Value");
    EXPECT_EQ(state->countCalls("Workbook.call SaveAs"), 0);
    EXPECT_FALSE(std::filesystem::exists(excel::Utf8Path(out)));
}

TEST_F(TExcelTest, OpenBookTellsAMissingADamagedAndALockedWorkbookApart) {
    connectWithBook();
    const std::string damaged = dir.file("damaged.xlsx");
    // The file starts with the zip signature of a real .xlsx, so the first bytes alone do not give
    // the damage away. The space after \x04 ends the escape; without it the c of cut would be read
    // as a hex digit. The temporary stream closes at the end of the statement, so the file is
    // complete before it is opened.
    std::ofstream(excel::Utf8Path(damaged)) << "PK\x03\x04 cut short";
    const std::string locked = dir.file("locked.xlsx");
    InMemoryState::writeLockedBookFile(excel::Utf8Path(locked));
    // Missing, and not creatable where it was asked for.
    const std::string missing = dir.file("no folder/missing.xlsx");

    // The missing file carries two reasons joined by a semicolon, one from Open and one from the
    // fallback's save into a folder that does not exist. The other two files exist, so no fallback
    // is tried and one reason remains.
    const struct {
        std::string path;
        std::string reason;
    } cases[] = {
        {missing, "cannot open " + missing + ": no such file; cannot access " + missing},
        {damaged, "cannot open " + damaged + ": damaged or not a workbook"},
        {locked, "cannot open " + locked + ": a password is needed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_FALSE(excel.OpenBook(c.path));
        EXPECT_EQ(excel.LastError(), c.reason);
    }
    ASSERT_TRUE(excel.OpenBook(dir.file("new.xlsx")));  // the fallback's success clears it
    EXPECT_EQ(excel.LastError(), "");
}

TEST_F(TExcelTest, LastRowAsksForTheLastCellWithAnOmittedSecondArgument) {
    connectWithBook();
    excel.SetCell(Variant("A"), 17, Variant("x"));
    state->clearCalls();
    EXPECT_EQ(excel.LastRow(), 17);
    // Cells without arguments means the whole sheet. The 11 is Excel's constant for the last cell
    // and travels as a byte, and the second argument is passed as omitted instead of being dropped
    // from the call.
    EXPECT_THAT(state->calls(), ElementsAre("Application.get Cells()", "Range.call SpecialCells(byte:11, <omitted>)",
                                            "Range.get Row()"));
}

TEST_F(TExcelTest, SetCellColorPutsTheInteriorColour) {
    connectWithBook();
    // Column 2 and row 3 reach the server as Cells(3, 2). The colour 0x00FFFF is 255 * 256 + 255 =
    // 65535, the number in the log.
    excel.SetCellColor(2, 3, 0x00FFFF);
    EXPECT_THAT(state->calls(),
                ElementsAre("Application.get Cells(3, 2)", "Range.get Interior()", "Interior.put Color(65535)"));
    EXPECT_EQ(state->activeBook()->sheet.color(3, 2), 0x00FFFF);
}

TEST_F(TExcelTest, ConnectReplacesTheServerAndReleasesThePrevious) {
    ASSERT_TRUE(excel.Connect());
    // Holding the first server keeps its memory in use, so the second cannot get the same address
    // and the comparison below means something.
    const auto first = excel.Server;
    ASSERT_TRUE(excel.Connect());
    EXPECT_NE(excel.Server, first);
    EXPECT_EQ(state->applicationsCreated, 2);
    // A weak pointer does not keep the object alive: it expires once the last owner is gone, so it
    // would show a reference still held by the adapter.
    std::weak_ptr<excel::DispatchObject> weakFirst = first;
    const_cast<excel::DispatchPtr&>(first).reset();
    EXPECT_TRUE(weakFirst.expired());
}

TEST_F(TExcelTest, FailedConnectKeepsTheServerAsItWas) {
    ASSERT_TRUE(excel.Connect());
    const auto server = excel.Server;
    state->failCreation();
    // The old server may be dropped only after the new one exists, so a failed creation leaves the
    // adapter connected as before.
    EXPECT_FALSE(excel.Connect());
    EXPECT_EQ(excel.Server, server);
}

TEST_F(TExcelTest, DisconnectClosesEveryWorkbookAndReleasesTheServer) {
    connectWithBook();
    ASSERT_TRUE(excel.NewBook());
    state->clearCalls();
    EXPECT_TRUE(excel.Disconnect());
    // A single Close on the collection closes both books. Alerts are put off first, since both
    // books are unsaved and closing them could raise a question.
    EXPECT_THAT(state->calls(), ElementsAre("Application.put DisplayAlerts(false)", "Application.get WorkBooks()",
                                            "Workbooks.call Close()"));
    EXPECT_TRUE(state->books.empty());
    EXPECT_FALSE(excel.Server);
    EXPECT_FALSE(excel.Connected);
    EXPECT_EQ(state->applicationsAlive, 0);
    // A second Disconnect has nothing left to do.
    state->clearCalls();
    EXPECT_TRUE(excel.Disconnect());
    EXPECT_TRUE(state->calls().empty());
}

TEST_F(TExcelTest, DisconnectReleasesEvenADeadServer) {
    connectWithBook();
    // Even the Close of the workbooks fails now, and the release must not hinge on it.
    state->failEverything();
    EXPECT_TRUE(excel.Disconnect());
    EXPECT_FALSE(excel.Server);
    EXPECT_EQ(state->applicationsAlive, 0);
}

TEST_F(TExcelTest, DestroyingTheAdapterReleasesItsServer) {
    {
        // The inner scope ends the adapter without a Disconnect, so its destructor has to close
        // the books and release the server. The state survives in the fixture and can still be
        // asked.
        TExcel adapter(InMemoryServerFactory(state));
        ASSERT_TRUE(adapter.Connect());
        ASSERT_TRUE(adapter.NewBook());
        EXPECT_EQ(state->applicationsAlive, 1);
    }
    EXPECT_EQ(state->applicationsAlive, 0);
    EXPECT_TRUE(state->books.empty());
}

TEST_F(TExcelTest, GlobalExcelLivesForItsScope) {
    EXPECT_EQ(excel::GlobalExcel, nullptr);
    {
        // The scope object sets the global pointer and its destructor resets it to null, releasing
        // the server too. It does not connect by itself, so Connect is called explicitly.
        excel::GlobalExcelScope scope(InMemoryServerFactory(state));
        ASSERT_NE(excel::GlobalExcel, nullptr);
        EXPECT_TRUE(excel::GlobalExcel->Connect());
    }
    EXPECT_EQ(excel::GlobalExcel, nullptr);
    EXPECT_EQ(state->applicationsAlive, 0);
}

TEST(ServerRegistryTest, UnknownProgIdFailsConnect) {
    // The registry is shared by the whole process, so the entry is removed before the test, in
    // case one was registered, and again at the end.
    excel::UnregisterServer("Excel.Application");
    TExcel adapter;
    EXPECT_FALSE(adapter.Connect());
    EXPECT_FALSE(adapter.Server);
    auto state = std::make_shared<InMemoryState>();
    excel::RegisterServer("Excel.Application", InMemoryServerFactory(state));
    // The same adapter that failed above now connects: the server is looked up at each Connect,
    // not once when the adapter is built.
    EXPECT_TRUE(adapter.Connect());
    excel::UnregisterServer("Excel.Application");
}

}  // namespace
