// main() of the window tests: one QApplication for all of them, on the
// offscreen platform unless the environment names another.

#include "app/Dialogs.h"
#include "support/ChildRole.h"

#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // Qt's own texts in Russian, as the program has them: a text of Qt's that
    // reaches an English log line shows.
    app::InstallRussianQtTexts();
    if (const int role = testsupport::RunChildRoleIfAsked(); role >= 0) return role;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
