// The COM backend against the test spreadsheet server in its own process:
// what goes over the wire, Excel's habits that the backend makes up for,
// bulk transfer, failures across the process boundary, and the lifetime
// of each server process.

#include "server/TestServerIds.h"

#include "support/TempDir.h"

#include "excel/ExcelCom.h"
#include "excel/FileLocks.h"
#include "excel/Paths.h"
#include "excel/com/BusyServer.h"
#include "excel/com/ComError.h"
#include "excel/com/ComServers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>

namespace {

using excel::Args;
using excel::DispatchPtr;
using excel::ObjectOf;
using excel::TExcel;
using excel::Transfer;
using excel::Variant;
using excel::VariantArray;

excel::ServerFactory TestServer() {
    return [] { return excel::com::CreateExcelObject(comtest::kTestServerProgId); };
}

std::vector<std::string> CallLog(const DispatchPtr& server) {
    std::vector<std::string> lines;
    std::istringstream log(server->get("CallLog", {}).asText());
    for (std::string line; std::getline(log, line);) lines.push_back(line);
    return lines;
}

// Index of the first line at or after `from` that contains `text`, or -1.
int Find(const std::vector<std::string>& lines, const std::string& text, int from = 0) {
    for (int i = from; i < static_cast<int>(lines.size()); ++i)
        if (lines[static_cast<std::size_t>(i)].find(text) != std::string::npos) return i;
    return -1;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    return text;
}

// In the tests' prefix "Excel.Application" is the test server, so the path
// of a machine without Excel goes through the same code with a name that no
// class has.
TEST(ComServer, ExcelNotRegisteredMeansConnectFailsAndNothingElse) {
    CLSID unknownClass{};
    ASSERT_FALSE(SUCCEEDED(CLSIDFromProgID(L"Planogram.NoSuchSpreadsheet", &unknownClass)));
    excel::com::RegisterComServers("Planogram.NoSuchSpreadsheet");
    TExcel excel;  // through the ProgID registry, as the program does
    EXPECT_FALSE(excel.Connect());
    // COM's reason, which the run frame's "not found" line carries.
    EXPECT_NE(excel.LastError().find("0x800401F3"), std::string::npos) << excel.LastError();
    EXPECT_FALSE(excel.Server);
    EXPECT_FALSE(excel.NewBook());
    EXPECT_FALSE(excel.SaveBook());
    EXPECT_THROW(excel.GetCell(Variant("A"), 1), excel::RunEndingFailure);
    EXPECT_EQ(excel.LastRow(), 0);
    EXPECT_TRUE(excel.Disconnect());
    try {
        excel::CreateOleObject(excel::kServerProgId);
        ADD_FAILURE() << "no exception";
    } catch (const excel::com::ComError& error) {
        EXPECT_EQ(error.hresult(), CO_E_CLASSSTRING);
    }
}

// What the whole program's Connect reaches under wine: the test server,
// registered as "Excel.Application" in the tests' own prefix only.
TEST(ComServer, ExcelApplicationIsTheTestServerInTheTestsPrefix) {
    CLSID excelClass{};
    if (FAILED(CLSIDFromProgID(L"Excel.Application", &excelClass)) ||
        !IsEqualCLSID(excelClass, comtest::kTestServerClsid))
        GTEST_SKIP() << "\"Excel.Application\" is not the test server here (a machine of its own)";
    excel::com::RegisterComServers();
    TExcel excel;
    ASSERT_TRUE(excel.Connect());
    EXPECT_TRUE(excel.Server->get("SessionId", {}).isNumber());
    ASSERT_TRUE(excel.NewBook());
    excel.SetCell(Variant("A"), 1, Variant("через Excel.Application"));
    EXPECT_EQ(excel.GetCell(Variant("A"), 1), Variant("через Excel.Application"));
    EXPECT_TRUE(excel.Disconnect());
}

TEST(ComServer, TheServerReadsAPlainTextAsIfTyped) {
    // Without the backend's Excel habits, as any script would put it: the
    // server turns texts into numbers, dates and formulas, as Excel does.
    const DispatchPtr application = excel::com::CreateComObject(comtest::kTestServerProgId);
    ObjectOf(application->get("WorkBooks", {}), "WorkBooks")->call("Add", {});
    const struct {
        const char* text;
        Variant becomes;
    } cases[] = {
        {"123", Variant(123.0)},        {"01.02.2024", Variant::date(45323)},
        {"=1+1", Variant::error(2029)}, {"TRUE", Variant(true)},
        {"'123", Variant("123")},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.text);
        const DispatchPtr cell = ObjectOf(application->get("Cells", Args{Variant(1), Variant(1)}), "Cells");
        cell->put("Value", Variant(each.text));
        EXPECT_EQ(cell->get("Value", {}), each.becomes);
    }
}

TEST(ComServer, TextsWrittenThroughTheAdapterStayTexts) {
    for (const Transfer transfer : {Transfer::PerCell, Transfer::Bulk}) {
        SCOPED_TRACE(transfer == Transfer::Bulk ? "bulk" : "cell by cell");
        TExcel excel(TestServer(), transfer);
        ASSERT_TRUE(excel.Connect());
        ASSERT_TRUE(excel.NewBook());
        const std::vector<std::string> texts = {"123", "01.02.2024", "2/1/2024", "=SUM(A1:A3)",    "TRUE",
                                                "50%", " 7 ",        "'quoted",  "Тел. Nokia 3310"};
        for (std::size_t i = 0; i < texts.size(); ++i)
            excel.SetCell(Variant(1), static_cast<std::int32_t>(i + 1), Variant(texts[i]));
        excel.SetCell(Variant(2), 1, Variant(42.5));
        excel.SetCell(Variant(2), 2, Variant(std::string()));  // the empty text clears
        for (std::size_t i = 0; i < texts.size(); ++i) {
            SCOPED_TRACE(texts[i]);
            EXPECT_EQ(excel.GetCell(Variant(1), static_cast<std::int32_t>(i + 1)), Variant(texts[i]));
        }
        EXPECT_EQ(excel.GetCell(Variant(2), 1), Variant(42.5));
        EXPECT_EQ(excel.GetCell(Variant(2), 2), Variant());
        // How: the apostrophe of Excel's text prefix, on the wire only.
        if (transfer == Transfer::PerCell) {
            EXPECT_NE(Find(CallLog(excel.Server), "wire put Value() = VT_BSTR \"'01.02.2024\""), -1);
        }
        excel.CloseBook();
    }
}

TEST(ComServer, TheMemberPathsArriveWithTheirComTypes) {
    testsupport::TempDir dir;
    TExcel excel(TestServer());
    ASSERT_TRUE(excel.Connect());
    ASSERT_TRUE(excel.NewBook());
    excel.SetCell(Variant("B"), 3, Variant(std::int32_t{7}));
    EXPECT_EQ(excel.LastRow(), 3);
    excel.SetCellColor(2, 3, 0x00FFFF);
    ASSERT_TRUE(excel.SaveBookAs(dir.file("типы.xlsx")));
    ASSERT_TRUE(excel.CloseBook());
    const auto log = CallLog(excel.Server);
    for (const std::string& expected : {
             std::string("wire call Add()"),
             std::string("wire get Cells(VT_I4 3, VT_I4 2)"),  // row first
             std::string("wire put Value() = VT_I4 7"),
             std::string("wire get Cells()"),
             std::string("wire call SpecialCells(VT_UI1 11, VT_ERROR 0x80020004)"),  // the omitted marker
             std::string("wire get Row()"),
             std::string("wire get Interior()"),
             std::string("wire put Color() = VT_I4 65535"),
             std::string("wire put DisplayAlerts() = VT_BOOL 0"),
             std::string("wire call SaveAs(VT_BSTR \"" + dir.file("типы.xlsx") +
                         "\", VT_I4 51, VT_ERROR 0x80020004, VT_ERROR 0x80020004, VT_ERROR 0x80020004, "
                         "VT_ERROR 0x80020004, VT_ERROR 0x80020004, VT_I4 2)"),
             std::string("wire call Close()"),
         })
        EXPECT_NE(Find(log, expected), -1) << expected << "\n" << Joined(log);
    EXPECT_EQ(Find(log, "wire put DisplayAlerts() = VT_BOOL -1"), -1) << "alerts stay off\n" << Joined(log);
}

TEST(ComServer, WorkbooksOpenWithMacrosForciblyDisabled) {
    testsupport::TempDir dir;
    const std::string path = dir.file("macros.xlsm");
    TExcel excel(TestServer());
    ASSERT_TRUE(excel.Connect());
    ASSERT_TRUE(excel.NewBook());
    ASSERT_TRUE(excel.SaveBookAs(path));
    ASSERT_TRUE(excel.CloseBook());
    excel.Server->call("ClearCallLog", {});

    ASSERT_TRUE(excel.OpenBook(path));
    const auto log = CallLog(excel.Server);
    const int off = Find(log, "Application.put AutomationSecurity(3)");
    const int open = Find(log, "Open with macros disabled");
    const int back = Find(log, "Application.put AutomationSecurity(1)");
    EXPECT_NE(off, -1) << Joined(log);
    EXPECT_LT(off, open) << Joined(log);
    EXPECT_LT(open, back) << Joined(log);
    EXPECT_EQ(Find(log, "Open with macros enabled"), -1);
    excel.CloseBook();
}

TEST(ComServer, OpenIsRefusedWhenMacrosCannotBeDisabled) {
    testsupport::TempDir dir;
    const std::string path = dir.file("kept.xlsx");
    TExcel excel(TestServer());
    ASSERT_TRUE(excel.Connect());
    ASSERT_TRUE(excel.NewBook());
    excel.SetCell(Variant("A"), 1, Variant("data"));
    ASSERT_TRUE(excel.SaveBookAs(path));
    ASSERT_TRUE(excel.CloseBook());

    excel.Server->call("FailOn", Args{Variant("Application.AutomationSecurity")});
    excel.Server->call("ClearCallLog", {});
    EXPECT_FALSE(excel.OpenBook(path));
    const auto log = CallLog(excel.Server);
    EXPECT_EQ(Find(log, "Workbooks.call Open"), -1) << Joined(log);
    EXPECT_EQ(Find(log, "Workbooks.call Add"), -1) << "an existing file is never replaced";
}

TEST(ComServer, AServerFailureCrossesTheProcessWithItsMessage) {
    testsupport::TempDir dir;
    TExcel excel(TestServer());
    ASSERT_TRUE(excel.Connect());
    ASSERT_TRUE(excel.OpenBook(dir.file("book.xlsx")));
    excel.Server->call("FailOn", Args{Variant("Workbook.Save")});

    EXPECT_FALSE(excel.SaveBook());
    EXPECT_EQ(excel.Server->get("DisplayAlerts", {}), Variant(false)) << "alerts stay off after a failed save";
    try {
        ObjectOf(excel.Server->get("ActiveWorkbook", {}), "ActiveWorkbook")->call("Save", {});
        ADD_FAILURE() << "no exception";
    } catch (const excel::com::ComError& error) {
        EXPECT_EQ(error.hresult(), static_cast<HRESULT>(0x800A03ECL));
        EXPECT_STREQ(error.what(), "injected failure: Workbook.Save");
    }
    excel.Server->call("FailEverything", Args{Variant(true)});
    EXPECT_THROW(excel.GetCell(Variant("A"), 1), excel::RunEndingFailure);
    EXPECT_EQ(excel.LastRow(), 0);
    EXPECT_FALSE(excel.CloseBook());
    EXPECT_TRUE(excel.Disconnect());
}

TEST(ComServer, BulkTransferOfTwoDimensionalArrays) {
    TExcel excel(TestServer());
    ASSERT_TRUE(excel.Connect());
    ASSERT_TRUE(excel.NewBook());
    const DispatchPtr sheet = ObjectOf(excel.Server->get("ActiveSheet", {}), "ActiveSheet");

    VariantArray block(2, 3);
    block.at(0, 0) = Variant("01.02.2024");  // a date caption: stays text
    block.at(0, 1) = Variant(5.0);
    block.at(0, 2) = Variant(true);
    block.at(1, 1) = Variant::date(45000);
    block.at(1, 2) = Variant("=SUM(A1)");
    const DispatchPtr from = ObjectOf(sheet->get("Cells", Args{Variant(2), Variant(2)}), "Cells");
    const DispatchPtr to = ObjectOf(sheet->get("Cells", Args{Variant(3), Variant(4)}), "Cells");
    ObjectOf(sheet->get("Range", Args{Variant(from), Variant(to)}), "Range")->put("Value", Variant(block));

    const DispatchPtr used = ObjectOf(sheet->get("UsedRange", {}), "UsedRange");
    EXPECT_EQ(used->get("Row", {}), Variant(std::int32_t{2}));
    EXPECT_EQ(used->get("Column", {}), Variant(std::int32_t{2}));
    EXPECT_EQ(used->get("Value", {}), Variant(block));
    EXPECT_EQ(ObjectOf(sheet->get("Range", Args{Variant("B2:D3")}), "Range")->get("Value", {}), Variant(block));
    // The same cells one by one.
    EXPECT_EQ(excel.GetCell(Variant("B"), 2), Variant("01.02.2024"));
    EXPECT_EQ(excel.GetCell(Variant("D"), 3), Variant("=SUM(A1)"));
    EXPECT_EQ(excel.GetCell(Variant("C"), 3), Variant::date(45000));
    EXPECT_EQ(excel.LastRow(), 3);
    EXPECT_NE(Find(CallLog(excel.Server), "wire put Value() = VT_ARRAY|VT_VARIANT 0..1x0..2"), -1);
    excel.CloseBook();
}

TEST(ComServer, EachConnectHasItsOwnApplicationAndEveryReferenceIsReleased) {
    // Cell by cell: in bulk the adapter keeps the active sheet until it changes.
    TExcel excel(TestServer(), Transfer::PerCell);
    ASSERT_TRUE(excel.Connect());
    ASSERT_TRUE(excel.NewBook());
    // Objects handed out along the way (workbooks, cells, interiors) must
    // all be let go, or the application would live on in the server.
    excel.SetCell(Variant("A"), 1, Variant("x"));
    excel.SetCellColor(1, 1, 255);
    EXPECT_EQ(excel.LastRow(), 1);
    EXPECT_EQ(excel.GetCell(Variant("A"), 1), Variant("x"));
    const Variant first = excel.Server->get("SessionId", {});
    EXPECT_EQ(excel.Server->get("SessionObjects", Args{first}), Variant(std::int32_t{1})) << "only Server itself";

    ASSERT_TRUE(excel.Connect());
    const Variant second = excel.Server->get("SessionId", {});
    EXPECT_NE(first, second);
    EXPECT_THROW(excel.GetCell(Variant("A"), 1), excel::RunEndingFailure) << "a new application, without workbooks";
    EXPECT_EQ(excel.Server->get("SessionObjects", Args{first}), Variant(std::int32_t{0})) << "the first is released";

    // A probe of our own sees the second go with Disconnect.
    const DispatchPtr probe = excel::com::CreateExcelObject(comtest::kTestServerProgId);
    EXPECT_TRUE(excel.Disconnect());
    EXPECT_FALSE(excel.Server);
    EXPECT_EQ(probe->get("SessionObjects", Args{second}), Variant(std::int32_t{0}));
}

// Waits for a process to end; true when it did within the time.
bool Ends(DWORD processId) {
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, processId);
    if (!process) return true;  // already gone
    const bool ended = WaitForSingleObject(process, 10000) == WAIT_OBJECT_0;
    CloseHandle(process);
    return ended;
}

TEST(ComServer, TheRegisteredServerStartsOnDemandAndEndsWhenReleased) {
    // A class that no running server offers: COM starts the executable that
    // the registry names for it.
    DispatchPtr launched = excel::com::CreateExcelObject(comtest::kLaunchedServerProgId);
    const Variant processId = launched->get("ProcessId", {});
    const DispatchPtr resident = excel::com::CreateExcelObject(comtest::kTestServerProgId);
    EXPECT_NE(resident->get("ProcessId", {}), processId);
    ObjectOf(launched->get("WorkBooks", {}), "WorkBooks")->call("Add", {});
    EXPECT_EQ(ObjectOf(launched->get("WorkBooks", {}), "WorkBooks")->get("Count", {}), Variant(std::int32_t{1}));
    launched.reset();
    EXPECT_TRUE(Ends(static_cast<DWORD>(processId.asInt32())));
}

// --- Excel as a real server -------------------------------------------------------

// The log of an application object of the test server, also after it was
// released, as another one reads it.
std::vector<std::string> SessionLog(const Variant& session) {
    const DispatchPtr probe = excel::com::CreateComObject(comtest::kTestServerProgId);
    std::vector<std::string> lines;
    std::istringstream log(probe->get("SessionLog", Args{session}).asText());
    for (std::string line; std::getline(log, line);) lines.push_back(line);
    return lines;
}

// The session's own lines (the wire lines left out).
std::vector<std::string> MemberCalls(const std::vector<std::string>& log) {
    std::vector<std::string> calls;
    for (const auto& line : log)
        if (line.rfind("wire ", 0) != 0) calls.push_back(line);
    return calls;
}

class BusyTimeoutScope {
public:
    explicit BusyTimeoutScope(std::chrono::milliseconds timeout) : previous_(excel::com::BusyTimeout()) {
        excel::com::SetBusyTimeout(timeout);
    }
    ~BusyTimeoutScope() { excel::com::SetBusyTimeout(previous_); }
    BusyTimeoutScope(const BusyTimeoutScope&) = delete;
    BusyTimeoutScope& operator=(const BusyTimeoutScope&) = delete;

private:
    std::chrono::milliseconds previous_;
};

// A busy server rejects calls either way: through its message filter
// (RPC_E_CALL_REJECTED) or as the answer of Invoke (RPC_E_SERVERCALL_RETRYLATER,
// or Excel's VBA_E_IGNORE while it takes no calls, also as an exception's code).
const struct {
    const char* how;
    HRESULT failure;
} kRejections[] = {
    {"filter", RPC_E_CALL_REJECTED},
    {"invoke", RPC_E_SERVERCALL_RETRYLATER},
    {"ignore", excel::com::kVbaIgnore},
    {"ignore-exception", excel::com::kVbaIgnore},
};

TEST(ComBusyServer, ARejectedCallIsRetriedUntilTheServerTakesIt) {
    for (const auto& rejection : kRejections) {
        SCOPED_TRACE(rejection.how);
        const DispatchPtr application = excel::com::CreateComObject(comtest::kTestServerProgId);
        const Variant session = application->get("SessionId", {});
        ObjectOf(application->get("WorkBooks", {}), "WorkBooks")->call("Add", {});
        application->call("RejectCalls", Args{Variant(3), Variant(rejection.how)});
        // A member looked up for the first time, so that both the name and
        // the call may meet the rejections.
        const DispatchPtr cell = ObjectOf(application->get("Cells", Args{Variant(2), Variant(3)}), "Cells");
        cell->put("Value", Variant(7.0));
        EXPECT_EQ(cell->get("Value", {}), Variant(7.0));
        EXPECT_EQ(application->get("RejectedCallsOf", Args{session}), Variant(3)) << "the server did reject";
    }
}

TEST(ComBusyServer, AServerThatStaysBusyFailsTheCallOnceTheBoundHasPassed) {
    using namespace std::chrono;
    const BusyTimeoutScope timeout(milliseconds(1500));
    for (const auto& rejection : kRejections) {
        SCOPED_TRACE(rejection.how);
        DispatchPtr application = excel::com::CreateComObject(comtest::kTestServerProgId);
        const Variant session = application->get("SessionId", {});
        application->call("RejectCalls", Args{Variant(-1), Variant(rejection.how)});
        const auto start = steady_clock::now();
        try {
            application->get("SessionId", {});
            ADD_FAILURE() << "no exception";
        } catch (const excel::com::ComError& error) {
            EXPECT_EQ(error.hresult(), rejection.failure);
        }
        const auto took = duration_cast<milliseconds>(steady_clock::now() - start);
        EXPECT_GE(took.count(), 1500);
        EXPECT_LT(took.count(), 4000);
        const DispatchPtr probe = excel::com::CreateComObject(comtest::kTestServerProgId);
        EXPECT_GT(probe->get("RejectedCallsOf", Args{session}).asInt32(), 5) << "retried all along";
        application.reset();  // the release itself is never rejected
        EXPECT_EQ(probe->get("SessionObjects", Args{session}), Variant(0));
    }
}

TEST(ComBusyServer, ThroughTheAdapterAServerThatStaysBusyIsAFailedResult) {
    const BusyTimeoutScope timeout(std::chrono::milliseconds(300));
    TExcel excel(TestServer());
    ASSERT_TRUE(excel.Connect());
    ASSERT_TRUE(excel.NewBook());
    excel.SetCell(Variant("A"), 1, Variant("x"));
    excel.Server->call("RejectCalls", Args{Variant(-1), Variant("invoke")});
    // The waiting write goes first and fails: the run would end here.
    EXPECT_THROW(excel.GetCell(Variant("A"), 1), excel::RunEndingFailure);
    EXPECT_FALSE(excel.SaveBookAs("never.xlsx"));
    EXPECT_EQ(excel.LastRow(), 0);
    EXPECT_TRUE(excel.Disconnect());
}

// The instance quits once the adapter lets go of it, with alerts off, and
// the program tells it nothing of the user's settings: IgnoreRemoteRequests
// does nothing since Excel 2013 and, before, is kept in the user's profile,
// where a program ended midway would leave it set.
TEST(ComExcelInstance, QuitsWhenReleasedAndLeavesTheUsersSettingsAlone) {
    Variant session;
    {
        TExcel excel(TestServer());
        ASSERT_TRUE(excel.Connect());
        session = excel.Server->get("SessionId", {});
        ASSERT_TRUE(excel.NewBook());
        excel.SetCell(Variant("A"), 1, Variant("unsaved"));
        EXPECT_TRUE(excel.Disconnect());
    }
    const auto calls = MemberCalls(SessionLog(session));
    const int alertsOff = Find(calls, "Application.put DisplayAlerts(false)");
    const int work = Find(calls, "Workbooks.call Add()");
    const int quit = Find(calls, "Application.call Quit()");
    EXPECT_NE(alertsOff, -1) << Joined(calls);
    EXPECT_LT(alertsOff, work) << "off from Connect on\n" << Joined(calls);
    EXPECT_EQ(quit + 1, static_cast<int>(calls.size())) << "Quit, and nothing after it\n" << Joined(calls);
    EXPECT_EQ(Find(calls, "IgnoreRemoteRequests"), -1) << Joined(calls);
    EXPECT_EQ(Find(calls, "DisplayAlerts(true)"), -1) << Joined(calls);
    const DispatchPtr probe = excel::com::CreateComObject(comtest::kTestServerProgId);
    EXPECT_EQ(probe->get("SessionObjects", Args{session}), Variant(0));
}

// No Excel outlives the run that started it: the process that COM started
// for the instance ends once the adapter disconnects.
TEST(ComExcelInstance, TheServerProcessEndsWithTheRun) {
    testsupport::TempDir dir;
    TExcel excel([] { return excel::com::CreateExcelObject(comtest::kLaunchedServerProgId); });
    ASSERT_TRUE(excel.Connect());
    const Variant processId = excel.Server->get("ProcessId", {});
    ASSERT_TRUE(excel.NewBook());
    excel.SetCell(Variant("A"), 1, Variant(1.0));
    ASSERT_TRUE(excel.SaveBookAs(dir.file("result.xlsx")));
    ASSERT_TRUE(excel.CloseBook());
    EXPECT_TRUE(excel.Disconnect());
    EXPECT_TRUE(Ends(static_cast<DWORD>(processId.asInt32())));
}

// A relative name went to the server as it was, and the server resolved it
// against its own folder; now the program's working folder decides.
TEST(ComExcelInstance, ARelativeNameMeansTheProgramsWorkingFolder) {
    namespace fs = std::filesystem;
    testsupport::TempDir dir;
    const fs::path previous = fs::current_path();
    fs::current_path(dir.path());
    struct Restore {
        fs::path folder;
        ~Restore() { fs::current_path(folder); }
    } restore{previous};

    TExcel excel(TestServer());
    ASSERT_TRUE(excel.Connect());
    ASSERT_TRUE(excel.NewBook());
    excel.SetCell(Variant("A"), 1, Variant("здесь"));
    ASSERT_TRUE(excel.SaveBookAs("Итог.xlsx"));
    ASSERT_TRUE(excel.CloseBook());
    EXPECT_TRUE(fs::is_regular_file(dir.path() / excel::Utf8Path("Итог.xlsx")));
    ASSERT_TRUE(excel.OpenBook("Итог.xlsx"));
    EXPECT_EQ(excel.GetCell(Variant("A"), 1), Variant("здесь"));
    EXPECT_NE(Find(CallLog(excel.Server), "wire call Open(VT_BSTR \"" + dir.file("Итог.xlsx") + "\", VT_I4 0"), -1);
    excel.CloseBook();
}

// An .xls result is saved as .xls (xlExcel8) with the compatibility check
// off, and another instance opens it again.
TEST(ComExcelInstance, AnXlsResultIsSavedInItsFormatWithoutTheCompatibilityCheck) {
    testsupport::TempDir dir;
    const std::string path = dir.file("Склад.xls");
    {
        TExcel excel(TestServer());
        ASSERT_TRUE(excel.Connect());
        ASSERT_TRUE(excel.NewBook());
        excel.SetCell(Variant("B"), 2, Variant(12.5));
        ASSERT_TRUE(excel.SaveBookAs(path));
        const auto log = CallLog(excel.Server);
        const int check = Find(log, "wire put CheckCompatibility() = VT_BOOL 0");
        const int save = Find(log, "wire call SaveAs(VT_BSTR \"" + path + "\", VT_I4 56,");
        EXPECT_NE(check, -1) << Joined(log);
        EXPECT_LT(check, save) << Joined(log);
        EXPECT_TRUE(excel.Disconnect());
    }
    TExcel again(TestServer());
    ASSERT_TRUE(again.Connect());
    ASSERT_TRUE(again.OpenBook(path));
    EXPECT_EQ(again.GetCell(Variant("B"), 2), Variant(12.5));
}

// A sheet whose used range reaches a million rows but holds two cells: read
// cell by cell, never asked for as one array.
TEST(ComExcelInstance, AHugeSparseUsedRangeIsNeverOneArray) {
    TExcel excel(TestServer(), excel::Transfer::Bulk);
    ASSERT_TRUE(excel.Connect());
    ASSERT_TRUE(excel.NewBook());
    excel.SetCell(Variant("A"), 1, Variant("top"));
    excel.SetCell(Variant("J"), 1000000, Variant("bottom"));
    EXPECT_EQ(excel.GetCell(Variant("A"), 1), Variant("top"));
    EXPECT_EQ(excel.GetCell(Variant("J"), 1000000), Variant("bottom"));
    EXPECT_TRUE(excel.GetCell(Variant("C"), 500000).isEmpty());
    const auto log = CallLog(excel.Server);
    EXPECT_NE(Find(log, "wire get Rows()"), -1) << Joined(log);
    EXPECT_NE(Find(log, "wire get Columns()"), -1);
    EXPECT_EQ(Find(log, "Range.Value refused"), -1) << "the whole used range was asked for";
    excel.CloseBook();
}

}  // namespace

// A workbook that another program holds shut to writers: an input opened
// read-only is read, a workbook opened for writing comes read-only and is
// not saved, and the program tells it is held before it opens anything.
TEST(ComExcelInstance, AWorkbookHeldByAnotherProgramIsReadButNeverSaved) {
    testsupport::TempDir dir;
    const std::string path = dir.file("Итог.xlsx");
    TExcel excel(TestServer());
    ASSERT_TRUE(excel.Connect());
    ASSERT_TRUE(excel.NewBook());
    excel.SetCell(Variant("A"), 1, Variant("на диске"));
    ASSERT_TRUE(excel.SaveBookAs(path));
    ASSERT_TRUE(excel.CloseBook());

    const HANDLE holder = ::CreateFileW(excel::Utf8Path(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(excel::HeldElsewhere(path));

    ASSERT_TRUE(excel.OpenBookReadOnly(path));
    EXPECT_EQ(excel.GetCell(Variant("A"), 1), Variant("на диске"));
    EXPECT_TRUE(excel.ActiveBookReadOnly());
    EXPECT_NE(
        Find(CallLog(excel.Server), "wire call Open(VT_BSTR \"" + path +
                                        "\", VT_I4 0, VT_BOOL -1, VT_ERROR 0x80020004, VT_BSTR \"planogram:none\")"),
        -1)
        << Joined(CallLog(excel.Server));
    ASSERT_TRUE(excel.CloseBook());

    ASSERT_TRUE(excel.OpenBook(path));
    EXPECT_TRUE(excel.ActiveBookReadOnly());
    excel.SetCell(Variant("A"), 1, Variant("поверх"));
    EXPECT_FALSE(excel.SaveBook());
    EXPECT_FALSE(excel.SaveBookAs(path));
    ASSERT_TRUE(excel.CloseBook());
    ::CloseHandle(holder);

    EXPECT_FALSE(excel::HeldElsewhere(path));
    ASSERT_TRUE(excel.OpenBook(path));
    EXPECT_FALSE(excel.ActiveBookReadOnly());
    EXPECT_EQ(excel.GetCell(Variant("A"), 1), Variant("на диске"));
    EXPECT_TRUE(excel.SaveBook());
    EXPECT_TRUE(excel.CloseBook());
    EXPECT_TRUE(excel.Disconnect());
}
