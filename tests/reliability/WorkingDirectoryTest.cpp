// Files the user keeps, at the window's level: a working directory that
// takes no files, a log and a settings file that keep every line when the
// program is killed, and a damaged settings file whose formulas survive.

#include "app/WindowFixture.h"

#include "app/SettingsFile.h"
#include "app/log/ProcessingLog.h"
#include "excel/ExcelCom.h"
#include "support/ChildRole.h"
#include "support/PlatformText.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QThread>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using app::Dialogs;

// A directory in which no file can be created. Permission bits do not stop
// root, so root gets a directory of a file system that takes no files. Under
// wine the program runs as the Unix user and "/sys" is that of the host;
// Windows itself has no such folder, and the test is skipped there.
QString directoryThatTakesNoFiles(const testsupport::TempDir& temp, std::string& why) {
#ifdef _WIN32
    const bool permissionsApply = false;
#else
    const bool permissionsApply = geteuid() != 0;
#endif
    if (permissionsApply) {
        const fs::path readOnly = temp.path() / "read-only";
        fs::create_directory(readOnly);
        fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_exec);
        return QString::fromStdString(readOnly.string());
    }
    for (const char* candidate : {"/sys", "/proc/self"}) {
        std::error_code ec;
        if (!fs::is_directory(candidate, ec)) continue;
        const fs::path probe = fs::path(candidate) / "planogram-probe";
        std::ofstream out(probe);
        if (!out) return QString::fromLatin1(candidate);
        out.close();
        fs::remove(probe, ec);
    }
    why = "running as root and no directory here refuses root's files";
    return {};
}

class ReadOnlyStart : public apptest::WindowTest {};

TEST_F(ReadOnlyStart, TheProgramStartsRunsAndClosesReportingWhatItCannotWrite) {
    std::string why;
    const QString directory = directoryThatTakesNoFiles(temp, why);
    if (directory.isEmpty()) GTEST_SKIP() << why;

    // No server is reached: the run below stops at its path check.
    const excel::GlobalExcelScope noServer([]() -> excel::DispatchPtr { throw excel::DispatchError("no server"); });
    auto form = std::make_unique<app::TForm1>(clock, directory);
    EXPECT_FALSE(form->LogIsOpen());
    auto shown = Dialogs::takeShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].text.startsWith("Не удалось открыть журнал обработки")) << shown[0].text.toStdString();
    EXPECT_EQ(shown[0].icon, app::MessageIcon::Warning);
    // Defaults for the directory, as at a first start.
    EXPECT_EQ(form->E_dirData->text(), directory);

    // An operation runs and reports as usual, with no log to write to.
    form->E_dirData->setText(directory + "/нет такой папки");
    form->Button6Click();
    shown = Dialogs::takeShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "Директория \"" + directory + "/нет такой папки\" не найдена");

    // Closing cannot write the settings: said once, and the window closes.
    form->close();
    shown = Dialogs::takeShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].text.startsWith("Не удалось сохранить файл настроек")) << shown[0].text.toStdString();
    EXPECT_FALSE(QFile::exists(QDir(directory).filePath("settings.ini")));
}

// The box names the log's path once, in the platform's form, and the reason.
TEST_F(ReadOnlyStart, ALogThatCannotBeOpenedIsReportedWithItsPathAndReason) {
    const QString directory = dir();
    ASSERT_TRUE(QDir(directory).mkdir(QStringLiteral("processing.log")));  // a folder in its place
    QFile probe(QDir(directory).filePath(QStringLiteral("processing.log")));
    ASSERT_FALSE(probe.open(QIODevice::WriteOnly | QIODevice::Append));

    const excel::GlobalExcelScope noServer([]() -> excel::DispatchPtr { throw excel::DispatchError("no server"); });
    auto form = std::make_unique<app::TForm1>(clock, directory);
    EXPECT_FALSE(form->LogIsOpen());
    const auto shown = Dialogs::takeShown();
    ASSERT_EQ(shown.size(), 1u);
#ifdef _WIN32
    const QString reason = QStringLiteral("доступ запрещён");
#else
    const QString reason = QStringLiteral("это папка, а не файл");
#endif
    EXPECT_EQ(shown[0].text, "Не удалось открыть журнал обработки \"" + QDir::toNativeSeparators(probe.fileName()) +
                                 "\".\r\nПричина: " + reason +
                                 "\r\nПрограмма продолжит работу, но журнал вестись не будет.");
    form->close();
    Dialogs::takeShown();
}

// The roles of the killed program: the test starts this program again and
// kills it (SIGKILL, or TerminateProcess on Windows) once it says "ready".
constexpr const char* kChildDirectory = "PLANOGRAM_TEST_CHILD_DIR";

QString childDirectory() { return qEnvironmentVariable(kChildDirectory); }

void sayReadyAndWait() {
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    for (;;) QThread::sleep(1);  // killed here, no file ever closed
}

const testsupport::ChildRole logWriter("log-writer", [] {
    app::ProcessingLog log;
    log.Open(childDirectory());
    log.Write("Open program");
    log.Write("Run operation Testing Sklad");
    sayReadyAndWait();
    return 0;
});

app::Settings settingsWithFormulas(int count) {
    app::Settings s;
    s.Sklad = QStringLiteral("склад.xls");
    for (int i = 0; i < count; ++i) {
        s.Formulas.append(QStringLiteral("C>%1,R<%2=>-%3").arg(i).arg(i * 7).arg(i % 50));
        s.FormulaColors.push_back(i);
    }
    return s;
}

// Saves two different settings in turn, without end, until it is killed.
const testsupport::ChildRole settingsWriter("settings-writer", [] {
    app::SettingsFile file(QDir(childDirectory()).filePath("settings.ini"));
    if (!file.Load()) return 2;
    for (int round = 0;; ++round) {
        file.Store(settingsWithFormulas(round % 2 == 0 ? 3000 : 1000));
        if (!file.Save()) return 3;
        if (round == 1) {
            std::fputs("ready\n", stdout);
            std::fflush(stdout);
        }
    }
});

// Starts this test program in `role` in `directory`, waits for "ready",
// lets it work for `workMs` and kills it.
void runAndKill(const char* role, const QString& directory, int workMs) {
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(testsupport::kChildRoleVariable, role);
    environment.insert(kChildDirectory, directory);
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {});
    ASSERT_TRUE(child.waitForStarted(30000)) << child.errorString().toStdString();
    // The C library of Windows writes the child's "\n" to the pipe as CR LF.
    const auto saidReady = [](QByteArray said) { return said.replace("\r\n", "\n").contains("ready\n"); };
    QByteArray said;
    while (!saidReady(said) && child.state() == QProcess::Running) {
        child.waitForReadyRead(30000);
        said += child.readAllStandardOutput();
    }
    ASSERT_TRUE(saidReady(said)) << "exit code " << child.exitCode() << ", said: " << said.toStdString();
    if (workMs > 0) QThread::msleep(static_cast<unsigned long>(workMs));
    child.kill();
    ASSERT_TRUE(child.waitForFinished(30000));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
}

// Every line written before the program is killed is in the file, and the
// next run appends after it.
TEST(KilledProgram, ItsLogKeepsEveryLineWrittenBeforeTheKill) {
    testsupport::TempDir dir;
    const QString directory = QString::fromStdString(excel::PathUtf8(dir.path()));
    runAndKill("log-writer", directory, 0);

    QFile file(QDir(directory).filePath("processing.log"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    ASSERT_EQ(lines.size(), 3);  // two lines and what follows the last CR LF
    EXPECT_TRUE(lines[0].endsWith("]: Open program\r"));
    EXPECT_TRUE(lines[1].endsWith("]: Run operation Testing Sklad\r"));
    file.close();

    app::ProcessingLog next;
    next.Open(directory);
    next.Write("Open program");
    next.Close();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> after = file.readAll().split('\n');
    ASSERT_EQ(after.size(), 4);
    EXPECT_EQ(after[0], lines[0]);
    EXPECT_EQ(after[1], lines[1]);
    EXPECT_TRUE(after[2].endsWith("]: Open program\r"));
}

// Killed at any moment of a save, the program leaves a complete settings
// file: the one before that save or the one after it, never a part.
TEST(KilledProgram, ItsSettingsFileIsAlwaysWhole) {
    for (const int workMs : {0, 7, 31, 120}) {
        SCOPED_TRACE(workMs);
        testsupport::TempDir dir;
        const QString directory = QString::fromStdString(excel::PathUtf8(dir.path()));
        runAndKill("settings-writer", directory, workMs);

        app::SettingsFile file(QDir(directory).filePath("settings.ini"));
        ASSERT_TRUE(file.Load());
        const app::Settings back = file.Read(directory);
        ASSERT_TRUE(back.Formulas.size() == 3000 || back.Formulas.size() == 1000) << back.Formulas.size();
        const app::Settings expected = settingsWithFormulas(static_cast<int>(back.Formulas.size()));
        EXPECT_EQ(back.Formulas, expected.Formulas);
        EXPECT_EQ(back.FormulaColors, expected.FormulaColors);
        EXPECT_EQ(back.Sklad, "склад.xls");
    }
}

// A half-written or hand-damaged file: a "[" that is never closed. The
// formulas after it are still read, and the line stays in the file.
TEST_F(ReadOnlyStart, AnUnclosedSectionLineKeepsTheFormulasAfterIt) {
    write("settings.ini", "[Open]\nSklad=/shop/sklad.xls\n[Formula]\nCount=1\n[Form\nItem1=C>5=>10\nColor1=FF0000\n");
    auto form = open();
    ASSERT_EQ(form->L_Formula->count(), 1);
    EXPECT_EQ(form->L_Formula->item(0)->text(), "C>5=>10");
    EXPECT_EQ(form->FormulaColors, std::vector<std::int32_t>{0xFF0000});
    EXPECT_EQ(form->E_sklad->text(), "/shop/sklad.xls");
    close(*form);
    const QByteArray saved = read("settings.ini");
    EXPECT_TRUE(saved.contains(testsupport::NativeLines(";[Form\n"))) << saved.toStdString();
    EXPECT_TRUE(saved.contains("Item1=C>5=>10")) << saved.toStdString();
    // Read again, the same.
    auto again = open();
    EXPECT_EQ(again->L_Formula->count(), 1);
    close(*again);
    Dialogs::takeShown();
}

}  // namespace
