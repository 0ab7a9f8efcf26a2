#pragma once

// Every modal box and dialog of the window goes through these classes, so
// that a test can answer them in advance and never waits on a modal window.
// The dialogs keep their settings and results in fields, as the window's
// handlers use them: fill the fields, Execute(), read the fields.

#include <QDate>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

class QWidget;

namespace app {

enum class MessageIcon { Warning, Error, Question, Information };
enum class DialogKind { Message, OpenFile, SaveFile, Directory, Calendar, Color };

// What a dialog was about to show.
struct DialogRequest {
    DialogKind kind = DialogKind::Message;
    QString caption;
    QString text;  // message boxes
    MessageIcon icon = MessageIcon::Warning;
    QString fileName;        // file dialogs: the file name; directory dialog: the starting name
    QString directory;       // file dialogs: the initial directory
    QString defaultExt;      // file dialogs, dot included
    QString filter;          // file dialogs
    QDate date;              // calendar
    std::int32_t color = 0;  // colour dialog, colour value (red in the low byte)
};

// A test's answer to the next dialog.
struct DialogAnswer {
    bool accepted = false;
    QString path;
    QDate date;
    std::int32_t color = 0;
    // Runs while the dialog counts as open, before the answer is given.
    std::function<void(const DialogRequest&)> whileShown;

    static DialogAnswer Cancel() { return {}; }
    static DialogAnswer Ok() { return {true, {}, {}, 0, {}}; }
    static DialogAnswer Path(const QString& path) { return {true, path, {}, 0, {}}; }
    static DialogAnswer Date(QDate date) { return {true, {}, date, 0, {}}; }
    static DialogAnswer Color(std::int32_t color) { return {true, {}, {}, color, {}}; }
};

// The seam for tests. A dialog takes the first waiting answer; with none
// waiting it shows for real, unless unattended, when it is cancelled (a
// message box is simply closed). Unattended is on by default on the
// windowless platforms (offscreen, minimal), where nobody could answer.
// Every dialog answered here is recorded.
class Dialogs {
public:
    static void setNextAnswer(const DialogAnswer& answer);
    static void setUnattended(bool unattended);
    static bool unattended();
    // The dialogs answered here since the last call, oldest first.
    static std::vector<DialogRequest> takeShown();
    static int pendingAnswers();
    // Drops waiting answers and the record; unattended back to its default.
    static void reset();

    // For the dialog classes: true when the request was answered here.
    static bool intercept(const DialogRequest& request, DialogAnswer& answer);
};

// Qt's own dialog texts (buttons, the colour and file dialogs) in Russian,
// like the rest of the window, where Qt's translations are installed;
// otherwise they stay English. Call once, after the application exists.
void InstallRussianQtTexts();

// A modal box with one button, OK. "\r\n" in the text is a line break.
void ShowMessage(QWidget* parent, const QString& caption, const QString& text, MessageIcon icon);

class FileDialog {
public:
    enum class Mode { Open, Save };
    explicit FileDialog(Mode mode) : mode_(mode) {}

    QString Filter;      // Qt name filter
    QString DefaultExt;  // dot included, e.g. ".xls"
    QString InitialDir;  // empty: the dialog's own choice
    QString FileName;    // in: the name to show; out: the full chosen path

    // Modal; true when the user confirmed. The program adds no overwrite
    // question and no existence test.
    bool Execute(QWidget* parent);
    Mode mode() const { return mode_; }

private:
    Mode mode_;
};

class DirectoryDialog {
public:
    QString FileName;  // in: the starting name; out: the chosen directory
    bool Execute(QWidget* parent);
};

class CalendarDialog {
public:
    QDate Date;
    QString OkCaption = QStringLiteral("&ОК");
    QString CancelCaption = QStringLiteral("Отмена");
    bool Execute(QWidget* parent);
};

class ColorDialog {
public:
    // Colour values with red in the low byte, green in the second and blue
    // in the third byte.
    std::int32_t Color = 0;  // the colour last confirmed; black at first
    std::vector<std::int32_t> CustomColors;
    bool Execute(QWidget* parent);
};

}  // namespace app
