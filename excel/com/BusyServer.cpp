#include "BusyServer.h"

#include "StaticComObject.h"

#include <atomic>

namespace excel::com {

namespace {

std::atomic<long long> g_timeoutMs{kDefaultBusyTimeout.count()};

class Filter final : public StaticComObject<IMessageFilter, IID_IMessageFilter> {
public:
    DWORD STDMETHODCALLTYPE HandleInComingCall(DWORD, HTASK, DWORD, LPINTERFACEINFO) override {
        return SERVERCALL_ISHANDLED;
    }

    // Both kinds of rejection are retried: a busy Excel answers with either,
    // and the bound keeps a server that never recovers from hanging the run.
    DWORD STDMETHODCALLTYPE RetryRejectedCall(HTASK, DWORD elapsedMs, DWORD) override {
        if (static_cast<long long>(elapsedMs) >= BusyTimeout().count()) return static_cast<DWORD>(-1);
        return static_cast<DWORD>(kBusyRetryPause.count());  // 100 or more: wait that long, then retry
    }

    DWORD STDMETHODCALLTYPE MessagePending(HTASK, DWORD, DWORD) override { return PENDINGMSG_WAITDEFPROCESS; }
};

}  // namespace

std::chrono::milliseconds BusyTimeout() { return std::chrono::milliseconds(g_timeoutMs.load()); }

void SetBusyTimeout(std::chrono::milliseconds timeout) { g_timeoutMs = timeout.count(); }

bool IsBusyRejection(HRESULT hr) {
    return hr == RPC_E_CALL_REJECTED || hr == RPC_E_SERVERCALL_RETRYLATER || hr == kVbaIgnore;
}

IMessageFilter* BusyServerFilter() {
    static Filter filter;
    return &filter;
}

}  // namespace excel::com
