/*
 * Pins down the rule language in which a line such as "C>10=>-5" picks items and scales their
 * price. The table-driven CompileTest checks the conditions, factor and completeness that
 * ParseFormula returns; later tests take ConvertNumber, OperandValue and CompareCondition, which
 * judge single numbers, operands and conditions. The last one matches items against a parsed list,
 * where MatchFormulas records each taken item in its rule.
 */
#include "formula/FormulaLanguage.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace formula;

struct Cond {
    std::string left;
    std::uint8_t op;
    std::string right;
};

struct CompileCase {
    const char* text;
    std::vector<Cond> conds;
    double factor;
    bool complete = true;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// CompileCase; otherwise a failing case is shown as raw bytes.
void PrintTo(const CompileCase& c, std::ostream* out) { *out << '"' << c.text << '"'; }

class CompileTest : public ::testing::TestWithParam<CompileCase> {};

TEST_P(CompileTest, CompilesConditionsAndFactor) {
    const CompileCase& c = GetParam();
    const rec_formula rule = ParseFormula(c.text);
    // Ends the test on unequal sizes, because the loop indexes both vectors with the same i.
    ASSERT_EQ(rule.conds.size(), c.conds.size()) << c.text;
    for (std::size_t i = 0; i < c.conds.size(); ++i) {
        EXPECT_EQ(rule.conds[i].left, c.conds[i].left) << c.text << " #" << i;
        EXPECT_EQ(rule.conds[i].op, c.conds[i].op) << c.text << " #" << i;
        EXPECT_EQ(rule.conds[i].right, c.conds[i].right) << c.text << " #" << i;
    }
    // Compared without tolerance: the factor is 1 plus a hundredth of the percent, so "-5" must
    // give exactly the double 0.95.
    EXPECT_EQ(rule.factor, c.factor) << c.text;
    EXPECT_EQ(rule.complete, c.complete) << c.text;
    // Parsing assigns no items; MatchFormulas fills items and next, and -1 goes with an empty
    // items.
    EXPECT_TRUE(rule.items.empty());
    EXPECT_EQ(rule.next, -1);
}

// The first operator of a condition stays, a later one is dropped and the digits around it join:
// "C>5<7" reads as C > 57. In "C=>5=>1" the first "=>" leaves "5=>1" as the percent, which is no
// number, so the factor stays 1.0 although the rule counts as complete.
INSTANTIATE_TEST_SUITE_P(
    Formulas, CompileTest,
    ::testing::Values(CompileCase{"C>10=>-5", {{"C", kGreater, "10"}}, 0.95},
                      CompileCase{"C>=5,R<100=>15", {{"C", kGreaterEqual, "5"}, {"R", kLess, "100"}}, 1.15},
                      CompileCase{"=>3", {}, 1.03}, CompileCase{"C=<5=>1", {{"C", kEqual, "5"}}, 1.01},  // "<" skipped
                      CompileCase{"C <> 0 => 10", {{"C", kNotEqual, "0"}}, 1.1},   // blanks vanish
                      CompileCase{"C <> 0 => 10 ", {{"C", kNotEqual, "0"}}, 1.0},  // trailing blank
                      CompileCase{"5<C=>1", {{"5", kLess, "C"}}, 1.01},
                      CompileCase{"C>5<7=>1", {{"C", kGreater, "57"}}, 1.01},
                      CompileCase{"C=>5=>1", {{"C", kNoOperator, ""}}, 1.0},  // first "=>" closes
                      CompileCase{"C<=>2", {{"C", kLess, ""}}, 1.02},         // "C<", then "=>"
                      CompileCase{"C<", {{"C", kLess, ""}}, 1.0, false},
                      CompileCase{"C>1=>-2.5", {{"C", kGreater, "1"}}, 0.975},  // a fractional percent
                      CompileCase{"C>1=>abc", {{"C", kGreater, "1"}}, 1.0},
                      CompileCase{"C>1,=>5", {{"C", kGreater, "1"}}, 1.05},  // empty condition
                      // A "," after "=>" still separates: "C>1=>5" is a condition (C > 15).
                      CompileCase{"C>1=>5,6", {{"C", kGreater, "15"}, {"6", kNoOperator, ""}}, 1.0, false},
                      // So a decimal comma in the percent leaves no "=>": the rule takes nothing.
                      CompileCase{"C>0=>-2,5", {{"C", kGreater, "0-2"}, {"5", kNoOperator, ""}}, 1.0, false},
                      CompileCase{"c>1 + x=>0", {{"", kGreater, "1"}}, 1.0},  // lower case ignored
                      // Without "=>": the rest is the last condition, and the rule never matches.
                      CompileCase{"C>5", {{"C", kGreater, "5"}}, 1.0, false}, CompileCase{"", {}, 1.0, false}));

TEST(FormulaLanguageTest, NumbersUseThePointInEveryLocale) {
    struct Case {
        const char* text;
        std::optional<double> value;
    };
    // Leading blanks and tabs are accepted, but any leftover after the number voids the whole
    // text: "1,5" gives no value rather than 1. The last row starts with a no-break space; its
    // literal is split because the hex escape would otherwise swallow the 5.
    const Case cases[] = {{"10", 10.0},
                          {" \t10", 10.0},
                          {"+3", 3.0},
                          {"-2.5", -2.5},
                          {".5", 0.5},
                          {"5.", 5.0},
                          {"1e3", 1000.0},
                          {"1E-2", 0.01},
                          {"10 ", {}},
                          {"", {}},
                          {"-", {}},
                          {"1.2.3", {}},
                          {"1,5", {}},
                          {"1e", {}},
                          {"0x10", {}},
                          {"5=>1", {}},
                          {"\xC2\xA0"
                           "5",
                           {}}};
    for (const Case& c : cases) EXPECT_EQ(ConvertNumber(c.text), c.value) << c.text;
}

TEST(FormulaLanguageTest, OperandsNameQuantitiesOrNumbers) {
    const ItemValues item{8, 0.25, 0.125, 99.9};
    EXPECT_EQ(OperandValue("C", item), 8);
    EXPECT_EQ(OperandValue("C5", item), 8);  // characters after the letter are ignored
    EXPECT_EQ(OperandValue("S", item), 0.25);
    EXPECT_EQ(OperandValue("P", item), 0.125);
    EXPECT_EQ(OperandValue("R", item), 99.9);
    EXPECT_EQ(OperandValue("0.5", item), 0.5);
    // The first character picks the quantity, so "-C" is neither a quantity nor a number and
    // counts as 0.
    EXPECT_EQ(OperandValue("-C", item), 0);
    EXPECT_EQ(OperandValue("", item), 0);
}

TEST(FormulaLanguageTest, ComparisonsAreExact) {
    ItemValues item{5, 0, 0, 99.99};
    const rec_formula rule = ParseFormula("C>=5,R<100=>15");
    auto all = [&](const ItemValues& values) {
        for (const rec_cmp& c : rule.conds)
            if (!CompareCondition(c, values)) return false;
        return true;
    };
    EXPECT_TRUE(all(item));
    item.R = 100;
    EXPECT_FALSE(all(item));

    const rec_formula equal = ParseFormula("R=99.9=>1");
    EXPECT_TRUE(CompareCondition(equal.conds[0], {0, 0, 0, 99.9}));
    // One double above 99.9 is already unequal.
    EXPECT_FALSE(CompareCondition(equal.conds[0], {0, 0, 0, std::nextafter(99.9, 100.0)}));
    EXPECT_TRUE(CompareCondition(ParseFormula("S>0.5=>1").conds[0], {0, 0.6, 0, 0}));
    rec_cmp noOperator = ParseFormula("1<2=>1").conds[0];  // holds with its operator
    // 1 < 2 holds for any item, so the false below can come only from the removed operator.
    noOperator.op = kNoOperator;
    EXPECT_FALSE(CompareCondition(noOperator, {}));
}

TEST(FormulaLanguageTest, FirstRuleThatHoldsTakesTheItem) {
    auto rules = ParseFormulaList({"C>5", "C>0=>10", "C>5=>20", "=>3"});
    // C = 8 also satisfies "C>5=>20", but the earlier "C>0=>10" wins.
    EXPECT_TRUE(MatchFormulas(rules, 0, {8, 0, 0, 1}));  // first complete rule that holds
    EXPECT_TRUE(MatchFormulas(rules, 1, {0, 0, 0, 1}));  // falls through to "=>3"
    EXPECT_TRUE(MatchFormulas(rules, 2, {3, 0, 0, 1}));
    EXPECT_TRUE(rules[0].items.empty());  // the line without "=>" took nothing
    EXPECT_EQ(rules[1].items, (std::vector<std::int32_t>{0, 2}));
    // next is the index of the last entry in items: 1 after two items, 0 after one, -1 while there
    // are none.
    EXPECT_EQ(rules[1].next, 1);
    EXPECT_TRUE(rules[2].items.empty());
    EXPECT_EQ(rules[3].items, (std::vector<std::int32_t>{1}));
    EXPECT_EQ(rules[3].next, 0);

    auto none = ParseFormulaList({"C>100=>1"});
    EXPECT_FALSE(MatchFormulas(none, 7, {8, 0, 0, 1}));
    EXPECT_EQ(none[0].next, -1);
}

}  // namespace
