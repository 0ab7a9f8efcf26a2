#pragma once

// The main window as the operations see it: keeps every log line, every box
// shown, every file handed to the shell, the progress bar's moves and the
// state of Button5.

#include "operations/window/OperationWindow.h"

#include <ostream>
#include <string>
#include <vector>

namespace operationstest {

struct ShownBox {
    std::string text;
    excel::DialogType type;
    bool operator==(const ShownBox&) const = default;
    friend void PrintTo(const ShownBox& box, std::ostream* out) { *out << '"' << box.text << '"'; }
};

class FakeWindow : public operations::OperationWindow {
public:
    void WriteLog(const std::string& text) override { log.push_back(text); }
    void ReportError(const std::string& boxText, const std::string& logText,
                     excel::DialogType type) override {
        WriteLog(logText);
        boxes.push_back({boxText, type});
    }
    void ShellOpen(const std::string& utf8Path) override { opened.push_back(utf8Path); }

    void SetMax(int maximum) override { progressMax = maximum; }
    void SetPosition(int value) override { position = value; }
    int Position() const override { return position; }

    void SetButton5Enabled(bool enabled) override {
        button5 = enabled;
        button5Calls.push_back(enabled);
    }

    // Log lines that start with the prefix.
    std::vector<std::string> linesStarting(const std::string& prefix) const {
        std::vector<std::string> lines;
        for (const std::string& line : log)
            if (line.rfind(prefix, 0) == 0) lines.push_back(line);
        return lines;
    }

    std::vector<std::string> log;
    std::vector<ShownBox> boxes;
    std::vector<std::string> opened;
    int progressMax = 0;
    int position = 0;
    bool button5 = false;
    std::vector<bool> button5Calls;
};

}  // namespace operationstest
