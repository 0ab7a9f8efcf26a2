#pragma once

// The window's progress bar as the loaders and operations move it.

namespace tables {

class ProgressBar {
public:
    virtual ~ProgressBar() = default;
    virtual void SetMax(int maximum) = 0;
    virtual void SetPosition(int position) = 0;
    virtual int Position() const = 0;
    void StepIt() { SetPosition(Position() + 1); }

protected:
    ProgressBar() = default;
    ProgressBar(const ProgressBar&) = default;
    ProgressBar& operator=(const ProgressBar&) = default;
};

}  // namespace tables
