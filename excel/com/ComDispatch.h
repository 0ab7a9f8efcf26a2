#pragma once

// The COM backend of the dispatch interface: members by name through
// IDispatch (GetIDsOfNames + Invoke), late-bound, as a scripting client
// does it.

#include "ComHandles.h"
#include "VariantConversion.h"

#include "excel/Dispatch.h"

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace excel::com {

// Excel takes a few things differently from a plain automation object, and
// the backend makes up for them on the application object and on every
// object that comes from it:
//  - a text put into Value is parsed as if typed (a date caption would
//    become a date, "=..." a formula); it is written with Excel's text
//    prefix, an apostrophe that Excel keeps out of the value, so it stays
//    the text it was;
//  - workbooks open with macros forcibly disabled (AutomationSecurity),
//    and an Open is refused when that cannot be set;
//  - the instance is asked to Quit when the last object of it is released;
//  - every call is bounded (ServerProcess.h): one that has not returned in
//    time ends the instance's process and throws RunEndingFailure, and so
//    does every later call.
// Every call, of either kind, is retried while a busy server rejects it
// (BusyServer.h).
enum class ServerKind { Generic, Excel };

struct ExcelSession;

class ComDispatch final : public DispatchObject {
public:
    explicit ComDispatch(ComPtr<IDispatch> object, ServerKind kind = ServerKind::Generic);
    ComDispatch(ComPtr<IDispatch> object, std::shared_ptr<ExcelSession> session);
    ~ComDispatch() override;

    Variant get(std::string_view member, const Args& args) override;
    void put(std::string_view member, const Args& args, const Variant& value) override;
    Variant call(std::string_view member, const Args& args) override;
    using DispatchObject::put;

    IDispatch* dispatch() const { return object_.get(); }

    // How this backend's objects cross Invoke: received objects are wrapped
    // with the same server habits, passed objects must be COM objects.
    static ObjectMapping Mapping(const std::shared_ptr<ExcelSession>& session);

private:
    DISPID dispId(std::string_view member, std::chrono::steady_clock::time_point start);
    Variant invoke(std::string_view member, WORD flags, const Args& args, const Variant* value);
    Variant invokeOnce(std::string_view member, WORD flags, const Args& args, const Variant* value);
    Variant openWithMacrosDisabled(std::string_view member, const Args& args);

    ComPtr<IDispatch> object_;
    std::shared_ptr<ExcelSession> session_;  // null for a plain automation object
    std::map<std::string, DISPID, std::less<>> ids_;
};

// A new object of the ProgID: CLSIDFromProgID, then CoCreateInstance as a
// local or in-process server. Throws ComError (CO_E_CLASSSTRING for an
// unknown ProgID, CO_E_NOTINITIALIZED without COM on this thread, ...).
DispatchPtr CreateComObject(const std::string& progId, ServerKind kind = ServerKind::Generic);

// A Value with every non-empty text (also inside an array) behind Excel's
// text prefix; the empty text stays as it is, which Excel takes as "clear".
Variant WithTextPrefix(const Variant& value);

// The locale of every GetIDsOfNames and Invoke: English (United States),
// which Excel's object model answers in every language edition; the
// backend itself converts nothing through a locale.
inline constexpr LCID kInvokeLocale = 0x0409;

}  // namespace excel::com
