// The whole Windows program on real workbooks: the window in the sample
// shop's folder on the prefix's C: drive, every operation button clicked,
// Excel being the test server whose objects LibreOffice answers on the host.
// The shop was made on the host, and the Linux program ran the same four
// operations on a copy of it (tests/com/HostBridge.cmake); this test leaves
// each result in a folder of its own, and the host compares them with the
// Linux program's cell by cell (host_shop.py compare).

#include "server/HostApplication.h"

#include "app/Dialogs.h"
#include "app/Unit1.h"
#include "app/log/Clock.h"
#include "excel/ExcelCom.h"
#include "excel/com/ComApartment.h"
#include "excel/com/ComServers.h"

#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QUrl>

namespace {

// Where the host put the shop, and where it looks for the results.
const QString kShop = QStringLiteral("C:\\users\\Public\\Documents\\Планограмма");
const QString kResults = QStringLiteral("C:\\users\\Public\\Documents\\Планограмма-результаты");

class ShellRecorder : public QObject {
    Q_OBJECT
public:
    QStringList opened;
public slots:
    void open(const QUrl& url) { opened << QDir::toNativeSeparators(url.toLocalFile()); }
};

TEST(WindowOnRealBooks, TheSampleShopGivesTheLinuxProgramsResults) {
    const excel::com::ComApartment apartment;
    ASSERT_TRUE(apartment.ok());
    ASSERT_TRUE(QFileInfo::exists(kShop + QStringLiteral("\\settings.ini")))
        << "no sample shop: is the host fixture up?";
    excel::com::RegisterComServers(comtest::kHostServerProgId);
    // The regional formats of the Linux program's run.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    app::Dialogs::reset();
    app::Dialogs::setUnattended(true);
    ShellRecorder shell;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &shell, "open");
    QDir(kResults).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(kResults));

    {
        const excel::GlobalExcelScope globalExcel;
        app::TForm1 form(app::Clock::system(), kShop);
        struct Step {
            QPushButton* button;
            QString result;
            const char* copy;
        };
        const Step steps[] = {
            {form.Button3, form.E_result->text(), "planogram-2-kept.xlsx"},
            {form.Button5, form.E_result->text(), "planogram-3-filled.xlsx"},
            {form.Button6, form.E_resultList->text(), "report-stock.xlsx"},
            {form.Button12, form.E_resultRange->text(), "report-range.xlsx"},
        };
        for (const Step& step : steps) {
            SCOPED_TRACE(step.copy);
            ASSERT_TRUE(step.result.startsWith(kShop + QLatin1Char('\\'))) << step.result.toStdString();
            const qsizetype shown = shell.opened.size();
            EXPECT_TRUE(step.button->isEnabled());
            QTest::mouseClick(step.button, Qt::LeftButton);
            for (const app::DialogRequest& box : app::Dialogs::takeShown())
                ADD_FAILURE() << step.button->objectName().toStdString() << " showed: " << box.text.toStdString();
            // The shell got the result, by its Windows name.
            ASSERT_EQ(shell.opened.size(), shown + 1);
            EXPECT_EQ(shell.opened.back(), step.result);
            EXPECT_TRUE(QFile::copy(step.result, kResults + QLatin1Char('\\') + QLatin1String(step.copy)));
        }
    }
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    app::Dialogs::reset();
    QLocale::setDefault(QLocale::system());
    excel::UnregisterServer(excel::kServerProgId);
}

}  // namespace

#include "WindowOnRealBooksTest.moc"
