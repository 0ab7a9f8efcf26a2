/*
 * Runs the program's modal boxes, either from a scripted queue of answers or as real Qt dialogs.
 * ShowMessage and the Execute methods pack their fields into a DialogRequest and offer it to
 * Dialogs::intercept; only when that returns false is a Qt dialog built. Both routes of an Execute
 * end in the same DialogAnswer, and the caller's field is overwritten only if it was accepted. The
 * queue, the record and the unattended choice sit in one static Script, shared by the whole
 * process until reset().
 */
#include "Dialogs.h"

#include "ColorValue.h"

#include <QCalendarWidget>
#include <QColorDialog>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>
#include <QVBoxLayout>

#include <deque>
#include <optional>

namespace app {

namespace {

struct Script {
    std::deque<DialogAnswer> answers;
    std::vector<DialogRequest> shown;
    // Empty until setUnattended() is called; while empty, the platform decides.
    std::optional<bool> unattended;
};

Script& script() {
    static Script instance;
    return instance;
}

// Without an application object there is no platform to ask, so that counts as windowless too.
bool windowlessPlatform() {
    if (!qGuiApp) return true;
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
}

QMessageBox::Icon boxIcon(MessageIcon icon) {
    switch (icon) {
    case MessageIcon::Warning: return QMessageBox::Warning;
    case MessageIcon::Error: return QMessageBox::Critical;
    case MessageIcon::Question: return QMessageBox::Question;
    case MessageIcon::Information: return QMessageBox::Information;
    }
    // Reached only by a value outside the enumerators.
    return QMessageBox::Warning;
}

DialogAnswer runFileDialog(QWidget* parent, const FileDialog& d) {
    QFileDialog dialog(parent);
    dialog.setAcceptMode(d.mode() == FileDialog::Mode::Open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    // No existence test and no overwrite question: the operations decide.
    dialog.setFileMode(QFileDialog::AnyFile);
    if (d.mode() == FileDialog::Mode::Save) dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (!d.Filter.isEmpty()) dialog.setNameFilter(d.Filter);
    // Only one leading dot goes: ".xls" becomes "xls". An empty extension stays empty.
    QString suffix = d.DefaultExt;
    if (suffix.startsWith(u'.')) suffix.remove(0, 1);
    dialog.setDefaultSuffix(suffix);
    // The directory is set first, so that a relative FileName is taken within it.
    if (!d.InitialDir.isEmpty()) dialog.setDirectory(d.InitialDir);
    if (!d.FileName.isEmpty()) dialog.selectFile(d.FileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return DialogAnswer::Cancel();
    // Qt reports paths with forward slashes; callers get the platform's own separators.
    return DialogAnswer::Path(QDir::toNativeSeparators(dialog.selectedFiles().constFirst()));
}

DialogAnswer runDirectoryDialog(QWidget* parent, const DirectoryDialog& d) {
    QFileDialog dialog(parent);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    if (!d.FileName.isEmpty()) dialog.setDirectory(d.FileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return DialogAnswer::Cancel();
    return DialogAnswer::Path(QDir::toNativeSeparators(dialog.selectedFiles().constFirst()));
}

DialogAnswer runCalendarDialog(QWidget* parent, const CalendarDialog& d) {
    // The dialog lives on the stack and owns the calendar, buttons and layout, so the selected
    // date must be read before returning.
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("Календарь"));
    auto* calendar = new QCalendarWidget(&dialog);
    calendar->setObjectName(QStringLiteral("Calendar"));
    calendar->setNavigationBarVisible(true);
    calendar->setHorizontalHeaderFormat(QCalendarWidget::ShortDayNames);
    calendar->setVerticalHeaderFormat(QCalendarWidget::ISOWeekNumbers);
    calendar->setFirstDayOfWeek(Qt::Monday);
    // An invalid date leaves the calendar on today.
    if (d.Date.isValid()) calendar->setSelectedDate(d.Date);
    auto* buttons = new QDialogButtonBox(&dialog);
    buttons->addButton(d.OkCaption, QDialogButtonBox::AcceptRole)->setDefault(true);
    buttons->addButton(d.CancelCaption, QDialogButtonBox::RejectRole);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // Activating a day, by double click or Enter, confirms like the OK button.
    QObject::connect(calendar, &QCalendarWidget::activated, &dialog, &QDialog::accept);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(calendar);
    layout->addWidget(buttons);
    if (dialog.exec() != QDialog::Accepted) return DialogAnswer::Cancel();
    return DialogAnswer::Date(calendar->selectedDate());
}

// Qt's colour dialog has 16 custom slots; the custom colours go to the top
// rows of its basic colour grid instead, left to right, where all of them
// can be picked. The grid is 8 columns by 6 rows, numbered down the columns.
void putColorsIntoBasicGrid(const std::vector<std::int32_t>& colors) {
    constexpr int kRows = 6;
    constexpr int kColumns = 8;
    // Colours past the 48th are ignored.
    const int count = std::min<int>(static_cast<int>(colors.size()), kRows * kColumns);
    for (int k = 0; k < count; ++k) {
        const int row = k / kColumns;
        const int column = k % kColumns;
        // The list runs along rows while Qt numbers down columns: k = 9 is row 1, column 1, so
        // index 1 + 1 * 6 = 7. The setter is static: cells stay changed for later colour dialogs,
        // and a shorter list leaves the remaining cells as they were.
        QColorDialog::setStandardColor(row + column * kRows, ColorFromValue(colors[static_cast<size_t>(k)]));
    }
}

DialogAnswer runColorDialog(QWidget* parent, const ColorDialog& d) {
    putColorsIntoBasicGrid(d.CustomColors);
    QColorDialog dialog(ColorFromValue(d.Color), parent);
    if (dialog.exec() != QDialog::Accepted) return DialogAnswer::Cancel();
    return DialogAnswer::Color(ValueFromColor(dialog.currentColor()));
}

}  // namespace

void Dialogs::setNextAnswer(const DialogAnswer& answer) { script().answers.push_back(answer); }

void Dialogs::setUnattended(bool unattended) { script().unattended = unattended; }

// Worked out anew at each call, so without an explicit choice the result can change once the
// application exists.
bool Dialogs::unattended() { return script().unattended.value_or(windowlessPlatform()); }

// The swap hands over the record and leaves it empty for the next call.
std::vector<DialogRequest> Dialogs::takeShown() {
    std::vector<DialogRequest> shown;
    shown.swap(script().shown);
    return shown;
}

int Dialogs::pendingAnswers() { return static_cast<int>(script().answers.size()); }

void Dialogs::reset() { script() = Script{}; }

// A waiting answer wins even when unattended is off. On false, nothing is recorded and `answer` is
// untouched, so the caller must fill it from a real dialog.
bool Dialogs::intercept(const DialogRequest& request, DialogAnswer& answer) {
    Script& s = script();
    if (!s.answers.empty()) {
        answer = s.answers.front();
        s.answers.pop_front();
    } else if (unattended()) {
        answer = request.kind == DialogKind::Message ? DialogAnswer::Ok() : DialogAnswer::Cancel();
    } else {
        return false;
    }
    // Recorded before the callback, so takeShown() inside it already includes this request. The
    // answer has also left the queue by then: a dialog opened from the callback takes the next
    // one.
    s.shown.push_back(request);
    if (answer.whileShown) answer.whileShown(request);
    return true;
}

// The pointer is set only after a successful load, so a call made too early or one that failed can
// be repeated, while later calls do nothing.
void InstallRussianQtTexts() {
    static QTranslator* translator = nullptr;
    if (translator || !QCoreApplication::instance()) return;
    auto* texts = new QTranslator(QCoreApplication::instance());
    if (texts->load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"), QStringLiteral("_"),
                    QStringLiteral(":/translations"))) {
        QCoreApplication::installTranslator(texts);
        translator = texts;
    } else {
        delete texts;
    }
}

void ShowMessage(QWidget* parent, const QString& caption, const QString& text, MessageIcon icon) {
    DialogRequest request;
    request.kind = DialogKind::Message;
    request.caption = caption;
    request.text = text;
    request.icon = icon;
    DialogAnswer answer;
    if (Dialogs::intercept(request, answer)) return;

    // Only the displayed copy is changed; the recorded request keeps the text as passed.
    QString shown = text;
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    QMessageBox box(boxIcon(icon), caption, shown, QMessageBox::Ok, parent);
    // Paths and server messages are shown as they are, never as markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

// The request holds the starting name, since FileName changes only on acceptance. A scripted path
// is stored exactly as given.
bool FileDialog::Execute(QWidget* parent) {
    DialogRequest request;
    request.kind = mode_ == Mode::Open ? DialogKind::OpenFile : DialogKind::SaveFile;
    request.fileName = FileName;
    request.directory = InitialDir;
    request.defaultExt = DefaultExt;
    request.filter = Filter;
    DialogAnswer answer;
    if (!Dialogs::intercept(request, answer)) answer = runFileDialog(parent, *this);
    if (!answer.accepted) return false;
    FileName = answer.path;
    return true;
}

bool DirectoryDialog::Execute(QWidget* parent) {
    DialogRequest request;
    request.kind = DialogKind::Directory;
    request.fileName = FileName;
    DialogAnswer answer;
    if (!Dialogs::intercept(request, answer)) answer = runDirectoryDialog(parent, *this);
    if (!answer.accepted) return false;
    FileName = answer.path;
    return true;
}

bool CalendarDialog::Execute(QWidget* parent) {
    DialogRequest request;
    request.kind = DialogKind::Calendar;
    request.date = Date;
    DialogAnswer answer;
    if (!Dialogs::intercept(request, answer)) answer = runCalendarDialog(parent, *this);
    if (!answer.accepted) return false;
    // A scripted answer needs DialogAnswer::Date(): a plain Ok() is accepted too, but carries an
    // invalid date.
    Date = answer.date;
    return true;
}

bool ColorDialog::Execute(QWidget* parent) {
    DialogRequest request;
    request.kind = DialogKind::Color;
    request.color = Color;
    DialogAnswer answer;
    if (!Dialogs::intercept(request, answer)) answer = runColorDialog(parent, *this);
    if (!answer.accepted) return false;
    // Likewise, a plain Ok() would store 0, black.
    Color = answer.color;
    return true;
}

}  // namespace app
