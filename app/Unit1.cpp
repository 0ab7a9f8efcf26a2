#include "Unit1.h"

#include "app/PickerPath.h"
#include "excel/ExcelCom.h"
#include "excel/PathCheck.h"
#include "formula/PriceUpdate.h"
#include "operations/KeepGoodsInStock.h"
#include "operations/RangeReport.h"
#include "operations/WarehouseChangeReport.h"
#include "tables/RegionalFormat.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <exception>
#include <optional>
#include <stdexcept>

namespace app {

namespace {

const char* const kErrorCaption = "Ошибка";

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
// ---------------------------------------------------------------------------
// Handlers: every click goes through runHandler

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

    connectFormulaEditing();
}

// ---------------------------------------------------------------------------
// Window creation and close

void TForm1::FormCreate() {
    settingsReadable_ = settings_.Load();
    const Settings s = settings_.Read(workingDirectory_);

    for (const TextSetting& row : kTextSettings)
        if (row.box) settingBox(row)->setText(s.*row.field);
    SaveXls.DefaultExt = s.DefExt;

    setDateLabels();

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
    for (const TextSetting& row : kTextSettings)
        if (row.box) s.*row.field = settingBox(row)->text();
    s.DefExtHistory = CBDate->currentIndex();
    s.DefExt = SaveXls.DefaultExt;
    for (int i = 0; i < L_Formula->count(); ++i) s.Formulas.append(L_Formula->item(i)->text());
    s.FormulaColors = FormulaColors;
    return s;
}

QLineEdit* TForm1::settingBox(const TextSetting& row) const {
    auto* box = findChild<QLineEdit*>(QString::fromLatin1(row.box));
    if (!box) throw std::logic_error(std::string("no edit box ") + row.box + " for the setting " + row.key);
    return box;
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

}  // namespace app
