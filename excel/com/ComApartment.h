#pragma once

// COM for the GUI thread: a single-threaded apartment from construction to
// destruction. Program start makes one before GlobalExcel and lets it go
// after GlobalExcel is gone, so every server reference is released while
// COM is still up. While it lasts, the apartment's message filter retries
// the calls that a busy server rejects (BusyServer.h).

#include <objidl.h>
#include <windows.h>

namespace excel::com {

class ComApartment {
public:
    ComApartment();
    ~ComApartment();
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

    // False when this thread already runs another apartment model; COM
    // calls then fail as results (Connect returns false), nothing else.
    bool ok() const { return SUCCEEDED(result_); }
    HRESULT result() const { return result_; }

private:
    HRESULT result_;
    bool filterRegistered_ = false;
    IMessageFilter* previousFilter_ = nullptr;
};

}  // namespace excel::com
