/*
 * Turns a system error code into a reason in two languages, English and Russian. A code is first
 * looked up in a table built for the platform at hand, errno values or Windows error codes. One
 * the table lacks gets the system's own English text with the number beside it, or the bare number
 * when there is no such text. The small functions at the end give callers codes to compare with or
 * to report, so that they need no platform headers. Nothing here reads errno or GetLastError():
 * the caller must have kept the code from the failed call.
 */
#include "SystemError.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <locale.h>
#include <cerrno>
#include <cstring>
#endif

namespace app {

namespace {

// The two texts are decoded differently: english as Latin-1, russian as UTF-8. An english text
// with characters beyond Latin-1 would come out garbled.
struct Known {
    SystemError code;
    const char* english;
    const char* russian;
};

// The reasons a user can act on, each named the same on both platforms.
// clang-format off
#ifdef _WIN32
const Known kKnown[] = {
    {ERROR_DISK_FULL,          "disk full",                   "диск заполнен, на нём нет свободного места"},
    {ERROR_HANDLE_DISK_FULL,   "disk full",                   "диск заполнен, на нём нет свободного места"},
    {ERROR_ACCESS_DENIED,      "access denied",               "доступ запрещён"},
    {ERROR_FILE_NOT_FOUND,     "no such file or folder",      "нет такого файла или папки"},
    {ERROR_PATH_NOT_FOUND,     "no such file or folder",      "нет такого файла или папки"},
    {ERROR_WRITE_PROTECT,      "the disk is write-protected", "диск защищён от записи"},
    {ERROR_SHARING_VIOLATION,  "the file is in use by another program", "файл занят другой программой"},
    {ERROR_LOCK_VIOLATION,     "the file is in use by another program", "файл занят другой программой"},
    {ERROR_FILENAME_EXCED_RANGE, "the name is too long",      "слишком длинное имя"},
    {ERROR_CRC,                "input/output error",          "ошибка ввода-вывода"},
    {ERROR_DEV_NOT_EXIST,      "the device is not available", "устройство недоступно"},
    {ERROR_NOT_READY,          "the device is not ready",     "устройство не готово"},
};
#else
// Several codes may share one wording, as EACCES and EPERM do. EEXIST has no row, so it gets the
// system's text.
const Known kKnown[] = {
    {ENOSPC,       "disk full",                   "диск заполнен, на нём нет свободного места"},
    {EDQUOT,       "disk quota exceeded",         "превышена квота на диске"},
    {EFBIG,        "file too large",              "файл слишком велик"},
    {EACCES,       "access denied",               "доступ запрещён"},
    {EPERM,        "access denied",               "доступ запрещён"},
    {ENOENT,       "no such file or folder",      "нет такого файла или папки"},
    {ENOTDIR,      "no such file or folder",      "нет такого файла или папки"},
    {EROFS,        "read-only file system",       "диск только для чтения"},
    {EBUSY,        "the file is in use",          "файл занят"},
    {EISDIR,       "it is a folder",              "это папка, а не файл"},
    {ENAMETOOLONG, "the name is too long",        "слишком длинное имя"},
    {EIO,          "input/output error",          "ошибка ввода-вывода"},
    {EMFILE,       "too many open files",         "открыто слишком много файлов"},
};
#endif
// clang-format on

// The system's own English text for a code not named above.
QString systemEnglish(SystemError code) {
#ifdef _WIN32
    wchar_t* buffer = nullptr;
    // IGNORE_INSERTS leaves placeholders such as %1 as they are, since no arguments are passed for
    // them. With ALLOCATE_BUFFER the system stores the address of a buffer it allocates, hence the
    // cast of a pointer to the pointer.
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, static_cast<DWORD>(code), MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                       reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    QString text;
    // A system without its English texts gives none; the code is then all.
    if (length > 0 && buffer) text = QString::fromWCharArray(buffer, static_cast<qsizetype>(length)).trimmed();
    // The text is a copy by now, so the system's buffer can go.
    if (buffer) LocalFree(buffer);
    while (text.endsWith(u'.')) text.chop(1);
    return text;
#else
    // The C locale's texts are English whatever the user's language.
    const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    // An empty text makes the caller fall back to the number alone.
    if (!c) return QString();
    // Copied into a QString before the locale is freed, because strerror_l's string may not
    // outlive it.
    const QString text = QString::fromLocal8Bit(strerror_l(static_cast<int>(code), c));
    freelocale(c);
    return text;
#endif
}

}  // namespace

// On Linux, for example, EEXIST is 17 and not in the table, so the English reason reads "File
// exists (system error 17)".
FileReason DescribeSystemError(SystemError code) {
    for (const Known& known : kKnown)
        if (known.code == code) return {QString::fromLatin1(known.english), QString::fromUtf8(known.russian)};
    const QString number = QString::number(code);
    const QString english = systemEnglish(code);
    if (english.isEmpty()) return {"system error " + number, "системная ошибка " + number};
    return {english + " (system error " + number + ")", "системная ошибка " + number + " (" + english + ")"};
}

#ifdef _WIN32
SystemError DiskFullError() { return ERROR_DISK_FULL; }
SystemError AccessDeniedError() { return ERROR_ACCESS_DENIED; }
// Windows has two codes for this: creating a file reports the first, creating a folder the second.
bool IsNameTaken(SystemError code) { return code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS; }
#else
SystemError DiskFullError() { return ENOSPC; }
// EPERM is worded the same in the table but is a different code, so it does not compare equal to
// this one.
SystemError AccessDeniedError() { return EACCES; }
bool IsNameTaken(SystemError code) { return code == EEXIST; }
#endif

}  // namespace app
