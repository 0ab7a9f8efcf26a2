/*
 * Bounds the time a call into another process may take. The constructor opens the process behind a
 * window and starts a watchdog thread; each Call sets a deadline on entry and disarms on exit, and
 * a deadline that passes while still armed terminates the process. The flags, generation and
 * deadline are shared under mutex_, with changed_ as the wake-up.
 */
#include "ServerProcess.h"

#include <atomic>

namespace excel::com {

namespace {
std::atomic<long long> g_boundMs{kDefaultCallBound.count()};
}  // namespace

std::chrono::milliseconds CallBound() { return std::chrono::milliseconds(g_boundMs.load()); }

void SetCallBound(std::chrono::milliseconds bound) { g_boundMs = bound.count(); }

ServerProcess::ServerProcess(std::intptr_t window) {
    DWORD id = 0;
    if (window != 0) GetWindowThreadProcessId(reinterpret_cast<HWND>(window), &id);
    // Never this program itself (an in-process server has no process of its own).
    if (id == 0 || id == GetCurrentProcessId()) return;
    process_ = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id);
    // Without a handle no thread starts, known() stays false and Call does nothing.
    if (!process_) return;
    id_ = id;
    watchdog_ = std::thread([this] { watch(); });
}

ServerProcess::~ServerProcess() {
    if (watchdog_.joinable()) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        // Joined before the handle is closed, since watch() may still be terminating through it.
        watchdog_.join();
    }
    if (process_) CloseHandle(process_);
}

bool ServerProcess::ended() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return ended_;
}

void ServerProcess::watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
        if (!armed_) {
            changed_.wait(lock);
            continue;
        }
        const std::uint64_t call = generation_;
        const auto deadline = deadline_;
        // The generation tells calls apart: if call 7 ends and call 8 arms before this thread
        // wakes, armed_ is true again but 8 != 7, so the loop takes the new deadline.
        if (changed_.wait_until(lock, deadline, [&] { return stop_ || !armed_ || generation_ != call; })) continue;
        // The same call is still out: its answer will never come.
        TerminateProcess(process_, 1);
        ended_ = true;
        armed_ = false;
    }
}

ServerProcess::Call::Call(ServerProcess& process) : process_(process) {
    if (!process_.known()) return;
    {
        const std::lock_guard<std::mutex> lock(process_.mutex_);
        process_.armed_ = true;
        ++process_.generation_;
        process_.deadline_ = std::chrono::steady_clock::now() + CallBound();
    }
    process_.changed_.notify_all();
}

ServerProcess::Call::~Call() {
    if (!process_.known()) return;
    {
        const std::lock_guard<std::mutex> lock(process_.mutex_);
        process_.armed_ = false;
    }
    // The watchdog finds out at its deadline at the latest: no wake-up per call.
}

}  // namespace excel::com
