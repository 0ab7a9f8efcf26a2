#include "ExcelCom.h"

#include "Paths.h"

#include <cstring>

namespace excel {

TExcel* GlobalExcel = nullptr;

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

ServerStoppedError::ServerStoppedError(std::string workbook, const std::string& reason)
    : std::runtime_error(reason), workbook_(std::move(workbook)) {}

TExcel::TExcel(ServerFactory createServer, Transfer transfer)
    : createServer_(createServer ? std::move(createServer)
                                 : ServerFactory([] { return CreateOleObject(kServerProgId); })),
      cells_([this] { return application(); }, transfer) {
    cells_.OnFailure([this](const std::string& reason) { lastError_ = reason; });
}

TExcel::~TExcel() {
    Disconnect();
    Server.reset();
}

template <class Result, class Call>
Result TExcel::reach(BeforeCall before, Result failed, Call call) {
    lastError_.clear();
    if (stopped_) throwStopped();  // nothing is tried on a server that has ended
    try {
        cells_.Before(before);  // a waiting write that fails ends the run here
        return call();
    } catch (const ServerGoneError& gone) {
        serverGone(gone.what());
    } catch (const RunEndingFailure&) {
        lastError_ = CurrentFailureText();
        throw;
    } catch (...) {
        lastError_ = CurrentFailureText();
        return failed;
    }
}

void TExcel::serverGone(const std::string& reason) {
    stopped_ = true;
    stoppedReason_ = reason;
    throwStopped();
}

void TExcel::throwStopped() const {
    throw ServerStoppedError(books_.empty() ? std::string() : books_.back(), stoppedReason_);
}

bool TExcel::Connect() {
    if (stopped_) {
        Server.reset();  // dead: released without a call
        stopped_ = false;
    }
    books_.clear();
    return reach(BeforeCall::SendWritesForgetCells, false, [&] {
        DispatchPtr created = createServer_();
        if (!created) {
            lastError_ = "the server was not created";
            return false;
        }
        // For the whole life of this server: a question it asked would wait
        // in a window nobody sees. A server that cannot promise that is not
        // taken.
        created->put("DisplayAlerts", Variant(false));
        Server = std::move(created);  // releases the previous server
        Connected = true;
        return true;
    });
}

bool TExcel::Disconnect() {
    books_.clear();
    if (stopped_) {
        // Nothing is asked of a dead server; what waited for it is dropped.
        Server.reset();
        try {
            cells_.Before(BeforeCall::SendWritesForgetCells);
        } catch (...) {}
        Connected = false;
        lastError_ = stoppedReason_;
        return true;
    }
    // Disconnect never fails a run: writes that cannot be sent are dropped,
    // as the server's workbooks are closed unsaved anyway.
    try {
        cells_.Before(BeforeCall::SendWritesForgetCells);
    } catch (...) {
        cells_.Discard();
    }
    const bool ok = reach(BeforeCall::SendWritesForgetCells, false, [&] {
        if (Connected && Server) {
            // The server may already be gone; it is released below anyway.
            try {
                Server->put("DisplayAlerts", Variant(false));
            } catch (...) {
                lastError_ = CurrentFailureText();
            }
            try {
                ObjectOf(Server->get("WorkBooks"), "WorkBooks")->call("Close");
            } catch (...) {
                if (lastError_.empty()) lastError_ = CurrentFailureText();
            }
            Server.reset();
        }
        return true;
    });
    Connected = false;
    return ok;
}

DispatchPtr TExcel::application() {
    if (!Server) throw DispatchError("no spreadsheet server");
    return Server;
}

DispatchPtr TExcel::workbooks() { return ObjectOf(application()->get("WorkBooks"), "WorkBooks"); }

DispatchPtr TExcel::activeWorkbook() { return ObjectOf(application()->get("ActiveWorkbook"), "ActiveWorkbook"); }

Args TExcel::openArguments(const std::string& fileName, bool readOnly) {
    // Open(FileName, UpdateLinks, ReadOnly, Format, Password, WriteResPassword,
    // IgnoreReadOnlyRecommended). Each argument answers a question that the
    // server would otherwise ask in a window nobody sees: links are left as
    // they are, a password to open or to write is a wrong one (the workbook
    // fails to open at once), a read-only recommendation is not shown.
    Args args{Variant(ResolvedPath(fileName)), Variant(kDontUpdateLinks), readOnly ? Variant(true) : Variant::omitted(),
              Variant::omitted(), Variant(kNoPassword)};
    if (!readOnly) {
        args.push_back(Variant(kNoPassword));
        args.push_back(Variant(true));
    }
    return args;
}

bool TExcel::OpenBook(const std::string& fileName) {
    if (stopped_) throwStopped();
    books_.push_back(fileName);
    const bool opened = reach(BeforeCall::SendWritesForgetCells, false, [&] {
        workbooks()->call("Open", openArguments(fileName, false));
        return true;
    });
    if (opened) return true;
    books_.pop_back();
    // Only a missing file is replaced by a new workbook: a file that exists
    // but cannot be opened (damaged, locked, password protected) is the
    // user's data and must stay as it is.
    if (KindOfPath(fileName) != PathKind::Missing) return false;
    const std::string openFailure = lastError_;
    if (NewBook() && SaveBookAs(fileName)) return true;
    lastError_ = openFailure + "; " + lastError_;
    return false;
}

bool TExcel::OpenBookReadOnly(const std::string& fileName) {
    if (stopped_) throwStopped();
    books_.push_back(fileName);
    const bool opened = reach(BeforeCall::SendWritesForgetCells, false, [&] {
        workbooks()->call("Open", openArguments(fileName, true));
        return true;
    });
    if (!opened) books_.pop_back();
    return opened;
}

bool TExcel::ActiveBookReadOnly() {
    return reach(BeforeCall::SendWrites, false, [&] { return activeWorkbook()->get("ReadOnly").asBool(); });
}

bool TExcel::NewBook() {
    if (stopped_) throwStopped();
    books_.emplace_back();
    const bool added = reach(BeforeCall::SendWritesForgetCells, false, [&] {
        workbooks()->call("Add");
        return true;
    });
    if (!added) books_.pop_back();
    return added;
}

bool TExcel::withAlertsOff(BeforeCall before, const std::function<void(DispatchObject& book)>& action) {
    // Alerts are off from Connect on; put again, never back to true, so that
    // no question of a save or close waits in a window nobody sees.
    return reach(before, false, [&] {
        const DispatchPtr server = application();
        server->put("DisplayAlerts", Variant(false));
        action(*activeWorkbook());
        return true;
    });
}

bool TExcel::SaveBook() {
    return withAlertsOff(BeforeCall::SendWrites, [](DispatchObject& book) { book.call("Save"); });
}

bool TExcel::SaveBookAs(const std::string& fileName) {
    // A new workbook is known by the name it is being saved under, should the
    // server end while it saves.
    if (!books_.empty() && books_.back().empty()) books_.back() = fileName;
    const bool saved = withAlertsOff(BeforeCall::SendWrites, [&](DispatchObject& book) {
        const std::string path = ResolvedPath(fileName);
        Args args{Variant(path)};
        const std::optional<std::int32_t> format = FileFormatForName(path);
        // SaveAs(FileName, FileFormat, Password, WriteResPassword,
        // ReadOnlyRecommended, CreateBackup, AccessMode, ConflictResolution):
        // a shared workbook keeps this run's changes without the conflict
        // dialog.
        args.push_back(format ? Variant(*format) : Variant::omitted());
        for (int omitted = 0; omitted < 5; ++omitted) args.push_back(Variant::omitted());
        args.push_back(Variant(kXlLocalSessionChanges));
        // The compatibility check would ask, in a window nobody sees, about
        // what the old format cannot keep; it is the workbook's own setting
        // and is saved with it.
        if (format == kXlExcel8) book.put("CheckCompatibility", Variant(false));
        book.call("SaveAs", args);
    });
    if (saved && !books_.empty()) books_.back() = fileName;
    return saved;
}

bool TExcel::CloseBook() {
    const bool closed =
        withAlertsOff(BeforeCall::SendWritesForgetCells, [](DispatchObject& book) { book.call("Close"); });
    if (closed && !books_.empty()) books_.pop_back();
    return closed;
}

std::int32_t TExcel::resolveColumn(const Variant& col) {
    if (col.isText()) return ColumnIndex(col.asText());
    return col.toInt32();  // a null or an object throws to the caller
}

Variant TExcel::GetCell(const Variant& col, std::int32_t row) {
    lastError_.clear();
    const std::int32_t column = resolveColumn(col);
    if (stopped_) throwStopped();
    try {
        return cells_.Read(row, column);
    } catch (const ServerGoneError& gone) {
        serverGone(gone.what());
    }
}

void TExcel::SetCell(const Variant& col, std::int32_t row, const Variant& value) {
    lastError_.clear();
    const std::int32_t column = resolveColumn(col);
    if (stopped_) throwStopped();
    try {
        cells_.Write(row, column, value);
    } catch (const ServerGoneError& gone) {
        serverGone(gone.what());
    }
}

std::int32_t TExcel::LastRow() {
    return reach(BeforeCall::SendWrites, std::int32_t{0}, [&] {
        const DispatchPtr cells = ObjectOf(application()->get("Cells"), "Cells");
        const DispatchPtr last =
            ObjectOf(cells->call("SpecialCells", Args{Variant(std::uint8_t{11}), Variant::omitted()}), "SpecialCells");
        return last->get("Row").toInt32();
    });
}

void TExcel::SetCellColor(std::int32_t col, std::int32_t row, std::int32_t color) {
    reach(BeforeCall::KeepWrites, false, [&] {
        const DispatchPtr cell = ObjectOf(application()->get("Cells", Args{Variant(row), Variant(col)}), "Cells");
        ObjectOf(cell->get("Interior"), "Interior")->put("Color", Variant(color));
        return true;
    });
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
