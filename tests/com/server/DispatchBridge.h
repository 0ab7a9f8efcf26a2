#pragma once

// IDispatch over a dispatch object of ours: what lets the in-memory
// spreadsheet server answer real COM clients. Names get DISPIDs as they are
// asked for; Invoke maps property get, put and method calls onto get, put
// and call, with the arguments back in their natural order, and turns a
// DispatchError into DISP_E_EXCEPTION with the message as the description.

#include "excel/com/VariantConversion.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace comtest {

// Shared by every object that one application object hands out.
struct BridgeContext {
    // Each Invoke as it arrived, in the VARIANT types of the wire
    // ("put DisplayAlerts() = VT_BOOL 0").
    std::function<void(const std::string&)> wireLog;
    // Excel hands out 1-based arrays.
    LONG arrayLowerBound = 1;
    // The application object these objects belong to, for ObjectsOf.
    int session = 0;

    // A busy server, on demand: the next `rejectNext` calls on these objects
    // (-1: every call) are rejected, either by the process's message filter
    // (SERVERCALL_REJECTED, which the client sees as RPC_E_CALL_REJECTED)
    // or by Invoke itself answering RPC_E_SERVERCALL_RETRYLATER, or
    // VBA_E_IGNORE, as Excel answers while it is in a state that takes no
    // calls, as the HRESULT or as the code of an exception.
    enum class Rejection { Filter, Invoke, Ignore, IgnoreException };
    Rejection rejection = Rejection::Filter;
    long rejectNext = 0;
    long rejected = 0;  // calls rejected so far

    // True, counting it, when the next call is to be rejected this way.
    bool rejectsNext(Rejection how);

    // A member whose every call is held, as by a dialog nobody answers.
    std::string hangOn;
};

// Excel's answer while it takes no calls ("call was rejected by callee",
// VBA_E_IGNORE).
inline constexpr HRESULT kVbaIgnore = static_cast<HRESULT>(0x800AC472L);

// As Excel's modal dialog inside a call: the call does not return, while the
// thread goes on handling messages, so the other clients of this process
// are served. Nobody answers: the client's bound ends the process, or after
// ten minutes the call fails.
void HoldLikeADialog();

// COM objects go through Release, never through delete on an interface.
#ifdef __GNUC__
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif
class DispatchBridge final : public IDispatch {
public:
    DispatchBridge(excel::DispatchPtr inner, std::shared_ptr<BridgeContext> context);
    DispatchBridge(const DispatchBridge&) = delete;
    DispatchBridge& operator=(const DispatchBridge&) = delete;

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    // IDispatch
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override;
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) override;
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO* exception, UINT* argError) override;

    const excel::DispatchPtr& inner() const { return inner_; }

    // The dispatch object behind an IDispatch of ours, or null for a foreign one.
    static excel::DispatchPtr InnerOf(IDispatch* object);
    // The context of an object of ours, or null for any other object.
    static std::shared_ptr<BridgeContext> ContextOf(IUnknown* object);

    // Objects alive in this process, and what to do when the last one goes.
    static long Alive();
    static void OnLastRelease(std::function<void()> handler);
    // Objects alive of one application object: 0 once its client let go
    // of everything it was handed.
    static long ObjectsOf(int session);

private:
    ~DispatchBridge();
    excel::com::ObjectMapping mapping() const;

    std::atomic<ULONG> references_{1};
    excel::DispatchPtr inner_;
    std::shared_ptr<BridgeContext> context_;
};
#ifdef __GNUC__
#pragma GCC diagnostic pop
#endif

// A VARIANT as the wire log writes it: "VT_I4 3", "VT_BSTR \"x\"".
std::string DescribeWire(const VARIANT& value);

// The source of the EXCEPINFO that the bridge fills.
inline constexpr const wchar_t* kBridgeSource = L"Planogram test server";
// Excel's code for a refused call ("Application-defined or object-defined error").
inline constexpr HRESULT kServerRefused = static_cast<HRESULT>(0x800A03ECL);

}  // namespace comtest
