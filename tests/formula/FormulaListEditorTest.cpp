/*
 * Checks the editing behind a list of coloured rule lines. Two filters guard the text:
 * FilterFormulaKey judges one typed character, FilterFormulaEdit compares the box before and after
 * an edit and cleans just what came in. FormulaListEditor then keeps lines, colours and one
 * selected index together; add, replace, the moves and removeSelected act on that shared state, so
 * the tests check the three after each other.
 */
#include "formula/FormulaListEditor.h"

#include <gtest/gtest.h>

namespace {

using formula::FormulaListEditor;
using formula::kNewFormulaColor;
using Lines = std::vector<std::string>;
using Colors = std::vector<std::int32_t>;

constexpr std::int32_t kRed = 0x0000FF;
constexpr std::int32_t kBlue = 0xFF0000;

TEST(FormulaListEditorTest, TypingFilter) {
    std::u32string shown;
    // The filter returns the character to keep, with c, s, p and r raised to capitals, or zero to
    // drop it. Blanks, other letters and control characters go, except the backspace checked
    // below, which a text box needs for deleting.
    for (char32_t c : std::u32string(U"c>5=>-10 xyzб+sprCPRS,.<09\r\t"))
        if (char32_t kept = formula::FilterFormulaKey(c)) shown += kept;
    EXPECT_EQ(shown, U"C>5=>-10SPRCPRS,.<09");
    EXPECT_EQ(formula::FilterFormulaKey(U'\b'), U'\b');
}

// What an edit brought in is judged, wherever it stands and however long it
// is; what the box held before stays, typed or not.
struct EditCase {
    // Becomes part of the GoogleTest name, so it must be unique and hold just letters, digits and
    // underscores.
    const char* name;
    std::u32string before, after, expected;
    // Position after the kept part of the insertion, counted in code points of the filtered text.
    // For "C>1" turned into "C>1>1" the unchanged start is matched first, so the insertion is the
    // final ">1" and the cursor lands at 5, not 3.
    std::size_t cursor;
};

void PrintTo(const EditCase& c, std::ostream* out) { *out << c.name; }

class FilterEditTest : public ::testing::TestWithParam<EditCase> {};

TEST_P(FilterEditTest, KeepsOnlyFormulaCharactersOfTheInsertion) {
    const formula::FilteredEdit edit = formula::FilterFormulaEdit(GetParam().before, GetParam().after);
    EXPECT_TRUE(edit.text == GetParam().expected);
    EXPECT_EQ(edit.cursor, GetParam().cursor);
}

INSTANTIATE_TEST_SUITE_P(Edits, FilterEditTest,
                         ::testing::Values(
                             // clang-format off
        EditCase{"paste_into_empty",           U"",        U"c>1😀𝐂=>5", U"C>1=>5",   6},
        EditCase{"character_beyond_bmp_typed", U"C>1",     U"C>1😀",     U"C>1",      3},
        EditCase{"input_method_in_the_middle", U"C>1=>5",  U"C>1ж𝐂s=>5", U"C>1S=>5",  4},
        EditCase{"paste_over_a_selection",     U"C>1=>5",  U"C> 2\b\t=>5", U"C>2=>5", 3},
        EditCase{"old_text_stays_untouched",   U"A = 1",   U"A = 1x,",   U"A = 1,",   6},
        EditCase{"deleting_keeps_the_rest",    U"A = 1",   U"A 1",       U"A 1",      2},
        EditCase{"same_text_as_a_neighbour",   U"C>1",     U"C>1>1",     U"C>1>1",    5}),
                         // clang-format on
                         [](const ::testing::TestParamInfo<EditCase>& c) { return std::string(c.param.name); });

TEST(FormulaListEditorTest, AddAndReplace) {
    FormulaListEditor editor;
    // Adding an empty text is ignored, while replace below accepts one.
    editor.add("");
    EXPECT_TRUE(editor.lines().empty());
    editor.add(" ");  // blanks are text
    editor.add("C>1=>2");
    EXPECT_EQ(editor.lines(), (Lines{" ", "C>1=>2"}));
    EXPECT_EQ(editor.colors(), (Colors{kNewFormulaColor, kNewFormulaColor}));
    EXPECT_EQ(editor.selected(), 1);

    editor.setSelectedColor(kRed);
    editor.replace("");  // the selected line takes even an empty text; its colour stays
    EXPECT_EQ(editor.lines(), (Lines{" ", ""}));
    EXPECT_EQ(editor.colors(), (Colors{kNewFormulaColor, kRed}));

    editor.select(-1);
    editor.replace("");  // no selection: an empty line is appended in yellow
    EXPECT_EQ(editor.lines(), (Lines{" ", "", ""}));
    EXPECT_EQ(editor.colors().back(), kNewFormulaColor);
    EXPECT_EQ(editor.selected(), 2);
}

TEST(FormulaListEditorTest, LinesAndColoursMoveTogether) {
    FormulaListEditor editor({"a", "b", "c"}, {kNewFormulaColor, kRed, kBlue});
    editor.select(1);
    // The move swaps text and colour with the line above, and the selection follows the moved line
    // from 1 to 0.
    editor.moveUp();
    EXPECT_EQ(editor.lines(), (Lines{"b", "a", "c"}));
    EXPECT_EQ(editor.colors(), (Colors{kRed, kNewFormulaColor, kBlue}));
    EXPECT_EQ(editor.selected(), 0);
    editor.moveUp();  // first line: nothing changes
    EXPECT_EQ(editor.lines(), (Lines{"b", "a", "c"}));

    editor.select(2);
    editor.moveDown();  // last line: nothing changes
    EXPECT_EQ(editor.lines(), (Lines{"b", "a", "c"}));
    // Without a selection both moves must leave the list alone; -1 must not be used as an index.
    editor.select(-1);
    editor.moveDown();
    editor.moveUp();
    EXPECT_EQ(editor.lines(), (Lines{"b", "a", "c"}));
    editor.select(0);
    editor.moveDown();
    EXPECT_EQ(editor.lines(), (Lines{"a", "b", "c"}));
    EXPECT_EQ(editor.colors(), (Colors{kNewFormulaColor, kRed, kBlue}));
    EXPECT_EQ(editor.selected(), 1);
}

TEST(FormulaListEditorTest, DeleteTakesTheColourWithTheLine) {
    FormulaListEditor editor({"y", "r", "b"}, {kNewFormulaColor, kRed, kBlue});
    EXPECT_FALSE(editor.removeSelected());  // no selection: nothing happens
    EXPECT_EQ(editor.lines().size(), 3u);
    editor.select(1);
    // The result tells whether this removal emptied the list, not whether a line was removed: two
    // lines remain here, so it is false. The selection is cleared as well, so a further removal
    // needs a new select.
    EXPECT_FALSE(editor.removeSelected());
    EXPECT_EQ(editor.lines(), (Lines{"y", "b"}));
    EXPECT_EQ(editor.colors(), (Colors{kNewFormulaColor, kBlue}));
    EXPECT_EQ(editor.selected(), -1);

    FormulaListEditor single({"only"}, {kRed});
    single.select(0);
    EXPECT_TRUE(single.removeSelected());  // now empty: the swatch takes its default
    EXPECT_TRUE(single.lines().empty());
    EXPECT_TRUE(single.colors().empty());
}

TEST(FormulaListEditorTest, ColourWithoutSelectionChangesNothingAndColoursFollowLines) {
    FormulaListEditor editor({"a", "b"}, {kRed});  // a missing colour reads as yellow
    EXPECT_EQ(editor.colors(), (Colors{kRed, kNewFormulaColor}));
    // A new editor has no selection, so the colour has no line to go to.
    editor.setSelectedColor(kBlue);
    EXPECT_EQ(editor.colors(), (Colors{kRed, kNewFormulaColor}));
    // An index past the end clears the selection instead of being clamped to the last line.
    editor.select(5);
    EXPECT_EQ(editor.selected(), -1);
}

}  // namespace
