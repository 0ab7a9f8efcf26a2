/*
 * Finds what a program's offices leave on the system by reading /proc and the temporary directory.
 * An office is tied to its program by a marker text holding the program's process id, searched for
 * in command lines and directory names. The queries keep no state: each call reads the system
 * afresh, so a result may be outdated once it is returned. A global test environment uses them
 * after the last test to check the running program itself.
 */
#include "OfficeProcesses.h"

#include "support/FileBytes.h"

#include <filesystem>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <thread>

namespace testsupport {
namespace {

struct ProcessInfo {
    pid_t pid = 0;
    pid_t parent = 0;
    char state = '?';
    std::string commandLine;  // arguments joined by blanks
};

std::vector<ProcessInfo> processes() {
    std::vector<ProcessInfo> result;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        // Only the all-digit entries of /proc are processes; others, such as "self", are skipped.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        ProcessInfo info;
        info.pid = static_cast<pid_t>(std::stol(name));
        // "pid (comm) state ppid ...": comm may hold blanks and parentheses.
        const std::string stat = FileBytes(entry.path() / "stat");
        // Searching from the end copes with odd names: "12 (a) b) S 1" leaves " S 1", so the state
        // is S and the parent 1.
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 1));
        rest >> info.state >> info.parent;
        info.commandLine = FileBytes(entry.path() / "cmdline");
        for (char& c : info.commandLine)
            if (c == '\0') c = ' ';
        result.push_back(info);
    }
    return result;
}

// The closing dash keeps program 12 from matching the offices of program 123.
std::string marker(pid_t program) { return "planogram-office-" + std::to_string(program) + "-"; }

}  // namespace

// Zombies are left out because they no longer run; ChildrenOf keeps them, which is how an unreaped
// child shows up.
std::vector<pid_t> OfficesOf(pid_t program) {
    std::vector<pid_t> result;
    for (const auto& info : processes())
        if (info.state != 'Z' && info.commandLine.find(marker(program)) != std::string::npos)
            result.push_back(info.pid);
    return result;
}

std::vector<pid_t> ChildrenOf(pid_t parent) {
    std::vector<pid_t> result;
    for (const auto& info : processes())
        if (info.parent == parent) result.push_back(info.pid);
    return result;
}

bool HasEnded(pid_t pid) {
    const std::string proc = "/proc/" + std::to_string(pid);
    const std::string stat = FileBytes(proc + "/stat");
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) return true;
    // The state letter follows the parenthesis and one blank; any state but Z means the process
    // has not ended.
    if (stat.compare(close + 1, 2, " Z") != 0) return false;
    // A killed leader shows as a zombie while the office's other threads are
    // still exiting; only then can its parent see the exit.
    std::error_code ec;
    int threads = 0;
    // Stepping with an error code ends the count quietly if the process vanishes meanwhile. The
    // leader has an entry of its own, so a count of 1 means no other thread is left.
    for (auto it = std::filesystem::directory_iterator(proc + "/task", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
        ++threads;
    return threads <= 1;
}

// Checks before looking at the clock, so even a zero bound tests once; the last sleep can overrun
// the bound by about 20 ms.
bool WaitUntilEnded(pid_t pid, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!HasEnded(pid)) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Collects the inode numbers of the process's open sockets, then picks the lines of the Unix
// socket table with those inodes.
std::vector<std::string> SocketsOf(pid_t pid) {
    std::vector<std::string> inodes;
    std::error_code ec;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        std::error_code linkError;
        const std::string target = std::filesystem::read_symlink(fd.path(), linkError).string();
        // For "socket:[12345]", 14 characters long, this takes 14 - 9 = 5 characters from position
        // 8: "12345".
        if (!linkError && target.rfind("socket:[", 0) == 0) inodes.push_back(target.substr(8, target.size() - 9));
    }
    std::vector<std::string> paths;
    std::istringstream table(FileBytes(std::filesystem::path("/proc/net/unix")));
    std::string line;
    // Drops the table's heading line.
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, references, protocol, flags, type, state, inode, path;
        fields >> slot >> references >> protocol >> flags >> type >> state >> inode >> path;
        if (!path.empty() && std::find(inodes.begin(), inodes.end(), inode) != inodes.end()) paths.push_back(path);
    }
    return paths;
}

std::vector<std::string> Existing(const std::vector<std::string>& paths) {
    std::vector<std::string> result;
    for (const auto& path : paths) {
        std::error_code ec;
        // The link itself is examined, not its target, so a dangling symbolic link still counts as
        // existing.
        if (std::filesystem::exists(std::filesystem::symlink_status(path, ec))) result.push_back(path);
    }
    return result;
}

std::vector<std::filesystem::path> OfficeDirectoriesOf(pid_t program) {
    std::vector<std::filesystem::path> result;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::temp_directory_path(), ec))
        if (entry.path().filename().string().rfind(marker(program), 0) == 0) result.push_back(entry.path());
    return result;
}

namespace {

// After the tests of this program: no office it started still runs, no
// child is left unreaped and no private directory is left behind.
class NothingLeftBehind : public ::testing::Environment {
public:
    void TearDown() override {
        const pid_t self = ::getpid();
        // Comparing with an empty list, rather than testing for emptiness, makes a failure print
        // the leftover process ids.
        EXPECT_EQ(OfficesOf(self), std::vector<pid_t>{}) << "offices still running";
        EXPECT_EQ(ChildrenOf(self), std::vector<pid_t>{}) << "children not reaped";
        EXPECT_EQ(OfficeDirectoriesOf(self), std::vector<std::filesystem::path>{})
            << "private office directories left behind";
    }
};

// Initialised before main, so the check is registered before the tests run. GoogleTest takes
// ownership of the environment and deletes it.
const auto* const registered = ::testing::AddGlobalTestEnvironment(new NothingLeftBehind);

}  // namespace
}  // namespace testsupport
