#pragma once

// The main window as the operations see it, recording: what RecordingHost
// keeps, and the progress bar's moves and the state of Button5.

#include "support/RecordingHost.h"

#include "window/OperationWindow.h"

#include <string>
#include <vector>

namespace testsupport {

class RecordingWindow : public Recording<operations::OperationWindow> {
public:
    void SetMax(int maximum) override {
        progressMax = maximum;
        progress.push_back("max " + std::to_string(maximum));
    }
    void SetPosition(int value) override {
        position = value;
        progress.push_back("pos " + std::to_string(value));
    }
    int Position() const override { return position; }

    void SetButton5Enabled(bool enabled) override {
        button5 = enabled;
        button5Calls.push_back(enabled);
    }

    std::vector<std::string> progress;  // "max N" and "pos N", in order
    int progressMax = 0;
    int position = 0;
    bool button5 = false;
    std::vector<bool> button5Calls;
};

}  // namespace testsupport
