// The planogram's places and the stock rows against the in-memory server:
// the walk over the 96 places in numbering order, and which stock rows are
// goods and what their cells read as.

#include "support/InMemoryServer.h"
#include "support/TempDir.h"

#include "excel/ExcelCom.h"
#include "excel/Paths.h"
#include "tables/Planogram.h"
#include "tables/StockRows.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using excel::Variant;
using testsupport::FakeSheet;
using testsupport::InMemoryState;
using ::testing::ElementsAre;

TEST(PlanogramPlaces, WalksThe96PlacesByGroupShelfAndColumn) {
    const auto& places = tables::PlanogramPlaces();
    ASSERT_EQ(places.size(), 96u);

    std::set<std::pair<std::int32_t, std::int32_t>> cells;
    for (std::size_t i = 0; i < places.size(); ++i) {
        const tables::PlaceInfo& place = places[i];
        SCOPED_TRACE("place " + std::to_string(i + 1));
        EXPECT_EQ(place.Num, i + 1);
        // Each group's first column is B, K or T; 32 places a group, 8 a shelf.
        const std::int32_t groupFirst[] = {2, 11, 20};
        EXPECT_EQ(place.Col, groupFirst[i / 32] + static_cast<std::int32_t>(i % 8));
        EXPECT_EQ(place.Row, 8 + 3 * static_cast<std::int32_t>((i % 32) / 8));
        cells.insert({place.Col, place.Row});
    }
    EXPECT_EQ(cells.size(), 96u);  // no place twice

    // clang-format off
    const struct { std::uint16_t num; const char* col; std::int32_t row; } named[] = {
        {1, "B", 8}, {8, "I", 8}, {9, "B", 11}, {32, "I", 17},
        {33, "K", 8}, {43, "M", 11}, {64, "R", 17}, {65, "T", 8}, {96, "AA", 17},
    };
    // clang-format on
    for (const auto& n : named) {
        const tables::PlaceInfo& place = places[n.num - 1u];
        EXPECT_EQ(place.Col, excel::ColumnIndex(n.col)) << n.num;
        EXPECT_EQ(place.Row, n.row) << n.num;
    }
}

class StockRowsTest : public ::testing::Test {
protected:
    std::shared_ptr<InMemoryState> state = std::make_shared<InMemoryState>();
    // Cell by cell: the test pins which cells a row costs.
    excel::TExcel excel{testsupport::InMemoryServerFactory(state), excel::Transfer::PerCell};
    testsupport::TempDir dir;
    // Russian: the group separator would split a code of 100001.
    QLocale locale{QLocale::Russian, QLocale::Russia};

    void SetUp() override { ASSERT_TRUE(excel.Connect()); }

    void open(const FakeSheet& sheet) {
        const std::string path = dir.file("Склад.xls");
        InMemoryState::writeBookFile(excel::Utf8Path(path), sheet);
        ASSERT_TRUE(excel.OpenBook(path));
    }

    std::vector<std::string> cellReads() const {
        std::vector<std::string> reads;
        for (const std::string& call : state->calls())
            if (call.rfind("Application.get Cells(", 0) == 0) reads.push_back(call.substr(22));
        return reads;
    }
};

TEST_F(StockRowsTest, OnlyRowsWhoseNameCarriesTheMarkAreGoods) {
    struct Case {
        Variant name;
        std::optional<std::string> goods;
    };
    const Case cases[] = {
        {Variant("Тел. Nokia 3310"), "Тел. Nokia 3310"},
        {Variant("Смартфон Тел.Galaxy"), "Смартфон Тел.Galaxy"},  // anywhere in the name
        {Variant("\t Тел. Nokia "), "\t Тел. Nokia "},            // tested trimmed, kept as read
        {Variant("тел. nokia"), std::nullopt},                    // another letter case
        {Variant("ТЕЛ. NOKIA"), std::nullopt},
        {Variant("Тел Nokia"), std::nullopt},
        {Variant("Чехол Nokia"), std::nullopt},
        {Variant("2"), std::nullopt},  // the column-numbering row
        {Variant("   "), std::nullopt},
        {Variant(), std::nullopt},
        {Variant(3310.0), std::nullopt},
    };
    FakeSheet sheet;
    for (std::size_t i = 0; i < std::size(cases); ++i) sheet.values[{5 + static_cast<int>(i), 4}] = cases[i].name;
    open(sheet);

    tables::StockRowReader reader(excel, locale);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(reader.GoodsName(5 + static_cast<std::int32_t>(i)), cases[i].goods);
    }
    // Telling a goods row needs its name cell only.
    EXPECT_EQ(cellReads().size(), std::size(cases));
}

TEST_F(StockRowsTest, CodeAndCountCellsReadAsNumbersOrZero) {
    struct Case {
        Variant code, count;
        tables::GoodsCode expectedCode;
        std::int32_t expectedCount;
    };
    const Case cases[] = {
        {Variant(100001.0), Variant(3.0), tables::GoodsCode(100001), 3},
        {Variant("4600000000001"), Variant("12"), tables::GoodsCode(4600000000001), 12},
        {Variant("УТ-0001"), Variant(-4.0), tables::GoodsCode::OfText("УТ-0001"), -4},
        {Variant(), Variant(2.5), tables::GoodsCode::OfText(""), 0},
        {Variant(7.0), Variant("много"), tables::GoodsCode(7), 0},
        {Variant(8.0), Variant(), tables::GoodsCode(8), 0},
    };
    FakeSheet sheet;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const int row = 5 + static_cast<int>(i);
        sheet.values[{row, 1}] = cases[i].code;
        sheet.values[{row, 4}] = Variant("Тел. Nokia");
        sheet.values[{row, 16}] = cases[i].count;
    }
    open(sheet);

    tables::StockRowReader reader(excel, locale);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        const auto row = 5 + static_cast<std::int32_t>(i);
        EXPECT_EQ(reader.Code(row), cases[i].expectedCode);
        EXPECT_EQ(reader.Count(row), cases[i].expectedCount);
    }
    // Code, then count: columns A and P of the row.
    const std::vector<std::string> reads = cellReads();
    ASSERT_GE(reads.size(), 2u);
    EXPECT_THAT(std::vector<std::string>(reads.begin(), reads.begin() + 2), ElementsAre("5, 1)", "5, 16)"));
}

}  // namespace
