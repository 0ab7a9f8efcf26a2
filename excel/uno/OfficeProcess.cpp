#include "OfficeProcess.h"

#include "excel/Dispatch.h"
#include "excel/FileLocks.h"
#include "excel/Paths.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <future>
#include <random>
#include <sstream>
#include <system_error>
#include <thread>
#include <vector>

extern char** environ;

namespace excel::uno {

namespace {

std::string errnoText(const std::string& what) { return what + ": " + std::strerror(errno); }

// The parent-death signal fires when the *thread* that forked the child
// ends, not the process. Offices are therefore forked from one thread that
// lives as long as the program, whichever thread asks for them.
class Spawner {
public:
    static Spawner& instance() {
        static Spawner* spawner = new Spawner();  // never destroyed: its thread runs to exit
        return *spawner;
    }

    pid_t run(std::function<pid_t()> job) {
        std::packaged_task<pid_t()> task(std::move(job));
        std::future<pid_t> result = task.get_future();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            queue_.push_back(std::move(task));
        }
        wake_.notify_one();
        return result.get();
    }

private:
    Spawner() {
        // Signals meant for the program are handled by its other threads.
        sigset_t all;
        sigfillset(&all);
        sigset_t previous;
        pthread_sigmask(SIG_SETMASK, &all, &previous);
        std::thread([this] { loop(); }).detach();
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    }

    void loop() {
        for (;;) {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return !queue_.empty(); });
            std::packaged_task<pid_t()> task = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            task();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::packaged_task<pid_t()>> queue_;
};

bool isUtf8Locale(const char* value) {
    std::string text = value ? value : "";
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text.find("utf-8") != std::string::npos || text.find("utf8") != std::string::npos;
}

// The program's environment for the office, with a UTF-8 character type: in
// the C locale the office cannot open or store a file whose name is not ASCII.
std::vector<std::string> officeEnvironment(const std::string& temporaryDirectory) {
    std::vector<std::string> env;
    for (char** entry = environ; entry && *entry; ++entry) env.emplace_back(*entry);
    auto find = [&](const std::string& name) -> std::string* {
        for (auto& item : env)
            if (item.compare(0, name.size() + 1, name + "=") == 0) return &item;
        return nullptr;
    };
    auto set = [&](const std::string& name, const std::string& value) {
        if (std::string* item = find(name)) *item = name + "=" + value;
        else env.push_back(name + "=" + value);
    };
    auto value = [](const char* name) -> const char* {
        const char* text = std::getenv(name);
        return text && *text ? text : nullptr;
    };
    const char* all = value("LC_ALL");
    const char* ctype = all ? all : value("LC_CTYPE") ? value("LC_CTYPE") : value("LANG");
    if (!isUtf8Locale(ctype)) {
        if (all) set("LC_ALL", "C.UTF-8");
        else set("LC_CTYPE", "C.UTF-8");
    }
    // As the office's own launcher does.
    set("SAL_ENABLE_FILE_LOCKING", "1");
    // The office's temporary files (an "lu….tmp" folder) in its private
    // directory, which goes with it however the office ends.
    for (const char* name : {"TMPDIR", "TMP", "TEMP"}) set(name, temporaryDirectory);
    return env;
}

std::string randomHex(int bytes) {
    std::random_device random;
    static const char* const digits = "0123456789abcdef";
    std::string text;
    for (int i = 0; i < bytes; ++i) {
        const unsigned value = random() & 0xFFu;
        text += digits[value >> 4];
        text += digits[value & 0xFu];
    }
    return text;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (auto& text : texts) result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

pid_t forkOffice(const std::string& program, std::vector<std::string> arguments, std::vector<std::string> environment,
                 const std::string& logPath) {
    std::vector<char*> argv = pointers(arguments);
    std::vector<char*> envp = pointers(environment);
    const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (log < 0) throw DispatchError(errnoText("cannot create the office log " + logPath));
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child == 0) {
        // Only async-signal-safe calls from here to exec.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        struct sigaction standard {};
        standard.sa_handler = SIG_DFL;
        for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &standard, nullptr);
        // Its own group: a terminal's Ctrl+C reaches only the program, which
        // ends the office; ending the group ends whatever the office started.
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(126);  // the program died before the line above
        // The office's pipe is a socket in /tmp whose mode follows the umask:
        // nobody else may write to it, or any local user could drive the office.
        const mode_t mask = umask(0);
        umask(mask | 022);
        const int nullInput = open("/dev/null", O_RDONLY);
        if (nullInput >= 0) dup2(nullInput, 0);
        dup2(log, 1);
        dup2(log, 2);
        if (close_range(3, ~0U, 0) != 0)
            for (int fd = 3; fd < 4096; ++fd) close(fd);
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    const int forkErrno = errno;
    ::close(log);
    if (child < 0) {
        errno = forkErrno;
        throw DispatchError(errnoText("cannot start the office"));
    }
    setpgid(child, child);  // also here, so that the group exists before anyone ends it
    return child;
}

const char* const kSocketList = "sockets";

// Unix sockets in /tmp that are ours; a later office never reuses a name.
void removeSockets(const std::vector<std::string>& sockets) {
    for (const std::string& socket : sockets) {
        struct stat info {};
        if (::lstat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode) && info.st_uid == ::geteuid())
            ::unlink(socket.c_str());
    }
}

const char* const kWorkbookList = "workbooks";

// Lock files beside the workbooks, of the office whose private directory
// has this name only: the lock file names the profile inside it. A lock
// of the user's own office, or of another program's, stays.
void removeLockFiles(const std::vector<std::string>& workbooks, const std::string& directoryName) {
    for (const std::string& workbook : workbooks) {
        const std::filesystem::path lock = OfficeLockPath(Utf8Path(workbook));
        struct stat info {};
        if (::lstat(lock.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) continue;
        const std::optional<std::string> text = ReadLockText(lock);
        if (text && text->find(directoryName) != std::string::npos) ::unlink(lock.c_str());
    }
}

std::vector<std::string> readLines(const std::filesystem::path& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

}  // namespace

void RemoveStaleOfficeDirectories() {
    std::error_code ec;
    const auto temp = std::filesystem::temp_directory_path(ec);
    if (ec) return;
    for (std::filesystem::directory_iterator it(temp, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind(kOfficeDirectoryPrefix, 0) != 0) continue;
        const std::string rest = name.substr(std::strlen(kOfficeDirectoryPrefix));
        const std::size_t dash = rest.find('-');
        if (dash == 0 || dash == std::string::npos) continue;
        char* digitsEnd = nullptr;
        const long owner = std::strtol(rest.c_str(), &digitsEnd, 10);
        if (digitsEnd != rest.c_str() + dash || owner <= 0 || owner == ::getpid()) continue;
        if (::kill(static_cast<pid_t>(owner), 0) == 0 || errno != ESRCH) continue;  // still running
        struct stat info {};
        if (::lstat(it->path().c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) continue;
        removeSockets(readLines(it->path() / kSocketList));
        removeLockFiles(readLines(it->path() / kWorkbookList), name);
        std::error_code ignored;
        std::filesystem::remove_all(it->path(), ignored);
    }
}

OfficeProcess::OfficeProcess(const std::filesystem::path& programDirectory)
    : program_(programDirectory / "soffice.bin") {
    // The launcher script and oosplash would put the office in a grandchild,
    // out of reach of the parent-death signal; the binary is started directly.
    if (::access(program_.c_str(), X_OK) != 0)
        throw DispatchError(errnoText("LibreOffice not found: " + program_.string()));
    RemoveStaleOfficeDirectories();
    std::error_code ec;
    const auto temp = std::filesystem::temp_directory_path(ec);
    if (ec) throw DispatchError("no temporary directory: " + ec.message());
    std::string pattern = (temp / (kOfficeDirectoryPrefix + std::to_string(::getpid()) + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data()))  // mode 0700
        throw DispatchError(errnoText("cannot create the office's private directory"));
    directory_ = pattern;
    profile_ = directory_ / "profile";
    log_ = directory_ / "office.log";
    temporary_ = directory_ / "tmp";
    pipeName_ = "planogram" + randomHex(16);
    // The socket of the pipe the office will accept on, known before it is
    // made: should the office end before its sockets were noted.
    sockets_.push_back("/tmp/OSL_PIPE_" + std::to_string(::geteuid()) + "_" + pipeName_);
    writeSocketList();
}

OfficeProcess::~OfficeProcess() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (pid_ && !status_) {
            killLocked();
            reapLocked(true);
        }
    }
    removeSockets(sockets_);
    removeLockFiles(workbooks_, directory_.filename().string());
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
}

// On the first start with a new profile the office finds no record of the
// build its extension cache belongs to, rebuilds the cache and exits asking
// to be started again. Recording the build beforehand saves that start.
void OfficeProcess::seedProfile() const {
    std::ifstream version(program_.parent_path() / "versionrc");
    for (std::string line; std::getline(version, line);) {
        if (line.rfind("buildid=", 0) != 0) continue;
        std::error_code ec;
        std::filesystem::create_directories(profile_ / "user" / "extensions", ec);
        std::ofstream(profile_ / "user" / "extensions" / "buildid", std::ios::binary) << line.substr(8);
        return;
    }
}

void OfficeProcess::start(const std::vector<std::string>& extraArguments) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (pid_ && !status_) throw DispatchError("the office is already running");
    std::error_code ec;
    if (!std::filesystem::exists(profile_, ec)) seedProfile();
    if (::mkdir(temporary_.c_str(), 0700) != 0 && errno != EEXIST)
        throw DispatchError(errnoText("cannot create the office's temporary directory"));
    std::vector<std::string> arguments = {
        program_.string(),  // the office finds its installation through argv[0]
        "--headless",
        "--invisible",
        "--norestore",
        "--nologo",
        "--nodefault",
        "--nolockcheck",
        "--accept=pipe,name=" + pipeName_ + ";urp;StarOffice.ComponentContext",
    };
    arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
    const std::string program = program_.string();
    const std::string log = log_.string();
    std::vector<std::string> environment = officeEnvironment(temporary_.string());
    pid_ = Spawner::instance().run([&] { return forkOffice(program, arguments, environment, log); });
    status_.reset();
}

bool OfficeProcess::reapLocked(bool block) {
    if (!pid_) return true;
    if (status_) return true;
    siginfo_t info{};
    int flags = WEXITED | WNOWAIT | (block ? 0 : WNOHANG);
    int result;
    do {
        result = ::waitid(P_PID, static_cast<id_t>(pid_), &info, flags);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        status_ = -1;  // not our child any more (reaped elsewhere): gone all the same
        return true;
    }
    if (info.si_pid != pid_) return false;  // still running
    // The exited leader still holds the group id: end what it left, then reap.
    ::kill(-pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    exitedNormally_ = WIFEXITED(status);
    return true;
}

bool OfficeProcess::running() {
    std::lock_guard<std::mutex> lock(mutex_);
    return pid_ && !reapLocked(false);
}

std::optional<int> OfficeProcess::exitCode() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!pid_ || !reapLocked(false) || !exitedNormally_) return std::nullopt;
    return status_;
}

bool OfficeProcess::waitForExit(std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        if (!running()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void OfficeProcess::kill() {
    std::lock_guard<std::mutex> lock(mutex_);
    killLocked();
}

void OfficeProcess::killLocked() {
    if (!pid_ || status_) return;
    // A killed office leaves its pipes' sockets behind, also one that was
    // still starting: it is stopped first, so that it makes no new one
    // while the ones it has are noted.
    if (::kill(-pid_, SIGSTOP) == 0) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        for (;;) {
            siginfo_t info{};
            const int result = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WSTOPPED | WEXITED | WNOHANG | WNOWAIT);
            if (result != 0 || info.si_pid == pid_ || std::chrono::steady_clock::now() >= deadline) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        noteSocketsOf(pid_);
    }
    ::kill(-pid_, SIGKILL);
}

pid_t OfficeProcess::pid() {
    std::lock_guard<std::mutex> lock(mutex_);
    return pid_ && !reapLocked(false) ? pid_ : 0;
}

void OfficeProcess::noteSockets() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!pid_ || reapLocked(false)) return;
    noteSocketsOf(pid_);
}

void OfficeProcess::noteSocketsOf(pid_t office) {
    // The office's sockets by inode, and the paths they are bound to.
    std::vector<std::string> inodes;
    std::error_code ec;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(office) + "/fd", ec)) {
        std::error_code linkError;
        const std::string target = std::filesystem::read_symlink(fd.path(), linkError).string();
        if (!linkError && target.rfind("socket:[", 0) == 0) inodes.push_back(target.substr(8, target.size() - 9));
    }
    std::ifstream table("/proc/net/unix");
    std::string line;
    std::getline(table, line);  // header
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, references, protocol, flags, type, state, inode, path;
        fields >> slot >> references >> protocol >> flags >> type >> state >> inode >> path;
        if (path.rfind("/tmp/OSL_PIPE_", 0) != 0) continue;
        if (std::find(inodes.begin(), inodes.end(), inode) == inodes.end()) continue;
        if (std::find(sockets_.begin(), sockets_.end(), path) == sockets_.end()) sockets_.push_back(path);
    }
    writeSocketList();
}

void OfficeProcess::writeSocketList() const {
    // Also for the next program, should this one be killed.
    std::ofstream list(directory_ / kSocketList, std::ios::trunc);
    for (const std::string& socket : sockets_) list << socket << '\n';
}

void OfficeProcess::noteWorkbook(const std::string& utf8Path) {
    if (utf8Path.empty() || std::find(workbooks_.begin(), workbooks_.end(), utf8Path) != workbooks_.end()) return;
    workbooks_.push_back(utf8Path);
    std::ofstream list(directory_ / kWorkbookList, std::ios::app);
    list << utf8Path << '\n';
}

std::string OfficeProcess::logTail() const {
    std::ifstream in(log_, std::ios::binary);
    if (!in) return {};
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    const std::streamoff keep = 1500;
    in.seekg(size > keep ? size - keep : 0);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    return text;
}

}  // namespace excel::uno
