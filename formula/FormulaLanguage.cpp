/*
 * Turns formula lines into rules and tests goods against them. ParseFormula cuts a line into
 * conditions, and ParseCondition has ReadOperand settle both operands once, so matching parses no
 * text. MatchFormulas then offers a goods' figures to the rules in list order and records it with
 * the first that accepts. Parsing comes first, because matching writes its results into the rules
 * themselves. A number that cannot be read counts as 0 and raises no error.
 */
#include "FormulaLanguage.h"

#include <cctype>
#include <charconv>

namespace formula {

namespace {

bool isOperandChar(char c) {
    return c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 'C' || c == 'P' || c == 'R' || c == 'S';
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<double> ConvertNumber(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    // std::from_chars skips no blanks and takes no leading "+", so the read below has to begin
    // past both.
    const std::size_t start = i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    int digits = 0;
    bool point = false;
    for (; i < text.size(); ++i) {
        if (isDigit(text[i])) ++digits;
        else if (text[i] == '.' && !point) point = true;
        else break;
    }
    // One digit on either side of the point is enough: ".5" and "5." pass, "." and "-" do not.
    if (digits == 0) return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        int exponentDigits = 0;
        while (i < text.size() && isDigit(text[i])) ++i, ++exponentDigits;
        if (exponentDigits == 0) return std::nullopt;
    }
    if (i != text.size()) return std::nullopt;  // a trailing blank spoils it too

    // Read where it stands: a rule's numbers are read again for every goods.
    const char* first = text.data() + start + (text[start] == '+' ? 1 : 0);
    const char* last = text.data() + text.size();
    double value = 0;
    const auto [end, ec] = std::from_chars(first, last, value);
    // A well-formed number can still fail here: "1e999" does not fit a double.
    if (ec != std::errc() || end != last) return std::nullopt;
    return value;
}

void ParseCondition(rec_formula& rule, std::string_view text) {
    // No text adds no condition, so "=>15" holds for every goods. A single blank does add one,
    // without an operator, and its rule takes nothing.
    if (text.empty()) return;
    rec_cmp condition;
    bool leftSide = true;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        // Operand characters are joined across ignored ones: "C>1 000" compares with 1000.
        if (isOperandChar(c)) {
            (leftSide ? condition.left : condition.right) += c;
        } else if (!leftSide) {
            continue;  // only the first operator character counts
        } else if (c == '<') {
            condition.op = next == '=' ? kLessEqual : next == '>' ? kNotEqual : kLess;
            leftSide = false;
        } else if (c == '>') {
            condition.op = next == '=' ? kGreaterEqual : kGreater;
            leftSide = false;
        } else if (c == '=') {
            condition.op = kEqual;
            leftSide = false;
        }
        // Anything else (blanks, "+", lower-case letters, other bytes) is ignored.
    }
    condition.leftOperand = ReadOperand(condition.left);
    condition.rightOperand = ReadOperand(condition.right);
    rule.conds.push_back(std::move(condition));
}

rec_formula ParseFormula(const std::string& line) {
    rec_formula rule;
    std::string_view rest(line);
    // Every "," separates conditions, one after "=>" too.
    for (auto comma = rest.find(','); comma != std::string_view::npos; comma = rest.find(',')) {
        ParseCondition(rule, rest.substr(0, comma));
        rest.remove_prefix(comma + 1);
    }
    // Only the text after the last comma is searched, so "C>5=>1,5" finds no arrow and stays
    // incomplete.
    const auto arrow = rest.find("=>");
    if (arrow == std::string_view::npos) {
        ParseCondition(rule, rest);
        rule.complete = false;
        return rule;
    }
    ParseCondition(rule, rest.substr(0, arrow));
    rest.remove_prefix(arrow + 2);
    // "15" gives the factor 1.15 and "-10" gives 0.9; "15%" is no number, so the price stays as it
    // is.
    const long double percent = ConvertNumber(rest).value_or(0.0);
    rule.factor = static_cast<double>(percent / 100.0L + 1.0L);
    return rule;
}

std::vector<rec_formula> ParseFormulaList(const std::vector<std::string>& lines) {
    std::vector<rec_formula> rules;
    rules.reserve(lines.size());
    // An incomplete line keeps its slot too: a rule's index must stay its line's index, by which
    // the price update picks the colour.
    for (const std::string& line : lines) rules.push_back(ParseFormula(line));
    return rules;
}

Operand ReadOperand(std::string_view operand) {
    if (operand.empty()) return {};
    // The first character decides: "C5" reads as C, while "5C" is neither a quantity nor a number
    // and becomes 0.
    switch (operand.front()) {
    case 'C':
    case 'P':
    case 'R':
    case 'S': return {operand.front(), 0};
    default: return {0, ConvertNumber(operand).value_or(0.0)};
    }
}

double OperandValue(const Operand& operand, const ItemValues& item) {
    switch (operand.quantity) {
    case 'C': return item.C;
    case 'P': return item.P;
    case 'R': return item.R;
    case 'S': return item.S;
    default: return operand.number;
    }
}

double OperandValue(std::string_view operand, const ItemValues& item) {
    return OperandValue(ReadOperand(operand), item);
}

bool CompareCondition(const rec_cmp& condition, const ItemValues& item) {
    const double left = OperandValue(condition.leftOperand, item);
    const double right = OperandValue(condition.rightOperand, item);
    switch (condition.op) {
    case kLess: return left < right;
    case kLessEqual: return left <= right;
    case kGreater: return left > right;
    case kGreaterEqual: return left >= right;
    // Exact comparison without tolerance, so a computed share seldom equals a typed decimal.
    case kEqual: return left == right;
    case kNotEqual: return left != right;
    default: return false;
    }
}

bool MatchFormulas(std::vector<rec_formula>& rules, std::int32_t goodsIndex, const ItemValues& item) {
    for (rec_formula& rule : rules) {
        if (!rule.complete) continue;
        bool holds = true;
        // The first failing condition ends the test; a rule with no conditions passes it.
        for (const rec_cmp& condition : rule.conds) {
            if (!CompareCondition(condition, item)) {
                holds = false;
                break;
            }
        }
        if (holds) {
            rule.items.push_back(goodsIndex);
            // Moves with items, so during matching it is the index of the last goods taken: -1 for
            // none, 1 after two. The price update counts it back down, which is why matching has
            // to be finished by then.
            ++rule.next;
            return true;
        }
    }
    return false;
}

}  // namespace formula
