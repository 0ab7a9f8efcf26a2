/*
 * Turns automation calls from COM clients into calls on an inner dispatch object and wraps the
 * answers for the way back. A client first trades a member name for a DISPID from a table shared
 * by the whole process; Invoke then finds the name again, converts the arguments, calls the inner
 * object and converts its answer. Objects in an answer get new bridges with the same context, and
 * a bridge that comes back as an argument is unwrapped through a private interface id. Constructor
 * and destructor keep the counts of live bridges, and the last one to go runs the release handler.
 */
#include "DispatchBridge.h"

#include "excel/com/ComDispatch.h"
#include "excel/com/ComError.h"

#include <cstdio>
#include <map>
#include <vector>

namespace comtest {

using excel::com::ComPtr;
using excel::com::UniqueVariant;

namespace {

// {435B3D0B-B27D-43ED-BB83-51758F0A568F}: answered only by our own objects,
// so that an object the client passes back can be unwrapped.
constexpr IID kBridgeIid = {0x435b3d0b, 0xb27d, 0x43ed, {0xbb, 0x83, 0x51, 0x75, 0x8f, 0x0a, 0x56, 0x8f}};

std::atomic<long> g_alive{0};
// Objects alive per application object; COM calls them on one thread.
std::map<int, long>& SessionObjects() {
    // An entry exists only while its session has live bridges: the constructor creates it and the
    // destructor erases it at 0.
    static std::map<int, long> objects;
    return objects;
}
std::function<void()>& LastReleaseHandler() {
    static std::function<void()> handler;
    return handler;
}

// One DISPID per name for the whole process; names are kept as spelt.
struct NameTable {
    // The two members mirror each other: the name with id n is at names[n - 1]. Entries are never
    // removed, so an id that a client has cached stays valid.
    std::map<std::string, DISPID> ids;
    std::vector<std::string> names;

    DISPID idOf(const std::string& name) {
        // The match is exact, so Value and value get different ids and the inner object sees the
        // client's own spelling.
        const auto found = ids.find(name);
        if (found != ids.end()) return found->second;
        names.push_back(name);
        // Taken after the push, so ids start at 1 and stay clear of 0 and the negative values,
        // which COM reserves for DISPIDs such as DISPID_VALUE and DISPID_PROPERTYPUT.
        const auto id = static_cast<DISPID>(names.size());
        ids.emplace(name, id);
        return id;
    }
    // The id comes from the client, so it is range-checked, and its sign before the cast. The
    // pointer leads into the vector and holds only until idOf adds another name.
    const std::string* nameOf(DISPID id) const {
        if (id < 1 || static_cast<std::size_t>(id) > names.size()) return nullptr;
        return &names[static_cast<std::size_t>(id) - 1];
    }
};
NameTable& Names() {
    static NameTable table;
    return table;
}

const char* TypeName(VARTYPE type) {
    switch (type) {
    case VT_EMPTY: return "VT_EMPTY";
    case VT_NULL: return "VT_NULL";
    case VT_I2: return "VT_I2";
    case VT_I4: return "VT_I4";
    case VT_R4: return "VT_R4";
    case VT_R8: return "VT_R8";
    case VT_CY: return "VT_CY";
    case VT_DATE: return "VT_DATE";
    case VT_BSTR: return "VT_BSTR";
    case VT_DISPATCH: return "VT_DISPATCH";
    case VT_ERROR: return "VT_ERROR";
    case VT_BOOL: return "VT_BOOL";
    case VT_VARIANT: return "VT_VARIANT";
    case VT_UNKNOWN: return "VT_UNKNOWN";
    case VT_DECIMAL: return "VT_DECIMAL";
    case VT_I1: return "VT_I1";
    case VT_UI1: return "VT_UI1";
    case VT_UI2: return "VT_UI2";
    case VT_UI4: return "VT_UI4";
    case VT_I8: return "VT_I8";
    case VT_UI8: return "VT_UI8";
    case VT_INT: return "VT_INT";
    case VT_UINT: return "VT_UINT";
    default: return "VT_?";
    }
}

}  // namespace

// Arrays are described by element type and bounds, not contents: two rows by three columns counted
// from 1 give "VT_ARRAY|VT_VARIANT 1..2x1..3".
std::string DescribeWire(const VARIANT& value) {
    const VARTYPE type = V_VT(&value);
    std::string text;
    if (type & VT_BYREF) text += "VT_BYREF|";
    if (type & VT_ARRAY) {
        text += "VT_ARRAY|";
        text += TypeName(static_cast<VARTYPE>(type & VT_TYPEMASK));
        // By reference, the VARIANT holds the address of the array pointer, which takes one more
        // step to follow.
        SAFEARRAY* array = (type & VT_BYREF) ? *V_ARRAYREF(&value) : V_ARRAY(&value);
        if (!array) return text + " null";
        const UINT dims = SafeArrayGetDim(array);
        for (UINT dim = 1; dim <= dims; ++dim) {
            LONG lower = 0, upper = 0;
            SafeArrayGetLBound(array, dim, &lower);
            SafeArrayGetUBound(array, dim, &upper);
            text += (dim == 1 ? " " : "x") + std::to_string(lower) + ".." + std::to_string(upper);
        }
        return text;
    }
    if (type & VT_BYREF) {
        // The inner tag replaces VT_VARIANT in the text, so a reference to a VARIANT holding the
        // integer 3 reads "VT_BYREF|VT_I4 3", the same as a direct reference to that integer.
        if (type == (VT_BYREF | VT_VARIANT) && V_VARIANTREF(&value)) return text + DescribeWire(*V_VARIANTREF(&value));
        UniqueVariant direct;
        // VariantCopyInd yields a copy without VT_BYREF, so the recursion below ends after one
        // step.
        if (FAILED(VariantCopyInd(direct.put(), const_cast<VARIANT*>(&value)))) return text + "?";
        return text + DescribeWire(direct.get());
    }
    text += TypeName(type);
    char number[32];
    switch (type) {
    // The raw number is written, so true appears as -1, and a client that sent 1 instead would
    // stand out.
    case VT_BOOL: text += " " + std::to_string(V_BOOL(&value)); break;
    case VT_UI1: text += " " + std::to_string(V_UI1(&value)); break;
    case VT_I2: text += " " + std::to_string(V_I2(&value)); break;
    case VT_I4: text += " " + std::to_string(V_I4(&value)); break;
    case VT_R8:
    case VT_DATE:
        // 17 significant digits identify a double exactly, so 0.1 is logged as
        // 0.10000000000000001. The longest such text, with space, sign and exponent, fits the 32
        // characters.
        std::snprintf(number, sizeof number, " %.17g", type == VT_R8 ? V_R8(&value) : V_DATE(&value));
        text += number;
        break;
    case VT_ERROR:
        std::snprintf(number, sizeof number, " 0x%08lX", static_cast<unsigned long>(V_ERROR(&value)));
        text += number;
        break;
    case VT_BSTR: text += " \"" + excel::com::BstrToUtf8(V_BSTR(&value)) + "\""; break;
    default: break;
    }
    return text;
}

void HoldLikeADialog() {
    const ULONGLONG until = GetTickCount64() + 600000;
    // The thread's own messages (the server's linger timer and its "all
    // released" note) wait for the loop of the server, as a dialog's loop
    // leaves them.
    std::vector<MSG> threadMessages;
    bool quit = false;
    while (!quit && GetTickCount64() < until) {
        // Wakes after 100 ms even when nothing arrives, so that the deadline in the loop condition
        // is still checked.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            // Taking WM_QUIT off the queue uses it up, so it is kept for posting again; otherwise
            // the server's own loop would never learn that it should end.
            if (message.message == WM_QUIT) {
                quit = true;
                threadMessages.push_back(message);
                break;
            }
            // A message without a window would be lost in DispatchMessageW, which has no window
            // procedure to hand it to.
            if (!message.hwnd) {
                threadMessages.push_back(message);
                continue;
            }
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    // Reposted only now: inside the loop, PeekMessageW would fetch the same messages again and
    // again.
    for (const MSG& message : threadMessages) {
        if (message.message == WM_QUIT) PostQuitMessage(static_cast<int>(message.wParam));
        else PostThreadMessageW(GetCurrentThreadId(), message.message, message.wParam, message.lParam);
    }
    // Reached on timeout and on WM_QUIT alike, so the function has no normal return. Invoke
    // catches this and reports it to the client as a failed call.
    throw excel::DispatchError("the dialog was never answered");
}

bool BridgeContext::rejectsNext(Rejection how) {
    // A call checked against another kind of rejection uses nothing up. With rejectNext at 2, two
    // matching calls are rejected and the third passes; a negative value is never counted down and
    // rejects without end.
    if (rejection != how || rejectNext == 0) return false;
    if (rejectNext > 0) --rejectNext;
    ++rejected;
    return true;
}

// The reference count starts at 1, and that reference belongs to the creator, who must adopt it
// and not add another. The context is read here, so it can't be null.
DispatchBridge::DispatchBridge(excel::DispatchPtr inner, std::shared_ptr<BridgeContext> context)
    : inner_(std::move(inner)), context_(std::move(context)) {
    ++g_alive;
    ++SessionObjects()[context_->session];
}

DispatchBridge::~DispatchBridge() {
    // The inner object is let go before the counts drop, so it is already released by this bridge
    // when the handler runs.
    inner_.reset();
    if (--SessionObjects()[context_->session] == 0) SessionObjects().erase(context_->session);
    if (--g_alive == 0 && LastReleaseHandler()) LastReleaseHandler()();
}

long DispatchBridge::ObjectsOf(int session) {
    const auto found = SessionObjects().find(session);
    // Looks up with find, as indexing the map would leave an entry for a session without objects.
    return found == SessionObjects().end() ? 0 : found->second;
}

long DispatchBridge::Alive() { return g_alive; }

void DispatchBridge::OnLastRelease(std::function<void()> handler) { LastReleaseHandler() = std::move(handler); }

excel::DispatchPtr DispatchBridge::InnerOf(IDispatch* object) {
    if (!object) return nullptr;
    ComPtr<IDispatch> ours;
    // The cast below relies on this check: only a DispatchBridge answers to kBridgeIid. A foreign
    // object fails here and gives null.
    if (FAILED(object->QueryInterface(kBridgeIid, ours.putVoid())) || !ours) return nullptr;
    return static_cast<DispatchBridge*>(ours.get())->inner_;
}

std::shared_ptr<BridgeContext> DispatchBridge::ContextOf(IUnknown* object) {
    if (!object) return nullptr;
    ComPtr<IDispatch> ours;
    if (FAILED(object->QueryInterface(kBridgeIid, ours.putVoid())) || !ours) return nullptr;
    return static_cast<DispatchBridge*>(ours.get())->context_;
}

HRESULT STDMETHODCALLTYPE DispatchBridge::QueryInterface(REFIID iid, void** object) {
    if (!object) return E_POINTER;
    // All three ids give the same pointer, as COM requires of IUnknown, by which clients compare
    // objects for identity.
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) || IsEqualIID(iid, kBridgeIid)) {
        *object = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE DispatchBridge::AddRef() { return ++references_; }

ULONG STDMETHODCALLTYPE DispatchBridge::Release() {
    // The count is copied first because the member is gone after the delete.
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
}

// Reports that there is no type information, which leaves clients with late binding through
// GetIDsOfNames.
HRESULT STDMETHODCALLTYPE DispatchBridge::GetTypeInfoCount(UINT* count) {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE DispatchBridge::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
    if (info) *info = nullptr;
    return DISP_E_BADINDEX;
}

HRESULT STDMETHODCALLTYPE DispatchBridge::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
    if (!names || !ids || count == 0) return E_INVALIDARG;
    // No name is refused here, as the inner object isn't asked. A misspelt member gets an id too,
    // and fails, if at all, when it is invoked.
    ids[0] = Names().idOf(excel::com::WideToUtf8(names[0] ? names[0] : L""));
    // Named arguments are not part of this server.
    for (UINT i = 1; i < count; ++i) ids[i] = DISPID_UNKNOWN;
    return count == 1 ? S_OK : DISP_E_UNKNOWNNAME;
}

excel::com::ObjectMapping DispatchBridge::mapping() const {
    excel::com::ObjectMapping objects;
    objects.fromCom = [](const ComPtr<IDispatch>& object) -> excel::DispatchPtr {
        // An object of ours goes back to the inner object as itself, not wrapped in a second layer
        // of COM calls; any other IDispatch gets a ComDispatch around it.
        if (auto inner = InnerOf(object.get())) return inner;
        return std::make_shared<excel::com::ComDispatch>(object);
    };
    // The lambda holds the context itself and not this bridge, so it doesn't depend on the
    // bridge's lifetime.
    auto context = context_;
    objects.toCom = [context](const excel::DispatchPtr& object) {
        // Each conversion creates a new bridge, so the same inner object handed out twice has two
        // COM identities. adopt takes over the reference that the constructor starts with.
        return ComPtr<IDispatch>::adopt(new DispatchBridge(object, context));
    };
    return objects;
}

HRESULT STDMETHODCALLTYPE DispatchBridge::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params,
                                                 VARIANT* result, EXCEPINFO* exception, UINT* argError) {
    // Rejections come before anything else, so a rejected call is neither logged nor passed on.
    // The Filter kind is not handled in Invoke.
    if (context_->rejectsNext(BridgeContext::Rejection::Invoke)) return RPC_E_SERVERCALL_RETRYLATER;
    if (context_->rejectsNext(BridgeContext::Rejection::Ignore)) return kVbaIgnore;
    if (context_->rejectsNext(BridgeContext::Rejection::IgnoreException)) {
        if (!exception) return kVbaIgnore;
        *exception = EXCEPINFO{};
        exception->scode = kVbaIgnore;
        exception->bstrSource = SysAllocString(kBridgeSource);
        return DISP_E_EXCEPTION;
    }
    const std::string* name = Names().nameOf(id);
    if (!name) return DISP_E_MEMBERNOTFOUND;
    if (!params) return E_INVALIDARG;
    const bool isPut = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
    if (isPut) {
        // By COM's convention the new value of a put is its one named argument. The count is
        // tested before the array of names is read.
        if (params->cArgs < 1 || params->cNamedArgs != 1 || params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
            return DISP_E_PARAMNOTOPTIONAL;
    } else if (params->cNamedArgs != 0) {
        return DISP_E_NONAMEDARGS;
    }
    const UINT first = isPut ? 1 : 0;  // rgvarg[0] is a put's value

    if (context_->wireLog) {
        std::string line = std::string(isPut                            ? "put "
                                       : (flags & DISPATCH_PROPERTYGET) ? "get "
                                                                        : "call ") +
                           *name + "(";
        // COM passes arguments last first, so this walks backwards: a call with 2 and 3 arrives as
        // {3, 2} and is logged as 2, 3. Using i - 1 keeps the unsigned index from going below
        // zero.
        for (UINT i = params->cArgs; i > first; --i) {
            if (i != params->cArgs) line += ", ";
            line += DescribeWire(params->rgvarg[i - 1]);
        }
        line += ")";
        if (isPut) line += " = " + DescribeWire(params->rgvarg[0]);
        context_->wireLog(line);
    }

    const auto objects = mapping();
    excel::Args args;
    UINT current = 0;
    try {
        for (UINT i = params->cArgs; i > first; --i) {
            // Remembers the position in rgvarg, which is the numbering that argError has to use,
            // and not the natural order.
            current = i - 1;
            args.push_back(excel::com::FromComVariant(params->rgvarg[i - 1], objects));
        }
    } catch (const std::exception&) {
        if (argError) *argError = current;
        return DISP_E_TYPEMISMATCH;
    }

    try {
        if (!context_->hangOn.empty() && *name == context_->hangOn) {
            // Logged before the hold, so the log shows that the call was reached even if it never
            // returns.
            if (context_->wireLog) context_->wireLog("held: " + *name);
            HoldLikeADialog();
        }
        if (isPut) {
            // The value is converted inside this second try, so one that can't be converted is
            // reported as a refused call and not as a type mismatch with an argument index.
            inner_->put(*name, args, excel::com::FromComVariant(params->rgvarg[0], objects));
            return S_OK;
        }
        const excel::Variant answer =
            (flags & DISPATCH_PROPERTYGET) ? inner_->get(*name, args) : inner_->call(*name, args);
        // A client that passes no result still has its call carried out and only the answer
        // dropped. Otherwise ownership of the VARIANT goes to the client.
        if (result) excel::com::ToComVariant(answer, objects, context_->arrayLowerBound).releaseInto(*result);
        return S_OK;
    } catch (const std::exception& failure) {
        if (!exception) return kServerRefused;
        *exception = EXCEPINFO{};
        exception->scode = kServerRefused;
        exception->bstrSource = SysAllocString(kBridgeSource);
        // The strings in the EXCEPINFO belong to the client from here on, so the Bstr must release
        // its text and not free it.
        exception->bstrDescription = excel::com::Bstr(excel::com::Utf8ToWide(failure.what())).release();
        return DISP_E_EXCEPTION;
    }
}

}  // namespace comtest
