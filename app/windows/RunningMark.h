#pragma once

// The mark of a running program that the installer and the uninstaller look
// for before they touch the program folder: a named mutex, held from the
// program's start to its end (Windows closes it with the process, however
// that ends). Any number of programs may hold it at once.

namespace app {

// In the global namespace, so that an installer in another session (a
// deployment tool, another user) sees a program running in this one.
// packaging/windows/planogram.nsi names it too.
inline constexpr const wchar_t* kRunningMarkName = L"Global\\Planogram.Running";

class RunningMark {
public:
    RunningMark();
    ~RunningMark();
    RunningMark(const RunningMark&) = delete;
    RunningMark& operator=(const RunningMark&) = delete;

private:
    void* handle_ = nullptr;
};

}  // namespace app
