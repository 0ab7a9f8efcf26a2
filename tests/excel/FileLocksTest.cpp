// Telling a workbook held by another program from the lock files that
// spreadsheet programs leave beside it.

#include "support/TempDir.h"

#include "excel/FileLocks.h"
#include "excel/Paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using excel::FileHolder;
using excel::HeldElsewhere;

void write(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Binary mode keeps the bytes as they are on disk, so that comparisons can show a single changed
// byte. A file that cannot be opened reads as an empty string.
std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(OfficeLockText, FieldsAreSplitWithTheOfficesEscapes) {
    const struct {
        const char* text;
        excel::OfficeLock lock;
    } cases[] = {
        {"Анна Петрова,anna,shop-pc,21.12.2026 09:15,file:///home/anna/.config/libreoffice/4;",
         {"Анна Петрова", "anna", "shop-pc", "21.12.2026 09:15", "file:///home/anna/.config/libreoffice/4"}},
        {",root,vm,21.12.2026 19:24,file:///tmp/p;", {"", "root", "vm", "21.12.2026 19:24", "file:///tmp/p"}},
        {"Smith\\, John\\;,js,h,t,u;", {"Smith, John;", "js", "h", "t", "u"}},
        {"only a name", {"only a name", "", "", "", ""}},
        {"a,b,c,d,e,f,g;", {"a", "b", "c", "d", "e"}},
        {"", {"", "", "", "", ""}},
        {"trailing backslash\\", {"trailing backslash\\", "", "", "", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // A backslash keeps the next comma or semicolon inside its field: "Smith\, John\;,js"
        // gives the user name "Smith, John;" and the system user "js". A bare semicolon ends the
        // record, absent fields stay empty, fields after the fifth are dropped, and a backslash
        // with nothing after it is kept as text.
        const excel::OfficeLock lock = excel::ParseOfficeLock(c.text);
        EXPECT_EQ(lock.userName, c.lock.userName);
        EXPECT_EQ(lock.systemUser, c.lock.systemUser);
        EXPECT_EQ(lock.host, c.lock.host);
        EXPECT_EQ(lock.time, c.lock.time);
        EXPECT_EQ(lock.profileUrl, c.lock.profileUrl);
    }
}

TEST(ForeignText, OnlyPrintableUtf8OfBoundedLengthIsKept) {
    const struct {
        std::string text;
        std::size_t max;
        std::string clean;
    } cases[] = {
        {"Анна", 64, "Анна"},
        {"a\r\nb\tc\x1b[31m", 64, "abc[31m"},
        {"bad \xff\xfe utf8 \xc3", 64, "bad  utf8"},
        {"\xc0\xaf overlong", 64, "overlong"},
        {"evil\xe2\x80\xae"
         "exe.xlsx",
         64, "evilexe.xlsx"},  // right-to-left override
        {"ЖЖЖЖЖЖ", 4, "ЖЖЖЖ"},
        {"   ", 64, ""},
        {"  name  ", 64, "name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The limit counts characters, not bytes: six two-byte letters cut to 4 leave 8 bytes.
        // Dropping the escape byte leaves its printable tail "[31m". Blanks are trimmed at the
        // ends after bad bytes are gone, while the two blanks left inside "bad  utf8" stay.
        EXPECT_EQ(excel::CleanForeignText(c.text, c.max), c.clean);
    }
}

TEST(ExcelOwnerText, LengthByteThenName) {
    // The first byte is the length, 5 here, and the 48 blanks after the name are padding that must
    // not reach the result.
    EXPECT_EQ(excel::ParseExcelOwner(std::string("\x05") + "Maria" + std::string(48, ' ')), "Maria");
    // The length byte claims 0x40 = 64 bytes where five follow, so the name is refused rather than
    // cut short.
    EXPECT_EQ(excel::ParseExcelOwner(std::string("\x40") + "short"), "");  // longer than the file
    EXPECT_EQ(excel::ParseExcelOwner(""), "");
    // The count constructor is needed because a literal "\0" converted to std::string would be
    // empty and repeat the case above.
    EXPECT_EQ(excel::ParseExcelOwner(std::string(1, '\0') + "x"), "");
}

class HeldElsewhereTest : public ::testing::Test {
protected:
    void SetUp() override { write(book, "workbook bytes"); }

    // Names hold Cyrillic letters, so they pass through Utf8Path on the way in and through
    // PathUtf8 on the way out.
    fs::path beside(const std::string& name) const { return dir.path() / excel::Utf8Path(name); }
    std::string path() const { return excel::PathUtf8(book); }

    testsupport::TempDir dir;
    // Must stay below dir: members are initialised in the order of declaration, and this path is
    // built from dir.
    fs::path book = dir.path() / excel::Utf8Path("Итог #1.xlsx");
};

TEST_F(HeldElsewhereTest, NoLockIsFreeAndAMissingFileIsNotHeld) {
    EXPECT_FALSE(HeldElsewhere(path()));
    EXPECT_FALSE(HeldElsewhere(dir.file("missing.xlsx")));
    EXPECT_FALSE(HeldElsewhere(""));
}

TEST_F(HeldElsewhereTest, OfficeLockNamesItsUserAndTimeAndStays) {
    const struct {
        std::string lock;
        std::string user;
        std::string since;
    } cases[] = {
        {"Анна,anna,shop-pc,21.12.2026 09:15,file:///home/anna/.config/libreoffice/4;", "Анна", "21.12.2026 09:15"},
        {",anna,shop-pc,21.12.2026 09:15,file:///home/anna;", "anna", "21.12.2026 09:15"},  // no name in the profile
        {"", "", ""},
        {std::string(10000, 'x'), std::string(64, 'x'), ""},                   // bounded
        {"a/../../etc\x01,b,c,$(rm -rf ~),e;", "a/../../etc", "$(rm -rf ~)"},  // only ever text
    };
    // The lock's name is the workbook's full name between ".~lock." and "#"; any other spelling
    // would not be matched to the book.
    const fs::path lock = beside(".~lock.Итог #1.xlsx#");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lock.substr(0, 80));
        // Opening for output truncates, so every case replaces the lock of the one before.
        write(lock, c.lock);
        const std::optional<FileHolder> holder = HeldElsewhere(path());
        // The pointer is used next, so an empty holder has to stop the test. Even an empty lock
        // file yields a holder, with blank fields.
        ASSERT_TRUE(holder);
        // The first field is the user, and the second stands in when it is empty: ",anna,..."
        // gives "anna". The time is the fourth field, passed on as text without being read as a
        // date.
        EXPECT_EQ(holder->user, c.user);
        EXPECT_EQ(holder->since, c.since);
        EXPECT_EQ(read(lock), c.lock) << "another program's lock is never changed";
    }
}

TEST_F(HeldElsewhereTest, ExcelOwnerFileNamesItsUserAndTime) {
    // This kind of lock carries a name but no time, so the test can check just the shape of the
    // time reported: 16 characters, as in "21.12.2026 09:15".
    write(beside("~$Итог #1.xlsx"), std::string("\x05") + "Maria" + std::string(48, ' '));
    const std::optional<FileHolder> holder = HeldElsewhere(path());
    ASSERT_TRUE(holder);
    EXPECT_EQ(holder->user, "Maria");
    EXPECT_EQ(holder->since.size(), std::string("21.12.2026 09:15").size()) << holder->since;
    EXPECT_TRUE(fs::exists(beside("~$Итог #1.xlsx")));
}

TEST_F(HeldElsewhereTest, LockThatIsNotAFileCountsAsHeld) {
    // A directory has no text to parse, yet its presence under the lock's name is enough; the user
    // is left blank.
    fs::create_directory(beside(".~lock.Итог #1.xlsx#"));
    const std::optional<FileHolder> holder = HeldElsewhere(path());
    ASSERT_TRUE(holder);
    EXPECT_EQ(holder->user, "");
}

#ifndef _WIN32
std::string host() {
    // The buffer is zeroed and one byte is held back from the call, so the name is terminated even
    // if gethostname cuts it without adding a zero.
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    return name;
}

// A pid that no process has: a child that has been reaped.
pid_t endedProcess() {
    const pid_t child = ::fork();
    // _exit ends the child without running exit handlers or flushing the stream buffers copied
    // from the parent, which would print test output twice.
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

// The program's own office names its profile; its lock counts only while
// the program that started it runs elsewhere.
TEST_F(HeldElsewhereTest, LockOfThisProgramsOfficeCountsOnlyWhileItsProgramRuns) {
    // The pid sits between the directory prefix and the next dash of the profile path, so pid 4242
    // gives the prefix, then "4242-AbC123/profile". The user name is left empty.
    const auto lockOf = [&](const std::string& hostName, long pid) {
        return ",me," + hostName + ",21.12.2026 09:15,file:///tmp/" + excel::kOfficeDirectoryPrefix +
               std::to_string(pid) + "-AbC123/profile;";
    };
    // The lock is ignored when its pid, on this host, is dead or is the calling process itself. If
    // the pid cannot be read, as with "x", the book counts as held.
    const struct {
        std::string lock;
        bool held;
    } cases[] = {
        {lockOf(host(), endedProcess()), false},
        {lockOf(host(), ::getpid()), false},
        {lockOf(host(), ::getppid()), true},             // another copy of the program, alive
        {lockOf("another-host", endedProcess()), true},  // a pid of another machine tells nothing
        {",me," + host() + ",t,file:///tmp/" + excel::kOfficeDirectoryPrefix + "x-1/profile;", true},
    };
    const fs::path lock = beside(".~lock.Итог #1.xlsx#");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lock);
        write(lock, c.lock);
        EXPECT_EQ(HeldElsewhere(path()).has_value(), c.held);
        // A lock that does not count is still left on disk.
        EXPECT_TRUE(fs::exists(lock));
    }
}
#endif

#ifdef _WIN32
// Excel keeps a workbook it has open shut to writers.
TEST_F(HeldElsewhereTest, FileOpenWithoutWriteSharingIsHeld) {
    // Sharing is granted for reading alone, so a second open that asks to write fails for as long
    // as this handle lives.
    const HANDLE holder = ::CreateFileW(book.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(HeldElsewhere(path()));
    ::CloseHandle(holder);
    // The same call turns to free once the handle is closed, and the book's bytes show that asking
    // did not alter it.
    EXPECT_FALSE(HeldElsewhere(path()));
    EXPECT_EQ(read(book), "workbook bytes");
}
#endif

}  // namespace
