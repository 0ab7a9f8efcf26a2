#pragma once

// Windows paths of a wine prefix as host paths and back, by the prefix's own
// drive mapping: each drive letter is a link in <prefix>/dosdevices ("c:" to
// ../drive_c, "z:" to /).

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace bridge {

class DriveMapping {
public:
    // Reads the links once; a prefix without them maps nothing.
    explicit DriveMapping(const std::filesystem::path& prefix);
    DriveMapping() = default;

    // "C:\\users\\a\\Книга.xlsx" -> "<prefix>/drive_c/users/a/Книга.xlsx";
    // nothing for a name on no drive of the prefix (relative, UNC, a letter
    // the prefix has not).
    std::optional<std::string> toHost(const std::string& windowsPath) const;
    // Back: by the drive whose folder holds the path most closely (C: before
    // Z:, which holds everything); nothing when no drive holds it.
    std::optional<std::string> toWindows(const std::string& hostPath) const;

    void add(char letter, const std::string& hostFolder);

private:
    std::vector<std::pair<char, std::string>> drives_;  // upper-case letter, folder without a trailing '/'
};

}  // namespace bridge
