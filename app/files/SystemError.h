#pragma once

// Why a file call failed, from the system's error code: English for the
// processing log, Russian for the boxes. Qt's file classes keep only a text,
// which on Windows is in the system's language and may be no more than
// "Unknown error".

#include <QString>

namespace app {

// errno, or GetLastError() on Windows.
using SystemError = long;

struct FileReason {
    QString english;  // for the log
    QString russian;  // for a box
};

FileReason DescribeSystemError(SystemError code);

// The platform's codes for what callers tell apart.
SystemError DiskFullError();      // ENOSPC, ERROR_DISK_FULL
SystemError AccessDeniedError();  // EACCES, ERROR_ACCESS_DENIED
bool IsNameTaken(SystemError code);

}  // namespace app
