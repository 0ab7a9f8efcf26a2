#pragma once

// LibreOffice Calc as the "Excel.Application" automation server. Each
// application object is one private office process (headless, its own
// profile, a pipe with an unguessable name) that answers the Excel members the
// adapter uses with Excel's semantics. Releasing the last reference to the
// application object, or to any object it handed out, ends that office
// (one that a LibreOfficeRegistration handed out ends on its spare's thread,
// so that the release does not wait for the office to quit).
//
// Members (names are matched without regard to case, as IDispatch does):
//   Application: WorkBooks/Workbooks, ActiveWorkbook, ActiveSheet,
//                Cells / Cells(row, column), Range(cell1, cell2 | "A1:B2"),
//                DisplayAlerts, Visible (get and put)
//   Workbooks:   Open(path), Add(), Close(), Count
//   Workbook:    Save(), SaveAs(path[, format, password]) (a format that is not the
//                extension's fails), Close([saveChanges]), FullName, Name,
//                FileFormat, ActiveSheet, CheckCompatibility (get and put; kept only)
//   Worksheet:   UsedRange, Range(cell1, cell2 | "A1:B2"), Cells, Name
//   Range:       Value (get and put; a VariantArray for more than one cell),
//                Formula (get and put), Interior, SpecialCells(11), Row, Column,
//                Rows / Columns (with Count), Count
//   Interior:    Color (get and put, Excel's 0xBBGGRR)

#include "excel/Dispatch.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace excel::uno {

// A fill of a cell is kept by its workbook and sent with the others of its
// colour in one call; this many kept cells are sent at the next fill.
inline constexpr std::size_t kMaxKeptColors = 4096;

struct OfficeOptions {
    // Where soffice.bin, fundamentalrc and the type libraries live.
    std::filesystem::path programDirectory = DefaultProgramDirectory();
    // From start to a usable office.
    std::chrono::milliseconds startTimeout{60'000};
    // One member call; an office that takes longer is ended and the call
    // fails, as every later call on it does.
    std::chrono::milliseconds callTimeout{120'000};
    // From the request to quit to the office's exit; then it is killed.
    std::chrono::milliseconds quitTimeout{10'000};
    // Where Visible = true keeps the copies it shows; empty: the default.
    std::filesystem::path recoveryDirectory;
    // A headless office shows no window. When the program puts Visible to
    // true (after a failed save, so that the user saves the workbook by
    // hand), the active workbook is stored as a copy in the recovery
    // directory, which outlives the office, and this is called with the
    // copy's UTF-8 path, so that the program can open it in the user's own
    // spreadsheet program. Without it the copy is still made.
    std::function<void(const std::string& utf8Path)> showDocument;
    // The office adjusts the rows of every bulk write, also in a new workbook
    // where no row's height can change (see Book::standardRowHeights): the
    // heights the pause must keep, for tests to compare with.
    bool adjustRowsOfEveryWrite = false;
    // Called as the kept fills of cells are about to be sent; what it throws
    // fails the sending as a refusal of the office would. No office refuses
    // them (a protected sheet ignores them), so tests make it fail here.
    std::function<void()> beforeColorsSent;

    static std::filesystem::path DefaultProgramDirectory();
};

// Starts a private office and returns its application object. Throws
// DispatchError when the office is missing or does not start in time.
DispatchPtr CreateLibreOfficeApplication(const OfficeOptions& options = {});

// Registers CreateLibreOfficeApplication(options) under "Excel.Application".
void RegisterLibreOfficeServer(OfficeOptions options = {});

class SpareOffice;

// The program's registration: LibreOffice under "Excel.Application" for as
// long as this lives, with a spare office that PrepareServer starts ahead of
// the next Connect (see SpareOffice.h). An office taken from the spare ends
// with this object, so it must outlive the adapter.
class LibreOfficeRegistration {
public:
    explicit LibreOfficeRegistration(OfficeOptions options = {});
    ~LibreOfficeRegistration();
    LibreOfficeRegistration(const LibreOfficeRegistration&) = delete;
    LibreOfficeRegistration& operator=(const LibreOfficeRegistration&) = delete;

    SpareOffice& spare() { return *spare_; }

private:
    std::shared_ptr<SpareOffice> spare_;
};

// $XDG_DATA_HOME/planogram/unsaved, or ~/.local/share/planogram/unsaved.
std::filesystem::path DefaultRecoveryDirectory();

// The process id of the office behind an object of this backend; 0 when the
// object is not one, or its office has ended. For tests and diagnostics.
int OfficeProcessId(const DispatchPtr& object);
// The calls into the office that the fills of cells have made so far on the
// office behind an object of this backend; 0 when the object is not one.
std::size_t OfficeColorCalls(const DispatchPtr& object);

}  // namespace excel::uno
