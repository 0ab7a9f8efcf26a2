// A hand on the installed program's window, for its end-to-end test: a Qt
// generic plugin that nothing ships. The test starts the installed program
// through its shortcut with QT_PLUGIN_PATH naming this plugin's folder and
// QT_QPA_GENERIC_PLUGINS=planogram_window_driver; Qt then loads it into the
// program, and it works through the steps of the file that
// PLANOGRAM_TEST_DRIVE names, one a line:
//
//   click <button>            clicks the tab that holds the button, then the
//                             button, as a mouse does; returns when the click's
//                             handler does
//   copy <line edit> <file>   copies the file that the line edit names to <file>
//   close                     closes the window (the program then ends)
//
// Into the file that PLANOGRAM_TEST_REPORT names it writes what it did and
// saw, one a line, UTF-8:
//
//   box <text>                a message box shown, its OK pressed ("\n" for a line break)
//   clicked <button>          the click's handler returned
//   copied <file>             the line edit's file, copied
//   failed <what>             a step that could not be done
//   end                       before the window closes
//
// Without PLANOGRAM_TEST_DRIVE it does nothing.

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QGenericPlugin>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>

namespace {

class WindowDriver : public QObject {
public:
    WindowDriver(QString steps, QString report) : steps_(std::move(steps)), report_(std::move(report)) {
        // A box shows inside a click's handler, in its own event loop: this
        // timer runs there and presses its OK.
        connect(&boxes_, &QTimer::timeout, this, &WindowDriver::answerBox);
        boxes_.start(100);
        connect(&start_, &QTimer::timeout, this, &WindowDriver::startWhenShown);
        start_.start(100);
    }

private:
    void write(const QString& line) {
        QFile file(report_);
        if (file.open(QIODevice::Append)) file.write((line + QLatin1Char('\n')).toUtf8());
    }

    void startWhenShown() {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->objectName() == QLatin1String("Form1") && widget->isVisible()) window_ = widget;
        if (!window_) return;
        start_.stop();
        QFile file(steps_);
        if (!file.open(QIODevice::ReadOnly)) {
            write(QStringLiteral("failed reading ") + steps_);
            return;
        }
        const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const QString& line : lines) step(line.trimmed());
    }

    void step(const QString& line) {
        const QString command = line.section(QLatin1Char(' '), 0, 0);
        const QString first = line.section(QLatin1Char(' '), 1, 1);
        if (command == QLatin1String("click")) {
            auto* button = window_->findChild<QPushButton*>(first);
            if (!button) return write(QStringLiteral("failed no button ") + first);
            showTabOf(button);
            if (!button->isVisible() || !button->isEnabled())
                return write(QStringLiteral("failed button not clickable ") + first);
            mouseClick(button, button->rect().center());
            write(QStringLiteral("clicked ") + first);
        } else if (command == QLatin1String("copy")) {
            auto* edit = window_->findChild<QLineEdit*>(first);
            const QString target = line.section(QLatin1Char(' '), 2);
            if (!edit) return write(QStringLiteral("failed no line edit ") + first);
            QFile::remove(target);
            write((QFile::copy(edit->text(), target) ? QStringLiteral("copied ") : QStringLiteral("failed copy ")) +
                  edit->text());
        } else if (command == QLatin1String("close")) {
            write(QStringLiteral("end"));
            window_->close();
        } else {
            write(QStringLiteral("failed unknown step ") + line);
        }
    }

    // The tab header of the page that holds the widget, clicked.
    void showTabOf(QWidget* widget) {
        for (QWidget* page = widget; page && page->parentWidget(); page = page->parentWidget()) {
            auto* stack = qobject_cast<QStackedWidget*>(page->parentWidget());
            auto* tabs = stack ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr;
            if (!tabs) continue;
            const int index = tabs->indexOf(page);
            if (index >= 0 && tabs->currentIndex() != index)
                mouseClick(tabs->tabBar(), tabs->tabBar()->tabRect(index).center());
            return;
        }
    }

    static void mouseClick(QWidget* widget, QPoint at) {
        const QPointF global = widget->mapToGlobal(QPointF(at));
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), global, Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(widget, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), global, Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(widget, &release);
    }

    void answerBox() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return;
        QString text = box->text();
        write(QStringLiteral("box ") + text.replace(QLatin1Char('\n'), QLatin1String("\\n")));
        if (QAbstractButton* ok = box->button(QMessageBox::Ok)) ok->click();
        else box->reject();
    }

    QString steps_;
    QString report_;
    QWidget* window_ = nullptr;
    QTimer boxes_;
    QTimer start_;
};

}  // namespace

class WindowDriverPlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "WindowDriver.json")
public:
    QObject* create(const QString& key, const QString&) override {
        if (key.compare(QLatin1String("planogram_window_driver"), Qt::CaseInsensitive) != 0) return nullptr;
        const QString steps = qEnvironmentVariable("PLANOGRAM_TEST_DRIVE");
        if (steps.isEmpty()) return nullptr;
        return new WindowDriver(steps, qEnvironmentVariable("PLANOGRAM_TEST_REPORT"));
    }
};

#include "WindowDriver.moc"
