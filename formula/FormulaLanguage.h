#pragma once

// Price formulas: one-line rules such as "C>=5,R<100=>15" (conditions joined
// by ",", then "=>" and the percent by which the price changes), compiled into
// rules that goods are offered to in list order.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace formula {

// Operator codes of a condition.
enum : std::uint8_t {
    kLess = 0,
    kLessEqual = 1,
    kGreater = 2,
    kGreaterEqual = 3,
    kEqual = 4,
    kNotEqual = 5,
    kNoOperator = 255,  // never holds
};

// An operand as a condition reads it for every item: the quantity its first
// character names, or its number (0 for a text that is neither).
struct Operand {
    char quantity = 0;  // 'C', 'P', 'R' or 'S'; 0 for a number
    double number = 0;
};

struct rec_cmp {
    std::string left;
    std::string right;
    std::uint8_t op = kNoOperator;
    // Read from left and right once, when the condition is parsed: a rule is
    // offered every goods of the range.
    Operand leftOperand;
    Operand rightOperand;
};

struct rec_formula {
    std::vector<std::int32_t> items;  // goods indices this rule took, in order
    std::int32_t next = -1;           // index into items of the next to hand out
    std::vector<rec_cmp> conds;
    double factor = 1.0;  // 1 + percent / 100
    // False for a line without "=>": such a rule never takes an item, so a
    // slip of typing cannot hand every item to one rule.
    bool complete = true;
};

// The per-item quantities that operands name.
struct ItemValues {
    double C = 0;  // stock count
    double S = 0;  // share of the stock on the last date of the range
    double P = 0;  // share of the sold value over the range
    double R = 0;  // unit price
};

std::vector<rec_formula> ParseFormulaList(const std::vector<std::string>& lines);
rec_formula ParseFormula(const std::string& line);
void ParseCondition(rec_formula& rule, std::string_view text);
Operand ReadOperand(std::string_view operand);
double OperandValue(const Operand& operand, const ItemValues& item);
double OperandValue(std::string_view operand, const ItemValues& item);
bool CompareCondition(const rec_cmp& condition, const ItemValues& item);
// Offers the item to the rules in order; the first whose conditions all hold
// records goodsIndex. True when a rule took it.
bool MatchFormulas(std::vector<rec_formula>& rules, std::int32_t goodsIndex, const ItemValues& item);

// A number as formulas write it: optional leading blanks or tabs, an optional
// sign, digits with at most one "." as the decimal mark, an optional exponent,
// nothing after. The same in every locale: the editor lets users type only
// "." as a decimal mark.
std::optional<double> ConvertNumber(std::string_view text);

}  // namespace formula
