/*
 * Pins how a cell value becomes an integer, a text or a comparison result, with no server
 * involved. Conversion to an integer either yields a number or throws VariantError, while CellText
 * gives a text for each kind tried here, using a TextFormat for the decimal separator and dates.
 * The blank and trim helpers work on plain strings, and arrays compare element by element.
 */
#include "excel/Variant.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using excel::Variant;

TEST(VariantTest, ConvertsToInt32AsAnAutomationRuntimeDoes) {
    EXPECT_EQ(Variant().toInt32(), 0);
    // Automation stores true as -1, all bits set, not as 1.
    EXPECT_EQ(Variant(true).toInt32(), -1);
    EXPECT_EQ(Variant(std::uint8_t{11}).toInt32(), 11);
    EXPECT_EQ(Variant(2.5).toInt32(), 2);  // half to even
    EXPECT_EQ(Variant(3.5).toInt32(), 4);
    EXPECT_EQ(Variant(-7.2).toInt32(), -7);
    EXPECT_EQ(Variant(" 42 ").toInt32(), 42);
    EXPECT_EQ(Variant("-3").toInt32(), -3);
    EXPECT_EQ(Variant::date(45000.0).toInt32(), 45000);
}

TEST(VariantTest, RefusesConversionsThatHaveNoNumber) {
    // Text must be a whole number, so "1.5" is refused although the number 2.5 is rounded. 1e12
    // and 99999999999 exceed the 32-bit limit of 2147483647.
    for (const Variant& value :
         {Variant::null(), Variant("abc"), Variant(""), Variant("1.5"), Variant::error(2042), Variant::omitted(),
          Variant(1e12), Variant("99999999999"), Variant(std::numeric_limits<double>::quiet_NaN())})
        EXPECT_THROW(value.toInt32(), excel::VariantError) << excel::KindName(value.kind());
}

TEST(VariantTest, CellTextOfEachKind) {
    excel::TextFormat comma;
    comma.decimalSeparator = ",";
    EXPECT_EQ(excel::CellText(Variant()), "");
    EXPECT_EQ(excel::CellText(Variant::null()), "");
    EXPECT_EQ(excel::CellText(Variant("  Тел. Nokia ")), "  Тел. Nokia ");
    EXPECT_EQ(excel::CellText(Variant(100001.0)), "100001");  // no group separators
    EXPECT_EQ(excel::CellText(Variant(12.0)), "12");
    EXPECT_EQ(excel::CellText(Variant(12.5), comma), "12,5");
    // The sum is stored as 0.30000000000000004; at 15 digits the tail disappears and trailing
    // zeros are dropped.
    EXPECT_EQ(excel::CellText(Variant(0.1 + 0.2)), "0.3");  // 15 significant digits
    EXPECT_EQ(excel::CellText(Variant(-0.0)), "0");
    EXPECT_EQ(excel::CellText(Variant(std::int32_t{-5})), "-5");
    EXPECT_EQ(excel::CellText(Variant(true)), "True");
    excel::TextFormat dates;
    // Without this callback a date falls back to its serial number, as the last check shows.
    dates.formatDate = [](double serial) { return "day " + excel::FormatNumber(serial); };
    EXPECT_EQ(excel::CellText(Variant::date(45000.0), dates), "day 45000");
    EXPECT_EQ(excel::CellText(Variant::date(45000.0)), "45000");
}

TEST(VariantTest, BlankMeansOnlyControlCharactersAndSpaces) {
    EXPECT_TRUE(excel::IsBlank(""));
    EXPECT_TRUE(excel::IsBlank(" \t\r\n\x01"));
    EXPECT_FALSE(excel::IsBlank(" a "));
    EXPECT_FALSE(excel::IsBlank("\xC2\xA0"));  // a no-break space is a character
    EXPECT_EQ(excel::TrimControl("\t x y \n"), "x y");
}

TEST(VariantTest, ArraysCompareByContent) {
    excel::VariantArray a(2, 3);
    // Indices start at zero, so this is the last element of two rows by three columns, and row 2
    // below is out of range.
    a.at(1, 2) = Variant("x");
    excel::VariantArray b(2, 3);
    EXPECT_FALSE(Variant(a) == Variant(b));
    b.at(1, 2) = Variant("x");
    EXPECT_TRUE(Variant(a) == Variant(b));
    EXPECT_THROW(a.at(2, 0), excel::VariantError);
}

}  // namespace
