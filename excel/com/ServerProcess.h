#pragma once

// A bound on every call into the program's own Excel. A question that
// Excel shows inside a call (a dialog nobody sees in a hidden instance)
// does not reject the call: it never returns, and the window would freeze
// with no box and no log line. So the process that serves the instance is
// noted when it is created (Application.Hwnd, then the window's process),
// and a watchdog ends that process when a call has not returned in time;
// the call then fails, and every later one fails at once.

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace excel::com {

inline constexpr std::chrono::milliseconds kDefaultCallBound{120'000};

// How long one call may take, the retries of a busy server included.
std::chrono::milliseconds CallBound();
// For tests; the default is kDefaultCallBound.
void SetCallBound(std::chrono::milliseconds bound);

class ServerProcess {
public:
    // The process of the window that Application.Hwnd gave; without one
    // (0, or a process this user may not end) calls are not bounded.
    explicit ServerProcess(std::intptr_t window);
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    bool known() const { return process_ != nullptr; }
    DWORD id() const { return id_; }
    // True once the bound ended the process.
    bool ended() const;

    // Arms the watchdog for one call until the guard goes.
    class Call {
    public:
        explicit Call(ServerProcess& process);
        ~Call();
        Call(const Call&) = delete;
        Call& operator=(const Call&) = delete;

    private:
        ServerProcess& process_;
    };

private:
    void watch();

    HANDLE process_ = nullptr;
    DWORD id_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool armed_ = false;
    bool stop_ = false;
    bool ended_ = false;
    std::uint64_t generation_ = 0;  // one more for each arming
    std::chrono::steady_clock::time_point deadline_;
    std::thread watchdog_;
};

}  // namespace excel::com
