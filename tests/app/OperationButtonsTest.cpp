// The four operation buttons run their operations on GlobalExcel with the
// window as host: each click leaves its start line and its first check in
// the log.

#include "WindowFixture.h"

#include "excel/ExcelCom.h"
#include "excel/ServerRegistry.h"
#include "support/InMemoryServer.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace apptest {
namespace {

struct ButtonCase {
    const char* button;
    const char* startLine;
    const char* firstCheck;  // the log line that follows, with the missing path
};

void PrintTo(const ButtonCase& c, std::ostream* out) { *out << c.button; }

class OperationButtonsTest : public WindowTest, public ::testing::WithParamInterface<ButtonCase> {};

TEST_P(OperationButtonsTest, ClickRunsTheOperationInTheFrame) {
    auto state = std::make_shared<testsupport::InMemoryState>();
    excel::GlobalExcelScope scope(testsupport::InMemoryServerFactory(state));
    auto form = open();
    const QString missing = path(QStringLiteral("нет такого"));
    for (QLineEdit* edit : {form->E_planogram, form->E_sklad, form->E_price, form->E_dirData, form->E_dirData2})
        edit->setText(missing);
    form->E_result->clear();  // the price update checks no paths, only its result name
    form->Button5->setEnabled(true);

    auto* button = form->findChild<QPushButton*>(QString::fromLatin1(GetParam().button));
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);

    const QByteArray log = read(QStringLiteral("processing.log"));
    const QByteArray start = QByteArray("]: ") + GetParam().startLine + "\r\n";
    const QByteArray check =
        QByteArray("]: ") + QByteArray(GetParam().firstCheck).replace("%1", missing.toUtf8()) + "\r\n";
    EXPECT_TRUE(log.contains(start)) << log.toStdString();
    EXPECT_TRUE(log.contains(check)) << log.toStdString();
    EXPECT_LT(log.indexOf(start), log.indexOf(check));
    const auto shown = app::Dialogs::takeShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, QStringLiteral("Ошибка"));
    EXPECT_EQ(state->applicationsCreated, 0);  // stopped before connecting
}

// A spreadsheet server is asked for ahead of the next click once the window
// shows and after every run, failed ones too, unless the settings say no.
TEST_F(WindowTest, AServerIsMadeReadyOnceTheWindowShowsAndAfterEachRun) {
    for (const bool keepReady : {true, false}) {
        SCOPED_TRACE(keepReady ? "default" : "KeepOfficeReady=0");
        if (!keepReady) write(QStringLiteral("settings.ini"), "[Options]\r\nKeepOfficeReady=0\r\n");
        auto state = std::make_shared<testsupport::InMemoryState>();
        int prepared = 0;
        excel::RegisterServer(excel::kServerProgId, testsupport::InMemoryServerFactory(state), [&] { ++prepared; });
        {
            excel::GlobalExcelScope scope;  // through the registry, as the program
            auto form = open();
            EXPECT_EQ(prepared, 0) << "not before the window shows";
            form->show();
            QCoreApplication::processEvents();
            EXPECT_EQ(prepared, keepReady ? 1 : 0);
            form->E_dirData->setText(path(QStringLiteral("нет такого")));
            QTest::mouseClick(form->Button6, Qt::LeftButton);  // fails on the missing folder
            app::Dialogs::takeShown();
            EXPECT_EQ(prepared, keepReady ? 2 : 0);
            close(*form);
        }
        excel::UnregisterServer(excel::kServerProgId);
        // The key is the user's: the program reads it and never writes it.
        EXPECT_EQ(read(QStringLiteral("settings.ini")).contains("KeepOfficeReady"), !keepReady);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Operations, OperationButtonsTest,
    ::testing::Values(ButtonCase{"Button3", "Run operation Testing and Deleting", "  File \"%1\" not found"},
                      ButtonCase{"Button5", "Run operation add new price", "  result file name is empty"},
                      ButtonCase{"Button6", "Run operation Testing Sklad", "  Directory \"%1\" not found"},
                      ButtonCase{"Button12", "Run operation creating range of changes", "  File \"%1\" not found"}),
    [](const ::testing::TestParamInfo<ButtonCase>& c) { return std::string(c.param.button); });

}  // namespace
}  // namespace apptest
