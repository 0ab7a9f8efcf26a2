#pragma once

// The bulk layer of the adapter: the used area of the active sheet as one
// bulk read brought it, and the cell writes not yet sent, which leave as
// rectangular blocks. A round trip to the server costs as much as moving a
// thousand cells in one call, so both sides move whole areas.

#include "Variant.h"

#include <cstdint>
#include <vector>

namespace excel {

// The largest sheet the servers offer; a cell outside it is never cached
// or buffered, so that the server refuses it as it would cell by cell.
inline constexpr std::int32_t kSheetRows = 1048576;
inline constexpr std::int32_t kSheetColumns = 16384;
// The sheet of the old binary format (.xls).
inline constexpr std::int32_t kXlsSheetRows = 65536;
inline constexpr std::int32_t kXlsSheetColumns = 256;

// The most cells that move in one bulk call. A used range that the server
// inflated (formatting down to the last row) would otherwise come as one
// array of millions of cells and exhaust the memory of both processes; such
// a sheet is read cell by cell instead.
inline constexpr std::int64_t kMaxBulkCells = 5'000'000;

bool InsideSheet(std::int32_t row, std::int32_t column);
// Whether a rectangle of that many rows and columns may move in one call.
bool FitsOneTransfer(std::int64_t rows, std::int64_t columns);

// The values of one rectangle of the active sheet, as the server gave them.
class CellSnapshot {
public:
    CellSnapshot() = default;
    // Rows and columns 1-based; a value that is no array is a single cell
    // (Excel's Value of a one-cell range is a plain value).
    CellSnapshot(std::int32_t firstRow, std::int32_t firstColumn, Variant value);

    // The cached value of the cell, or nullptr when it lies outside.
    const Variant* Find(std::int32_t row, std::int32_t column) const;

    std::int32_t firstRow() const { return firstRow_; }
    std::int32_t firstColumn() const { return firstColumn_; }
    std::int32_t rows() const { return single_ ? 1 : value_.asArray().rows(); }
    std::int32_t columns() const { return single_ ? 1 : value_.asArray().columns(); }

private:
    std::int32_t firstRow_ = 0;
    std::int32_t firstColumn_ = 0;
    bool single_ = true;
    Variant value_;  // the single cell, or the array of the rectangle
};

// A rectangle of values to put in one call; rows and columns 1-based.
struct CellBlock {
    std::int32_t firstRow = 0;
    std::int32_t firstColumn = 0;
    VariantArray values;
};

// Writes in the order they were made; a later write of a cell replaces an
// earlier one. Only cells that were written appear in the blocks: a gap
// inside a rectangle splits it, so nothing unwritten is ever overwritten.
class PendingWrites {
public:
    // Values that a block can carry as they are: the scalar kinds of a cell.
    static bool Bufferable(const Variant& value);

    void Add(std::int32_t row, std::int32_t column, Variant value);
    std::size_t size() const { return cells_.size(); }
    bool empty() const { return cells_.empty(); }
    void Clear() { cells_.clear(); }

    // The writes as blocks of at most maxCells cells each, and the buffer
    // emptied. Runs of consecutive columns in a row become one block row;
    // runs of the same columns in consecutive rows become one block.
    std::vector<CellBlock> TakeBlocks(std::size_t maxCells);

private:
    struct Cell {
        std::int32_t row;
        std::int32_t column;
        Variant value;
    };
    std::vector<Cell> cells_;
};

}  // namespace excel
