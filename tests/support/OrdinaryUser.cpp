/*
 * Decides who runs a test's body and, for root, repeats the test in a forked child that gives up
 * root and executes this same binary, filtered to the one test. The child comes back into this
 * function with a nonzero effective uid and gets Body, so the restart does not recurse. The parent
 * waits and turns the exit status into Done or Impossible, or adds a test failure.
 */
#include "OrdinaryUser.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#endif

#include <string>
#include <vector>

namespace testsupport {

UserRun RunAsOrdinaryUser() {
#ifdef _WIN32
    return UserRun::Impossible;
#else
    if (::geteuid() != 0) return UserRun::Body;
    constexpr uid_t kNobody = 65534;
    constexpr int kCannotChangeUser = 77;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string self(4096, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
    if (length <= 0) {
        ADD_FAILURE() << "the test program cannot name itself";
        return UserRun::Done;
    }
    // readlink returns a length and writes no terminator, so the buffer is cut to that length.
    self.resize(static_cast<std::size_t>(length));
    std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    // Built before the fork, because allocating memory in the child would not be
    // async-signal-safe.
    std::vector<char*> argv{self.data(), filter.data(), nullptr};
    const pid_t child = ::fork();
    if (child < 0) {
        ADD_FAILURE() << "cannot start the test as another user";
        return UserRun::Done;
    }
    // The groups change before the user: after setuid the process no longer has the right to
    // change them.
    if (child == 0) {
        // Only async-signal-safe calls up to exec: this process may have threads.
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
            ::_exit(kCannotChangeUser);
        ::execv(argv[0], argv.data());
        ::_exit(kCannotChangeUser);  // the test program is out of that user's reach
    }
    int status = 0;
    pid_t waited;
    do {
        waited = ::waitpid(child, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited != child) {
        ADD_FAILURE() << "the test as another user was lost";
        return UserRun::Done;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == kCannotChangeUser) {
        return UserRun::Impossible;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the test failed as user " << kNobody << " (its output is above)";
    return UserRun::Done;
#endif
}

}  // namespace testsupport
