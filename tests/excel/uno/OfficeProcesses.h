#pragma once

// What runs on this machine, read from /proc: the offices a program started
// (their command line names the program's private directories) and the
// program's children, zombies included.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

// Offices started by the given program that are still running (not zombies).
std::vector<pid_t> OfficesOf(pid_t program);
// Children of the process, zombies included.
std::vector<pid_t> ChildrenOf(pid_t parent);
// The process is gone, or a zombie whose threads have all ended (so that its
// parent can see the exit).
bool HasEnded(pid_t pid);
// Polls until HasEnded or the bound.
bool WaitUntilEnded(pid_t pid, std::chrono::milliseconds bound);
// Paths of the Unix sockets the process listens on.
std::vector<std::string> SocketsOf(pid_t pid);
// Those of the paths that still exist.
std::vector<std::string> Existing(const std::vector<std::string>& paths);
// Private office directories of the given program in the temporary directory.
std::vector<std::filesystem::path> OfficeDirectoriesOf(pid_t program);

}  // namespace testsupport
