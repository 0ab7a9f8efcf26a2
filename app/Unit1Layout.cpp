// TForm1's controls: built at their design pixels on the four pages, and
// laid out again when the window is resized or a date caption grows.

#include "Unit1.h"

#include "app/ColorValue.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>

#include <algorithm>
#include <functional>

namespace app {

namespace {

const char* const kWorkbookFilter = "Excel (*.xls *.xlsm *.xlsx)";
const QColor kMaroon(0x80, 0x00, 0x00);

// The formula list: a selection moved by a key (arrows, Home, End, a typed
// letter) shows its line as a click on it does.
class FormulaList : public QListWidget {
public:
    using QListWidget::QListWidget;
    // May be left empty. It is called after the list has handled the key, so the handler reads the
    // new selection.
    std::function<void()> selectionMovedByKey;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        // Compared with the selection after the key, so a key that moves nothing (Up on the
        // selected first line) does not call the hook. The hook copies the line into E_Formula and
        // would overwrite a formula being typed there.
        const QList<QListWidgetItem*> before = selectedItems();
        QListWidget::keyPressEvent(event);
        if (selectionMovedByKey && selectedItems() != before) selectionMovedByKey();
    }
};

}  // namespace

// The page owns the label through Qt's parent link. No layout manager sizes it, so adjustSize fits
// it to the caption here. Labels are not put into anchored_, so layOut leaves them where they are.
QLabel* TForm1::label(QWidget* page, const char* name, int left, int top, const QString& caption) {
    auto* l = new QLabel(caption, page);
    l->setObjectName(QString::fromLatin1(name));
    l->move(left, top);
    l->adjustSize();
    return l;
}

// Records the design rectangle beside the widget, because layOut works from that rectangle and not
// from the current geometry. A widget made without this method or button() has to be added to
// anchored_ by hand, as L_Formula is.
QLineEdit* TForm1::edit(QWidget* page, const char* name, QRect geometry, Anchor anchor) {
    auto* e = new QLineEdit(page);
    e->setObjectName(QString::fromLatin1(name));
    e->setGeometry(geometry);
    anchored_.push_back({e, geometry, anchor});
    return e;
}

QPushButton* TForm1::button(QWidget* page, const char* name, QRect geometry, const QString& caption, Anchor anchor) {
    auto* b = new QPushButton(caption, page);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(geometry);
    b->setAutoDefault(false);
    anchored_.push_back({b, geometry, anchor});
    return b;
}

DateLabel* TForm1::dateLabel(QWidget* page, const char* name, int left, int top) {
    auto* d = new DateLabel(page);
    d->setObjectName(QString::fromLatin1(name));
    d->move(left, top);
    return d;
}

QComboBox* TForm1::extensionList(QWidget* page, const char* name, int left, int top) {
    auto* c = new QComboBox(page);
    c->setObjectName(QString::fromLatin1(name));
    c->addItems({QStringLiteral(".xls"), QStringLiteral(".xlsm"), QStringLiteral(".xlsx")});
    // Index 2 is .xlsx, the choice until another is set.
    c->setCurrentIndex(2);
    c->setGeometry(left, top, 60, 23);
    // Never shown: the choice comes from the settings file.
    c->hide();
    return c;
}

// Makes the four empty pages before their contents, since the create...Page methods take a page as
// the parent of their controls. Those methods also fill anchored_ and dateRows_, so layOut,
// layOutDateRows and setFocusOrder have their widgets only once this has run.
void TForm1::createControls() {
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->setGeometry(8, 9, 310, 252);

    // Made without a parent; addTab below hands the pages to the tab control, which then owns
    // them. The tabs stand in the order of the addTab calls (3, 4, 1, 2), not of the numbers in
    // the names.
    TabSheet3 = new QWidget;
    TabSheet3->setObjectName(QStringLiteral("TabSheet3"));
    TabSheet4 = new QWidget;
    TabSheet4->setObjectName(QStringLiteral("TabSheet4"));
    TabSheet1 = new QWidget;
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    TabSheet2 = new QWidget;
    TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
    PageControl1->addTab(TabSheet3, QStringLiteral("Диапазон"));
    PageControl1->addTab(TabSheet4, QStringLiteral("Формулы"));
    PageControl1->addTab(TabSheet1, QStringLiteral("Планограмма"));
    PageControl1->addTab(TabSheet2, QStringLiteral("Склад"));

    createRangePage();
    createFormulaPage();
    createPlanogramPage();
    createStockPage();
    PageControl1->setCurrentWidget(TabSheet3);

    PB = new QProgressBar(this);
    PB->setObjectName(QStringLiteral("PB"));
    PB->setRange(0, 100);
    PB->setValue(0);
    PB->setTextVisible(false);

    OpenXls.Filter = QString::fromLatin1(kWorkbookFilter);
    OpenXls.DefaultExt = QStringLiteral(".xls");
    SaveXls.Filter = QString::fromLatin1(kWorkbookFilter);
    SaveXls.DefaultExt = QStringLiteral(".xlsx");
    ColorDlg.Color = 0;
    ColorDlg.CustomColors.assign(kCustomColors.begin(), kCustomColors.end());
}

void TForm1::createRangePage() {
    QWidget* p = TabSheet3;
    Label8 = label(p, "Label8", 10, 9, QStringLiteral("файл цен:"));
    E_price = edit(p, "E_price", {8, 32, 250, 23});
    Button9 = button(p, "Button9", {266, 32, 33, 20}, QStringLiteral("..."), Anchor::Right);
    Label11 = label(p, "Label11", 10, 59, QStringLiteral("Каталог в котором размещаются файлы продаж:"));
    E_dirData2 = edit(p, "E_dirData2", {8, 80, 250, 23});
    Button10 = button(p, "Button10", {266, 79, 33, 20}, QStringLiteral("..."), Anchor::Right);
    Label9 = label(p, "Label9", 10, 116, QStringLiteral("Сравнивать от"));
    DateStart = dateLabel(p, "DateStart", 94, 116);
    Label10 = label(p, "Label10", 155, 116, QStringLiteral("по"));
    DateFinish = dateLabel(p, "DateFinish", 174, 116);
    // The left edges are taken while the widgets still stand at their design places, and are the
    // lower limit in layOutDateRows. The entries must run from left to right, as each is placed
    // after the one before it.
    dateRows_.push_back({{DateStart, DateStart->x()}, {Label10, Label10->x()}, {DateFinish, DateFinish->x()}});
    CBDate2 = extensionList(p, "CBDate2", 240, 112);
    Label12 = label(p, "Label12", 10, 144, QStringLiteral("файл для сохранения результата:"));
    E_resultRange = edit(p, "E_resultRange", {8, 164, 250, 23});
    Button11 = button(p, "Button11", {266, 164, 33, 20}, QStringLiteral("..."), Anchor::Right);
    Button12 = button(p, "Button12", {8, 192, 260, 25}, QStringLiteral("Сформировать файл изменений"));
}

void TForm1::createFormulaPage() {
    QWidget* p = TabSheet4;
    Label19 = label(p, "Label19", 4, 7, QStringLiteral("Доступные элементы формул (подсказка при наведении)"));
    Label19->setWordWrap(true);
    // Replaces the one-line size that label() gave: the text wraps at 176 pixels, and 7 + 32 = 39
    // ends the box where the row of elements starts.
    Label19->setGeometry(4, 7, 176, 32);

    // One row of the table below. `field` is the address of the member that receives the label, so
    // the loop can both build the label and store it.
    struct Element {
        QLabel** field;
        const char* name;
        int left;
        const char* caption;
        const char* hint;
    };
    // The left edges are set by hand: 16 pixels on after a caption of one character, 24 after one
    // of two, as with "<" at 84, "<=" at 100 and ">" at 124. An element put in between shifts
    // those after it.
    const Element elements[] = {
        {&Label13, "Label13", 4, "C", "Осталось на складе"},
        {&Label14, "Label14", 20, "R", "Цена за ед. товара"},
        {&Label15, "Label15", 36, "S", "Коэффициент от общей суммы на складе"},
        {&Label17, "Label17", 52, "P", "Коэффициент от общей стоимости проданного"},
        {&Label22, "Label22", 68, ",", "Логическое \"И\""},
        {&Label18, "Label18", 84, "<", "если левое значение меньше правого"},
        {&Label21, "Label21", 100, "<=", "если левое значение меньше или равно правому"},
        {&Label26, "Label26", 124, ">", "если левое значение больше правого"},
        {&Label27, "Label27", 140, ">=", "если левое значение больше или равно правому"},
        {&Label28, "Label28", 164, "=", "если левое значение равно правому"},
        {&Label29, "Label29", 180, "<>", "если левое значение не равно правому"},
        {&Label24, "Label24", 204, "=>", "завершение формулы, на сколько % снизить(-) или увеличить цену"},
    };
    for (const Element& e : elements) {
        QLabel* l = label(p, e.name, e.left, 39, QString::fromUtf8(e.caption));
        QFont bold = l->font();
        bold.setBold(true);
        l->setFont(bold);
        QPalette maroon = l->palette();
        maroon.setColor(QPalette::WindowText, kMaroon);
        l->setPalette(maroon);
        l->setToolTip(QString::fromUtf8(e.hint));
        // Measured again because label() sized the text for the normal font, and bold text is
        // usually wider.
        l->adjustSize();
        *e.field = l;
    }
    Label23 = label(p, "Label23", 4, 55, QStringLiteral("Можно сравнивать с числами"));

    auto* list = new FormulaList(p);
    // Runs the same handler as a click, so moving by keys also fills E_Formula and recolours the
    // swatch.
    list->selectionMovedByKey = [this] { runHandler(&TForm1::L_FormulaClick); };
    L_Formula = list;
    L_Formula->setObjectName(QStringLiteral("L_Formula"));
    L_Formula->setGeometry(8, 79, 253, 112);
    anchored_.push_back({L_Formula, L_Formula->geometry(), Anchor::Stretch});

    Button15 = button(p, "Button15", {268, 79, 25, 22}, QStringLiteral("↑"), Anchor::Right);
    Button15->setToolTip(QStringLiteral("Переместить наверх"));
    Button16 = button(p, "Button16", {268, 103, 25, 22}, QStringLiteral("↓"), Anchor::Right);
    Button16->setToolTip(QStringLiteral("Переместить вниз"));

    // The colour swatch: an edit box that is never typed into.
    Btn = edit(p, "Btn", {270, 127, 23, 23}, Anchor::Right);
    Btn->setReadOnly(true);
    Btn->setCursor(Qt::PointingHandCursor);
    // Base is the role a line edit fills its background with, and the one setSwatch changes later.
    // Changing a copy of the current palette keeps its other colours.
    QPalette yellow = Btn->palette();
    yellow.setColor(QPalette::Base, ColorFromValue(SettingsFile::kDefaultColor));
    Btn->setPalette(yellow);

    Button14 = button(p, "Button14", {268, 151, 25, 22}, QStringLiteral("-"), Anchor::Right);
    Button14->setToolTip(QStringLiteral("Удалить формулу"));
    Button13 = button(p, "Button13", {268, 175, 25, 22}, QStringLiteral("+"), Anchor::Right);
    Button13->setToolTip(QStringLiteral("Добавить формулу"));
    Button17 = button(p, "Button17", {268, 199, 25, 22}, QStringLiteral("="), Anchor::Right);
    Button17->setToolTip(QStringLiteral("Изменить формулу"));
    // Ends at 9 + 252 = 261, the right edge of the list above (8 + 253), so the two have to widen
    // alike to stay in line.
    E_Formula = edit(p, "E_Formula", {9, 198, 252, 23});
    E_Formula->setToolTip(
        QStringLiteral("Дробную часть пишите через точку (=>-2.5): запятая разделяет условия, и "
                       "формула C>0=>-2,5 не возьмёт ни одного товара"));
}

void TForm1::createPlanogramPage() {
    QWidget* p = TabSheet1;
    Label1 = label(p, "Label1", 10, 9, QStringLiteral("файл с планограммой витрины:"));
    E_planogram = edit(p, "E_planogram", {8, 32, 250, 23});
    Button1 = button(p, "Button1", {266, 32, 33, 20}, QStringLiteral("..."), Anchor::Right);
    Label2 = label(p, "Label2", 11, 59, QStringLiteral("файл с таблицей хранимого на складе:"));
    E_sklad = edit(p, "E_sklad", {8, 80, 250, 23});
    Button2 = button(p, "Button2", {266, 80, 33, 20}, QStringLiteral("..."), Anchor::Right);
    Label3 = label(p, "Label3", 10, 108, QStringLiteral("файл выходного документа планограммы:"));
    E_result = edit(p, "E_result", {8, 128, 250, 23});
    Button4 = button(p, "Button4", {266, 128, 33, 20}, QStringLiteral("..."), Anchor::Right);
    Button3 = button(p, "Button3", {8, 168, 260, 25}, QStringLiteral("Оставить на витрине имеющийся товар"));
    Button5 = button(p, "Button5", {8, 192, 260, 25}, QStringLiteral("Заполнить пустые места товаром"));
    // Enabled only by a keep-goods run that emptied a place.
    Button5->setEnabled(false);
}

void TForm1::createStockPage() {
    QWidget* p = TabSheet2;
    Label4 = label(p, "Label4", 10, 9, QStringLiteral("каталог в котором размещаются файлы склада:"));
    E_dirData = edit(p, "E_dirData", {8, 32, 250, 23});
    Button7 = button(p, "Button7", {266, 32, 33, 20}, QStringLiteral("..."), Anchor::Right);
    Label5 = label(p, "Label5", 8, 72, QStringLiteral("Сравнить за:"));
    DateOne = dateLabel(p, "DateOne", 82, 72);
    Label7 = label(p, "Label7", 146, 72, QStringLiteral("и"));
    DateTwo = dateLabel(p, "DateTwo", 162, 72);
    dateRows_.push_back({{DateOne, DateOne->x()}, {Label7, Label7->x()}, {DateTwo, DateTwo->x()}});
    CBDate = extensionList(p, "CBDate", 236, 68);
    Label6 = label(p, "Label6", 10, 108, QStringLiteral("файл выходного документа изменений:"));
    E_resultList = edit(p, "E_resultList", {8, 128, 250, 23});
    Button8 = button(p, "Button8", {266, 127, 33, 20}, QStringLiteral("..."), Anchor::Right);
    Button6 = button(p, "Button6", {8, 192, 260, 25}, QStringLiteral("Показать изменения на складе"));
}

// Links neighbours within a page: setTabOrder puts its second widget after the first, so seven
// widgets take six calls. The order is not that of creation; Button4, for one, comes before
// E_result. The controls must exist, so this runs after createControls.
void TForm1::setFocusOrder() {
    const std::vector<std::vector<QWidget*>> pages = {
        {E_price, Button9, E_dirData2, Button10, E_resultRange, Button11, Button12},
        {Button13, Button14, Button15, Button16, L_Formula, Button17, E_Formula, Btn},
        {E_planogram, Button1, E_sklad, Button2, Button4, E_result, Button5, Button3},
        {Button6, Button7, E_dirData, Button8, E_resultList},
    };
    for (const auto& order : pages)
        for (size_t i = 1; i < order.size(); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
    // E_price is on TabSheet3, the page createControls leaves open.
    E_price->setFocus();
}

// The edit boxes, the tab control and the formula list widen with the
// window; the "..." buttons, the small formula buttons and the swatch keep
// their distance to the right edge.
void TForm1::layOut() {
    // Negative when the window is narrower than the design. At 100 pixels wider, L_Formula goes
    // from 253 to 353 wide and Button9 from 266 to 366. Each pass starts from the design
    // rectangles, so repeated resizing does not add up.
    const int widen = width() - kDesignWidth;
    PageControl1->setGeometry(8, 9, 310 + widen, 252 + height() - kDesignHeight);
    PB->setGeometry(0, height() - 26, width(), 26);
    for (const Anchored& a : anchored_) {
        QRect r = a.design;
        if (a.anchor == Anchor::Stretch) r.setWidth(r.width() + widen);
        if (a.anchor == Anchor::Right) r.translate(widen, 0);
        a.widget->setGeometry(r);
    }
}

void TForm1::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A resize can arrive before createControls has made the tab control; there is nothing to
    // place then.
    if (PageControl1) layOut();
}

// The design leaves room for a dd.MM.yyyy date; a longer short date (the C
// locale's "d MMM yyyy") pushes the texts after it on instead of running into
// them. The gap is the design's tightest, between a date and "по", so dates
// that fit keep every text at its design place.
void TForm1::layOutDateRows() {
    constexpr int kGap = 4;
    // With DateStart at 94 and 70 pixels wide, 94 + 70 + 4 = 168 passes Label10's design edge of
    // 155, so Label10 moves to 168. If Label10 is 14 wide, DateFinish goes to 168 + 14 + 4 = 186
    // instead of 174. With DateStart 57 wide the sum is 155 and Label10 stays. The first widget of
    // a row is not moved.
    for (const std::vector<Placed>& row : dateRows_) {
        for (std::size_t i = 1; i < row.size(); ++i) {
            const QWidget* before = row[i - 1].widget;
            QWidget* w = row[i].widget;
            // before->x() is already the new place, so a push carries on along the row. Taking the
            // larger value also brings a text back to its design place when the date gets shorter.
            // The widths are read as they are now, so a changed label must have its new size
            // before this runs.
            w->move(std::max(row[i].left, before->x() + before->width() + kGap), w->y());
        }
    }
}

}  // namespace app
