#pragma once

// The price update: fills the planogram places that the keep-goods run
// emptied. Goods chosen by the price formulas go first, into two zones in
// the middle of the shop window, at the formula's price and with the
// formula's colour on the price cell; the remaining goods then fill the
// remaining places at their own price, in goods-table order.

#include "excel/ExcelCom.h"
#include "excel/Reporter.h"
#include "formula/FormulaLanguage.h"
#include "tables/ProgressBar.h"
#include "tables/WorkingTables.h"
#include "window/OperationWindow.h"

#include <QLocale>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace formula {

// The whole run of Button5Click, on the planogram that the last keep-goods
// run wrote (tables.KeptPlanogram), which E_result must still name; a
// missing one is reported, not made anew. The button is disabled once the
// run got past its output name checks.
void UpdatePrices(excel::TExcel& excel, operations::OperationWindow& window, tables::WorkingTables& tables,
                  const operations::WindowTexts& texts, const QLocale& locale);

enum class SortKey { Price, Count };

// The exchange sort of the goods table, descending by the key. It is not
// stable: among equal keys the order is what the exchanges leave. Several
// keys sort by each in turn, as one call per key would.
void SortGoods(tables::WorkingTables& tables, std::initializer_list<SortKey> keys);
inline void SortGoods(tables::WorkingTables& tables, SortKey key) { SortGoods(tables, {key}); }

enum class PlaceZone { None, First, Second };

// The zone of a place number: the first zone is the middle of the shop
// window, the second the columns beside it.
PlaceZone ZoneOfPlace(std::uint16_t num);

// What the fill works out from the tables alone: the goods' order after the
// price and stock sorts, and the goods each formula takes, by their places in
// that order. Working it out only reads the tables, so it may be done while
// the result opens.
struct PreparedFill {
    std::vector<std::int32_t> arrangement;  // the goods' entries in their new order
    std::vector<rec_formula> rules;
};
PreparedFill PrepareFill(const tables::WorkingTables& tables, const std::vector<std::string>& formulas);

// Fills the emptied places on the active workbook; nothing happens while the
// goods table or the place list is empty. The preparation is of the tables
// as they are now; the goods take the order it found. The progress bar makes
// one step per stage, seven in all (the last one only when goods are left at
// the end).
void ApplyFormulas(excel::TExcel& excel, excel::Reporter& log, tables::ProgressBar& progress,
                   tables::WorkingTables& tables, PreparedFill prepared,
                   const std::vector<std::int32_t>& formulaColors);

}  // namespace formula
