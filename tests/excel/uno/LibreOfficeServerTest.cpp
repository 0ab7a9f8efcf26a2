// The LibreOffice backend beyond the adapter's contract: the kinds of cell
// values, the bulk members, the office's life (killed, hung, missing, dying
// with the program) and what Visible does for a failed save.

#include "OfficeProcesses.h"

#include "support/FileBytes.h"
#include "support/OrdinaryUser.h"
#include "support/RecordingHost.h"
#include "support/TempDir.h"

#include "excel/ExcelCom.h"
#include "excel/Paths.h"
#include "excel/RunFrame.h"
#include "excel/uno/LibreOfficeServer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <map>
#include <thread>

namespace {

using excel::Args;
using excel::DispatchError;
using excel::DispatchPtr;
using excel::TExcel;
using excel::Variant;
using excel::VariantArray;
using testsupport::FileBytes;
using testsupport::TempDir;
namespace uno = excel::uno;

DispatchPtr object(const Variant& value) { return excel::ObjectOf(value, "test"); }

void writeText(const std::string& path, const std::string& text) {
    std::ofstream(excel::Utf8Path(path), std::ios::binary) << text;
}

excel::ServerFactory factory(uno::OfficeOptions options = {}) {
    return [options] { return uno::CreateLibreOfficeApplication(options); };
}

// One office per test, driven through its members directly.
class LibreOfficeServer : public ::testing::Test {
protected:
    TempDir dir;
    DispatchPtr app = uno::CreateLibreOfficeApplication();

    DispatchPtr workbooks() { return object(app->get("Workbooks")); }
    DispatchPtr activeWorkbook() { return object(app->get("ActiveWorkbook")); }
    DispatchPtr sheet() { return object(app->get("ActiveSheet")); }
    DispatchPtr cell(int row, int column) { return object(app->get("Cells", {Variant(row), Variant(column)})); }
    DispatchPtr range(int row1, int column1, int row2, int column2) {
        return object(sheet()->get("Range", {Variant(cell(row1, column1)), Variant(cell(row2, column2))}));
    }
    void open(const std::string& path) { workbooks()->call("Open", {Variant(path)}); }
    void saveAs(const std::string& path) { activeWorkbook()->call("SaveAs", {Variant(path)}); }
    void close() { activeWorkbook()->call("Close"); }
};

// Row i + 1 of column A holds case i; B16 marks the end of the used area.
struct CellCase {
    const char* member;  // "Value" or "Formula"
    Variant written;
    Variant read;
};

const std::vector<CellCase> kCellCases = {
    {"Value", Variant(42.5), Variant(42.5)},
    {"Value", Variant(std::int32_t{7}), Variant(7.0)},
    {"Value", Variant("007"), Variant("007")},
    {"Value", Variant("=1+1"), Variant("=1+1")},  // text is never evaluated
    {"Value", Variant(true), Variant(true)},
    {"Value", Variant(false), Variant(false)},
    {"Value", Variant::date(45322), Variant::date(45322)},
    {"Value", Variant::date(45322.75), Variant::date(45322.75)},
    {"Value", Variant::error(2042), Variant::error(2042)},  // #N/A
    {"Formula", Variant("=1/0"), Variant::error(2007)},
    {"Formula", Variant("=NA()"), Variant::error(2042)},
    {"Formula", Variant("=10^400"), Variant::error(2036)},
    {"Formula", Variant("=\"a\"+1"), Variant::error(2015)},
    {"Formula", Variant("=\"\""), Variant(std::string())},  // a formula's empty text
    {"Value", Variant(std::string()), Variant()},           // writing "" empties the cell
};

TEST_F(LibreOfficeServer, CellValuesKeepTheirKindsThroughEveryFormat) {
    for (const char* extension : {".xlsx", ".xls", ".xlsm"}) {
        SCOPED_TRACE(extension);
        const std::string path = dir.file(std::string("kinds") + extension);
        workbooks()->call("Add");
        for (std::size_t i = 0; i < kCellCases.size(); ++i)
            cell(static_cast<int>(i) + 1, 1)->put(kCellCases[i].member, kCellCases[i].written);
        cell(16, 2)->put("Value", Variant("end"));
        saveAs(path);
        close();

        open(path);
        const Variant bulk = object(sheet()->get("UsedRange"))->get("Value");
        ASSERT_EQ(bulk.kind(), excel::VariantKind::Array);
        const VariantArray& values = bulk.asArray();
        ASSERT_EQ(values.rows(), 16);
        ASSERT_EQ(values.columns(), 2);
        for (std::size_t i = 0; i < kCellCases.size(); ++i) {
            SCOPED_TRACE("case " + std::to_string(i) + ": " + kCellCases[i].member);
            const int row = static_cast<int>(i) + 1;
            EXPECT_EQ(cell(row, 1)->get("Value"), kCellCases[i].read);
            // The bulk read gives every cell the kind the cell itself gives.
            EXPECT_EQ(values.at(row - 1, 0), kCellCases[i].read);
        }
        EXPECT_EQ(cell(16, 1)->get("Value"), Variant());
        EXPECT_EQ(values.at(15, 0), Variant());
        close();
    }
}

TEST_F(LibreOfficeServer, BulkMembersWriteAndReadAreasInOneCall) {
    workbooks()->call("Add");
    // An empty sheet's used range is its first cell, as in Excel.
    const DispatchPtr empty = object(sheet()->get("UsedRange"));
    EXPECT_EQ(empty->get("Row"), Variant(1));
    EXPECT_EQ(empty->get("Column"), Variant(1));
    EXPECT_EQ(empty->get("Value"), Variant());

    VariantArray block(2, 3);
    block.at(0, 0) = Variant("Код");
    block.at(0, 1) = Variant("123");
    block.at(0, 2) = Variant(1.25);
    block.at(1, 0) = Variant::date(45000);
    block.at(1, 1) = Variant();
    block.at(1, 2) = Variant(true);
    range(3, 2, 4, 4)->put("Value", Variant(block));

    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 3; ++column)
            EXPECT_EQ(cell(row + 3, column + 2)->get("Value"), block.at(row, column)) << row << "," << column;
    const DispatchPtr used = object(sheet()->get("UsedRange"));
    EXPECT_EQ(used->get("Row"), Variant(3));
    EXPECT_EQ(used->get("Column"), Variant(2));
    EXPECT_EQ(object(used->get("Rows"))->get("Count"), Variant(2));
    EXPECT_EQ(object(used->get("Columns"))->get("Count"), Variant(3));
    EXPECT_EQ(used->get("Value"), Variant(block));
    EXPECT_EQ(object(sheet()->get("Range", {Variant("B3:D4")}))->get("Value"), Variant(block));

    // The array must fit the range; nothing is written when it does not.
    EXPECT_THROW(range(3, 2, 5, 4)->put("Value", Variant(block)), DispatchError);
    EXPECT_EQ(cell(5, 2)->get("Value"), Variant());
    // A single value fills the whole range.
    range(6, 1, 7, 2)->put("Value", Variant(5.0));
    EXPECT_EQ(cell(7, 2)->get("Value"), Variant(5.0));
}

TEST_F(LibreOfficeServer, LastCellCountsFormattingAndIsA1OnAnEmptySheet) {
    workbooks()->call("Add");
    auto lastCell = [&] {
        return object(object(app->get("Cells"))->call("SpecialCells", {Variant(std::uint8_t{11}), Variant::omitted()}));
    };
    EXPECT_EQ(lastCell()->get("Row"), Variant(1));
    EXPECT_EQ(lastCell()->get("Column"), Variant(1));
    cell(3, 2)->put("Value", Variant(1.0));
    object(cell(9, 5)->get("Interior"))->put("Color", Variant(std::int32_t{0x00FFFF}));
    EXPECT_EQ(lastCell()->get("Row"), Variant(9));
    EXPECT_EQ(lastCell()->get("Column"), Variant(5));
}

TEST_F(LibreOfficeServer, InteriorColourIsExcelsFormOutsideAndTheOfficesInTheFile) {
    workbooks()->call("Add");
    const DispatchPtr interior = object(cell(1, 1)->get("Interior"));
    EXPECT_EQ(interior->get("Color"), Variant(std::int32_t{0xFFFFFF}));  // no fill reads white
    interior->put("Color", Variant(std::int32_t{0x0080FF}));             // orange: red in the low byte
    EXPECT_EQ(interior->get("Color"), Variant(std::int32_t{0x0080FF}));
    // The flat XML format shows what the office itself stored.
    const std::string path = dir.file("colour.fods");
    saveAs(path);
    EXPECT_NE(FileBytes(path).find("fo:background-color=\"#ff8000\""), std::string::npos);
}

TEST_F(LibreOfficeServer, SaveKeepsTheFormatTheWorkbookWasLoadedIn) {
    const struct {
        const char* extension;
        int fileFormat;  // Excel's FileFormat numbers
    } formats[] = {{".xlsx", 51}, {".xlsm", 52}, {".xls", 56}};
    for (const auto& format : formats) {
        SCOPED_TRACE(format.extension);
        const std::string path = dir.file(std::string("kept") + format.extension);
        workbooks()->call("Add");
        saveAs(path);
        close();
        open(path);
        cell(2, 2)->put("Value", Variant("saved in place"));
        activeWorkbook()->call("Save");
        close();
        open(path);
        EXPECT_EQ(activeWorkbook()->get("FileFormat"), Variant(format.fileFormat));
        EXPECT_EQ(cell(2, 2)->get("Value"), Variant("saved in place"));
        close();
    }
    EXPECT_EQ(FileBytes(dir.file("kept.xls")).substr(0, 4), "\xD0\xCF\x11\xE0");  // a compound file
    // A new workbook has no name to be saved under.
    workbooks()->call("Add");
    EXPECT_THROW(activeWorkbook()->call("Save"), DispatchError);
}

// The adapter passes the format that the extension calls for; a format that
// contradicts the name is refused (as Excel refuses such pairs) and writes
// nothing, so no file's content can contradict its name.
TEST_F(LibreOfficeServer, SaveAsTakesTheFormatOfTheNameAndRefusesAnother) {
    workbooks()->call("Add");
    activeWorkbook()->put("CheckCompatibility", Variant(false));
    EXPECT_EQ(activeWorkbook()->get("CheckCompatibility"), Variant(false));
    const std::string xls = dir.file("old.xls");
    activeWorkbook()->call("SaveAs", {Variant(xls), Variant(std::int32_t{56})});
    EXPECT_EQ(activeWorkbook()->get("FileFormat"), Variant(56));
    EXPECT_EQ(FileBytes(xls).substr(0, 4), "\xD0\xCF\x11\xE0");
    activeWorkbook()->call("SaveAs", {Variant(dir.file("new.XLSX")), Variant(51.0)});  // any number kind
    EXPECT_EQ(activeWorkbook()->get("FileFormat"), Variant(51));
    activeWorkbook()->call("SaveAs", {Variant(dir.file("plain.xlsx")), Variant::omitted(), Variant::omitted()});

    const struct {
        const char* name;
        std::int32_t format;
    } refused[] = {{"wrong.xlsx", 56}, {"wrong.xls", 51}, {"wrong.xlsm", 51}, {"wrong.dat", 51}};
    for (const auto& each : refused) {
        SCOPED_TRACE(each.name);
        const std::string path = dir.file(each.name);
        try {
            activeWorkbook()->call("SaveAs", {Variant(path), Variant(each.format)});
            ADD_FAILURE() << "no exception";
        } catch (const DispatchError& error) {
            EXPECT_NE(std::string(error.what()).find("does not match"), std::string::npos) << error.what();
        }
        EXPECT_FALSE(std::filesystem::exists(excel::Utf8Path(path)));
    }
    EXPECT_EQ(activeWorkbook()->get("FullName"), Variant(dir.file("plain.xlsx")));
}

// The office would write over an existing file in place, so a store that
// failed halfway would cut the old file short. A second name for the old file
// (a hard link) shows that it is never written: the new file takes its place.
TEST_F(LibreOfficeServer, SavesReplaceTheOldFileOnlyWithACompleteNewOne) {
    namespace fs = std::filesystem;
    for (const char* extension : {".xlsx", ".xls"}) {
        SCOPED_TRACE(extension);
        const std::string path = dir.file(std::string("safe") + extension);
        workbooks()->call("Add");
        cell(1, 1)->put("Value", Variant("old"));
        saveAs(path);
        close();
        fs::permissions(excel::Utf8Path(path), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        const std::string oldBytes = FileBytes(path);

        struct Step {
            const char* what;
            std::function<void()> save;
        };
        const Step steps[] = {
            {"Save",
             [&] {
                 open(path);
                 cell(1, 1)->put("Value", Variant("saved"));
                 activeWorkbook()->call("Save");
                 EXPECT_EQ(activeWorkbook()->get("FileFormat"), Variant(std::string(extension) == ".xls" ? 56 : 51));
                 close();
             }},
            {"SaveAs",
             [&] {
                 workbooks()->call("Add");
                 cell(1, 1)->put("Value", Variant("saved as"));
                 saveAs(path);
                 close();
             }},
        };
        for (const Step& step : steps) {
            SCOPED_TRACE(step.what);
            const std::string link = dir.file(std::string("link-") + step.what + extension);
            const std::string before = FileBytes(path);
            fs::create_hard_link(excel::Utf8Path(path), excel::Utf8Path(link));
            step.save();
            EXPECT_EQ(FileBytes(link), before);
            EXPECT_NE(FileBytes(path), before);
            EXPECT_EQ(fs::status(excel::Utf8Path(path)).permissions() & fs::perms::all,
                      fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        }
        open(path);
        EXPECT_EQ(cell(1, 1)->get("Value"), Variant("saved as"));
        close();
        EXPECT_NE(FileBytes(path), oldBytes);
    }
    for (const auto& entry : fs::directory_iterator(dir.path()))
        EXPECT_NE(entry.path().extension(), ".saving") << "a temporary file was left: " << entry.path();
}

TEST_F(LibreOfficeServer, PathsAreFileNamesWhateverTheyContain) {
    const std::string folder = dir.file("Папка #1 %41?x");
    std::filesystem::create_directory(excel::Utf8Path(folder));
    const std::string path = folder + "/Книга;1 #2.xlsx";
    workbooks()->call("Add");
    cell(1, 1)->put("Value", Variant("здесь"));
    saveAs(path);
    EXPECT_EQ(excel::KindOfPath(path), excel::PathKind::File);
    close();
    open(path);
    EXPECT_EQ(activeWorkbook()->get("FullName"), Variant(path));
    EXPECT_EQ(cell(1, 1)->get("Value"), Variant("здесь"));
}

TEST_F(LibreOfficeServer, OpeningAnOpenWorkbookMakesItActiveAgain) {
    const std::string first = dir.file("first.xlsx");
    const std::string second = dir.file("second.xlsx");
    for (const auto& path : {first, second}) {
        workbooks()->call("Add");
        cell(1, 1)->put("Value", Variant(path));
        saveAs(path);
    }
    const DispatchPtr secondCell = cell(1, 1);
    open(first);
    EXPECT_EQ(workbooks()->get("Count"), Variant(2));
    EXPECT_EQ(cell(1, 1)->get("Value"), Variant(first));
    // Closing makes the one before active; objects of the closed one fail.
    close();
    EXPECT_EQ(activeWorkbook()->get("FullName"), Variant(second));
    close();
    EXPECT_THROW(secondCell->get("Value"), DispatchError);
    EXPECT_EQ(app->get("ActiveWorkbook"), Variant(DispatchPtr()));
    EXPECT_THROW(app->get("Cells", {Variant(1), Variant(1)}), DispatchError);
}

TEST_F(LibreOfficeServer, FilesThatAreNoWorkbookOrLockedFailWithoutAQuestion) {
    workbooks()->call("Add");
    const std::string locked = dir.file("locked.xls");
    activeWorkbook()->call("SaveAs", {Variant(locked), Variant::omitted(), Variant("secret")});
    close();
    const std::string text = dir.file("note.txt");
    writeText(text, "not a workbook\n");
    for (const std::string& path : {locked, text, dir.file("missing.xlsx"), dir.path().string()}) {
        SCOPED_TRACE(path);
        EXPECT_THROW(open(path), DispatchError);
    }
    EXPECT_EQ(workbooks()->get("Count"), Variant(0));
}

// The adapter keeps the office's reason beside its false answer.
TEST_F(LibreOfficeServer, FailedOpensKeepTheOfficesReason) {
    workbooks()->call("Add");
    const std::string locked = dir.file("locked.xls");
    activeWorkbook()->call("SaveAs", {Variant(locked), Variant::omitted(), Variant("secret")});
    close();
    const std::string damaged = std::string(PLANOGRAM_CORPUS_DIR) + "/too_small.xls";
    const std::string missing = dir.file("no folder/missing.xlsx");  // not creatable either

    TExcel excel(factory());
    ASSERT_TRUE(excel.Connect());
    const struct {
        std::string path;
        std::string reason;
    } cases[] = {
        {missing, "Workbooks.Open: \"" + missing + "\" could not be found; Workbook.SaveAs: the directory \"" +
                      dir.file("no folder") + "\" does not exist"},
        {damaged, "Workbooks.Open: \"" + damaged + "\" cannot be opened: it is damaged or not a workbook"},
        // The office answers a file it wants a password for with nothing, as
        // it does for some damaged ones; it gives no reason of its own.
        {locked,
         "Workbooks.Open: \"" + locked + "\" cannot be opened: damaged, protected by a password or of an unknown kind"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_FALSE(excel.OpenBook(c.path));
        EXPECT_EQ(excel.LastError(), c.reason);
    }
}

TEST_F(LibreOfficeServer, MemberNamesIgnoreCaseAndUnknownOnesFail) {
    EXPECT_EQ(app->get("WORKBOOKS").kind(), excel::VariantKind::Object);
    EXPECT_EQ(app->get("displayalerts"), Variant(true));
    EXPECT_THROW(app->get("NoSuchMember"), DispatchError);
    EXPECT_THROW(workbooks()->call("Open", {Variant(3.0)}), DispatchError);
}

// Every member then stops with the same report, naming the workbook the
// office had active; nothing more is asked of the dead office.
TEST(LibreOfficeLifecycle, OfficeKilledInTheMiddleOfARunStopsEveryLaterMember) {
    TempDir dir;
    TExcel excel(factory());
    ASSERT_TRUE(excel.Connect());
    const std::string book = dir.file("Книга.xlsx");
    ASSERT_TRUE(excel.NewBook());
    ASSERT_TRUE(excel.SaveBookAs(book));
    excel.SetCell(Variant("A"), 1, Variant("before"));
    const int office = uno::OfficeProcessId(excel.Server);
    ASSERT_GT(office, 0);
    const std::vector<std::string> sockets = testsupport::SocketsOf(office);
    EXPECT_FALSE(sockets.empty());
    ASSERT_EQ(::kill(office, SIGKILL), 0);
    ASSERT_TRUE(testsupport::WaitUntilEnded(office, std::chrono::seconds(10)));

    const std::vector<std::pair<const char*, std::function<void()>>> members = {
        {"GetCell", [&] { excel.GetCell(Variant("A"), 1); }},
        {"SetCell", [&] { excel.SetCell(Variant("A"), 2, Variant(1.0)); }},
        {"SetCellColor", [&] { excel.SetCellColor(1, 1, 255); }},
        {"LastRow", [&] { excel.LastRow(); }},
        {"SaveBookAs", [&] { excel.SaveBookAs(dir.file("out.xlsx")); }},
        {"SaveBook", [&] { excel.SaveBook(); }},
        {"CloseBook", [&] { excel.CloseBook(); }},
        {"OpenBook", [&] { excel.OpenBook(dir.file("out.xlsx")); }},
    };
    for (const auto& [name, member] : members) {
        SCOPED_TRACE(name);
        try {
            member();
            ADD_FAILURE() << "a member on a dead office did not stop";
        } catch (const excel::ServerStoppedError& stopped) {
            EXPECT_EQ(stopped.workbook(), book);
            EXPECT_NE(std::string(stopped.what()).find("has ended"), std::string::npos) << stopped.what();
        }
        EXPECT_TRUE(excel.ServerStopped());
    }
    EXPECT_EQ(excel::KindOfPath(dir.file("out.xlsx")), excel::PathKind::Missing);
    try {
        excel.Server->get("Workbooks");
        ADD_FAILURE() << "a call on a dead office succeeded";
    } catch (const DispatchError& error) {
        EXPECT_NE(std::string(error.what()).find("has ended"), std::string::npos) << error.what();
    }
    EXPECT_EQ(uno::OfficeProcessId(excel.Server), 0);
    EXPECT_TRUE(excel.Disconnect());
    // The killed office's pipes are not left in /tmp.
    EXPECT_EQ(testsupport::Existing(sockets), std::vector<std::string>{});

    ASSERT_TRUE(excel.Connect());
    EXPECT_NE(uno::OfficeProcessId(excel.Server), office);
    ASSERT_TRUE(excel.NewBook());
    excel.SetCell(Variant("A"), 1, Variant("after"));
    EXPECT_EQ(excel.GetCell(Variant("A"), 1), Variant("after"));
}

// A workbook whose sheet is protected, as a flat OpenDocument file the office
// opens like any workbook: A1 holds "было".
void writeProtectedSheet(const std::string& path) {
    writeText(path,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
              " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\""
              " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" office:version=\"1.2\""
              " office:mimetype=\"application/vnd.oasis.opendocument.spreadsheet\">"
              "<office:body><office:spreadsheet>"
              "<table:table table:name=\"Витрина\" table:protected=\"true\"><table:table-row>"
              "<table:table-cell office:value-type=\"string\"><text:p>было</text:p></table:table-cell>"
              "</table:table-row></table:table>"
              "</office:spreadsheet></office:body></office:document>\n");
}

// A write that the office refuses (a cell beyond the sheet), cell by cell
// and in bulk, ends the run with the failure report naming the cell, and
// nothing is saved. A protected sheet is no such case here: the office's
// API writes through its protection, so what is saved is what was written.
TEST(LibreOfficeRefusedWrite, EndsTheRunUnsavedAndAProtectedSheetTakesTheWrite) {
    for (const excel::Transfer transfer : {excel::Transfer::PerCell, excel::Transfer::Bulk}) {
        for (const bool refused : {true, false}) {
            SCOPED_TRACE(std::string(transfer == excel::Transfer::Bulk ? "bulk" : "cell by cell") +
                         (refused ? ", beyond the sheet" : ", protected sheet"));
            TempDir dir;
            const std::string input = dir.file("Витрина.fods");
            writeProtectedSheet(input);
            const std::string result = dir.file("Итог.xlsx");
            TExcel excel(factory(), transfer);
            testsupport::RecordingHost host;
            excel::OperationRun run;
            run.startLine = "Run operation";
            run.resultName = result;
            run.activationPath = input;
            run.activationReadOnly = true;
            run.save = excel::ResultSave::SaveBookAs;
            excel::SetOpenFileTexts(run, input);
            run.fillResult = [&] {
                EXPECT_EQ(excel.GetCell(Variant("A"), 1), Variant("было"));
                excel.SetCell(Variant("A"), 1, Variant("стало"));
                if (refused) excel.SetCell(Variant("B"), excel::kSheetRows + 1, Variant(2.0));
            };
            excel::RunFrame(excel, host).Run(run);
            const auto errors = host.linesStarting("ERROR!!!  ");
            if (!refused) {
                EXPECT_TRUE(errors.empty()) << ::testing::PrintToString(host.log);
                TExcel check(factory());
                ASSERT_TRUE(check.Connect());
                ASSERT_TRUE(check.OpenBookReadOnly(result));
                EXPECT_EQ(check.GetCell(Variant("A"), 1), Variant("стало"));
                continue;
            }
            ASSERT_EQ(errors.size(), 1u) << ::testing::PrintToString(host.log);
            EXPECT_NE(errors[0].find("cell B1048577 could not be written"), std::string::npos) << errors[0];
            EXPECT_EQ(host.linesStarting("    Save file as").size(), 0u);
            EXPECT_EQ(excel::KindOfPath(result), excel::PathKind::Missing);
        }
    }
}

// Fills are kept by the workbook and sent in one call per colour at the
// save: on exactly their cells (the last fill of a cell wins), in every
// format. A protected sheet ignores fills as it ignores a fill alone, and
// its office stays up.
TEST(LibreOfficeColors, KeptFillsLandOnExactlyTheirCellsInOneCallPerColour) {
    constexpr std::int32_t kYellow = 0x00FFFF, kRed = 0x0000FF, kGreen = 0x00FF00;
    std::map<std::pair<int, int>, std::int32_t> fills;                          // (row, column), 1-based
    for (int column = 2; column <= 21; ++column) fills[{3, column}] = kYellow;  // a run of neighbours
    for (int row = 5; row <= 24; ++row) fills[{row, 4}] = row % 2 ? kRed : kGreen;
    fills[{3, 10}] = kGreen;  // filled twice below: the later fill wins
    for (const char* input : {"", ".xls", "protected.fods"}) {
        for (const char* extension : {".xlsx", ".xls"}) {
            SCOPED_TRACE(std::string(*input ? input : "new workbook") + " saved as " + extension);
            const bool isProtected = std::string(input) == "protected.fods";
            TempDir dir;
            TExcel excel(factory());
            ASSERT_TRUE(excel.Connect());
            if (!*input) {
                ASSERT_TRUE(excel.NewBook());
            } else {
                const std::string path = dir.file(std::string("input") + input);
                if (isProtected) {
                    writeProtectedSheet(path);
                } else {
                    ASSERT_TRUE(excel.NewBook());
                    ASSERT_TRUE(excel.SaveBookAs(path));
                    ASSERT_TRUE(excel.CloseBook());
                }
                ASSERT_TRUE(excel.OpenBook(path));
            }
            excel.SetCellColor(10, 3, kRed);
            for (const auto& [cell, color] : fills) excel.SetCellColor(cell.second, cell.first, color);
            EXPECT_EQ(uno::OfficeColorCalls(excel.Server), 0u);  // all kept
            const std::string result = dir.file(std::string("result") + extension);
            ASSERT_TRUE(excel.SaveBookAs(result)) << excel.LastError();
            // The sheet's protection and address, the document's factory, and
            // per colour a container, its two interfaces, its ranges and the
            // fill; on a protected sheet three for each cell.
            EXPECT_EQ(uno::OfficeColorCalls(excel.Server), isProtected ? 2u + 3u * fills.size() : 5u + 5u * 3u);
            ASSERT_TRUE(excel.CloseBook());

            ASSERT_TRUE(excel.OpenBookReadOnly(result));
            // Nothing beyond them is formatted, and nothing among them but them.
            const auto used = object(object(excel.Server->get("ActiveSheet"))->get("UsedRange"));
            EXPECT_EQ(object(used->get("Rows"))->get("Count").toInt32() + used->get("Row").toInt32() - 1,
                      isProtected ? 1 : 24);
            EXPECT_EQ(object(used->get("Columns"))->get("Count").toInt32() + used->get("Column").toInt32() - 1,
                      isProtected ? 1 : 21);
            for (int row = 1; row <= 25; ++row)
                for (int column = 1; column <= 22; ++column) {
                    const auto found = fills.find({row, column});
                    const auto cell = object(excel.Server->get("Cells", {Variant(row), Variant(column)}));
                    ASSERT_EQ(object(cell->get("Interior"))->get("Color").toInt32(),
                              found == fills.end() || isProtected ? 0xFFFFFF : found->second)
                        << "row " << row << ", column " << column;
                }
            EXPECT_TRUE(excel.Disconnect());
        }
    }
}

// Whatever could see or lose a kept fill sends it first: a read of a fill
// or of the used area, and the closes and saves, as the bound of cells does.
// A fill the office refuses fails that call with its reason, never a later
// one, and is not taken for done.
TEST(LibreOfficeColors, EveryCallThatSendsKeptFillsFailsWithTheirFailure) {
    TempDir dir;
    const std::string saved = dir.file("saved.xlsx");
    bool refuse = false;
    uno::OfficeOptions options;
    options.recoveryDirectory = dir.file("unsaved");
    options.beforeColorsSent = [&] {
        if (refuse) throw DispatchError("the fill was refused");
    };
    const DispatchPtr app = uno::CreateLibreOfficeApplication(options);
    const auto workbooks = [&] { return object(app->get("Workbooks")); };
    const auto book = [&] { return object(app->get("ActiveWorkbook")); };
    const auto interior = [&](int row, int column) {
        return object(object(app->get("Cells", {Variant(row), Variant(column)}))->get("Interior"));
    };
    workbooks()->call("Add");
    book()->call("SaveAs", {Variant(saved)});

    const std::vector<std::pair<const char*, std::function<void()>>> senders = {
        {"Interior.Color", [&] { interior(1, 1)->get("Color"); }},
        {"Range.Interior.Color put",
         [&] { object(object(app->get("Range", {Variant("A1:B2")}))->get("Interior"))->put("Color", Variant(255)); }},
        {"UsedRange", [&] { object(app->get("ActiveSheet"))->get("UsedRange"); }},
        {"SpecialCells", [&] { object(app->get("Cells"))->call("SpecialCells", {Variant(std::uint8_t{11})}); }},
        {"Save", [&] { book()->call("Save"); }},
        {"SaveAs", [&] { book()->call("SaveAs", {Variant(saved)}); }},
        {"Visible", [&] { app->put("Visible", Variant(true)); }},
        {"Workbooks.Close", [&] { workbooks()->call("Close"); }},
        {"Workbook.Close", [&] { book()->call("Close"); }},
        {"the bound",
         [&] {
             for (std::size_t row = 1; row <= uno::kMaxKeptColors; ++row)
                 interior(static_cast<int>(row) + 1, 2)->put("Color", Variant(255));
         }},
    };
    for (const auto& [name, send] : senders) {
        SCOPED_TRACE(name);
        if (app->get("Workbooks").asObject()->get("Count") == Variant(0)) workbooks()->call("Open", {Variant(saved)});
        refuse = false;
        interior(9, 5)->put("Color", Variant(std::int32_t{0x00FFFF}));
        refuse = true;
        try {
            send();
            ADD_FAILURE() << "the refused fill was taken for done";
        } catch (const DispatchError& error) {
            EXPECT_NE(std::string(error.what()).find("the fill was refused"), std::string::npos) << error.what();
        }
        // Reported once: the fill is not sent again by the next call.
        if (app->get("Workbooks").asObject()->get("Count") != Variant(0)) {
            EXPECT_NO_THROW(interior(9, 5)->get("Color"));
        }
    }

    // Through the adapter the save is the step that fails, with the reason.
    refuse = false;
    TExcel excel(factory(options));
    ASSERT_TRUE(excel.Connect());
    ASSERT_TRUE(excel.NewBook());
    excel.SetCellColor(2, 3, 0x00FFFF);
    refuse = true;
    EXPECT_FALSE(excel.SaveBookAs(dir.file("result.xlsx")));
    EXPECT_NE(excel.LastError().find("the fill was refused"), std::string::npos) << excel.LastError();
    EXPECT_EQ(excel::KindOfPath(dir.file("result.xlsx")), excel::PathKind::Missing);
}

// A thread of this program is blocked sending on a socket.
bool sendingBlocked() {
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        std::ifstream in(task.path() / "syscall");
        long number = -1;
        in >> number;
        if (number == 44 || number == 46) return true;  // sendto, sendmsg on x86-64
    }
    return false;
}

// Writing to the pipe of an office that has died raises SIGPIPE, which
// would end the program instead of failing the call.
TEST(LibreOfficeLifecycle, OfficeThatDiesWhileACallIsSentFailsTheCall) {
#if !defined(__x86_64__)
    GTEST_SKIP() << "watches system call numbers of x86-64";
#endif
    const DispatchPtr app = uno::CreateLibreOfficeApplication();
    object(app->get("Workbooks"))->call("Add");
    const DispatchPtr sheet = object(app->get("ActiveSheet"));
    // A stopped office reads nothing: a call with a large argument blocks
    // while it is sent, and the office dies right then.
    const int office = uno::OfficeProcessId(app);
    ASSERT_EQ(::kill(office, SIGSTOP), 0);
    std::thread killer([office] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!sendingBlocked() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ::kill(office, SIGKILL);
    });
    EXPECT_THROW(sheet->get("Range", {Variant(std::string(8 << 20, 'A'))}), DispatchError);
    killer.join();
    EXPECT_THROW(app->get("Workbooks"), DispatchError);
}

TEST(LibreOfficeLifecycle, OfficeThatStopsAnsweringIsEndedAfterTheCallTimeout) {
    uno::OfficeOptions options;
    options.callTimeout = std::chrono::milliseconds(1500);
    TExcel excel(factory(options));
    ASSERT_TRUE(excel.Connect());
    ASSERT_TRUE(excel.NewBook());
    const int office = uno::OfficeProcessId(excel.Server);
    ASSERT_EQ(::kill(office, SIGSTOP), 0);  // hangs every call

    EXPECT_THROW(excel.GetCell(Variant("A"), 1), excel::ServerStoppedError);
    // The call returns once the office is killed, maybe before its exit shows.
    EXPECT_TRUE(testsupport::WaitUntilEnded(office, std::chrono::seconds(10)));
    try {
        excel.Server->get("Workbooks");
        ADD_FAILURE() << "a call on an ended office succeeded";
    } catch (const DispatchError& error) {
        EXPECT_NE(std::string(error.what()).find("did not answer"), std::string::npos) << error.what();
    }
    ASSERT_TRUE(excel.Connect());
    EXPECT_TRUE(excel.NewBook());
}

TEST(LibreOfficeLifecycle, MissingOfficeIsAFailedConnect) {
    uno::OfficeOptions options;
    options.programDirectory = "/nonexistent/libreoffice/program";
    EXPECT_THROW(uno::CreateLibreOfficeApplication(options), DispatchError);
    TExcel excel(factory(options));
    EXPECT_FALSE(excel.Connect());
    EXPECT_EQ(excel.Server, nullptr);
}

// An office that ends at once, or never starts listening, is a failed
// Connect within the start bound, and nothing of it is left.
TEST(LibreOfficeLifecycle, OfficeThatDoesNotStartIsAFailedConnectInTime) {
    const struct {
        const char* script;
        const char* message;
    } offices[] = {
        {"#!/bin/sh\necho 'cannot open display' >&2\nexit 3\n", "exit code 3): cannot open display"},
        {"#!/bin/sh\nwhile :; do sleep 1; done\n", "did not start within 1.5 s"},
    };
    for (const auto& office : offices) {
        SCOPED_TRACE(office.message);
        TempDir dir;
        const std::string program = dir.file("soffice.bin");
        writeText(program, office.script);
        std::filesystem::permissions(excel::Utf8Path(program), std::filesystem::perms::owner_all);
        uno::OfficeOptions options;
        options.programDirectory = dir.path();
        options.startTimeout = std::chrono::milliseconds(1500);
        try {
            uno::CreateLibreOfficeApplication(options);
            ADD_FAILURE() << "started";
        } catch (const DispatchError& error) {
            EXPECT_NE(std::string(error.what()).find(office.message), std::string::npos) << error.what();
        }
        EXPECT_EQ(testsupport::OfficesOf(::getpid()), std::vector<pid_t>{});
        EXPECT_EQ(testsupport::ChildrenOf(::getpid()), std::vector<pid_t>{});
    }
}

TEST(LibreOfficeLifecycle, EachConnectStartsAnOfficeAndReleasingEndsIt) {
    // Registered as the program does it, and created through the ProgID.
    uno::RegisterLibreOfficeServer();
    int first = 0;
    {
        TExcel excel;
        ASSERT_TRUE(excel.Connect());
        first = uno::OfficeProcessId(excel.Server);
        ASSERT_TRUE(excel.Connect());
        const int second = uno::OfficeProcessId(excel.Server);
        EXPECT_NE(second, first);
        EXPECT_TRUE(testsupport::HasEnded(first));
        EXPECT_EQ(testsupport::OfficesOf(::getpid()), std::vector<pid_t>{second});
    }
    excel::UnregisterServer(excel::kServerProgId);
    EXPECT_EQ(testsupport::OfficesOf(::getpid()), std::vector<pid_t>{});
    EXPECT_EQ(testsupport::OfficeDirectoriesOf(::getpid()), std::vector<std::filesystem::path>{});
}

// The holder program starts an office and is killed: its office must not
// outlive it, and its private directory goes with the next office started.
// The same for a spare office that waits, started on a thread of its own.
TEST(LibreOfficeLifecycle, OfficeDiesWithItsProgramEvenWhenTheProgramIsKilled) {
    for (const char* mode : {"", "--spare"}) {
        SCOPED_TRACE(*mode ? mode : "an office in use");
        int output[2];
        ASSERT_EQ(::pipe(output), 0);
        const pid_t holder = ::fork();
        ASSERT_GE(holder, 0);
        if (holder == 0) {
            ::dup2(output[1], 1);
            ::close(output[0]);
            if (*mode) ::execl(PLANOGRAM_OFFICE_HOLDER, PLANOGRAM_OFFICE_HOLDER, mode, static_cast<char*>(nullptr));
            else ::execl(PLANOGRAM_OFFICE_HOLDER, PLANOGRAM_OFFICE_HOLDER, static_cast<char*>(nullptr));
            _exit(127);
        }
        ::close(output[1]);
        std::string line;
        char c = 0;
        while (::read(output[0], &c, 1) == 1 && c != '\n') line += c;
        ::close(output[0]);
        const pid_t office = static_cast<pid_t>(std::atoi(line.c_str()));
        ASSERT_GT(office, 0) << "the holder printed \"" << line << "\"";
        ASSERT_FALSE(testsupport::HasEnded(office));
        ASSERT_EQ(testsupport::OfficeDirectoriesOf(holder).size(), 1u);
        const std::vector<std::string> sockets = testsupport::SocketsOf(office);

        ASSERT_EQ(::kill(holder, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(holder, &status, 0), holder);
        EXPECT_TRUE(testsupport::WaitUntilEnded(office, std::chrono::seconds(10)));

        const DispatchPtr next = uno::CreateLibreOfficeApplication();
        EXPECT_EQ(testsupport::OfficeDirectoriesOf(holder), std::vector<std::filesystem::path>{});
        EXPECT_EQ(testsupport::Existing(sockets), std::vector<std::string>{});
    }
}

// What the user sees when a save fails: the run frame puts Visible and asks
// the user to save by hand; the headless office hands a copy to the program.
class ShowingHost : public excel::RunHost {
public:
    void WriteLog(const std::string& text) override { log.push_back(text); }
    void ReportError(const std::string& boxText, const std::string& logText, excel::DialogType) override {
        WriteLog(logText);
        boxes.push_back(boxText);
        shownWhenBoxed.push_back(shown);
    }
    void ShellOpen(const std::string& path) override { opened.push_back(path); }

    std::vector<std::string> log, boxes, opened, shown;
    std::vector<std::vector<std::string>> shownWhenBoxed;
};

TEST(LibreOfficeVisible, FailedSaveShowsACopyOfTheWorkbookBeforeTheUserIsAsked) {
    TempDir dir;
    uno::OfficeOptions options;
    options.recoveryDirectory = dir.path() / "unsaved";
    ShowingHost host;
    options.showDocument = [&](const std::string& path) { host.shown.push_back(path); };
    TExcel excel(factory(options));
    excel::RunFrame frame(excel, host);

    excel::OperationRun run;
    run.startLine = "Run operation creating range of changes";
    run.resultName = dir.file("missing directory/Диапазон.xlsx");
    run.readInputs = [] { return true; };
    run.activation = excel::ResultActivation::NewBook;
    run.activeLogLine = "    Open file";
    run.fillResult = [&] { excel.SetCell(Variant("A"), 1, Variant("результат")); };
    run.save = excel::ResultSave::SaveBookAs;
    frame.Run(run);

    ASSERT_EQ(host.shown.size(), 1u);
    ASSERT_EQ(host.shownWhenBoxed.size(), 1u);
    EXPECT_EQ(host.shownWhenBoxed[0], host.shown);  // shown while the box waits
    const std::filesystem::path copy = excel::Utf8Path(host.shown[0]);
    EXPECT_EQ(copy.parent_path(), options.recoveryDirectory);
    EXPECT_EQ(copy.extension(), ".xlsx");
    EXPECT_EQ(excel::KindOfPath(run.resultName), excel::PathKind::Missing);

    // The copy stays after the office has gone and holds the workbook.
    TExcel reader(factory());
    ASSERT_TRUE(reader.Connect());
    ASSERT_TRUE(reader.OpenBook(host.shown[0]));
    EXPECT_EQ(reader.GetCell(Variant("A"), 1), Variant("результат"));
}

// A run whose save fails, bounded: a run that does not end fails the test
// and ends the test program.
void runBounded(excel::RunFrame& frame, const excel::OperationRun& run) {
    auto done = std::async(std::launch::async, [&] { frame.Run(run); });
    if (done.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
        ADD_FAILURE() << "the run did not end";
        std::_Exit(1);  // its thread cannot be ended
    }
    done.get();
}

// The range report's frame on a new workbook that cannot be saved.
excel::OperationRun failingSave(TExcel& excel, const std::string& resultName) {
    excel::OperationRun run;
    run.startLine = "Run operation creating range of changes";
    run.resultName = resultName;
    run.readInputs = [] { return true; };
    run.activation = excel::ResultActivation::NewBook;
    run.activeLogLine = "    Open file";
    run.fillResult = [&excel] { excel.SetCell(Variant("A"), 1, Variant("результат")); };
    run.save = excel::ResultSave::SaveBookAs;
    return run;
}

// The copy is named after the workbook and the time, and that name fits the
// folder even when the workbook's own name takes the whole of it. Here the
// workbook's folder goes away before it is saved.
TEST(LibreOfficeVisible, TheCopyOfAWorkbookWithTheLongestNameFitsItsFolder) {
    TempDir dir;
    uno::OfficeOptions options;
    options.recoveryDirectory = dir.path() / "unsaved";
    ShowingHost host;
    options.showDocument = [&](const std::string& path) { host.shown.push_back(path); };
    TExcel excel(factory(options));
    excel::RunFrame frame(excel, host);
    std::string name;
    for (int i = 0; i < 124; ++i) name += "Ж";
    name += "1.xlsx";
    std::filesystem::create_directory(dir.path() / "folder");
    const std::string result = dir.file("folder/" + name);
    ASSERT_TRUE(excel.Connect());
    ASSERT_TRUE(excel.NewBook());
    ASSERT_TRUE(excel.SaveBookAs(result)) << excel.LastError();
    excel.Disconnect();

    excel::OperationRun run;
    run.startLine = "Run operation Testing Sklad";
    run.resultName = result;
    run.activationPath = result;
    run.activeLogLine = "    new file excel";
    run.fillResult = [&] {
        excel.SetCell(Variant("A"), 1, Variant("результат"));
        std::filesystem::rename(dir.path() / "folder", dir.path() / "moved");
    };
    run.save = excel::ResultSave::SaveBook;
    runBounded(frame, run);

    ASSERT_EQ(host.shown.size(), 1u) << ::testing::PrintToString(host.log);
    EXPECT_EQ(host.boxes, std::vector<std::string>{"Файл не может быть сохранен по указанному пути!\r\n"
                                                   "Сохраните его вручную, а затем нажмите ОК"});
    const std::filesystem::path copy = excel::Utf8Path(host.shown[0]);
    EXPECT_EQ(copy.parent_path(), options.recoveryDirectory);
    EXPECT_EQ(copy.extension(), ".xlsx");
    EXPECT_LE(excel::PathUtf8(copy.filename()).size(), 255u);
    EXPECT_EQ(excel::PathUtf8(copy.filename()).rfind("ЖЖЖ", 0), 0u) << copy;
    EXPECT_EQ(excel::KindOfPath(host.shown[0]), excel::PathKind::File);
}

// Names in a folder the user may not search cannot be looked at, so none
// is free: the run reports that no copy can be made, and goes on.
TEST(LibreOfficeVisible, NoNameFreeForTheCopyIsAReportNotAHang) {
    switch (testsupport::RunAsOrdinaryUser()) {
    case testsupport::UserRun::Done: return;
    case testsupport::UserRun::Impossible: GTEST_SKIP() << "running as root, and cannot run this test as another user";
    case testsupport::UserRun::Body: break;
    }
    TempDir dir;
    uno::OfficeOptions options;
    options.recoveryDirectory = dir.path() / "unsaved";
    std::filesystem::create_directory(options.recoveryDirectory);
    std::filesystem::permissions(options.recoveryDirectory,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    ShowingHost host;
    options.showDocument = [&](const std::string& path) { host.shown.push_back(path); };
    TExcel excel(factory(options));
    excel::RunFrame frame(excel, host);
    runBounded(frame, failingSave(excel, dir.file("missing directory/Диапазон.xlsx")));
    std::filesystem::permissions(options.recoveryDirectory, std::filesystem::perms::owner_all);

    EXPECT_TRUE(host.shown.empty());
    ASSERT_EQ(host.boxes.size(), 1u) << ::testing::PrintToString(host.log);
    EXPECT_EQ(host.boxes[0].rfind("В ходе выполнения произошла ошибка:\r\n", 0), 0u) << host.boxes[0];
    EXPECT_NE(host.boxes[0].find("no copy of the workbook can be made"), std::string::npos) << host.boxes[0];
    EXPECT_EQ(host.log.back(), "Close programm \"MS Excel\"");
}

}  // namespace
