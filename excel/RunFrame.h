#pragma once

// The frame that every operation runs in: start line, path checks, result
// name, connect, inputs, result workbook, middle, save, close, shell open,
// disconnect, with one failure handler around the server part.

#include "ExcelCom.h"
#include "FileLocks.h"
#include "PathCheck.h"
#include "Reporter.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace excel {

// The largest sheet that a result's file format holds: the format follows
// the name's extension (.xls is the old binary format; every other name is
// saved in the current one).
struct SheetLimits {
    std::int64_t rows = 0;
    std::int64_t columns = 0;
    std::string format;  // as the user knows it, e.g. ".xls"
};
SheetLimits SheetLimitsFor(const std::string& resultName);

struct SheetSize {
    std::int64_t rows = 0;
    std::int64_t columns = 0;
};

enum class ResultActivation { OpenBook, NewBook };
enum class ResultSave { SaveBook, SaveBookAs };

// One operation's parameters of the frame. RunFrame::Run takes its steps in
// this order; a step that ends the run skips every step after it. A callback
// left empty is skipped (an empty readInputs counts as true).
//
//  1. Log startLine.
//  2. CheckPath on each of pathChecks in turn; each path that exists logs a
//     line, the first one missing is reported and ends the run.
//  3. The checks of resultName, in this order; the first that fails is
//     reported and ends the run, with nothing connected or written: blank;
//     no extension of a format the result is saved in (IsResultName);
//     refused by acceptResult; the same file as one of protectedInputs;
//     with resultIsInput, no file there (CheckPath's report). Then a lock
//     beside resultName that an ended office of this program left is
//     removed, and a resultName that another program holds open (its lock
//     file, or on Windows a file that cannot be opened for writing) gets the
//     box "открыт в другой программе".
//  4. beforeConnect(). It runs outside the failure handler: what it throws
//     leaves Run as it is.
//  -- The server part, steps 5 to 8: whatever it throws, the callbacks
//     included, goes to step 9. --
//  5. Connect. No server: the box "not found" (the log line carries the
//     reason), then step 10 at once, with no "Close programm" line and no
//     Disconnect. Otherwise log "  Open programm".
//  6. readInputs(). False: the operation has reported why; on to step 8.
//     Then resultSize(): a sheet larger than the result's format holds is
//     reported; on to step 8.
//  7. Make the result workbook active (activation: NewBook, or OpenBook of
//     activationPath, OpenBookReadOnly when activationReadOnly). Not
//     active: report notActiveBoxText with the log line notActiveLogText
//     and the server's reason (ReportWithReason); on to step 8. A result
//     opened for writing that the server opened
//     read-only all the same (another Excel holds it): CloseBook, the
//     "открыт в другой программе" box; on to step 8. Active: log activeLogLine,
//     fillResult(), then save as `save` says. Saved: log "    Save file as".
//     While the result opens, prepareFill() runs on a thread of its own;
//     the step goes on when it has ended, however the open went, and what
//     it threw is thrown after activeLogLine, before fillResult().
//     Not saved: make the server visible and ask, in a box, that the user
//     save by hand (its reason logged before the box); the run goes on
//     after OK. Log "    Close file", CloseBook
//     (its result is not looked at), log "    Execute file", Disconnect (the
//     hidden server quits), and hand resultName to the shell only when it
//     names an existing workbook file (otherwise a log line says why not).
//  8. Log "  Close programm", Disconnect.
//     A cell that cannot be read or written, and a server that stopped
//     answering, throw (RunEndingFailure): to step 9, nothing saved.
//  9. Failure handler, in place of what was left of steps 5 to 8: report
//     the failure's message (log "ERROR!!!  " + message, error box; a
//     server that ended is reported so, naming the workbook it was working
//     on: ServerStoppedBox), log
//     "Close programm" without leading blanks, Disconnect. A workbook left
//     active stays open in the server. When that report cannot be written
//     either: Disconnect, afterGuarded(), and the failure leaves Run.
// 10. afterGuarded(), however the server part ended; not when the run ended
//     in steps 2 or 3.
struct OperationRun {
    std::string startLine;
    std::vector<PathCheck> pathChecks;
    std::string resultName;  // as typed; trimmed only to test for emptiness

    // Inputs of this run that the result must not overwrite: saving onto one
    // of them would destroy it.
    std::vector<std::string> protectedInputs;

    // The operation's own test of the result name, after the frame's name
    // checks: false when it refuses the name (it has reported why).
    std::function<bool()> acceptResult;
    // The result is a workbook that the run changes in place: missing, it
    // is reported as a missing input is, and nothing is created.
    bool resultIsInput = false;

    std::function<void()> beforeConnect;
    // Reads the inputs after connecting. False: the operation has reported
    // why it cannot go on; the result steps are skipped and the server is
    // released.
    std::function<bool()> readInputs;

    ResultActivation activation = ResultActivation::OpenBook;
    std::string activationPath;  // for OpenBook
    // The workbook opened is an input that is saved under the result name:
    // it is opened read-only, as every input is.
    bool activationReadOnly = false;
    std::string activeLogLine;
    std::string notActiveBoxText;
    std::string notActiveLogText;

    // The size of the sheet that fillResult writes, known once the inputs
    // are read. A sheet too large for the result's format would be cut off
    // when saved, so it is refused before the result workbook is touched.
    std::function<SheetSize()> resultSize;

    // The fill's work that needs no server, done while the office opens
    // the result. It must only read what the run holds, and leave its
    // result where fillResult takes it: a run that ends before the fill
    // changes nothing by it.
    std::function<void()> prepareFill;
    std::function<void()> fillResult;
    ResultSave save = ResultSave::SaveBook;

    // Runs when the server part has ended, normally, through the failure
    // handler or after a failed Connect.
    std::function<void()> afterGuarded;
};

// The texts of a result workbook shown by its name: "    Open file \"name\""
// once it is active, otherwise the report "Не удалось открыть файл \"name\""
// with the log line "    File not open".
void SetOpenFileTexts(OperationRun& run, const std::string& name);

// The report of a server that ended under a run, naming the workbook it was
// working on (none when empty).
std::string ServerStoppedBox(const std::string& workbook);

// The same file after resolving both paths (case-blind on Windows).
bool IsSameFile(const std::string& a, const std::string& b);

// A result name whose extension names a format the result is saved in
// (.xls, .xlsx, .xlsm, in any case). Any other name would be saved in a
// format the name does not tell, or not as a workbook at all.
bool IsResultName(const std::string& resultName);

class RunFrame {
public:
    RunFrame(TExcel& excel, RunHost& host) : excel_(excel), host_(host) {}
    void Run(const OperationRun& run);

private:
    void guarded(const OperationRun& run);
    bool fitsResultFormat(const OperationRun& run);
    // The result is open in another program: nothing of it is written.
    void reportHeld(const std::string& resultName, const FileHolder& holder, const std::string& indent);
    void saveResult(const OperationRun& run);
    void openWithShell(const std::string& resultName);

    TExcel& excel_;
    RunHost& host_;
};

}  // namespace excel
