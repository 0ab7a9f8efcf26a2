/*
 * Filters what is typed or pasted into a formula and keeps the list of lines with their colours
 * and selection. Each change to the list treats lines_ and colors_ alike, so one index serves
 * both. selected_ is -1 or a valid index, which lets the methods test its sign before they use it.
 */
#include "FormulaListEditor.h"

#include <utility>

namespace formula {

char32_t FilterFormulaKey(char32_t typed) {
    switch (typed) {
    case U's': return U'S';
    case U'p': return U'P';
    case U'c': return U'C';
    case U'r': return U'R';
    case U'\b':
    case U',':
    case U'-':
    case U'.':
    case U'<':
    case U'=':
    case U'>':
    case U'C':
    case U'P':
    case U'R':
    case U'S': return typed;
    // Blanks, "+" and "%" end here too, so a pasted "C >= 5" becomes "C>=5".
    default: return typed >= U'0' && typed <= U'9' ? typed : 0;
    }
}

FilteredEdit FilterFormulaEdit(const std::u32string& before, const std::u32string& after) {
    std::size_t start = 0;
    while (start < before.size() && start < after.size() && before[start] == after[start]) ++start;
    std::size_t end = 0;  // of the unchanged end, which the start does not overlap
    // Measuring against what the start left over keeps a character from counting twice: from "11"
    // to "111" the start takes two, the end none, and the last "1" is the insertion.
    while (end < before.size() - start && end < after.size() - start &&
           before[before.size() - 1 - end] == after[after.size() - 1 - end])
        ++end;
    FilteredEdit edit;
    edit.text = after.substr(0, start);
    // From "C>5" to "C>x15" the start is 2 and the end 1, so "x1" is filtered to "1"; the text
    // becomes "C>15" with the cursor at 3. After a plain deletion this range is empty.
    for (std::size_t i = start; i < after.size() - end; ++i) {
        const char32_t kept = after[i] == U'\b' ? 0 : FilterFormulaKey(after[i]);
        if (kept) edit.text += kept;
    }
    // Has to be read before the unchanged end is appended, or the cursor would land at the end of
    // the text.
    edit.cursor = edit.text.size();
    edit.text += after.substr(after.size() - end);
    return edit;
}

FormulaListEditor::FormulaListEditor(std::vector<std::string> lines, std::vector<std::int32_t> colors)
    : lines_(std::move(lines)), colors_(std::move(colors)) {
    // Keep the invariant whatever the caller passed: one colour per line.
    colors_.resize(lines_.size(), kNewFormulaColor);
}

void FormulaListEditor::select(int index) {
    selected_ = index >= 0 && index < static_cast<int>(lines_.size()) ? index : -1;
}

void FormulaListEditor::add(const std::string& text) {
    if (text.empty()) return;
    lines_.push_back(text);
    colors_.push_back(kNewFormulaColor);
    selected_ = static_cast<int>(lines_.size()) - 1;
}

void FormulaListEditor::replace(const std::string& text) {
    // Not handed to add, which would drop an empty text.
    if (selected_ < 0) {
        lines_.push_back(text);
        colors_.push_back(kNewFormulaColor);
        selected_ = static_cast<int>(lines_.size()) - 1;
        return;
    }
    lines_[static_cast<std::size_t>(selected_)] = text;
}

bool FormulaListEditor::removeSelected() {
    if (selected_ < 0) return false;
    const auto at = static_cast<std::ptrdiff_t>(selected_);
    lines_.erase(lines_.begin() + at);
    colors_.erase(colors_.begin() + at);
    // A list box loses its selection with the deleted line, so a second
    // click on "-" cannot delete another formula by surprise.
    selected_ = -1;
    return lines_.empty();
}

void FormulaListEditor::moveUp() {
    // Covers both no selection and the first line.
    if (selected_ <= 0) return;
    const auto i = static_cast<std::size_t>(selected_);
    std::swap(lines_[i], lines_[i - 1]);
    std::swap(colors_[i], colors_[i - 1]);
    // The selection follows its line, so repeated calls carry the same formula upwards.
    --selected_;
}

void FormulaListEditor::moveDown() {
    if (selected_ < 0 || selected_ + 1 >= static_cast<int>(lines_.size())) return;
    const auto i = static_cast<std::size_t>(selected_);
    std::swap(lines_[i], lines_[i + 1]);
    std::swap(colors_[i], colors_[i + 1]);
    ++selected_;
}

void FormulaListEditor::setSelectedColor(std::int32_t color) {
    if (selected_ >= 0) colors_[static_cast<std::size_t>(selected_)] = color;
}

}  // namespace formula
