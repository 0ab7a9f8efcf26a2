#include "ExcelCom.h"

#include "Paths.h"

#include <cstring>

namespace excel {

TExcel* GlobalExcel = nullptr;

namespace {

// Writes wait until this many cells are buffered: a report of 50,000 rows
// and 90 dates has 14 million cells, which must not all sit in memory.
constexpr std::size_t kMaxPendingCells = 1 << 16;

}  // namespace

std::int32_t ColumnIndex(const std::string& letters) {
    std::int32_t result = 0;
    for (char c : letters) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        const char* found = c == '\0' ? nullptr : std::strchr(kColumnAlphabet, c);
        if (found) result = result * 26 + static_cast<std::int32_t>(found - kColumnAlphabet + 1);
    }
    return result;
}

std::optional<std::int32_t> FileFormatForName(const std::string& utf8Path) {
    const std::string extension = LowerCaseExtension(utf8Path);
    if (extension == ".xlsx") return kXlOpenXmlWorkbook;
    if (extension == ".xlsm") return kXlOpenXmlWorkbookMacroEnabled;
    if (extension == ".xls") return kXlExcel8;
    return std::nullopt;
}

TExcel::TExcel(ServerFactory createServer, Transfer transfer)
    : createServer_(createServer ? std::move(createServer)
                                 : ServerFactory([] { return CreateOleObject(kServerProgId); })),
      transfer_(transfer) {}

void TExcel::SetTransfer(Transfer transfer) {
    sheetChanges();
    transfer_ = transfer;
}

TExcel::~TExcel() {
    Disconnect();
    Server.reset();
}

bool TExcel::Connect() {
    sheetChanges();
    try {
        DispatchPtr created = createServer_();
        if (!created) return false;
        Server = std::move(created);  // releases the previous server
        Connected = true;
        return true;
    } catch (...) {
        return false;
    }
}

bool TExcel::Disconnect() {
    sheetChanges();
    bool ok = true;
    try {
        if (Connected && Server) {
            // The server may already be gone; it is released below anyway.
            try {
                Server->put("DisplayAlerts", Variant(false));
            } catch (...) {
            }
            try {
                ObjectOf(Server->get("WorkBooks"), "WorkBooks")->call("Close");
            } catch (...) {
            }
            Server.reset();
        }
    } catch (...) {
        ok = false;
    }
    Connected = false;
    return ok;
}

DispatchPtr TExcel::workbooks() {
    if (!Server) throw DispatchError("no spreadsheet server");
    return ObjectOf(Server->get("WorkBooks"), "WorkBooks");
}

DispatchPtr TExcel::activeWorkbook() {
    if (!Server) throw DispatchError("no spreadsheet server");
    return ObjectOf(Server->get("ActiveWorkbook"), "ActiveWorkbook");
}

DispatchPtr TExcel::cell(std::int32_t row, std::int32_t col) {
    if (!Server) throw DispatchError("no spreadsheet server");
    return ObjectOf(Server->get("Cells", Args{Variant(row), Variant(col)}), "Cells");
}

bool TExcel::OpenBook(const std::string& fileName) {
    sheetChanges();
    try {
        workbooks()->call("Open", Args{Variant(ResolvedPath(fileName))});
        return true;
    } catch (...) {
    }
    // Only a missing file is replaced by a new workbook: a file that exists
    // but cannot be opened (damaged, locked, password protected) is the
    // user's data and must stay as it is.
    if (KindOfPath(fileName) != PathKind::Missing) return false;
    if (!NewBook()) return false;
    return SaveBookAs(fileName);
}

bool TExcel::NewBook() {
    sheetChanges();
    try {
        workbooks()->call("Add");
        return true;
    } catch (...) {
        return false;
    }
}

bool TExcel::withAlertsOff(const std::function<void(DispatchObject& book)>& action) {
    flushWrites();
    try {
        if (!Server) return false;
        Server->put("DisplayAlerts", Variant(false));
        action(*activeWorkbook());
        Server->put("DisplayAlerts", Variant(true));
        return true;
    } catch (...) {
        return false;  // alerts stay off, as the server was left
    }
}

bool TExcel::SaveBook() {
    return withAlertsOff([](DispatchObject& book) { book.call("Save"); });
}

bool TExcel::SaveBookAs(const std::string& fileName) {
    return withAlertsOff([&](DispatchObject& book) {
        const std::string path = ResolvedPath(fileName);
        Args args{Variant(path)};
        const std::optional<std::int32_t> format = FileFormatForName(path);
        if (format) args.push_back(Variant(*format));
        // The compatibility check would ask, in a window nobody sees, about
        // what the old format cannot keep; it is the workbook's own setting
        // and is saved with it.
        if (format == kXlExcel8) book.put("CheckCompatibility", Variant(false));
        book.call("SaveAs", args);
    });
}

bool TExcel::CloseBook() {
    const bool closed = withAlertsOff([](DispatchObject& book) { book.call("Close"); });
    sheetChanges();
    return closed;
}

std::int32_t TExcel::resolveColumn(const Variant& col) {
    if (col.isText()) return ColumnIndex(col.asText());
    return col.toInt32();  // a null or an object throws to the caller
}

Variant TExcel::GetCell(const Variant& col, std::int32_t row) {
    const std::int32_t column = resolveColumn(col);
    if (transfer_ == Transfer::Bulk) {
        // Read your writes: a cell written since the snapshot is read from
        // the server, after whatever waits has reached it.
        if (snapshotState_ == SnapshotState::Valid && written_.count(cellKey(row, column)) == 0)
            if (const Variant* cached = snapshot_.Find(row, column)) return *cached;
        flushWrites();
        if (snapshotState_ == SnapshotState::None) {
            fetchSnapshot();
            if (const Variant* cached = snapshot_.Find(row, column)) return *cached;
        }
    }
    return readCell(row, column);
}

void TExcel::SetCell(const Variant& col, std::int32_t row, const Variant& value) {
    const std::int32_t column = resolveColumn(col);
    if (transfer_ == Transfer::Bulk) noteWrite(row, column);
    if (transfer_ == Transfer::Bulk && InsideSheet(row, column) && PendingWrites::Bufferable(value)) {
        pending_.Add(row, column, value);
        if (pending_.size() >= kMaxPendingCells) flushWrites();
        return;
    }
    // Cell by cell, after what waits, so that the last write of a cell wins.
    flushWrites();
    writeCell(row, column, value);
}

Variant TExcel::readCell(std::int32_t row, std::int32_t column) {
    try {
        return cell(row, column)->get("Value");
    } catch (...) {
        return Variant(std::string());
    }
}

void TExcel::writeCell(std::int32_t row, std::int32_t column, const Variant& value) {
    try {
        cell(row, column)->put("Value", value);
    } catch (...) {
    }
}

std::int64_t TExcel::cellKey(std::int32_t row, std::int32_t column) {
    return (std::int64_t{row} << 32) | static_cast<std::uint32_t>(column);
}

void TExcel::noteWrite(std::int32_t row, std::int32_t column) {
    if (snapshotState_ != SnapshotState::Valid) return;
    written_.insert(cellKey(row, column));
    // A sheet written all over is fetched again rather than tracked.
    if (written_.size() > kMaxPendingCells) dropSnapshot();
}

void TExcel::dropSnapshot() {
    snapshot_ = CellSnapshot();
    snapshotState_ = SnapshotState::None;
    written_.clear();
}

void TExcel::fetchSnapshot() {
    try {
        const DispatchPtr used = ObjectOf(activeSheet()->get("UsedRange"), "UsedRange");
        // The size first: a used range inflated to a million rows is read
        // cell by cell rather than as one array.
        const std::int32_t rows = ObjectOf(used->get("Rows"), "Rows")->get("Count").toInt32();
        const std::int32_t columns = ObjectOf(used->get("Columns"), "Columns")->get("Count").toInt32();
        if (!FitsOneTransfer(rows, columns))
            throw DispatchError("UsedRange: too many cells for one call");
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
    written_.clear();
}

DispatchPtr TExcel::activeSheet() {
    if (!activeSheet_) {
        if (!Server) throw DispatchError("no spreadsheet server");
        activeSheet_ = ObjectOf(Server->get("ActiveSheet"), "ActiveSheet");
    }
    return activeSheet_;
}

void TExcel::flushWrites() {
    if (pending_.empty()) return;
    for (const CellBlock& block : pending_.TakeBlocks(kMaxPendingCells)) {
        if (putBlock(block)) continue;
        for (int r = 0; r < block.values.rows(); ++r)
            for (int c = 0; c < block.values.columns(); ++c)
                writeCell(block.firstRow + r, block.firstColumn + c, block.values.at(r, c));
    }
}

bool TExcel::putBlock(const CellBlock& block) {
    if (block.values.rows() == 1 && block.values.columns() == 1) return false;  // one call less per cell
    try {
        const DispatchPtr sheet = activeSheet();
        const Variant first = sheet->get("Cells", Args{Variant(block.firstRow), Variant(block.firstColumn)});
        const Variant last = sheet->get("Cells", Args{Variant(block.firstRow + block.values.rows() - 1),
                                                      Variant(block.firstColumn + block.values.columns() - 1)});
        ObjectOf(sheet->get("Range", Args{first, last}), "Range")->put("Value", Variant(block.values));
        return true;
    } catch (...) {
        return false;
    }
}

void TExcel::sheetChanges() {
    flushWrites();
    dropSnapshot();
    activeSheet_.reset();
}

std::int32_t TExcel::LastRow() {
    flushWrites();
    try {
        if (!Server) return 0;
        const DispatchPtr cells = ObjectOf(Server->get("Cells"), "Cells");
        const DispatchPtr last = ObjectOf(
            cells->call("SpecialCells", Args{Variant(std::uint8_t{11}), Variant::omitted()}),
            "SpecialCells");
        return last->get("Row").toInt32();
    } catch (...) {
        return 0;
    }
}

void TExcel::SetCellColor(std::int32_t col, std::int32_t row, std::int32_t color) {
    flushWrites();
    try {
        const DispatchPtr interior = ObjectOf(cell(row, col)->get("Interior"), "Interior");
        interior->put("Color", Variant(color));
    } catch (...) {
    }
}

GlobalExcelScope::GlobalExcelScope(ServerFactory createServer, Transfer transfer)
    : excel_(std::make_unique<TExcel>(std::move(createServer), transfer)) {
    GlobalExcel = excel_.get();
}

GlobalExcelScope::~GlobalExcelScope() {
    excel_.reset();
    GlobalExcel = nullptr;
}

}  // namespace excel
