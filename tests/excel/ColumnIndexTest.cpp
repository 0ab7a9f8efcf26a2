/*
 * Feeds column references to excel::ColumnIndex and compares the numbers. Letters act as base-26
 * digits from 1 to 26, so AA is 26 + 1 = 27 and XFD is 24 * 676 + 6 * 26 + 4 = 16384. Dollar
 * signs, blanks and row digits add nothing, and text without a Latin letter gives 0.
 */
#include "excel/ExcelCom.h"

#include <gtest/gtest.h>

namespace {

struct ColumnCase {
    const char* letters;
    std::int32_t expected;
};

void PrintTo(const ColumnCase& c, std::ostream* out) { *out << '"' << c.letters << '"'; }

class ColumnIndexTest : public ::testing::TestWithParam<ColumnCase> {};

TEST_P(ColumnIndexTest, TurnsLettersIntoTheColumnNumber) {
    EXPECT_EQ(excel::ColumnIndex(GetParam().letters), GetParam().expected) << GetParam().letters;
}

INSTANTIATE_TEST_SUITE_P(Cases, ColumnIndexTest,
                         ::testing::Values(ColumnCase{"", 0}, ColumnCase{"a", 1}, ColumnCase{"A", 1},
                                           ColumnCase{"Z", 26}, ColumnCase{"AA", 27}, ColumnCase{"ZZ", 702},
                                           ColumnCase{"$C$", 3}, ColumnCase{"A1", 1}, ColumnCase{"1", 0},
                                           ColumnCase{"p", 16}, ColumnCase{"XFD", 16384}, ColumnCase{"aB", 28},
                                           ColumnCase{" D ", 4}, ColumnCase{"Т", 0},  // Cyrillic, outside the alphabet
                                           ColumnCase{"$AA$10", 27}));

}  // namespace
