/*
 * Builds the table of planogram places once and turns a place plus a row offset into single-cell
 * reads and writes. The offsets 0, 1 and 2 pick number, name and price, and reads go through one
 * helper that applies the stored text format. Nothing is cached, so each call acts on whatever
 * sheet is active then.
 */
#include "Planogram.h"

#include <utility>

namespace tables {

namespace {

constexpr std::int32_t kNameRow = 1;
constexpr std::int32_t kPriceRow = 2;

std::array<PlaceInfo, kPlanogramPlaces> walkPlaces() {
    std::array<PlaceInfo, kPlanogramPlaces> places{};
    // Runs on across all three loops, so Num follows the walk: the second place on shelf 11 of
    // group K has i = 32 + 8 + 1 = 41, hence Num 42, column 12.
    std::size_t i = 0;
    for (const char* group : kPlanogramGroups) {
        const std::int32_t base = excel::ColumnIndex(group) - 1;
        for (const std::int32_t row : kPlanogramShelves)
            for (std::int32_t k = 1; k <= kPlacesPerShelf; ++k, ++i)
                places[i] = {base + k, row, static_cast<std::uint16_t>(i + 1)};
    }
    return places;
}

}  // namespace

const std::array<PlaceInfo, kPlanogramPlaces>& PlanogramPlaces() {
    // Built on the first call; the reference stays valid until the program's static objects are
    // destroyed.
    static const std::array<PlaceInfo, kPlanogramPlaces> places = walkPlaces();
    return places;
}

PlanogramSheet::PlanogramSheet(excel::TExcel& excel, excel::TextFormat format)
    : excel_(excel), format_(std::move(format)) {}

std::string PlanogramSheet::NumberText(const PlaceInfo& place) { return text(place, 0); }

std::string PlanogramSheet::NameText(const PlaceInfo& place) { return text(place, kNameRow); }

void PlanogramSheet::Clear(const PlaceInfo& place) {
    // The bound relies on the price being the last row: a place at row 8 clears 8, 9 and 10.
    for (std::int32_t r = 0; r <= kPriceRow; ++r)
        excel_.SetCell(excel::Variant(place.Col), place.Row + r, excel::Variant(std::string()));
}

void PlanogramSheet::WriteNumber(const PlaceInfo& place) {
    excel_.SetCell(excel::Variant(place.Col), place.Row, excel::Variant(static_cast<std::int32_t>(place.Num)));
}

void PlanogramSheet::WriteName(const PlaceInfo& place, const std::string& name) {
    excel_.SetCell(excel::Variant(place.Col), place.Row + kNameRow, excel::Variant(name));
}

void PlanogramSheet::WritePrice(const PlaceInfo& place, double price) {
    excel_.SetCell(excel::Variant(place.Col), place.Row + kPriceRow, excel::Variant(price));
}

void PlanogramSheet::ColorPrice(const PlaceInfo& place, std::int32_t color) {
    excel_.SetCellColor(place.Col, place.Row + kPriceRow, color);
}

std::string PlanogramSheet::text(const PlaceInfo& place, std::int32_t rowOffset) {
    return excel::CellText(excel_.GetCell(excel::Variant(place.Col), place.Row + rowOffset), format_);
}

}  // namespace tables
