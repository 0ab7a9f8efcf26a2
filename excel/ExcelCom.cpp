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

TExcel::TExcel(ServerFactory createServer)
    : createServer_(createServer ? std::move(createServer)
                                 : ServerFactory([] { return CreateOleObject(kServerProgId); })) {}

TExcel::~TExcel() {
    Disconnect();
    Server.reset();
}

bool TExcel::Connect() {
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
    try {
        workbooks()->call("Open", Args{Variant(fileName)});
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
    try {
        workbooks()->call("Add");
        return true;
    } catch (...) {
        return false;
    }
}

bool TExcel::withAlertsOff(const char* member, const Args& args) {
    try {
        if (!Server) return false;
        Server->put("DisplayAlerts", Variant(false));
        activeWorkbook()->call(member, args);
        Server->put("DisplayAlerts", Variant(true));
        return true;
    } catch (...) {
        return false;  // alerts stay off, as the server was left
    }
}

bool TExcel::SaveBook() { return withAlertsOff("Save", {}); }

bool TExcel::SaveBookAs(const std::string& fileName) {
    return withAlertsOff("SaveAs", Args{Variant(fileName)});
}

bool TExcel::CloseBook() { return withAlertsOff("Close", {}); }

std::int32_t TExcel::resolveColumn(const Variant& col) {
    if (col.isText()) return ColumnIndex(col.asText());
    return col.toInt32();  // a null or an object throws to the caller
}

Variant TExcel::GetCell(const Variant& col, std::int32_t row) {
    const std::int32_t column = resolveColumn(col);
    try {
        return cell(row, column)->get("Value");
    } catch (...) {
        return Variant(std::string());
    }
}

void TExcel::SetCell(const Variant& col, std::int32_t row, const Variant& value) {
    const std::int32_t column = resolveColumn(col);
    try {
        cell(row, column)->put("Value", value);
    } catch (...) {
    }
}

std::int32_t TExcel::LastRow() {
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
    try {
        const DispatchPtr interior = ObjectOf(cell(row, col)->get("Interior"), "Interior");
        interior->put("Color", Variant(color));
    } catch (...) {
    }
}

GlobalExcelScope::GlobalExcelScope(ServerFactory createServer)
    : excel_(std::make_unique<TExcel>(std::move(createServer))) {
    GlobalExcel = excel_.get();
}

GlobalExcelScope::~GlobalExcelScope() {
    excel_.reset();
    GlobalExcel = nullptr;
}

}  // namespace excel
