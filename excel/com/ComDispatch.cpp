#include "ComDispatch.h"

#include "BusyServer.h"
#include "ComError.h"
#include "ServerProcess.h"

#include <memory>
#include <vector>

namespace excel::com {

// One Excel started for the program, and the process that serves it. The
// instance quits when the last object it handed out is released, so no
// Excel outlives the run that started it; the run lets it go before the
// result goes to the shell, so the shell's open always lands in the user's
// own Excel. No setting of the user's is changed.
struct ExcelSession {
    explicit ExcelSession(ComPtr<IDispatch> app);
    ~ExcelSession();
    ExcelSession(const ExcelSession&) = delete;
    ExcelSession& operator=(const ExcelSession&) = delete;

    // The failure of a call that the bound ended, or of any call after it.
    RunEndingFailure endedFailure(std::string_view member) const;

    ComPtr<IDispatch> application;
    std::unique_ptr<ServerProcess> process;
};

ExcelSession::ExcelSession(ComPtr<IDispatch> app) : application(std::move(app)) {
    std::intptr_t window = 0;
    try {
        // Not bounded yet: the process is what this finds out.
        window = static_cast<std::intptr_t>(ComDispatch(application).get("Hwnd", {}).toInt32());
    } catch (...) {
        // A server without a window: its calls cannot be bounded.
    }
    process = std::make_unique<ServerProcess>(window);
}

ExcelSession::~ExcelSession() {
    if (process->ended()) return;
    try {
        const ServerProcess::Call bounded(*process);
        ComDispatch excel(application);
        // Quit must not wait on a question in a window nobody sees.
        try {
            excel.put("DisplayAlerts", Variant(false));
        } catch (...) {}
        try {
            excel.call("Quit", {});
        } catch (...) {
            // Gone already, or refusing: the reference goes all the same.
        }
    } catch (...) {}
}

RunEndingFailure ExcelSession::endedFailure(std::string_view member) const {
    const auto seconds = std::to_string((CallBound().count() + 999) / 1000);
    return RunEndingFailure("Excel did not answer \"" + std::string(member) + "\" within " + seconds +
                            " s (a question in a window nobody sees?): its process " + std::to_string(process->id()) +
                            " was ended");
}

namespace {

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// msoAutomationSecurityForceDisable: no macro of an opened workbook runs,
// whatever the user's trust settings say.
constexpr std::int32_t kMacrosForceDisabled = 3;

// The strings of an EXCEPINFO that Invoke did not hand to ExceptionError.
struct ExcepInfoHolder {
    EXCEPINFO info{};
    ~ExcepInfoHolder() { clear(); }
    void clear() {
        SysFreeString(info.bstrSource);
        SysFreeString(info.bstrDescription);
        SysFreeString(info.bstrHelpFile);
        info = EXCEPINFO{};
    }
};

}  // namespace

ComDispatch::ComDispatch(ComPtr<IDispatch> object, ServerKind kind) : object_(std::move(object)) {
    if (!object_) throw DispatchError("no automation object");
    if (kind == ServerKind::Excel) session_ = std::make_shared<ExcelSession>(object_);
}

ComDispatch::ComDispatch(ComPtr<IDispatch> object, std::shared_ptr<ExcelSession> session)
    : object_(std::move(object)), session_(std::move(session)) {
    if (!object_) throw DispatchError("no automation object");
}

ComDispatch::~ComDispatch() = default;

ObjectMapping ComDispatch::Mapping(const std::shared_ptr<ExcelSession>& session) {
    ObjectMapping mapping;
    mapping.fromCom = [session](const ComPtr<IDispatch>& object) -> DispatchPtr {
        return std::make_shared<ComDispatch>(object, session);
    };
    mapping.toCom = [](const DispatchPtr& object) {
        const auto* com = dynamic_cast<const ComDispatch*>(object.get());
        if (!com) throw DispatchError("only objects of a COM server can be passed to it");
        return ComPtr<IDispatch>::share(com->dispatch());
    };
    return mapping;
}

DISPID ComDispatch::dispId(std::string_view member, std::chrono::steady_clock::time_point start) {
    const auto found = ids_.find(member);
    if (found != ids_.end()) return found->second;
    std::wstring name = Utf8ToWide(member);
    LPOLESTR names[] = {name.data()};
    DISPID id = DISPID_UNKNOWN;
    const HRESULT hr =
        RetryWhileBusy(start, [&] { return object_->GetIDsOfNames(IID_NULL, names, 1, kInvokeLocale, &id); });
    if (FAILED(hr)) throw ComError(hr, "Unknown name \"" + std::string(member) + "\": " + HResultText(hr));
    ids_.emplace(std::string(member), id);
    return id;
}

Variant ComDispatch::invoke(std::string_view member, WORD flags, const Args& args, const Variant* value) {
    if (!session_) return invokeOnce(member, flags, args, value);
    if (session_->process->ended()) throw session_->endedFailure(member);
    try {
        const ServerProcess::Call bounded(*session_->process);
        return invokeOnce(member, flags, args, value);
    } catch (...) {
        if (session_->process->ended()) throw session_->endedFailure(member);
        throw;
    }
}

Variant ComDispatch::invokeOnce(std::string_view member, WORD flags, const Args& args, const Variant* value) {
    // One bound for the whole member call, the name's lookup included.
    const auto start = std::chrono::steady_clock::now();
    const DISPID id = dispId(member, start);
    const ObjectMapping objects = Mapping(session_);

    // COM takes the arguments last to first; a put's value comes first, as
    // the one named argument DISPID_PROPERTYPUT.
    std::vector<UniqueVariant> converted;
    converted.reserve(args.size() + 1);
    if (value) converted.push_back(ToComVariant(*value, objects));
    for (auto arg = args.rbegin(); arg != args.rend(); ++arg) converted.push_back(ToComVariant(*arg, objects));
    std::vector<VARIANTARG> raw;
    raw.reserve(converted.size());
    for (auto& each : converted) raw.push_back(each.get());  // borrowed: `converted` frees them

    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{};
    params.rgvarg = raw.empty() ? nullptr : raw.data();
    params.cArgs = static_cast<UINT>(raw.size());
    if (value) {
        params.rgdispidNamedArgs = &named;
        params.cNamedArgs = 1;
    }

    UniqueVariant result;
    ExcepInfoHolder exception;
    UINT argError = 0;
    // A rejected call never ran on the server, so it is safe to send again.
    const HRESULT hr = RetryWhileBusy(start, [&] {
        const HRESULT answer = object_->Invoke(id, IID_NULL, kInvokeLocale, flags, &params,
                                               value ? nullptr : result.put(), &exception.info, &argError);
        // Excel's "call was rejected by callee" may also come as an exception.
        if (answer == DISP_E_EXCEPTION && exception.info.scode == kVbaIgnore) {
            exception.clear();
            return kVbaIgnore;
        }
        return answer;
    });
    if (hr == DISP_E_EXCEPTION) throw ExceptionError(exception.info, member);
    if (FAILED(hr)) {
        std::string message = "\"" + std::string(member) + "\" failed: " + HResultText(hr);
        if ((hr == DISP_E_TYPEMISMATCH || hr == DISP_E_PARAMNOTFOUND) && argError < raw.size()) {
            // argError counts in COM's reversed order, a put's value first.
            const auto position = static_cast<unsigned>(raw.size()) - argError;
            message += value && argError == 0 ? " (the value)" : " (argument " + std::to_string(position) + ")";
        }
        throw ComError(hr, message);
    }
    return value ? Variant() : FromComVariant(result.get(), objects);
}

Variant ComDispatch::get(std::string_view member, const Args& args) {
    // Without arguments a name may be a property or a method, as a script
    // would read it; with arguments it is an indexed property.
    const WORD flags = args.empty() ? (DISPATCH_METHOD | DISPATCH_PROPERTYGET) : DISPATCH_PROPERTYGET;
    return invoke(member, flags, args, nullptr);
}

void ComDispatch::put(std::string_view member, const Args& args, const Variant& value) {
    if (session_ && (SameName(member, "Value") || SameName(member, "Value2"))) {
        const Variant literal = WithTextPrefix(value);
        invoke(member, DISPATCH_PROPERTYPUT, args, &literal);
        return;
    }
    invoke(member, DISPATCH_PROPERTYPUT, args, &value);
}

Variant ComDispatch::call(std::string_view member, const Args& args) {
    if (session_ && SameName(member, "Open")) return openWithMacrosDisabled(member, args);
    return invoke(member, DISPATCH_METHOD, args, nullptr);
}

Variant ComDispatch::openWithMacrosDisabled(std::string_view member, const Args& args) {
    // Without the setting in force the workbook's macros could run on open,
    // so a failure to set it fails the Open.
    ComDispatch application(session_->application, session_);
    const Variant previous = application.get("AutomationSecurity", {});
    application.put("AutomationSecurity", Variant(kMacrosForceDisabled));
    struct Restore {
        ComDispatch& application;
        const Variant& previous;
        ~Restore() {
            try {
                application.put("AutomationSecurity", previous);
            } catch (...) {
                // Leaving macros disabled is the safe side.
            }
        }
    } restore{application, previous};
    return invoke(member, DISPATCH_METHOD, args, nullptr);
}

Variant WithTextPrefix(const Variant& value) {
    if (value.isText()) return value.asText().empty() ? value : Variant("'" + value.asText());
    if (value.kind() != VariantKind::Array) return value;
    const VariantArray& array = value.asArray();
    VariantArray prefixed(array.rows(), array.columns());
    for (int row = 0; row < array.rows(); ++row)
        for (int column = 0; column < array.columns(); ++column)
            prefixed.at(row, column) = WithTextPrefix(array.at(row, column));
    return Variant(std::move(prefixed));
}

DispatchPtr CreateComObject(const std::string& progId, ServerKind kind) {
    const std::wstring name = Utf8ToWide(progId);
    CLSID clsid{};
    HRESULT hr = CLSIDFromProgID(name.c_str(), &clsid);
    if (FAILED(hr)) throw ComError(hr, "Invalid class string: \"" + progId + "\" (" + HResultText(hr) + ")");

    // Asking for IUnknown first lets a local server finish starting before
    // its IDispatch is needed.
    ComPtr<IUnknown> unknown;
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER | CLSCTX_INPROC_SERVER, IID_IUnknown, unknown.putVoid());
    if (FAILED(hr)) throw ComError(hr, "\"" + progId + "\" could not be created: " + HResultText(hr));
    ComPtr<IDispatch> dispatch = unknown.query<IDispatch>(IID_IDispatch);
    if (!dispatch) throw ComError(E_NOINTERFACE, "\"" + progId + "\" offers no IDispatch");
    return std::make_shared<ComDispatch>(std::move(dispatch), kind);
}

}  // namespace excel::com
