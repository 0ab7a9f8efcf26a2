#pragma once

// The values of cells as Excel's Value gives them, read and written through
// the office: one cell at a time, or a rectangle in one call with the same
// kinds as cell by cell.

#include "OfficeSession.h"

#include "excel/SheetCache.h"
#include "excel/Variant.h"

#include <com/sun/star/table/CellRangeAddress.hpp>
#include <com/sun/star/table/XCellRange.hpp>

namespace excel::uno {

// A rectangle of cells, 0-based and inclusive, as the office counts.
struct Area {
    sal_Int32 firstRow = 0, firstColumn = 0, lastRow = 0, lastColumn = 0;

    sal_Int32 rows() const { return lastRow - firstRow + 1; }
    sal_Int32 columns() const { return lastColumn - firstColumn + 1; }
    double cells() const { return static_cast<double>(rows()) * columns(); }
    bool single() const { return firstRow == lastRow && firstColumn == lastColumn; }
};

// The sheet's size and the largest bulk transfer are the adapter's
// (SheetCache.h): a bulk read or write beyond it is refused rather than
// allowed to exhaust the memory of both processes.
inline constexpr Area kWholeSheet{0, 0, kSheetRows - 1, kSheetColumns - 1};

Area AreaOf(const css::table::CellRangeAddress& address);
// One cell by Excel's 1-based row and column; throws outside the sheet.
Area CellArea(sal_Int32 row1, sal_Int32 column1);
// Column letters or a column number.
sal_Int32 ColumnArgument(const Variant& value);

Reference<css::sheet::XSpreadsheet> ActiveSheetOf(Book& book);
Reference<css::table::XCellRange> RangeOf(const Reference<css::sheet::XSpreadsheet>& sheet, const Area& area);
// Throws when the area is too large for one transfer.
void RequireBulkSize(const Area& area);

// Rows and columns 0-based.
Variant ReadCell(Book& book, const Reference<css::sheet::XSpreadsheet>& sheet, sal_Int32 row, sal_Int32 column);
void WriteCell(Book& book, const Reference<css::sheet::XSpreadsheet>& sheet, sal_Int32 row, sal_Int32 column,
               const Variant& value);
VariantArray ReadArea(Book& book, const Reference<css::sheet::XSpreadsheet>& sheet, const Area& area);
// An array of the area's size, or one value for every cell.
void WriteArea(Book& book, const Reference<css::sheet::XSpreadsheet>& sheet, const Area& area, const Variant& value);

// A value that may change a row's height is about to be written (a formula,
// a text of several lines): the office adjusts the rows of every write again.
void EndStandardRowHeights(Book& book);
// Gives the workbook the office's adjustment of row heights back, where bulk
// writes paused it; before a save, so that no file keeps the pause.
void ResumeRowHeightAdjustment(Book& book);

}  // namespace excel::uno
