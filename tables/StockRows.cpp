/*
 * Fetches one cell at a time from a stock row, turns it into text under a single regional format,
 * and reads a goods name, code or count out of that text.
 */
#include "StockRows.h"

#include "tables/RegionalFormat.h"

namespace tables {

namespace {

const char* const kCodeColumn = "A";
const char* const kNameColumn = "D";
const char* const kCountColumn = "P";

}  // namespace

bool IsGoodsName(const std::string& name) { return excel::TrimControl(name).find(kGoodsMark) != std::string::npos; }

// The format is derived once, here; the server is kept by reference and must outlive the reader.
StockRowReader::StockRowReader(excel::TExcel& excel, const QLocale& locale)
    : excel_(excel), format_(RegionalTextFormat(locale)) {}

std::optional<std::string> StockRowReader::GoodsName(std::int32_t row) {
    std::string name = text(kNameColumn, row);
    if (!IsGoodsName(name)) return std::nullopt;
    return name;
}

GoodsCode StockRowReader::Code(std::int32_t row) { return ReadGoodsCode(text(kCodeColumn, row)); }

std::int32_t StockRowReader::Count(std::int32_t row) { return ParseInt32(text(kCountColumn, row)); }

std::string StockRowReader::text(const char* column, std::int32_t row) {
    return excel::CellText(excel_.GetCell(excel::Variant(column), row), format_);
}

}  // namespace tables
