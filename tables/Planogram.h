#pragma once

// The planogram of the shop window: where its 96 places lie on the sheet,
// the walk over them in numbering order, and their three cells (number, goods
// name, price) read and written on the active sheet of an open planogram.

#include "excel/ExcelCom.h"
#include "excel/Variant.h"
#include "tables/Records.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>

namespace tables {

// Three column groups of eight columns (B to I, K to R, T to AA), four
// shelves, three rows a place.
inline constexpr const char* kPlanogramGroups[] = {"B", "K", "T"};
inline constexpr std::int32_t kPlanogramShelves[] = {8, 11, 14, 17};
inline constexpr std::int32_t kPlacesPerShelf = 8;
inline constexpr std::size_t kPlanogramPlaces =
    std::size(kPlanogramGroups) * std::size(kPlanogramShelves) * kPlacesPerShelf;

// The places in numbering order: by group, then shelf, then column from left
// to right; Num runs from 1 to 96 over every position, occupied or not, and
// Row is the place's first row (its number).
const std::array<PlaceInfo, kPlanogramPlaces>& PlanogramPlaces();

// The cells of places on the active sheet. Columns are addressed by number,
// one server call a cell.
class PlanogramSheet {
public:
    // The format turns the cells read into text; writing needs none.
    explicit PlanogramSheet(excel::TExcel& excel, excel::TextFormat format = {});

    // The text of the place's first cell, not trimmed: empty for a free
    // place, a text of blanks still marks an occupied one.
    std::string NumberText(const PlaceInfo& place);
    // The text of the goods name cell, not trimmed.
    std::string NameText(const PlaceInfo& place);

    // An empty text into the place's three cells, top down.
    void Clear(const PlaceInfo& place);

    void WriteNumber(const PlaceInfo& place);
    void WriteName(const PlaceInfo& place, const std::string& name);
    void WritePrice(const PlaceInfo& place, double price);
    // The interior colour of the price cell (red in the low byte).
    void ColorPrice(const PlaceInfo& place, std::int32_t color);

private:
    std::string text(const PlaceInfo& place, std::int32_t rowOffset);

    excel::TExcel& excel_;
    excel::TextFormat format_;
};

}  // namespace tables
