#pragma once

// The window as the run frame sees it, recording: every log line, every box
// shown and every file handed to the shell. RecordingWindow adds the rest of
// the operations' window to the same records.

#include "excel/Reporter.h"

#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace testsupport {

// A name in double quotes, as expected log lines and boxes show paths; kept
// apart from the program's own helper so that a fault there shows.
inline std::string InQuotes(const std::string& text) { return "\"" + text + "\""; }

struct Box {
    std::string text;
    excel::DialogType type;
    bool operator==(const Box&) const = default;
    friend void PrintTo(const Box& box, std::ostream* out) { *out << '"' << box.text << '"'; }
};

// Records what the host interface Host (excel::RunHost or one derived from
// it) is told.
template <class Host>
class Recording : public Host {
public:
    void WriteLog(const std::string& text) override {
        if (failLog) throw std::runtime_error("log is gone");
        log.push_back(text);
    }
    // The log line first, then the box, as the window does.
    void ReportError(const std::string& boxText, const std::string& logText, excel::DialogType type) override {
        ReportWithReason(boxText, logText, {}, type);
    }
    void ReportWithReason(const std::string& boxText, const std::string& logText, const std::string& reason,
                          excel::DialogType type) override {
        WriteLog(logText);
        excel::LogReason(*this, logText, reason);
        boxes.push_back({boxText, type});
        if (onBox) onBox();
    }
    void ShellOpen(const std::string& utf8Path) override { opened.push_back(utf8Path); }

    // Log lines that start with the prefix.
    std::vector<std::string> linesStarting(const std::string& prefix) const {
        std::vector<std::string> lines;
        for (const std::string& line : log)
            if (line.rfind(prefix, 0) == 0) lines.push_back(line);
        return lines;
    }

    std::vector<std::string> log;
    std::vector<Box> boxes;
    std::vector<std::string> opened;
    std::function<void()> onBox;  // runs while a box is "shown"
    bool failLog = false;         // every later log line throws, as a log that is gone
};

using RecordingHost = Recording<excel::RunHost>;

}  // namespace testsupport
