#pragma once

// Variant <-> VARIANT for every kind that crosses the dispatch interface.
//
//   Empty    VT_EMPTY            Null     VT_NULL
//   Bool     VT_BOOL (-1 / 0)    Byte     VT_UI1
//   Int32    VT_I4               Double   VT_R8
//   Date     VT_DATE             Text     VT_BSTR (UTF-8 <-> UTF-16)
//   Error    VT_ERROR: a cell error by its number (2042 is #N/A), carried
//            as 0x800A0000 + number as Excel does; other codes as they are
//   Object   VT_DISPATCH         Omitted  VT_ERROR DISP_E_PARAMNOTFOUND
//   Array    VT_ARRAY | VT_VARIANT, two-dimensional, rows first
//
// Coming back, other integer types become Int32 where they fit and Double
// otherwise, VT_R4, VT_CY and VT_DECIMAL become Double without any locale,
// VT_BYREF is followed, a one-dimensional array becomes a single row, an
// array of any element type and any lower bounds becomes a 0-based
// VariantArray.

#include "ComHandles.h"

#include "excel/Variant.h"

#include <functional>

namespace excel::com {

// How objects cross: a client wraps what a server hands out, a server hands
// out its own objects. Either function may throw DispatchError.
struct ObjectMapping {
    std::function<DispatchPtr(const ComPtr<IDispatch>&)> fromCom;
    std::function<ComPtr<IDispatch>(const DispatchPtr&)> toCom;
};

// Lower bound of the arrays made by ToComVariant; Excel hands out 1-based
// arrays, and reading accepts any.
UniqueVariant ToComVariant(const Variant& value, const ObjectMapping& objects, LONG arrayLowerBound = 0);

// Reads without taking ownership: strings are copied, interfaces get a
// reference of their own. Unknown types throw DispatchError.
Variant FromComVariant(const VARIANT& value, const ObjectMapping& objects);

// The HRESULT that carries a cell error number, and back.
SCODE ErrorScode(std::int32_t code);
std::int32_t ErrorCodeOf(SCODE scode);

}  // namespace excel::com
