/*
 * Drives a TExcel adapter through connecting, opening or creating workbooks, writing, saving and
 * reopening them, on the backend and transfer mode that the test parameter supplies. Each test
 * builds its own adapter from GetParam(), and the tests that need files keep them in their own
 * TempDir under the backend's extension. Connect comes first, and cell reads and writes need an
 * active workbook. ASSERT guards the steps that later ones rest on, since it leaves the test at
 * once; EXPECT checks results and lets the test go on.
 */
#include "AdapterContract.h"

#include "support/FileBytes.h"
#include "support/TempDir.h"

#include "excel/ExcelCom.h"
#include "excel/Paths.h"

#include <fstream>

namespace testsupport {
namespace {

using excel::TExcel;
using excel::Variant;

TEST_P(AdapterContract, WritesSavesAndReadsBackTextAndNumbers) {
    TempDir dir;
    // Cyrillic letters and a space in the name put the path's encoding to the test on saving and
    // on opening alike.
    const std::string path = dir.file("Книга значений" + GetParam().extension);
    TExcel excel(GetParam().makeFactory(), GetParam().transfer);
    ASSERT_TRUE(excel.Connect());
    ASSERT_TRUE(excel.NewBook());
    excel.SetCell(Variant("A"), 1, Variant("Код"));
    excel.SetCell(Variant(2), 1, Variant("123"));  // a text of digits stays text
    // A lower-case letter names the same column as "C" and 3, the two forms read back below.
    excel.SetCell(Variant("c"), 1, Variant(42.5));
    excel.SetCell(Variant(4), 2, Variant(std::int32_t{7}));
    ASSERT_TRUE(excel.SaveBookAs(path));
    ASSERT_TRUE(excel.CloseBook());

    // Reopening makes the reads below come from the saved file, not from the workbook the values
    // were written to.
    ASSERT_TRUE(excel.OpenBook(path));
    EXPECT_EQ(excel.GetCell(Variant("A"), 1), Variant("Код"));
    EXPECT_EQ(excel.GetCell(Variant("B"), 1), Variant("123"));
    // The column as letters and as a number reads the same cell.
    EXPECT_EQ(excel.GetCell(Variant("C"), 1), Variant(42.5));
    EXPECT_EQ(excel.GetCell(Variant(3), 1), Variant(42.5));
    // Compared as a double because a workbook file may give back the Int32 7 as 7.0, which is a
    // different kind of Variant.
    EXPECT_EQ(excel.GetCell(Variant("D"), 2).toDouble(), 7.0);
    EXPECT_EQ(excel::CellText(excel.GetCell(Variant("E"), 5)), "");
    // D2 is the lowest written cell, so the answer is 2; having read the empty E5 must not raise
    // it to 5.
    EXPECT_EQ(excel.LastRow(), 2);
    EXPECT_TRUE(excel.CloseBook());
    EXPECT_TRUE(excel.Disconnect());
}

TEST_P(AdapterContract, CellColourSurvivesSaveAndReopen) {
    TempDir dir;
    const std::string path = dir.file("colour" + GetParam().extension);
    TExcel excel(GetParam().makeFactory(), GetParam().transfer);
    ASSERT_TRUE(excel.Connect());
    ASSERT_TRUE(excel.NewBook());
    excel.SetCell(Variant(2), 3, Variant(10.0));
    excel.SetCellColor(2, 3, 0x00FFFF);  // yellow: red in the low byte
    ASSERT_TRUE(excel.SaveBookAs(path));
    ASSERT_TRUE(excel.CloseBook());
    ASSERT_TRUE(excel.OpenBook(path));
    // Asks the server directly, whose Cells takes the row first, while SetCellColor takes the
    // column first: column 2, row 3 is Cells(3, 2).
    const auto cell = excel::ObjectOf(excel.Server->get("Cells", {Variant(3), Variant(2)}), "Cells");
    const auto interior = excel::ObjectOf(cell->get("Interior"), "Interior");
    EXPECT_EQ(interior->get("Color").toInt32(), 0x00FFFF);
    EXPECT_TRUE(excel.CloseBook());
}

TEST_P(AdapterContract, OpenBookOfMissingFileCreatesAndSavesIt) {
    TempDir dir;
    const std::string path = dir.file("new" + GetParam().extension);
    TExcel excel(GetParam().makeFactory(), GetParam().transfer);
    ASSERT_TRUE(excel.Connect());
    ASSERT_TRUE(excel.OpenBook(path));
    // Checked before CloseBook, so it is OpenBook itself that must have put the file on disk.
    EXPECT_EQ(excel::KindOfPath(path), excel::PathKind::File);
    EXPECT_TRUE(excel.CloseBook());
}

TEST_P(AdapterContract, OpenBookFallbackThatCannotSaveLeavesNewBookActive) {
    TempDir dir;
    const std::string path = dir.file("no such dir/new" + GetParam().extension);
    TExcel excel(GetParam().makeFactory(), GetParam().transfer);
    ASSERT_TRUE(excel.Connect());
    // The file is missing, so OpenBook falls back to a new workbook; saving that fails for want of
    // the directory, and the result is false.
    EXPECT_FALSE(excel.OpenBook(path));
    EXPECT_EQ(excel::KindOfPath(path), excel::PathKind::Missing);
    EXPECT_EQ(excel::KindOfPath(dir.file("no such dir")), excel::PathKind::Missing);
    // The new workbook is still there and active.
    excel.SetCell(Variant("A"), 1, Variant("x"));
    EXPECT_EQ(excel.GetCell(Variant("A"), 1), Variant("x"));
    EXPECT_TRUE(excel.CloseBook());
}

TEST_P(AdapterContract, OpenBookOfUnreadableFileKeepsTheFile) {
    TempDir dir;
    // A broken archive, and plain text that a server might import as a sheet.
    const std::string contents[] = {std::string("PK\x03\x04 this is not a workbook"),
                                    std::string("not a workbook\n1;2;3\n")};
    TExcel excel(GetParam().makeFactory(), GetParam().transfer);
    ASSERT_TRUE(excel.Connect());
    int n = 0;
    for (const std::string& content : contents) {
        const std::string path = dir.file("damaged" + std::to_string(++n) + GetParam().extension);
        {
            // The inner scope closes the stream, so the content is on disk before OpenBook reads
            // it; binary mode keeps the newlines unchanged for the byte comparison.
            std::ofstream out(excel::Utf8Path(path), std::ios::binary);
            out << content;
        }
        // An existing file that cannot be read must not take the path of a missing one, which
        // would save an empty workbook over it.
        EXPECT_FALSE(excel.OpenBook(path)) << content;
        EXPECT_EQ(testsupport::FileBytes(path), content);
    }
    excel.Disconnect();
    // Looked at again after Disconnect, because shutting down must not write to the file either.
    EXPECT_EQ(testsupport::FileBytes(dir.file("damaged1" + GetParam().extension)), contents[0]);
}

TEST_P(AdapterContract, SaveBookAsReplacesAnExistingFile) {
    TempDir dir;
    const std::string path = dir.file("replace" + GetParam().extension);
    TExcel excel(GetParam().makeFactory(), GetParam().transfer);
    ASSERT_TRUE(excel.Connect());
    // The first round creates the file; the second meets it already there and must replace it.
    for (const char* text : {"first", "second"}) {
        ASSERT_TRUE(excel.NewBook());
        excel.SetCell(Variant("A"), 1, Variant(text));
        ASSERT_TRUE(excel.SaveBookAs(path));
        ASSERT_TRUE(excel.CloseBook());
    }
    ASSERT_TRUE(excel.OpenBook(path));
    EXPECT_EQ(excel.GetCell(Variant("A"), 1), Variant("second"));
    excel.CloseBook();
}

TEST_P(AdapterContract, SaveIntoMissingDirectoryFails) {
    TempDir dir;
    TExcel excel(GetParam().makeFactory(), GetParam().transfer);
    ASSERT_TRUE(excel.Connect());
    ASSERT_TRUE(excel.NewBook());
    EXPECT_FALSE(excel.SaveBookAs(dir.file("missing/out" + GetParam().extension)));
    EXPECT_EQ(excel::KindOfPath(dir.file("missing")), excel::PathKind::Missing);
}

TEST_P(AdapterContract, SaveBookKeepsTheFileInPlace) {
    TempDir dir;
    const std::string path = dir.file("inplace" + GetParam().extension);
    TExcel excel(GetParam().makeFactory(), GetParam().transfer);
    ASSERT_TRUE(excel.Connect());
    ASSERT_TRUE(excel.OpenBook(path));  // created empty
    excel.SetCell(Variant("B"), 4, Variant("kept"));
    // SaveBook is given no path: the workbook keeps the one OpenBook created it under.
    ASSERT_TRUE(excel.SaveBook());
    ASSERT_TRUE(excel.CloseBook());
    ASSERT_TRUE(excel.OpenBook(path));
    EXPECT_EQ(excel.GetCell(Variant("B"), 4), Variant("kept"));
    // Rows 1 to 3 are empty, yet the last row is 4: it is a position on the sheet, not a count of
    // filled rows.
    EXPECT_EQ(excel.LastRow(), 4);
    excel.CloseBook();
}

TEST_P(AdapterContract, ClosingReturnsToTheWorkbookOpenedBefore) {
    TempDir dir;
    const std::string first = dir.file("first" + GetParam().extension);
    TExcel excel(GetParam().makeFactory(), GetParam().transfer);
    ASSERT_TRUE(excel.Connect());
    ASSERT_TRUE(excel.OpenBook(first));
    excel.SetCell(Variant("A"), 1, Variant("first"));
    ASSERT_TRUE(excel.NewBook());
    excel.SetCell(Variant("A"), 1, Variant("second"));
    ASSERT_TRUE(excel.CloseBook());
    // "first" was never saved, so reading it shows that the earlier workbook stayed open with its
    // changes.
    EXPECT_EQ(excel.GetCell(Variant("A"), 1), Variant("first"));
    excel.CloseBook();
}

TEST_P(AdapterContract, NullColumnRaisesAndARefusedCellEndsTheRun) {
    TExcel excel(GetParam().makeFactory(), GetParam().transfer);
    ASSERT_TRUE(excel.Connect());
    ASSERT_TRUE(excel.NewBook());
    // A null column is a VariantError, raised for the argument itself; the refused rows below
    // raise RunEndingFailure instead.
    EXPECT_THROW(excel.GetCell(Variant::null(), 1), excel::VariantError);
    EXPECT_THROW(excel.SetCell(Variant::null(), 1, Variant(1.0)), excel::VariantError);
    // A row the server refuses is a cell that cannot be read or written:
    // never an empty text, never a write dropped.
    EXPECT_THROW(excel.GetCell(Variant("A"), 0), excel::RunEndingFailure);
    // The throw must come from SetCell itself, so a bulk transfer, which lets writes wait, may not
    // put this one off to a later call.
    EXPECT_THROW(excel.SetCell(Variant("A"), -1, Variant(1.0)), excel::RunEndingFailure);
    // A colour that cannot be set is passed over without a throw, unlike a cell value.
    EXPECT_NO_THROW(excel.SetCellColor(0, 0, 255));
    // An empty cell is still empty.
    EXPECT_TRUE(excel.GetCell(Variant("C"), 7).isEmpty());
    excel.CloseBook();
}

TEST_P(AdapterContract, WithoutAWorkbookEveryOperationFailsAsAResultAndACellEndsTheRun) {
    TExcel excel(GetParam().makeFactory(), GetParam().transfer);
    ASSERT_TRUE(excel.Connect());
    EXPECT_FALSE(excel.SaveBook());
    EXPECT_FALSE(excel.CloseBook());
    EXPECT_THROW(excel.GetCell(Variant("A"), 1), excel::RunEndingFailure);
    // With no workbook to ask, LastRow answers 0 rather than throwing, so a loop from row 1 to it
    // does nothing.
    EXPECT_EQ(excel.LastRow(), 0);
    EXPECT_TRUE(excel.Disconnect());
}

}  // namespace
}  // namespace testsupport
