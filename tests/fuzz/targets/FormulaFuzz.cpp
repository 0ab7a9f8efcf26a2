// The formula compiler on arbitrary text: one formula per line. Besides not
// crashing, what it builds must be usable: known operators only, and a
// number it accepts must have the value the C library reads from it.

#include "formula/FormulaLanguage.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

[[noreturn]] void fail(const char* what, const std::string& text) {
    std::fprintf(stderr, "%s: \"%s\"\n", what, text.c_str());
    std::abort();
}

void checkNumber(const std::string& text) {
    const std::optional<double> value = formula::ConvertNumber(text);
    if (!value) return;
    // strtod in the C locale reads the same syntax (and more); where the
    // compiler accepts a text, both must agree to the bit.
    const std::string terminated(text.c_str());
    if (terminated.size() != text.size()) fail("a number with a NUL byte was accepted", terminated);
    char* end = nullptr;
    const double expected = std::strtod(terminated.c_str(), &end);
    if (*end != '\0') fail("accepted a number strtod stops in", text);
    if (std::memcmp(&expected, &*value, sizeof expected) != 0 && !(expected == 0 && *value == 0))
        fail("a number read with another value", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> lines;
    for (std::size_t start = 0; start <= input.size();) {
        std::size_t end = input.find('\n', start);
        if (end == std::string::npos) end = input.size();
        lines.push_back(input.substr(start, end - start));
        start = end + 1;
    }
    for (const std::string& line : lines) checkNumber(line);

    std::vector<formula::rec_formula> rules = formula::ParseFormulaList(lines);
    if (rules.size() != lines.size()) fail("not one rule per line", input);
    for (std::size_t i = 0; i < rules.size(); ++i) {
        for (const formula::rec_cmp& condition : rules[i].conds)
            if (condition.op > formula::kNotEqual && condition.op != formula::kNoOperator)
                fail("an unknown operator code", lines[i]);
        if (std::isnan(rules[i].factor)) fail("a factor that is not a number", lines[i]);
        if (!rules[i].items.empty() || rules[i].next != -1) fail("a new rule that holds items", lines[i]);
    }

    // Every item goes to at most one complete rule, and the rule's next
    // index follows what it took.
    const formula::ItemValues items[] = {{0, 0, 0, 0}, {5, 0.25, 0.5, 99.5}, {-1, 1, 1, 1e9}, {100, 0, 0, 0.01}};
    std::int32_t index = 0;
    for (const formula::ItemValues& item : items) {
        const bool taken = formula::MatchFormulas(rules, index, item);
        std::size_t holders = 0;
        for (const formula::rec_formula& rule : rules) {
            for (std::int32_t held : rule.items)
                if (held == index) ++holders;
            if (rule.next != static_cast<std::int32_t>(rule.items.size()) - 1) fail("next out of step", input);
            if (!rule.complete && !rule.items.empty()) fail("a rule without \"=>\" took an item", input);
        }
        if (holders != (taken ? 1u : 0u)) fail("an item held by the wrong number of rules", input);
        ++index;
    }
    return 0;
}
