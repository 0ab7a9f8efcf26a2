#pragma once

// Permission bits do not stop root. A test of what they refuse runs its body
// as an ordinary user: run as root, it starts this test program again for
// this one test, as user 65534 (nobody), and checks that child's outcome;
// the child, or a run that is not root's, runs the body itself.
//
//   switch (testsupport::RunAsOrdinaryUser()) {
//   case testsupport::UserRun::Done: return;  // root's part, the child's outcome checked
//   case testsupport::UserRun::Impossible: GTEST_SKIP() << "cannot act as an ordinary user";
//   case testsupport::UserRun::Body: break;
//   }
//
// Only the body runs as that user, so what it writes must be in places that
// user may write (a TempDir made inside the body is). The child's output
// goes to the test's own output. Where the user cannot be changed, or that
// user cannot start the test program (a build in a folder only root may
// enter), the test is skipped. Unix only.

namespace testsupport {

enum class UserRun { Body, Done, Impossible };
UserRun RunAsOrdinaryUser();

}  // namespace testsupport
