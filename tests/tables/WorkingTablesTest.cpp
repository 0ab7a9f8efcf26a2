// The working tables: lookups, the code index beside the tables, prices, day
// counts and the range arithmetic.

#include "Fakes.h"

#include "tables/WorkingTables.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <numeric>
#include <random>
#include <stdexcept>
#include <vector>

namespace {

using tables::RangeInfo;
using tables::SklInfo;
using tables::WorkingTables;
using ::testing::DoubleEq;
using ::testing::ElementsAre;
using ::testing::Pointwise;

SklInfo goods(const char* key, std::int64_t code = 0) {
    SklInfo entry;
    entry.Key = QString::fromUtf8(key);
    entry.Name = entry.Key;
    entry.Code = code;
    return entry;
}

RangeInfo rangeOf(std::int64_t code) {
    RangeInfo record;
    record.Code = code;
    return record;
}

TEST(FindGoodsByName, ContainmentCaseBlindFirstMatchInTableOrder) {
    WorkingTables t;
    t.SklList.Append(goods(" nokia 3310 black"));
    t.SklList.Append(goods(" nokia 33"));
    t.SklList.Append(goods(" samsung e250"));
    t.SklList.Append(goods(" нокиа люмиа"));
    t.SklList.Append(goods(""));  // a price-only entry has no key

    struct Case {
        const char* name;
        std::int32_t expected;
    };
    const Case cases[] = {
        {"nokia 33", 0},  // contained in two keys: the lower index wins
        {"NOKIA 33", 0},  // letter case does not matter
        {"Nokia 3310 Black", 0},
        {" Samsung", 2},  // leading blank kept, and the key has it
        {"E250", 2},
        {"НОКИА", 3},  // Cyrillic upper case
        {"Люмиа", 3},
        {"samsung  e250", -1},  // not trimmed, not normalised
        {"apple", -1},
        {"", -1},  // empty name matches nothing, not even the empty key
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(t.FindGoodsByName(QString::fromUtf8(c.name)), c.expected);
    }
}

TEST(FindGoodsByName, EmptyTableFindsNothing) {
    WorkingTables t;
    EXPECT_EQ(t.FindGoodsByName(QStringLiteral("nokia")), -1);
    EXPECT_EQ(t.FindGoodsByName(QString()), -1);
}

TEST(LowerCase, MapsEachCharacterAndKeepsTheLength) {
    EXPECT_EQ(tables::LowerCase(QString::fromUtf8("Тел. NOKIA Ёж")), QString::fromUtf8("тел. nokia ёж"));
    // Full case mapping would make two characters of U+0130; keys keep the
    // length of their names.
    const QString dotted = QString::fromUtf8("İ");
    EXPECT_EQ(tables::LowerCase(dotted).size(), 1);
    // Outside the basic plane (Deseret capital to small letter).
    EXPECT_EQ(tables::LowerCase(QString::fromUcs4(U"\U00010400x")), QString::fromUcs4(U"\U00010428x"));
    // A lone surrogate is kept as it is.
    const QString lone(QChar(0xD801));
    EXPECT_EQ(tables::LowerCase(lone), lone);
    // Every character of the basic plane maps as Unicode's simple mapping
    // has it, the ASCII ones included, and stays in the plane.
    int differing = 0;
    for (char32_t c = 0; c <= 0xFFFF; ++c) {
        if (QChar::isSurrogate(c)) continue;
        const char32_t lower = QChar::toLower(c);
        const QString mapped = tables::LowerCase(QString(QChar(static_cast<char16_t>(c))));
        if (lower > 0xFFFF || mapped != QString(QChar(static_cast<char16_t>(lower)))) ++differing;
    }
    EXPECT_EQ(differing, 0);
}

TEST(FindByCode, FirstMatchAbsentAndEmpty) {
    WorkingTables t;
    EXPECT_EQ(t.FindGoodsByCode(0), -1);
    EXPECT_EQ(t.FindRange(-1), -1);

    t.SklList.Append(goods("a", 5));
    t.SklList.Append(goods("b", 7));
    t.SklList.Append(goods("c", 5));  // a repeated code: the first one is found
    t.RangeList.Append(rangeOf(7));
    t.RangeList.Append(rangeOf(7));
    t.RangeList.Append(rangeOf(-1));
    EXPECT_EQ(t.FindGoodsByCode(5), 0);
    EXPECT_EQ(t.FindGoodsByCode(7), 1);
    EXPECT_EQ(t.FindGoodsByCode(6), -1);
    EXPECT_EQ(t.FindRange(7), 0);
    EXPECT_EQ(t.FindRange(-1), 2);
    EXPECT_EQ(t.FindRange(5), -1);
}

std::int32_t linearFind(const tables::CodeIndexedList<SklInfo>& list, const tables::GoodsCode& code) {
    for (std::int32_t i = 0; i < list.size(); ++i)
        if (list[i].Code == code) return i;
    return -1;
}

// Whole numbers around 0, barcodes past 32 bits, codes that only differ in
// their high bits, and codes kept as texts or names, blank ones included.
std::vector<tables::GoodsCode> codesOfEveryKind() {
    std::vector<tables::GoodsCode> codes;
    for (std::int64_t c = -1; c <= 40; ++c) codes.emplace_back(c);
    const std::int64_t large[] = {
        4607001234567, 4607001234568, std::int64_t{1} << 40, (std::int64_t{1} << 40) + 1, -(std::int64_t{1} << 40),
        INT64_MAX,     INT64_MIN};
    for (const std::int64_t c : large) codes.emplace_back(c);
    for (const char* text : {"", "УТ-0001", "12,5", "40"}) codes.push_back(tables::GoodsCode::OfText(text));
    for (const char* name : {"Model 1", "40"}) codes.push_back(tables::GoodsCode::OfName(name));
    return codes;
}

void expectIndexAgreesWithScan(const WorkingTables& t, const std::vector<tables::GoodsCode>& codes) {
    for (const tables::GoodsCode& code : codes)
        ASSERT_EQ(t.FindGoodsByCode(code), linearFind(t.SklList, code))
            << "code " << code.number() << " «" << code.text() << "»";
    ASSERT_EQ(t.FindGoodsByCode(41), -1);
}

// Appends (with repeated codes), exchanges, emptying and a sort by other
// means followed by Reindex: after each step the index gives what a scan
// from index 0 gives.
TEST(CodeIndex, AgreesWithALinearScanThroughEveryChange) {
    std::mt19937 random(20131105);
    const std::vector<tables::GoodsCode> everyCode = codesOfEveryKind();
    for (const bool repeated : {false, true}) {
        SCOPED_TRACE(repeated ? "repeated codes" : "unique codes");
        WorkingTables t;
        for (int round = 0; round < 3; ++round) {
            std::vector<tables::GoodsCode> codes = everyCode;
            std::shuffle(codes.begin(), codes.end(), random);
            int appended = 0;
            for (const tables::GoodsCode& code : codes) {
                SklInfo entry = goods("x");
                entry.Code = code;
                entry.Name = QString::number(t.SklList.size());
                t.SklList.Append(entry);
                if (repeated && ++appended % 3 == 0) {
                    entry.Key = "again";
                    entry.Name = QString::number(t.SklList.size());
                    t.SklList.Append(entry);
                }
                expectIndexAgreesWithScan(t, everyCode);
            }
            // The price update's exchange sort: whole records change places.
            std::uniform_int_distribution<std::int32_t> pick(0, t.SklList.size() - 1);
            for (int k = 0; k < 200; ++k) {
                t.SklList.Swap(pick(random), pick(random));
                expectIndexAgreesWithScan(t, everyCode);
            }
            // The goods sort's moves: every record to a place of a random
            // order, in cycles; each record arrives whole.
            std::vector<std::int32_t> order(static_cast<std::size_t>(t.SklList.size()));
            std::iota(order.begin(), order.end(), 0);
            std::shuffle(order.begin(), order.end(), random);
            std::vector<SklInfo> before(t.SklList.begin(), t.SklList.end());
            t.SklList.Arrange(order);
            for (std::size_t i = 0; i < order.size(); ++i) {
                const SklInfo& moved = t.SklList[static_cast<std::int32_t>(i)];
                const SklInfo& from = before[static_cast<std::size_t>(order[i])];
                ASSERT_TRUE(moved.Code == from.Code && moved.Name == from.Name) << "place " << i;
            }
            expectIndexAgreesWithScan(t, everyCode);
            std::sort(t.SklList.begin(), t.SklList.end(),
                      [](const SklInfo& a, const SklInfo& b) { return a.Code > b.Code; });
            t.SklList.Reindex();
            expectIndexAgreesWithScan(t, everyCode);
            t.SklList.Clear();
            expectIndexAgreesWithScan(t, everyCode);
            EXPECT_TRUE(t.SklList.empty());
        }
    }
}

// An order that leaves a record out or names one twice would lose records
// or never end; it is refused before anything moves.
TEST(CodeIndex, ArrangeRefusesAnOrderThatDoesNotNameEveryRecordOnce) {
    WorkingTables t;
    for (std::int64_t code : {10, 20, 30}) t.SklList.Append(goods("x", code));
    const std::vector<std::vector<std::int32_t>> orders = {{0, 1}, {0, 1, 2, 0}, {2, 2, 0}, {0, 1, 3}, {0, -1, 2}};
    for (const auto& order : orders) {
        EXPECT_THROW(t.SklList.Arrange(order), std::invalid_argument);
        ASSERT_EQ(t.FindGoodsByCode(10), 0);
        ASSERT_EQ(t.FindGoodsByCode(20), 1);
        ASSERT_EQ(t.FindGoodsByCode(30), 2);
        EXPECT_EQ(t.SklList[2].Code, tables::GoodsCode(30));
    }
}

// Enough codes to grow the table several times, appended in an order that
// keeps their low bits alike.
TEST(CodeIndex, FindsEveryCodeOfALargeTable) {
    WorkingTables t;
    for (std::int64_t i = 0; i < 20000; ++i) t.SklList.Append(goods("x", i * 1024 + 7));
    for (std::int64_t i = 0; i < 20000; ++i) ASSERT_EQ(t.FindGoodsByCode(i * 1024 + 7), i);
    EXPECT_EQ(t.FindGoodsByCode(6), -1);
    EXPECT_EQ(t.FindGoodsByCode(20000 * 1024 + 7), -1);
}

TEST(SetPrice, ZeroChangesNothingNewCodesGetANamelessEntry) {
    WorkingTables t;
    SklInfo stock = goods("nokia", 10);
    stock.Count = 4;
    t.SklList.Append(stock);

    t.SetPrice(11, 0);  // no entry for a zero price
    EXPECT_EQ(t.SklList.size(), 1);
    t.SetPrice(10, 25.5);  // a code from the stock table: only its price
    t.SetPrice(10, 0);     // and a zero price does not clear it
    t.SetPrice(4607001234567, 99);
    t.SetPrice(4607001234568, 98);  // 13-digit codes stay distinct

    ASSERT_EQ(t.SklList.size(), 3);
    EXPECT_EQ(t.SklList[0].Name, QStringLiteral("nokia"));
    EXPECT_EQ(t.SklList[0].Count, 4);
    EXPECT_EQ(t.SklList[0].Price, 25.5);
    for (std::int32_t i : {1, 2}) {
        EXPECT_TRUE(t.SklList[i].Key.isEmpty());
        EXPECT_TRUE(t.SklList[i].Name.isEmpty());
        EXPECT_EQ(t.SklList[i].Count, 0);
    }
    EXPECT_EQ(t.FindGoodsByCode(4607001234567), 1);
    EXPECT_EQ(t.SklList[1].Price, 99);
    EXPECT_EQ(t.FindGoodsByCode(4607001234568), 2);
    EXPECT_EQ(t.SklList[2].Price, 98);
}

TEST(SetDayChange, CreatesReplacesAndKeepsTheTotalsCodeOut) {
    WorkingTables t;
    t.DayCount = 3;
    t.DayIndex = 1;
    EXPECT_EQ(t.SetDayChange(5, 100), 0);
    EXPECT_EQ(t.SetDayChange(0, 200), 1);  // a count of 0 still makes a record
    EXPECT_EQ(t.SetDayChange(8, 100), 0);  // the later row of a code wins
    t.DayIndex = 2;
    EXPECT_EQ(t.SetDayChange(-3, 100), 0);
    EXPECT_EQ(t.SetDayChange(7, tables::kTotalsCode), -1);

    ASSERT_EQ(t.RangeList.size(), 2);
    EXPECT_THAT(t.RangeList[0].DayChanges, ElementsAre(0, 8, -3));
    EXPECT_THAT(t.RangeList[1].DayChanges, ElementsAre(0, 0, 0));
    EXPECT_TRUE(t.RangeList[0].DayValues.empty());
    EXPECT_EQ(t.FindRange(tables::kTotalsCode), -1);

    t.DayIndex = 3;  // past the range: never written
    EXPECT_THROW(t.SetDayChange(1, 100), std::logic_error);
}

// Each date may list the codes in its own order, leave some out, bring new
// ones or repeat one: every count lands in its code's record, and records
// stay in the order their codes first came.
TEST(SetDayChange, EveryCountFindsItsCodeWhateverTheOrderOfTheDates) {
    const std::vector<std::vector<std::int64_t>> days = {
        {10, 20, 30, 40},      // the first date
        {10, 20, 30, 40},      // the same order
        {20, 30, 40, 10},      // shifted
        {40, 30, 20, 10},      // reversed
        {10, 50, 20, 30, 40},  // a new code in between
        {10, 20, 20, 30},      // a repeated code, one left out
    };
    WorkingTables t;
    t.DayCount = static_cast<std::int32_t>(days.size());
    std::map<std::int64_t, std::vector<std::int32_t>> expected;
    std::vector<std::int64_t> firstSeen;
    for (t.DayIndex = 0; t.DayIndex < t.DayCount; ++t.DayIndex) {
        const auto& codes = days[static_cast<std::size_t>(t.DayIndex)];
        for (std::size_t i = 0; i < codes.size(); ++i) {
            const std::int32_t count = 100 * t.DayIndex + static_cast<std::int32_t>(i) + 1;
            const std::int32_t index = t.SetDayChange(count, codes[i]);
            ASSERT_GE(index, 0);
            EXPECT_EQ(t.RangeList[index].Code, tables::GoodsCode(codes[i])) << "date " << t.DayIndex << " row " << i;
            auto& counts = expected[codes[i]];
            if (counts.empty()) {
                counts.assign(days.size(), 0);
                firstSeen.push_back(codes[i]);
            }
            counts[static_cast<std::size_t>(t.DayIndex)] = count;
        }
    }
    ASSERT_EQ(t.RangeList.size(), static_cast<std::int32_t>(firstSeen.size()));
    for (std::size_t i = 0; i < firstSeen.size(); ++i) {
        const RangeInfo& record = t.RangeList[static_cast<std::int32_t>(i)];
        EXPECT_EQ(record.Code, tables::GoodsCode(firstSeen[i]));
        EXPECT_EQ(record.DayChanges, expected[firstSeen[i]]) << "code " << firstSeen[i];
    }
}

// Three dates, three codes, one of them without a goods entry:
//            counts     price  sold values        sold total
//   A (10)   2  1  3    10     20  10    30       60
//   B (20)   4  3  0    2.5    10   7.5   0       17.5
//   C (30)   0  4  1    none    0   0     0        0
//   totals   6  8  4           30  17.5  30       77.5
TEST(ComputeRanges, HandComputedFigures) {
    WorkingTables t;
    t.DayCount = 3;
    const std::int32_t counts[3][3] = {{2, 1, 3}, {4, 3, 0}, {0, 4, 1}};
    const std::int64_t codes[3] = {10, 20, 30};
    for (t.DayIndex = 0; t.DayIndex < 3; ++t.DayIndex)
        for (int g = 0; g < 3; ++g) t.SetDayChange(counts[g][t.DayIndex], codes[g]);
    t.SetPrice(10, 10);
    t.SetPrice(20, 2.5);
    t.SetPrice(tables::kTotalsCode, 1000);  // a stray price under the totals code changes nothing

    tablestest::FakeProgress progress;
    t.ComputeRanges(progress);

    EXPECT_TRUE(t.RangeReady);
    EXPECT_THAT(progress.moves, ElementsAre("max 2", "pos 1", "pos 2", "pos 3"));
    ASSERT_EQ(t.RangeList.size(), 4);
    const RangeInfo& a = t.RangeList[0];
    const RangeInfo& b = t.RangeList[1];
    const RangeInfo& c = t.RangeList[2];
    const RangeInfo& total = t.RangeList[3];
    EXPECT_EQ(total.Code, tables::kTotalsCode);
    EXPECT_EQ(t.FindRange(tables::kTotalsCode), 3);

    auto sold = [](const RangeInfo& r) {
        std::vector<double> v;
        for (const auto& d : r.DayValues) v.push_back(d.SoldValue);
        return v;
    };
    auto ratios = [](const RangeInfo& r) {
        std::vector<double> v;
        for (const auto& d : r.DayValues) v.push_back(d.CountRatio);
        return v;
    };
    EXPECT_THAT(total.DayChanges, ElementsAre(6, 8, 4));
    EXPECT_THAT(sold(a), ElementsAre(20, 10, 30));
    EXPECT_THAT(sold(b), ElementsAre(10, 7.5, 0));
    EXPECT_THAT(sold(c), ElementsAre(0, 0, 0));
    EXPECT_THAT(sold(total), ElementsAre(30, 17.5, 30));
    EXPECT_EQ(a.SoldTotal, 60);
    EXPECT_EQ(b.SoldTotal, 17.5);
    EXPECT_EQ(c.SoldTotal, 0);
    EXPECT_EQ(total.SoldTotal, 77.5);

    // The start date keeps 0 in the goods records; the totals hold 1.
    EXPECT_THAT(ratios(a), Pointwise(DoubleEq(), {0.0, 1.0 / 8, 3.0 / 4}));
    EXPECT_THAT(ratios(b), Pointwise(DoubleEq(), {0.0, 3.0 / 8, 0.0}));
    EXPECT_THAT(ratios(c), Pointwise(DoubleEq(), {0.0, 4.0 / 8, 1.0 / 4}));
    EXPECT_THAT(ratios(total), ElementsAre(1, 1, 1));
    EXPECT_DOUBLE_EQ(a.LastCountRatio, 0.75);
    EXPECT_DOUBLE_EQ(b.LastCountRatio, 0);
    EXPECT_DOUBLE_EQ(c.LastCountRatio, 0.25);
    EXPECT_EQ(total.LastCountRatio, 1);
    EXPECT_DOUBLE_EQ(a.SalesRatio, 60 / 77.5);
    EXPECT_DOUBLE_EQ(b.SalesRatio, 17.5 / 77.5);
    EXPECT_EQ(c.SalesRatio, 0);
    EXPECT_EQ(total.SalesRatio, 1);

    // Once computed, a second call changes nothing.
    t.ComputeRanges(progress);
    EXPECT_EQ(t.RangeList.size(), 4);
}

TEST(ComputeRanges, NothingWithFewerThanTwoDatesOrWhenReady) {
    for (std::int32_t days : {1, 0, -3}) {
        SCOPED_TRACE(days);
        WorkingTables t;
        t.DayCount = days;
        if (days == 1) t.SetDayChange(5, 100);
        tablestest::FakeProgress progress;
        t.ComputeRanges(progress);
        EXPECT_FALSE(t.RangeReady);
        EXPECT_EQ(t.FindRange(tables::kTotalsCode), -1);
        EXPECT_TRUE(progress.moves.empty());
        if (days == 1) {
            EXPECT_THAT(t.RangeList[0].DayChanges, ElementsAre(5));
        }
    }
}

TEST(ComputeRanges, AllPricesZeroGivesZeroSalesRatios) {
    WorkingTables t;
    t.DayCount = 2;
    t.SetDayChange(3, 1);
    t.DayIndex = 1;
    t.SetDayChange(0, 1);  // the second date's total is 0 as well
    tablestest::FakeProgress progress;
    t.ComputeRanges(progress);
    ASSERT_EQ(t.RangeList.size(), 2);
    EXPECT_EQ(t.RangeList[0].SalesRatio, 0);
    EXPECT_EQ(t.RangeList[0].DayValues[1].CountRatio, 0);
    EXPECT_EQ(t.RangeList[1].SoldTotal, 0);
}

TEST(ClearRanges, EmptiesTheRangeButKeepsTheCounters) {
    WorkingTables t;
    t.DayCount = 2;
    t.SetDayChange(1, 10);
    t.DayIndex = 1;
    t.SetDayChange(1, 10);
    tablestest::FakeProgress progress;
    t.ComputeRanges(progress);
    ASSERT_TRUE(t.RangeReady);

    t.ClearRanges();
    EXPECT_FALSE(t.RangeReady);
    EXPECT_TRUE(t.RangeList.empty());
    EXPECT_EQ(t.FindRange(10), -1);
    EXPECT_EQ(t.FindRange(tables::kTotalsCode), -1);
    EXPECT_EQ(t.DayCount, 2);
    EXPECT_EQ(t.DayIndex, 1);
}

}  // namespace
