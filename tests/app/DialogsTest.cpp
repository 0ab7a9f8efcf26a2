// The dialog wrapper: answers given in advance, the unattended mode, and the
// real dialogs with their settings, driven while they are open.

#include "QtPrinters.h"
#include "app/ColorValue.h"
#include "app/Dialogs.h"
#include "excel/Paths.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCalendarWidget>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <memory>

namespace apptest {
namespace {

using app::DialogAnswer;
using app::DialogKind;
using app::Dialogs;

// Dialogs is driven through static calls, so it is reset before and after each test; an answer or
// a recorded dialog left over from one test would otherwise turn up in the next.
class DialogsTest : public ::testing::Test {
protected:
    void SetUp() override { Dialogs::reset(); }
    void TearDown() override { Dialogs::reset(); }

    // Acts on the next modal window once it is open. A window that the test
    // leaves open is rejected after a few seconds so that no run can hang.
    void whenModalOpens(std::function<void(QWidget*)> act) {
        // Must be set up before the dialog is shown, because that call blocks until the dialog
        // closes. The timer keeps firing inside the dialog's own event loop, which is how act gets
        // to run.
        auto* poll = new QTimer(qApp);
        auto started = std::make_shared<QElapsedTimer>();
        started->start();
        QObject::connect(poll, &QTimer::timeout, poll, [this, poll, act, started] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                // The timer is still inside its own timeout signal here, so it may not be deleted
                // directly; deleteLater waits for the event loop.
                poll->deleteLater();
                // Set before act runs, so that a failed ASSERT inside act, which leaves act early,
                // is not mistaken for a dialog that never opened.
                acted_ = true;
                act(modal);
                // If act returned without closing the window, it is rejected here so that the
                // blocked call in the test can return.
                if (QApplication::activeModalWidget() == modal)
                    if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
            } else if (started->elapsed() > 5000) {
                // No modal window came up within 5 seconds: polling stops and acted_ stays false,
                // which the tests assert on.
                poll->deleteLater();
            }
        });
        poll->start(10);
    }

    // A test that waits for a second window must clear this first.
    bool acted_ = false;
};

TEST_F(DialogsTest, AnswersAreTakenInOrderAndEveryDialogIsRecorded) {
    Dialogs::setUnattended(false);
    // One answer is queued for each of the three dialogs below; they are taken in the order they
    // were queued, whatever the kind of dialog.
    Dialogs::setNextAnswer(DialogAnswer::Path(QStringLiteral("/a.xls")));
    Dialogs::setNextAnswer(DialogAnswer::Date(QDate(2020, 5, 6)));
    Dialogs::setNextAnswer(DialogAnswer::Cancel());
    EXPECT_EQ(Dialogs::pendingAnswers(), 3);

    app::FileDialog open(app::FileDialog::Mode::Open);
    open.FileName = QStringLiteral("b.xls");
    EXPECT_TRUE(open.Execute(nullptr));
    EXPECT_EQ(open.FileName, "/a.xls");

    app::CalendarDialog calendar;
    calendar.Date = QDate(2021, 1, 1);
    EXPECT_TRUE(calendar.Execute(nullptr));
    EXPECT_EQ(calendar.Date, QDate(2020, 5, 6));

    app::ColorDialog color;
    color.Color = 0x123456;
    EXPECT_FALSE(color.Execute(nullptr));
    EXPECT_EQ(color.Color, 0x123456) << "cancel keeps the colour";

    const auto shown = Dialogs::takeShown();
    // The record keeps what each dialog was opened with, not what came out: b.xls although the
    // answer was /a.xls, and 1 January 2021 although the calendar ended on 6 May 2020.
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].kind, DialogKind::OpenFile);
    EXPECT_EQ(shown[0].fileName, "b.xls");
    EXPECT_EQ(shown[1].kind, DialogKind::Calendar);
    EXPECT_EQ(shown[1].date, QDate(2021, 1, 1));
    EXPECT_EQ(shown[2].kind, DialogKind::Color);
    EXPECT_EQ(shown[2].color, 0x123456);
    EXPECT_TRUE(Dialogs::takeShown().empty()) << "taking clears the record";
}

TEST_F(DialogsTest, UnattendedClosesBoxesAndCancelsDialogs) {
    EXPECT_TRUE(Dialogs::unattended()) << "on by default on the offscreen platform";
    app::ShowMessage(nullptr, QStringLiteral("Ошибка"), QStringLiteral("текст"), app::MessageIcon::Error);
    app::DirectoryDialog directory;
    directory.FileName = QStringLiteral("/x");
    // With no answer queued, the unattended mode acts as a cancel: the result is false and the
    // preset name stays.
    EXPECT_FALSE(directory.Execute(nullptr));
    EXPECT_EQ(directory.FileName, "/x");
    const auto shown = Dialogs::takeShown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].kind, DialogKind::Message);
    EXPECT_EQ(shown[0].caption, "Ошибка");
    EXPECT_EQ(shown[0].text, "текст");
    EXPECT_EQ(shown[0].icon, app::MessageIcon::Error);
    EXPECT_EQ(shown[1].kind, DialogKind::Directory);
}

// ---------------------------------------------------------------------------
// The real dialogs

TEST_F(DialogsTest, MessageBoxShowsPlainTextWithLineBreaksAndOneButton) {
    // Unattended mode would close the box by itself; it is switched off so that the real one opens
    // and waits for the callback.
    Dialogs::setUnattended(false);
    QString text;
    Qt::TextFormat format = Qt::AutoText;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    int buttons = 0;
    // The box's properties are copied out while it is open and compared after ShowMessage has
    // returned.
    whenModalOpens([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        text = box->text();
        format = box->textFormat();
        icon = box->icon();
        title = box->windowTitle();
        buttons = static_cast<int>(box->buttons().size());
        box->button(QMessageBox::Ok)->click();
    });
    app::ShowMessage(nullptr, QStringLiteral("Ошибка"), QStringLiteral("Файл <b>x</b>\r\nне найден"),
                     app::MessageIcon::Error);
    ASSERT_TRUE(acted_);
    // The "\r\n" has become a single "\n", and the tags are still there as ordinary characters.
    EXPECT_EQ(text, "Файл <b>x</b>\nне найден");
    EXPECT_EQ(format, Qt::PlainText) << "a path is never read as markup";
    EXPECT_EQ(icon, QMessageBox::Critical);
    EXPECT_EQ(title, "Ошибка");
    EXPECT_EQ(buttons, 1);
    EXPECT_TRUE(Dialogs::takeShown().empty()) << "shown for real, not answered by the script";
}

// Searches all descendants, so buttons nested in a button box are found too. The text must match
// exactly, including the "&" of a mnemonic; without a match the result is null.
QPushButton* buttonWithText(QWidget* dialog, const QString& text) {
    for (QPushButton* b : dialog->findChildren<QPushButton*>())
        if (b->text() == text) return b;
    return nullptr;
}

TEST_F(DialogsTest, CalendarWeeksFromMondayWithNumbersAndRussianButtons) {
    Dialogs::setUnattended(false);
    app::CalendarDialog dialog;
    dialog.Date = QDate(2024, 2, 23);
    whenModalOpens([&](QWidget* modal) {
        auto* calendar = modal->findChild<QCalendarWidget*>();
        ASSERT_NE(calendar, nullptr);
        EXPECT_EQ(calendar->selectedDate(), QDate(2024, 2, 23));
        EXPECT_EQ(calendar->firstDayOfWeek(), Qt::Monday);
        EXPECT_EQ(calendar->verticalHeaderFormat(), QCalendarWidget::ISOWeekNumbers);
        EXPECT_EQ(calendar->horizontalHeaderFormat(), QCalendarWidget::ShortDayNames);
        EXPECT_TRUE(calendar->isNavigationBarVisible());
        ASSERT_NE(buttonWithText(modal, QStringLiteral("Отмена")), nullptr);
        QPushButton* ok = buttonWithText(modal, QStringLiteral("&ОК"));
        ASSERT_NE(ok, nullptr);
        // A date other than the preset one, so that the check after Execute can tell a confirmed
        // choice from an untouched field.
        calendar->setSelectedDate(QDate(2024, 3, 11));
        ok->click();
    });
    EXPECT_TRUE(dialog.Execute(nullptr));
    ASSERT_TRUE(acted_);
    EXPECT_EQ(dialog.Date, QDate(2024, 3, 11));

    // Cleared so that the assertion below cannot pass on the first dialog's account.
    acted_ = false;
    whenModalOpens([&](QWidget* modal) {
        // Another date is picked before cancelling, to show that cancel discards the selection: 11
        // March 2024 must remain.
        modal->findChild<QCalendarWidget*>()->setSelectedDate(QDate(2000, 1, 1));
        buttonWithText(modal, QStringLiteral("Отмена"))->click();
    });
    EXPECT_FALSE(dialog.Execute(nullptr));
    ASSERT_TRUE(acted_);
    EXPECT_EQ(dialog.Date, QDate(2024, 3, 11));
}

TEST_F(DialogsTest, ColorDialogOffersAllTwentyColoursAndOpensOnTheLastConfirmed) {
    Dialogs::setUnattended(false);
    app::ColorDialog dialog;
    dialog.CustomColors.assign(app::kCustomColors.begin(), app::kCustomColors.end());
    QColor opened;
    whenModalOpens([&](QWidget* modal) {
        auto* colors = qobject_cast<QColorDialog*>(modal);
        ASSERT_NE(colors, nullptr);
        // Read before the callback changes it, since this is the colour the dialog opened on.
        opened = colors->currentColor();
        colors->setCurrentColor(QColor(255, 0, 0));
        colors->accept();
    });
    EXPECT_TRUE(dialog.Execute(nullptr));
    ASSERT_TRUE(acted_);
    EXPECT_EQ(opened, QColor(0, 0, 0)) << "black at first";
    EXPECT_EQ(dialog.Color, 0x0000FF) << "red in the low byte";

    // The 20 colours stand in the top rows of the basic grid, left to right
    // (the grid is 8 columns of 6, numbered down the columns).
    for (int k = 0; k < 20; ++k) {
        SCOPED_TRACE(k);
        // k / 8 is the row and k % 8 the column, and each column takes up 6 indices. For k = 10
        // that is row 1, column 2, so index 1 + 2 * 6 = 13; the last one, k = 19, gives 2 + 3 * 6
        // = 20.
        EXPECT_EQ(QColorDialog::standardColor(k / 8 + (k % 8) * 6),
                  app::ColorFromValue(app::kCustomColors[static_cast<size_t>(k)]));
    }
    // Index 2 is row 2 of column 0, where the loop above places k = 16.
    EXPECT_EQ(QColorDialog::standardColor(2), QColor(0xC0, 0xDC, 0xC0)) << "ColorQ opens the third row";

    // The same dialog object is run again: it must open on the red confirmed before, and
    // cancelling must leave Color as it was.
    acted_ = false;
    whenModalOpens([&](QWidget* modal) {
        opened = qobject_cast<QColorDialog*>(modal)->currentColor();
        qobject_cast<QDialog*>(modal)->reject();
    });
    EXPECT_FALSE(dialog.Execute(nullptr));
    ASSERT_TRUE(acted_);
    EXPECT_EQ(opened, QColor(255, 0, 0));
    EXPECT_EQ(dialog.Color, 0x0000FF);
}

TEST_F(DialogsTest, SaveDialogOpensInTheDirectoryWithTheNameAndAsksNothing) {
    Dialogs::setUnattended(false);
    testsupport::TempDir temp;
    const QString dir = QString::fromStdString(excel::PathUtf8(temp.path()));
    app::FileDialog dialog(app::FileDialog::Mode::Save);
    dialog.Filter = QStringLiteral("Excel (*.xls *.xlsm *.xlsx)");
    // Given with its dot; QFileDialog reports the suffix without it, hence the plain "xlsx"
    // expected below.
    dialog.DefaultExt = QStringLiteral(".xlsx");
    dialog.InitialDir = dir + QDir::separator();
    dialog.FileName = QStringLiteral("итог");
    whenModalOpens([&](QWidget* modal) {
        auto* files = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(files, nullptr);
        EXPECT_EQ(files->acceptMode(), QFileDialog::AcceptSave);
        EXPECT_TRUE(files->testOption(QFileDialog::DontConfirmOverwrite));
        EXPECT_EQ(files->defaultSuffix(), "xlsx");
        EXPECT_EQ(files->nameFilters(), QStringList{"Excel (*.xls *.xlsm *.xlsx)"});
        // Both sides go through QDir, so the separator at the end of InitialDir makes no
        // difference.
        EXPECT_EQ(QDir(files->directory()).absolutePath(), QDir(dir).absolutePath());
        // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so the
        // file dialog's own version still runs.
        static_cast<QDialog*>(files)->accept();
    });
    EXPECT_TRUE(dialog.Execute(nullptr));
    ASSERT_TRUE(acted_);
    // The name was typed without an extension, so the default one is added: "итог" becomes
    // "итог.xlsx", with its full path in native separators.
    EXPECT_EQ(dialog.FileName, QDir::toNativeSeparators(QDir(dir).filePath(QStringLiteral("итог.xlsx"))));
}

}  // namespace
}  // namespace apptest
