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

class TExcelTest : public ::testing::Test {
protected:
    std::shared_ptr<InMemoryState> state = std::make_shared<InMemoryState>();
    // Cell by cell: these tests pin the member calls of each adapter method.
    TExcel excel{InMemoryServerFactory(state), excel::Transfer::PerCell};
    testsupport::TempDir dir;

    void connectWithBook() {
        ASSERT_TRUE(excel.Connect());
        ASSERT_TRUE(excel.NewBook());
        state->clearCalls();
    }
};

TEST_F(TExcelTest, SaveBookAsTurnsAlertsOffAroundSaveAs) {
    connectWithBook();
    const std::string path = dir.file("out.xlsx");
    ASSERT_TRUE(excel.SaveBookAs(path));
    EXPECT_THAT(state->calls(),
                ElementsAre("Application.put DisplayAlerts(false)", "Application.get ActiveWorkbook()",
                            "Workbook.call SaveAs(\"" + path + "\", 51)", "Application.put DisplayAlerts(true)"));
    EXPECT_TRUE(state->displayAlerts);
}

// SaveAs with a name only keeps the workbook's format: the extension's
// format goes with it, and an .xls save never stops at the compatibility check.
TEST_F(TExcelTest, SaveBookAsPassesTheFormatOfTheExtension) {
    const struct {
        const char* name;
        const char* saveAs;  // the arguments after the path
        bool checkCompatibilityOff;
    } cases[] = {
        {"r.xlsx", ", 51)", false}, {"r.XLSX", ", 51)", false},  {"r.xlsm", ", 52)", false},
        {"r.xls", ", 56)", true},   {"r.Xls", ", 56)", true},    {"r.ods", ")", false},
        {"r.csv", ")", false},      {"noextension", ")", false}, {"r.xls.txt", ")", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        connectWithBook();
        const std::string path = dir.file(c.name);
        ASSERT_TRUE(excel.SaveBookAs(path));
        std::vector<std::string> expected = {"Application.put DisplayAlerts(false)",
                                             "Application.get ActiveWorkbook()"};
        if (c.checkCompatibilityOff) expected.push_back("Workbook.put CheckCompatibility(false)");
        expected.push_back("Workbook.call SaveAs(\"" + path + "\"" + c.saveAs);
        expected.push_back("Application.put DisplayAlerts(true)");
        EXPECT_THAT(state->calls(), ::testing::ElementsAreArray(expected));
        EXPECT_EQ(state->activeBook()->checkCompatibility, !c.checkCompatibilityOff);
    }
}

// The server runs in a folder of its own: a relative name is made absolute
// against the program's working folder before it leaves, for both calls
// that pass a path (the fallback of OpenBook saves through SaveBookAs).
TEST_F(TExcelTest, RelativePathsReachTheServerResolvedAgainstTheWorkingFolder) {
    namespace fs = std::filesystem;
    const fs::path previous = fs::current_path();
    fs::create_directories(dir.path() / excel::Utf8Path("Папка"));
    fs::current_path(dir.path() / excel::Utf8Path("Папка"));
    struct Restore {
        fs::path folder;
        ~Restore() { fs::current_path(folder); }
    } restore{previous};

    connectWithBook();
    ASSERT_TRUE(excel.OpenBook("Отчёт.xlsx"));  // missing: created and saved
    const std::string report = excel::PathUtf8(fs::current_path() / excel::Utf8Path("Отчёт.xlsx"));
    EXPECT_THAT(state->calls(),
                ElementsAre("Application.get WorkBooks()", "Workbooks.call Open(\"" + report + "\")",
                            "Application.get WorkBooks()", "Workbooks.call Add()",
                            "Application.put DisplayAlerts(false)", "Application.get ActiveWorkbook()",
                            "Workbook.call SaveAs(\"" + report + "\", 51)", "Application.put DisplayAlerts(true)"));
    EXPECT_TRUE(fs::is_regular_file(dir.path() / excel::Utf8Path("Папка") / excel::Utf8Path("Отчёт.xlsx")));
    ASSERT_TRUE(excel.CloseBook());
    state->clearCalls();
    ASSERT_TRUE(excel.OpenBook("Отчёт.xlsx"));  // now it exists: opened by its full name
    EXPECT_THAT(state->calls(), ElementsAre("Application.get WorkBooks()", "Workbooks.call Open(\"" + report + "\")"));

    state->clearCalls();
    const std::string sub = excel::PathUtf8(fs::path("..") / excel::Utf8Path("вверх.xls"));
    ASSERT_TRUE(excel.SaveBookAs(sub));
    EXPECT_EQ(
        state->countCalls("Workbook.call SaveAs(\"" + excel::PathUtf8(fs::absolute(excel::Utf8Path(sub))) + "\", 56)"),
        1);
    EXPECT_TRUE(fs::is_regular_file(dir.path() / excel::Utf8Path("вверх.xls")));
}

// After a failure of SaveBook, SaveBookAs or CloseBook the alerts stay off.
TEST_F(TExcelTest, FailedSaveOrCloseLeavesAlertsOff) {
    struct Case {
        const char* failing;
        std::function<bool(TExcel&)> operation;
    };
    const std::string path = dir.file("x.xlsx");
    const Case cases[] = {
        {"Workbook.Save", [](TExcel& e) { return e.SaveBook(); }},
        {"Workbook.SaveAs", [&](TExcel& e) { return e.SaveBookAs(path); }},
        {"Workbook.Close", [](TExcel& e) { return e.CloseBook(); }},
        {"Application.ActiveWorkbook", [](TExcel& e) { return e.CloseBook(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing);
        state = std::make_shared<InMemoryState>();
        TExcel adapter(InMemoryServerFactory(state));
        ASSERT_TRUE(adapter.Connect());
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
    InMemoryState::writeBookFile(excel::Utf8Path(path), sheet);
    state->clearCalls();
    ASSERT_TRUE(excel.OpenBook(path));
    EXPECT_THAT(state->calls(), ElementsAre("Application.get WorkBooks()", "Workbooks.call Open(\"" + path + "\")"));
    EXPECT_EQ(state->activeBook()->path, path);
}

TEST_F(TExcelTest, OpenBookFallsBackToNewBookAndSaveAsForAMissingFile) {
    connectWithBook();
    const std::string path = dir.file("missing.xlsx");
    ASSERT_TRUE(excel.OpenBook(path));
    EXPECT_THAT(state->calls(),
                ElementsAre("Application.get WorkBooks()", "Workbooks.call Open(\"" + path + "\")",
                            "Application.get WorkBooks()", "Workbooks.call Add()",
                            "Application.put DisplayAlerts(false)", "Application.get ActiveWorkbook()",
                            "Workbook.call SaveAs(\"" + path + "\", 51)", "Application.put DisplayAlerts(true)"));
    EXPECT_TRUE(InMemoryState::readBookFile(excel::Utf8Path(path)).has_value());
}

TEST_F(TExcelTest, OpenBookFailsWhenNewBookFails) {
    connectWithBook();
    state->failOn("Workbooks.Add");
    EXPECT_FALSE(excel.OpenBook(dir.file("missing.xlsx")));
    EXPECT_EQ(state->countCalls("Workbook.call SaveAs"), 0);
}

TEST_F(TExcelTest, OpenBookNeverReplacesAFileThatExists) {
    connectWithBook();
    const std::string path = dir.file("locked.xlsx");
    InMemoryState::writeBookFile(excel::Utf8Path(path), {});
    state->failOn("Workbooks.Open");
    EXPECT_FALSE(excel.OpenBook(path));
    EXPECT_EQ(state->countCalls("Workbooks.call Add"), 0);
    EXPECT_EQ(state->countCalls("Workbook.call SaveAs"), 0);
}

TEST_F(TExcelTest, GetCellAddressesRowThenColumn) {
    connectWithBook();
    excel.SetCell(Variant("C"), 5, Variant(1.5));
    EXPECT_THAT(state->calls(), ElementsAre("Application.get Cells(5, 3)", "Range.put Value(1.5)"));
    state->clearCalls();
    EXPECT_EQ(excel.GetCell(Variant(3), 5), Variant(1.5));
    EXPECT_EQ(excel.GetCell(Variant(3.0), 5), Variant(1.5));  // any number converts
    EXPECT_THAT(state->calls()[0], "Application.get Cells(5, 3)");
}

TEST_F(TExcelTest, ServerFailuresBecomeResults) {
    connectWithBook();
    excel.SetCell(Variant("A"), 1, Variant(5.0));
    state->failEverything();
    EXPECT_EQ(excel.GetCell(Variant("A"), 1), Variant(std::string()));
    EXPECT_EQ(excel.LastRow(), 0);
    EXPECT_FALSE(excel.NewBook());
    EXPECT_FALSE(excel.SaveBook());
    EXPECT_FALSE(excel.OpenBook(dir.file("nothing.xlsx")));
    EXPECT_NO_THROW(excel.SetCell(Variant("A"), 1, Variant(6.0)));
    EXPECT_NO_THROW(excel.SetCellColor(1, 1, 255));
    EXPECT_TRUE(excel.Disconnect());
    state->failEverything(false);
}

// Each failed member keeps the server's reason; the next call clears it.
TEST_F(TExcelTest, LastErrorIsTheReasonOfTheLastCallThatFailed) {
    EXPECT_EQ(excel.LastRow(), 0);
    EXPECT_EQ(excel.LastError(), "no spreadsheet server");
    state->failCreation();
    EXPECT_FALSE(excel.Connect());
    EXPECT_EQ(excel.LastError(), "Invalid class string");
    state->failCreation(false);
    connectWithBook();
    EXPECT_EQ(excel.LastError(), "");

    const struct {
        const char* failing;
        std::function<void()> call;
    } cases[] = {
        {"Workbooks.Add", [&] { excel.NewBook(); }},
        {"Workbook.SaveAs", [&] { excel.SaveBookAs(dir.file("out.xlsx")); }},
        {"Range.Value", [&] { excel.GetCell(Variant("A"), 1); }},
        {"Range.Value", [&] { excel.SetCell(Variant("A"), 1, Variant(2.0)); }},
        {"Range.SpecialCells", [&] { excel.LastRow(); }},
        {"Interior.Color", [&] { excel.SetCellColor(1, 1, 255); }},
        {"Workbook.Close", [&] { excel.CloseBook(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failing);
        state->failOn(c.failing, 1);
        c.call();
        EXPECT_EQ(excel.LastError(), std::string("injected failure: ") + c.failing);
        c.call();  // the failure was injected once: now it succeeds
        EXPECT_EQ(excel.LastError(), "");
    }
}

// A write that waits for its block fails only when a later call sends it:
// that call's answer stands, with the write's reason beside it.
TEST_F(TExcelTest, LastErrorNamesAWaitingWriteThatFailedWhenItWasSent) {
    TExcel bulk{InMemoryServerFactory(state), excel::Transfer::Bulk};
    ASSERT_TRUE(bulk.Connect());
    ASSERT_TRUE(bulk.NewBook());
    bulk.SetCell(Variant("A"), 1, Variant(1.0));
    EXPECT_EQ(bulk.LastError(), "");  // waiting
    state->failOn("Range.Value");
    EXPECT_TRUE(bulk.SaveBookAs(dir.file("out.xlsx")));
    EXPECT_EQ(bulk.LastError(), "injected failure: Range.Value");
}

TEST_F(TExcelTest, OpenBookTellsAMissingADamagedAndALockedWorkbookApart) {
    connectWithBook();
    const std::string damaged = dir.file("damaged.xlsx");
    std::ofstream(excel::Utf8Path(damaged)) << "PK\x03\x04 cut short";
    const std::string locked = dir.file("locked.xlsx");
    InMemoryState::writeLockedBookFile(excel::Utf8Path(locked));
    // Missing, and not creatable where it was asked for.
    const std::string missing = dir.file("no folder/missing.xlsx");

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
    EXPECT_THAT(state->calls(), ElementsAre("Application.get Cells()", "Range.call SpecialCells(byte:11, <omitted>)",
                                            "Range.get Row()"));
}

TEST_F(TExcelTest, SetCellColorPutsTheInteriorColour) {
    connectWithBook();
    excel.SetCellColor(2, 3, 0x00FFFF);
    EXPECT_THAT(state->calls(),
                ElementsAre("Application.get Cells(3, 2)", "Range.get Interior()", "Interior.put Color(65535)"));
    EXPECT_EQ(state->activeBook()->sheet.color(3, 2), 0x00FFFF);
}

TEST_F(TExcelTest, ConnectReplacesTheServerAndReleasesThePrevious) {
    ASSERT_TRUE(excel.Connect());
    const auto first = excel.Server;
    ASSERT_TRUE(excel.Connect());
    EXPECT_NE(excel.Server, first);
    EXPECT_EQ(state->applicationsCreated, 2);
    std::weak_ptr<excel::DispatchObject> weakFirst = first;
    const_cast<excel::DispatchPtr&>(first).reset();
    EXPECT_TRUE(weakFirst.expired());
}

TEST_F(TExcelTest, FailedConnectKeepsTheServerAsItWas) {
    ASSERT_TRUE(excel.Connect());
    const auto server = excel.Server;
    state->failCreation();
    EXPECT_FALSE(excel.Connect());
    EXPECT_EQ(excel.Server, server);
}

TEST_F(TExcelTest, DisconnectClosesEveryWorkbookAndReleasesTheServer) {
    connectWithBook();
    ASSERT_TRUE(excel.NewBook());
    state->clearCalls();
    EXPECT_TRUE(excel.Disconnect());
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
    state->failEverything();
    EXPECT_TRUE(excel.Disconnect());
    EXPECT_FALSE(excel.Server);
    EXPECT_EQ(state->applicationsAlive, 0);
}

TEST_F(TExcelTest, DestroyingTheAdapterReleasesItsServer) {
    {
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
        excel::GlobalExcelScope scope(InMemoryServerFactory(state));
        ASSERT_NE(excel::GlobalExcel, nullptr);
        EXPECT_TRUE(excel::GlobalExcel->Connect());
    }
    EXPECT_EQ(excel::GlobalExcel, nullptr);
    EXPECT_EQ(state->applicationsAlive, 0);
}

TEST(ServerRegistryTest, UnknownProgIdFailsConnect) {
    excel::UnregisterServer("Excel.Application");
    TExcel adapter;
    EXPECT_FALSE(adapter.Connect());
    EXPECT_FALSE(adapter.Server);
    auto state = std::make_shared<InMemoryState>();
    excel::RegisterServer("Excel.Application", InMemoryServerFactory(state));
    EXPECT_TRUE(adapter.Connect());
    excel::UnregisterServer("Excel.Application");
}

}  // namespace
