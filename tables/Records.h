#pragma once

// The records of the working tables. Field order and widths are those the
// operations and their reports rely on.

#include "tables/GoodsCode.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace tables {

// The code of the totals record of the range table; no goods record has it.
inline constexpr std::int64_t kTotalsCode = -1;

// One goods code: its stock (from the stock table) and its price.
struct SklInfo {
    QString Key;             // Name lower-cased character by character; searched by name
    QString Name;            // display name; empty while the entry only knows a price
    std::int32_t Count = 0;  // summed stock count
    GoodsCode Code;          // unique within the goods table
    double Price = 0;        // unit price; 0 until one is set
};

// A planogram place that the keep-goods run emptied.
struct PlaceInfo {
    std::int32_t Col = 0;   // 1 = column A
    std::int32_t Row = 0;   // first of the place's three rows
    std::uint16_t Num = 0;  // place number, 1 to 96
};

// One goods name of the warehouse comparison.
struct ChangeInfo {
    QString Name;             // as read from the row that introduced it, not trimmed
    QString Key;              // Name lower-cased; matched exactly
    std::int32_t Count1 = 0;  // stock of the first date
    std::int32_t Count2 = 0;  // stock of the second date
};

// The derived figures of one code on one date.
struct DayInfo {
    double CountRatio = 0;  // share of the date's total count; 0 on the start date
    double SoldValue = 0;   // count times unit price; the sum in the totals record
};

// One goods code over the loaded date range.
struct RangeInfo {
    GoodsCode Code;                        // kTotalsCode marks the totals record
    std::vector<std::int32_t> DayChanges;  // count per date, index 0 = start date
    std::vector<DayInfo> DayValues;        // per date; empty until computed
    double LastCountRatio = 0;             // CountRatio of the last date
    double SoldTotal = 0;                  // sum of SoldValue over the dates
    double SalesRatio = 0;                 // SoldTotal over the totals' SoldTotal
    // The unit price the sold values were computed with; a reused range
    // shows it, whatever the goods table holds by then.
    double Price = 0;
};

}  // namespace tables
