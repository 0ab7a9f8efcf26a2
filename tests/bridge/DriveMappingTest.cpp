// Windows paths of a wine prefix and their host paths, by the prefix's own
// drive links.

#include "bridge/DriveMapping.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace bridge {
namespace {

namespace fs = std::filesystem;

TEST(DriveMapping, FollowsThePrefixsDriveLinksBothWays) {
    testsupport::TempDir prefix;
    fs::create_directories(prefix.path() / "dosdevices");
    fs::create_directories(prefix.path() / "drive_c" / "users");
    fs::create_directory_symlink("../drive_c", prefix.path() / "dosdevices" / "c:");
    fs::create_directory_symlink("/", prefix.path() / "dosdevices" / "z:");
    fs::create_directory_symlink("/no/such/folder", prefix.path() / "dosdevices" / "d:");
    fs::create_symlink("/dev/null", prefix.path() / "dosdevices" / "e::");
    const DriveMapping drives(prefix.path());
    const std::string driveC = fs::canonical(prefix.path() / "drive_c").string();

    struct Case {
        const char* windows;
        std::optional<std::string> host;
    };
    // clang-format off
    const Case cases[] = {
        {"C:\\users\\Планограмма\\Склад 31.12.2025.xlsx", driveC + "/users/Планограмма/Склад 31.12.2025.xlsx"},
        {"c:/users/a.xls",                               driveC + "/users/a.xls"},
        {"Z:\\tmp\\b c\\d.xlsm",                         std::string("/tmp/b c/d.xlsm")},
        {"Z:\\",                                         std::string("/")},
        {"D:\\a.xlsx",                                   std::nullopt},  // its folder is missing
        {"E:\\a.xlsx",                                   std::nullopt},  // a device, no drive
        {"Q:\\a.xlsx",                                   std::nullopt},
        {"a.xlsx",                                       std::nullopt},
        {"\\\\server\\share\\a.xlsx",                    std::nullopt},
        {"C:a.xlsx",                                     std::nullopt},  // relative to C:'s current folder
        {"/tmp/a.xlsx",                                  std::nullopt},
    };
    // clang-format on
    for (const Case& each : cases) EXPECT_EQ(drives.toHost(each.windows), each.host) << each.windows;

    // Back: the closest drive, so a file of the prefix is on C:, not on Z:.
    EXPECT_EQ(drives.toWindows(driveC + "/users/Планограмма/Склад.xlsx"), "C:\\users\\Планограмма\\Склад.xlsx");
    EXPECT_EQ(drives.toWindows(driveC), "C:\\");
    // A folder whose name only starts with C:'s is not on C:.
    std::string sibling = driveC + "x\\a.xlsx";
    std::replace(sibling.begin(), sibling.end(), '/', '\\');
    EXPECT_EQ(drives.toWindows(driveC + "x/a.xlsx"), "Z:" + sibling);
    EXPECT_EQ(drives.toWindows("/tmp/a b.xlsx"), "Z:\\tmp\\a b.xlsx");
    EXPECT_EQ(drives.toWindows("relative.xlsx"), std::nullopt);
}

TEST(DriveMapping, APrefixWithoutDrivesMapsNothing) {
    testsupport::TempDir prefix;
    const DriveMapping drives(prefix.path());
    EXPECT_EQ(drives.toHost("C:\\a.xlsx"), std::nullopt);
    EXPECT_EQ(drives.toWindows("/tmp/a.xlsx"), std::nullopt);
}

}  // namespace
}  // namespace bridge
