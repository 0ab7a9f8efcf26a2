#pragma once

// The in-memory tables through which the operations of the window hand data
// to each other: the goods table, the emptied places, the warehouse changes
// and the range table with its counters. The window owns one instance; every
// table starts empty and lives as long as the window.

#include "tables/CodeIndexedList.h"
#include "tables/ProgressBar.h"
#include "tables/Records.h"

#include <QString>

#include <cstdint>
#include <string>
#include <vector>

namespace tables {

// Lower-cases a text one character at a time with Unicode's simple mapping,
// so a key keeps the length of its name and a name and its key lower-case alike.
QString LowerCase(const QString& text);

struct WorkingTables {
    // True while the first of the two stock workbooks of the warehouse
    // comparison is read: its counts go to Count1, otherwise to Count2.
    bool FirstFile = false;
    std::vector<PlaceInfo> PlaceList;
    // The output planogram that the last keep-goods run wrote, as its name
    // was typed: PlaceList holds that workbook's emptied places, and the
    // price update fills that workbook and no other. Empty while no run has
    // left places to fill.
    std::string KeptPlanogram;
    // Codes are unique; entries stay in order of first appearance until the
    // price update re-orders them (with Swap, which keeps the index).
    CodeIndexedList<SklInfo> SklList;
    std::vector<ChangeInfo> ChangeList;
    // Codes are unique; after ComputeRanges the totals record is the last one.
    CodeIndexedList<RangeInfo> RangeList;
    std::int32_t DayCount = 0;  // dates of the loaded range, both ends included
    std::int32_t DayIndex = 0;  // the date whose sales workbook is being read
    // RangeList holds a computed range that later runs reuse.
    bool RangeReady = false;

    // Index of the first goods entry of the code, or -1.
    std::int32_t FindGoodsByCode(const GoodsCode& code) const;
    // Index of the first goods entry whose key contains the lower-cased name
    // (not trimmed), or -1; an empty name matches nothing.
    std::int32_t FindGoodsByName(const QString& name) const;
    // The same among the entries in stock (summed count above 0) only.
    std::int32_t FindGoodsInStock(const QString& name) const;
    // Index of the first range record of the code, or -1.
    std::int32_t FindRange(const GoodsCode& code) const;
    // RangeList carries the totals record and the figures of ComputeRanges;
    // true also for a range that is not kept (RangeReady false).
    bool RangeComputed() const;
    // Drops the range table and clears RangeReady; DayCount and DayIndex stay.
    void ClearRanges();

    // Sets the price of a code, creating a nameless entry with count 0 when
    // the code has none. A price of 0 changes nothing.
    void SetPrice(const GoodsCode& code, double price);
    // Stores a count in the slot DayIndex of the code's record, creating the
    // record (all other dates 0) when there is none; a later count of the same
    // code and date replaces the earlier one. Returns the record's index.
    // The code kTotalsCode belongs to the totals record: such a count is not
    // stored and the result is -1.
    std::int32_t SetDayChange(std::int32_t count, const GoodsCode& code);
    // Appends the totals record and computes the sold values and ratios of
    // every record; does nothing once RangeReady is set or with fewer than two
    // dates. A code without a goods entry is priced 0. Each record keeps the
    // price it was computed with.
    void ComputeRanges(ProgressBar& progress);

private:
    double priceOf(const GoodsCode& code) const;
    std::int32_t findGoodsByName(const QString& name, bool inStockOnly) const;
    std::int32_t findDayChangeRecord(const GoodsCode& code) const;

    // The record SetDayChange stored into last: the sales workbooks of a
    // range mostly list the goods in the same order, so the record after it
    // is the likely next one.
    std::int32_t lastDayChange_ = -1;
};

}  // namespace tables
