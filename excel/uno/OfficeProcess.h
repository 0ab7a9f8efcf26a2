#pragma once

// One private office process: a private directory (mode 0700) with its own
// profile, a pipe with an unguessable name, its own process group, and the
// parent-death signal so that it ends with this program however the program
// ends. Nothing here knows UNO.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace excel::uno {

class OfficeProcess {
public:
    // Creates the private directory and picks the pipe name; removes the
    // directories that offices of ended programs left behind. Starts
    // nothing. Throws DispatchError when the office binary is missing.
    explicit OfficeProcess(const std::filesystem::path& programDirectory);
    // Kills what still runs, reaps it and removes the private directory.
    ~OfficeProcess();

    OfficeProcess(const OfficeProcess&) = delete;
    OfficeProcess& operator=(const OfficeProcess&) = delete;

    const std::string& pipeName() const { return pipeName_; }
    const std::filesystem::path& profileDirectory() const { return profile_; }

    // Starts soffice.bin (again, after it asked for a restart) with the
    // fixed options and the given ones. Throws DispatchError.
    void start(const std::vector<std::string>& extraArguments);

    // True while the process has not exited; reaps it once it has.
    bool running();
    // The exit status of a process that exited normally, else nothing.
    std::optional<int> exitCode();
    // Waits up to the bound for the exit; true when it has exited.
    bool waitForExit(std::chrono::milliseconds bound);
    // SIGKILL to the whole process group, after noting the sockets the
    // office has made so far. Safe from any thread.
    void kill();
    // 0 when nothing runs.
    pid_t pid();

    // The end of what the office wrote to its standard error, for messages.
    std::string logTail() const;

    // Notes the pipes the running office listens on, so that they are
    // removed after it ends: a killed office leaves their sockets in /tmp.
    void noteSockets();

    // Notes a workbook the office has open. The office keeps a lock file
    // beside it (".~lock.<name>#") that a killed office leaves behind, and
    // every later office then refuses to open the workbook; the lock files
    // that name this office's profile are removed once it has ended, here
    // or, should this program be killed, by the next one.
    void noteWorkbook(const std::string& utf8Path);

private:
    bool reapLocked(bool block);
    void killLocked();
    void noteSocketsOf(pid_t office);
    void writeSocketList() const;
    void seedProfile() const;

    std::filesystem::path program_;
    std::filesystem::path directory_;
    std::filesystem::path profile_;
    std::filesystem::path log_;
    std::filesystem::path temporary_;
    std::string pipeName_;
    std::vector<std::string> sockets_;
    std::vector<std::string> workbooks_;

    std::mutex mutex_;  // pid_ and the reaped state, shared with the call watchdog
    pid_t pid_ = 0;
    std::optional<int> status_;
    bool exitedNormally_ = false;
};

// Removes the private directories of offices whose program is no longer
// running (left by a program that was killed).
void RemoveStaleOfficeDirectories();

}  // namespace excel::uno
