#pragma once

// Stand-ins for the window as the loaders see it: a reporter that keeps
// what it was told and a progress bar that keeps every move.

#include "excel/Reporter.h"
#include "tables/ProgressBar.h"

#include <string>
#include <vector>

namespace tablestest {

struct ReportedError {
    std::string box;
    std::string log;
    excel::DialogType type;
};

class FakeReporter : public excel::Reporter {
public:
    void WriteLog(const std::string& text) override { log.push_back(text); }
    void ReportError(const std::string& boxText, const std::string& logText, excel::DialogType type) override {
        WriteLog(logText);
        errors.push_back({boxText, logText, type});
    }

    std::vector<std::string> log;  // every line, those of the reports included
    std::vector<ReportedError> errors;
};

class FakeProgress : public tables::ProgressBar {
public:
    void SetMax(int maximum) override {
        max = maximum;
        moves.push_back("max " + std::to_string(maximum));
    }
    void SetPosition(int value) override {
        position = value;
        moves.push_back("pos " + std::to_string(value));
    }
    int Position() const override { return position; }

    int max = 0;
    int position = 0;
    std::vector<std::string> moves;
};

}  // namespace tablestest
