#include "BulkLayer.h"

namespace excel {

namespace {

// Writes wait until this many cells are buffered: a report of 50,000 rows
// and 90 dates has 14 million cells, which must not all sit in memory.
constexpr std::size_t kMaxPendingCells = 1 << 16;

// A used area up to this size is read in one call; a larger one column by
// column as reads need them. A stock table has sixteen columns of which an
// operation reads three, a sales or price list three of which it reads two:
// a column costs a few calls, an unread cell about a microsecond and a half
// of the office's time, so a list of a few thousand rows is already cheaper
// by columns.
constexpr std::int64_t kMaxWholeAreaCells = 1 << 13;

// "D12": the cell as the user finds it on the sheet.
std::string cellAddress(std::int32_t row, std::int32_t column) {
    std::string letters;
    for (std::int64_t rest = column; rest > 0; rest = (rest - 1) / 26)
        letters.insert(letters.begin(), static_cast<char>('A' + (rest - 1) % 26));
    return (letters.empty() ? "column " + std::to_string(column) + " " : letters) + std::to_string(row);
}

bool isFormulaText(const Variant& formula) {
    return formula.isText() && !formula.asText().empty() && formula.asText().front() == '=';
}

}  // namespace

BulkLayer::BulkLayer(ServerAccess server, Transfer transfer) : server_(std::move(server)), transfer_(transfer) {}

void BulkLayer::SetTransfer(Transfer transfer) {
    Before(BeforeCall::SendWritesForgetCells);
    transfer_ = transfer;
}

void BulkLayer::Before(BeforeCall before) {
    if (before == BeforeCall::KeepWrites) return;
    flushWrites();
    if (before == BeforeCall::SendWritesForgetCells) {
        dropSnapshot();
        activeSheet_.reset();
    }
}

Variant BulkLayer::Read(std::int32_t row, std::int32_t column) {
    if (transfer_ == Transfer::Bulk) {
        if (snapshotState_ == SnapshotState::None) {
            flushWrites();  // the snapshot must see every earlier write
            fetchUsedArea();
        }
        if (knownEmpty(row, column)) return Variant();
        if (Area* area = areaFor(row, column))
            if (const Variant* value = cached(*area, row, column)) return *value;
        // From the server, which must hold every earlier write first.
        flushWrites();
    }
    return readCell(row, column);
}

void BulkLayer::Write(std::int32_t row, std::int32_t column, const Variant& value) {
    if (transfer_ == Transfer::Bulk) {
        noteWrite(row, column);
        if (InsideSheet(row, column) && PendingWrites::Bufferable(value)) {
            pending_.Add(row, column, value);
            if (pending_.size() >= kMaxPendingCells) flushWrites();
            return;
        }
    }
    // Cell by cell, after what waits, so that the last write of a cell wins.
    flushWrites();
    writeCell(row, column, value);
}

DispatchPtr BulkLayer::cell(std::int32_t row, std::int32_t column) {
    return ObjectOf(server_()->get("Cells", Args{Variant(row), Variant(column)}), "Cells");
}

Variant BulkLayer::readCell(std::int32_t row, std::int32_t column) {
    try {
        return cell(row, column)->get("Value");
    } catch (...) {
        RethrowIfServerGone();
        throw failure("cell " + cellAddress(row, column) + " could not be read: ");
    }
}

void BulkLayer::writeCell(std::int32_t row, std::int32_t column, const Variant& value) {
    try {
        cell(row, column)->put("Value", value);
    } catch (...) {
        RethrowIfServerGone();
        throw failure("cell " + cellAddress(row, column) + " could not be written: ");
    }
}

RunEndingFailure BulkLayer::failure(const std::string& what) {
    const std::string reason = CurrentFailureText();
    if (onFailure_) onFailure_(what + reason);
    return RunEndingFailure(what + reason);
}

void BulkLayer::Discard() {
    pending_.Clear();
    dropSnapshot();
    activeSheet_.reset();
}

DispatchPtr BulkLayer::activeSheet() {
    if (!activeSheet_) activeSheet_ = ObjectOf(server_()->get("ActiveSheet"), "ActiveSheet");
    return activeSheet_;
}

std::int64_t BulkLayer::cellKey(std::int32_t row, std::int32_t column) {
    return (std::int64_t{row} << 32) | static_cast<std::uint32_t>(column);
}

BulkLayer::Area* BulkLayer::areaFor(std::int32_t row, std::int32_t column) {
    if (snapshotState_ == SnapshotState::Whole) return &areas_.front();
    if (snapshotState_ != SnapshotState::Columns) return nullptr;
    // Outside the used area, written since it was read or beyond the sheet: the server decides.
    if (!insideUsedArea(row, column)) return nullptr;
    auto found = columnAreas_.find(column);
    if (found == columnAreas_.end()) {
        flushWrites();
        fetchColumn(column);
        found = columnAreas_.find(column);
    }
    return found->second < 0 ? nullptr : &areas_[static_cast<std::size_t>(found->second)];
}

const Variant* BulkLayer::cached(Area& area, std::int32_t row, std::int32_t column) {
    const Variant* value = area.values.Find(row, column);
    if (!value || writeCount_ == area.writesAtFetch) return value;
    // A written cell holds its new value on the server; a formula cell may
    // have been changed by any write.
    if (written_.count(cellKey(row, column)) != 0) return nullptr;
    if (mayHoldFormula(area, row, column)) return nullptr;
    return value;
}

bool BulkLayer::mayHoldFormula(Area& area, std::int32_t row, std::int32_t column) {
    if (area.formulas == FormulaState::Unknown) findFormulas(area);
    switch (area.formulas) {
    case FormulaState::None: return false;
    case FormulaState::Some:
        return area.formulaCells[static_cast<std::size_t>(row - area.values.firstRow()) *
                                     static_cast<std::size_t>(area.values.columns()) +
                                 static_cast<std::size_t>(column - area.values.firstColumn())];
    default: return true;
    }
}

DispatchPtr BulkLayer::range(std::int32_t firstRow, std::int32_t firstColumn, std::int32_t rows, std::int32_t columns) {
    const DispatchPtr sheet = activeSheet();
    const Variant first = sheet->get("Cells", Args{Variant(firstRow), Variant(firstColumn)});
    const Variant last = sheet->get("Cells", Args{Variant(firstRow + rows - 1), Variant(firstColumn + columns - 1)});
    return ObjectOf(sheet->get("Range", Args{first, last}), "Range");
}

void BulkLayer::findFormulas(Area& area) {
    // Whatever cannot be learnt counts as a formula: such a cell is read
    // from the server, which is slower but never wrong.
    area.formulas = FormulaState::All;
    const CellSnapshot& values = area.values;
    try {
        const DispatchPtr rectangle = range(values.firstRow(), values.firstColumn(), values.rows(), values.columns());
        // True or False for the whole range, Null when it is mixed.
        const Variant hasFormula = rectangle->get("HasFormula");
        if (hasFormula.kind() == VariantKind::Bool) {
            area.formulas = hasFormula.asBool() ? FormulaState::All : FormulaState::None;
            return;
        }
        if (!hasFormula.isNull()) return;
        const Variant formulas = rectangle->get("Formula");
        const auto rows = static_cast<std::size_t>(values.rows());
        const auto columns = static_cast<std::size_t>(values.columns());
        std::vector<bool> cells(rows * columns, false);
        if (formulas.kind() == VariantKind::Array) {
            const VariantArray& array = formulas.asArray();
            if (static_cast<std::size_t>(array.rows()) != rows || static_cast<std::size_t>(array.columns()) != columns)
                return;
            for (std::size_t r = 0; r < rows; ++r)
                for (std::size_t c = 0; c < columns; ++c)
                    cells[r * columns + c] = isFormulaText(array.at(static_cast<int>(r), static_cast<int>(c)));
        } else {
            if (rows * columns != 1) return;
            cells[0] = isFormulaText(formulas);
        }
        area.formulaCells = std::move(cells);
        area.formulas = FormulaState::Some;
    } catch (...) {
        RethrowIfServerGone();
    }
}

bool BulkLayer::knownEmpty(std::int32_t row, std::int32_t column) const {
    if (snapshotState_ != SnapshotState::Whole && snapshotState_ != SnapshotState::Columns) return false;
    if (!InsideSheet(row, column)) return false;  // the server's own answer, an error among them
    return !insideUsedArea(row, column) && written_.count(cellKey(row, column)) == 0;
}

bool BulkLayer::insideUsedArea(std::int32_t row, std::int32_t column) const {
    return row >= usedFirstRow_ && row - usedFirstRow_ < usedRows_ && column >= usedFirstColumn_ &&
           column - usedFirstColumn_ < usedColumns_;
}

void BulkLayer::noteWrite(std::int32_t row, std::int32_t column) {
    // Nothing read yet that the write could make old. The used area counts
    // too: a cell written outside it is no longer known to be empty.
    if (snapshotState_ != SnapshotState::Whole && snapshotState_ != SnapshotState::Columns) return;
    ++writeCount_;
    written_.insert(cellKey(row, column));
    // A sheet written all over is fetched again rather than tracked.
    if (written_.size() > kMaxPendingCells) dropSnapshot();
}

void BulkLayer::dropSnapshot() {
    snapshotState_ = SnapshotState::None;
    areas_.clear();
    columnAreas_.clear();
    written_.clear();
    writeCount_ = 0;
}

void BulkLayer::fetchUsedArea() {
    dropSnapshot();
    try {
        const DispatchPtr used = ObjectOf(activeSheet()->get("UsedRange"), "UsedRange");
        // The size first: a used range inflated to a million rows is read
        // cell by cell rather than as one array.
        const std::int32_t rows = ObjectOf(used->get("Rows"), "Rows")->get("Count").toInt32();
        const std::int32_t columns = ObjectOf(used->get("Columns"), "Columns")->get("Count").toInt32();
        if (!FitsOneTransfer(rows, columns)) throw DispatchError("UsedRange: too many cells for one call");
        usedFirstRow_ = used->get("Row").toInt32();
        usedFirstColumn_ = used->get("Column").toInt32();
        usedRows_ = rows;
        usedColumns_ = columns;
        if (std::int64_t{rows} * columns > kMaxWholeAreaCells) {
            snapshotState_ = SnapshotState::Columns;
            return;
        }
        Variant values = used->get("Value");
        if (values.kind() == VariantKind::Array && values.asArray().empty())
            throw DispatchError("UsedRange: an empty array");
        areas_.push_back(
            {CellSnapshot(usedFirstRow_, usedFirstColumn_, std::move(values)), writeCount_, FormulaState::Unknown, {}});
        snapshotState_ = SnapshotState::Whole;
    } catch (...) {
        RethrowIfServerGone();
        // Until the active sheet changes, cells are read one by one.
        dropSnapshot();
        snapshotState_ = SnapshotState::Failed;
    }
}

void BulkLayer::fetchColumn(std::int32_t column) {
    try {
        Variant values = range(usedFirstRow_, column, usedRows_, 1)->get("Value");
        const bool fits = values.kind() == VariantKind::Array
                              ? values.asArray().rows() == usedRows_ && values.asArray().columns() == 1
                              : usedRows_ == 1;
        if (!fits) throw DispatchError("Range.Value: not the column asked for");
        columnAreas_[column] = static_cast<std::ptrdiff_t>(areas_.size());
        areas_.push_back(
            {CellSnapshot(usedFirstRow_, column, std::move(values)), writeCount_, FormulaState::Unknown, {}});
    } catch (...) {
        RethrowIfServerGone();
        columnAreas_[column] = -1;  // this column cell by cell
    }
}

void BulkLayer::flushWrites() {
    if (pending_.empty()) return;
    for (const CellBlock& block : pending_.TakeBlocks(kMaxPendingCells)) {
        if (putBlock(block)) continue;
        for (int r = 0; r < block.values.rows(); ++r)
            for (int c = 0; c < block.values.columns(); ++c)
                writeCell(block.firstRow + r, block.firstColumn + c, block.values.at(r, c));
    }
}

bool BulkLayer::putBlock(const CellBlock& block) {
    if (block.values.rows() == 1 && block.values.columns() == 1) return false;  // one call less per cell
    try {
        range(block.firstRow, block.firstColumn, block.values.rows(), block.values.columns())
            ->put("Value", Variant(block.values));
        return true;
    } catch (...) {
        RethrowIfServerGone();
        return false;
    }
}

}  // namespace excel
