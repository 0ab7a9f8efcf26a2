#pragma once

// The cells of the active sheet on their way to and from the server. Cell by
// cell, every read and write is one call. In bulk, the used area is read in
// one call and reads are answered from it, and writes wait and leave as
// rectangular blocks. One rule keeps the two modes' results the same: no
// answer ever depends on a write that has not reached the server, and no
// cached value is given out once a write could have changed it.
//
// The adapter passes every other server call through Before(), which sends
// what waits and, for a call that may change the active sheet, forgets what
// was cached; so a member added later cannot get this wrong.

#include "Dispatch.h"
#include "SheetCache.h"

#include <cstdint>
#include <functional>
#include <unordered_set>
#include <vector>

namespace excel {

// How cells cross to the server. PerCell: one call per GetCell and SetCell,
// exactly the member calls listed beside each operation. Bulk: as above;
// the program ships with it.
enum class Transfer { PerCell, Bulk };

// What a server call other than a cell's read or write does to the cells.
enum class ServerCall {
    // Depends on the cells of the active sheet or their formatting (save,
    // colour, last row): the waiting writes leave first.
    SeesCells,
    // May make another sheet active or end the server (open, new, close,
    // connect, disconnect, a change of mode): the waiting writes leave first
    // and the cached cells are forgotten.
    ChangesSheet,
};

class BulkLayer {
public:
    // The application object of the running server; throws when there is none.
    using ServerAccess = std::function<DispatchPtr()>;

    BulkLayer(ServerAccess server, Transfer transfer);

    // The value of a cell, as a read of that one cell from the server would
    // give it now. A failing server reads as an empty text.
    Variant Read(std::int32_t row, std::int32_t column);
    // Writes the cell, at once or before anything that could see it.
    void Write(std::int32_t row, std::int32_t column, const Variant& value);

    // The step before every other server call of the adapter.
    void Before(ServerCall call);

    // Switching sends the writes that wait and forgets the cached cells.
    void SetTransfer(Transfer transfer);
    Transfer transfer() const { return transfer_; }

private:
    enum class SnapshotState { None, Valid, Failed };
    // Which cells of the snapshot hold formulas, asked for the first time a
    // cached cell is read after a write: until then the snapshot is exact.
    enum class FormulaState { Unknown, None, Some, All };

    Variant readCell(std::int32_t row, std::int32_t column);
    void writeCell(std::int32_t row, std::int32_t column, const Variant& value);
    DispatchPtr cell(std::int32_t row, std::int32_t column);
    DispatchPtr activeSheet();
    // Range(Cells(first), Cells(last)) of the active sheet.
    DispatchPtr range(std::int32_t firstRow, std::int32_t firstColumn, std::int32_t rows, std::int32_t columns);

    static std::int64_t cellKey(std::int32_t row, std::int32_t column);
    // The cached value of the cell if it is still what the server holds.
    const Variant* cached(std::int32_t row, std::int32_t column);
    bool mayHoldFormula(std::int32_t row, std::int32_t column);
    void findFormulas();
    void noteWrite(std::int32_t row, std::int32_t column);
    void fetchSnapshot();
    void dropSnapshot();
    void flushWrites();
    bool putBlock(const CellBlock& block);

    ServerAccess server_;
    Transfer transfer_;
    SnapshotState snapshotState_ = SnapshotState::None;
    CellSnapshot snapshot_;
    PendingWrites pending_;
    // Cells written since the snapshot was taken: their cached values are old.
    std::unordered_set<std::int64_t> written_;
    FormulaState formulaState_ = FormulaState::Unknown;
    std::vector<bool> formulaCells_;  // row by row over the snapshot, when Some
    DispatchPtr activeSheet_;
};

}  // namespace excel
