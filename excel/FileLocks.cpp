/*
 * Tells from the files beside a workbook whether another program holds it, and removes the locks
 * left by this program's own ended offices. HeldElsewhere resolves the path, then asks for
 * LibreOffice's lock, for Excel's owner file and, on Windows, for a refused open; the first holder
 * found is the answer. Both lock readers check what stands at the name, read a bounded piece,
 * parse it and clean the text for display. When something is there but cannot be understood, the
 * workbook counts as held. No state is kept between calls.
 */
#include "FileLocks.h"

#include "Paths.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <system_error>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#endif

namespace excel {

namespace {

namespace fs = std::filesystem;

// A lock file is a line; anything longer is not one, and is not read whole.
constexpr std::size_t kLockBytes = 4096;
// Both limits count code points, not bytes: a name of 64 Cyrillic letters is kept whole although
// it takes 128 bytes.
constexpr std::size_t kNameChars = 64;
constexpr std::size_t kTimeChars = 32;

enum class Presence { None, File, Other };

// symlink_status does not follow a link, so a link at the lock's name is Other and its target is
// not read. An error while looking counts as None.
Presence presenceOf(const fs::path& path) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    if (ec || !fs::exists(status)) return Presence::None;
    return fs::is_regular_file(status) ? Presence::File : Presence::Other;
}

std::string localTime(std::time_t when) {
    std::tm local{};
#ifdef _WIN32
    // The two functions signal success in opposite ways: localtime_s returns 0, localtime_r a
    // non-null pointer. Both fill the caller's own tm instead of a shared static one.
    if (localtime_s(&local, &when) != 0) return {};
#else
    if (!localtime_r(&when, &local)) return {};
#endif
    char text[32];
    // strftime returns 0 when the text does not fit and leaves the buffer unspecified, so the
    // buffer is used only after a non-zero result.
    return std::strftime(text, sizeof text, "%d.%m.%Y %H:%M", &local) ? text : "";
}

std::string modifiedAt(const fs::path& path) {
    std::error_code ec;
    const fs::file_time_type written = fs::last_write_time(path, ec);
    if (ec) return {};
    // The file clock's epoch is up to the library, so the time is first moved to the system clock.
    // The cast below is needed because to_time_t takes only system_clock's own precision.
    const auto system = std::chrono::file_clock::to_sys(written);
    return localTime(std::chrono::system_clock::to_time_t(
        std::chrono::time_point_cast<std::chrono::system_clock::duration>(system)));
}

#ifndef _WIN32
std::string hostName() {
    char name[256] = {};
    // One byte is held back, so the zeroed array stays terminated even if a long name is cut
    // without a null.
    if (::gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

// The program that started the office whose lock this is: a lock of this
// program's own office names its private profile
// ("…/planogram-office-<pid>-…/profile") on this host. 0 for any other lock;
// `directory` gets the private directory's name.
long officeOwner(const OfficeLock& lock, std::string& directory) {
    // The leading slash makes the prefix match only at the start of a path segment.
    const std::string marker = std::string("/") + kOfficeDirectoryPrefix;
    const std::size_t at = lock.profileUrl.rfind(marker);
    // A pid means something only on the machine that issued it, so a lock from another host, on a
    // shared folder for instance, is not judged.
    if (at == std::string::npos || lock.host != hostName()) return 0;
    const char* digits = lock.profileUrl.c_str() + at + marker.size();
    char* end = nullptr;
    errno = 0;
    const long owner = std::strtol(digits, &end, 10);
    // The digits must be followed by "-": "/planogram-office-4711-ab/profile" gives 4711,
    // "/planogram-office-4711/profile" gives 0. errno catches a number too large for long.
    if (end == digits || *end != '-' || errno != 0 || owner <= 0) return 0;
    const std::size_t slash = lock.profileUrl.find('/', at + 1);
    // Cuts out the segment between the two slashes, "planogram-office-4711-ab" in the example
    // above, still percent-encoded as in the URL.
    directory = lock.profileUrl.substr(at + 1, slash == std::string::npos ? std::string::npos : slash - at - 1);
    return owner;
}

// Signal 0 delivers nothing and only tests the pid. Only ESRCH counts as gone; EPERM means the
// process lives under another user. A pid since given to another process also reads as alive,
// which leaves the lock standing.
bool processGone(long pid) { return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; }

// Its owner is dead when that process is gone. Such a lock is this
// program's to ignore.
bool ownOfficeGone(const OfficeLock& lock) {
    std::string directory;
    const long owner = officeOwner(lock, directory);
    if (owner == 0) return false;
    // This program's own lock does not make HeldElsewhere report the workbook as held, whether or
    // not that office still runs. ownOfficeEnded is stricter here, because its answer leads to a
    // deletion.
    if (owner == static_cast<long>(::getpid())) return true;
    return processGone(owner);
}

// The office itself has ended: its program is gone, or it was an office of
// this program whose private directory is removed (it was ended, and the
// workbook was still being loaded, so the lock was not known).
bool ownOfficeEnded(const OfficeLock& lock) {
    std::string directory;
    const long owner = officeOwner(lock, directory);
    if (owner == 0) return false;
    if (owner != static_cast<long>(::getpid())) return processGone(owner);
    // The directory as the profile's file URL names it.
    const std::string scheme = "file://";
    const std::size_t end = lock.profileUrl.rfind(directory);
    if (lock.profileUrl.compare(0, scheme.size() + 1, scheme + "/") != 0 || directory.empty() ||
        end == std::string::npos)
        return false;
    std::string path;
    // Decodes the path up to the end of the private directory and leaves "/profile" off. "%20"
    // becomes a blank; a UTF-8 letter written as several escapes is put together byte by byte. A
    // malformed escape gives false, so the lock stays.
    for (std::size_t i = scheme.size(); i < end + directory.size(); ++i) {
        const char c = lock.profileUrl[i];
        if (c == '%' && i + 2 < lock.profileUrl.size()) {
            const std::string hex = lock.profileUrl.substr(i + 1, 2);
            char* hexEnd = nullptr;
            const long value = std::strtol(hex.c_str(), &hexEnd, 16);
            if (hexEnd != hex.c_str() + 2) return false;
            path += static_cast<char>(value);
            i += 2;
        } else {
            path += c;
        }
    }
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(fs::path(path), ec);
    // Only a definite "not found" proves the office ended. A directory that cannot be examined has
    // another type and counts as still there.
    return status.type() == fs::file_type::not_found;
}
#endif

std::optional<FileHolder> officeLockHolder(const fs::path& workbook) {
    const fs::path lockPath = OfficeLockPath(workbook);
    switch (presenceOf(lockPath)) {
    case Presence::None: return std::nullopt;
    // An empty FileHolder still means held; only nullopt means free.
    case Presence::Other: return FileHolder{};
    case Presence::File: break;
    }
    const std::optional<std::string> text = ReadLockText(lockPath);
    if (!text) return FileHolder{};
    const OfficeLock lock = ParseOfficeLock(*text);
#ifndef _WIN32
    if (ownOfficeGone(lock)) return std::nullopt;
#endif
    FileHolder holder;
    holder.user = CleanForeignText(lock.userName, kNameChars);
    // The system user stands in when the display name is empty or nothing of it survives the
    // cleaning.
    if (holder.user.empty()) holder.user = CleanForeignText(lock.systemUser, kNameChars);
    holder.since = CleanForeignText(lock.time, kTimeChars);
    return holder;
}

std::optional<FileHolder> excelOwnerHolder(const fs::path& workbook) {
    // The prefix goes before the full name: "plan.xlsx" has the owner file "~$plan.xlsx".
    const fs::path owner = workbook.parent_path() / Utf8Path("~$" + PathUtf8(workbook.filename()));
    switch (presenceOf(owner)) {
    case Presence::None: return std::nullopt;
    case Presence::Other: return FileHolder{};
    case Presence::File: break;
    }
    FileHolder holder;
    // An owner file that cannot be read still counts as held, only without a name.
    if (const std::optional<std::string> bytes = ReadLockText(owner))
        holder.user = CleanForeignText(ParseExcelOwner(*bytes), kNameChars);
    // The parser takes only a name from the owner file, so the file's modification time serves as
    // the start of the hold.
    holder.since = modifiedAt(owner);
    return holder;
}

#ifdef _WIN32
// Excel keeps a workbook it has open shut to writers.
bool sharingRefused(const fs::path& workbook) {
    // This open shares everything itself, so a sharing error comes from the other program's
    // handle. OPEN_EXISTING keeps the probe from creating the result file.
    const HANDLE file =
        ::CreateFileW(workbook.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        ::CloseHandle(file);
        return false;
    }
    const DWORD error = ::GetLastError();
    // Other errors, such as a missing file or denied access, do not mean that somebody holds the
    // workbook.
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}
#endif

// The next code point of valid UTF-8, or -1 for a byte that starts none.
std::int32_t nextCodePoint(std::string_view text, std::size_t& at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char first = byte(at);
    std::size_t length = 0;
    std::int32_t point = 0;
    if (first < 0x80) {
        ++at;
        return first;
    }
    // The lead byte gives the length and the top bits. C0 and C1 could only start overlong forms
    // and F5 upward would pass U+10FFFF, so they fall to the last branch.
    if (first >= 0xC2 && first <= 0xDF) length = 2, point = first & 0x1F;
    else if (first >= 0xE0 && first <= 0xEF) length = 3, point = first & 0x0F;
    else if (first >= 0xF0 && first <= 0xF4) length = 4, point = first & 0x07;
    else {
        ++at;
        return -1;
    }
    if (at + length > text.size()) {
        ++at;
        return -1;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) {
            ++at;
            return -1;
        }
        // Each continuation byte adds six bits: D0 9F starts with 0x10 and becomes 0x400 | 0x1F =
        // U+041F.
        point = (point << 6) | (byte(at + i) & 0x3F);
    }
    // Two-byte forms need no check, since a lead of C2 or more gives at least 0x80. Surrogates are
    // not characters in UTF-8.
    const bool overlong = (length == 3 && point < 0x800) || (length == 4 && point < 0x10000);
    if (overlong || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
        ++at;
        return -1;
    }
    at += length;
    return point;
}

// Controls, and the marks that turn the direction of the text around it.
bool shownAsIs(std::int32_t point) {
    if (point < 0x20 || (point >= 0x7F && point <= 0x9F)) return false;
    if ((point >= 0x200E && point <= 0x200F) || (point >= 0x202A && point <= 0x202E)) return false;
    if (point >= 0x2066 && point <= 0x2069) return false;
    return true;
}

}  // namespace

std::string CleanForeignText(std::string_view text, std::size_t maxChars) {
    std::string clean;
    std::size_t chars = 0;
    // Only characters that are kept count towards the limit, and they are appended whole, so the
    // cut cannot split one.
    for (std::size_t at = 0; at < text.size() && chars < maxChars;) {
        const std::size_t start = at;
        const std::int32_t point = nextCodePoint(text, at);
        if (point < 0 || !shownAsIs(point)) continue;
        clean.append(text.substr(start, at - start));
        ++chars;
    }
    const std::size_t first = clean.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    // Blanks are trimmed after the cut: "  Ann " has its first letter at 2 and its last at 4,
    // which gives a length of 3.
    return clean.substr(first, clean.find_last_not_of(' ') - first + 1);
}

fs::path OfficeLockPath(const fs::path& workbook) {
    return workbook.parent_path() / Utf8Path(".~lock." + PathUtf8(workbook.filename()) + "#");
}

std::optional<std::string> ReadLockText(const fs::path& lock) {
    std::ifstream in(lock, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text(kLockBytes, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A file shorter than the buffer puts the stream in a failed state, yet gcount still tells how
    // much arrived. An empty file gives an empty text, not nullopt.
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

OfficeLock ParseOfficeLock(std::string_view text) {
    std::string fields[5];
    std::size_t field = 0;
    for (std::size_t i = 0; i < text.size() && field < 5; ++i) {
        const char c = text[i];
        if (c == '\\' && i + 1 < text.size()) {
            // A backslash makes the next character literal, so "Ann\, B" stays one field. A
            // backslash at the very end is kept as it is.
            fields[field] += text[++i];
        } else if (c == ',') {
            ++field;
        } else if (c == ';') {
            break;
        } else {
            fields[field] += c;
        }
    }
    // The initialisers follow the order of OfficeLock's members, which is the order in the file.
    // Fields that the text lacks stay empty.
    return OfficeLock{fields[0], fields[1], fields[2], fields[3], fields[4]};
}

std::string ParseExcelOwner(std::string_view bytes) {
    if (bytes.empty()) return {};
    // Without the cast a length byte above 0x7F could turn negative and become a huge size.
    const std::size_t length = static_cast<unsigned char>(bytes[0]);
    // The length byte itself takes one place, so a name of 3 needs at least 4 bytes.
    if (length == 0 || length >= bytes.size()) return {};
    return std::string(bytes.substr(1, length));
}

bool ReadOnlyOnDisk(const std::string& utf8Path) {
    try {
        const fs::path path = Utf8Path(ResolvedPath(utf8Path));
#ifdef _WIN32
        const DWORD attributes = ::GetFileAttributesW(path.c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
#else
        // The answer is of use only for a file that exists, since access() fails for a missing one
        // too. RunFrame asks after the workbook has opened.
        return ::access(path.c_str(), W_OK) != 0;
#endif
    } catch (...) {
        return false;
    }
}

bool RemoveLockOfEndedOffice(const std::string& utf8Path) {
#ifdef _WIN32
    (void)utf8Path;
    return false;
#else
    if (utf8Path.empty()) return false;
    fs::path lockPath;
    try {
        lockPath = OfficeLockPath(Utf8Path(ResolvedPath(utf8Path)));
    } catch (...) {
        return false;
    }
    struct stat info {};
    // lstat looks at the entry itself, so a link is refused. The file must also belong to this
    // user before its content is considered.
    if (::lstat(lockPath.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) return false;
    const std::optional<std::string> text = ReadLockText(lockPath);
    if (!text || !ownOfficeEnded(ParseOfficeLock(*text))) return false;
    return ::unlink(lockPath.c_str()) == 0;
#endif
}

std::optional<FileHolder> HeldElsewhere(const std::string& utf8Path) {
    if (utf8Path.empty()) return std::nullopt;
    fs::path workbook;
    try {
        workbook = Utf8Path(ResolvedPath(utf8Path));
    } catch (...) {
        return std::nullopt;  // the run's own steps report what is wrong with the path
    }
    // A path that ends in a separator names no workbook, and so has no lock name to look for.
    if (!workbook.has_filename()) return std::nullopt;
    if (auto holder = officeLockHolder(workbook)) return holder;
    if (auto holder = excelOwnerHolder(workbook)) return holder;
#ifdef _WIN32
    // Windows tells that the file is in use but not by whom, hence the empty holder.
    if (sharingRefused(workbook)) return FileHolder{};
#endif
    return std::nullopt;
}

}  // namespace excel
