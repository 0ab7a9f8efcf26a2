// Program start and shut-down: the automation runtime, GlobalExcel, the GUI
// application and the main window, and back again in reverse.

#include "app/Unit1.h"
#include "app/WorkingFolder.h"
#include "excel/ExcelCom.h"

#ifdef PLANOGRAM_HAVE_UNO
#include "excel/uno/LibreOfficeServer.h"
#endif

#ifdef _WIN32
#include "app/windows/RunningMark.h"
#include "excel/com/ComApartment.h"
#include "excel/com/ComServers.h"
#endif

#include <QApplication>
#include <QDesktopServices>
#include <QUrl>

int main(int argc, char* argv[]) {
#ifdef _WIN32
    // Seen by the installer and the uninstaller, which leave a running
    // program's files alone.
    const app::RunningMark runningMark;
    // The automation runtime of the GUI thread, for as long as the program
    // runs: a single-threaded apartment whose message filter retries the
    // calls a busy Excel rejects. The spreadsheet server is Excel, through COM.
    const excel::com::ComApartment automationRuntime;
    excel::com::RegisterComServers();
#endif
#ifdef PLANOGRAM_HAVE_UNO
    // Off Windows the spreadsheet server is LibreOffice Calc. It runs without
    // windows: a workbook it is asked to show (after a failed save, for the
    // user to save by hand) opens as a copy in the user's own program. The
    // registration outlives the adapter: the offices of its spare end with it.
    excel::uno::OfficeOptions officeOptions;
    officeOptions.showDocument = [](const std::string& utf8Path) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(utf8Path)));
    };
    const excel::uno::LibreOfficeRegistration libreOffice(std::move(officeOptions));
#endif
    const excel::GlobalExcelScope globalExcel;

    QApplication application(argc, argv);
#ifdef _WIN32
    // Started in its program folder (as the installed shortcuts start it),
    // the program works in the user's Documents\Планограмма.
    app::EnterWorkingFolder();
#endif
    app::InstallRussianQtTexts();
    int result = 0;
    {
        app::TForm1 Form1;
        Form1.show();
        result = QApplication::exec();
    }
    return result;
}
