/*
 * Converts values in both directions between Variant and COM's VARIANT. ToComVariant and
 * FromComVariant switch on the kind of value and leave arrays to ToArray and FromArray, which call
 * back for each element, so nested arrays and objects take the same path. Objects pass through the
 * caller's ObjectMapping. A value going out is owned by a UniqueVariant until it is moved on; a
 * value coming in is only read.
 */
#include "VariantConversion.h"

#include "ComError.h"

#include <cstring>
#include <limits>

namespace excel::com {

namespace {

constexpr SCODE kCellErrorBase = static_cast<SCODE>(0x800A0000L);

// 2147483647 still comes back as Int32, 2147483648 as Double; beyond 2^53 a Double no longer holds
// every integer exactly.
Variant FromInteger(long long value) {
    if (value >= std::numeric_limits<std::int32_t>::min() && value <= std::numeric_limits<std::int32_t>::max())
        return Variant(static_cast<std::int32_t>(value));
    return Variant(static_cast<double>(value));
}

[[noreturn]] void Unsupported(VARTYPE type) {
    throw ComError(DISP_E_BADVARTYPE, "unsupported value type " + std::to_string(type));
}

// Holds a SAFEARRAY's data locked while it is read or filled.
class ArrayData {
public:
    // If locking fails the constructor throws and the destructor does not run, so each unlock
    // matches a successful lock.
    explicit ArrayData(SAFEARRAY* array) : array_(array) {
        ThrowIfFailed(SafeArrayAccessData(array_, &data_), "SafeArrayAccessData");
    }
    ~ArrayData() { SafeArrayUnaccessData(array_); }
    ArrayData(const ArrayData&) = delete;
    ArrayData& operator=(const ArrayData&) = delete;
    unsigned char* bytes() const { return static_cast<unsigned char*>(data_); }

private:
    SAFEARRAY* array_;
    void* data_ = nullptr;
};

// Takes one or two dimensions of any lower bound and builds a 0-based array, converting each
// element through FromComVariant. A null array gives an empty VariantArray.
Variant FromArray(SAFEARRAY* array, VARTYPE elementType, const ObjectMapping& objects) {
    if (!array) return Variant(VariantArray());
    const UINT dims = SafeArrayGetDim(array);
    if (dims != 1 && dims != 2)
        throw ComError(DISP_E_BADVARTYPE, "arrays of " + std::to_string(dims) + " dimensions are not supported");
    if (elementType == VT_RECORD) Unsupported(VT_ARRAY | VT_RECORD);

    // Bounds are inclusive: 1 to 3 gives 3 elements, while an empty dimension such as 0 to -1
    // gives 0.
    auto extent = [&](UINT dim) {
        LONG lower = 0, upper = -1;
        ThrowIfFailed(SafeArrayGetLBound(array, dim, &lower), "SafeArrayGetLBound");
        ThrowIfFailed(SafeArrayGetUBound(array, dim, &upper), "SafeArrayGetUBound");
        return upper < lower ? 0 : static_cast<int>(upper - lower + 1);
    };
    // The first dimension is the rows; a one-dimensional array is one row.
    const int rows = dims == 2 ? extent(1) : 1;
    const int columns = dims == 2 ? extent(2) : extent(1);
    VariantArray result(rows, columns);
    if (result.empty()) return Variant(std::move(result));

    const UINT elementSize = SafeArrayGetElemsize(array);
    ArrayData data(array);
    for (int column = 0; column < columns; ++column) {
        for (int row = 0; row < rows; ++row) {
            // SAFEARRAY data runs column by column: the first index is the fastest.
            const std::size_t offset =
                static_cast<std::size_t>(column) * static_cast<std::size_t>(rows) + static_cast<std::size_t>(row);
            // With 2 rows and 3 columns, row 1 of column 2 is element 2 * 2 + 1 = 5.
            const unsigned char* element = data.bytes() + offset * elementSize;
            // Elements that are VARIANTs themselves carry their own type and are read in place.
            if (elementType == VT_VARIANT) {
                result.at(row, column) = FromComVariant(*reinterpret_cast<const VARIANT*>(element), objects);
                continue;
            }
            // A borrowed VARIANT around the element: read, never cleared.
            VARIANT view;
            VariantInit(&view);
            // A DECIMAL overlays the VARIANT from its first byte instead of sitting in the value
            // union, so it is copied over the whole structure.
            if (elementType == VT_DECIMAL) {
                std::memcpy(&V_DECIMAL(&view), element, sizeof(DECIMAL));
            } else {
                unsigned char* slot = reinterpret_cast<unsigned char*>(&V_UI1(&view));
                // The copy must end inside the VARIANT, so an element larger than the room left
                // from the union on is refused.
                if (elementSize >
                    sizeof(VARIANT) - static_cast<std::size_t>(slot - reinterpret_cast<unsigned char*>(&view)))
                    Unsupported(VT_ARRAY | elementType);
                std::memcpy(slot, element, elementSize);
            }
            // Set after the copy, because the first two bytes of a DECIMAL lie on the type field
            // and would overwrite it.
            V_VT(&view) = elementType;
            result.at(row, column) = FromComVariant(view, objects);
        }
    }
    return Variant(std::move(result));
}

// Builds a rows-by-columns SAFEARRAY of VARIANTs. If converting an element throws, the data is
// unlocked first and the array then destroyed with the cells already filled; the others are still
// VT_EMPTY from SafeArrayCreate.
UniqueVariant ToArray(const VariantArray& array, const ObjectMapping& objects, LONG lowerBound) {
    SAFEARRAYBOUND bounds[2];
    bounds[0].cElements = static_cast<ULONG>(array.rows());
    bounds[0].lLbound = lowerBound;
    bounds[1].cElements = static_cast<ULONG>(array.columns());
    bounds[1].lLbound = lowerBound;
    UniqueSafeArray created(SafeArrayCreate(VT_VARIANT, 2, bounds));
    if (!created.get()) throw ComError(E_OUTOFMEMORY, "SafeArrayCreate failed");
    if (!array.empty()) {
        ArrayData data(created.get());
        VARIANT* cells = reinterpret_cast<VARIANT*>(data.bytes());
        // Same column-by-column layout as in FromArray. Each cell takes over its value, and nested
        // arrays get the same lower bound.
        for (int column = 0; column < array.columns(); ++column)
            for (int row = 0; row < array.rows(); ++row)
                ToComVariant(array.at(row, column), objects, lowerBound)
                    .releaseInto(cells[static_cast<std::size_t>(column) * static_cast<std::size_t>(array.rows()) +
                                       static_cast<std::size_t>(row)]);
    }
    UniqueVariant result;
    V_VT(&result.get()) = VT_ARRAY | VT_VARIANT;
    // From here the VARIANT owns the array, and clearing it destroys the array.
    V_ARRAY(&result.get()) = created.release();
    return result;
}

}  // namespace

// 2042 is 0x7FA and becomes 0x800A07FA; a code outside 0 to 0xFFFF is taken as a complete SCODE
// already.
SCODE ErrorScode(std::int32_t code) {
    if (code >= 0 && code <= 0xFFFF) return kCellErrorBase | static_cast<SCODE>(code);
    return static_cast<SCODE>(code);
}

std::int32_t ErrorCodeOf(SCODE scode) {
    const auto bits = static_cast<std::uint32_t>(scode);
    // Compared as unsigned bits, since these codes are negative as SCODE. 0x800A07FA gives 2042
    // back; a code with another upper half stays as it is.
    if ((bits & 0xFFFF0000u) == static_cast<std::uint32_t>(kCellErrorBase))
        return static_cast<std::int32_t>(bits & 0xFFFFu);
    return static_cast<std::int32_t>(scode);
}

// The result starts as VT_EMPTY and gets its type together with its value, so a throw on the way
// leaves nothing half-built to clear.
UniqueVariant ToComVariant(const Variant& value, const ObjectMapping& objects, LONG arrayLowerBound) {
    UniqueVariant result;
    VARIANT& v = result.get();
    switch (value.kind()) {
    case VariantKind::Empty: break;
    case VariantKind::Null: V_VT(&v) = VT_NULL; break;
    case VariantKind::Bool:
        V_VT(&v) = VT_BOOL;
        V_BOOL(&v) = value.asBool() ? VARIANT_TRUE : VARIANT_FALSE;
        break;
    case VariantKind::Byte:
        V_VT(&v) = VT_UI1;
        V_UI1(&v) = value.asByte();
        break;
    case VariantKind::Int32:
        V_VT(&v) = VT_I4;
        V_I4(&v) = value.asInt32();
        break;
    case VariantKind::Double:
        V_VT(&v) = VT_R8;
        V_R8(&v) = value.asDouble();
        break;
    case VariantKind::Date:
        V_VT(&v) = VT_DATE;
        V_DATE(&v) = value.asDateSerial();
        break;
    case VariantKind::Text: {
        Bstr text(Utf8ToWide(value.asText()));
        // Even empty text gets a BSTR of its own, so null here means that the allocation failed.
        if (!text.get()) throw ComError(E_OUTOFMEMORY, "SysAllocStringLen failed");
        V_VT(&v) = VT_BSTR;
        V_BSTR(&v) = text.release();
        break;
    }
    case VariantKind::Error:
        V_VT(&v) = VT_ERROR;
        V_ERROR(&v) = ErrorScode(value.asErrorCode());
        break;
    case VariantKind::Object: {
        ComPtr<IDispatch> object;
        // A null object needs no mapping: it goes out as VT_DISPATCH with a null pointer.
        if (value.asObject()) {
            if (!objects.toCom) throw DispatchError("objects cannot be passed here");
            object = objects.toCom(value.asObject());
        }
        V_VT(&v) = VT_DISPATCH;
        V_DISPATCH(&v) = object.detach();
        break;
    }
    case VariantKind::Array: return ToArray(value.asArray(), objects, arrayLowerBound);
    case VariantKind::Omitted:
        V_VT(&v) = VT_ERROR;
        V_ERROR(&v) = DISP_E_PARAMNOTFOUND;
        break;
    }
    return result;
}

Variant FromComVariant(const VARIANT& value, const ObjectMapping& objects) {
    const VARTYPE type = V_VT(&value);
    // Tested before VT_BYREF alone, because an array passed by reference carries both flags and
    // needs one more dereference.
    if (type & VT_ARRAY) {
        SAFEARRAY* array = (type & VT_BYREF) ? (V_ARRAYREF(&value) ? *V_ARRAYREF(&value) : nullptr) : V_ARRAY(&value);
        return FromArray(array, static_cast<VARTYPE>(type & VT_TYPEMASK), objects);
    }
    if (type & VT_BYREF) {
        // A reference to a whole VARIANT is followed by recursion, as its target may be an array
        // or a reference in turn; a null one reads as Empty.
        if (type == (VT_BYREF | VT_VARIANT)) {
            if (!V_VARIANTREF(&value)) return Variant();
            return FromComVariant(*V_VARIANTREF(&value), objects);
        }
        UniqueVariant direct;
        // Makes an owned copy without the reference, which is cleared once the recursive call has
        // converted it.
        ThrowIfFailed(VariantCopyInd(direct.put(), const_cast<VARIANT*>(&value)), "VariantCopyInd");
        return FromComVariant(direct.get(), objects);
    }

    switch (type) {
    case VT_EMPTY: return Variant();
    case VT_NULL: return Variant::null();
    case VT_BOOL: return Variant(V_BOOL(&value) != VARIANT_FALSE);
    case VT_UI1: return Variant(static_cast<std::uint8_t>(V_UI1(&value)));
    case VT_I1: return FromInteger(V_I1(&value));
    case VT_I2: return FromInteger(V_I2(&value));
    case VT_UI2: return FromInteger(V_UI2(&value));
    case VT_I4: return Variant(static_cast<std::int32_t>(V_I4(&value)));
    case VT_UI4: return FromInteger(V_UI4(&value));
    case VT_INT: return FromInteger(V_INT(&value));
    case VT_UINT: return FromInteger(V_UINT(&value));
    case VT_I8: return FromInteger(V_I8(&value));
    // Kept apart from FromInteger, whose signed parameter would turn values from 2^63 up negative.
    case VT_UI8: {
        const ULONGLONG number = V_UI8(&value);
        if (number <= static_cast<ULONGLONG>(std::numeric_limits<std::int32_t>::max()))
            return Variant(static_cast<std::int32_t>(number));
        return Variant(static_cast<double>(number));
    }
    case VT_R4: return Variant(static_cast<double>(V_R4(&value)));
    case VT_R8: return Variant(static_cast<double>(V_R8(&value)));
    case VT_CY: {
        // Excel hands out currency-formatted cells as VT_CY.
        double number = 0;
        // Currency is an integer scaled by 10000: 125000 stands for 12.5.
        ThrowIfFailed(VarR8FromCy(V_CY(&value), &number), "VarR8FromCy");
        return Variant(number);
    }
    case VT_DECIMAL: {
        double number = 0;
        ThrowIfFailed(VarR8FromDec(const_cast<DECIMAL*>(&V_DECIMAL(&value)), &number), "VarR8FromDec");
        return Variant(number);
    }
    case VT_DATE: return Variant::date(V_DATE(&value));
    case VT_BSTR: return Variant(BstrToUtf8(V_BSTR(&value)));
    case VT_ERROR:
        // An omitted argument shares VT_ERROR with cell errors, so it has to be picked out first.
        if (V_ERROR(&value) == DISP_E_PARAMNOTFOUND) return Variant::omitted();
        return Variant::error(ErrorCodeOf(V_ERROR(&value)));
    case VT_DISPATCH: {
        if (!V_DISPATCH(&value)) return Variant(DispatchPtr());
        if (!objects.fromCom) throw DispatchError("objects cannot be received here");
        // The VARIANT keeps its own reference, so the mapping is given an added one.
        return Variant(objects.fromCom(ComPtr<IDispatch>::share(V_DISPATCH(&value))));
    }
    case VT_UNKNOWN: {
        if (!V_UNKNOWN(&value)) return Variant(DispatchPtr());
        ComPtr<IDispatch> dispatch;
        // QueryInterface already returns a counted reference, which dispatch releases on leaving.
        if (FAILED(V_UNKNOWN(&value)->QueryInterface(IID_IDispatch, dispatch.putVoid())) || !dispatch)
            throw ComError(E_NOINTERFACE, "the server returned an object without IDispatch");
        if (!objects.fromCom) throw DispatchError("objects cannot be received here");
        return Variant(objects.fromCom(dispatch));
    }
    default: Unsupported(type);
    }
}

}  // namespace excel::com
