#include "ComApartment.h"

#include "BusyServer.h"

#include <objbase.h>

namespace excel::com {

ComApartment::ComApartment() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {
    if (ok()) filterRegistered_ = SUCCEEDED(CoRegisterMessageFilter(BusyServerFilter(), &previousFilter_));
}

ComApartment::~ComApartment() {
    // The filter this thread had before (a nested scope's outer one) comes back.
    if (filterRegistered_) {
        IMessageFilter* ours = nullptr;
        CoRegisterMessageFilter(previousFilter_, &ours);
        if (previousFilter_) previousFilter_->Release();
        if (ours) ours->Release();
    }
    // S_FALSE (already initialised here) needs its CoUninitialize too;
    // RPC_E_CHANGED_MODE did not initialise anything.
    if (SUCCEEDED(result_)) CoUninitialize();
}

}  // namespace excel::com
