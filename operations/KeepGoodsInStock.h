#pragma once

// Keep goods in stock on the planogram: the goods in stock are collected from
// the warehouse stock table, and every planogram place that shows goods which
// are not in stock (none of its rows, or a summed count of 0 or below) is
// emptied and remembered for the price update. The changed planogram is
// saved under the output name.

#include "excel/ExcelCom.h"
#include "tables/WorkingTables.h"
#include "window/OperationWindow.h"

#include <QLocale>
#include <QString>

#include <cstdint>

namespace operations {

// The whole run of Button3Click.
void KeepGoodsInStock(excel::TExcel& excel, OperationWindow& window, tables::WorkingTables& tables,
                      const WindowTexts& texts, const QLocale& locale);

// The display name of a stock row's name: the goods mark ("Тел.") as a prefix
// and any blanks before it are cut; a name without that prefix is kept whole.
QString GoodsDisplayName(const QString& stockName);

// Adds a stock count to the goods table (nothing for a count of 0). A new
// code gets an entry named after this row; an entry that only knew a price
// takes this row's name. A row without a code (a blank code) is known by its
// display name instead.
void AddStock(tables::WorkingTables& tables, const QString& name, std::int32_t count, const tables::GoodsCode& code);

// Remembers an emptied place.
void AddPlace(tables::WorkingTables& tables, std::int32_t col, std::int32_t row, std::uint16_t num);

}  // namespace operations
