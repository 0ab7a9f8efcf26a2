// The main window: layout, resizing, focus order, window creation and close
// with the settings file and the processing log, and the host interfaces.

#include "WindowFixture.h"

#include "excel/ExcelCom.h"
#include "support/PlatformText.h"

#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTest>
#include <QUrl>

#include <vector>

namespace apptest {
namespace {

using app::DialogKind;
using app::Dialogs;
using app::TForm1;

// The search goes through the window's whole widget tree, so a control is found on whichever page
// holds it. A name that no widget carries gives nullptr, which is how a renamed or removed control
// shows up in the table-driven tests below.
QWidget* child(const TForm1& form, const char* name) { return form.findChild<QWidget*>(QString::fromLatin1(name)); }

// Date labels are QLabels too, so they return the date they show. A widget that is neither a label
// nor a button, such as an edit or a list, gives an empty string, so a table row for one has to
// leave its caption at nullptr.
QString textOf(const QWidget* w) {
    if (const auto* l = qobject_cast<const QLabel*>(w)) return l->text();
    if (const auto* b = qobject_cast<const QAbstractButton*>(w)) return b->text();
    return {};
}

// Splits at '\n' only, so the '\r' of a log line's ending stays on the line and the tests expect
// it there. The text after the last '\n' is an empty piece and is dropped: "a\r\nb\r\n" splits
// into three pieces and returns two lines. An empty log gives no lines.
QList<QByteArray> logLines(const QByteArray& log) {
    QList<QByteArray> lines = log.split('\n');
    if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
    return lines;
}

// ---------------------------------------------------------------------------
// Layout

struct Control {
    const char* name;
    // Object name of the control's direct parent widget. The geometry below is relative to that
    // page, not to the window.
    const char* page;
    const char* caption;  // labels and buttons; nullptr for the others
    QRect geometry;       // width 0: a label, only its position is fixed
};

// The design at the window's starting width of 320, shared by the placement test and the resizing
// test, which derives its expected values from these rows. The date labels have no caption here
// because their text depends on the clock and the locale. The two combo boxes have width 0 as
// well, so for them too only the position is compared.
const Control kControls[] = {
    {"Label8", "TabSheet3", "файл цен:", {10, 9, 0, 0}},
    {"E_price", "TabSheet3", nullptr, {8, 32, 250, 23}},
    {"Button9", "TabSheet3", "...", {266, 32, 33, 20}},
    {"Label11", "TabSheet3", "Каталог в котором размещаются файлы продаж:", {10, 59, 0, 0}},
    {"E_dirData2", "TabSheet3", nullptr, {8, 80, 250, 23}},
    {"Button10", "TabSheet3", "...", {266, 79, 33, 20}},
    {"Label9", "TabSheet3", "Сравнивать от", {10, 116, 0, 0}},
    {"DateStart", "TabSheet3", nullptr, {94, 116, 0, 0}},
    {"Label10", "TabSheet3", "по", {155, 116, 0, 0}},
    {"DateFinish", "TabSheet3", nullptr, {174, 116, 0, 0}},
    {"CBDate2", "TabSheet3", nullptr, {240, 112, 0, 0}},
    {"Label12", "TabSheet3", "файл для сохранения результата:", {10, 144, 0, 0}},
    {"E_resultRange", "TabSheet3", nullptr, {8, 164, 250, 23}},
    {"Button11", "TabSheet3", "...", {266, 164, 33, 20}},
    {"Button12", "TabSheet3", "Сформировать файл изменений", {8, 192, 260, 25}},

    {"Label19", "TabSheet4", "Доступные элементы формул (подсказка при наведении)", {4, 7, 176, 32}},
    {"Label13", "TabSheet4", "C", {4, 39, 0, 0}},
    {"Label14", "TabSheet4", "R", {20, 39, 0, 0}},
    {"Label15", "TabSheet4", "S", {36, 39, 0, 0}},
    {"Label17", "TabSheet4", "P", {52, 39, 0, 0}},
    {"Label22", "TabSheet4", ",", {68, 39, 0, 0}},
    {"Label18", "TabSheet4", "<", {84, 39, 0, 0}},
    {"Label21", "TabSheet4", "<=", {100, 39, 0, 0}},
    {"Label26", "TabSheet4", ">", {124, 39, 0, 0}},
    {"Label27", "TabSheet4", ">=", {140, 39, 0, 0}},
    {"Label28", "TabSheet4", "=", {164, 39, 0, 0}},
    {"Label29", "TabSheet4", "<>", {180, 39, 0, 0}},
    {"Label24", "TabSheet4", "=>", {204, 39, 0, 0}},
    {"Label23", "TabSheet4", "Можно сравнивать с числами", {4, 55, 0, 0}},
    {"L_Formula", "TabSheet4", nullptr, {8, 79, 253, 112}},
    {"Button15", "TabSheet4", "↑", {268, 79, 25, 22}},
    {"Button16", "TabSheet4", "↓", {268, 103, 25, 22}},
    {"Btn", "TabSheet4", nullptr, {270, 127, 23, 23}},
    {"Button14", "TabSheet4", "-", {268, 151, 25, 22}},
    {"Button13", "TabSheet4", "+", {268, 175, 25, 22}},
    {"Button17", "TabSheet4", "=", {268, 199, 25, 22}},
    {"E_Formula", "TabSheet4", nullptr, {9, 198, 252, 23}},

    {"Label1", "TabSheet1", "файл с планограммой витрины:", {10, 9, 0, 0}},
    {"E_planogram", "TabSheet1", nullptr, {8, 32, 250, 23}},
    {"Button1", "TabSheet1", "...", {266, 32, 33, 20}},
    {"Label2", "TabSheet1", "файл с таблицей хранимого на складе:", {11, 59, 0, 0}},
    {"E_sklad", "TabSheet1", nullptr, {8, 80, 250, 23}},
    {"Button2", "TabSheet1", "...", {266, 80, 33, 20}},
    {"Label3", "TabSheet1", "файл выходного документа планограммы:", {10, 108, 0, 0}},
    {"E_result", "TabSheet1", nullptr, {8, 128, 250, 23}},
    {"Button4", "TabSheet1", "...", {266, 128, 33, 20}},
    {"Button3", "TabSheet1", "Оставить на витрине имеющийся товар", {8, 168, 260, 25}},
    {"Button5", "TabSheet1", "Заполнить пустые места товаром", {8, 192, 260, 25}},

    {"Label4", "TabSheet2", "каталог в котором размещаются файлы склада:", {10, 9, 0, 0}},
    {"E_dirData", "TabSheet2", nullptr, {8, 32, 250, 23}},
    {"Button7", "TabSheet2", "...", {266, 32, 33, 20}},
    {"Label5", "TabSheet2", "Сравнить за:", {8, 72, 0, 0}},
    {"DateOne", "TabSheet2", nullptr, {82, 72, 0, 0}},
    {"Label7", "TabSheet2", "и", {146, 72, 0, 0}},
    {"DateTwo", "TabSheet2", nullptr, {162, 72, 0, 0}},
    {"CBDate", "TabSheet2", nullptr, {236, 68, 0, 0}},
    {"Label6", "TabSheet2", "файл выходного документа изменений:", {10, 108, 0, 0}},
    {"E_resultList", "TabSheet2", nullptr, {8, 128, 250, 23}},
    {"Button8", "TabSheet2", "...", {266, 127, 33, 20}},
    {"Button6", "TabSheet2", "Показать изменения на складе", {8, 192, 260, 25}},
};

TEST_F(WindowTest, WindowCaptionSizeAndPagesInOrder) {
    const auto form = open();
    EXPECT_EQ(form->objectName(), "Form1");
    EXPECT_STREQ(form->metaObject()->className(), "app::TForm1");
    EXPECT_EQ(form->windowTitle(), "Планограмма");
    EXPECT_EQ(form->size(), QSize(320, 290));
    // QRect::center() works in whole pixels and loses half a pixel for an even size. The Manhattan
    // length adds the distances of both axes, so a limit of 2 leaves room for one pixel on each.
    const QPoint centre = form->screen()->availableGeometry().center();
    EXPECT_LE((form->geometry().center() - centre).manhattanLength(), 2) << "centred on the desktop";

    const QTabWidget* tabs = form->PageControl1;
    EXPECT_EQ(tabs->objectName(), "PageControl1");
    EXPECT_EQ(tabs->geometry(), QRect(8, 9, 310, 252));
    // Object name and tab text, in the order the tabs stand. The numbers in the object names do
    // not follow that order, so an index must not be worked out from a name.
    const std::vector<std::pair<const char*, const char*>> pages = {
        {"TabSheet3", "Диапазон"}, {"TabSheet4", "Формулы"}, {"TabSheet1", "Планограмма"}, {"TabSheet2", "Склад"}};
    // Has to stop the test on a wrong count: the loop below indexes both the tabs and the four
    // expected pages without another check.
    ASSERT_EQ(tabs->count(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(tabs->widget(i)->objectName(), pages[i].first) << i;
        EXPECT_EQ(tabs->tabText(i), QString::fromUtf8(pages[i].second)) << i;
    }
    EXPECT_EQ(tabs->currentIndex(), 0) << "\"Диапазон\" is shown first";

    EXPECT_EQ(form->PB->objectName(), "PB");
    // The bar takes the full width at the bottom edge, 264 + 26 = 290, which is the window's
    // height. The tab control ends at 9 + 252 = 261, so the two do not overlap.
    EXPECT_EQ(form->PB->geometry(), QRect(0, 264, 320, 26));
}

// Under wine the tests' fonts are far wider than the fonts the window was
// designed for (a Russian date takes 120 px there): the texts after a date
// then move right to keep clear of it, and the static texts overrun their own
// places. Elsewhere every text keeps its design place.
#ifdef _WIN32
constexpr bool kDesignFonts = false;
#else
// Chosen when compiling, not by looking at the fonts: a Windows build uses the loose checks
// whether it runs under wine or not, and other platforms use the exact ones.
constexpr bool kDesignFonts = true;
#endif

// These are the texts to the right of the first date in each of the two date rows: Label10 and
// DateFinish after DateStart, Label7 and DateTwo after DateOne. The first date itself has only a
// static text before it and is held to its design place on each platform.
bool followsDateLabel(const QString& name) {
    return name == "Label10" || name == "DateFinish" || name == "Label7" || name == "DateTwo";
}

// Compares only the position, for controls whose size follows their text. Label10 is designed at x
// 155: at x 170 on the same line it passes in a Windows build, where it may have been pushed right
// by a wide date, and fails elsewhere. A move to the left or to another line fails on both.
void expectPlace(const QWidget* w, const QPoint& design) {
    if (!kDesignFonts && followsDateLabel(w->objectName())) {
        EXPECT_EQ(w->y(), design.y());
        EXPECT_GE(w->x(), design.x());
        return;
    }
    EXPECT_EQ(w->pos(), design);
}

TEST_F(WindowTest, EveryControlWithItsNamePageCaptionAndPlace) {
    const auto form = open();
    for (const Control& c : kControls) {
        // Puts the control's name into each failure message of this pass; without it a failed
        // comparison would not tell which table row it came from.
        SCOPED_TRACE(c.name);
        const QWidget* w = child(*form, c.name);
        // A missing control ends the test here, since the lines after it use the pointer.
        ASSERT_NE(w, nullptr);
        ASSERT_NE(w->parentWidget(), nullptr);
        EXPECT_EQ(w->parentWidget()->objectName(), c.page);
        if (c.caption) {
            EXPECT_EQ(textOf(w), QString::fromUtf8(c.caption));
        }
        // Width 0 marks a control sized by its content, which varies with fonts, so only its top
        // left corner is compared. The other rows are compared in position and size.
        if (c.geometry.width() == 0) {
            expectPlace(w, c.geometry.topLeft());
        } else {
            EXPECT_EQ(w->geometry(), c.geometry);
        }
    }
}

TEST_F(WindowTest, HintsColoursAndFonts) {
    const auto form = open();
    // Control name and tooltip. The table mixes formula element labels, the buttons beside the
    // formula list and the formula edit; the loop tells them apart by type.
    const std::vector<std::pair<const char*, const char*>> hints = {
        {"Label13", "Осталось на складе"},
        {"Label14", "Цена за ед. товара"},
        {"Label15", "Коэффициент от общей суммы на складе"},
        {"Label17", "Коэффициент от общей стоимости проданного"},
        {"Label22", "Логическое \"И\""},
        {"Label18", "если левое значение меньше правого"},
        {"Label21", "если левое значение меньше или равно правому"},
        {"Label26", "если левое значение больше правого"},
        {"Label27", "если левое значение больше или равно правому"},
        {"Label28", "если левое значение равно правому"},
        {"Label29", "если левое значение не равно правому"},
        {"Label24", "завершение формулы, на сколько % снизить(-) или увеличить цену"},
        {"Button15", "Переместить наверх"},
        {"Button16", "Переместить вниз"},
        {"Button14", "Удалить формулу"},
        {"Button13", "Добавить формулу"},
        {"Button17", "Изменить формулу"},
        {"E_Formula",
         "Дробную часть пишите через точку (=>-2.5): запятая разделяет условия, и формула C>0=>-2,5 не возьмёт ни "
         "одного товара"},
    };
    for (const auto& [name, hint] : hints) {
        SCOPED_TRACE(name);
        const QWidget* w = child(*form, name);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->toolTip(), QString::fromUtf8(hint));
        // Only the labels in the table carry the bold dark red look. The buttons and the edit are
        // checked for their tooltip alone.
        if (qobject_cast<const QLabel*>(w)) {
            EXPECT_TRUE(w->font().bold());
            EXPECT_EQ(w->palette().color(QPalette::WindowText), QColor(0x80, 0, 0));
        }
    }
    // The dates look like links because they react to a click: DateRowTest clicks them to pick
    // another date.
    for (const QLabel* date : {form->DateOne, form->DateTwo, form->DateStart, form->DateFinish}) {
        SCOPED_TRACE(date->objectName().toStdString());
        EXPECT_EQ(date->palette().color(QPalette::WindowText), QColor(Qt::blue));
        EXPECT_TRUE(date->font().underline());
        EXPECT_EQ(date->cursor().shape(), Qt::PointingHandCursor);
    }
    EXPECT_TRUE(form->Label19->wordWrap());
    // Btn has no caption to check; its colour is read from the Base role of the palette, the
    // background role of entry fields, and not from the Button role.
    EXPECT_EQ(form->Btn->palette().color(QPalette::Base), QColor(Qt::yellow));
    EXPECT_EQ(form->Btn->cursor().shape(), Qt::PointingHandCursor);

    for (const QComboBox* list : {form->CBDate, form->CBDate2}) {
        SCOPED_TRACE(list->objectName().toStdString());
        // isHidden() is true only for a widget that is itself hidden. isVisible() would be no use
        // here, because the window has not been shown and it would be false for each control on
        // it.
        EXPECT_TRUE(list->isHidden());
        ASSERT_EQ(list->count(), 3);
        // The order of the entries matters beyond the display: the settings file keeps the
        // selection as an index under DefExtHistory, so 0 is .xls, 1 is .xlsm and 2 is .xlsx.
        // Reordering them would change the meaning of files already written.
        EXPECT_EQ(list->itemText(0), ".xls");
        EXPECT_EQ(list->itemText(1), ".xlsm");
        EXPECT_EQ(list->itemText(2), ".xlsx");
    }
}

TEST_F(WindowTest, WiderWindowWidensEditsAndListAndMovesRightHandButtons) {
    const auto form = open();
    // Shown before it is resized, because Qt sends the resize event at once only to a visible
    // widget. A hidden one gets it later, when it is shown, and the geometries below would be read
    // too early.
    form->show();
    form->resize(520, 290);
    // The added width, 520 - 320. Everything that follows the right edge either grows or moves by
    // exactly this much.
    const int d = 200;
    EXPECT_EQ(form->size(), QSize(520, 290));
    EXPECT_EQ(form->PageControl1->geometry(), QRect(8, 9, 310 + d, 252));
    EXPECT_EQ(form->PB->geometry(), QRect(0, 264, 520, 26));

    for (const Control& c : kControls) {
        SCOPED_TRACE(c.name);
        const QWidget* w = child(*form, c.name);
        const std::string name = c.name;
        // The name prefix picks out all the edits of the table, and the formula list is the one
        // other control that grows. A new control named with this prefix would be expected to
        // stretch as well.
        const bool stretches = name.rfind("E_", 0) == 0 || name == "L_Formula";
        // Browse buttons are recognised by their "..." caption, the controls beside the formula
        // list by name. The wide action buttons, such as Button12, are in neither group and are
        // expected to keep both place and width.
        const bool keepsRight = (c.caption && std::string(c.caption) == "...") || name == "Btn" || name == "Button13" ||
                                name == "Button14" || name == "Button15" || name == "Button16" || name == "Button17";
        // Starts from the design and applies at most one change. E_price goes from width 250 to
        // 450 at the same x; Button9 keeps its width of 33 and goes from x 266 to 466.
        QRect expected = c.geometry;
        if (stretches) expected.setWidth(expected.width() + d);
        if (keepsRight) expected.translate(d, 0);
        if (c.geometry.width() == 0) {
            expectPlace(w, expected.topLeft());
        } else {
            EXPECT_EQ(w->geometry(), expected);
        }
    }

    // Back to the design width, everything is where it started.
    form->resize(320, 290);
    // One stretched edit and one moved button stand for their groups. Their exact return shows
    // that the layout does not drift when the width goes up and down again.
    EXPECT_EQ(form->E_price->geometry(), QRect(8, 32, 250, 23));
    EXPECT_EQ(form->Button9->geometry(), QRect(266, 32, 33, 20));
}

// Asks for sizes outside the limits and reads what the window made of them: heights 500 and 100
// both end at 290, and width 100 ends at 320. The width has no practical upper limit, so the test
// only wants a maximum above 10000 rather than one exact number.
TEST_F(WindowTest, HeightIsFixedAndWidthHasAMinimum) {
    const auto form = open();
    form->show();
    form->resize(400, 500);
    EXPECT_EQ(form->height(), 290);
    form->resize(400, 100);
    EXPECT_EQ(form->height(), 290);
    form->resize(100, 290);
    EXPECT_EQ(form->width(), 320);
    EXPECT_EQ(form->minimumSize(), QSize(320, 290));
    EXPECT_EQ(form->maximumHeight(), 290);
    EXPECT_GT(form->maximumWidth(), 10000);
}

// The focusable controls of a page in the order the Tab key visits them.
std::vector<QString> focusOrder(const QWidget* page, QWidget* first) {
    std::vector<QString> order;
    // The walk begins at the given control, so the result is the page's order seen from there.
    // Another starting control on the same page would give the same ring, rotated.
    QWidget* w = first;
    do {
        // The focus chain runs through the whole window, so labels, page widgets and controls of
        // the other pages turn up in it and are filtered out. isHidden() leaves out the extension
        // lists, which are hidden themselves, yet keeps controls that are invisible only because
        // their page or window is not on show.
        if (w->parentWidget() == page && (w->focusPolicy() & Qt::TabFocus) && !w->isHidden())
            order.push_back(w->objectName());
        // The chain is a ring, so the loop ends when it comes back to the start. The test sits at
        // the bottom of the loop; at the top it would be true at once and the order would stay
        // empty.
        w = w->nextInFocusChain();
    } while (w != first);
    return order;
}

TEST_F(WindowTest, FocusOrderOfEachPage) {
    const auto form = open();
    using Names = std::vector<QString>;
    // Only the relative order of a page's own controls is compared. The order is not always top to
    // bottom: on TabSheet1 Button4 comes before E_result and Button5 before Button3, and on
    // TabSheet2 the action button is first.
    EXPECT_EQ(focusOrder(form->TabSheet3, form->E_price),
              (Names{"E_price", "Button9", "E_dirData2", "Button10", "E_resultRange", "Button11", "Button12"}));
    EXPECT_EQ(focusOrder(form->TabSheet4, form->Button13),
              (Names{"Button13", "Button14", "Button15", "Button16", "L_Formula", "Button17", "E_Formula", "Btn"}));
    EXPECT_EQ(focusOrder(form->TabSheet1, form->E_planogram),
              (Names{"E_planogram", "Button1", "E_sklad", "Button2", "Button4", "E_result", "Button5", "Button3"}));
    EXPECT_EQ(focusOrder(form->TabSheet2, form->Button6),
              (Names{"Button6", "Button7", "E_dirData", "Button8", "E_resultList"}));
    // The date labels are QLabels and fall under this check too: they can be clicked, but the Tab
    // key does not stop at them.
    for (const QWidget* label : form->findChildren<QLabel*>()) EXPECT_EQ(label->focusPolicy(), Qt::NoFocus);
}

TEST_F(WindowTest, TabKeyWalksTheRangePage) {
    const auto form = open();
    form->show();
    form->activateWindow();
    // Keyboard focus belongs to the active window. Until the window is active,
    // QApplication::focusWidget() may be null and the key clicks below would have no target.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    form->E_price->setFocus();
    const std::vector<QWidget*> expected = {form->Button9,       form->E_dirData2, form->Button10,
                                            form->E_resultRange, form->Button11,   form->Button12};
    for (QWidget* next : expected) {
        // The key goes to whichever control has the focus now, so each step starts where the last
        // one ended. Unlike the focus chain test above, this one sends real key events and would
        // notice a control that swallows Tab.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next) << next->objectName().toStdString();
    }
}

TEST_F(WindowTest, Button5IsDisabledAtEveryStart) {
    {
        const auto form = open();
        EXPECT_FALSE(form->Button5->isEnabled());
        // Enabled before the window is closed, so that the second start would show it if the state
        // were kept in the settings. The inner block destroys the first window before the second
        // one is created.
        form->SetButton5Enabled(true);
        EXPECT_TRUE(form->Button5->isEnabled());
        close(*form);
    }
    const auto again = open();
    EXPECT_FALSE(again->Button5->isEnabled());
}

// Expected texts for the fixture's clock, which stands at 1 March 2024. The day before is 29
// February because 2024 is a leap year, and seven days before is 23 February, so both subtractions
// cross the end of a month.
struct DateCase {
    const char* locale;
    const char* yesterday;
    const char* today;
    const char* weekAgo;
};

class DateLabelTest : public WindowTest, public ::testing::WithParamInterface<DateCase> {};

TEST_P(DateLabelTest, DatesRelativeToTodayInTheRegionalShortFormat) {
    // Must come before the window is opened: the labels are filled when it is created, and these
    // tests read that first text.
    QLocale::setDefault(QLocale(QString::fromLatin1(GetParam().locale)));
    {
        const auto form = open();
        EXPECT_EQ(form->DateOne->text(), GetParam().yesterday);
        EXPECT_EQ(form->DateTwo->text(), GetParam().today);
        EXPECT_EQ(form->DateStart->text(), GetParam().weekAgo);
        EXPECT_EQ(form->DateFinish->text(), GetParam().today);
        // A date far from the others, set before closing. If the window saved its dates, this one
        // would come back at the next start.
        form->DateOne->setText(QStringLiteral("01.01.2000"));
        close(*form);
    }
    // Dates picked in a run are not kept: the next start is relative to its today.
    clock.set(QDateTime(QDate(2024, 3, 2), QTime(0, 0)));
    const auto next = open();
    // The clock now stands at 2 March, so the label for yesterday shows 1 March, which the
    // parameter calls today.
    EXPECT_EQ(next->DateOne->text(), GetParam().today);
}

// The three formats differ in the order of day and month, in leading zeros and in the digits of
// the year, so a format fixed in the code could not pass them all.
INSTANTIATE_TEST_SUITE_P(Locales, DateLabelTest,
                         ::testing::Values(DateCase{"ru_RU", "29.02.2024", "01.03.2024", "23.02.2024"},
                                           DateCase{"en_US", "2/29/24", "3/1/24", "2/23/24"},
                                           DateCase{"de_DE", "29.02.24", "01.03.24", "23.02.24"}));

struct DateRowCase {
    const char* locale;
    // Turns on the exact comparison at the end of ExpectDateRowsClear, which also needs the design
    // fonts. It is set for ru_RU alone; the other locales are checked only for texts that are
    // complete and do not overlap.
    bool designPlaces;  // dates no wider than dd.MM.yyyy: every text where the design puts it
};

// GoogleTest finds this overload by the argument's type and prints the locale name in its
// messages; without it a parameter would appear as raw bytes.
void PrintTo(const DateRowCase& c, std::ostream* out) { *out << c.locale; }

class DateRowTest : public WindowTest, public ::testing::WithParamInterface<DateRowCase> {};

// The rows of date labels with the texts around them, left to right.
void ExpectDateRowsClear(const TForm1& form, bool designPlaces) {
    // Each widget is compared with the one before it in its row, so the widgets have to be listed
    // as they stand from left to right.
    const std::vector<std::vector<const QWidget*>> rows = {{form.Label9, form.DateStart, form.Label10, form.DateFinish},
                                                           {form.Label5, form.DateOne, form.Label7, form.DateTwo}};
    for (const auto& row : rows) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            const QWidget* w = row[i];
            SCOPED_TRACE(w->objectName().toStdString() + " \"" + textOf(w).toStdString() + "\"");
            // The size hint is the room the label needs for its text. A smaller width would cut
            // the text off, and a check for overlaps alone would then pass on a clipped date.
            EXPECT_GE(w->width(), w->sizeHint().width()) << "the whole text shows";
            if (kDesignFonts) {
                EXPECT_LE(w->geometry().right(), w->parentWidget()->width());
            }
            // True only for Label10 and Label7, the texts that directly follow a date. DateFinish
            // and DateTwo follow one of those, and the first text of a row has nothing before it.
            // In a Windows build these two gaps are therefore the only ones checked.
            const bool afterDate = i > 0 && dynamic_cast<const app::DateLabel*>(row[i - 1]) != nullptr;
            if (i > 0 && (kDesignFonts || afterDate)) {  // after a date label, whatever the fonts
                // QRect::right() is the last pixel inside the rectangle, x + width - 1. A date at
                // x 94 with width 61 ends at 154, so a text starting at 155 touches it without
                // overlapping and passes.
                EXPECT_LT(row[i - 1]->geometry().right(), w->x()) << "clear of the text before it";
            }
        }
    }
    // Exact places hold only where the dates are narrow enough and the fonts are the design's.
    // They are the same points as in kControls, so a change of the design has to be made in both.
    if (designPlaces && kDesignFonts) {
        EXPECT_EQ(form.DateStart->pos(), QPoint(94, 116));
        EXPECT_EQ(form.Label10->pos(), QPoint(155, 116));
        EXPECT_EQ(form.DateFinish->pos(), QPoint(174, 116));
        EXPECT_EQ(form.DateOne->pos(), QPoint(82, 72));
        EXPECT_EQ(form.Label7->pos(), QPoint(146, 72));
        EXPECT_EQ(form.DateTwo->pos(), QPoint(162, 72));
    }
}

TEST_P(DateRowTest, TextsAfterADateKeepClearOfIt) {
    QLocale::setDefault(QLocale(QString::fromLatin1(GetParam().locale)));
    clock.set(QDateTime(QDate(2026, 12, 21), QTime(9, 0)));  // "14 Dec 2026" in the C locale
    {
        const auto form = open();
        form->show();
        SCOPED_TRACE("a start on wide dates");
        ExpectDateRowsClear(*form, GetParam().designPlaces);
    }

    // A start on narrow dates ("1 Jan 2027"), then picked dates wider and
    // narrower again.
    clock.set(QDateTime(QDate(2027, 1, 8), QTime(9, 0)));
    // Seven days before this clock is 1 January, a date with a one-digit day. The window opens
    // with narrow texts, so the wide dates picked below have to push their neighbours aside after
    // the window was laid out.
    const auto form = open();
    form->show();
    ExpectDateRowsClear(*form, GetParam().designPlaces);
    // A two-digit day, a one-digit day, then two digits again: the texts have to move right, come
    // back and move right once more. All four labels get the same date in a round, so both rows
    // are widened together.
    for (const QDate picked : {QDate(2026, 12, 14), QDate(2027, 1, 1), QDate(2027, 5, 28)}) {
        SCOPED_TRACE(picked.toString(Qt::ISODate).toStdString());
        for (app::DateLabel* label : {form->DateStart, form->DateFinish, form->DateOne, form->DateTwo}) {
            // The answer is set before the click, because the click opens the date dialog and the
            // dialog takes its answer from here. One answer serves one dialog, so it is set anew
            // for each label.
            Dialogs::setNextAnswer(app::DialogAnswer::Date(picked));
            QTest::mouseClick(label, Qt::LeftButton);
        }
        // One dialog for each of the four labels. takeShown() also empties the record, which is
        // why the count is 4 in each round and does not grow to 8 and 12.
        EXPECT_EQ(Dialogs::takeShown().size(), 4u);
        ExpectDateRowsClear(*form, GetParam().designPlaces);
    }
}

// The last argument names each test after its locale instead of an index. GoogleTest accepts only
// letters, digits and underscores there, which these locale names satisfy.
INSTANTIATE_TEST_SUITE_P(Locales, DateRowTest,
                         ::testing::Values(DateRowCase{"C", false}, DateRowCase{"en_US", false},
                                           DateRowCase{"en_GB", false}, DateRowCase{"en_CA", false},
                                           DateRowCase{"de_DE", false}, DateRowCase{"ru_RU", true}),
                         [](const ::testing::TestParamInfo<DateRowCase>& c) { return std::string(c.param.locale); });

// ---------------------------------------------------------------------------
// Window creation and close: settings and log

TEST_F(WindowTest, FirstStartInAnEmptyDirectory) {
    const QString d = dir();
    const QString sep = QDir::separator();
    {
        const auto form = open();
        // The three input file fields start with the directory and a trailing separator, ready for
        // a file name to be added. The two directory fields below hold the same directory without
        // the separator.
        EXPECT_EQ(form->E_planogram->text(), d + sep);
        EXPECT_EQ(form->E_sklad->text(), d + sep);
        EXPECT_EQ(form->E_price->text(), d + sep);
        EXPECT_EQ(form->E_dirData->text(), d);
        EXPECT_EQ(form->E_dirData2->text(), d);
        EXPECT_EQ(form->E_result->text(), d + sep + "ResultPlanogramm.xlsx");
        EXPECT_EQ(form->E_resultList->text(), d + sep + "ResultSklad.xlsx");
        EXPECT_EQ(form->E_resultRange->text(), d + sep + "ResultRange.xlsx");
        EXPECT_EQ(form->SaveXls.DefaultExt, ".xlsx");
        EXPECT_EQ(form->CBDate->currentText(), ".xlsm");
        EXPECT_EQ(form->CBDate2->currentText(), ".xlsm");
        EXPECT_EQ(form->L_Formula->count(), 0);
        EXPECT_TRUE(form->FormulaColors.empty());
        EXPECT_TRUE(Dialogs::takeShown().empty()) << "a first start reports nothing";
        close(*form);
    }
    // The placeholders are the directory (%1) and the separator (%2). The form of arg() with two
    // arguments replaces both in one pass, so a directory that itself contains "%2" is not changed
    // by the second replacement.
    const std::string expected = testsupport::NativeLines(QStringLiteral("[Open]\n"
                                                                         "Planogram=%1%2\n"
                                                                         "Sklad=%1%2\n"
                                                                         "Dir=%1\n"
                                                                         "DirReport=%1\n"
                                                                         "Price=%1%2\n"
                                                                         "DefExtHistory=1\n"
                                                                         "\n\n"
                                                                         "[Save]\n"
                                                                         "ResultPlanogram=%1%2ResultPlanogramm.xlsx\n"
                                                                         "ResultSklad=%1%2ResultSklad.xlsx\n"
                                                                         "ResultRange=%1%2ResultRange.xlsx\n"
                                                                         "DefExt=.xlsx\n"
                                                                         "\n\n"
                                                                         "[Formula]\n"
                                                                         "Count=0\n")
                                                              .arg(d, sep)
                                                              .toStdString());
    // Compares the whole file, so the order of keys, the blank lines between sections and the
    // absence of further keys are fixed as well. The file has this content only after close().
    EXPECT_EQ(read("settings.ini").toStdString(), expected);

    const QList<QByteArray> lines = logLines(read("processing.log"));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], "[01.03.2024 10:30:00]: Open program\r");
    EXPECT_EQ(lines[1], "[01.03.2024 10:30:00]: Close program\r");

    // A second start appends to the same log.
    close(*open());
    // Two lines from the first run and two from the second. A log that was started afresh at each
    // opening would have 2.
    EXPECT_EQ(logLines(read("processing.log")).size(), 4);
}

// The text stored under DefExtHistory and the index both lists should then have; -1 stands for no
// selection.
struct ExtensionCase {
    const char* stored;  // nullptr: no key
    int selected;
};

class ExtensionHistoryTest : public WindowTest, public ::testing::WithParamInterface<ExtensionCase> {};

TEST_P(ExtensionHistoryTest, SelectsBothListsAlike) {
    // Written before the window is opened, since the settings are read while it is created. For
    // nullptr no file is written at all, so that case runs on the defaults.
    if (GetParam().stored) write("settings.ini", QByteArray("[Open]\nDefExtHistory=") + GetParam().stored + "\n");
    const auto form = open();
    EXPECT_EQ(form->CBDate->currentIndex(), GetParam().selected);
    EXPECT_EQ(form->CBDate2->currentIndex(), GetParam().selected);
    if (GetParam().selected == -1) {
        EXPECT_EQ(form->CBDate->currentText(), "");
        EXPECT_EQ(form->CBDate2->currentText(), "");
    }
}

// Indexes 0 to 2 are taken as they are, and -1 is kept as no selection. Other numbers outside the
// list, such as 3 and -2, end at the last entry, 2. Text that is not a number counts as a missing
// key and gives the default, 1.
INSTANTIATE_TEST_SUITE_P(Values, ExtensionHistoryTest,
                         ::testing::Values(ExtensionCase{nullptr, 1}, ExtensionCase{"0", 0}, ExtensionCase{"2", 2},
                                           ExtensionCase{"-1", -1}, ExtensionCase{"3", 2}, ExtensionCase{"-2", 2},
                                           ExtensionCase{"x", 1}, ExtensionCase{"", 1}));

TEST_F(WindowTest, SettingsSurviveARestart) {
    {
        const auto form = open();
        form->E_planogram->setText(QStringLiteral("D:\\Витрина\\план.xlsx"));
        form->E_sklad->setText(QStringLiteral("склад.xls"));
        form->E_price->setText(QStringLiteral("/home/shop/цены.xlsm"));
        form->E_result->setText(QStringLiteral("out 1.xlsx"));
        form->E_resultList->setText(QStringLiteral("out 2.xlsx"));
        form->E_resultRange->setText(QStringLiteral("out 3.xlsx"));
        form->E_dirData->setText(QStringLiteral("/data/склад"));
        form->E_dirData2->setText(QStringLiteral("/data/продажи"));
        // Only the first list is set. The file has a single DefExtHistory key for both, and the
        // second list is expected at the same index after the restart.
        form->CBDate->setCurrentIndex(0);
        form->SaveXls.DefaultExt = QStringLiteral(".xlsm");
        // The second formula contains commas and '=' signs, characters that also have a meaning in
        // the file. It comes back whole only if the line is divided at the first '=' and the rest
        // is left alone.
        form->L_Formula->addItems({QStringLiteral("C>10=>-5"), QStringLiteral("R<100,S>=0.5=>15")});
        // One colour for each formula, in the same order as the list. The pair tests a value with
        // leading zeros and a negative one.
        form->FormulaColors = {0x0000FF, -1};
        close(*form);
    }
    // Each control goes to its own key.
    EXPECT_EQ(read("settings.ini").toStdString(), testsupport::NativeLines("[Open]\n"
                                                                           "Planogram=D:\\Витрина\\план.xlsx\n"
                                                                           "Sklad=склад.xls\n"
                                                                           "Dir=/data/склад\n"
                                                                           "DirReport=/data/продажи\n"
                                                                           "Price=/home/shop/цены.xlsm\n"
                                                                           "DefExtHistory=0\n"
                                                                           "\n\n"
                                                                           "[Save]\n"
                                                                           "ResultPlanogram=out 1.xlsx\n"
                                                                           "ResultSklad=out 2.xlsx\n"
                                                                           "ResultRange=out 3.xlsx\n"
                                                                           "DefExt=.xlsm\n"
                                                                           "\n\n"
                                                                           "[Formula]\n"
                                                                           "Count=2\n"
                                                                           "Item1=C>10=>-5\n"
                                                                           "Color1=0000FF\n"
                                                                           "Item2=R<100,S>=0.5=>15\n"
                                                                           "Color2=FFFFFFFF\n"));
    const auto form = open();
    EXPECT_EQ(form->E_planogram->text(), "D:\\Витрина\\план.xlsx");
    EXPECT_EQ(form->E_sklad->text(), "склад.xls");
    EXPECT_EQ(form->E_price->text(), "/home/shop/цены.xlsm");
    EXPECT_EQ(form->E_result->text(), "out 1.xlsx");
    EXPECT_EQ(form->E_resultList->text(), "out 2.xlsx");
    EXPECT_EQ(form->E_resultRange->text(), "out 3.xlsx");
    EXPECT_EQ(form->E_dirData->text(), "/data/склад");
    EXPECT_EQ(form->E_dirData2->text(), "/data/продажи");
    EXPECT_EQ(form->CBDate->currentIndex(), 0);
    EXPECT_EQ(form->CBDate2->currentIndex(), 0);
    EXPECT_EQ(form->SaveXls.DefaultExt, ".xlsm");
    ASSERT_EQ(form->L_Formula->count(), 2);
    EXPECT_EQ(form->L_Formula->item(0)->text(), "C>10=>-5");
    EXPECT_EQ(form->L_Formula->item(1)->text(), "R<100,S>=0.5=>15");
    // FFFFFFFF has to be read as a 32-bit pattern to become -1 again; as an ordinary positive
    // number it would not fit a signed 32-bit colour.
    EXPECT_EQ(form->FormulaColors, (std::vector<std::int32_t>{0x0000FF, -1}));
    EXPECT_TRUE(Dialogs::takeShown().empty());
}

TEST_F(WindowTest, ALogThatCannotBeOpenedIsReportedAndTheProgramRunsOn) {
    // A directory in the log's place cannot be opened as a file, for root too.
    ASSERT_TRUE(QDir(dir()).mkdir("processing.log"));
    const auto form = open();
    EXPECT_FALSE(form->LogIsOpen());
    const auto shown = Dialogs::takeShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, DialogKind::Message);
    EXPECT_EQ(shown[0].caption, "Ошибка");
    EXPECT_EQ(shown[0].icon, app::MessageIcon::Warning);
    // The path is expected with the platform's own separators, so it has to be converted before
    // the comparison.
    EXPECT_TRUE(shown[0].text.contains(QDir::toNativeSeparators(path("processing.log"))))
        << shown[0].text.toStdString();
    EXPECT_TRUE(shown[0].text.contains("\r\nПричина: ")) << shown[0].text.toStdString();
    // The file is named once in the whole box, so the reason after "Причина: " must not repeat the
    // path.
    EXPECT_EQ(shown[0].text.count(QStringLiteral("processing.log")), 1) << shown[0].text.toStdString();

    // Without a log, lines are dropped and boxes still show.
    EXPECT_NO_THROW(form->WriteLog("  dropped"));
    // The first text is for the box, the second for the log. With no log open the second goes
    // nowhere, and the box has to appear all the same.
    form->ReportError("Файл не найден", "  File not found", excel::DialogType::Warning);
    EXPECT_EQ(Dialogs::takeShown().size(), 1u);

    form->E_sklad->setText("kept");
    close(*form);
    // Closing without a log still saves the settings; an early return for the missing log would
    // lose the user's fields.
    EXPECT_TRUE(read("settings.ini").contains(testsupport::NativeLines("Sklad=kept\n")));
}

TEST_F(WindowTest, AnUnreadableSettingsFileIsReportedAndNeverReplaced) {
    ASSERT_TRUE(QDir(dir()).mkdir("settings.ini"));
    // The reason in the box is Russian, in the log English.
#ifdef _WIN32
    const QString reason = QStringLiteral("доступ запрещён");
    const QByteArray english = "access denied";
#else
    const QString reason = QStringLiteral("это папка, а не файл");
    const QByteArray english = "it is a folder";
#endif
    {
        const auto form = open();
        EXPECT_EQ(form->E_dirData->text(), dir()) << "defaults";
        const auto shown = Dialogs::takeShown();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_TRUE(shown[0].text.startsWith("Не удалось прочитать файл настроек")) << shown[0].text.toStdString();
        EXPECT_TRUE(shown[0].text.contains(QDir::toNativeSeparators(path("settings.ini"))));
        // The line break after the reason is part of the check: the reason stands on a line of its
        // own and further text follows it.
        EXPECT_TRUE(shown[0].text.contains("\r\nПричина: " + reason + "\r\n")) << shown[0].text.toStdString();
        close(*form);
        EXPECT_TRUE(Dialogs::takeShown().empty()) << "told once, at the start";
    }
    // Closing normally writes the settings. After a failed read the fields hold only defaults, and
    // saving them would replace settings the user may still want, so what stood there has to
    // remain.
    EXPECT_TRUE(QFileInfo(path("settings.ini")).isDir());
    const QList<QByteArray> lines = logLines(read("processing.log"));
    // The log is opened before the settings are read, which is why the failure stands between the
    // opening and closing lines and is not lost.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].endsWith("]: Open program\r"));
    EXPECT_TRUE(lines[1].contains("]: Settings file \"")) << lines[1].toStdString();
    EXPECT_TRUE(lines[1].endsWith(" not read: " + english + "\r")) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].endsWith("]: Close program\r"));
}

TEST_F(WindowTest, ASettingsFileThatCannotBeWrittenIsReportedAndTheWindowCloses) {
    const auto form = open();
    // Made only after the window is open: the start saw no file and used the defaults without a
    // message, so the one box below comes from saving.
    ASSERT_TRUE(QDir(dir()).mkdir("settings.ini"));  // in the way of the new file
    close(*form);
    const auto shown = Dialogs::takeShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].text.startsWith("Не удалось сохранить файл настроек")) << shown[0].text.toStdString();
    const QList<QByteArray> lines = logLines(read("processing.log"));
    // The failed save is logged before "Close program", so the log must stay open until the
    // settings have been dealt with. After that it is closed, as the last check shows.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[1].contains("not saved")) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].endsWith("]: Close program\r"));
    EXPECT_FALSE(form->LogIsOpen());
}

// ---------------------------------------------------------------------------
// The host interfaces

struct ReportCase {
    excel::DialogType type;
    app::MessageIcon icon;
};

class ReportErrorTest : public WindowTest, public ::testing::WithParamInterface<ReportCase> {};

TEST_P(ReportErrorTest, LogLineFirstThenTheBoxCaptionedError) {
    const auto form = open();
    QByteArray logWhileShown;
    app::DialogAnswer ok = app::DialogAnswer::Ok();
    // Runs while the box is on show and copies the log at that moment. Reading the file after
    // ReportError() returned would not tell whether the line was written before or after the box.
    ok.whileShown = [&](const app::DialogRequest&) { logWhileShown = read("processing.log"); };
    Dialogs::setNextAnswer(ok);

    form->ReportError("Директория \"C:\\x\" не найдена", "  Directory \"C:\\x\" not found", GetParam().type);

    const auto shown = Dialogs::takeShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, "Ошибка");
    EXPECT_EQ(shown[0].text, "Директория \"C:\\x\" не найдена");
    EXPECT_EQ(shown[0].icon, GetParam().icon);
    // Three spaces follow the colon: one belongs to the log's own prefix "]: " and two are the
    // start of the message, which is written as given and not trimmed.
    EXPECT_TRUE(logWhileShown.endsWith("]:   Directory \"C:\\x\" not found\r\n")) << logWhileShown.toStdString();
}

// All three kinds go through the same box with the same caption; only the icon differs, and a
// confirmation gets the question mark.
INSTANTIATE_TEST_SUITE_P(Types, ReportErrorTest,
                         ::testing::Values(ReportCase{excel::DialogType::Warning, app::MessageIcon::Warning},
                                           ReportCase{excel::DialogType::Error, app::MessageIcon::Error},
                                           ReportCase{excel::DialogType::Confirmation, app::MessageIcon::Question}));

// A click whose handler fails outside any operation's own guard (here: no
// spreadsheet adapter was created) is reported like every other problem.
TEST_F(WindowTest, AnErrorEscapingAClickIsLoggedBeforeItsBoxShows) {
    // The precondition of the test: with an adapter in place the click would start the real
    // operation and not the failure that is wanted here.
    ASSERT_EQ(excel::GlobalExcel, nullptr);
    const auto form = open();
    form->show();
    // Button6 is on the last page, while the window opens on the first. The page is brought to the
    // front so that the click lands on a visible button.
    form->PageControl1->setCurrentWidget(form->TabSheet2);
    QByteArray logWhileShown;
    app::DialogAnswer ok = app::DialogAnswer::Ok();
    ok.whileShown = [&](const app::DialogRequest&) { logWhileShown = read("processing.log"); };
    Dialogs::setNextAnswer(ok);

    QTest::mouseClick(form->Button6, Qt::LeftButton);

    const auto shown = Dialogs::takeShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, "Ошибка");
    EXPECT_EQ(shown[0].icon, app::MessageIcon::Error);
    // The exception's own text comes after a fixed Russian line in the box. The log line below has
    // the same text after its own prefix, so the two can be matched when a user reports the box.
    EXPECT_EQ(shown[0].text, "В ходе выполнения произошла ошибка:\r\nthe spreadsheet adapter has not been created");
    EXPECT_TRUE(logWhileShown.endsWith("]: ERROR!!!  the spreadsheet adapter has not been created\r\n"))
        << logWhileShown.toStdString();
}

TEST_F(WindowTest, CheckPathReportsAMissingFileAndLogsAnExistingOne) {
    const auto form = open();
    write("stock.xlsx", "x");
    // The result is true when there is a problem, not when the file exists: false for the file
    // just written, true for the missing one. Callers that read it the other way round would go on
    // with a file that is not there.
    EXPECT_FALSE(form->CheckPath(path("stock.xlsx").toStdString(), false));
    EXPECT_TRUE(Dialogs::takeShown().empty());
    EXPECT_TRUE(form->CheckPath(path("missing.xlsx").toStdString(), false));
    EXPECT_EQ(Dialogs::takeShown().size(), 1u);
    const QList<QByteArray> lines = logLines(read("processing.log"));
    // The opening line and one for each call. The window is still open, so the lines have to reach
    // the file as they are written and not only at closing.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[1].endsWith("stock.xlsx\" exists\r"));
    EXPECT_TRUE(lines[2].endsWith("missing.xlsx\" not found\r"));
}

// Stands in for the program that would open a file. QDesktopServices calls its handler by slot
// name through the meta-object system, so the class needs Q_OBJECT and a slot, and the moc output
// has to be included at the end of the file.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    std::vector<QUrl> urls;
public slots:
    // The name is given as a string when the handler is registered, so renaming this slot would
    // still compile and only fail when the test runs.
    void open(const QUrl& url) { urls.push_back(url); }
};

TEST_F(WindowTest, ShellOpenHandsOverALocalFileUrlOfThePath) {
    const auto form = open();
    UrlCatcher catcher;
    // Takes over the "file" scheme for the whole process, so ShellOpen() ends in the catcher and
    // no program is started on the machine running the tests.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    // In a URL '#' starts a fragment, '?' starts a query and "%20" is a space. The name comes back
    // unchanged only if the path was converted as a local file and these characters were escaped.
    const QString odd = path(QStringLiteral("итог #1 %20?.xlsx"));
    form->ShellOpen(odd.toStdString());
    // Removed before the assertions, since a failing ASSERT leaves the function. The handler would
    // otherwise still point to the catcher, which is a local object.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    ASSERT_EQ(catcher.urls.size(), 1u);
    EXPECT_TRUE(catcher.urls[0].isLocalFile());
    EXPECT_EQ(catcher.urls[0].toLocalFile(), odd);
}

TEST_F(WindowTest, ProgressBarStartsAtZeroAndStaysInItsRange) {
    const auto form = open();
    // Uses the window through the interface the table code has, so these calls take the same way
    // as those of a running operation.
    tables::ProgressBar& progress = *form;
    EXPECT_EQ(progress.Position(), 0);
    progress.SetMax(3);
    progress.StepIt();
    progress.StepIt();
    EXPECT_EQ(form->PB->value(), 2);
    // Positions outside the range are moved to its nearer end: with a maximum of 3, 10 becomes 3
    // and -4 becomes 0.
    progress.SetPosition(10);
    EXPECT_EQ(progress.Position(), 3);
    progress.SetPosition(-4);
    EXPECT_EQ(progress.Position(), 0);
    // A range that ends before it starts asks for a maximum below 0.
    progress.SetMax(-2);
    // QProgressBar lowers its minimum along with a maximum that is set below it. A plain
    // setMaximum(-2) would leave the range at -2 to -2, so the negative value has to be caught
    // before it gets there.
    EXPECT_EQ(form->PB->minimum(), 0);
    EXPECT_EQ(progress.Position(), 0);
}

TEST_F(WindowTest, TextsOfTheControlsForTheOperations) {
    const auto form = open();
    // A different text for each field, so that a field copied into the wrong member is noticed.
    form->E_planogram->setText("p");
    form->E_sklad->setText("s");
    form->E_price->setText("c");
    form->E_result->setText("r");
    form->E_dirData->setText("d1");
    form->E_dirData2->setText("d2");
    form->E_resultList->setText("rl");
    form->E_resultRange->setText("rr");
    form->CBDate->setCurrentIndex(0);
    form->L_Formula->addItem("C>1=>2");
    form->FormulaColors = {255};
    const operations::WindowTexts t = form->Texts();
    EXPECT_EQ(t.E_planogram, "p");
    EXPECT_EQ(t.E_sklad, "s");
    EXPECT_EQ(t.E_price, "c");
    EXPECT_EQ(t.E_result, "r");
    EXPECT_EQ(t.E_dirData, "d1");
    EXPECT_EQ(t.E_dirData2, "d2");
    EXPECT_EQ(t.E_resultList, "rl");
    EXPECT_EQ(t.E_resultRange, "rr");
    // The dates were not touched, so these are the ones the window starts with on the fixture's
    // clock: yesterday, today, a week ago and today.
    EXPECT_EQ(t.DateOne, "29.02.2024");
    EXPECT_EQ(t.DateTwo, "01.03.2024");
    EXPECT_EQ(t.DateStart, "23.02.2024");
    EXPECT_EQ(t.DateFinish, "01.03.2024");
    EXPECT_EQ(t.CBDate, ".xls");
    // Only CBDate was changed above, yet the second list gives the same extension: the two follow
    // each other while the window is open, not just after a restart.
    EXPECT_EQ(t.CBDate2, ".xls");
    // Formulas and colours are handed over as two lists that belong together by position, the
    // first colour to the first formula.
    EXPECT_EQ(t.formulas, std::vector<std::string>{"C>1=>2"});
    EXPECT_EQ(t.formulaColors, std::vector<std::int32_t>{255});
}

}  // namespace
}  // namespace apptest

#include "MainWindowTest.moc"
