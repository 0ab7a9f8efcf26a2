#pragma once

// One private office started ahead of the next Connect, so that a click does
// not wait for an office to start (1.5 to 2 s). The spare is a new office,
// started after the window shows and again after each run: no workbook or
// state of an earlier run reaches the next one. It is started on a thread of
// its own that lives as long as this object, because an office ends with the
// thread that started it (the parent-death signal), and so also with the
// program, however the program ends. The same thread ends the offices of
// finished runs, so that a run does not wait for its office to quit.

#include "LibreOfficeServer.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace excel::uno {

class OfficeSession;

class SpareOffice {
public:
    explicit SpareOffice(OfficeOptions options);
    // Ends the spare, also one that is still starting.
    ~SpareOffice();
    SpareOffice(const SpareOffice&) = delete;
    SpareOffice& operator=(const SpareOffice&) = delete;

    // Starts a spare in the background unless one is waiting or starting.
    void Prepare();
    // The waiting spare when it is alive and answers; one that is still
    // starting is waited for. Otherwise an office started now, as without a
    // spare. Throws DispatchError as OfficeSession::Start does.
    std::shared_ptr<OfficeSession> Take();
    // Ends an office whose run is over on the spare's thread, before it
    // starts the next spare: its workbooks are closed, it is asked to quit
    // and killed when it does not, as when it is released anywhere else.
    void Retire(std::shared_ptr<OfficeSession> office);

    // The process id of the waiting spare, 0 when none waits. For tests.
    int SpareProcessId();

private:
    void work();

    const OfficeOptions options_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool wanted_ = false;
    bool stopping_ = false;
    std::shared_ptr<OfficeSession> starting_;
    std::shared_ptr<OfficeSession> ready_;
    std::vector<std::shared_ptr<OfficeSession>> retiring_;
    std::thread worker_;
};

}  // namespace excel::uno
