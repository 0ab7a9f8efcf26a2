// The "..." pickers, the date labels and the mirrored extension lists.

#include "WindowFixture.h"

#include "app/PickerPath.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace apptest {
namespace {

using app::DialogAnswer;
using app::DialogKind;
using app::Dialogs;
using app::TForm1;

// Text for the picker and the two parts expected from it. In each row below, directory followed by
// fileName gives the text again, so the split neither loses nor adds a character.
struct SplitCase {
    const char* text;
    const char* directory;
    const char* fileName;
};

class SplitPickerPathTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitPickerPathTest, CutsAtTheLastSeparator) {
    // The rows hold UTF-8 bytes with Cyrillic names, so fromUtf8 is needed here; fromLatin1 would
    // turn each byte into a character of its own.
    const app::PickerPath split = app::SplitPickerPath(QString::fromUtf8(GetParam().text));
    EXPECT_EQ(split.directory, QString::fromUtf8(GetParam().directory));
    EXPECT_EQ(split.fileName, QString::fromUtf8(GetParam().fileName));
}

// Both slashes and the drive colon count as separators, whichever comes last. "a/b\c.xls" is cut
// after the backslash and "a\b/c.xls" after the slash, "C:plan.xls" gives "C:" as the directory,
// and a text ending in a separator leaves the name empty.
INSTANTIATE_TEST_SUITE_P(Texts, SplitPickerPathTest,
                         ::testing::Values(SplitCase{"", "", ""}, SplitCase{"план.xlsx", "", "план.xlsx"},
                                           SplitCase{"C:\\Магазин\\план.xlsx", "C:\\Магазин\\", "план.xlsx"},
                                           SplitCase{"/home/shop/plan.xls", "/home/shop/", "plan.xls"},
                                           SplitCase{"C:plan.xls", "C:", "plan.xls"},
                                           SplitCase{"a/b\\c.xls", "a/b\\", "c.xls"},
                                           SplitCase{"a\\b/c.xls", "a\\b/", "c.xls"},
                                           SplitCase{"C:\\dir\\", "C:\\dir\\", ""}));

// ---------------------------------------------------------------------------
// File and directory pickers

struct FilePicker {
    // Object names of the widgets, looked up in the opened form, so they must match the names set
    // there exactly.
    const char* button;
    const char* edit;
    // Also decides which default extension the test expects from the dialog.
    DialogKind kind;
};

// WindowTest is already a GoogleTest fixture, so the parameter comes through WithParamInterface;
// TestWithParam would add a second Test base.
class FilePickerTest : public WindowTest, public ::testing::WithParamInterface<FilePicker> {
protected:
    // findChild returns null when no child has both this name and this type, so a renamed widget
    // has to be renamed in the rows too.
    QPushButton* button(TForm1& form) const {
        return form.findChild<QPushButton*>(QString::fromLatin1(GetParam().button));
    }
    QLineEdit* edit(TForm1& form) const { return form.findChild<QLineEdit*>(QString::fromLatin1(GetParam().edit)); }
};

TEST_P(FilePickerTest, OpensOnTheSplitTextAndTakesTheChosenPath) {
    const auto form = open();
    edit(*form)->setText(QStringLiteral("C:\\Магазин\\план 1.xlsx"));
    // The answer has to be set before the click, because click() runs the handler before it
    // returns.
    Dialogs::setNextAnswer(DialogAnswer::Path(QStringLiteral("/shop/выбран.xlsm")));
    button(*form)->click();

    const auto shown = Dialogs::takeShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, GetParam().kind);
    EXPECT_EQ(shown[0].directory, "C:\\Магазин\\");
    EXPECT_EQ(shown[0].fileName, "план 1.xlsx");
    EXPECT_EQ(shown[0].filter, "Excel (*.xls *.xlsm *.xlsx)");
    // Open dialogs expect ".xls". Save dialogs expect ".xlsx", the extension used when the
    // settings name none.
    EXPECT_EQ(shown[0].defaultExt, GetParam().kind == DialogKind::OpenFile ? ".xls" : ".xlsx");
    EXPECT_EQ(edit(*form)->text(), "/shop/выбран.xlsm");
}

TEST_P(FilePickerTest, EmptyTextOpensWithNoNameAndNoDirectory) {
    const auto form = open();
    edit(*form)->clear();
    // No answer is set here: only what the dialog opened with matters, not what the edit holds
    // afterwards.
    button(*form)->click();
    const auto shown = Dialogs::takeShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].fileName, "");
    EXPECT_EQ(shown[0].directory, "");
}

TEST_P(FilePickerTest, CancelChangesNothing) {
    const auto form = open();
    edit(*form)->setText(QStringLiteral("plan.xlsx"));
    Dialogs::setNextAnswer(DialogAnswer::Cancel());
    button(*form)->click();
    const auto shown = Dialogs::takeShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].fileName, "plan.xlsx") << "a bare name is the whole file name";
    EXPECT_EQ(shown[0].directory, "");
    EXPECT_EQ(edit(*form)->text(), "plan.xlsx");
}

INSTANTIATE_TEST_SUITE_P(Buttons, FilePickerTest,
                         ::testing::Values(FilePicker{"Button1", "E_planogram", DialogKind::OpenFile},
                                           FilePicker{"Button2", "E_sklad", DialogKind::OpenFile},
                                           FilePicker{"Button9", "E_price", DialogKind::OpenFile},
                                           FilePicker{"Button4", "E_result", DialogKind::SaveFile},
                                           FilePicker{"Button8", "E_resultList", DialogKind::SaveFile},
                                           FilePicker{"Button11", "E_resultRange", DialogKind::SaveFile}));

TEST_F(WindowTest, SaveDialogTakesItsDefaultExtensionFromTheSettings) {
    // Written before open(), since the result path is checked as soon as the form is up. The value
    // has no dot, yet the dialog must get ".xls".
    write("settings.ini", "[Save]\nDefExt=xls\n");
    const auto form = open();
    // QDir::filePath joins with "/", while the edit shows the platform's separator, hence the
    // replacement.
    EXPECT_EQ(form->E_result->text(), QDir(dir()).filePath("ResultPlanogramm.xls").replace('/', QDir::separator()));
    form->Button4->click();
    const auto shown = Dialogs::takeShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].defaultExt, ".xls");
}

TEST_F(WindowTest, DirectoryPickersStartFromTheTextUnchanged) {
    const auto form = open();
    for (auto [button, edit] :
         {std::pair{form->Button7, form->E_dirData}, std::pair{form->Button10, form->E_dirData2}}) {
        SCOPED_TRACE(button->objectName().toStdString());
        // The blanks at both ends and the closing backslash would show any trimming or splitting
        // of the text.
        edit->setText(QStringLiteral(" C:\\Склад\\ "));
        Dialogs::setNextAnswer(DialogAnswer::Cancel());
        button->click();
        EXPECT_EQ(edit->text(), " C:\\Склад\\ ");

        Dialogs::setNextAnswer(DialogAnswer::Path(QStringLiteral("/data/склад")));
        button->click();
        EXPECT_EQ(edit->text(), "/data/склад");

        const auto shown = Dialogs::takeShown();
        // Both clicks are collected before the records are taken, so the cancelled dialog is the
        // first entry and the confirmed one the second.
        ASSERT_EQ(shown.size(), 2u);
        EXPECT_EQ(shown[0].kind, DialogKind::Directory);
        // A directory picker gets the whole text as fileName, unlike the file pickers, which get
        // it in two parts.
        EXPECT_EQ(shown[0].fileName, " C:\\Склад\\ ");
        EXPECT_EQ(shown[1].fileName, " C:\\Склад\\ ");
    }
}

// ---------------------------------------------------------------------------
// Date labels

struct DatePicker {
    const char* label;
    // True where confirming a date discards the loaded range: the list is emptied and RangeReady
    // cleared.
    bool dropsRange;
    QDate shown;  // the date of the caption at the start (today is 1 March 2024)
};

class DatePickerTest : public WindowTest, public ::testing::WithParamInterface<DatePicker> {
protected:
    QLabel* label(TForm1& form) const { return form.findChild<QLabel*>(QString::fromLatin1(GetParam().label)); }

    // A loaded range, as the range loading leaves it.
    static void loadRange(TForm1& form) {
        // One default entry is enough: a dropped range shows as size 0 with the flag false, a kept
        // one as size 1 with the flag true.
        form.Tables.RangeList.Append(tables::RangeInfo{});
        form.Tables.RangeReady = true;
    }
};

TEST_P(DatePickerTest, AConfirmedDateIsWrittenInTheShortFormat) {
    const auto form = open();
    loadRange(*form);
    Dialogs::setNextAnswer(DialogAnswer::Date(QDate(2024, 1, 5)));
    QTest::mouseClick(label(*form), Qt::LeftButton);

    const auto shown = Dialogs::takeShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, DialogKind::Calendar);
    EXPECT_EQ(shown[0].date, GetParam().shown) << "the calendar opens on the caption's date";
    EXPECT_EQ(label(*form)->text(), "05.01.2024");
    EXPECT_EQ(form->Tables.RangeReady, !GetParam().dropsRange);
    EXPECT_EQ(form->Tables.RangeList.size(), GetParam().dropsRange ? 0 : 1);
}

TEST_P(DatePickerTest, ConfirmingTheSameDateStillDropsTheRange) {
    const auto form = open();
    loadRange(*form);
    const QString before = label(*form)->text();
    // Answers with the date already in the caption. The text cannot change, so the range must go
    // because of the confirmation itself and not because of a different date.
    Dialogs::setNextAnswer(DialogAnswer::Date(GetParam().shown));
    QTest::mouseClick(label(*form), Qt::LeftButton);
    EXPECT_EQ(Dialogs::takeShown().size(), 1u);
    EXPECT_EQ(label(*form)->text(), before);
    EXPECT_EQ(form->Tables.RangeReady, !GetParam().dropsRange);
}

TEST_P(DatePickerTest, CancelChangesNeitherCaptionNorRange) {
    const auto form = open();
    loadRange(*form);
    const QString before = label(*form)->text();
    Dialogs::setNextAnswer(DialogAnswer::Cancel());
    QTest::mouseClick(label(*form), Qt::LeftButton);
    EXPECT_EQ(Dialogs::takeShown().size(), 1u);
    EXPECT_EQ(label(*form)->text(), before);
    // Holds for all four labels, including the two that drop the range on a confirmed date.
    EXPECT_TRUE(form->Tables.RangeReady);
    EXPECT_EQ(form->Tables.RangeList.size(), 1);
}

TEST_P(DatePickerTest, ACaptionThatIsNoDateOpensTheCalendarOnToday) {
    const auto form = open();
    // A date in the right form whose day does not exist, a word, and an empty caption: all three
    // must fall back to today.
    for (const QString& caption : {QStringLiteral("31.02.2024"), QStringLiteral("вчера"), QString()}) {
        SCOPED_TRACE(caption.toStdString());
        label(*form)->setText(caption);
        QTest::mouseClick(label(*form), Qt::LeftButton);
        // Taking the records also clears them, so each pass of the loop sees exactly one dialog.
        const auto shown = Dialogs::takeShown();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].date, QDate(2024, 3, 1));
        EXPECT_EQ(label(*form)->text(), caption) << "cancelled";
    }
    // The regional format changed while the program runs: the old caption
    // no longer reads as a date.
    label(*form)->setText(QStringLiteral("15.02.2024"));
    // Changed after the form is open, so the caption keeps its dotted form while reading and
    // writing follow the new locale. The calendar therefore opens on 1 March, and the confirmed 15
    // February is written as "2/15/24".
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    Dialogs::setNextAnswer(DialogAnswer::Date(QDate(2024, 2, 15)));
    QTest::mouseClick(label(*form), Qt::LeftButton);
    const auto shown = Dialogs::takeShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].date, QDate(2024, 3, 1));
    EXPECT_EQ(label(*form)->text(), "2/15/24");
}

// The start dates count from the fixed today, 1 March 2024: DateOne is the day before, 29 February
// as 2024 is a leap year, and DateStart is seven days before.
INSTANTIATE_TEST_SUITE_P(Labels, DatePickerTest,
                         ::testing::Values(DatePicker{"DateOne", false, QDate(2024, 2, 29)},
                                           DatePicker{"DateTwo", false, QDate(2024, 3, 1)},
                                           DatePicker{"DateStart", true, QDate(2024, 2, 23)},
                                           DatePicker{"DateFinish", true, QDate(2024, 3, 1)}));

TEST_F(WindowTest, ARangeDateWithNoRangeLoadedLeavesTheTablesAlone) {
    const auto form = open();
    // RangeReady is not set here, unlike in loadRange, so confirming a date must leave this entry
    // in the list.
    form->Tables.RangeList.Append(tables::RangeInfo{});  // an unfinished load
    Dialogs::setNextAnswer(DialogAnswer::Date(QDate(2024, 2, 1)));
    QTest::mouseClick(form->DateStart, Qt::LeftButton);
    EXPECT_EQ(form->DateStart->text(), "01.02.2024");
    EXPECT_EQ(form->Tables.RangeList.size(), 1);
    EXPECT_EQ(Dialogs::takeShown().size(), 1u);
}

TEST_F(WindowTest, TwoDigitYearCaptionsOpenTheCalendarInThisCentury) {
    // Set before open(), because the captions are written while the form opens.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));  // dd.MM.yy
    const auto form = open();
    // Stops the test if the locale does not give a two-digit year, as the check below would then
    // prove nothing.
    ASSERT_EQ(form->DateOne->text(), "29.02.24");
    QTest::mouseClick(form->DateOne, Qt::LeftButton);
    const auto shown = Dialogs::takeShown();
    ASSERT_EQ(shown.size(), 1u);
    // Qt by itself reads a two-digit year as 19xx, so "24" could become 1924; the calendar must
    // open in 2024.
    EXPECT_EQ(shown[0].date, QDate(2024, 2, 29));
}

// The other date tests click with the left button; any other dialog opened by this click would
// also be recorded and fail the test.
TEST_F(WindowTest, ARightClickOnADateLabelOpensNothing) {
    const auto form = open();
    QTest::mouseClick(form->DateTwo, Qt::RightButton);
    EXPECT_TRUE(Dialogs::takeShown().empty());
}

// ---------------------------------------------------------------------------
// Extension lists

TEST_F(WindowTest, ExtensionListsMirrorEachOther) {
    const auto form = open();
    // Each list is changed in turn, so the mirroring is checked in both directions.
    form->CBDate->setCurrentIndex(0);
    EXPECT_EQ(form->CBDate2->currentIndex(), 0);
    form->CBDate2->setCurrentIndex(2);
    EXPECT_EQ(form->CBDate->currentIndex(), 2);
    // Index -1 means no selection in a QComboBox, and clearing one list must clear the other as
    // well.
    form->CBDate->setCurrentIndex(-1);
    EXPECT_EQ(form->CBDate2->currentIndex(), -1);
}

}  // namespace
}  // namespace apptest
