/*
 * Translates paths between a wine prefix and the host by a list of drive letters and folders. The
 * constructor fills the list through add(), toHost() picks the drive by its letter, and
 * toWindows() picks the one with the longest matching folder. The root folder is stored as an
 * empty string, so that folder plus "/tmp/a" works the same for every drive.
 */
#include "DriveMapping.h"

#include <algorithm>
#include <cctype>
#include <system_error>

namespace bridge {

namespace fs = std::filesystem;

namespace {

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

DriveMapping::DriveMapping(const fs::path& prefix) {
    std::error_code ec;
    const fs::path devices = prefix / "dosdevices";
    for (fs::directory_iterator it(devices, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // "c:" passes; longer names such as "e::" are skipped.
        if (name.size() != 2 || name[1] != ':' || !std::isalpha(static_cast<unsigned char>(name[0]))) continue;
        std::error_code linkError;
        // A dangling link fails here and is skipped. Its error has its own variable because ec
        // would end the loop.
        const fs::path folder = fs::canonical(it->path(), linkError);
        if (linkError || !fs::is_directory(folder, linkError)) continue;
        add(name[0], folder.string());
    }
}

void DriveMapping::add(char letter, const std::string& hostFolder) {
    std::string folder = hostFolder;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    drives_.emplace_back(Upper(letter), folder == "/" ? std::string() : folder);
}

std::optional<std::string> DriveMapping::toHost(const std::string& windowsPath) const {
    if (windowsPath.size() < 2 || windowsPath[1] != ':') return std::nullopt;
    // "C:a.xlsx" is refused, while "C:" alone passes and becomes the drive's root.
    if (windowsPath.size() > 2 && windowsPath[2] != '\\' && windowsPath[2] != '/') return std::nullopt;
    const char letter = Upper(windowsPath[0]);
    const auto drive = std::find_if(drives_.begin(), drives_.end(), [&](const auto& d) { return d.first == letter; });
    if (drive == drives_.end()) return std::nullopt;
    std::string rest = windowsPath.substr(2);
    std::replace(rest.begin(), rest.end(), '\\', '/');
    if (rest.empty()) rest = "/";
    return drive->second + rest;
}

std::optional<std::string> DriveMapping::toWindows(const std::string& hostPath) const {
    if (hostPath.empty() || hostPath[0] != '/') return std::nullopt;
    const std::pair<char, std::string>* best = nullptr;
    for (const auto& drive : drives_) {
        const std::string& folder = drive.second;
        // With "/p/drive_c" as the folder, "/p/drive_cx/a" does not match, because a slash or the
        // end must follow. The empty root folder matches every absolute path.
        const bool holds = hostPath.compare(0, folder.size(), folder) == 0 &&
                           (hostPath.size() == folder.size() || hostPath[folder.size()] == '/');
        // Between equal folders the lower letter wins, so the order in which the directory was
        // read does not matter.
        if (holds && (!best || folder.size() > best->second.size() ||
                      (folder.size() == best->second.size() && drive.first < best->first)))
            best = &drive;
    }
    if (!best) return std::nullopt;
    std::string rest = hostPath.substr(best->second.size());
    std::replace(rest.begin(), rest.end(), '/', '\\');
    if (rest.empty()) rest = "\\";
    return std::string(1, best->first) + ":" + rest;
}

}  // namespace bridge
