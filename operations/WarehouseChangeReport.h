#pragma once

// The warehouse change report: the stock workbooks of two dates, found by
// date in one directory, are compared goods by goods ("Тел." goods only),
// and every goods whose count changed is listed in the output workbook with
// both counts and the difference.

#include "excel/ExcelCom.h"
#include "tables/StockRows.h"
#include "tables/WorkingTables.h"
#include "window/OperationWindow.h"

#include <QHash>
#include <QLocale>
#include <QString>

#include <cstdint>
#include <string>

namespace operations {

// Collects the counts of one comparison into ChangeList: one record per goods
// name, names compared case-blind, with an index from key to record beside
// the table so that collecting stays linear in the number of rows.
class WarehouseComparison {
public:
    WarehouseComparison(excel::TExcel& excel, tables::WorkingTables& tables, QLocale locale);

    // Row callback of the sheet list reader: adds the count of a goods row
    // (tables/StockRows.h) to the record of its name.
    void OnChangeRow(std::int32_t row);
    // Count-text callback: the number of records collected so far.
    std::string OnChangeCountText() const;

    // Index of the first record whose key is the lower-cased name, or -1.
    std::int32_t FindChange(const QString& name) const;
    // Adds the count to Count1 while FirstFile is set, to Count2 otherwise,
    // creating the record first; a count of 0 changes nothing.
    void AddChange(const QString& name, std::int32_t count);

    // Empties ChangeList and its index.
    void Clear();

private:
    void reindexIfStale() const;

    tables::WorkingTables& tables_;
    tables::StockRowReader stock_;
    // Key -> index of the first record with that key. ChangeList is meant to
    // be filled through this object only; should its size differ from what
    // was indexed, the index is rebuilt from the table.
    mutable QHash<QString, std::int32_t> index_;
    mutable std::size_t indexedRecords_ = 0;
};

// Button6: compares the stock workbooks of DateOne and DateTwo in E_dirData
// (extension CBDate) and writes the changes into E_resultList, which is
// opened, or created when no file of that name exists, and saved in place.
void WarehouseChangeReport(excel::TExcel& excel, OperationWindow& window, tables::WorkingTables& tables,
                           const WindowTexts& texts, const QLocale& locale);

}  // namespace operations
