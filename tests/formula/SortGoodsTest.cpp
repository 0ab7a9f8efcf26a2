// The goods sort gives exactly the order of its exchange steps, ties
// included, without their n * n cost.

#include "formula/PriceUpdate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

// The exchange steps as they are stated, over whole records.
void exchangeSteps(tables::WorkingTables& tables, formula::SortKey key) {
    auto& goods = tables.SklList;
    const std::int32_t n = goods.size();
    auto less = [&](std::int32_t a, std::int32_t b) {
        return key == formula::SortKey::Price ? goods[a].Price < goods[b].Price : goods[a].Count < goods[b].Count;
    };
    for (std::int32_t i = 0; i < n; ++i)
        for (std::int32_t j = 0; j < n; ++j)
            if (j != i && less(j, i)) goods.Swap(i, j);
}

std::vector<QString> names(const tables::WorkingTables& tables) {
    std::vector<QString> result;
    for (const auto& entry : tables.SklList) result.push_back(entry.Name);
    return result;
}

TEST(SortGoodsOrder, IsThatOfTheExchangeStepsOnTablesFullOfTies) {
    std::mt19937 random(20240501);
    for (int round = 0; round < 400; ++round) {
        const int n = 2 + static_cast<int>(random() % 60);
        const int spread = 1 + static_cast<int>(random() % 8);  // few distinct keys: many ties
        // Unique codes move with their records, numbers and texts alike;
        // repeated codes have their first record found again.
        const bool uniqueCodes = round % 2 == 0;
        // Counts far apart are ranked otherwise than counts side by side.
        const std::int32_t countStep = round % 3 == 0 ? 1000003 : 1;
        tables::WorkingTables fast, steps, once;
        for (int i = 0; i < n; ++i) {
            tables::SklInfo entry;
            entry.Name = QString::number(i);
            if (!uniqueCodes) entry.Code = static_cast<std::int64_t>(random() % (n + 3));
            else if (i % 4 == 3) entry.Code = tables::GoodsCode::OfText("УТ-" + std::to_string(i));
            else entry.Code = std::int64_t{i} * 7919;
            entry.Count = (static_cast<std::int32_t>(random() % spread) - 1) * countStep;
            entry.Price = (random() % 4 == 0) ? -0.0 : static_cast<double>(random() % spread) / 2;
            fast.SklList.Append(entry);
            steps.SklList.Append(entry);
            once.SklList.Append(entry);
        }
        // Both sorts in one call leave what the two calls leave.
        formula::SortGoods(once, {formula::SortKey::Price, formula::SortKey::Count});
        for (const auto key : {formula::SortKey::Price, formula::SortKey::Count}) {
            formula::SortGoods(fast, key);
            exchangeSteps(steps, key);
            ASSERT_EQ(names(fast), names(steps)) << "round " << round << ", n " << n;
        }
        ASSERT_EQ(names(once), names(steps)) << "round " << round << ", n " << n;
        for (const auto& entry : steps.SklList) {
            EXPECT_EQ(fast.FindGoodsByCode(entry.Code), steps.FindGoodsByCode(entry.Code));
            EXPECT_EQ(once.FindGoodsByCode(entry.Code), steps.FindGoodsByCode(entry.Code));
        }
    }
}

TEST(SortGoodsOrder, NaNPricesAreSortedByTheStepsThemselves) {
    tables::WorkingTables fast, steps;
    const double prices[] = {3, std::nan(""), 1, 3, std::nan(""), 2, 1};
    int i = 0;
    for (const double price : prices) {
        tables::SklInfo entry;
        entry.Name = QString::number(i);
        entry.Code = ++i;
        entry.Price = price;
        fast.SklList.Append(entry);
        steps.SklList.Append(entry);
    }
    formula::SortGoods(fast, formula::SortKey::Price);
    exchangeSteps(steps, formula::SortKey::Price);
    EXPECT_EQ(names(fast), names(steps));
}

}  // namespace
