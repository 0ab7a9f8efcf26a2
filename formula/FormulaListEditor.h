#pragma once

// The editing rules of the formula list: lines and their colours move
// together, and only formula characters can be typed. The window shows the
// list; this class keeps it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace formula {

// The colour a newly added formula gets (yellow; red in the low byte).
inline constexpr std::int32_t kNewFormulaColor = 0x00FFFF;

// The typed character as it reaches the edit box: c, p, r, s become upper
// case; a character that may not be typed gives 0 (the key is swallowed).
// Backspace passes.
char32_t FilterFormulaKey(char32_t typed);

// The box's text after an edit that may bring in many characters at once: a
// paste, an input method's text, a character beyond U+FFFF, which no single
// key press shows. What the edit put between the unchanged start and end of
// the text goes through FilterFormulaKey (a backspace in it is no key and
// goes too); the rest stays as it was, typed or not. `cursor` stands after
// what was kept of the insertion.
struct FilteredEdit {
    std::u32string text;
    std::size_t cursor = 0;
};
FilteredEdit FilterFormulaEdit(const std::u32string& before, const std::u32string& after);

class FormulaListEditor {
public:
    FormulaListEditor() = default;
    // Lines and colours as the settings file gave them (as many colours as lines).
    FormulaListEditor(std::vector<std::string> lines, std::vector<std::int32_t> colors);

    const std::vector<std::string>& lines() const { return lines_; }
    const std::vector<std::int32_t>& colors() const { return colors_; }  // FormulaColors
    int selected() const { return selected_; }
    void select(int index);  // -1 or out of range: no selection

    // Appends text with the new-formula colour and selects it; an empty text
    // is ignored (blanks are text).
    void add(const std::string& text);
    // The selected line takes the text (its colour stays); without a
    // selection the text is added, even an empty one.
    void replace(const std::string& text);
    // Deletes the selected line and its colour. True when the list is now
    // empty, so the swatch goes back to its default colour.
    bool removeSelected();
    void moveUp();
    void moveDown();
    // The selected line's colour becomes the colour confirmed in the dialog.
    void setSelectedColor(std::int32_t color);

private:
    std::vector<std::string> lines_;
    std::vector<std::int32_t> colors_;
    int selected_ = -1;
};

}  // namespace formula
