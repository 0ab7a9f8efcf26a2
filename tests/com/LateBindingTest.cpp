// Late binding through ComDispatch: the shape of every Invoke, checked on an
// object of our own in this process, and real calls into automation objects
// that wine ships.

#include "excel/com/ComDispatch.h"
#include "excel/com/ComError.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using excel::Args;
using excel::DispatchPtr;
using excel::Variant;
using excel::com::ComError;
using excel::com::ComPtr;

// What one Invoke received.
struct Received {
    // Stays empty when Invoke gets an id that GetIDsOfNames never handed out.
    std::string member;
    WORD flags = 0;
    std::vector<std::string> args;  // as COM holds them: last argument first
    // Ids of the named arguments, which COM keeps at the front of the argument array, ahead of the
    // positional ones.
    std::vector<DISPID> named;
    bool wantsResult = false;
};

// Type and value as text, so whole argument lists compare as strings. An omitted optional argument
// travels as VT_ERROR holding DISP_E_PARAMNOTFOUND. A type without a case shows its number alone:
// a VT_UI1 of 11 becomes "VT 17" and the 11 goes unchecked.
std::string Describe(const VARIANT& v) {
    switch (V_VT(&v)) {
    case VT_I4: return "I4 " + std::to_string(V_I4(&v));
    case VT_BSTR: return "BSTR " + excel::com::BstrToUtf8(V_BSTR(&v));
    case VT_BOOL: return "BOOL " + std::to_string(V_BOOL(&v));
    case VT_ERROR: return V_ERROR(&v) == DISP_E_PARAMNOTFOUND ? "missing" : "ERROR";
    default: return "VT " + std::to_string(V_VT(&v));
    }
}

#ifdef __GNUC__
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"  // released, never deleted through IDispatch
#endif
// An automation object in this process that records each Invoke and raises
// on "Raise" (description filled in later) and "RaiseCode" (a wCode only).
class RecordingObject final : public IDispatch {
public:
    // One entry per Invoke in call order, failed calls included; a name refused by GetIDsOfNames
    // leaves none.
    std::vector<Received> received;
    // Starts at 1 for the test's own hold, so a balanced user of the object brings it back to 1,
    // not 0.
    ULONG references = 1;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch)) {
            *object = static_cast<IDispatch*>(this);
            // A pointer handed out by QueryInterface carries a reference that the receiver
            // releases.
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override { return --references; }  // lives on the test's stack
    // No type information is on offer, so members can be found only by name, through
    // GetIDsOfNames.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return DISP_E_BADINDEX; }
    // Resolves names[0] alone, so argument names are not supported. A name keeps its id for the
    // object's life, and "Missing" fails here, before any Invoke.
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT, LCID, DISPID* ids) override {
        const std::string name = excel::com::WideToUtf8(names[0]);
        if (name == "Missing") return DISP_E_UNKNOWNNAME;
        // C++17 evaluates the right side first, so the size is read before the entry exists: the
        // first name gets 1, the second 2. Id 0 is never given out, as COM reserves it for the
        // default member.
        if (!ids_.count(name)) ids_[name] = static_cast<DISPID>(ids_.size() + 1);
        *ids = ids_[name];
        return S_OK;
    }
    // Records the call first, then lets the member's name choose the outcome. A member with no
    // special name succeeds and returns its argument count as VT_I4, so two arguments give 2.
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                     EXCEPINFO* exception, UINT*) override {
        Received call;
        for (const auto& [name, each] : ids_)
            if (each == id) call.member = name;
        call.flags = flags;
        // Kept in COM's order, not turned round, so that the tests can see the reversal done by
        // the caller.
        for (UINT i = 0; i < params->cArgs; ++i) call.args.push_back(Describe(params->rgvarg[i]));
        for (UINT i = 0; i < params->cNamedArgs; ++i) call.named.push_back(params->rgdispidNamedArgs[i]);
        call.wantsResult = result != nullptr;
        received.push_back(call);
        if (call.member == "Raise") {
            exception->scode = E_ACCESSDENIED;
            // The text exists only once the caller runs this function; one that reads
            // bstrDescription without doing so finds no message. The strings then belong to the
            // caller to free.
            exception->pfnDeferredFillIn = [](EXCEPINFO* info) -> HRESULT {
                info->bstrDescription = SysAllocString(L"Доступ запрещён: filled in later");
                info->bstrSource = SysAllocString(L"Recording");
                return S_OK;
            };
            return DISP_E_EXCEPTION;
        }
        if (call.member == "RaiseCode") {
            exception->wCode = 1001;
            return DISP_E_EXCEPTION;
        }
        // A bare failure code with the exception record left untouched, unlike the two raising
        // members.
        if (call.member == "Mismatch") return DISP_E_TYPEMISMATCH;
        // A property put passes no result, so there may be nowhere to write.
        if (result) {
            V_VT(result) = VT_I4;
            V_I4(result) = static_cast<LONG>(params->cArgs);
        }
        return S_OK;
    }

private:
    // Filled by GetIDsOfNames and searched backwards, id to name, by Invoke.
    std::map<std::string, DISPID> ids_;
};
#ifdef __GNUC__
#pragma GCC diagnostic pop
#endif

TEST(LateBinding, InvokeGetsTheFlagsAndTheArgumentsInComOrder) {
    RecordingObject object;
    {
        // The inner block ends the dispatch before the reference count is read.
        excel::com::ComDispatch dispatch(ComPtr<IDispatch>::share(&object));
        dispatch.get("Count", {});
        dispatch.get("Cells", Args{Variant(std::int32_t{3}), Variant(std::int32_t{2})});
        dispatch.put("Item", Args{Variant("key")}, Variant(true));
        dispatch.call("SpecialCells", Args{Variant(std::uint8_t{11}), Variant::omitted()});
    }
    EXPECT_EQ(object.references, 1u) << "every reference taken was released";
    // Fatal on a mismatch, because the indexing below needs all four entries.
    ASSERT_EQ(object.received.size(), 4u);

    const Received& count = object.received[0];
    // Without arguments a late-bound read cannot tell a property from a method, so both flags go
    // out; with arguments, as for Cells below, only the property flag does.
    EXPECT_EQ(count.flags, DISPATCH_METHOD | DISPATCH_PROPERTYGET);
    EXPECT_TRUE(count.args.empty());
    EXPECT_TRUE(count.wantsResult);

    const Received& cells = object.received[1];
    EXPECT_EQ(cells.flags, DISPATCH_PROPERTYGET);
    EXPECT_EQ(cells.args, (std::vector<std::string>{"I4 2", "I4 3"}));  // row first, so last in COM

    const Received& item = object.received[2];
    EXPECT_EQ(item.flags, DISPATCH_PROPERTYPUT);
    // The new value is the named argument, so it comes before the key; true is -1 in COM.
    EXPECT_EQ(item.args, (std::vector<std::string>{"BOOL -1", "BSTR key"}));
    EXPECT_EQ(item.named, (std::vector<DISPID>{DISPID_PROPERTYPUT}));
    EXPECT_FALSE(item.wantsResult);

    const Received& special = object.received[3];
    EXPECT_EQ(special.flags, DISPATCH_METHOD);
    EXPECT_EQ(special.args, (std::vector<std::string>{"missing", "VT 17"}));  // VT_UI1 11 first
    EXPECT_TRUE(special.named.empty());
}

// Four ways to fail: an exception with an scode and late text, one with only a wCode, a plain
// HRESULT from Invoke, and a name that is never resolved. For the wCode the expected result is
// 0x80040200 + 1001 = 0x800405E9.
TEST(LateBinding, FailuresCarryTheServersTextOrTheirCode) {
    RecordingObject object;
    excel::com::ComDispatch dispatch(ComPtr<IDispatch>::share(&object));
    struct FailureCase {
        const char* member;
        HRESULT code;
        // A part the message must contain; the rest of its wording is free.
        const char* inMessage;
    };
    const std::vector<FailureCase> cases = {
        {"Raise", E_ACCESSDENIED, "Доступ запрещён: filled in later"},
        {"RaiseCode", static_cast<HRESULT>(0x80040200L + 1001), "\"RaiseCode\" failed"},
        {"Mismatch", DISP_E_TYPEMISMATCH, "\"Mismatch\" failed"},
        {"Missing", DISP_E_UNKNOWNNAME, "Unknown name \"Missing\""},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.member);
        try {
            dispatch.call(each.member, Args{Variant(1.0)});
            // Reached only when the call returned normally; it is not fatal, so the remaining
            // cases still run.
            ADD_FAILURE() << "no exception";
        } catch (const ComError& error) {
            EXPECT_EQ(error.hresult(), each.code);
            EXPECT_NE(std::string(error.what()).find(each.inMessage), std::string::npos) << error.what();
        }
    }
}

// Wine's Scripting.Dictionary: a real late-bound object with indexed
// properties, methods and errors of its own.
class WineDictionary : public ::testing::Test {
protected:
    // Each test gets a new, empty dictionary. COM must already be running on this thread, which
    // the global test environment sees to.
    DispatchPtr dictionary = excel::com::CreateComObject("Scripting.Dictionary");
};

TEST_F(WineDictionary, GetWithArgumentsPutAndMethods) {
    dictionary->call("Add", Args{Variant("код"), Variant(std::int32_t{42})});
    // Putting to a key that is absent adds it, hence the count of 2 below.
    dictionary->put("Item", Args{Variant("name")}, Variant("Тел. Nokia"));
    EXPECT_EQ(dictionary->get("Count", {}), Variant(std::int32_t{2}));
    EXPECT_EQ(dictionary->get("Item", Args{Variant("код")}), Variant(std::int32_t{42}));
    EXPECT_EQ(dictionary->get("Item", Args{Variant("name")}), Variant("Тел. Nokia"));
    EXPECT_EQ(dictionary->call("Exists", Args{Variant("name")}), Variant(true));
    EXPECT_EQ(dictionary->call("Exists", Args{Variant("other")}), Variant(false));

    // Keys comes back as a one-dimensional array: one row.
    const Variant keys = dictionary->call("Keys", {});
    ASSERT_EQ(keys.kind(), excel::VariantKind::Array);
    ASSERT_EQ(keys.asArray().rows(), 1);
    ASSERT_EQ(keys.asArray().columns(), 2);
    // Keys come in the order they were added.
    EXPECT_EQ(keys.asArray().at(0, 0), Variant("код"));
    EXPECT_EQ(keys.asArray().at(0, 1), Variant("name"));

    dictionary->call("Remove", Args{Variant("код")});
    EXPECT_EQ(dictionary->get("Count", {}), Variant(std::int32_t{1}));
}

TEST_F(WineDictionary, EveryKindGoesInAndComesBackUnchanged) {
    // Cell (1, 1) is left unassigned, so an untouched element makes the trip too.
    excel::VariantArray array(2, 2);
    array.at(0, 0) = Variant("a");
    array.at(0, 1) = Variant(1.5);
    array.at(1, 0) = Variant::error(2042);
    // The string is built with its length, so the zero byte inside must survive; the half in the
    // date is noon. A failure's trace number is the index here: 8 is that string, 10 the array.
    const std::vector<Variant> values = {
        Variant(),
        Variant::null(),
        Variant(true),
        Variant(false),
        Variant(std::uint8_t{11}),
        Variant(std::int32_t{-7}),
        Variant(0.1),
        Variant::date(45322.5),
        Variant(std::string("a\0b", 3)),
        Variant::error(2042),
        Variant(array),
    };
    for (std::size_t i = 0; i < values.size(); ++i) {
        SCOPED_TRACE(i);
        // A separate key for each value, so no put overwrites an earlier one.
        const Variant key(static_cast<std::int32_t>(i));
        dictionary->put("Item", Args{key}, values[i]);
        EXPECT_EQ(dictionary->get("Item", Args{key}), values[i]);
    }
}

TEST_F(WineDictionary, ObjectsGoInAndComeBackAsTheSameObject) {
    const DispatchPtr inner = excel::com::CreateComObject("Scripting.Dictionary");
    inner->call("Add", Args{Variant("x"), Variant(std::int32_t{1})});
    dictionary->call("Add", Args{Variant("inner"), Variant(inner)});
    const DispatchPtr back = excel::ObjectOf(dictionary->get("Item", Args{Variant("inner")}), "Item");
    back->call("Add", Args{Variant("y"), Variant(std::int32_t{2})});
    // The entry added through the returned pointer shows up in the original, 1 becoming 2; a copy
    // would have left it at 1.
    EXPECT_EQ(inner->get("Count", {}), Variant(std::int32_t{2}));
}

TEST_F(WineDictionary, UnknownMemberAndRaisedErrorsThrowWithTheirCodes) {
    try {
        dictionary->get("NoSuchMember", {});
        ADD_FAILURE() << "no exception";
    } catch (const ComError& error) {
        EXPECT_EQ(error.hresult(), DISP_E_UNKNOWNNAME);
    }
    dictionary->call("Add", Args{Variant("key"), Variant(1.0)});
    try {
        dictionary->call("Add", Args{Variant("key"), Variant(2.0)});  // the key is taken
        ADD_FAILURE() << "no exception";
    } catch (const ComError& error) {
        // The low word is the Visual Basic runtime error number: 0x1C9 is 457. The cast is needed
        // because the hex literal is unsigned while HRESULT is signed.
        EXPECT_EQ(error.hresult(), static_cast<HRESULT>(0x800A01C9L));  // "This key is already associated..."
    }
    // The refused Add left the first value in place.
    EXPECT_EQ(dictionary->get("Item", Args{Variant("key")}), Variant(1.0));
}

TEST(LateBinding, FileSystemObjectFailureKeepsItsCode) {
    const DispatchPtr files = excel::com::CreateComObject("Scripting.FileSystemObject");
    // A missing file is an ordinary false here, while GetFile raises an error for the same path.
    EXPECT_EQ(files->call("FileExists", Args{Variant("C:\\no such dir\\no such file.xlsx")}), Variant(false));
    try {
        files->call("GetFile", Args{Variant("C:\\no such dir\\no such file.xlsx")});
        ADD_FAILURE() << "no exception";
    } catch (const ComError& error) {
        // "Path not found" under wine, "File not found" on some Windows versions.
        EXPECT_TRUE(error.hresult() == static_cast<HRESULT>(0x800A004CL) ||
                    error.hresult() == static_cast<HRESULT>(0x800A0035L))
            << excel::com::HResultText(error.hresult());
    }
}

TEST(LateBinding, AnUnknownProgIdIsACreationFailure) {
    try {
        excel::com::CreateComObject("Planogram.NoSuchServer");
        ADD_FAILURE() << "no exception";
    } catch (const ComError& error) {
        // The ProgID has no registered class, so creation fails at the lookup, before any server
        // could start.
        EXPECT_EQ(error.hresult(), CO_E_CLASSSTRING);
        EXPECT_NE(std::string(error.what()).find("Planogram.NoSuchServer"), std::string::npos);
    }
}

}  // namespace
