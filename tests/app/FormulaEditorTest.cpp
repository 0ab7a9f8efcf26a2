// The formula editor through its widgets: typing, buttons, list clicks and
// the colour swatch, with lines and colours moving together.

#include "WindowFixture.h"

#include "app/ColorValue.h"
#include "support/PlatformText.h"

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

namespace apptest {
namespace {

using app::DialogAnswer;
using app::DialogKind;
using app::Dialogs;

// Colours are numbers with red in the low byte, green in the middle and blue in the high byte, so
// yellow, being red plus green, is 0x00FFFF.
constexpr std::int32_t kYellow = 0x00FFFF;
constexpr std::int32_t kRed = 0x0000FF;
constexpr std::int32_t kBlue = 0xFF0000;

// Item rectangles are in viewport coordinates, so the click is sent to the viewport and not to the
// list widget itself. The row must exist and be scrolled into view.
void clickLineOf(app::TForm1& form, int row, Qt::KeyboardModifiers modifiers = {}) {
    const QRect rect = form.L_Formula->visualItemRect(form.L_Formula->item(row));
    QTest::mouseClick(form.L_Formula->viewport(), Qt::LeftButton, modifiers, rect.center());
}

class FormulaEditorTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        form = open();
        form->show();
        // The page with the formula widgets is brought to the front, since hidden widgets cannot
        // take the focus.
        form->PageControl1->setCurrentWidget(form->TabSheet4);
    }

    QStringList lines() const {
        QStringList result;
        for (int i = 0; i < form->L_Formula->count(); ++i) result << form->L_Formula->item(i)->text();
        return result;
    }

    // Puts the text into the box in one go, without key presses, and clicks the button that
    // appends it as a new line. The text remains in the box afterwards.
    void add(const QString& text) {
        form->E_Formula->setText(text);
        QTest::mouseClick(form->Button13, Qt::LeftButton);
    }

    void clickLine(int row) { clickLineOf(*form, row); }

    // The swatch shows its colour as the Base colour of its palette; converted to a number, it can
    // be compared with the entries of FormulaColors.
    std::int32_t swatch() const { return app::ValueFromColor(form->Btn->palette().color(QPalette::Base)); }

    // A fresh start on three lines from the settings file, coloured yellow,
    // red and blue, none selected; the window has the keyboard.
    void startWithThreeLines() {
        // The window from SetUp is destroyed before the file is written, so that the lines come
        // from a window started on this file.
        form.reset();
        write(QStringLiteral("settings.ini"),
              "[Formula]\nCount=3\nItem1=Y=>1\nColor1=00FFFF\nItem2=R=>2\n"
              "Color2=0000FF\nItem3=B=>3\nColor3=FF0000\n");
        form = open();
        form->show();
        form->PageControl1->setCurrentWidget(form->TabSheet4);
        form->activateWindow();
        // A failed ASSERT leaves just this helper, not the test that called it.
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }

    // Held by pointer so that a test can replace the window and so play a restart.
    std::unique_ptr<app::TForm1> form;
};

TEST_F(FormulaEditorTest, TypingKeepsOnlyFormulaCharactersInUpperCase) {
    form->E_Formula->setFocus();
    // The c is raised to a capital, while the space, the x and the plus sign are dropped, which
    // leaves "C>5=>-10".
    QTest::keyClicks(form->E_Formula, QStringLiteral("c>5=>-10 x+"));
    // A Cyrillic letter, as a Russian keyboard types it.
    QKeyEvent cyrillic(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QStringLiteral("б"));
    QApplication::sendEvent(form->E_Formula, &cyrillic);
    EXPECT_EQ(form->E_Formula->text(), QStringLiteral("C>5=>-10"));
    // Backspace is not a formula character, yet it has to get through and remove the final 0.
    QTest::keyClick(form->E_Formula, Qt::Key_Backspace);
    EXPECT_EQ(form->E_Formula->text(), QStringLiteral("C>5=>-1"));
}

// Text that no single key press shows is judged too, once it is in the box:
// a character beyond U+FFFF typed as one key, an input method's text and a
// paste. The list and the settings file get only formula characters.
TEST_F(FormulaEditorTest, TextArrivingInOnePieceKeepsOnlyFormulaCharacters) {
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    form->E_Formula->setFocus();
    QTest::keyClicks(form->E_Formula, QStringLiteral("c>1"));
    // The emoji lies beyond U+FFFF and so reaches the box as two UTF-16 units in one key event;
    // neither may remain.
    QKeyEvent emoji(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QStringLiteral("😀"));
    QApplication::sendEvent(form->E_Formula, &emoji);
    EXPECT_EQ(form->E_Formula->text(), QStringLiteral("C>1"));

    // An input method shows what it composes, then commits it.
    QInputMethodEvent composing(QStringLiteral("𝐂"), {});
    // Text being composed is displayed in the box but is not yet part of text().
    QApplication::sendEvent(form->E_Formula, &composing);
    QInputMethodEvent commit;
    // Of the committed text only "=>5" is kept: the bold C is a character of its own and is not
    // turned into a plain C, and the Cyrillic letter goes too. "C>1" plus "=>5" makes 6
    // characters, with the cursor behind them.
    commit.setCommitString(QStringLiteral("𝐂ж=>5"));
    QApplication::sendEvent(form->E_Formula, &commit);
    EXPECT_EQ(form->E_Formula->text(), QStringLiteral("C>1=>5"));
    EXPECT_EQ(form->E_Formula->cursorPosition(), 6);

    QApplication::clipboard()->setText(QStringLiteral("s>2 😀,"));
    QTest::keyClick(form->E_Formula, Qt::Key_Home);
    // Pasted at the start, "s>2 😀," shrinks to "S>2,", which is 4 characters. The cursor has to
    // stand at 4, counted by what was kept and not by the length of the clipboard text.
    QTest::keyClick(form->E_Formula, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(form->E_Formula->text(), QStringLiteral("S>2,C>1=>5"));
    EXPECT_EQ(form->E_Formula->cursorPosition(), 4) << "after what was kept of the paste";

    QTest::mouseClick(form->Button13, Qt::LeftButton);
    EXPECT_EQ(lines(), QStringList{QStringLiteral("S>2,C>1=>5")});
    close(*form);
    EXPECT_TRUE(read(QStringLiteral("settings.ini")).contains(testsupport::NativeLines("Item1=S>2,C>1=>5\n")));
}

TEST_F(FormulaEditorTest, AddIgnoresEmptyTextAndReplaceWithoutSelectionAppends) {
    add(QString());
    EXPECT_TRUE(lines().isEmpty());
    add(QStringLiteral("C>1=>2"));
    EXPECT_EQ(lines(), QStringList{QStringLiteral("C>1=>2")});
    EXPECT_EQ(form->L_Formula->currentRow(), 0);
    EXPECT_EQ(form->E_Formula->text(), QStringLiteral("C>1=>2"));  // the text stays

    // Row -1 leaves the list with neither a current nor a selected line.
    form->L_Formula->setCurrentRow(-1);
    form->E_Formula->clear();
    // Button17 accepts an empty text where Button13 ignores it: an empty line is appended, and it
    // gets yellow like any new line, so that lines and colours stay equal in number.
    QTest::mouseClick(form->Button17, Qt::LeftButton);
    EXPECT_EQ(lines(), (QStringList{QStringLiteral("C>1=>2"), QString()}));
    EXPECT_EQ(form->FormulaColors, (std::vector<std::int32_t>{kYellow, kYellow}));
}

TEST_F(FormulaEditorTest, ColouredLineMovesWithItsColour) {
    for (const char* text : {"A=>1", "B=>2", "C=>3"}) add(QString::fromLatin1(text));
    clickLine(1);
    EXPECT_EQ(form->E_Formula->text(), QStringLiteral("B=>2"));
    // The answer has to be queued before the click, because the click itself runs the dialog.
    Dialogs::setNextAnswer(DialogAnswer::Color(kRed));
    QTest::mouseClick(form->Btn, Qt::LeftButton);
    EXPECT_EQ(form->FormulaColors, (std::vector<std::int32_t>{kYellow, kRed, kYellow}));
    EXPECT_EQ(swatch(), kRed);

    // Moves the selected line up by one. B trades places with A, its red goes from position 1 to 0
    // with it, and the selection follows, so a second click finds the line already at the top.
    QTest::mouseClick(form->Button15, Qt::LeftButton);
    EXPECT_EQ(lines(), (QStringList{QStringLiteral("B=>2"), QStringLiteral("A=>1"), QStringLiteral("C=>3")}));
    EXPECT_EQ(form->FormulaColors, (std::vector<std::int32_t>{kRed, kYellow, kYellow}));
    EXPECT_EQ(form->L_Formula->currentRow(), 0);
    EXPECT_EQ(swatch(), kRed);
    QTest::mouseClick(form->Button15, Qt::LeftButton);  // first line: nothing changes
    EXPECT_EQ(form->FormulaColors, (std::vector<std::int32_t>{kRed, kYellow, kYellow}));

    // The colours survive a restart beside their lines.
    close(*form);
    // The new window is built before the assignment destroys the old one, so the lines and colours
    // it shows must have been saved by the close above.
    form = open();
    EXPECT_EQ(lines(), (QStringList{QStringLiteral("B=>2"), QStringLiteral("A=>1"), QStringLiteral("C=>3")}));
    EXPECT_EQ(form->FormulaColors, (std::vector<std::int32_t>{kRed, kYellow, kYellow}));
}

TEST_F(FormulaEditorTest, DeleteTakesTheColourAlongAndTheLastLineResetsTheSwatch) {
    for (const char* text : {"Y=>1", "R=>2", "B=>3"}) add(QString::fromLatin1(text));
    // Set directly instead of through three colour dialogs. Entry i belongs to line i, so there
    // must be as many colours as lines.
    form->FormulaColors = {kYellow, kRed, kBlue};
    clickLine(1);
    QTest::mouseClick(form->Button14, Qt::LeftButton);
    // With the middle line gone, its red goes as well; losing the last colour instead would leave
    // B with red.
    EXPECT_EQ(lines(), (QStringList{QStringLiteral("Y=>1"), QStringLiteral("B=>3")}));
    EXPECT_EQ(form->FormulaColors, (std::vector<std::int32_t>{kYellow, kBlue}));

    QTest::mouseClick(form->Button14, Qt::LeftButton);  // no selection now: nothing happens
    EXPECT_EQ(lines().size(), 2);

    // Deleting leaves no line selected, so each round has to select one again before the button
    // has any effect.
    while (form->L_Formula->count() > 0) {
        clickLine(0);
        QTest::mouseClick(form->Button14, Qt::LeftButton);
    }
    EXPECT_TRUE(form->FormulaColors.empty());
    // With the list empty, the swatch returns to the application's default Base colour.
    EXPECT_EQ(form->Btn->palette().color(QPalette::Base), QPalette().color(QPalette::Base));
}

TEST_F(FormulaEditorTest, SwatchWithoutSelectionOpensNoDialogAndFocusMovesOn) {
    add(QStringLiteral("C>1=>1"));
    form->L_Formula->setCurrentRow(-1);
    QTest::mouseClick(form->Btn, Qt::LeftButton);
    EXPECT_TRUE(Dialogs::takeShown().empty());
    // The focus widget can be checked only in an active window.
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    // The swatch does not keep the focus but hands it to the list.
    form->Btn->setFocus();
    EXPECT_EQ(QApplication::focusWidget(), form->L_Formula);

    // The dialog opens on the colour last confirmed in it, not the line's.
    clickLine(0);
    Dialogs::setNextAnswer(DialogAnswer::Color(kBlue));
    QTest::mouseClick(form->Btn, Qt::LeftButton);
    add(QStringLiteral("C>2=>2"));
    clickLine(1);
    Dialogs::setNextAnswer(DialogAnswer::Cancel());
    QTest::mouseClick(form->Btn, Qt::LeftButton);
    const auto shown = Dialogs::takeShown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].kind, DialogKind::Color);
    EXPECT_EQ(shown[1].color, kBlue);
    EXPECT_EQ(form->FormulaColors, (std::vector<std::int32_t>{kBlue, kYellow}));  // cancel changes nothing
}

// Ways to leave the list with a current row but no line shown selected.
struct NoSelectionCase {
    // Also becomes part of the test's name, so it may hold only characters GoogleTest allows
    // there.
    const char* name;
    // A plain function pointer, so the lambdas given below cannot capture anything.
    void (*reach)(app::TForm1&);
};

// GoogleTest finds this by the argument's namespace and prints the case's name instead of its raw
// bytes.
void PrintTo(const NoSelectionCase& c, std::ostream* out) { *out << c.name; }

class NoSelectionTest : public FormulaEditorTest, public ::testing::WithParamInterface<NoSelectionCase> {};

TEST_P(NoSelectionTest, ButtonsThatNeedASelectionLeaveEveryLineAlone) {
    startWithThreeLines();
    GetParam().reach(*form);
    // Checks that the case really reached the state under test; otherwise the checks below would
    // prove nothing.
    ASSERT_TRUE(form->L_Formula->selectedItems().isEmpty());
    EXPECT_GE(form->L_Formula->currentRow(), 0) << "the list keeps a current row that nobody selected";
    const QStringList before = lines();
    const std::vector<std::int32_t> colorsBefore = form->FormulaColors;

    // A handler that went by the current row alone would delete a line here, since the row is
    // still 0 or more.
    QTest::mouseClick(form->Button14, Qt::LeftButton);  // "-"
    EXPECT_EQ(lines(), before);
    QTest::mouseClick(form->Btn, Qt::LeftButton);  // no dialog may open
    EXPECT_TRUE(Dialogs::takeShown().empty());
    EXPECT_EQ(form->FormulaColors, colorsBefore);

    // "=" without a selection adds the text as a new line.
    form->E_Formula->setText(QStringLiteral("C>9=>9"));
    QTest::mouseClick(form->Button17, Qt::LeftButton);
    EXPECT_EQ(lines(), before + QStringList{QStringLiteral("C>9=>9")});
    // The three old colours are untouched and the added line brings its own yellow.
    EXPECT_EQ(form->FormulaColors, (std::vector<std::int32_t>{kYellow, kRed, kBlue, kYellow}));
}

INSTANTIATE_TEST_SUITE_P(Ways, NoSelectionTest,
                         ::testing::Values(NoSelectionCase{"EmptyPartOfTheListClicked",
                                                           [](app::TForm1& f) {
                                                               clickLineOf(f, 1);
                                                               QTest::mouseClick(
                                                                   f.L_Formula->viewport(), Qt::LeftButton, {},
                                                                   QPoint(20, f.L_Formula->viewport()->height() - 5));
                                                           }},
                                           NoSelectionCase{"SelectedLineCtrlClicked",
                                                           [](app::TForm1& f) {
                                                               clickLineOf(f, 1);
                                                               // A click with Ctrl held toggles the line, so this
                                                               // one deselects it but leaves it current.
                                                               clickLineOf(f, 1, Qt::ControlModifier);
                                                           }},
                                           NoSelectionCase{"TabIntoTheList",
                                                           [](app::TForm1& f) {
                                                               // Relies on the list coming right after Button16 in
                                                               // the tab order, which the check on the focus widget
                                                               // confirms.
                                                               f.Button16->setFocus();
                                                               QTest::keyClick(f.Button16, Qt::Key_Tab);
                                                               EXPECT_EQ(QApplication::focusWidget(), f.L_Formula);
                                                           }},
                                           // The swatch hands the focus to the list, which makes a line current.
                                           NoSelectionCase{
                                               "SwatchAtAFreshStart",
                                               [](app::TForm1& f) { QTest::mouseClick(f.Btn, Qt::LeftButton); }}),
                         [](const ::testing::TestParamInfo<NoSelectionCase>& c) { return std::string(c.param.name); });

TEST_F(FormulaEditorTest, ArrowKeysMoveTheSelectionAsAClickDoes) {
    startWithThreeLines();
    clickLine(0);
    form->L_Formula->setFocus();
    QTest::keyClick(form->L_Formula, Qt::Key_Down);
    // Exactly one line is selected: the key moves the selection and does not extend it.
    EXPECT_EQ(form->L_Formula->selectedItems(), QList<QListWidgetItem*>{form->L_Formula->item(1)});
    EXPECT_EQ(form->E_Formula->text(), QStringLiteral("R=>2"));
    EXPECT_EQ(swatch(), kRed);
    // End goes to the last line, row 2, so text and swatch must both change to the blue one.
    QTest::keyClick(form->L_Formula, Qt::Key_End);
    EXPECT_EQ(form->E_Formula->text(), QStringLiteral("B=>3"));
    EXPECT_EQ(swatch(), kBlue);
    QTest::keyClick(form->L_Formula, Qt::Key_Up);
    EXPECT_EQ(form->E_Formula->text(), QStringLiteral("R=>2"));
    EXPECT_EQ(swatch(), kRed);

    // "=" acts on the line the keys selected.
    form->E_Formula->setText(QStringLiteral("R=>20"));
    // After Down, End and Up the selected row is 1, so "R=>20" replaces "R=>2" there and no line
    // is added.
    QTest::mouseClick(form->Button17, Qt::LeftButton);
    EXPECT_EQ(lines(), (QStringList{QStringLiteral("Y=>1"), QStringLiteral("R=>20"), QStringLiteral("B=>3")}));
}

// A key with the text it carries on X11 (Delete gives "\x7f", Ctrl+A "\x01").
struct Key {
    Qt::Key key;
    // Sent along with the key as the event's text. None of these control characters belongs in a
    // formula, so a filter that went by the text alone would swallow the key.
    const char* text;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
};

struct EditingCase {
    const char* name;
    // Pressed one after the other in a single box, so each key starts from the text, cursor and
    // selection left by the one before.
    std::vector<Key> keys;
    const char* expected;  // from "C>5=>-10" with the cursor at its end
};

void PrintTo(const EditingCase& c, std::ostream* out) { *out << c.name; }

class EditingKeysTest : public FormulaEditorTest, public ::testing::WithParamInterface<EditingCase> {};

TEST_P(EditingKeysTest, AlwaysWorkInTheFormulaBox) {
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    form->E_Formula->setFocus();
    // setText puts the cursor at the end and clears the undo history, so the undo case can take
    // back nothing but its own delete.
    form->E_Formula->setText(QStringLiteral("C>5=>-10"));
    for (const Key& k : GetParam().keys)
        QTest::sendKeyEvent(QTest::Click, form->E_Formula, k.key, QString::fromLatin1(k.text), k.modifiers);
    EXPECT_EQ(form->E_Formula->text(), QString::fromLatin1(GetParam().expected));
}

const Key kDelete{Qt::Key_Delete, "\x7f"};
const Key kBackspace{Qt::Key_Backspace, "\b"};
// The movement keys carry no text at all, unlike Delete, Backspace and the Ctrl shortcuts.
const Key kLeft{Qt::Key_Left, ""};
const Key kRight{Qt::Key_Right, ""};
const Key kHome{Qt::Key_Home, ""};
const Key kEnd{Qt::Key_End, ""};
const Key kSelectAll{Qt::Key_A, "\x01", Qt::ControlModifier};
const Key kCopy{Qt::Key_C, "\x03", Qt::ControlModifier};
const Key kCut{Qt::Key_X, "\x18", Qt::ControlModifier};
const Key kPaste{Qt::Key_V, "\x16", Qt::ControlModifier};
const Key kUndo{Qt::Key_Z, "\x1a", Qt::ControlModifier};

// Two cases traced: Home, Right, Right, Left puts the cursor at 1, where Delete removes the ">"
// and leaves "C5=>-10". Left from the end puts it at 7, between 1 and 0, where Backspace removes
// the 1 and leaves "C>5=>-0".
INSTANTIATE_TEST_SUITE_P(
    Keys, EditingKeysTest,
    ::testing::Values(EditingCase{"DeleteAtTheStart", {kHome, kDelete}, ">5=>-10"},
                      EditingCase{"DeleteAfterMovingRightAndLeft", {kHome, kRight, kRight, kLeft, kDelete}, "C5=>-10"},
                      EditingCase{"DeleteTheSelection", {kSelectAll, kDelete}, ""},
                      EditingCase{"DeleteAtTheEndDoesNothing", {kHome, kEnd, kDelete}, "C>5=>-10"},
                      EditingCase{"Backspace", {kLeft, kBackspace}, "C>5=>-0"},
                      EditingCase{"CutAndPasteTwice", {kSelectAll, kCut, kPaste, kPaste}, "C>5=>-10C>5=>-10"},
                      EditingCase{"CopyAndPasteAtTheStart", {kSelectAll, kCopy, kHome, kPaste}, "C>5=>-10C>5=>-10"},
                      EditingCase{"UndoADelete", {kHome, kDelete, kUndo}, "C>5=>-10"}),
    [](const ::testing::TestParamInfo<EditingCase>& c) { return std::string(c.param.name); });

}  // namespace
}  // namespace apptest
