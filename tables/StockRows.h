#pragma once

// The rows of a warehouse stock table, as the sheet list reader hands them
// over: the goods code in column A, the goods name in D, the stock count in
// P. Only rows whose name carries the goods mark are goods of the shop
// window; the others (accessories, services, the header's leftovers) are
// passed over by every operation that reads a stock table.

#include "excel/ExcelCom.h"
#include "excel/Variant.h"
#include "tables/GoodsCode.h"

#include <QLocale>

#include <cstdint>
#include <optional>
#include <string>

namespace tables {

// The goods mark, case-sensitive, anywhere in the name.
inline constexpr char kGoodsMark[] = "Тел.";

// True when the name, without the characters 0 to 32 around it, contains
// the goods mark.
bool IsGoodsName(const std::string& name);

// Reads the cells of one stock row at a time, one server call a cell, on
// the active sheet of an open stock table.
class StockRowReader {
public:
    StockRowReader(excel::TExcel& excel, const QLocale& locale);

    // The name of a goods row as it stands in the cell (not trimmed), or
    // nothing when the row carries no goods mark; a caller reads the other
    // cells of goods rows only.
    std::optional<std::string> GoodsName(std::int32_t row);
    // The code cell's goods code (ReadGoodsCode).
    GoodsCode Code(std::int32_t row);
    // The count cell as a whole number; empty, fractional or any other text
    // gives 0.
    std::int32_t Count(std::int32_t row);

private:
    std::string text(const char* column, std::int32_t row);

    excel::TExcel& excel_;
    excel::TextFormat format_;
};

}  // namespace tables
