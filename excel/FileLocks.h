#pragma once

// Whether a workbook is open in another program, told by what spreadsheet
// programs leave beside it: LibreOffice's lock file ".~lock.<name>#", Excel's
// owner file "~$<name>", and on Windows a file that cannot be opened for
// writing. Such files are other programs' own: they are read, never removed;
// only a lock that an ended office of this program left is.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace excel {

// The private office's directories are named so, followed by the pid of the
// program that started it.
inline constexpr const char* kOfficeDirectoryPrefix = "planogram-office-";

// The lock file LibreOffice keeps beside a workbook it has open.
std::filesystem::path OfficeLockPath(const std::filesystem::path& workbook);

// The start of a lock file, at most a few kilobytes: a lock is one short
// line, and the file is another program's. Nothing when it cannot be read.
std::optional<std::string> ReadLockText(const std::filesystem::path& lock);

// Who holds a workbook, as far as the lock tells; either text may be empty.
// Both come from a file of another program: they are cleaned to printable
// UTF-8 of bounded length and serve only as text in a message.
struct FileHolder {
    std::string user;
    std::string since;
};

// The holder of the workbook at the path, or nothing when no other program
// holds it (also when the path is missing). A lock whose owner cannot be
// told dead counts as held; only a lock of this program's own office whose
// process has ended is not.
std::optional<FileHolder> HeldElsewhere(const std::string& utf8Path);

// Removes the lock file beside the workbook when it is one of this
// program's own offices that has ended (killed while it loaded the
// workbook): every office would refuse the workbook for it. Any other lock
// stays. True when one was removed.
bool RemoveLockOfEndedOffice(const std::string& utf8Path);

// A file that this user may not write (its mode, its read-only attribute):
// a server opens it read-only although nobody else holds it.
bool ReadOnlyOnDisk(const std::string& utf8Path);

// The fields of a LibreOffice lock file: user name, system user, host,
// date and time, profile URL, separated by "," and ended by ";".
struct OfficeLock {
    std::string userName;
    std::string systemUser;
    std::string host;
    std::string time;
    std::string profileUrl;
};
OfficeLock ParseOfficeLock(std::string_view text);

// The user named by Excel's owner file: a length byte, then the name.
std::string ParseExcelOwner(std::string_view bytes);

// Text of another program made fit for a message: control characters and
// invalid UTF-8 dropped, at most maxChars characters.
std::string CleanForeignText(std::string_view text, std::size_t maxChars);

}  // namespace excel
