#include "SheetListReader.h"

#include "excel/PathCheck.h"
#include "excel/Paths.h"
#include "tables/RegionalFormat.h"

namespace tables {

namespace {

// The column-numbering row is looked for in rows 1 to 99 only.
constexpr std::int32_t kLastHeaderRow = 99;

const excel::Variant kColumnA{std::int32_t{1}};
const excel::Variant kColumnD{"D"};

}  // namespace

bool OpenInputBook(excel::TExcel& excel, excel::Reporter& reporter, const std::string& fileName) {
    // OpenBook puts a new empty workbook in place of a missing file, which
    // suits a result only: an input would be created and read as empty.
    if (excel::KindOfPath(fileName) == excel::PathKind::Missing) {
        excel::ReportMissingFile(reporter, fileName);
        return false;
    }
    // Read-only: the user may have the workbook open in a program of their own.
    if (!excel.OpenBookReadOnly(fileName)) {
        reporter.ReportWithReason("Не удалось открыть файл " + excel::Quoted(fileName),
                                  "    File " + excel::Quoted(fileName) + " not open", excel.LastError(),
                                  excel::DialogType::Warning);
        return false;
    }
    reporter.WriteLog("    Open file " + excel::Quoted(fileName));
    return true;
}

void CloseInputBook(excel::TExcel& excel, excel::Reporter& reporter, const std::string& fileName) {
    reporter.WriteLog("    Close file " + excel::Quoted(fileName));
    excel.CloseBook();
}

bool ReadSheetList(excel::TExcel& excel, excel::Reporter& reporter, const QLocale& locale, const std::string& fileName,
                   const SheetRowCallback& onRow, const CountTextCallback& onCountText) {
    if (!OpenInputBook(excel, reporter, fileName)) return false;
    const excel::TextFormat format = RegionalTextFormat(locale);

    // Only the first "1" in column A is tried: a stray "1" above the real
    // numbering row means the table is not the expected one.
    std::int32_t numberingRow = 0;
    for (std::int32_t row = 1; row <= kLastHeaderRow; ++row) {
        if (excel::CellText(excel.GetCell(kColumnA, row), format) == "1") {
            numberingRow = row;
            break;
        }
    }
    if (numberingRow != 0 && excel::CellText(excel.GetCell(kColumnD, numberingRow), format) != "2") numberingRow = 0;

    const bool found = numberingRow != 0;
    if (!found) {
        reporter.ReportError("Не удалось найти начало листа, возможно  выбран не верный файл",
                             "      Start position not found", excel::DialogType::Warning);
    } else {
        const std::int32_t firstRow = numberingRow + 1;
        reporter.WriteLog("      Start position list = " + std::to_string(firstRow));
        // The list ends at the first row whose name cell is blank; rows below
        // a gap are never read.
        for (std::int32_t row = firstRow;; ++row) {
            const excel::Variant name = excel.GetCell(kColumnD, row);
            if (name.isEmpty() || name.isNull()) break;
            if (excel::IsBlank(excel::CellText(name, format))) break;
            onRow(row);
        }
        reporter.WriteLog("      Count list = " + onCountText());
    }

    CloseInputBook(excel, reporter, fileName);
    return found;
}

}  // namespace tables
