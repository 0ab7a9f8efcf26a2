#pragma once

// What the report tests share: a window that records every log line, box,
// shell request and progress move, and the window texts of a run.

#include "operations/window/OperationWindow.h"

#include <functional>
#include <string>
#include <vector>

namespace reportstest {

struct Box {
    std::string text;
    excel::DialogType type;
    bool operator==(const Box&) const = default;
};

class RecordingWindow : public operations::OperationWindow {
public:
    void WriteLog(const std::string& text) override { log.push_back(text); }
    // The log line first, then the box, as the window does.
    void ReportError(const std::string& boxText, const std::string& logText,
                     excel::DialogType type) override {
        WriteLog(logText);
        boxes.push_back({boxText, type});
        if (onBox) onBox();
    }
    void ShellOpen(const std::string& utf8Path) override { opened.push_back(utf8Path); }
    void SetMax(int maximum) override {
        max = maximum;
        progress.push_back("max " + std::to_string(maximum));
    }
    void SetPosition(int value) override {
        position = value;
        progress.push_back("pos " + std::to_string(value));
    }
    int Position() const override { return position; }
    void SetButton5Enabled(bool enabled) override { button5 = enabled; }

    std::vector<std::string> log;
    std::vector<Box> boxes;
    std::vector<std::string> opened;
    std::vector<std::string> progress;
    std::function<void()> onBox;  // runs while a box is "shown"
    int max = 0;
    int position = 0;
    bool button5 = false;
};

inline std::string inQuotes(const std::string& text) { return "\"" + text + "\""; }

}  // namespace reportstest
