#pragma once

// Workbooks of the planogram operations for the in-memory server: the
// planogram's places by number, a stock table and a price list.

#include "support/InMemoryServer.h"

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

namespace operationstest {

struct PlaceCell {
    int col = 0;  // 1 = column A
    int row = 0;  // the place number's row; name and price below it
    bool operator==(const PlaceCell&) const = default;
};

// Place 1 is B8, place 43 is M11, place 96 is AA17.
inline PlaceCell PlaceOf(int num) {
    static const int groupBase[] = {1, 10, 19};  // columns before B, K and T
    const int i = num - 1;
    return {groupBase[i / 32] + i % 8 + 1, 8 + 3 * ((i % 32) / 8)};
}

inline void PutPlace(testsupport::FakeSheet& sheet, int num, const excel::Variant& first, const excel::Variant& name,
                     const excel::Variant& price = {}) {
    const PlaceCell at = PlaceOf(num);
    if (!first.isEmpty()) sheet.values[{at.row, at.col}] = first;
    if (!name.isEmpty()) sheet.values[{at.row + 1, at.col}] = name;
    if (!price.isEmpty()) sheet.values[{at.row + 2, at.col}] = price;
}

// An occupied place as the shop fills it: number, name, price.
inline void PutGoods(testsupport::FakeSheet& sheet, int num, const std::string& name, double price = 100) {
    PutPlace(sheet, num, excel::Variant(static_cast<double>(num)), excel::Variant(name), excel::Variant(price));
}

struct StockRow {
    excel::Variant code;
    std::string name;
    excel::Variant count;
};

// A stock table: a title, the column-numbering row at row 4, the list below.
inline testsupport::FakeSheet StockSheet(const std::vector<StockRow>& rows) {
    testsupport::FakeSheet sheet;
    sheet.values[{1, 1}] = excel::Variant("Остатки товаров на складе");
    sheet.values[{4, 1}] = excel::Variant("1");
    sheet.values[{4, 4}] = excel::Variant("2");
    sheet.values[{4, 16}] = excel::Variant("13");
    int row = 5;
    for (const StockRow& r : rows) {
        sheet.values[{row, 1}] = r.code;
        sheet.values[{row, 4}] = excel::Variant(r.name);
        sheet.values[{row, 16}] = r.count;
        ++row;
    }
    return sheet;
}

// A price list: code in column A, unit price in column C, from row 2.
inline testsupport::FakeSheet PriceSheet(const std::vector<std::pair<excel::Variant, double>>& prices) {
    testsupport::FakeSheet sheet;
    sheet.values[{1, 1}] = excel::Variant("Код");
    sheet.values[{1, 3}] = excel::Variant("Цена");
    int row = 2;
    for (const auto& [code, price] : prices) {
        sheet.values[{row, 1}] = code;
        sheet.values[{row, 3}] = excel::Variant(price);
        ++row;
    }
    return sheet;
}

}  // namespace operationstest
