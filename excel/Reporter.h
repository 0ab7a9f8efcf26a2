#pragma once

// How the layers below the window report: a line in the processing log, and
// a problem shown to the user (log line first, then a modal box).

#include <string>

namespace excel {

// A name in double quotes, as the log lines and messages show paths.
inline std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

enum class DialogType { Warning, Error, Confirmation };

class Reporter {
public:
    virtual ~Reporter() = default;
    // One time-stamped line in the processing log; throws when the log
    // cannot be written.
    virtual void WriteLog(const std::string& text) = 0;
    // WriteLog(logText), then a modal box captioned "Ошибка" with boxText.
    virtual void ReportError(const std::string& boxText, const std::string& logText, DialogType type) = 0;

protected:
    Reporter() = default;
    Reporter(const Reporter&) = default;
    Reporter& operator=(const Reporter&) = default;
};

// What the run frame needs of the window besides reporting: the shell's
// "open" action on a result file.
class RunHost : public Reporter {
public:
    virtual void ShellOpen(const std::string& utf8Path) = 0;
};

}  // namespace excel
