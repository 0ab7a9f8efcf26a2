// The test spreadsheet server as a COM local server:
//   <exe> /RegServer          registers both test classes (LocalServer32)
//   <exe> /RegServerAsExcel   also names the resident class "Excel.Application",
//                             so that the program's own Connect reaches it: for
//                             the tests' wine prefix only, and never over a
//                             registered Excel
//   <exe> /RegServerAsExcelOnHost  the same for the class on real workbooks: for
//                             the prefix of the installed program's test only
//   <exe> /UnregServer        removes them
//   <exe> /Resident <file>    serves the test class until it is killed (or a
//                             minute passes with nothing in use), and
//                             creates <file> once clients can connect
//   <exe> /ResidentOnHost <file> <connection file>
//                             the same for the class on real workbooks, whose
//                             objects the host process answers (HostApplication.h)
//   <exe> -Embedding          as COM starts it: serves both classes and
//                             ends soon after its last object is released
//   <exe> /Single -Embedding  as COM starts it for the single-use class: one
//                             application object, then it ends
//
// One process serves every application object that its clients create,
// each with workbooks of its own, as separate Excel instances have.
//
// Why a resident server: wine lets a process that COM starts inherit the
// client's stderr, so a server started by a test would hold that test's
// output pipe open, and CTest would wait for it; wine also makes a client
// wait a full second for a server it had to start. The test setup starts
// the resident one with its output in a file.

#include "DispatchBridge.h"
#include "ExcelLikeServer.h"
#include "HostApplication.h"
#include "TestServerIds.h"

#include "excel/com/ComHandles.h"
#include "excel/com/StaticComObject.h"

#include <shellapi.h>
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

using comtest::DispatchBridge;

// How long a server stays after its last object is released, for a client
// that comes right after; the resident one outlives a test run that was cut
// short only by this much.
constexpr UINT kLingerMs = 2000;
constexpr UINT kResidentLingerMs = 60000;
// The class on real workbooks has no process that COM could start in its
// place (only the resident one knows the host), and its last tests may come
// minutes after the one before on a busy run: it stays as long as the host.
constexpr UINT kHostResidentLingerMs = 1800000;

DWORD g_mainThread = 0;
std::atomic<long> g_locks{0};
int g_sessions = 0;
bool g_resident = false;
bool g_single = false;
std::wstring g_hostConnectionFile;  // serving the class on real workbooks

void ReleasedEverything() { PostThreadMessageW(g_mainThread, WM_APP, 0, 0); }
constexpr UINT kRevokeClasses = WM_APP + 1;
bool Idle() { return g_locks == 0 && DispatchBridge::Alive() == 0; }

// Every application object this process made, also after it was released,
// so that another one can look at what it went through. COM calls them on
// the one thread of this apartment.
struct SessionRecord {
    std::shared_ptr<testsupport::InMemoryState> state;
    std::shared_ptr<comtest::BridgeContext> context;
};
std::map<int, SessionRecord>& Sessions() {
    static std::map<int, SessionRecord> sessions;
    return sessions;
}
const SessionRecord* SessionOf(const excel::Args& args) {
    if (args.empty()) return nullptr;
    const auto found = Sessions().find(args[0].toInt32());
    return found == Sessions().end() ? nullptr : &found->second;
}

// The window that Application.Hwnd names, as Excel's main window names the
// process that serves it. Message-only: it needs no display.
HWND ServerWindow() {
    static const HWND window = [] {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"PlanogramTestServerWindow";
        RegisterClassW(&windowClass);
        return CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                               windowClass.hInstance, nullptr);
    }();
    return window;
}

excel::DispatchPtr NewApplication(const std::shared_ptr<comtest::BridgeContext>& context) {
    if (!g_hostConnectionFile.empty()) return comtest::NewHostApplication(comtest::HostOf(g_hostConnectionFile));
    auto state = std::make_shared<testsupport::InMemoryState>();
    context->wireLog = [state](const std::string& line) { state->record("wire " + line); };
    Sessions()[context->session] = {state, context};
    // Which application object this is, how many of its objects are still
    // held, which process serves it and what it was asked: what tests need
    // to see that every reference is released and how it ended; and a busy
    // server on demand.
    auto more = [context](std::string_view member, const excel::Args& args) -> std::optional<excel::Variant> {
        if (member == "SessionId") return excel::Variant(std::int32_t{context->session});
        if (member == "SessionObjects" && !args.empty())
            return excel::Variant(static_cast<std::int32_t>(DispatchBridge::ObjectsOf(args[0].toInt32())));
        if (member == "ProcessId") return excel::Variant(static_cast<std::int32_t>(GetCurrentProcessId()));
        if (member == "SessionLog") {
            const SessionRecord* record = SessionOf(args);
            if (!record) throw excel::DispatchError("SessionLog: no such session");
            std::string log;
            for (const auto& line : record->state->calls()) log += line + "\n";
            return excel::Variant(log);
        }
        if (member == "RejectedCallsOf") {
            const SessionRecord* record = SessionOf(args);
            if (!record) throw excel::DispatchError("RejectedCallsOf: no such session");
            return excel::Variant(static_cast<std::int32_t>(record->context->rejected));
        }
        if (member == "Hwnd")
            return excel::Variant(static_cast<std::int32_t>(reinterpret_cast<INT_PTR>(ServerWindow())));
        if (member == "HangOn") {
            // HangOn(member): every later call of that member is held.
            if (args.size() != 1 || !args[0].isText()) throw excel::DispatchError("HangOn(member)");
            context->hangOn = args[0].asText();
            return excel::Variant();
        }
        if (member == "RejectCalls") {
            // RejectCalls(count, "filter" | "invoke" | "ignore" | "ignore-exception"):
            // the calls after this one.
            if (args.size() != 2 || !args[1].isText()) throw excel::DispatchError("RejectCalls(count, how)");
            const std::string& how = args[1].asText();
            using Rejection = comtest::BridgeContext::Rejection;
            if (how == "filter") context->rejection = Rejection::Filter;
            else if (how == "invoke") context->rejection = Rejection::Invoke;
            else if (how == "ignore") context->rejection = Rejection::Ignore;
            else if (how == "ignore-exception") context->rejection = Rejection::IgnoreException;
            else throw excel::DispatchError("RejectCalls: filter, invoke, ignore or ignore-exception");
            context->rejectNext = args[0].toInt32();
            context->rejected = 0;
            return excel::Variant();
        }
        return std::nullopt;
    };
    return comtest::MakeExcelLikeApplication(state, more);
}

// The server side of a busy Excel: rejects the calls that a session asked
// to have rejected; every other call (the remote AddRef and Release
// included) is handled.
class BusyFilter final : public excel::com::StaticComObject<IMessageFilter, IID_IMessageFilter> {
public:
    DWORD STDMETHODCALLTYPE HandleInComingCall(DWORD, HTASK, DWORD, LPINTERFACEINFO info) override {
        if (info)
            if (const auto context = DispatchBridge::ContextOf(info->pUnk))
                if (context->rejectsNext(comtest::BridgeContext::Rejection::Filter)) return SERVERCALL_REJECTED;
        return SERVERCALL_ISHANDLED;
    }
    DWORD STDMETHODCALLTYPE RetryRejectedCall(HTASK, DWORD, DWORD) override { return static_cast<DWORD>(-1); }
    DWORD STDMETHODCALLTYPE MessagePending(HTASK, DWORD, DWORD) override { return PENDINGMSG_WAITDEFPROCESS; }
};

class ClassFactory final : public excel::com::StaticComObject<IClassFactory, IID_IClassFactory> {
public:
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        try {
            auto context = std::make_shared<comtest::BridgeContext>();
            context->session = ++g_sessions;
            auto application =
                excel::com::ComPtr<IDispatch>::adopt(new DispatchBridge(NewApplication(context), context));
            // A single-use class serves one object, as Windows makes it do:
            // its class object goes at once. (Wine's rpcss gives a single-use
            // registration out once; its clients still take turns to create
            // the class, see ComQuestionsTest.cpp.)
            if (g_single) PostThreadMessageW(g_mainThread, kRevokeClasses, 0, 0);
            return application->QueryInterface(iid, object);
        } catch (const std::exception& failure) {
            std::fprintf(stderr, "creating an application object failed: %s\n", failure.what());
            return E_OUTOFMEMORY;
        }
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
        if (lock) ++g_locks;
        else if (--g_locks == 0 && DispatchBridge::Alive() == 0) ReleasedEverything();
        return S_OK;
    }
};

std::wstring ModulePath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

LSTATUS SetValue(HKEY root, const std::wstring& key, const std::wstring& value) {
    const auto bytes = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
    return RegSetKeyValueW(root, key.c_str(), nullptr, REG_SZ, value.c_str(), bytes);
}

struct TestClass {
    const wchar_t* clsid;
    const wchar_t* progId;
    const wchar_t* switches;  // after the executable in LocalServer32
};
const TestClass kClasses[] = {
    {comtest::kTestServerClsidText, comtest::kTestServerProgIdW, L""},
    {comtest::kLaunchedServerClsidText, comtest::kLaunchedServerProgIdW, L""},
    {comtest::kSingleServerClsidText, comtest::kSingleServerProgIdW, L" /Single"},
    {comtest::kHostServerClsidText, comtest::kHostServerProgIdW, L""},
};

std::wstring ProgIdClass(HKEY root, const wchar_t* progId) {
    wchar_t clsid[64] = {};
    DWORD bytes = sizeof clsid;
    const std::wstring key = std::wstring(L"Software\\Classes\\") + progId + L"\\CLSID";
    if (RegGetValueW(root, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, clsid, &bytes) != ERROR_SUCCESS) return {};
    return clsid;
}

// "Excel.Application" for one of the resident classes, under HKLM as wine
// reads it. A name that belongs to another class (a real Excel) is left
// alone: the registration fails instead.
int RegisterAsExcel(const wchar_t* clsid) {
    const wchar_t* excel = L"Excel.Application";
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        const std::wstring owner = ProgIdClass(root, excel);
        if (!owner.empty() && _wcsicmp(owner.c_str(), clsid) != 0) return 2;
    }
    const std::wstring key = std::wstring(L"Software\\Classes\\") + excel;
    return SetValue(HKEY_LOCAL_MACHINE, key + L"\\CLSID", clsid) == ERROR_SUCCESS ? 0 : 1;
}

// Under HKLM, which wine's HKCR reads (it leaves HKCU's classes out); a
// user without the right to write there gets the per-user classes.
int Register() {
    const std::wstring server = L"\"" + ModulePath() + L"\"";
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        bool written = true;
        for (const auto& each : kClasses) {
            const std::wstring clsidKey = std::wstring(L"Software\\Classes\\CLSID\\") + each.clsid;
            const std::wstring progIdKey = std::wstring(L"Software\\Classes\\") + each.progId;
            written = written && SetValue(root, clsidKey, L"Planogram test spreadsheet server") == ERROR_SUCCESS &&
                      SetValue(root, clsidKey + L"\\LocalServer32", server + each.switches) == ERROR_SUCCESS &&
                      SetValue(root, clsidKey + L"\\ProgID", each.progId) == ERROR_SUCCESS &&
                      SetValue(root, progIdKey + L"\\CLSID", each.clsid) == ERROR_SUCCESS;
        }
        if (written) return 0;
    }
    return 1;
}

int Unregister() {
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        for (const auto& each : kClasses) {
            RegDeleteTreeW(root, (std::wstring(L"Software\\Classes\\CLSID\\") + each.clsid).c_str());
            RegDeleteTreeW(root, (std::wstring(L"Software\\Classes\\") + each.progId).c_str());
        }
        // Only the name this server took.
        const std::wstring owner = ProgIdClass(root, L"Excel.Application");
        if (_wcsicmp(owner.c_str(), comtest::kTestServerClsidText) == 0 ||
            _wcsicmp(owner.c_str(), comtest::kHostServerClsidText) == 0)
            RegDeleteTreeW(root, L"Software\\Classes\\Excel.Application");
    }
    return 0;
}

std::vector<std::wstring> Arguments() {
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::wstring> result;
    for (int i = 1; i < count; ++i) result.emplace_back(arguments[i]);
    LocalFree(arguments);
    return result;
}

bool IsSwitch(const std::wstring& argument, const wchar_t* name) {
    return argument.size() > 1 && (argument[0] == L'/' || argument[0] == L'-') &&
           _wcsicmp(argument.c_str() + 1, name) == 0;
}

int Serve(const std::wstring& readyFile) {
    g_mainThread = GetCurrentThreadId();
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 1;
    static BusyFilter busyFilter;
    CoRegisterMessageFilter(&busyFilter, nullptr);
    DispatchBridge::OnLastRelease(ReleasedEverything);
    static ClassFactory factory;
    std::vector<DWORD> cookies;
    for (const CLSID& clsid : {comtest::kTestServerClsid, comtest::kLaunchedServerClsid, comtest::kSingleServerClsid,
                               comtest::kHostServerClsid}) {
        // The single-use class has processes of its own, which serve nothing else.
        const bool single = IsEqualCLSID(clsid, comtest::kSingleServerClsid);
        if (single != g_single) continue;
        if (g_resident && IsEqualCLSID(clsid, comtest::kLaunchedServerClsid)) continue;
        if (g_hostConnectionFile.empty() == IsEqualCLSID(clsid, comtest::kHostServerClsid)) continue;
        DWORD cookie = 0;
        if (SUCCEEDED(CoRegisterClassObject(clsid, &factory, CLSCTX_LOCAL_SERVER,
                                            single ? REGCLS_SINGLEUSE : REGCLS_MULTIPLEUSE, &cookie)))
            cookies.push_back(cookie);
    }
    if (cookies.empty()) {
        CoUninitialize();
        return 1;
    }
    if (!readyFile.empty()) std::ofstream(std::filesystem::path(readyFile)) << GetCurrentProcessId() << '\n';

    // Go when idle, a little after the last release (or some time after the
    // start, if no client came or it went before it asked).
    const UINT lingerMs = !g_hostConnectionFile.empty() ? kHostResidentLingerMs
                          : g_resident                  ? kResidentLingerMs
                                                        : kLingerMs;
    UINT_PTR linger = SetTimer(nullptr, 0, g_resident ? lingerMs : 10 * lingerMs, nullptr);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (message.message == WM_APP) {
            KillTimer(nullptr, linger);
            // A single-use process has served its one object, and no other
            // client can reach it: it goes at once.
            linger = SetTimer(nullptr, 0, g_single ? USER_TIMER_MINIMUM : lingerMs, nullptr);
            continue;
        }
        if (message.message == kRevokeClasses) {
            for (DWORD cookie : cookies) CoRevokeClassObject(cookie);
            cookies.clear();
            continue;
        }
        if (message.message == WM_TIMER && message.wParam == linger) {
            if (Idle()) break;
            continue;
        }
        DispatchMessageW(&message);
    }
    KillTimer(nullptr, linger);
    // No new client from here on; one that got the class object just before
    // still finds it working until the process is gone.
    for (DWORD cookie : cookies) CoRevokeClassObject(cookie);
    CoUninitialize();
    return 0;
}

}  // namespace

int main() {
    const auto arguments = Arguments();
    if (!arguments.empty() && IsSwitch(arguments[0], L"RegServer")) return Register();
    if (!arguments.empty() && IsSwitch(arguments[0], L"RegServerAsExcel"))
        return RegisterAsExcel(comtest::kTestServerClsidText);
    if (!arguments.empty() && IsSwitch(arguments[0], L"RegServerAsExcelOnHost"))
        return RegisterAsExcel(comtest::kHostServerClsidText);
    if (!arguments.empty() && IsSwitch(arguments[0], L"UnregServer")) return Unregister();
    if (!arguments.empty() && IsSwitch(arguments[0], L"Single")) g_single = true;
    if (!arguments.empty() && IsSwitch(arguments[0], L"Resident")) {
        g_resident = true;
        return Serve(arguments.size() > 1 ? arguments[1] : std::wstring());
    }
    if (!arguments.empty() && IsSwitch(arguments[0], L"ResidentOnHost") && arguments.size() == 3) {
        g_resident = true;
        g_hostConnectionFile = arguments[2];
        return Serve(arguments[1]);
    }
    return Serve({});
}
