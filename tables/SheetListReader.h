#pragma once

// Reads the goods list of a stock workbook: finds the row that numbers the
// report's columns ("1" in column A, "2" in column D) below a header block of
// any height, hands every list row to a callback and logs a count text that
// a second callback supplies.

#include "excel/ExcelCom.h"
#include "excel/Reporter.h"

#include <QLocale>

#include <cstdint>
#include <functional>
#include <string>

namespace tables {

// Called once per list row, in ascending order, while the workbook is open
// and active; it reads the cells it needs itself and must not close the
// workbook or activate another one.
using SheetRowCallback = std::function<void(std::int32_t row)>;
// Called once after the last row; its text goes into the "Count list" line.
using CountTextCallback = std::function<std::string()>;

// The readers' way into an input workbook: open it and log "    Open file",
// or report that it is missing or cannot be opened (a missing one is never
// created; one that does not open is followed by the server's reason); and
// out again, logged "    Close file".
bool OpenInputBook(excel::TExcel& excel, excel::Reporter& reporter, const std::string& fileName);
void CloseInputBook(excel::TExcel& excel, excel::Reporter& reporter, const std::string& fileName);

// Opens the workbook, reads its list and closes it. True when the list was
// read (it may have held no rows); false when the workbook is missing, could
// not be opened or holds no column-numbering row, each reported to the user,
// so that the caller need not take an unreadable table for an empty one.
bool ReadSheetList(excel::TExcel& excel, excel::Reporter& reporter, const QLocale& locale, const std::string& fileName,
                   const SheetRowCallback& onRow, const CountTextCallback& onCountText);

}  // namespace tables
