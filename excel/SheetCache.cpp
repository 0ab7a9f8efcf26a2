#include "SheetCache.h"

#include <algorithm>
#include <map>
#include <utility>

namespace excel {

bool InsideSheet(std::int32_t row, std::int32_t column) {
    return row >= 1 && row <= kSheetRows && column >= 1 && column <= kSheetColumns;
}

bool FitsOneTransfer(std::int64_t rows, std::int64_t columns) {
    // Each factor within the sheet first: the product cannot overflow then.
    if (rows < 1 || columns < 1 || rows > kSheetRows || columns > kSheetColumns) return false;
    return rows * columns <= kMaxBulkCells;
}

CellSnapshot::CellSnapshot(std::int32_t firstRow, std::int32_t firstColumn, Variant value)
    : firstRow_(firstRow),
      firstColumn_(firstColumn),
      single_(value.kind() != VariantKind::Array),
      value_(std::move(value)) {}  // an array is shared, not copied: it may hold a million cells

const Variant* CellSnapshot::Find(std::int32_t row, std::int32_t column) const {
    // 64-bit differences: a row near the 32-bit limit must not wrap inside.
    const std::int64_t r = std::int64_t{row} - firstRow_;
    const std::int64_t c = std::int64_t{column} - firstColumn_;
    if (r < 0 || c < 0 || r >= rows() || c >= columns()) return nullptr;
    if (single_) return &value_;
    return &value_.asArray().at(static_cast<int>(r), static_cast<int>(c));
}

bool PendingWrites::Bufferable(const Variant& value) {
    switch (value.kind()) {
    case VariantKind::Empty:
    case VariantKind::Bool:
    case VariantKind::Byte:
    case VariantKind::Int32:
    case VariantKind::Double:
    case VariantKind::Date:
    case VariantKind::Text:
    case VariantKind::Error: return true;
    default: return false;  // null, objects, arrays, the omitted marker
    }
}

void PendingWrites::Add(std::int32_t row, std::int32_t column, Variant value) {
    cells_.push_back({row, column, std::move(value)});
}

namespace {

// One row's run of consecutive written columns: cells [begin, end) of the
// sorted buffer.
struct Run {
    std::int32_t row;
    std::int32_t firstColumn;
    std::int32_t lastColumn;
    std::size_t begin;
};

struct OpenBlock {
    std::int32_t firstRow;
    std::int32_t lastRow;
    std::vector<std::size_t> runs;  // first cell of each row's run
};

}  // namespace

std::vector<CellBlock> PendingWrites::TakeBlocks(std::size_t maxCells) {
    std::vector<Cell> cells = std::move(cells_);
    cells_.clear();
    if (maxCells == 0) maxCells = 1;

    // Sorted by cell; among writes of one cell the last one made is kept.
    // Reports are written row by row, in order: those need no sort, which
    // moves every value a dozen times and more.
    const auto byCell = [](const Cell& a, const Cell& b) {
        return a.row != b.row ? a.row < b.row : a.column < b.column;
    };
    if (!std::is_sorted(cells.begin(), cells.end(), byCell)) std::stable_sort(cells.begin(), cells.end(), byCell);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (kept > 0 && cells[kept - 1].row == cells[i].row && cells[kept - 1].column == cells[i].column)
            cells[kept - 1] = std::move(cells[i]);
        else if (kept != i) cells[kept++] = std::move(cells[i]);
        else ++kept;
    }
    cells.resize(kept);

    std::vector<Run> runs;
    for (std::size_t i = 0; i < cells.size();) {
        std::size_t j = i + 1;
        while (j < cells.size() && cells[j].row == cells[i].row && cells[j].column == cells[j - 1].column + 1 &&
               j - i < maxCells)
            ++j;
        runs.push_back({cells[i].row, cells[i].column, cells[j - 1].column, i});
        i = j;
    }

    std::vector<CellBlock> blocks;
    auto emit = [&](const std::pair<std::int32_t, std::int32_t>& span, OpenBlock& open) {
        const int width = span.second - span.first + 1;
        CellBlock block{open.firstRow, span.first, VariantArray(static_cast<int>(open.runs.size()), width)};
        for (std::size_t r = 0; r < open.runs.size(); ++r)
            for (int c = 0; c < width; ++c)
                block.values.at(static_cast<int>(r), c) =
                    std::move(cells[open.runs[r] + static_cast<std::size_t>(c)].value);
        blocks.push_back(std::move(block));
    };

    std::map<std::pair<std::int32_t, std::int32_t>, OpenBlock> open;  // by column span
    for (const Run& run : runs) {
        const std::pair<std::int32_t, std::int32_t> span{run.firstColumn, run.lastColumn};
        const auto width = static_cast<std::size_t>(run.lastColumn - run.firstColumn + 1);
        const auto found = open.find(span);
        if (found != open.end()) {
            OpenBlock& block = found->second;
            if (block.lastRow + 1 == run.row && (block.runs.size() + 1) * width <= maxCells) {
                block.lastRow = run.row;
                block.runs.push_back(run.begin);
                continue;
            }
            emit(span, block);
            open.erase(found);
        }
        open.emplace(span, OpenBlock{run.row, run.row, {run.begin}});
    }
    for (auto& [span, block] : open) emit(span, block);
    return blocks;
}

}  // namespace excel
