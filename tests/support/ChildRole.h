#pragma once

// A test program that plays a second part: a test starts its own program
// again with PLANOGRAM_TEST_CHILD_ROLE set, and main() runs that role instead
// of the tests. So a test can kill a program in the middle of its work in the
// same way on every platform (QProcess::kill: SIGKILL here, TerminateProcess
// on Windows), without fork().

#include <functional>
#include <string>

namespace testsupport {

inline constexpr const char* kChildRoleVariable = "PLANOGRAM_TEST_CHILD_ROLE";

// Registers a role under a name, at static initialisation:
//   const testsupport::ChildRole writer("settings-writer", [] { ...; return 0; });
class ChildRole {
public:
    ChildRole(std::string name, std::function<int()> body);
};

// For main(): when the environment names a registered role, runs it and
// returns its exit code; otherwise -1, and main() runs the tests.
int RunChildRoleIfAsked();

}  // namespace testsupport
