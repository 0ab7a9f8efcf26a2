#pragma once

// The fills of cells, kept by their workbook and sent to the office together:
// one fill alone costs three calls into the office, a colour for many cells
// five. They are sent before anything can see or lose them: a read of a fill
// or of the used area, a save, a close, the office's quit.

#include "OfficeSession.h"

namespace excel::uno {

// Keeps the fill of one cell (the office's 0xRRGGBB, rows and columns
// 0-based). Fills kept for another sheet are sent first, and so are
// kMaxKeptColors kept ones (LibreOfficeServer.h).
void KeepCellColor(OfficeSession& session, Book& book, const Reference<css::sheet::XSpreadsheet>& sheet, sal_Int32 row,
                   sal_Int32 column, sal_Int32 color);

// Sends the workbook's kept fills, one call per colour. They are dropped
// whatever happens: a failure is thrown once, to the call that sent them.
void SendCellColors(OfficeSession& session, Book& book);

}  // namespace excel::uno
