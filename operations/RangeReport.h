#pragma once

// The range-of-changes report: the range table (counts per goods code and
// date, sold values and shares, loaded from the price workbook and the dated
// sales workbooks) laid out as a new workbook.

#include "excel/ExcelCom.h"
#include "tables/WorkingTables.h"
#include "window/OperationWindow.h"

#include <QLocale>

namespace operations {

// Button12: loads the range of DateStart to DateFinish (unless a computed
// range is ready) and saves it as E_resultRange. When no sales workbook of
// the range could be read, nothing is saved.
//
// Columns: 1 code, 2 unit price, 3 sold over the range, 4 share of all
// sales, then per date three columns: count, sold value, share of the
// date's count. A record of code 0 leaves its row empty; a negative code
// (the totals record) reads "Всего" with price 0. A code without a goods
// entry has price 0; a computed range shows the price it was computed
// with. A range of one date is never computed: its rows carry
// code, price and count, and the computed columns stay empty.
void RangeReport(excel::TExcel& excel, OperationWindow& window, tables::WorkingTables& tables, const WindowTexts& texts,
                 const QLocale& locale);

}  // namespace operations
