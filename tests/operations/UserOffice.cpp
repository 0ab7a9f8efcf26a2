/*
 * Runs a Python script as a child process and ties its life to a C++ object: the constructor
 * blocks until the script prints "held" or the wait gives up, and the destructor closes the
 * script's input to end it.
 */
#include "UserOffice.h"

#include "excel/Paths.h"

namespace operationstest {

UserOffice::UserOffice(const std::filesystem::path& profile, const std::vector<std::string>& workbooks) {
    QStringList arguments{QStringLiteral(PLANOGRAM_USER_OFFICE_SCRIPT),
                          QString::fromStdString(excel::PathUtf8(profile))};
    for (const std::string& workbook : workbooks) arguments << QString::fromStdString(workbook);
    script_.start(QStringLiteral("/usr/bin/python3"), arguments);
    // A first start makes the profile and restarts the office: allow for it.
    while (script_.waitForReadyRead(120'000)) {
        if (script_.readAllStandardOutput().contains("held")) {
            holding_ = true;
            return;
        }
    }
    // Reached when a wait brings no new output: the script ended, did not start or stayed silent
    // for 120 s.
    failure_ = "user_office.py: " + script_.readAllStandardError().toStdString();
}

UserOffice::~UserOffice() {
    script_.closeWriteChannel();
    if (!script_.waitForFinished(30'000)) {
        script_.kill();
        script_.waitForFinished(5'000);
    }
}

std::filesystem::path OfficeLockOf(const std::string& workbook) {
    const std::filesystem::path path = excel::Utf8Path(workbook);
    return path.parent_path() / excel::Utf8Path(".~lock." + excel::PathUtf8(path.filename()) + "#");
}

}  // namespace operationstest
