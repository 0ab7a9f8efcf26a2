#pragma once

// TForm1, the program's one window ("Form1"): four tabs of paths, dates and
// operation buttons, the formula list, the progress bar and the dialogs.
// The layers below reach it only through operations::OperationWindow (log,
// message boxes, shell, progress bar, the price update button).

#include "app/DateLabel.h"
#include "app/Dialogs.h"
#include "app/SettingsFile.h"
#include "app/log/Clock.h"
#include "app/log/ProcessingLog.h"
#include "formula/FormulaListEditor.h"
#include "tables/WorkingTables.h"
#include "window/OperationWindow.h"

#include <QWidget>

#include <cstdint>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QTabWidget;

namespace app {

class TForm1 : public QWidget, public operations::OperationWindow {
    Q_OBJECT
public:
    // The design size of the client area; the height never changes.
    static constexpr int kDesignWidth = 320;
    static constexpr int kDesignHeight = 290;

    // workingDirectory: where settings.ini and processing.log live; empty
    // means the process's current directory.
    explicit TForm1(const Clock& clock = Clock::system(), const QString& workingDirectory = QString(),
                    QWidget* parent = nullptr);
    ~TForm1() override;

    // excel::Reporter and RunHost
    void WriteLog(const std::string& text) override;
    void ReportError(const std::string& boxText, const std::string& logText, excel::DialogType type) override;
    void ReportWithReason(const std::string& boxText, const std::string& logText, const std::string& reason,
                          excel::DialogType type) override;
    void ShellOpen(const std::string& utf8Path) override;

    // tables::ProgressBar, on PB
    void SetMax(int maximum) override;
    void SetPosition(int position) override;
    int Position() const override;

    void SetButton5Enabled(bool enabled) override;
    // The control texts as an operation reads them at its click.
    operations::WindowTexts Texts() const;

    // True when the path is missing (see excel::CheckPath).
    bool CheckPath(const std::string& path, bool isDirectory);

    const QString& WorkingDirectory() const { return workingDirectory_; }
    bool LogIsOpen() const { return log_.isOpen(); }

    // Window creation and close.
    void FormCreate();
    void FormClose();

    // "..." pickers
    void Button1Click();
    void Button2Click();
    void Button4Click();
    void Button7Click();
    void Button8Click();
    void Button9Click();
    void Button10Click();
    void Button11Click();

    // Date labels and the mirrored extension lists
    void DateOneClick();
    void DateTwoClick();
    void DateStartClick();
    void DateFinishClick();
    void CBDateChange();
    void CBDate2Change();

    // Operations
    void Button3Click();
    void Button5Click();
    void Button6Click();
    void Button12Click();

    // Formula editor
    void Button13Click();
    void Button14Click();
    void Button15Click();
    void Button16Click();
    void Button17Click();
    void L_FormulaClick();
    // key: the typed character; set it to a null QChar to swallow the key.
    void E_FormulaKeyPress(QChar& key);
    void BtnClick();
    void BtnEnter();

    // The working tables that the operations fill and share.
    tables::WorkingTables Tables;

    // Controls, by their design names.
    QTabWidget* PageControl1 = nullptr;
    QWidget* TabSheet1 = nullptr;  // "Планограмма"
    QWidget* TabSheet2 = nullptr;  // "Склад"
    QWidget* TabSheet3 = nullptr;  // "Диапазон"
    QWidget* TabSheet4 = nullptr;  // "Формулы"

    // "Диапазон"
    QLabel* Label8 = nullptr;
    QLineEdit* E_price = nullptr;
    QPushButton* Button9 = nullptr;
    QLabel* Label11 = nullptr;
    QLineEdit* E_dirData2 = nullptr;
    QPushButton* Button10 = nullptr;
    QLabel* Label9 = nullptr;
    DateLabel* DateStart = nullptr;
    QLabel* Label10 = nullptr;
    DateLabel* DateFinish = nullptr;
    QComboBox* CBDate2 = nullptr;
    QLabel* Label12 = nullptr;
    QLineEdit* E_resultRange = nullptr;
    QPushButton* Button11 = nullptr;
    QPushButton* Button12 = nullptr;

    // "Формулы"
    QLabel* Label19 = nullptr;
    QLabel* Label13 = nullptr;
    QLabel* Label14 = nullptr;
    QLabel* Label15 = nullptr;
    QLabel* Label17 = nullptr;
    QLabel* Label22 = nullptr;
    QLabel* Label18 = nullptr;
    QLabel* Label21 = nullptr;
    QLabel* Label26 = nullptr;
    QLabel* Label27 = nullptr;
    QLabel* Label28 = nullptr;
    QLabel* Label29 = nullptr;
    QLabel* Label24 = nullptr;
    QLabel* Label23 = nullptr;
    QListWidget* L_Formula = nullptr;
    QPushButton* Button15 = nullptr;
    QPushButton* Button16 = nullptr;
    QLineEdit* Btn = nullptr;
    QPushButton* Button14 = nullptr;
    QPushButton* Button13 = nullptr;
    QPushButton* Button17 = nullptr;
    QLineEdit* E_Formula = nullptr;

    // "Планограмма"
    QLabel* Label1 = nullptr;
    QLineEdit* E_planogram = nullptr;
    QPushButton* Button1 = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* E_sklad = nullptr;
    QPushButton* Button2 = nullptr;
    QLabel* Label3 = nullptr;
    QLineEdit* E_result = nullptr;
    QPushButton* Button4 = nullptr;
    QPushButton* Button3 = nullptr;
    QPushButton* Button5 = nullptr;

    // "Склад"
    QLabel* Label4 = nullptr;
    QLineEdit* E_dirData = nullptr;
    QPushButton* Button7 = nullptr;
    QLabel* Label5 = nullptr;
    DateLabel* DateOne = nullptr;
    QLabel* Label7 = nullptr;
    DateLabel* DateTwo = nullptr;
    QComboBox* CBDate = nullptr;
    QLabel* Label6 = nullptr;
    QLineEdit* E_resultList = nullptr;
    QPushButton* Button8 = nullptr;
    QPushButton* Button6 = nullptr;

    QProgressBar* PB = nullptr;

    // Dialogs
    FileDialog OpenXls{FileDialog::Mode::Open};
    FileDialog SaveXls{FileDialog::Mode::Save};
    DirectoryDialog DirDlg;
    CalendarDialog ClndrDlg;
    ColorDialog ColorDlg;

    // One colour per line of L_Formula (red in the low byte).
    std::vector<std::int32_t> FormulaColors;

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Anchor { Left, Stretch, Right };
    struct Anchored {
        QWidget* widget;
        QRect design;
        Anchor anchor;
    };

    // Unit1Layout.cpp: the controls at their design pixels, and their layout.
    void createControls();
    void createRangePage();
    void createFormulaPage();
    void createPlanogramPage();
    void createStockPage();
    void setFocusOrder();
    void layOut();
    // Puts the texts after a date label clear of it, after every caption change.
    void layOutDateRows();

    QLabel* label(QWidget* page, const char* name, int left, int top, const QString& caption);
    QLineEdit* edit(QWidget* page, const char* name, QRect geometry, Anchor anchor = Anchor::Stretch);
    QPushButton* button(QWidget* page, const char* name, QRect geometry, const QString& caption,
                        Anchor anchor = Anchor::Left);
    DateLabel* dateLabel(QWidget* page, const char* name, int left, int top);
    QComboBox* extensionList(QWidget* page, const char* name, int left, int top);

    // Unit1Formulas.cpp: the formula page.
    void connectFormulaEditing();
    // The formula list as the editor rules see it, and back into the list box.
    formula::FormulaListEditor formulaEditor() const;
    void showFormulas(const formula::FormulaListEditor& editor);
    void setSwatch(std::int32_t color);

    // Unit1.cpp: clicks to handlers, settings, reporting, pickers, operations.
    void connectHandlers();
    void pickFile(QLineEdit* edit, FileDialog& dialog);
    void pickDirectory(QLineEdit* edit);
    // True when the user confirmed a date.
    bool pickDate(DateLabel* label);
    void setDateLabels();

    Settings currentSettings() const;
    // The edit box of a setting's row; a row naming none here is a fault of the build.
    QLineEdit* settingBox(const TextSetting& row) const;
    // ReportError for the window's own problems: a log that fails on the way
    // does not keep the box from showing.
    void reportProblem(const QString& boxText, const std::string& logText);
    // Runs a click handler; an error that escapes it is reported like any
    // other (log line, then the box), never let into the event loop.
    void runHandler(void (TForm1::*handler)());
    // One of the four operations on GlobalExcel; afterwards, and once the
    // window shows, a spreadsheet server is started ahead of the next click
    // unless [Options] KeepOfficeReady=0.
    template <class Operation>
    void runOperation(Operation operation);
    void prepareServer() const;

    const Clock& clock_;
    QString workingDirectory_;
    SettingsFile settings_;
    bool settingsReadable_ = true;
    bool keepOfficeReady_ = true;
    ProcessingLog log_;
    bool closed_ = false;
    std::vector<Anchored> anchored_;
    // A date label and the texts after it in its row, each with its design left.
    struct Placed {
        QWidget* widget;
        int left;
    };
    std::vector<std::vector<Placed>> dateRows_;
};

}  // namespace app
