// The formula editor through its widgets: typing, buttons, list clicks and
// the colour swatch, with lines and colours moving together.

#include "WindowFixture.h"

#include "app/ColorValue.h"

#include <QApplication>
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

constexpr std::int32_t kYellow = 0x00FFFF;
constexpr std::int32_t kRed = 0x0000FF;
constexpr std::int32_t kBlue = 0xFF0000;

class FormulaEditorTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        form = open();
        form->show();
        form->PageControl1->setCurrentWidget(form->TabSheet4);
    }

    QStringList lines() const {
        QStringList result;
        for (int i = 0; i < form->L_Formula->count(); ++i) result << form->L_Formula->item(i)->text();
        return result;
    }

    void add(const QString& text) {
        form->E_Formula->setText(text);
        QTest::mouseClick(form->Button13, Qt::LeftButton);
    }

    void clickLine(int row) {
        const QRect rect = form->L_Formula->visualItemRect(form->L_Formula->item(row));
        QTest::mouseClick(form->L_Formula->viewport(), Qt::LeftButton, {}, rect.center());
    }

    std::int32_t swatch() const { return app::ValueFromColor(form->Btn->palette().color(QPalette::Base)); }

    std::unique_ptr<app::TForm1> form;
};

TEST_F(FormulaEditorTest, TypingKeepsOnlyFormulaCharactersInUpperCase) {
    form->E_Formula->setFocus();
    QTest::keyClicks(form->E_Formula, QStringLiteral("c>5=>-10 x+"));
    // A Cyrillic letter, as a Russian keyboard types it.
    QKeyEvent cyrillic(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QStringLiteral("б"));
    QApplication::sendEvent(form->E_Formula, &cyrillic);
    EXPECT_EQ(form->E_Formula->text(), QStringLiteral("C>5=>-10"));
    QTest::keyClick(form->E_Formula, Qt::Key_Backspace);
    EXPECT_EQ(form->E_Formula->text(), QStringLiteral("C>5=>-1"));
}

TEST_F(FormulaEditorTest, AddIgnoresEmptyTextAndReplaceWithoutSelectionAppends) {
    add(QString());
    EXPECT_TRUE(lines().isEmpty());
    add(QStringLiteral("C>1=>2"));
    EXPECT_EQ(lines(), QStringList{QStringLiteral("C>1=>2")});
    EXPECT_EQ(form->L_Formula->currentRow(), 0);
    EXPECT_EQ(form->E_Formula->text(), QStringLiteral("C>1=>2"));  // the text stays

    form->L_Formula->setCurrentRow(-1);
    form->E_Formula->clear();
    QTest::mouseClick(form->Button17, Qt::LeftButton);
    EXPECT_EQ(lines(), (QStringList{QStringLiteral("C>1=>2"), QString()}));
    EXPECT_EQ(form->FormulaColors, (std::vector<std::int32_t>{kYellow, kYellow}));
}

TEST_F(FormulaEditorTest, ColouredLineMovesWithItsColour) {
    for (const char* text : {"A=>1", "B=>2", "C=>3"}) add(QString::fromLatin1(text));
    clickLine(1);
    EXPECT_EQ(form->E_Formula->text(), QStringLiteral("B=>2"));
    Dialogs::setNextAnswer(DialogAnswer::Color(kRed));
    QTest::mouseClick(form->Btn, Qt::LeftButton);
    EXPECT_EQ(form->FormulaColors, (std::vector<std::int32_t>{kYellow, kRed, kYellow}));
    EXPECT_EQ(swatch(), kRed);

    QTest::mouseClick(form->Button15, Qt::LeftButton);
    EXPECT_EQ(lines(), (QStringList{QStringLiteral("B=>2"), QStringLiteral("A=>1"), QStringLiteral("C=>3")}));
    EXPECT_EQ(form->FormulaColors, (std::vector<std::int32_t>{kRed, kYellow, kYellow}));
    EXPECT_EQ(form->L_Formula->currentRow(), 0);
    EXPECT_EQ(swatch(), kRed);
    QTest::mouseClick(form->Button15, Qt::LeftButton);  // first line: nothing changes
    EXPECT_EQ(form->FormulaColors, (std::vector<std::int32_t>{kRed, kYellow, kYellow}));

    // The colours survive a restart beside their lines.
    close(*form);
    form = open();
    EXPECT_EQ(lines(), (QStringList{QStringLiteral("B=>2"), QStringLiteral("A=>1"), QStringLiteral("C=>3")}));
    EXPECT_EQ(form->FormulaColors, (std::vector<std::int32_t>{kRed, kYellow, kYellow}));
}

TEST_F(FormulaEditorTest, DeleteTakesTheColourAlongAndTheLastLineResetsTheSwatch) {
    for (const char* text : {"Y=>1", "R=>2", "B=>3"}) add(QString::fromLatin1(text));
    form->FormulaColors = {kYellow, kRed, kBlue};
    clickLine(1);
    QTest::mouseClick(form->Button14, Qt::LeftButton);
    EXPECT_EQ(lines(), (QStringList{QStringLiteral("Y=>1"), QStringLiteral("B=>3")}));
    EXPECT_EQ(form->FormulaColors, (std::vector<std::int32_t>{kYellow, kBlue}));

    QTest::mouseClick(form->Button14, Qt::LeftButton);  // no selection now: nothing happens
    EXPECT_EQ(lines().size(), 2);

    while (form->L_Formula->count() > 0) {
        clickLine(0);
        QTest::mouseClick(form->Button14, Qt::LeftButton);
    }
    EXPECT_TRUE(form->FormulaColors.empty());
    EXPECT_EQ(form->Btn->palette().color(QPalette::Base), QPalette().color(QPalette::Base));
}

TEST_F(FormulaEditorTest, SwatchWithoutSelectionOpensNoDialogAndFocusMovesOn) {
    add(QStringLiteral("C>1=>1"));
    form->L_Formula->setCurrentRow(-1);
    QTest::mouseClick(form->Btn, Qt::LeftButton);
    EXPECT_TRUE(Dialogs::takeShown().empty());
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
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

}  // namespace
}  // namespace apptest
