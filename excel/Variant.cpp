#include "Variant.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <ostream>

namespace excel {

// A negative size becomes 0, which gives an array without cells. The cell count is computed from
// the clamped members, so cells_ must stay declared after rows_ and columns_; the factors are
// widened first, so that the product is not taken in int.
VariantArray::VariantArray(int rows, int columns)
    : rows_(rows < 0 ? 0 : rows),
      columns_(columns < 0 ? 0 : columns),
      cells_(static_cast<std::size_t>(rows_) * static_cast<std::size_t>(columns_)) {}

// Indexes are 0-based and cells lie row by row: in an array of 2 rows and 3 columns, at(1, 2) is
// cell 1 * 3 + 2 = 5. Both indexes are checked separately, since a column too large could
// otherwise land in the next row.
Variant& VariantArray::at(int row, int column) {
    if (row < 0 || row >= rows_ || column < 0 || column >= columns_) throw VariantError("array index out of range");
    return cells_[static_cast<std::size_t>(row) * static_cast<std::size_t>(columns_) +
                  static_cast<std::size_t>(column)];
}

const Variant& VariantArray::at(int row, int column) const { return const_cast<VariantArray*>(this)->at(row, column); }

// The dimensions count too: 2 x 3 and 3 x 2 hold six cells each but are never equal.
bool operator==(const VariantArray& a, const VariantArray& b) {
    return a.rows_ == b.rows_ && a.columns_ == b.columns_ && a.cells_ == b.cells_;
}

const char* KindName(VariantKind kind) {
    switch (kind) {
    case VariantKind::Empty: return "Empty";
    case VariantKind::Null: return "Null";
    case VariantKind::Bool: return "Boolean";
    case VariantKind::Byte: return "Byte";
    case VariantKind::Int32: return "Integer";
    case VariantKind::Double: return "Double";
    case VariantKind::Date: return "Date";
    case VariantKind::Text: return "String";
    case VariantKind::Error: return "Error";
    case VariantKind::Object: return "Dispatch";
    case VariantKind::Array: return "Array";
    case VariantKind::Omitted: return "Omitted";
    }
    // Reached only by a value outside the enumerators.
    return "Unknown";
}

namespace {

[[noreturn]] void throwConversion(VariantKind from, const char* to) {
    throw VariantError(std::string("Could not convert variant of type (") + KindName(from) + ") into type (" + to +
                       ")");
}

// No conversion takes place: asDouble on an Integer throws. The reference points into the variant,
// so it lasts only until that variant is changed or destroyed.
template <typename T>
const T& exact(const auto& value, VariantKind kind, const char* name) {
    if (const T* p = std::get_if<T>(&value)) return *p;
    throwConversion(kind, name);
}

std::int32_t checkedInt32(double value, VariantKind from) {
    if (!std::isfinite(value)) throwConversion(from, "Integer");
    const double rounded = std::nearbyint(value);  // default rounding: half to even
    if (rounded < std::numeric_limits<std::int32_t>::min() || rounded > std::numeric_limits<std::int32_t>::max())
        throw VariantError("Overflow while converting variant of type (" + std::string(KindName(from)) +
                           ") into type (Integer)");
    return static_cast<std::int32_t>(rounded);
}

}  // namespace

bool Variant::isNumber() const {
    switch (kind()) {
    case VariantKind::Byte:
    case VariantKind::Int32:
    case VariantKind::Double:
    case VariantKind::Date: return true;
    default: return false;
    }
}

bool Variant::asBool() const { return exact<bool>(value_, kind(), "Boolean"); }
std::uint8_t Variant::asByte() const { return exact<std::uint8_t>(value_, kind(), "Byte"); }
std::int32_t Variant::asInt32() const { return exact<std::int32_t>(value_, kind(), "Integer"); }
double Variant::asDouble() const { return exact<double>(value_, kind(), "Double"); }
double Variant::asDateSerial() const { return exact<DateValue>(value_, kind(), "Date").serial; }
const std::string& Variant::asText() const { return exact<std::string>(value_, kind(), "String"); }
std::int32_t Variant::asErrorCode() const { return exact<ErrorValue>(value_, kind(), "Error").code; }
const DispatchPtr& Variant::asObject() const { return exact<DispatchPtr>(value_, kind(), "Dispatch"); }
const VariantArray& Variant::asArray() const {
    return *exact<std::shared_ptr<const VariantArray>>(value_, kind(), "Array");
}

std::int32_t Variant::toInt32() const {
    switch (kind()) {
    case VariantKind::Empty: return 0;
    // True is -1, as in automation's own Boolean, not the 1 of C++.
    case VariantKind::Bool: return asBool() ? -1 : 0;
    case VariantKind::Byte: return asByte();
    case VariantKind::Int32: return asInt32();
    case VariantKind::Double: return checkedInt32(asDouble(), kind());
    case VariantKind::Date: return checkedInt32(asDateSerial(), kind());
    // The whole trimmed text must be an integer: " 12 " gives 12, while "12.5" and "12a" stop
    // before the end and throw. The plus sign is skipped by hand because from_chars does not
    // accept one. Parsing in 64 bits lets 3000000000 be read and then reported as an overflow.
    case VariantKind::Text: {
        const std::string trimmed = TrimControl(asText());
        std::int64_t parsed = 0;
        const char* first = trimmed.data();
        const char* last = first + trimmed.size();
        if (first != last && *first == '+') ++first;
        const auto [end, ec] = std::from_chars(first, last, parsed);
        if (trimmed.empty() || ec != std::errc() || end != last)
            throw VariantError("Could not convert variant of type (String) into type (Integer): \"" + asText() + "\"");
        if (parsed < std::numeric_limits<std::int32_t>::min() || parsed > std::numeric_limits<std::int32_t>::max())
            throw VariantError("Overflow while converting variant of type (String) into type (Integer)");
        return static_cast<std::int32_t>(parsed);
    }
    default: throwConversion(kind(), "Integer");
    }
}

// Unlike toInt32, this takes no text: a String throws whatever it contains.
double Variant::toDouble() const {
    switch (kind()) {
    case VariantKind::Empty: return 0;
    case VariantKind::Bool: return asBool() ? -1 : 0;
    case VariantKind::Byte: return asByte();
    case VariantKind::Int32: return asInt32();
    case VariantKind::Double: return asDouble();
    case VariantKind::Date: return asDateSerial();
    default: throwConversion(kind(), "Double");
    }
}

// Arrays compare by content, since comparing the stored pointers would only tell whether both
// share one array. Other values must match in kind as well: Integer 1 differs from Double 1.
bool operator==(const Variant& a, const Variant& b) {
    if (a.kind() == VariantKind::Array && b.kind() == VariantKind::Array) return a.asArray() == b.asArray();
    return a.value_ == b.value_;
}

std::ostream& operator<<(std::ostream& out, const Variant& value) {
    out << KindName(value.kind());
    switch (value.kind()) {
    case VariantKind::Text: return out << " \"" << value.asText() << "\"";
    // Objects and arrays end here with their kind name alone, because CellText throws for them.
    case VariantKind::Object:
    case VariantKind::Array:
    case VariantKind::Empty:
    case VariantKind::Null:
    case VariantKind::Omitted: return out;
    default: return out << ' ' << CellText(value);
    }
}

std::string FormatNumber(double value, const std::string& decimalSeparator) {
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
    if (value == 0) return "0";  // also for -0
    // Up to 15 significant digits, the shortest text that keeps them.
    char buffer[64];
    // Fifteen digits hide binary rounding noise: 0.1 + 0.2 prints as 0.3. The longest such text,
    // with sign and exponent, is far shorter than the buffer.
    int precision = 15;
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, precision);
    std::string text(buffer, result.ptr);
    // to_chars(general) may use an exponent for very large or small values;
    // keep that form, it is what a spreadsheet shows for such numbers too.
    if (decimalSeparator != ".") {
        // to_chars writes a point whatever the locale, and at most one, so a single replacement is
        // enough: 2.5 with "," becomes 2,5.
        const auto dot = text.find('.');
        if (dot != std::string::npos) text.replace(dot, 1, decimalSeparator);
    }
    return text;
}

std::string CellText(const Variant& value, const TextFormat& format) {
    switch (value.kind()) {
    case VariantKind::Empty:
    case VariantKind::Null:
    case VariantKind::Omitted: return {};
    case VariantKind::Text: return value.asText();
    case VariantKind::Bool: return value.asBool() ? "True" : "False";
    case VariantKind::Byte:
    case VariantKind::Int32:
    case VariantKind::Double: return FormatNumber(value.toDouble(), format.decimalSeparator);
    case VariantKind::Date:
        // Without a formatter a date appears as its serial number.
        return format.formatDate ? format.formatDate(value.asDateSerial())
                                 : FormatNumber(value.asDateSerial(), format.decimalSeparator);
    case VariantKind::Error: return "Error " + std::to_string(value.asErrorCode());
    case VariantKind::Object:
    case VariantKind::Array: throwConversion(value.kind(), "String");
    }
    return {};
}

std::string TrimControl(const std::string& text) {
    // The cast matters where char is signed: bytes of 128 and above, as in UTF-8 Cyrillic, would
    // be negative there and be trimmed as control characters. Code 32, the space, is included.
    auto isControl = [](char c) { return static_cast<unsigned char>(c) <= 32; };
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && isControl(text[first])) ++first;
    while (last > first && isControl(text[last - 1])) --last;
    return text.substr(first, last - first);
}

bool IsBlank(const std::string& text) { return TrimControl(text).empty(); }

}  // namespace excel
