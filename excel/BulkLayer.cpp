#include "BulkLayer.h"

namespace excel {

namespace {

// Writes wait until this many cells are buffered: a report of 50,000 rows
// and 90 dates has 14 million cells, which must not all sit in memory.
constexpr std::size_t kMaxPendingCells = 1 << 16;

bool isFormulaText(const Variant& formula) {
    return formula.isText() && !formula.asText().empty() && formula.asText().front() == '=';
}

}  // namespace

BulkLayer::BulkLayer(ServerAccess server, Transfer transfer) : server_(std::move(server)), transfer_(transfer) {}

void BulkLayer::SetTransfer(Transfer transfer) {
    Before(ServerCall::ChangesSheet);
    transfer_ = transfer;
}

void BulkLayer::Before(ServerCall call) {
    flushWrites();
    if (call == ServerCall::ChangesSheet) {
        dropSnapshot();
        activeSheet_.reset();
    }
}

Variant BulkLayer::Read(std::int32_t row, std::int32_t column) {
    if (transfer_ == Transfer::Bulk) {
        if (const Variant* value = cached(row, column)) return *value;
        // From the server, which must hold every earlier write first.
        flushWrites();
        if (snapshotState_ == SnapshotState::None) {
            fetchSnapshot();
            if (const Variant* value = snapshot_.Find(row, column)) return *value;
        }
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
        return Variant(std::string());
    }
}

void BulkLayer::writeCell(std::int32_t row, std::int32_t column, const Variant& value) {
    try {
        cell(row, column)->put("Value", value);
    } catch (...) {
    }
}

DispatchPtr BulkLayer::activeSheet() {
    if (!activeSheet_) activeSheet_ = ObjectOf(server_()->get("ActiveSheet"), "ActiveSheet");
    return activeSheet_;
}

std::int64_t BulkLayer::cellKey(std::int32_t row, std::int32_t column) {
    return (std::int64_t{row} << 32) | static_cast<std::uint32_t>(column);
}

const Variant* BulkLayer::cached(std::int32_t row, std::int32_t column) {
    if (snapshotState_ != SnapshotState::Valid) return nullptr;
    const Variant* value = snapshot_.Find(row, column);
    if (!value || written_.empty()) return value;
    // A written cell holds its new value on the server; a formula cell may
    // have been changed by any write.
    if (written_.count(cellKey(row, column)) != 0) return nullptr;
    if (mayHoldFormula(row, column)) return nullptr;
    return value;
}

bool BulkLayer::mayHoldFormula(std::int32_t row, std::int32_t column) {
    if (formulaState_ == FormulaState::Unknown) findFormulas();
    switch (formulaState_) {
    case FormulaState::None: return false;
    case FormulaState::Some:
        return formulaCells_[static_cast<std::size_t>(row - snapshot_.firstRow()) *
                                 static_cast<std::size_t>(snapshot_.columns()) +
                             static_cast<std::size_t>(column - snapshot_.firstColumn())];
    default: return true;
    }
}

DispatchPtr BulkLayer::range(std::int32_t firstRow, std::int32_t firstColumn, std::int32_t rows,
                             std::int32_t columns) {
    const DispatchPtr sheet = activeSheet();
    const Variant first = sheet->get("Cells", Args{Variant(firstRow), Variant(firstColumn)});
    const Variant last = sheet->get("Cells", Args{Variant(firstRow + rows - 1), Variant(firstColumn + columns - 1)});
    return ObjectOf(sheet->get("Range", Args{first, last}), "Range");
}

void BulkLayer::findFormulas() {
    // Whatever cannot be learnt counts as a formula: such a cell is read
    // from the server, which is slower but never wrong.
    formulaState_ = FormulaState::All;
    try {
        const DispatchPtr area =
            range(snapshot_.firstRow(), snapshot_.firstColumn(), snapshot_.rows(), snapshot_.columns());
        // True or False for the whole range, Null when it is mixed.
        const Variant hasFormula = area->get("HasFormula");
        if (hasFormula.kind() == VariantKind::Bool) {
            formulaState_ = hasFormula.asBool() ? FormulaState::All : FormulaState::None;
            return;
        }
        if (!hasFormula.isNull()) return;
        const Variant formulas = area->get("Formula");
        const auto rows = static_cast<std::size_t>(snapshot_.rows());
        const auto columns = static_cast<std::size_t>(snapshot_.columns());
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
        formulaCells_ = std::move(cells);
        formulaState_ = FormulaState::Some;
    } catch (...) {
    }
}

void BulkLayer::noteWrite(std::int32_t row, std::int32_t column) {
    if (snapshotState_ != SnapshotState::Valid) return;
    written_.insert(cellKey(row, column));
    // A sheet written all over is fetched again rather than tracked.
    if (written_.size() > kMaxPendingCells) dropSnapshot();
}

void BulkLayer::dropSnapshot() {
    snapshot_ = CellSnapshot();
    snapshotState_ = SnapshotState::None;
    written_.clear();
    formulaState_ = FormulaState::Unknown;
    formulaCells_.clear();
}

void BulkLayer::fetchSnapshot() {
    dropSnapshot();
    try {
        const DispatchPtr used = ObjectOf(activeSheet()->get("UsedRange"), "UsedRange");
        // The size first: a used range inflated to a million rows is read
        // cell by cell rather than as one array.
        const std::int32_t rows = ObjectOf(used->get("Rows"), "Rows")->get("Count").toInt32();
        const std::int32_t columns = ObjectOf(used->get("Columns"), "Columns")->get("Count").toInt32();
        if (!FitsOneTransfer(rows, columns)) throw DispatchError("UsedRange: too many cells for one call");
        Variant values = used->get("Value");
        const std::int32_t firstRow = used->get("Row").toInt32();
        const std::int32_t firstColumn = used->get("Column").toInt32();
        if (values.kind() == VariantKind::Array && values.asArray().empty())
            throw DispatchError("UsedRange: an empty array");
        snapshot_ = CellSnapshot(firstRow, firstColumn, std::move(values));
        snapshotState_ = SnapshotState::Valid;
    } catch (...) {
        // Until the active sheet changes, cells are read one by one.
        snapshot_ = CellSnapshot();
        snapshotState_ = SnapshotState::Failed;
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
        return false;
    }
}

}  // namespace excel
