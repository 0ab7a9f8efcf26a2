#pragma once

// A busy Excel (a cell being edited, a dialog open, a recalculation) rejects
// incoming calls instead of queueing them. A rejected call is retried for a
// bounded time and then fails like any other server failure: by COM's
// message filter on the apartment, and by the dispatch wrapper for a
// rejection that reaches it as the call's result (the filter gave up, or a
// COM runtime that does not consult the filter).

#include <objidl.h>
#include <windows.h>

#include <algorithm>
#include <chrono>

namespace excel::com {

inline constexpr std::chrono::milliseconds kDefaultBusyTimeout{60'000};

// How long a rejected call is retried, counted from its first attempt.
std::chrono::milliseconds BusyTimeout();
// For tests; the default is kDefaultBusyTimeout.
void SetBusyTimeout(std::chrono::milliseconds timeout);

// The pause between two attempts of a rejected call.
inline constexpr std::chrono::milliseconds kBusyRetryPause{100};

// Excel's answer while it takes no calls: "call was rejected by callee".
inline constexpr HRESULT kVbaIgnore = static_cast<HRESULT>(0x800AC472L);

// RPC_E_CALL_REJECTED, RPC_E_SERVERCALL_RETRYLATER or VBA_E_IGNORE.
bool IsBusyRejection(HRESULT hr);

// The filter that ComApartment registers on its thread: retries rejected
// calls until BusyTimeout() has passed, handles incoming calls and pending
// messages as COM does without a filter. A static object.
IMessageFilter* BusyServerFilter();

// Runs the call again while it returns a busy rejection and the time since
// `start` is below BusyTimeout(); the last result.
template <typename Call>
HRESULT RetryWhileBusy(std::chrono::steady_clock::time_point start, Call call) {
    for (;;) {
        const HRESULT hr = call();
        if (!IsBusyRejection(hr)) return hr;
        const auto elapsed = std::chrono::steady_clock::now() - start;
        const auto timeout = BusyTimeout();
        if (elapsed >= timeout) return hr;
        // A plain sleep: pumping messages here would let the window's input
        // start another operation in the middle of this one.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(timeout - elapsed);
        Sleep(static_cast<DWORD>(std::min(left, kBusyRetryPause).count()) + 1);
    }
}

}  // namespace excel::com
