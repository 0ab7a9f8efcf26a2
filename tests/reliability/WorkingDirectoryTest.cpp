// Files the user keeps, at the window's level: a working directory that
// takes no files, a log that keeps every line when the program is killed,
// and a damaged settings file whose formulas survive.

#include "app/WindowFixture.h"

#include "app/log/ProcessingLog.h"
#include "excel/ExcelCom.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using app::Dialogs;

// A directory in which no file can be created. Permission bits do not stop
// root, so root gets a directory of a file system that takes no files.
QString directoryThatTakesNoFiles(const testsupport::TempDir& temp, std::string& why) {
    if (geteuid() != 0) {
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

// Every line written before the program is killed is in the file, and the
// next run appends after it.
TEST(LogOfAKilledProgram, KeepsEveryLineWrittenBeforeTheKill) {
    testsupport::TempDir dir;
    const QString directory = QString::fromStdString(dir.path().string());
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        app::ProcessingLog log;
        log.Open(directory);
        log.Write("Open program");
        log.Write("Run operation Testing Sklad");
        const char done = 'x';
        if (write(ready[1], &done, 1) != 1) _exit(2);
        pause();  // killed here, the file never closed
        _exit(0);
    }
    close(ready[1]);
    char done = 0;
    ASSERT_EQ(read(ready[0], &done, 1), 1);
    close(ready[0]);
    ASSERT_EQ(kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));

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
    EXPECT_TRUE(saved.contains(";[Form\n")) << saved.toStdString();
    EXPECT_TRUE(saved.contains("Item1=C>5=>10")) << saved.toStdString();
    // Read again, the same.
    auto again = open();
    EXPECT_EQ(again->L_Formula->count(), 1);
    close(*again);
    Dialogs::takeShown();
}

}  // namespace
