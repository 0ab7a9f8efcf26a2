#pragma once

// An automation value as it crosses the dispatch interface: the kinds that
// a spreadsheet server hands out or takes in, with texts as UTF-8.

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace excel {

class DispatchObject;
using DispatchPtr = std::shared_ptr<DispatchObject>;
class Variant;

// A conversion that the value's kind does not allow (a null to a number,
// a text that is no number, ...).
class VariantError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A two-dimensional block of values, stored row by row; indices are 0-based.
class VariantArray {
public:
    VariantArray() = default;
    VariantArray(int rows, int columns);

    int rows() const { return rows_; }
    int columns() const { return columns_; }
    bool empty() const { return rows_ == 0 || columns_ == 0; }

    Variant& at(int row, int column);
    const Variant& at(int row, int column) const;

    friend bool operator==(const VariantArray&, const VariantArray&);

private:
    int rows_ = 0;
    int columns_ = 0;
    std::vector<Variant> cells_;
};

enum class VariantKind {
    Empty,
    Null,
    Bool,
    Byte,  // one-byte unsigned integer (the cell-type code of SpecialCells)
    Int32,
    Double,
    Date,     // days since 1899-12-30, as the spreadsheet servers count them
    Text,     // UTF-8
    Error,    // a cell error value (#N/A, #DIV/0!, ...), by its code
    Object,   // a dispatch object of the server
    Array,    // a two-dimensional array of values
    Omitted,  // "parameter not supplied" marker for an optional argument
};

class Variant {
public:
    struct DateValue {
        double serial = 0;
        friend bool operator==(DateValue, DateValue) = default;
    };
    struct ErrorValue {
        std::int32_t code = 0;
        friend bool operator==(ErrorValue, ErrorValue) = default;
    };

    Variant() = default;
    Variant(bool value) : value_(value) {}
    Variant(std::uint8_t value) : value_(value) {}
    Variant(std::int32_t value) : value_(value) {}
    Variant(double value) : value_(value) {}
    Variant(std::string value) : value_(std::move(value)) {}
    Variant(const char* value) : value_(std::string(value)) {}
    Variant(DispatchPtr object) : value_(std::move(object)) {}
    Variant(VariantArray array) : value_(std::make_shared<VariantArray>(std::move(array))) {}

    static Variant null() {
        Variant v;
        v.value_ = NullValue{};
        return v;
    }
    static Variant date(double serial) {
        Variant v;
        v.value_ = DateValue{serial};
        return v;
    }
    static Variant error(std::int32_t code) {
        Variant v;
        v.value_ = ErrorValue{code};
        return v;
    }
    static Variant omitted() {
        Variant v;
        v.value_ = OmittedValue{};
        return v;
    }

    VariantKind kind() const { return static_cast<VariantKind>(value_.index()); }
    bool isEmpty() const { return kind() == VariantKind::Empty; }
    bool isNull() const { return kind() == VariantKind::Null; }
    bool isText() const { return kind() == VariantKind::Text; }
    bool isNumber() const;  // Byte, Int32, Double or Date

    // Accessors for the exact kind; anything else throws VariantError.
    bool asBool() const;
    std::uint8_t asByte() const;
    std::int32_t asInt32() const;
    double asDouble() const;
    double asDateSerial() const;
    const std::string& asText() const;
    std::int32_t asErrorCode() const;
    const DispatchPtr& asObject() const;
    const VariantArray& asArray() const;

    // Conversions in the manner of an automation runtime.
    // Empty gives 0; Boolean true gives -1 (the automation value of true);
    // a double is rounded half to even; a text must hold a whole decimal
    // number (blanks around it allowed). Null, errors, objects, arrays,
    // the omitted marker and out-of-range values throw VariantError.
    std::int32_t toInt32() const;
    // Numeric value of numbers, dates and Booleans; empty gives 0; others throw.
    double toDouble() const;

    friend bool operator==(const Variant& a, const Variant& b);

private:
    struct EmptyValue {
        friend bool operator==(EmptyValue, EmptyValue) = default;
    };
    struct NullValue {
        friend bool operator==(NullValue, NullValue) = default;
    };
    struct OmittedValue {
        friend bool operator==(OmittedValue, OmittedValue) = default;
    };

    // The order of alternatives follows VariantKind.
    std::variant<EmptyValue, NullValue, bool, std::uint8_t, std::int32_t, double, DateValue, std::string, ErrorValue,
                 DispatchPtr, std::shared_ptr<const VariantArray>, OmittedValue>
        value_;
};

using Args = std::vector<Variant>;

// For diagnostics and test output: the kind and the value.
std::ostream& operator<<(std::ostream& out, const Variant& value);

// Name of a kind for messages ("Null", "Text", ...).
const char* KindName(VariantKind kind);

// How a number becomes text: the regional decimal separator, and how a date
// is written (by default as its serial number).
struct TextFormat {
    std::string decimalSeparator = ".";
    std::function<std::string(double serial)> formatDate;
};

// Cell text: empty and null give "", text is taken unchanged, a number is
// written in its shortest form with up to 15 significant digits, the given
// decimal separator and no group separators (a whole number has no
// decimals); Booleans give "True"/"False"; an error value gives "Error <code>".
std::string CellText(const Variant& value, const TextFormat& format = {});

// Shortest decimal form with up to 15 significant digits.
std::string FormatNumber(double value, const std::string& decimalSeparator = ".");

// Blank: nothing left after removing leading and trailing characters with
// codes 0 to 32.
std::string TrimControl(const std::string& text);
bool IsBlank(const std::string& text);

}  // namespace excel
