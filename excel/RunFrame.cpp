/*
 * Carries one operation from its checks to the opened result, with callbacks of OperationRun
 * supplying what differs between operations. Run first makes the checks that need no server and
 * ends at the first that fails. guarded then connects, reads the inputs, checks the size,
 * activates a workbook, fills, saves and closes it, and hands the file to the shell. Exceptions
 * from guarded end in Run, which reports them once and lets the server go.
 */
#include "RunFrame.h"

#include "FileLocks.h"
#include "Paths.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <future>
#include <system_error>

namespace excel {

namespace {

const char* const kServerNotFoundBox = "Не найденно приложение \"MS Excel\"";
const char* const kServerNotFoundLog = "  \"MS Excel\" not found";
const char* const kEmptyResultBox = "Не указано имя выходного файла!";
const char* const kEmptyResultLog = "  result file name is empty";
// Starts with a blank because it is appended to the quoted file name, as is the log text below.
const char* const kNoWorkbookResultBox =
    " не является именем книги Excel.\r\n"
    "Укажите имя с расширением .xls, .xlsx или .xlsm.";
const char* const kNoWorkbookResultLog = " is not a workbook name (.xls, .xlsx, .xlsm)";
const char* const kSaveFailedBox =
    "Файл не может быть сохранен по указанному пути!\r\nСохраните его вручную, а затем нажмите ОК";
const char* const kFailureBox = "В ходе выполнения произошла ошибка:\r\n";

#ifdef _WIN32
std::string lowerAscii(std::string text) {
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // bytes of non-ASCII letters can be as plain char.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}
#endif

// A count with its thousands apart, as a Russian reader writes it: "65 536".
std::string grouped(std::int64_t count) {
    const std::string digits = std::to_string(count);
    std::string text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A blank goes in where the digits left are a multiple of three: in "65536" that is at i =
        // 2, with 3 left. The count must not be negative, as a minus sign would be counted as a
        // digit.
        if (i > 0 && (digits.size() - i) % 3 == 0) text += ' ';
        text += digits[i];
    }
    return text;
}

bool fits(const SheetSize& size, const SheetLimits& limits) {
    return size.rows <= limits.rows && size.columns <= limits.columns;
}

}  // namespace

SheetLimits SheetLimitsFor(const std::string& resultName) {
    // A name without a known format gives an empty optional, which compares unequal and falls
    // through to the larger limits.
    if (FileFormatForName(resultName) == kXlExcel8) return {kXlsSheetRows, kXlsSheetColumns, ".xls"};
    const std::string extension = LowerCaseExtension(resultName);
    // std::filesystem sees no extension in a bare ".xlsx", the name fitsResultFormat passes, so
    // the fallback supplies the format text.
    return {kSheetRows, kSheetColumns, extension.empty() ? ".xlsx" : extension};
}

void SetOpenFileTexts(OperationRun& run, const std::string& name) {
    run.activeLogLine = "    Open file " + Quoted(name);
    run.notActiveBoxText = "Не удалось открыть файл " + Quoted(name);
    // LogReason takes the indent of the reason line from the blanks at the start of this text.
    run.notActiveLogText = "    File not open";
}

bool IsSameFile(const std::string& a, const std::string& b) {
    namespace fs = std::filesystem;
    if (IsBlank(a) || IsBlank(b)) return false;
    std::error_code ec;
    const fs::path pa = Utf8Path(a);
    const fs::path pb = Utf8Path(b);
    // equivalent() needs files that exist. A result not yet written is compared by its resolved
    // name below.
    if (fs::equivalent(pa, pb, ec) && !ec) return true;  // also through links
    // weakly_canonical resolves the part that exists and tidies the rest, so "new/../plan.xlsx"
    // matches "plan.xlsx" even when there is no folder "new".
    const fs::path ca = fs::weakly_canonical(fs::absolute(pa, ec), ec);
    const fs::path cb = fs::weakly_canonical(fs::absolute(pb, ec), ec);
#ifdef _WIN32
    return lowerAscii(PathUtf8(ca)) == lowerAscii(PathUtf8(cb));
#else
    return ca == cb;
#endif
}

bool IsResultName(const std::string& resultName) { return FileFormatForName(resultName).has_value(); }

void RunFrame::Run(const OperationRun& run) {
    host_.WriteLog(run.startLine);
    for (const PathCheck& check : run.pathChecks)
        if (CheckPath(host_, check.path, check.isDirectory)) return;

    if (IsBlank(run.resultName)) {
        host_.ReportError(kEmptyResultBox, kEmptyResultLog, DialogType::Warning);
        return;
    }
    if (!IsResultName(run.resultName)) {
        host_.ReportError("Имя выходного файла " + Quoted(run.resultName) + kNoWorkbookResultBox,
                          "  result file name " + Quoted(run.resultName) + kNoWorkbookResultLog, DialogType::Warning);
        return;
    }
    // Nothing is reported here when acceptResult refuses; telling the user is up to the callback.
    if (run.acceptResult && !run.acceptResult()) return;
    // Saving over an input would destroy it, so this is settled before a server starts.
    for (const std::string& input : run.protectedInputs) {
        if (IsSameFile(run.resultName, input)) {
            host_.ReportError("Выходной файл совпадает с входным файлом " + Quoted(input) +
                                  ".\r\nУкажите другое имя выходного файла.",
                              "  result file is the same as input file " + Quoted(input), DialogType::Warning);
            return;
        }
    }
    // When the operation works on an existing result, that file has to be there too.
    if (run.resultIsInput && CheckPath(host_, run.resultName, false)) return;

    // A load that was cut short (the office killed) leaves the office's lock,
    // which would refuse every later run into this result.
    RemoveLockOfEndedOffice(run.resultName);
    // Written beneath a program that has it open, the result would be lost
    // to that program's next save, and its window would show the old one.
    if (const std::optional<FileHolder> holder = HeldElsewhere(run.resultName)) {
        reportHeld(run.resultName, *holder, "  ");
        return;
    }

    // Runs after the last early return, so afterGuarded follows it whether guarded succeeds or
    // throws.
    if (run.beforeConnect) run.beforeConnect();

    try {
        guarded(run);
    } catch (...) {
        std::string box = kFailureBox;
        std::string log = "ERROR!!!  ";
        try {
            // Rethrown to sort the failure by type in one place. ServerStoppedError derives from
            // std::runtime_error, so its handler must stand before the one for std::exception.
            throw;
        } catch (const ServerStoppedError& stopped) {
            // One report, naming the workbook that the server ended on.
            box = ServerStoppedBox(stopped.workbook());
            log += "the spreadsheet server stopped";
            if (!stopped.workbook().empty()) log += " while working on " + Quoted(stopped.workbook());
            log += ": ";
            log += stopped.what();
        } catch (const std::exception& failure) {
            box += failure.what();
            log += failure.what();
        } catch (...) {
            box += "unknown error";
            log += "unknown error";
        }
        try {
            host_.ReportError(box, log, DialogType::Error);
            host_.WriteLog("Close programm \"MS Excel\"");
        } catch (...) {
            // Even a log that cannot be written must not keep the server.
            excel_.Disconnect();
            // The rethrow below skips the call at the end of Run, so it is made here. What is
            // thrown on is the error of the report, not the failure that was being reported.
            if (run.afterGuarded) run.afterGuarded();
            throw;
        }
        excel_.Disconnect();
    }
    if (run.afterGuarded) run.afterGuarded();
}

void RunFrame::guarded(const OperationRun& run) {
    if (!excel_.Connect()) {
        // Why: not installed, not registered, or it failed to start.
        std::string log = kServerNotFoundLog;
        if (!excel_.LastError().empty()) log += ": " + excel_.LastError();
        host_.ReportError(kServerNotFoundBox, log, DialogType::Warning);
        return;
    }
    host_.WriteLog("  Open programm \"MS Excel\"");

    // An operation without readInputs counts as read. On false no workbook is opened and the run
    // only closes the server; nothing more is reported here.
    const bool inputsRead = run.readInputs ? run.readInputs() : true;
    if (inputsRead && fitsResultFormat(run)) {
        // Only an existing result opened for writing can come back read-only because somebody
        // holds it.
        const bool opensResult = run.activation == ResultActivation::OpenBook && !run.activationReadOnly;
        // Its future waits for it on every way out of this block. Without a
        // thread to spare it runs where the fill would have done it.
        std::future<void> prepared;
        if (run.prepareFill) {
            try {
                // Runs beside the opening of the workbook on another thread, so prepareFill must
                // not touch anything this thread uses meanwhile, the server and the host included.
                prepared = std::async(std::launch::async, run.prepareFill);
            } catch (const std::system_error&) {
                prepared = std::async(std::launch::deferred, run.prepareFill);
            }
        }
        const bool active = run.activation == ResultActivation::NewBook ? excel_.NewBook()
                            : run.activationReadOnly                    ? excel_.OpenBookReadOnly(run.activationPath)
                                                                        : excel_.OpenBook(run.activationPath);
        if (!active) {
            host_.ReportWithReason(run.notActiveBoxText, run.notActiveLogText, excel_.LastError(), DialogType::Warning);
        } else if (opensResult && excel_.ActiveBookReadOnly() && !ReadOnlyOnDisk(run.resultName)) {
            // Excel opens a workbook that another Excel holds read-only; a
            // file that is read-only itself fails at the save as before.
            excel_.CloseBook();
            // The server does not say who holds the file, so the report names nobody. The deeper
            // indent matches the log lines of the workbook steps.
            reportHeld(run.resultName, FileHolder{}, "    ");
        } else {
            host_.WriteLog(run.activeLogLine);
            // Waits for the preparation, or runs it now if it was deferred. An exception from it
            // comes out here and reaches Run's report before the fill begins.
            if (prepared.valid()) prepared.get();
            if (run.fillResult) run.fillResult();
            // Returns after a failed save as well, once the user has dismissed the box, and the
            // steps below then run as usual.
            saveResult(run);
            host_.WriteLog("    Close file " + Quoted(run.resultName));
            excel_.CloseBook();
            host_.WriteLog("    Execute file " + Quoted(run.resultName));
            // The hidden server goes first, so the shell's open lands in the
            // user's own spreadsheet program, never in the one about to quit.
            excel_.Disconnect();
            openWithShell(run.resultName);
        }
    }

    host_.WriteLog("  Close programm \"MS Excel\"");
    // After a completed run this is the second Disconnect, so it has to stay harmless when the
    // server has already been let go.
    excel_.Disconnect();
}

bool RunFrame::fitsResultFormat(const OperationRun& run) {
    // Without resultSize there is nothing to measure and the check passes.
    if (!run.resultSize) return true;
    const SheetSize size = run.resultSize();
    const SheetLimits limits = SheetLimitsFor(run.resultName);
    if (fits(size, limits)) return true;
    // Decides the advice: 70 000 rows are too many for .xls but fit .xlsx, so another extension
    // helps; 2 000 000 rows fit neither, and the report must shrink.
    const bool fitsCurrentFormat = fits(size, SheetLimitsFor(".xlsx"));
    const std::string advice = limits.format == ".xls" && fitsCurrentFormat
                                   ? "Укажите имя выходного файла с расширением .xlsx."
                                   : "Сократите отчёт.";
    // Appended piece by piece: one long chain of + trips a false -Wrestrict
    // warning of GCC 12 at -O2.
    std::string box = "Отчёт не помещается на лист книги ";
    box += limits.format;
    box += ": лист вмещает не более ";
    box += grouped(limits.columns);
    box += " столбцов и ";
    box += grouped(limits.rows);
    box += " строк, а в отчёте столбцов: ";
    box += grouped(size.columns);
    box += ", строк: ";
    box += grouped(size.rows);
    box += ".\r\n";
    box += advice;
    box += " Отчёт не сохранён.";
    std::string log = "    result does not fit a ";
    log += limits.format;
    log += " sheet: ";
    log += std::to_string(size.columns);
    log += " columns and ";
    log += std::to_string(size.rows);
    log += " rows, at most ";
    log += std::to_string(limits.columns);
    log += " columns and ";
    log += std::to_string(limits.rows);
    log += " rows";
    host_.ReportError(box, log, DialogType::Warning);
    // No workbook has been opened at this point, so the caller only has to close the server.
    return false;
}

std::string ServerStoppedBox(const std::string& workbook) {
    std::string box = "Сервер электронных таблиц остановился";
    if (!workbook.empty()) {
        box += " во время работы с файлом ";
        box += Quoted(workbook);
        box += ".\r\nВозможно, файл повреждён или слишком велик";
    }
    // The leading full stop ends whichever sentence came before, so the text reads properly with
    // and without a workbook.
    box += ".\r\nОперация прервана; следующая операция запустит сервер заново.";
    return box;
}

void RunFrame::reportHeld(const std::string& resultName, const FileHolder& holder, const std::string& indent) {
    std::string box = "Файл ";
    box += Quoted(resultName);
    box += " открыт в другой программе. Закройте его и повторите.";
    std::string log = indent;
    log += "File ";
    log += Quoted(resultName);
    log += " is open in another program";
    // A holder with neither text adds nothing. With only a user, the log line ends in " (locked by
    // Ann)".
    if (!holder.user.empty() || !holder.since.empty()) {
        box += "\r\nФайл занят";
        log += " (locked";
        if (!holder.user.empty()) {
            box += " пользователем " + holder.user;
            log += " by " + holder.user;
        }
        if (!holder.since.empty()) {
            box += " с " + holder.since;
            log += " since " + holder.since;
        }
        box += ".";
        log += ")";
    }
    host_.ReportError(box, log, DialogType::Warning);
}

void RunFrame::saveResult(const OperationRun& run) {
    // SaveBook takes no name: it saves the active workbook where it was opened, while SaveBookAs
    // writes to the result name.
    const bool saved = run.save == ResultSave::SaveBookAs ? excel_.SaveBookAs(run.resultName) : excel_.SaveBook();
    if (saved) {
        host_.WriteLog("    Save file as " + Quoted(run.resultName));
        return;
    }
    // Copied, because LastError() returns a reference to a text that the adapter's next operation
    // clears.
    const std::string reason = excel_.LastError();
    // Let the user save the workbook by hand while the box waits.
    if (!excel_.Server) throw DispatchError("the spreadsheet server is gone");
    try {
        // This call goes straight to the server object, past the adapter that would turn a dead
        // server into ServerStoppedError. The handler below does so instead, and Run can name the
        // workbook.
        excel_.Server->put("Visible", Variant(true));
    } catch (const ServerGoneError& gone) {
        throw ServerStoppedError(run.resultName, gone.what());
    }
    host_.ReportWithReason(kSaveFailedBox, "    File not save as " + Quoted(run.resultName), reason,
                           DialogType::Warning);
}

void RunFrame::openWithShell(const std::string& resultName) {
    // The result text may name anything (a program, a URL); only an existing
    // workbook file goes to the shell.
    if (KindOfPath(resultName) != PathKind::File) {
        host_.WriteLog("    File " + Quoted(resultName) + " not executed: no such file");
        return;
    }
    if (!IsWorkbookName(resultName)) {
        host_.WriteLog("    File " + Quoted(resultName) + " not executed: not a workbook");
        return;
    }
    host_.ShellOpen(resultName);
}

}  // namespace excel
