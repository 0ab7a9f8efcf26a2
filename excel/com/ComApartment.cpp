#include "ComApartment.h"

#include <objbase.h>

namespace excel::com {

ComApartment::ComApartment()
    : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}

ComApartment::~ComApartment() {
    // S_FALSE (already initialised here) needs its CoUninitialize too;
    // RPC_E_CHANGED_MODE did not initialise anything.
    if (SUCCEEDED(result_)) CoUninitialize();
}

}  // namespace excel::com
