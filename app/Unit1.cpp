#include "Unit1.h"

#include "app/ColorValue.h"
#include "app/PickerPath.h"
#include "excel/ExcelCom.h"
#include "excel/RunFrame.h"
#include "formula/PriceUpdate.h"
#include "operations/KeepGoodsInStock.h"
#include "operations/RangeReport.h"
#include "operations/WarehouseChangeReport.h"
#include "tables/RegionalFormat.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace app {

namespace {

const char* const kErrorCaption = "Ошибка";
const char* const kWorkbookFilter = "Excel (*.xls *.xlsm *.xlsx)";
const QColor kMaroon(0x80, 0x00, 0x00);

QString quoted(const QString& text) { return u'"' + text + u'"'; }

// What a failed save of the settings left, in the box's last line.
QString whatIsKept(SettingsFile::Left left) {
    switch (left) {
    case SettingsFile::Left::PreviousFile:
        return QStringLiteral("Файл настроек остался прежним; настройки этого сеанса не сохранены.");
    case SettingsFile::Left::NoFile:
        return QStringLiteral("Файл настроек не создан; настройки этого сеанса не сохранены.");
    case SettingsFile::Left::DamagedFile: break;
    }
    return QStringLiteral("Файл настроек мог остаться неполным: проверьте его перед следующим запуском.");
}

QString shortDate(QDate date) { return QString::fromStdString(tables::FormatShortDate(date, QLocale())); }

// The date a caption shows, read as the range loading reads it.
std::optional<QDate> captionDate(const QString& caption) {
    try {
        return tables::ParseShortDate(caption.toStdString(), QLocale());
    } catch (const tables::ConversionError&) {
        return std::nullopt;
    }
}

// The selected line of a list, -1 without one. The current row is no
// substitute: it stays set when no line is shown selected (after a click on
// the empty part of the list, a Ctrl+click, or on taking the focus).
int selectedRow(const QListWidget* list) {
    const QList<QListWidgetItem*> selected = list->selectedItems();
    return selected.isEmpty() ? -1 : list->row(selected.front());
}

// The formula list: a selection moved by a key (arrows, Home, End, a typed
// letter) shows its line as a click on it does.
class FormulaList : public QListWidget {
public:
    using QListWidget::QListWidget;
    std::function<void()> selectionMovedByKey;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        const QList<QListWidgetItem*> before = selectedItems();
        QListWidget::keyPressEvent(event);
        if (selectionMovedByKey && selectedItems() != before) selectionMovedByKey();
    }
};

// Keys that edit or move in a line edit rather than type a character. Some
// carry a control character as their text (Delete gives "\x7f" on X11), which
// the formula filter would take for a typed one.
bool isEditingKey(int key) {
    switch (key) {
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End: return true;
    default: return false;
    }
}

MessageIcon iconOf(excel::DialogType type) {
    switch (type) {
    case excel::DialogType::Warning: return MessageIcon::Warning;
    case excel::DialogType::Error: return MessageIcon::Error;
    case excel::DialogType::Confirmation: return MessageIcon::Question;
    }
    return MessageIcon::Warning;
}

}  // namespace

TForm1::TForm1(const Clock& clock, const QString& workingDirectory, QWidget* parent)
    : QWidget(parent),
      clock_(clock),
      workingDirectory_(workingDirectory.isEmpty() ? QDir::toNativeSeparators(QDir::currentPath()) : workingDirectory),
      settings_(QDir(workingDirectory_).filePath(QString::fromLatin1(kSettingsFileName))),
      log_(clock) {
    setObjectName(QStringLiteral("Form1"));
#ifndef _WIN32
    // The pages are placed to the pixel for a compact font like the Windows
    // default; the usual Linux default font is too wide for them (labels
    // would run into the dates beside them and the tabs would not fit).
    // Without a condensed face installed, the stretch is synthesised.
    QFont compact(QStringLiteral("DejaVu Sans"));
    compact.setStyleHint(QFont::SansSerif);
    compact.setPixelSize(11);
    compact.setStretch(QFont::SemiCondensed);
    setFont(compact);
#endif
    setWindowTitle(QStringLiteral("Планограмма"));
    // Width free above the design width, height fixed.
    setMinimumSize(kDesignWidth, kDesignHeight);
    setMaximumHeight(kDesignHeight);
    resize(kDesignWidth, kDesignHeight);

    createControls();
    setFocusOrder();
    connectHandlers();
    layOut();

    if (const QScreen* desktop = screen()) {
        QRect frame(QPoint(), size());
        frame.moveCenter(desktop->availableGeometry().center());
        move(frame.topLeft());
    }

    FormCreate();
}

TForm1::~TForm1() = default;

// ---------------------------------------------------------------------------
// Controls

QLabel* TForm1::label(QWidget* page, const char* name, int left, int top, const QString& caption) {
    auto* l = new QLabel(caption, page);
    l->setObjectName(QString::fromLatin1(name));
    l->move(left, top);
    l->adjustSize();
    return l;
}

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
    c->setCurrentIndex(2);
    c->setGeometry(left, top, 60, 23);
    // Never shown: the choice comes from the settings file.
    c->hide();
    return c;
}

void TForm1::createControls() {
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->setGeometry(8, 9, 310, 252);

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
    Label19->setGeometry(4, 7, 176, 32);

    struct Element {
        QLabel** field;
        const char* name;
        int left;
        const char* caption;
        const char* hint;
    };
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
        l->adjustSize();
        *e.field = l;
    }
    Label23 = label(p, "Label23", 4, 55, QStringLiteral("Можно сравнивать с числами"));

    auto* list = new FormulaList(p);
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
    QPalette yellow = Btn->palette();
    yellow.setColor(QPalette::Base, ColorFromValue(SettingsFile::kDefaultColor));
    Btn->setPalette(yellow);

    Button14 = button(p, "Button14", {268, 151, 25, 22}, QStringLiteral("-"), Anchor::Right);
    Button14->setToolTip(QStringLiteral("Удалить формулу"));
    Button13 = button(p, "Button13", {268, 175, 25, 22}, QStringLiteral("+"), Anchor::Right);
    Button13->setToolTip(QStringLiteral("Добавить формулу"));
    Button17 = button(p, "Button17", {268, 199, 25, 22}, QStringLiteral("="), Anchor::Right);
    Button17->setToolTip(QStringLiteral("Изменить формулу"));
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

void TForm1::setFocusOrder() {
    const std::vector<std::vector<QWidget*>> pages = {
        {E_price, Button9, E_dirData2, Button10, E_resultRange, Button11, Button12},
        {Button13, Button14, Button15, Button16, L_Formula, Button17, E_Formula, Btn},
        {E_planogram, Button1, E_sklad, Button2, Button4, E_result, Button5, Button3},
        {Button6, Button7, E_dirData, Button8, E_resultList},
    };
    for (const auto& order : pages)
        for (size_t i = 1; i < order.size(); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
    E_price->setFocus();
}

void TForm1::connectHandlers() {
    const auto click = [this](QPushButton* b, void (TForm1::*handler)()) {
        connect(b, &QPushButton::clicked, this, [this, handler] { runHandler(handler); });
    };
    click(Button1, &TForm1::Button1Click);
    click(Button2, &TForm1::Button2Click);
    click(Button4, &TForm1::Button4Click);
    click(Button7, &TForm1::Button7Click);
    click(Button8, &TForm1::Button8Click);
    click(Button9, &TForm1::Button9Click);
    click(Button10, &TForm1::Button10Click);
    click(Button11, &TForm1::Button11Click);
    click(Button3, &TForm1::Button3Click);
    click(Button5, &TForm1::Button5Click);
    click(Button6, &TForm1::Button6Click);
    click(Button12, &TForm1::Button12Click);
    click(Button13, &TForm1::Button13Click);
    click(Button14, &TForm1::Button14Click);
    click(Button15, &TForm1::Button15Click);
    click(Button16, &TForm1::Button16Click);
    click(Button17, &TForm1::Button17Click);

    const auto dateClick = [this](DateLabel* l, void (TForm1::*handler)()) {
        connect(l, &DateLabel::clicked, this, [this, handler] { runHandler(handler); });
    };
    dateClick(DateOne, &TForm1::DateOneClick);
    dateClick(DateTwo, &TForm1::DateTwoClick);
    dateClick(DateStart, &TForm1::DateStartClick);
    dateClick(DateFinish, &TForm1::DateFinishClick);

    connect(CBDate, &QComboBox::currentIndexChanged, this, [this] { CBDateChange(); });
    connect(CBDate2, &QComboBox::currentIndexChanged, this, [this] { CBDate2Change(); });
    connect(L_Formula, &QListWidget::clicked, this, [this] { runHandler(&TForm1::L_FormulaClick); });

    E_Formula->installEventFilter(this);
    // What no key press shows (a paste, an input method's text, a character
    // beyond U+FFFF) is judged once it is in the box: textEdited comes before
    // textChanged, so `shown` still holds the text before the edit.
    auto shown = std::make_shared<QString>();
    connect(E_Formula, &QLineEdit::textChanged, this, [this, shown] { *shown = E_Formula->text(); });
    connect(E_Formula, &QLineEdit::textEdited, this, [this, shown](const QString& now) {
        const formula::FilteredEdit kept = formula::FilterFormulaEdit(shown->toStdU32String(), now.toStdU32String());
        const QString text = QString::fromStdU32String(kept.text);
        if (text == now) return;
        E_Formula->setText(text);
        E_Formula->setCursorPosition(
            static_cast<int>(QString::fromStdU32String(kept.text.substr(0, kept.cursor)).size()));
    });
    Btn->installEventFilter(this);
}

// The edit boxes, the tab control and the formula list widen with the
// window; the "..." buttons, the small formula buttons and the swatch keep
// their distance to the right edge.
void TForm1::layOut() {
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
    if (PageControl1) layOut();
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == E_Formula && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Only typed characters go through the filter: focus moves, editing
        // and cursor keys and shortcuts (copy, paste, select all) keep working.
        if (key->text().size() != 1 || key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab ||
            isEditingKey(key->key()) || (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
            return false;
        const QChar typed = key->text().front();
        QChar filtered = typed;
        E_FormulaKeyPress(filtered);
        if (filtered.isNull()) return true;
        if (filtered == typed) return false;
        E_Formula->insert(QString(filtered));
        return true;
    }
    if (watched == Btn) {
        if (event->type() == QEvent::FocusIn) runHandler(&TForm1::BtnEnter);
        if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            runHandler(&TForm1::BtnClick);
    }
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------
// Window creation and close

void TForm1::FormCreate() {
    settingsReadable_ = settings_.Load();
    const Settings s = settings_.Read(workingDirectory_);

    E_planogram->setText(s.Planogram);
    E_sklad->setText(s.Sklad);
    E_price->setText(s.Price);
    SaveXls.DefaultExt = s.DefExt;
    E_result->setText(s.ResultPlanogram);
    E_resultList->setText(s.ResultSklad);
    E_resultRange->setText(s.ResultRange);

    setDateLabels();

    E_dirData->setText(s.Dir);
    E_dirData2->setText(s.DirReport);
    // Out of range keeps the design choice; -1 leaves both lists empty.
    if (s.DefExtHistory >= -1 && s.DefExtHistory < CBDate->count()) CBDate->setCurrentIndex(s.DefExtHistory);
    CBDate2->setCurrentIndex(CBDate->currentIndex());
    L_Formula->clear();
    L_Formula->addItems(s.Formulas);
    FormulaColors = s.FormulaColors;
    keepOfficeReady_ = s.KeepOfficeReady;
    // Once the event loop runs, that is once the window shows.
    QTimer::singleShot(0, this, [this] { prepareServer(); });

    std::optional<QString> logProblem;  // why the log cannot be written
    try {
        log_.Open(workingDirectory_);
    } catch (const LogError& e) {
        logProblem = e.reason();
    }
    Tables.RangeReady = false;
    try {
        WriteLog("Open program");
    } catch (const LogError& e) {
        logProblem = e.reason();
        log_.Close();
    }

    // Without a log the program still runs; the user is told once.
    if (logProblem) {
        const QString path = QDir(workingDirectory_).filePath(QString::fromLatin1(kLogFileName));
        const QString& reason = *logProblem;
        ShowMessage(this, QString::fromUtf8(kErrorCaption),
                    "Не удалось открыть журнал обработки " + quoted(QDir::toNativeSeparators(path)) +
                        ".\r\nПричина: " + reason + "\r\nПрограмма продолжит работу, но журнал вестись не будет.",
                    MessageIcon::Warning);
    }
    if (!settingsReadable_) {
        const QString path = QDir::toNativeSeparators(settings_.path());
        reportProblem(
            "Не удалось прочитать файл настроек " + quoted(path) + ".\r\nПричина: " + settings_.errorReason().russian +
                "\r\nПрограмма запущена с настройками по умолчанию; при закрытии файл "
                "настроек не будет перезаписан.",
            "Settings file " + quoted(path).toStdString() + " not read: " + settings_.errorString().toStdString());
    }
}

void TForm1::FormClose() {
    // A file that could not be read is never replaced: its formulas and any
    // foreign sections would be lost. The file is read again first: another
    // program may have added to it while the window was open.
    if (settingsReadable_) {
        if (!settings_.Rewrite(currentSettings())) {
            const QString path = QDir::toNativeSeparators(settings_.path());
            reportProblem(
                "Не удалось сохранить файл настроек " + quoted(path) +
                    ".\r\nПричина: " + settings_.errorReason().russian + "\r\n" + whatIsKept(settings_.left()),
                "Settings file " + quoted(path).toStdString() + " not saved: " + settings_.errorString().toStdString());
        }
    }
    try {
        WriteLog("Close program");
    } catch (const LogError&) {
        // Nothing more to tell at the very end; the file is closed below.
    }
    log_.Close();
}

Settings TForm1::currentSettings() const {
    Settings s;
    s.Planogram = E_planogram->text();
    s.Sklad = E_sklad->text();
    s.Dir = E_dirData->text();
    s.DirReport = E_dirData2->text();
    s.Price = E_price->text();
    s.DefExtHistory = CBDate->currentIndex();
    s.ResultPlanogram = E_result->text();
    s.ResultSklad = E_resultList->text();
    s.ResultRange = E_resultRange->text();
    s.DefExt = SaveXls.DefaultExt;
    for (int i = 0; i < L_Formula->count(); ++i) s.Formulas.append(L_Formula->item(i)->text());
    s.FormulaColors = FormulaColors;
    return s;
}

void TForm1::closeEvent(QCloseEvent* event) {
    if (!closed_) {
        closed_ = true;
        FormClose();
    }
    event->accept();
}

void TForm1::setDateLabels() {
    const QDate today = clock_.now().date();
    DateOne->setText(shortDate(today.addDays(-1)));
    DateTwo->setText(shortDate(today));
    DateStart->setText(shortDate(today.addDays(-7)));
    DateFinish->setText(shortDate(today));
    for (DateLabel* d : {DateOne, DateTwo, DateStart, DateFinish}) d->adjustSize();
    layOutDateRows();
}

// The design leaves room for a dd.MM.yyyy date; a longer short date (the C
// locale's "d MMM yyyy") pushes the texts after it on instead of running into
// them. The gap is the design's tightest, between a date and "по", so dates
// that fit keep every text at its design place.
void TForm1::layOutDateRows() {
    constexpr int kGap = 4;
    for (const std::vector<Placed>& row : dateRows_) {
        for (std::size_t i = 1; i < row.size(); ++i) {
            const QWidget* before = row[i - 1].widget;
            QWidget* w = row[i].widget;
            w->move(std::max(row[i].left, before->x() + before->width() + kGap), w->y());
        }
    }
}

// ---------------------------------------------------------------------------
// Reporting, shell and progress

void TForm1::WriteLog(const std::string& text) {
    // Without a log (it could not be opened) lines are dropped.
    if (!log_.isOpen()) return;
    log_.Write(text);
}

void TForm1::ReportError(const std::string& boxText, const std::string& logText, excel::DialogType type) {
    ReportWithReason(boxText, logText, {}, type);
}

void TForm1::ReportWithReason(const std::string& boxText, const std::string& logText, const std::string& reason,
                              excel::DialogType type) {
    WriteLog(logText);
    excel::LogReason(*this, logText, reason);
    ShowMessage(this, QString::fromUtf8(kErrorCaption), QString::fromStdString(boxText), iconOf(type));
}

void TForm1::reportProblem(const QString& boxText, const std::string& logText) {
    try {
        WriteLog(logText);
    } catch (const LogError&) {
        // The box below still tells the user.
    }
    ShowMessage(this, QString::fromUtf8(kErrorCaption), boxText, MessageIcon::Warning);
}

void TForm1::runHandler(void (TForm1::*handler)()) {
    std::string box;
    std::string logText;
    try {
        (this->*handler)();
        return;
    } catch (const std::exception& e) {
        box = std::string("В ходе выполнения произошла ошибка:\r\n") + e.what();
        logText = std::string("ERROR!!!  ") + e.what();
    } catch (...) {
        box = "В ходе выполнения произошла ошибка";
        logText = "ERROR!!!  unknown error";
    }
    try {
        ReportError(box, logText, excel::DialogType::Error);
    } catch (const LogError&) {
        // The log itself failed (it writes first): the box still tells the
        // user, and nothing escapes into the event loop.
        ShowMessage(this, QString::fromUtf8(kErrorCaption), QString::fromStdString(box), MessageIcon::Error);
    }
}

void TForm1::ShellOpen(const std::string& utf8Path) {
    // A local file URL: the text is a path, whatever it looks like.
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(utf8Path)));
}

bool TForm1::CheckPath(const std::string& path, bool isDirectory) { return excel::CheckPath(*this, path, isDirectory); }

// A maximum below 0 (a range that ends before it starts) would pull the
// bar's minimum down with it.
void TForm1::SetMax(int maximum) { PB->setMaximum(std::max(maximum, 0)); }

void TForm1::SetPosition(int position) {
    // Kept inside the range, as a position beyond it would be ignored.
    const int value = std::clamp(position, PB->minimum(), PB->maximum());
    if (value == PB->value()) return;
    PB->setValue(value);
    // Operations run on this thread without returning to the event loop.
    PB->repaint();
}

int TForm1::Position() const { return PB->value(); }

void TForm1::SetButton5Enabled(bool enabled) { Button5->setEnabled(enabled); }

operations::WindowTexts TForm1::Texts() const {
    operations::WindowTexts t;
    t.E_planogram = E_planogram->text().toStdString();
    t.E_sklad = E_sklad->text().toStdString();
    t.E_price = E_price->text().toStdString();
    t.E_result = E_result->text().toStdString();
    t.E_dirData = E_dirData->text().toStdString();
    t.E_dirData2 = E_dirData2->text().toStdString();
    t.E_resultList = E_resultList->text().toStdString();
    t.E_resultRange = E_resultRange->text().toStdString();
    t.DateOne = DateOne->text().toStdString();
    t.DateTwo = DateTwo->text().toStdString();
    t.DateStart = DateStart->text().toStdString();
    t.DateFinish = DateFinish->text().toStdString();
    t.CBDate = CBDate->currentText().toStdString();
    t.CBDate2 = CBDate2->currentText().toStdString();
    for (int i = 0; i < L_Formula->count(); ++i) t.formulas.push_back(L_Formula->item(i)->text().toStdString());
    t.formulaColors = FormulaColors;
    return t;
}

// ---------------------------------------------------------------------------
// Pickers

void TForm1::pickFile(QLineEdit* target, FileDialog& dialog) {
    const PickerPath split = SplitPickerPath(target->text());
    dialog.InitialDir = split.directory;
    dialog.FileName = split.fileName;
    if (dialog.Execute(this)) target->setText(dialog.FileName);
}

void TForm1::pickDirectory(QLineEdit* target) {
    DirDlg.FileName = target->text();
    if (DirDlg.Execute(this)) target->setText(DirDlg.FileName);
}

bool TForm1::pickDate(DateLabel* target) {
    const QDate today = clock_.now().date();
    ClndrDlg.Date = captionDate(target->text()).value_or(today);
    if (!ClndrDlg.Execute(this)) return false;
    target->setText(shortDate(ClndrDlg.Date));
    target->adjustSize();
    layOutDateRows();
    return true;
}

void TForm1::Button1Click() { pickFile(E_planogram, OpenXls); }
void TForm1::Button2Click() { pickFile(E_sklad, OpenXls); }
void TForm1::Button9Click() { pickFile(E_price, OpenXls); }
void TForm1::Button4Click() { pickFile(E_result, SaveXls); }
void TForm1::Button8Click() { pickFile(E_resultList, SaveXls); }
void TForm1::Button11Click() { pickFile(E_resultRange, SaveXls); }
void TForm1::Button7Click() { pickDirectory(E_dirData); }
void TForm1::Button10Click() { pickDirectory(E_dirData2); }

void TForm1::DateOneClick() { pickDate(DateOne); }
void TForm1::DateTwoClick() { pickDate(DateTwo); }

// A confirmed range date drops the loaded range, also when it is the same
// date: the next range run reads the sales again.
void TForm1::DateStartClick() {
    if (pickDate(DateStart) && Tables.RangeReady) Tables.ClearRanges();
}

void TForm1::DateFinishClick() {
    if (pickDate(DateFinish) && Tables.RangeReady) Tables.ClearRanges();
}

void TForm1::CBDateChange() { CBDate2->setCurrentIndex(CBDate->currentIndex()); }
void TForm1::CBDate2Change() { CBDate->setCurrentIndex(CBDate2->currentIndex()); }

// ---------------------------------------------------------------------------
// Operations: each runs in the run frame on GlobalExcel, with this window as
// its host and the control texts as they stand at the click.

namespace {
excel::TExcel& globalExcel() {
    if (!excel::GlobalExcel) throw std::logic_error("the spreadsheet adapter has not been created");
    return *excel::GlobalExcel;
}
}  // namespace

void TForm1::prepareServer() const {
    if (keepOfficeReady_) excel::PrepareServer(excel::kServerProgId);
}

template <class Operation>
void TForm1::runOperation(Operation operation) {
    // Also after a run that failed: the next click should not wait either.
    struct PrepareAfter {
        const TForm1& form;
        ~PrepareAfter() { form.prepareServer(); }
    } prepareAfter{*this};
    operation(globalExcel(), Texts());
}

void TForm1::Button3Click() {
    runOperation([this](excel::TExcel& excel, const operations::WindowTexts& texts) {
        operations::KeepGoodsInStock(excel, *this, Tables, texts, QLocale());
    });
}

void TForm1::Button5Click() {
    runOperation([this](excel::TExcel& excel, const operations::WindowTexts& texts) {
        formula::UpdatePrices(excel, *this, Tables, texts, QLocale());
    });
}

void TForm1::Button6Click() {
    runOperation([this](excel::TExcel& excel, const operations::WindowTexts& texts) {
        operations::WarehouseChangeReport(excel, *this, Tables, texts, QLocale());
    });
}

void TForm1::Button12Click() {
    runOperation([this](excel::TExcel& excel, const operations::WindowTexts& texts) {
        operations::RangeReport(excel, *this, Tables, texts, QLocale());
    });
}

// ---------------------------------------------------------------------------
// Formula editor: the list box shows the lines, FormulaColors keeps one
// colour per line; every edit moves a line and its colour together.

formula::FormulaListEditor TForm1::formulaEditor() const {
    std::vector<std::string> lines;
    lines.reserve(static_cast<std::size_t>(L_Formula->count()));
    for (int i = 0; i < L_Formula->count(); ++i) lines.push_back(L_Formula->item(i)->text().toStdString());
    formula::FormulaListEditor editor(std::move(lines), FormulaColors);
    editor.select(selectedRow(L_Formula));
    return editor;
}

void TForm1::showFormulas(const formula::FormulaListEditor& editor) {
    const auto& lines = editor.lines();
    while (L_Formula->count() > static_cast<int>(lines.size())) delete L_Formula->takeItem(L_Formula->count() - 1);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const QString text = QString::fromStdString(lines[i]);
        if (static_cast<int>(i) < L_Formula->count()) {
            if (L_Formula->item(static_cast<int>(i))->text() != text)
                L_Formula->item(static_cast<int>(i))->setText(text);
        } else {
            L_Formula->addItem(text);
        }
    }
    FormulaColors = editor.colors();
    L_Formula->setCurrentRow(editor.selected());
    if (editor.selected() < 0) L_Formula->clearSelection();
}

void TForm1::setSwatch(std::int32_t color) {
    QPalette palette = Btn->palette();
    palette.setColor(QPalette::Base, ColorFromValue(color));
    Btn->setPalette(palette);
}

void TForm1::Button13Click() {
    formula::FormulaListEditor editor = formulaEditor();
    editor.add(E_Formula->text().toStdString());
    showFormulas(editor);
}

void TForm1::Button14Click() {
    formula::FormulaListEditor editor = formulaEditor();
    const bool nowEmpty = editor.removeSelected();
    showFormulas(editor);
    if (nowEmpty) Btn->setPalette(QPalette());  // the platform's default colour
}

void TForm1::Button15Click() {
    formula::FormulaListEditor editor = formulaEditor();
    editor.moveUp();
    showFormulas(editor);
}

void TForm1::Button16Click() {
    formula::FormulaListEditor editor = formulaEditor();
    editor.moveDown();
    showFormulas(editor);
}

void TForm1::Button17Click() {
    formula::FormulaListEditor editor = formulaEditor();
    editor.replace(E_Formula->text().toStdString());
    showFormulas(editor);
}

void TForm1::L_FormulaClick() {
    const int row = selectedRow(L_Formula);
    if (row < 0 || row >= L_Formula->count()) return;
    E_Formula->setText(L_Formula->item(row)->text());
    if (row < static_cast<int>(FormulaColors.size())) setSwatch(FormulaColors[static_cast<std::size_t>(row)]);
}

void TForm1::E_FormulaKeyPress(QChar& key) {
    const char32_t kept = formula::FilterFormulaKey(key.unicode());
    key = kept ? QChar(static_cast<char16_t>(kept)) : QChar();
}

// The dialog opens on the colour last confirmed in it, not on the line's.
void TForm1::BtnClick() {
    formula::FormulaListEditor editor = formulaEditor();
    if (editor.selected() < 0) return;
    if (!ColorDlg.Execute(this)) return;
    setSwatch(ColorDlg.Color);
    editor.setSelectedColor(ColorDlg.Color);
    showFormulas(editor);
}

void TForm1::BtnEnter() { L_Formula->setFocus(); }

}  // namespace app
