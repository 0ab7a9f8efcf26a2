#pragma once

// The user's own LibreOffice holding workbooks open while the program runs:
// a second office with a profile of its own (user_office.py), so that each
// workbook has that office's lock file beside it. It lets go when the object
// goes, also when the test fails; should the test process die, the script
// sees its input end and lets go too.

#include <QProcess>

#include <filesystem>
#include <string>
#include <vector>

namespace operationstest {

class UserOffice {
public:
    UserOffice(const std::filesystem::path& profile, const std::vector<std::string>& workbooks);
    ~UserOffice();
    UserOffice(const UserOffice&) = delete;
    UserOffice& operator=(const UserOffice&) = delete;

    // True once every workbook is open there and locked.
    bool holding() const { return holding_; }
    std::string failure() const { return failure_; }

private:
    QProcess script_;
    bool holding_ = false;
    std::string failure_;
};

// The lock file that a LibreOffice keeps beside a workbook it has open.
std::filesystem::path OfficeLockOf(const std::string& workbook);

}  // namespace operationstest
