#pragma once

// COM failures as the dispatch interface reports them: a DispatchError whose
// message is the server's own text where it gave one, and which keeps the
// HRESULT for callers (and tests) that look at the code.

#include "excel/Dispatch.h"

#include <oaidl.h>
#include <windows.h>

#include <string>
#include <string_view>

namespace excel::com {

class ComError : public DispatchError {
public:
    ComError(HRESULT hr, const std::string& message) : DispatchError(message), hresult_(hr) {}
    HRESULT hresult() const { return hresult_; }

private:
    HRESULT hresult_;
};

// "0x800401F3" followed by the system's text for the code, where it has one.
std::string HResultText(HRESULT hr);

// Throws a ComError "<what>: <code and text>" when hr is a failure.
void ThrowIfFailed(HRESULT hr, std::string_view what);

// The failure that an Invoke answered with DISP_E_EXCEPTION: runs the
// server's deferred fill-in, takes the description (or, without one, the
// code) and frees the strings of the EXCEPINFO.
ComError ExceptionError(EXCEPINFO& info, std::string_view member);

}  // namespace excel::com
