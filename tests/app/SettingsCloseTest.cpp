// The settings file at window close: what other programs wrote to it while
// the window was open, and a folder that takes no new files.

#include "WindowFixture.h"

#include "app/files/NativeFile.h"
#include "support/PlatformText.h"

#include <QLineEdit>
#include <QListWidget>
#include <QRegularExpression>

#include <filesystem>
#include <string>

#ifdef __unix__
#include <unistd.h>
#include <cerrno>
#include <cstring>
#endif

namespace apptest {
namespace {

using app::Dialogs;
using testsupport::NativeLines;

TEST_F(WindowTest, KeysAddedWhileTheWindowIsOpenStayAtClose) {
    write("settings.ini", "; the shop\n\n[Open]\nSklad=old\n");
    const auto form = open();
    // Another program writes to the file while the window is open.
    write("settings.ini",
          "; the shop\n\n[Open]\nSklad=old\nPlanogram=theirs\nExtra=kept\n"
          "; the till\n[Printer]\nName=Кассовый №1\n[Formula]\nCount=1\nItem7=beyond\n");
    form->E_sklad->setText(QStringLiteral("new"));
    close(*form);

    EXPECT_TRUE(Dialogs::takeShown().empty());
    const std::string text = read("settings.ini").toStdString();
    for (const char* line : {"; the shop\n", "Extra=kept\n", "; the till\n", "[Printer]\n", "Name=Кассовый №1\n",
                             "Item7=beyond\n", "Sklad=new\n", "Count=0\n"})
        EXPECT_NE(text.find(NativeLines(line)), std::string::npos) << line << "\n" << text;
    // The window's own keys take the window's values.
    EXPECT_NE(text.find(NativeLines(("Planogram=" + dir() + QDir::separator() + "\n").toStdString())),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("theirs"), std::string::npos) << text;
}

// The disk fills up while the window is open; at close the new settings do
// not fit, beside the old file or, in a folder that takes no new files, in
// its place. The old file stays whole (the next start has every formula),
// the box says so and names the full disk, the log in English. The test
// disk stands in for a full one: a real one cannot be had without root.
struct FullDiskCloseCase {
    const char* name;
    bool takesNewFiles;
};

void PrintTo(const FullDiskCloseCase& c, std::ostream* out) { *out << c.name; }

class FullDiskCloseTest : public WindowTest, public ::testing::WithParamInterface<FullDiskCloseCase> {
protected:
    void TearDown() override {
        app::NativeFile::setTestDisk(std::nullopt);
        WindowTest::TearDown();
    }
};

TEST_P(FullDiskCloseTest, TheOldSettingsStayAndTheBoxSaysSo) {
    QByteArray old = "[Open]\nSklad=old\n[Formula]\nCount=40\n";
    for (int n = 1; n <= 40; ++n) old += "Item" + QByteArray::number(n) + "=C>" + QByteArray::number(n) + "=>5\n";
    write("settings.ini", old);
    auto form = open();
    form->E_sklad->setText(QString(2000, u'с'));  // more than the disk has left
    app::NativeFile::setTestDisk(app::NativeFile::TestDisk{1000, GetParam().takesNewFiles});
    close(*form);
    app::NativeFile::setTestDisk(std::nullopt);

    const QString settings = QDir::toNativeSeparators(path("settings.ini"));
    const auto shown = Dialogs::takeShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "Не удалось сохранить файл настроек \"" + settings +
                                 "\".\r\nПричина: диск заполнен, на нём нет свободного места\r\n"
                                 "Файл настроек остался прежним; настройки этого сеанса не сохранены.");
    EXPECT_EQ(read("settings.ini"), old);
    EXPECT_EQ(QDir(dir()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{QStringLiteral("processing.log"), QStringLiteral("settings.ini")}));
    const QString log = QString::fromUtf8(read("processing.log"));
    EXPECT_TRUE(log.contains("]: Settings file \"" + settings + "\" not saved: disk full\r\n")) << log.toStdString();
    EXPECT_FALSE(log.contains(QRegularExpression(QStringLiteral("[\\x{0400}-\\x{04FF}]")))) << "English only";

    form = open();
    EXPECT_EQ(form->E_sklad->text(), QStringLiteral("old"));
    EXPECT_EQ(form->L_Formula->count(), 40);
    form.reset();
    Dialogs::takeShown();
}

INSTANTIATE_TEST_SUITE_P(Folders, FullDiskCloseTest,
                         ::testing::Values(FullDiskCloseCase{"beside", true}, FullDiskCloseCase{"in_place", false}),
                         [](const ::testing::TestParamInfo<FullDiskCloseCase>& param) {
                             return std::string(param.param.name);
                         });

#ifdef __unix__
// Takes away the right to create files in `dir` while it lives; `file` in it
// stays writable or not, as asked. Root may create files anywhere, so the
// process then acts as an ordinary user meanwhile (its effective ids only,
// given back at the end). why() says what stands in the way, if anything.
class NoNewFiles {
public:
    NoNewFiles(std::filesystem::path dir, const std::filesystem::path& file, bool fileWritable) : dir_(std::move(dir)) {
        using std::filesystem::perms;
        const perms read = perms::owner_read | perms::group_read | perms::others_read;
        const perms write = perms::owner_write | perms::group_write | perms::others_write;
        const perms enter = perms::owner_exec | perms::group_exec | perms::others_exec;
        std::filesystem::permissions(file, fileWritable ? read | write : read);
        std::filesystem::permissions(dir_, read | enter);
        if (geteuid() == 0) {
            constexpr uid_t kNobody = 65534;
            if (setegid(kNobody) != 0 || seteuid(kNobody) != 0) {
                why_ = std::string("running as root, and cannot act as another user: ") + std::strerror(errno);
                return;
            }
            actsAsOther_ = true;
        }
        QFile probe(QString::fromStdString(excel::PathUtf8(dir_ / "probe")));
        if (probe.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            probe.close();
            probe.remove();
            why_ = "this file system lets files be made in a folder without write permission";
        } else if (!QFile(QString::fromStdString(excel::PathUtf8(file))).open(QIODevice::ReadOnly)) {
            why_ = "the settings file cannot be read as the user that the test acts as";
        }
    }
    ~NoNewFiles() {
        if (actsAsOther_) {
            [[maybe_unused]] const int uid = seteuid(0);
            [[maybe_unused]] const int gid = setegid(0);
        }
        std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
    }
    NoNewFiles(const NoNewFiles&) = delete;
    NoNewFiles& operator=(const NoNewFiles&) = delete;

    const std::string& why() const { return why_; }

private:
    std::filesystem::path dir_;
    std::string why_;
    bool actsAsOther_ = false;
};
#endif

struct NoNewFilesCase {
    const char* name;
    bool fileWritable;
};

class NoNewFilesTest : public WindowTest, public ::testing::WithParamInterface<NoNewFilesCase> {};

// The user may change settings.ini but not create files beside it: no
// temporary file can be made there, so the file is written in place; only
// when that fails too is the close reported as not saved.
TEST_P(NoNewFilesTest, TheSettingsAreWrittenInPlaceOrReported) {
#ifndef __unix__
    GTEST_SKIP() << "no way here to deny making files in a folder whose files stay writable";
#else
    const QByteArray old = "; mine\n[Printer]\nName=x\n[Open]\nSklad=old\n";
    write("settings.ini", old);
    const auto form = open();
    form->E_sklad->setText(QStringLiteral("new"));
    {
        const NoNewFiles noNewFiles(temp.path(), temp.path() / "settings.ini", GetParam().fileWritable);
        if (!noNewFiles.why().empty()) GTEST_SKIP() << noNewFiles.why();
        close(*form);
    }
    const auto shown = Dialogs::takeShown();
    const QByteArray text = read("settings.ini");
    if (GetParam().fileWritable) {
        EXPECT_TRUE(shown.empty());
        for (const char* line : {"; mine\n", "[Printer]\n", "Name=x\n", "Sklad=new\n", "Count=0\n"})
            EXPECT_TRUE(text.contains(NativeLines(line))) << line << "\n" << text.toStdString();
        EXPECT_EQ(QDir(dir()).entryList(QDir::Files | QDir::Hidden),
                  (QStringList{QStringLiteral("processing.log"), QStringLiteral("settings.ini")}));
    } else {
        // The box gives the reason in Russian, the log in English.
        const QString settings = QDir::toNativeSeparators(path("settings.ini"));
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, "Не удалось сохранить файл настроек \"" + settings +
                                     "\".\r\nПричина: доступ запрещён\r\n"
                                     "Файл настроек остался прежним; настройки этого сеанса не сохранены.");
        EXPECT_EQ(text, old);
        EXPECT_TRUE(read("processing.log")
                        .contains("]: Settings file \"" + settings.toUtf8() + "\" not saved: access denied\r\n"))
            << read("processing.log").toStdString();
    }
#endif
}

INSTANTIATE_TEST_SUITE_P(Files, NoNewFilesTest,
                         ::testing::Values(NoNewFilesCase{"writable_file", true},
                                           NoNewFilesCase{"read_only_file", false}),
                         [](const ::testing::TestParamInfo<NoNewFilesCase>& param) {
                             return std::string(param.param.name);
                         });

}  // namespace
}  // namespace apptest
