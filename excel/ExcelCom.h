#pragma once

// TExcel: the adapter through which the whole program reaches the
// spreadsheet server. Server failures come back as results (false, an empty
// text, 0), never as exceptions; the one error that leaves GetCell and
// SetCell is a column argument that is neither letters nor a number.

#include "Dispatch.h"
#include "ServerRegistry.h"
#include "SheetCache.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>

namespace excel {

inline constexpr const char* kServerProgId = "Excel.Application";
inline constexpr const char* kColumnAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// Excel's FileFormat numbers of the workbook kinds the program writes.
inline constexpr std::int32_t kXlOpenXmlWorkbook = 51;              // .xlsx
inline constexpr std::int32_t kXlOpenXmlWorkbookMacroEnabled = 52;  // .xlsm
inline constexpr std::int32_t kXlExcel8 = 56;                       // .xls

// The format that a file name's extension (in any case) calls for, or none
// for other extensions. Excel's SaveAs with a name only keeps the workbook's
// current format, so a result named .xls would be an .xlsx file.
std::optional<std::int32_t> FileFormatForName(const std::string& utf8Path);

// Column letters to a 1-based column number: ASCII letters are upper-cased,
// characters outside the alphabet are skipped ("$C$" is 3, "A1" is 1, "" is 0).
std::int32_t ColumnIndex(const std::string& letters);

// How cells cross to the server. PerCell: one call per GetCell and SetCell,
// exactly the member calls listed beside each operation. Bulk: the used area
// of the active sheet is read in one call when a read first needs it and
// GetCell is served from it; SetCell writes wait and leave as rectangular
// blocks before any save, close, colour call, workbook switch, LastRow,
// Disconnect, or read of a cell written since the snapshot (which is then
// read from the server). The results are the same; a failing bulk call
// falls back to the cell-per-call path. A formula cell that depends on a
// cell written after the snapshot shows its value as of the snapshot.
enum class Transfer { PerCell, Bulk };

class TExcel {
public:
    // The server is created through the ProgID registry unless a factory
    // is given (tests pass their own).
    explicit TExcel(ServerFactory createServer = {}, Transfer transfer = Transfer::PerCell);
    virtual ~TExcel();

    TExcel(const TExcel&) = delete;
    TExcel& operator=(const TExcel&) = delete;

    bool Connect();
    bool Disconnect();

    bool OpenBook(const std::string& fileName);
    bool NewBook();
    bool SaveBook();
    bool SaveBookAs(const std::string& fileName);
    bool CloseBook();

    Variant GetCell(const Variant& col, std::int32_t row);
    void SetCell(const Variant& col, std::int32_t row, const Variant& value);
    std::int32_t LastRow();
    void SetCellColor(std::int32_t col, std::int32_t row, std::int32_t color);

    // Switching sends the writes that wait and forgets the cached cells.
    void SetTransfer(Transfer transfer);
    Transfer transfer() const { return transfer_; }

    // The running server's application object; empty until the first
    // successful Connect. The run frame puts its Visible property directly.
    DispatchPtr Server;

    // Set by Connect: Disconnect then closes every workbook the server still
    // holds and lets the server go at once, so no server outlives the run
    // that started it or keeps a workbook file locked after a failed run.
    bool Connected = false;

private:
    DispatchPtr workbooks();
    DispatchPtr activeWorkbook();
    DispatchPtr cell(std::int32_t row, std::int32_t col);
    // Alerts off, the action on the active workbook, alerts on again.
    bool withAlertsOff(const std::function<void(DispatchObject& book)>& action);
    static std::int32_t resolveColumn(const Variant& col);

    Variant readCell(std::int32_t row, std::int32_t column);
    void writeCell(std::int32_t row, std::int32_t column, const Variant& value);

    // The bulk layer.
    static std::int64_t cellKey(std::int32_t row, std::int32_t column);
    void noteWrite(std::int32_t row, std::int32_t column);
    void dropSnapshot();
    void fetchSnapshot();
    DispatchPtr activeSheet();
    void flushWrites();
    bool putBlock(const CellBlock& block);
    // The active sheet may be another one now: send what waits, forget the rest.
    void sheetChanges();

    ServerFactory createServer_;
    Transfer transfer_;
    enum class SnapshotState { None, Valid, Failed };
    SnapshotState snapshotState_ = SnapshotState::None;
    CellSnapshot snapshot_;
    PendingWrites pending_;
    // Cells written since the snapshot was taken: their cached values are old.
    std::unordered_set<std::int64_t> written_;
    DispatchPtr activeSheet_;
};

// The single adapter of the program: created at start-up before the main
// window and destroyed after it (see GlobalExcelScope).
extern TExcel* GlobalExcel;

// Owns GlobalExcel for the life of the program.
class GlobalExcelScope {
public:
    // The program's adapter moves cells in bulk.
    explicit GlobalExcelScope(ServerFactory createServer = {}, Transfer transfer = Transfer::Bulk);
    ~GlobalExcelScope();
    GlobalExcelScope(const GlobalExcelScope&) = delete;
    GlobalExcelScope& operator=(const GlobalExcelScope&) = delete;

private:
    std::unique_ptr<TExcel> excel_;
};

}  // namespace excel
