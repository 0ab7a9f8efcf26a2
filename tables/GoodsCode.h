#pragma once

// A goods code as the workbooks hold it. Codes are whole numbers, barcodes
// of 13 digits and more among them, and are kept as 64-bit numbers. A code
// cell holding anything else («УТ-0001», "12,5", a number beyond 64 bits)
// keeps its text as the goods' identity, so that such goods never merge into
// one; a stock row without any code is known by its goods name.
//
// Numbers order before texts and names, so that "code 0" and "a code below
// 0" speak of numbers only.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

namespace tables {

class GoodsCode {
public:
    enum class Kind : std::uint8_t { Number, Text, Name };

    GoodsCode() = default;
    // A number is a code as it stands.
    GoodsCode(std::int64_t number) : number_(number) {}

    // The text of a code cell that is not a whole number; "" for a blank one.
    static GoodsCode OfText(std::string text) { return GoodsCode(Kind::Text, std::move(text)); }
    // A goods without a code, known by its name.
    static GoodsCode OfName(std::string name) { return GoodsCode(Kind::Name, std::move(name)); }

    Kind kind() const { return kind_; }
    bool isNumber() const { return kind_ == Kind::Number; }
    // A code cell that held nothing.
    bool isBlank() const { return kind_ == Kind::Text && text_.empty(); }
    std::int64_t number() const { return number_; }    // 0 unless isNumber()
    const std::string& text() const { return text_; }  // "" for a number

    friend bool operator==(const GoodsCode&, const GoodsCode&) = default;
    friend std::strong_ordering operator<=>(const GoodsCode&, const GoodsCode&) = default;

private:
    GoodsCode(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

    Kind kind_ = Kind::Number;
    std::int64_t number_ = 0;
    std::string text_;
};

}  // namespace tables

template <>
struct std::hash<tables::GoodsCode> {
    std::size_t operator()(const tables::GoodsCode& code) const noexcept {
        if (code.isNumber()) return std::hash<std::int64_t>{}(code.number());
        return std::hash<std::string>{}(code.text()) ^ static_cast<std::size_t>(code.kind());
    }
};
