#pragma once

// The IUnknown of a COM object that lives as long as the program (a static):
// it answers for IUnknown and for its one interface, and its references do
// not count, since nothing ever deletes it.
//
//   class Filter final : public StaticComObject<IMessageFilter, IID_IMessageFilter> { ... };

#include <unknwn.h>
#include <windows.h>

namespace excel::com {

#ifdef __GNUC__
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"  // static objects, never deleted
#endif
template <typename Interface, const IID& kInterfaceId>
class StaticComObject : public Interface {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, kInterfaceId)) {
            *object = static_cast<Interface*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

protected:
    StaticComObject() = default;
    ~StaticComObject() = default;  // never deleted through this class
};
#ifdef __GNUC__
#pragma GCC diagnostic pop
#endif

}  // namespace excel::com
