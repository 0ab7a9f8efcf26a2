// Variant <-> VARIANT, checked at the level of the VARIANT itself: the type
// tags and payloads that a COM server sees, and what comes back.

#include "excel/com/ComDispatch.h"
#include "excel/com/ComError.h"
#include "excel/com/VariantConversion.h"

#include <gtest/gtest.h>

namespace {

using excel::Variant;
using excel::VariantArray;
using excel::com::FromComVariant;
using excel::com::ObjectMapping;
using excel::com::ToComVariant;
using excel::com::UniqueVariant;

// Holds neither of the two conversion functions, so a test that uses it shows what the conversion
// does without any help with objects.
const ObjectMapping kNoObjects{};

// One row of the table below. The payload predicate looks at the raw union field that goes with
// the tag; VT_EMPTY and VT_NULL have no payload, so their predicates just return true.
struct KindCase {
    const char* name;
    Variant value;
    VARTYPE type;
    std::function<bool(const VARIANT&)> payload;
};

TEST(VariantConversion, EveryScalarKindHasItsComTypeAndComesBackUnchanged) {
    // The length has to be given, since a plain literal would end at the NUL. Three Cyrillic
    // letters take 6 bytes in UTF-8, and the NUL and the x bring it to 8.
    const std::string withNul("Код\0x", 8);
    // VT_ERROR carries three different things here. 2042 is 0x7FA and is expected as 0x800A07FA, a
    // code that is already an HRESULT keeps its bits, and an omitted argument is
    // DISP_E_PARAMNOTFOUND. A change to one of them must leave the other two alone.
    const std::vector<KindCase> cases = {
        {"empty", Variant(), VT_EMPTY, [](const VARIANT&) { return true; }},
        {"null", Variant::null(), VT_NULL, [](const VARIANT&) { return true; }},
        {"true", Variant(true), VT_BOOL, [](const VARIANT& v) { return V_BOOL(&v) == VARIANT_TRUE; }},
        {"false", Variant(false), VT_BOOL, [](const VARIANT& v) { return V_BOOL(&v) == VARIANT_FALSE; }},
        {"byte", Variant(std::uint8_t{11}), VT_UI1, [](const VARIANT& v) { return V_UI1(&v) == 11; }},
        {"int", Variant(std::int32_t{-70000}), VT_I4, [](const VARIANT& v) { return V_I4(&v) == -70000; }},
        {"double", Variant(42.5), VT_R8, [](const VARIANT& v) { return V_R8(&v) == 42.5; }},
        {"date", Variant::date(45322.75), VT_DATE, [](const VARIANT& v) { return V_DATE(&v) == 45322.75; }},
        {"text", Variant(withNul), VT_BSTR,
         [](const VARIANT& v) {
             // SysStringLen reads the stored length and doesn't stop at a NUL: 3 letters, the NUL
             // and the x make 5 UTF-16 units out of the 8 bytes.
             return SysStringLen(V_BSTR(&v)) == 5 &&
                    std::wstring_view(V_BSTR(&v), 5) == std::wstring_view(L"Код\0x", 5);
         }},
        {"empty text", Variant(std::string()), VT_BSTR, [](const VARIANT& v) { return SysStringLen(V_BSTR(&v)) == 0; }},
        // #N/A as Excel carries it.
        {"cell error", Variant::error(2042), VT_ERROR,
         [](const VARIANT& v) { return static_cast<unsigned long>(V_ERROR(&v)) == 0x800A07FAul; }},
        {"other error", Variant::error(static_cast<std::int32_t>(0x80004005ul)), VT_ERROR,
         [](const VARIANT& v) { return V_ERROR(&v) == E_FAIL; }},
        {"omitted", Variant::omitted(), VT_ERROR, [](const VARIANT& v) { return V_ERROR(&v) == DISP_E_PARAMNOTFOUND; }},
        {"null object", Variant(excel::DispatchPtr()), VT_DISPATCH,
         [](const VARIANT& v) { return V_DISPATCH(&v) == nullptr; }},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        UniqueVariant com = ToComVariant(each.value, kNoObjects);
        EXPECT_EQ(V_VT(&com.get()), each.type);
        EXPECT_TRUE(each.payload(com.get()));
        // The way back starts from the VARIANT just checked, so a fault in one direction can't
        // hide behind the same fault in the other.
        EXPECT_EQ(FromComVariant(com.get(), kNoObjects), each.value);
    }
}

// Element (row, column) of a SAFEARRAY, read by COM's own indexing.
Variant ElementAt(SAFEARRAY* array, LONG row, LONG column) {
    // The indices count from the array's own lower bounds, not from 0. The row comes first,
    // matching dimension 1 of SafeArrayGetLBound.
    LONG indices[2] = {row, column};
    UniqueVariant element;
    // EXPECT and not ASSERT, because a fatal assertion can't be used in a function that returns a
    // value.
    EXPECT_EQ(SafeArrayGetElement(array, indices, element.put()), S_OK);
    return FromComVariant(element.get(), kNoObjects);
}

TEST(VariantConversion, ArrayIsTwoDimensionalRowsFirstWithTheGivenLowerBound) {
    // Element (0, 1) is left unset on purpose: it must arrive as an empty Variant. Unequal row and
    // column counts would show up swapped dimensions.
    VariantArray array(2, 3);
    array.at(0, 0) = Variant("A1");
    array.at(0, 2) = Variant(3.0);
    array.at(1, 0) = Variant(true);
    array.at(1, 1) = Variant::date(2.5);
    array.at(1, 2) = Variant::error(2007);
    for (LONG lower : {0L, 1L}) {
        SCOPED_TRACE(lower);
        UniqueVariant com = ToComVariant(Variant(array), kNoObjects, lower);
        ASSERT_EQ(V_VT(&com.get()), VT_ARRAY | VT_VARIANT);
        SAFEARRAY* safe = V_ARRAY(&com.get());
        ASSERT_EQ(SafeArrayGetDim(safe), 2u);
        // The results of the bound calls aren't checked, so both start at -1, a value that no
        // expectation below accepts.
        LONG lo = -1, hi = -1;
        SafeArrayGetLBound(safe, 1, &lo);
        SafeArrayGetUBound(safe, 1, &hi);
        EXPECT_EQ(lo, lower);
        EXPECT_EQ(hi, lower + 1);  // two rows
        SafeArrayGetUBound(safe, 2, &hi);
        EXPECT_EQ(hi, lower + 2);  // three columns
        EXPECT_EQ(ElementAt(safe, lower, lower), Variant("A1"));
        EXPECT_EQ(ElementAt(safe, lower, lower + 2), Variant(3.0));
        EXPECT_EQ(ElementAt(safe, lower + 1, lower), Variant(true));
        EXPECT_EQ(ElementAt(safe, lower + 1, lower + 2), Variant::error(2007));
        EXPECT_EQ(ElementAt(safe, lower, lower + 1), Variant());
        // The lower bound doesn't survive the return trip: both the 0-based and the 1-based
        // SAFEARRAY must give the same Variant.
        EXPECT_EQ(FromComVariant(com.get(), kNoObjects), Variant(array));
    }
}

// A SAFEARRAY built the way another server would: its own element type and bounds.
template <typename T>
UniqueVariant MakeArray(VARTYPE type, std::vector<SAFEARRAYBOUND> bounds,
                        const std::vector<std::pair<std::vector<LONG>, T>>& elements) {
    // Each bound is a count followed by a lower bound, with the leftmost dimension first, so {{2,
    // 1}, {2, 5}} means rows 1..2 and columns 5..6.
    SAFEARRAY* array = SafeArrayCreate(type, static_cast<UINT>(bounds.size()), bounds.data());
    for (const auto& [indices, value] : elements) {
        auto copy = indices;
        // T has to be a pointer that can be passed on as it is: the address of the value for
        // numbers, but the BSTR itself for strings. SafeArrayPutElement copies the string, so the
        // caller keeps its own.
        EXPECT_EQ(SafeArrayPutElement(array, copy.data(), const_cast<void*>(static_cast<const void*>(value))), S_OK);
    }
    UniqueVariant result;
    // The tag must name the same element type that the array was created with, since whoever reads
    // or clears the VARIANT goes by it.
    V_VT(&result.get()) = static_cast<VARTYPE>(VT_ARRAY | type);
    V_ARRAY(&result.get()) = array;
    return result;
}

TEST(VariantConversion, ArraysOfOtherElementTypesAndBoundsBecomeZeroBased) {
    // 2 x 2 of VT_I4, rows 1..2 and columns 5..6, as Excel-like servers hand out.
    LONG values[4] = {11, 12, 21, 22};
    UniqueVariant ints = MakeArray<const LONG*>(
        VT_I4, {{2, 1}, {2, 5}},
        {{{1, 5}, &values[0]}, {{1, 6}, &values[1]}, {{2, 5}, &values[2]}, {{2, 6}, &values[3]}});
    const Variant fromInts = FromComVariant(ints.get(), kNoObjects);
    ASSERT_EQ(fromInts.kind(), excel::VariantKind::Array);
    const VariantArray& grid = fromInts.asArray();
    ASSERT_EQ(grid.rows(), 2);
    ASSERT_EQ(grid.columns(), 2);
    // The lower bounds are subtracted: the element put at (2, 5) is read at (1, 0), and the one at
    // (1, 6) at (0, 1).
    EXPECT_EQ(grid.at(0, 0), Variant(std::int32_t{11}));
    EXPECT_EQ(grid.at(0, 1), Variant(std::int32_t{12}));
    EXPECT_EQ(grid.at(1, 0), Variant(std::int32_t{21}));
    EXPECT_EQ(grid.at(1, 1), Variant(std::int32_t{22}));

    // A one-dimensional array of BSTRs from index 5 is one row.
    excel::com::Bstr first(L"один"), second(L"two");
    UniqueVariant texts = MakeArray<BSTR>(VT_BSTR, {{2, 5}}, {{{5}, first.get()}, {{6}, second.get()}});
    const Variant row = FromComVariant(texts.get(), kNoObjects);
    ASSERT_EQ(row.kind(), excel::VariantKind::Array);
    ASSERT_EQ(row.asArray().rows(), 1);
    ASSERT_EQ(row.asArray().columns(), 2);
    EXPECT_EQ(row.asArray().at(0, 0), Variant("один"));
    EXPECT_EQ(row.asArray().at(0, 1), Variant("two"));

    // Three dimensions are refused rather than flattened.
    UniqueVariant cube = MakeArray<const LONG*>(VT_I4, {{1, 0}, {1, 0}, {1, 0}}, {});
    // Each dimension has just one element, so the refusal has to come from the number of
    // dimensions and not from the size.
    EXPECT_THROW(FromComVariant(cube.get(), kNoObjects), excel::DispatchError);
}

TEST(VariantConversion, OtherNumericTypesAndReferencesComeBackAsNumbersWhateverTheLocale) {
    // A decimal comma in the thread's locale changes nothing: no number
    // passes through text on its way.
    const LCID before = GetThreadLocale();
    SetThreadLocale(MAKELCID(MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN), SORT_DEFAULT));

    // Writes the tag and lets the callback fill the matching union field, for types that
    // ToComVariant isn't shown to produce in the first test.
    auto make = [](VARTYPE type, auto set) {
        UniqueVariant v;
        V_VT(&v.get()) = type;
        set(v.get());
        return v;
    };
    // This and the next variable are declared before the cases, so they outlive the VARIANTs that
    // point at them.
    LONG referenced = 77;
    UniqueVariant inner = ToComVariant(Variant("by reference"), kNoObjects);
    struct NumberCase {
        const char* name;
        UniqueVariant com;
        Variant expected;
    };
    std::vector<NumberCase> cases;
    cases.push_back({"I2", make(VT_I2, [](VARIANT& v) { V_I2(&v) = -5; }), Variant(std::int32_t{-5})});
    // 4000000000 is above the largest 32-bit signed integer, 2147483647, so it is expected as a
    // double. In the next two rows 123 fits and comes back as an integer, while 2 to the 40th
    // doesn't.
    cases.push_back({"UI4 large", make(VT_UI4, [](VARIANT& v) { V_UI4(&v) = 4000000000u; }), Variant(4e9)});
    cases.push_back({"I8 small", make(VT_I8, [](VARIANT& v) { V_I8(&v) = 123; }), Variant(std::int32_t{123})});
    cases.push_back({"I8 large", make(VT_I8, [](VARIANT& v) { V_I8(&v) = 1LL << 40; }), Variant(1099511627776.0)});
    // 0.5 is exact in both float and double, so plain equality works. The currency row after it
    // counts ten-thousandths: 12345678 stands for 1234.5678.
    cases.push_back({"R4", make(VT_R4, [](VARIANT& v) { V_R4(&v) = 0.5f; }), Variant(0.5)});
    // Excel's Value of a currency-formatted cell.
    cases.push_back({"CY", make(VT_CY, [](VARIANT& v) { V_CY(&v).int64 = 12345678; }), Variant(1234.5678)});
    cases.push_back(
        {"DECIMAL", make(VT_DECIMAL, [](VARIANT& v) { VarDecFromR8(-1234.5, &V_DECIMAL(&v)); }), Variant(-1234.5)});
    cases.push_back({"BYREF I4", make(VT_BYREF | VT_I4, [&](VARIANT& v) { V_I4REF(&v) = &referenced; }),
                     Variant(std::int32_t{77})});
    // Here the reference leads to a whole VARIANT with a tag of its own, so the conversion has to
    // go on to the text inside it.
    cases.push_back({"BYREF VARIANT", make(VT_BYREF | VT_VARIANT, [&](VARIANT& v) { V_VARIANTREF(&v) = &inner.get(); }),
                     Variant("by reference")});
    for (auto& each : cases) {
        SCOPED_TRACE(each.name);
        EXPECT_EQ(FromComVariant(each.com.get(), kNoObjects), each.expected);
    }
    // The by-reference cases point at locals: detach before clearing.
    for (auto& each : cases)
        if (V_VT(&each.com.get()) & VT_BYREF) V_VT(&each.com.get()) = VT_EMPTY;
    // The locale belongs to the thread, so tests that run later on it would otherwise inherit the
    // German one.
    SetThreadLocale(before);
}

// An object with no IDispatch behind it. The members are stubs to satisfy the interface; the test
// needs only its type.
class NotCom : public excel::DispatchObject {
public:
    Variant get(std::string_view, const excel::Args&) override { return {}; }
    void put(std::string_view, const excel::Args&, const Variant&) override {}
    Variant call(std::string_view, const excel::Args&) override { return {}; }
};

TEST(VariantConversion, WhatCannotCrossIsRefusedNotDropped) {
    const Variant foreign(excel::DispatchPtr(std::make_shared<NotCom>()));
    EXPECT_THROW(ToComVariant(foreign, kNoObjects), excel::DispatchError);
    // A mapping that does handle objects must refuse as well, as this one is not a ComDispatch.
    EXPECT_THROW(ToComVariant(foreign, excel::com::ComDispatch::Mapping(nullptr)), excel::DispatchError);
    UniqueVariant odd;
    V_VT(&odd.get()) = VT_VOID;
    EXPECT_THROW(FromComVariant(odd.get(), kNoObjects), excel::DispatchError);
    // VT_VOID is no type that a VARIANT may hold, so the tag is reset before the variable is
    // destroyed and cleared.
    V_VT(&odd.get()) = VT_EMPTY;
}

TEST(VariantConversion, TextPrefixCoversEveryNonEmptyTextAlsoInsideArrays) {
    EXPECT_EQ(excel::com::WithTextPrefix(Variant("01.02.2024")), Variant("'01.02.2024"));
    // Excel takes one leading apostrophe as its text mark, so a text that already begins with one
    // needs a second to keep its own.
    EXPECT_EQ(excel::com::WithTextPrefix(Variant("'quoted")), Variant("''quoted"));
    EXPECT_EQ(excel::com::WithTextPrefix(Variant(std::string())), Variant(std::string()));
    EXPECT_EQ(excel::com::WithTextPrefix(Variant(12.0)), Variant(12.0));
    // Covers three elements at once: a text that would be read as a formula, a number, and an
    // unset element that must stay empty.
    VariantArray array(1, 3);
    array.at(0, 0) = Variant("=1+1");
    array.at(0, 1) = Variant(5.0);
    VariantArray expected(1, 3);
    expected.at(0, 0) = Variant("'=1+1");
    expected.at(0, 1) = Variant(5.0);
    EXPECT_EQ(excel::com::WithTextPrefix(Variant(array)), Variant(expected));
}

}  // namespace
