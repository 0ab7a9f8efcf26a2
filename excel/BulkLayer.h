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
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace excel {

// How cells cross to the server. PerCell: one call per GetCell and SetCell,
// exactly the member calls listed beside each operation. Bulk: as above;
// the program ships with it.
enum class Transfer { PerCell, Bulk };

// What the cells need before a server call other than a cell's read or
// write: one of the three, by what the call does.
enum class BeforeCall {
    // The call sets the formatting of a cell only (its colour). A value write
    // neither sees nor changes a cell's formatting, so what waits goes on
    // waiting and what was read stays exact: a planogram's coloured prices
    // cost one call each, not a block of the values written before them too.
    KeepWrites,
    // The call depends on the cells of the active sheet or their formatting
    // (save, last row): the waiting writes leave first.
    SendWrites,
    // The call may make another sheet active or end the server (open, new,
    // close, connect, disconnect, a change of mode): the waiting writes leave
    // first and the cached cells are forgotten.
    SendWritesForgetCells,
};

class BulkLayer {
public:
    // The application object of the running server; throws when there is none.
    using ServerAccess = std::function<DispatchPtr()>;

    BulkLayer(ServerAccess server, Transfer transfer);

    // The value of a cell, as a read of that one cell from the server would
    // give it now. A cell that cannot be read throws RunEndingFailure: an
    // empty cell is empty, a failed read is never taken for one.
    Variant Read(std::int32_t row, std::int32_t column);
    // Writes the cell, at once or before anything that could see it. A write
    // the server refuses throws RunEndingFailure, here or from whichever
    // later call sends it (Before), so it is never saved as if made.
    void Write(std::int32_t row, std::int32_t column, const Variant& value);

    // The step before every other server call of the adapter.
    void Before(BeforeCall before);

    // Forgets the waiting writes and the cached cells without sending
    // anything: for a server whose workbooks are closed unsaved.
    void Discard();

    // Called with the reason when a cell's own read or write fails (a failed
    // bulk call costs speed, never a result, and is not reported).
    void OnFailure(std::function<void(const std::string& reason)> sink) { onFailure_ = std::move(sink); }

    // Switching sends the writes that wait and forgets the cached cells.
    void SetTransfer(Transfer transfer);
    Transfer transfer() const { return transfer_; }

private:
    // Nothing read yet; the used area read whole; read column by column as
    // the reads need them (a large area, of which operations read a few
    // columns); or no bulk read for this sheet (it failed or is too large).
    enum class SnapshotState { None, Whole, Columns, Failed };
    // Which cells of an area hold formulas, asked for the first time a
    // cached cell is read after a write: until then the area is exact.
    enum class FormulaState { Unknown, None, Some, All };

    // One rectangle read in one call.
    struct Area {
        CellSnapshot values;
        std::uint64_t writesAtFetch = 0;  // writeCount_ when it was read
        FormulaState formulas = FormulaState::Unknown;
        std::vector<bool> formulaCells;  // row by row, when Some
    };

    Variant readCell(std::int32_t row, std::int32_t column);
    // Inside a catch block: the failure of a cell's own call, reported.
    RunEndingFailure failure(const std::string& what);
    void writeCell(std::int32_t row, std::int32_t column, const Variant& value);
    DispatchPtr cell(std::int32_t row, std::int32_t column);
    DispatchPtr activeSheet();
    // Range(Cells(first), Cells(last)) of the active sheet.
    DispatchPtr range(std::int32_t firstRow, std::int32_t firstColumn, std::int32_t rows, std::int32_t columns);

    static std::int64_t cellKey(std::int32_t row, std::int32_t column);
    // The area that holds the cell, read now if it is a column not read yet
    // (after the waiting writes); nullptr when the cell is not cached.
    Area* areaFor(std::int32_t row, std::int32_t column);
    // The cached value of the cell if it is still what the server holds.
    const Variant* cached(Area& area, std::int32_t row, std::int32_t column);
    bool mayHoldFormula(Area& area, std::int32_t row, std::int32_t column);
    // A cell outside the used area that nothing has written since it was
    // read: empty, as the server would say, without asking it. A list read
    // down to its end, or a column the sheet does not have, costs no call a
    // row.
    bool knownEmpty(std::int32_t row, std::int32_t column) const;
    bool insideUsedArea(std::int32_t row, std::int32_t column) const;
    void findFormulas(Area& area);
    void noteWrite(std::int32_t row, std::int32_t column);
    void fetchUsedArea();
    void fetchColumn(std::int32_t column);
    void dropSnapshot();
    void flushWrites();
    bool putBlock(const CellBlock& block);

    ServerAccess server_;
    std::function<void(const std::string&)> onFailure_;
    Transfer transfer_;
    SnapshotState snapshotState_ = SnapshotState::None;
    std::int32_t usedFirstRow_ = 0, usedFirstColumn_ = 0, usedRows_ = 0, usedColumns_ = 0;
    std::vector<Area> areas_;
    std::unordered_map<std::int32_t, std::ptrdiff_t> columnAreas_;  // column -> index in areas_, -1: failed
    PendingWrites pending_;
    // Writes made while something is cached, and the cells they wrote: the
    // cached values of those are old.
    std::uint64_t writeCount_ = 0;
    std::unordered_set<std::int64_t> written_;
    DispatchPtr activeSheet_;
};

}  // namespace excel
