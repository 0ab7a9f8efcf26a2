#pragma once

// How the layers below the window report: a line in the processing log, and
// a problem shown to the user (log line first, then a modal box).

#include <string>

namespace excel {

// What a reason line starts with, after the indent of the line it explains.
inline constexpr const char* kReasonPrefix = "Reason: ";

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
    // ReportError with the server's reason logged after logText (LogReason)
    // before the box shows, so that the log says why while the box waits.
    // This default logs it after the box: enough where no box waits.
    virtual void ReportWithReason(const std::string& boxText, const std::string& logText, const std::string& reason,
                                  DialogType type);

protected:
    Reporter() = default;
    Reporter(const Reporter&) = default;
    Reporter& operator=(const Reporter&) = default;
};

// The server's reason for a failure just reported with reportedLine, on one
// more log line at that line's indent: "    Reason: <reason>". A reason of
// several lines becomes one; nothing is logged when the server gave none.
inline void LogReason(Reporter& reporter, const std::string& reportedLine, const std::string& reason) {
    // A log line is one line: a server's message of several lines (an
    // office's, a COM description ending in CR LF) is joined with blanks.
    std::string text;
    for (const char c : reason) {
        if (c != '\r' && c != '\n') {
            text += c;
        } else if (!text.empty() && text.back() != ' ') {
            text += ' ';
        }
    }
    const std::size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) return;
    text = text.substr(begin, text.find_last_not_of(" \t") + 1 - begin);
    const std::string indent = reportedLine.substr(0, reportedLine.find_first_not_of(' '));
    reporter.WriteLog(indent + kReasonPrefix + text);
}

inline void Reporter::ReportWithReason(const std::string& boxText, const std::string& logText,
                                       const std::string& reason, DialogType type) {
    ReportError(boxText, logText, type);
    LogReason(*this, logText, reason);
}

// What the run frame needs of the window besides reporting: the shell's
// "open" action on a result file.
class RunHost : public Reporter {
public:
    virtual void ShellOpen(const std::string& utf8Path) = 0;
};

}  // namespace excel
