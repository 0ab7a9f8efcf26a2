#pragma once

// TExcel: the adapter through which the whole program reaches the
// spreadsheet server. Server failures come back as results (false, 0), never
// as exceptions, with their reason kept in LastError(), except the ones that
// must end the run (RunEndingFailure): a cell that cannot be read or
// written, and a server that stopped answering. A column argument that is
// neither letters nor a number throws VariantError.

#include "BulkLayer.h"
#include "Dispatch.h"
#include "ServerRegistry.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace excel {

inline constexpr const char* kServerProgId = "Excel.Application";
inline constexpr const char* kColumnAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// Excel's FileFormat numbers of the workbook kinds the program writes.
inline constexpr std::int32_t kXlOpenXmlWorkbook = 51;              // .xlsx
inline constexpr std::int32_t kXlOpenXmlWorkbookMacroEnabled = 52;  // .xlsm
inline constexpr std::int32_t kXlExcel8 = 56;                       // .xls

// Workbooks.Open's UpdateLinks: links to other workbooks are not updated.
inline constexpr std::int32_t kDontUpdateLinks = 0;
// SaveAs's ConflictResolution xlLocalSessionChanges: in a shared workbook
// this run's changes win, without the conflict dialog.
inline constexpr std::int32_t kXlLocalSessionChanges = 2;
// The password every Open passes, to open and to write: no shop's workbook
// has it, and a workbook without a password ignores it, so one that needs a
// password fails to open at once instead of asking.
inline constexpr const char* kNoPassword = "planogram:none";

// The format that a file name's extension (in any case) calls for, or none
// for other extensions. Excel's SaveAs with a name only keeps the workbook's
// current format, so a result named .xls would be an .xlsx file.
std::optional<std::int32_t> FileFormatForName(const std::string& utf8Path);

// Column letters to a 1-based column number: ASCII letters are upper-cased,
// characters outside the alphabet are skipped ("$C$" is 3, "A1" is 1, "" is 0).
std::int32_t ColumnIndex(const std::string& letters);

// Left by every member of TExcel once the server has ended under it (a
// workbook that crashes it, a kill): nothing more is tried on a dead server,
// and the run ends with one report. Connect starts afresh.
class ServerStoppedError : public std::runtime_error {
public:
    ServerStoppedError(std::string workbook, const std::string& reason);
    // The workbook that the server was working on when it ended, as the
    // caller named it; empty for a new workbook or none.
    const std::string& workbook() const { return workbook_; }

private:
    std::string workbook_;
};

class TExcel {
public:
    // The server is created through the ProgID registry unless a factory
    // is given (tests pass their own).
    // Cells move in bulk unless cell by cell is asked for (see BulkLayer).
    explicit TExcel(ServerFactory createServer = {}, Transfer transfer = Transfer::Bulk);
    virtual ~TExcel();

    TExcel(const TExcel&) = delete;
    TExcel& operator=(const TExcel&) = delete;

    bool Connect();
    bool Disconnect();

    bool OpenBook(const std::string& fileName);
    // An input: opened read-only, so that a workbook the user has open in a
    // spreadsheet program of their own is read as it stands on disk and this
    // program never holds a lock on it. A missing file is a failure here.
    bool OpenBookReadOnly(const std::string& fileName);
    // True when the active workbook came read-only although it was opened
    // for writing: Excel does that with a workbook another Excel holds.
    // False when the server cannot tell.
    bool ActiveBookReadOnly();
    bool NewBook();
    bool SaveBook();
    bool SaveBookAs(const std::string& fileName);
    bool CloseBook();

    // A cell that cannot be read or written throws RunEndingFailure ("cell
    // D12 could not be read: <reason>"); an empty cell reads empty.
    Variant GetCell(const Variant& col, std::int32_t row);
    void SetCell(const Variant& col, std::int32_t row, const Variant& value);
    std::int32_t LastRow();
    void SetCellColor(std::int32_t col, std::int32_t row, std::int32_t color);

    // Why the last call failed: the server's own text where it gave one (a
    // COM exception's description or HRESULT text, the office's message),
    // else the adapter's. Every operation above clears it when it starts, so
    // it is empty when nothing in the last call failed. Disconnect leaves a
    // reason beside its success when it went on past a server that cannot
    // close its workbooks. A write that waited and fails when a later call
    // sends it ends that call with RunEndingFailure, its reason kept here.
    // OpenBook's reason is the open's, followed by the fallback's when
    // creating the workbook failed too.
    const std::string& LastError() const { return lastError_; }

    // Whether the server ended under the current connection (see
    // ServerStoppedError).
    bool ServerStopped() const { return stopped_; }

    // Switching sends the writes that wait and forgets the cached cells.
    void SetTransfer(Transfer transfer) { cells_.SetTransfer(transfer); }
    Transfer transfer() const { return cells_.transfer(); }

    // The running server's application object; empty until the first
    // successful Connect. The run frame puts its Visible property directly.
    DispatchPtr Server;

    // Set by Connect: Disconnect then closes every workbook the server still
    // holds and lets the server go at once, so no server outlives the run
    // that started it or keeps a workbook file locked after a failed run.
    bool Connected = false;

private:
    // Every server call but a cell's read or write goes through here: the
    // bulk layer's step first, then the call; a failing server gives `failed`.
    template <class Result, class Call>
    Result reach(BeforeCall before, Result failed, Call call);

    DispatchPtr application();
    DispatchPtr workbooks();
    DispatchPtr activeWorkbook();
    // Alerts off, the action on the active workbook, alerts on again.
    bool withAlertsOff(BeforeCall before, const std::function<void(DispatchObject& book)>& action);
    static std::int32_t resolveColumn(const Variant& col);
    // Notes that the server has gone and throws ServerStoppedError.
    [[noreturn]] void serverGone(const std::string& reason);
    [[noreturn]] void throwStopped() const;
    static Args openArguments(const std::string& fileName, bool readOnly);

    ServerFactory createServer_;
    BulkLayer cells_;
    std::string lastError_;
    bool stopped_ = false;
    std::string stoppedReason_;
    // The workbooks made active, as named by the callers, the active one
    // last ("" for a new one): what a server that ends was working on.
    std::vector<std::string> books_;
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
