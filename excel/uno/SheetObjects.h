#pragma once

// Worksheet, Range and Interior: the objects of one sheet.

#include "OfficeSession.h"

#include "excel/Variant.h"

#include <memory>
#include <string>

namespace excel::uno {

// The active sheet of the workbook as a Worksheet object.
Variant WorksheetOf(const std::shared_ptr<OfficeSession>& session, const std::shared_ptr<Book>& book);
// Cells, Cells(row, column) and Range(cell1, cell2 | "A1:B2") of one sheet.
Variant SheetCells(const std::shared_ptr<OfficeSession>& session, const std::shared_ptr<Book>& book,
                   const Reference<css::sheet::XSpreadsheet>& sheet, const Args& args);
Variant SheetRange(const std::shared_ptr<OfficeSession>& session, const std::shared_ptr<Book>& book,
                   const Reference<css::sheet::XSpreadsheet>& sheet, const Args& args);

}  // namespace excel::uno
