// The COM backend against the test spreadsheet server in its own process:
// what goes over the wire, Excel's habits that the backend makes up for,
// bulk transfer, failures across the process boundary, and the lifetime
// of each server process.

#include "server/TestServerIds.h"

#include "support/TempDir.h"

#include "excel/ExcelCom.h"
#include "excel/com/ComError.h"
#include "excel/com/ComServers.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using excel::Args;
using excel::DispatchPtr;
using excel::ObjectOf;
using excel::TExcel;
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

TEST(ComServer, ExcelNotRegisteredMeansConnectFailsAndNothingElse) {
    CLSID excelClass{};
    if (SUCCEEDED(CLSIDFromProgID(L"Excel.Application", &excelClass))) GTEST_SKIP() << "Excel is installed here";
    excel::com::RegisterComServers();
    TExcel excel;  // through the ProgID registry, as the program does
    EXPECT_FALSE(excel.Connect());
    EXPECT_FALSE(excel.Server);
    EXPECT_FALSE(excel.NewBook());
    EXPECT_FALSE(excel.SaveBook());
    EXPECT_EQ(excel.GetCell(Variant("A"), 1), Variant(std::string()));
    EXPECT_EQ(excel.LastRow(), 0);
    EXPECT_TRUE(excel.Disconnect());
    try {
        excel::CreateOleObject(excel::kServerProgId);
        ADD_FAILURE() << "no exception";
    } catch (const excel::com::ComError& error) {
        EXPECT_EQ(error.hresult(), CO_E_CLASSSTRING);
    }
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
        {"123", Variant(123.0)},
        {"01.02.2024", Variant::date(45323)},
        {"=1+1", Variant::error(2029)},
        {"TRUE", Variant(true)},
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
    TExcel excel(TestServer());
    ASSERT_TRUE(excel.Connect());
    ASSERT_TRUE(excel.NewBook());
    const std::vector<std::string> texts = {"123",  "01.02.2024", "2/1/2024", "=SUM(A1:A3)", "TRUE",
                                            "50%",  " 7 ",        "'quoted",  "Тел. Nokia 3310"};
    for (std::size_t i = 0; i < texts.size(); ++i) excel.SetCell(Variant(1), static_cast<std::int32_t>(i + 1), Variant(texts[i]));
    excel.SetCell(Variant(2), 1, Variant(42.5));
    excel.SetCell(Variant(2), 2, Variant(std::string()));  // the empty text clears
    for (std::size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(texts[i]);
        EXPECT_EQ(excel.GetCell(Variant(1), static_cast<std::int32_t>(i + 1)), Variant(texts[i]));
    }
    EXPECT_EQ(excel.GetCell(Variant(2), 1), Variant(42.5));
    EXPECT_EQ(excel.GetCell(Variant(2), 2), Variant());
    // How: the apostrophe of Excel's text prefix, on the wire only.
    EXPECT_NE(Find(CallLog(excel.Server), "wire put Value() = VT_BSTR \"'01.02.2024\""), -1);
    excel.CloseBook();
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
             std::string("wire call SaveAs(VT_BSTR \"" + dir.file("типы.xlsx") + "\")"),
             std::string("wire put DisplayAlerts() = VT_BOOL -1"),
             std::string("wire call Close()"),
         })
        EXPECT_NE(Find(log, expected), -1) << expected << "\n" << Joined(log);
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
    EXPECT_EQ(excel.GetCell(Variant("A"), 1), Variant(std::string()));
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
    TExcel excel(TestServer());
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
    EXPECT_EQ(excel.GetCell(Variant("A"), 1), Variant(std::string())) << "a new application, without workbooks";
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

}  // namespace
