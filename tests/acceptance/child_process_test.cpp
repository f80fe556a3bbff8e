// The processes the acceptance tests start: a test process that dies without running its
// destructors (a crash, a time-out's kill) takes them with it instead of leaving them to load the
// machine for the rest of the run.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "tests/acceptance/AcceptanceSupport.h"

namespace {

using namespace std::chrono_literals;

TEST(ChildProcess, EndsWhenTheTestProcessDiesWithoutEndingIt) {
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t testProcess = ::fork();
  ASSERT_GE(testProcess, 0);
  if (testProcess == 0) {
    // A test process that starts a program and is killed before its destructors run.
    ::close(report[0]);
    auto* started = new Acceptance::ChildProcess({"/bin/sleep", "60"}, {}, {});
    const pid_t pid = started->Pid();
    if (::write(report[1], &pid, sizeof pid) != sizeof pid) ::_exit(1);
    ::kill(::getpid(), SIGKILL);
  }
  ::close(report[1]);
  pid_t started = -1;
  ASSERT_EQ(::read(report[0], &started, sizeof started), static_cast<ssize_t>(sizeof started));
  ::close(report[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(testProcess, &status, 0), testProcess);
  ASSERT_GT(started, 0) << "the program did not start";

  const bool ended = Acceptance::WaitUntil([&] { return !Acceptance::ProcessRuns(started); }, 10s);
  if (!ended) ::kill(started, SIGKILL);
  EXPECT_TRUE(ended) << "the program outlived the test process that started it";
}

TEST(ChildProcess, AProgramThatCannotBeStartedIsNotStarted) {
  Acceptance::ChildProcess missing({"/nonexistent/program"}, {}, {});
  EXPECT_FALSE(missing.Started());

  Acceptance::ChildProcess exits({"/bin/sh", "-c", "exit 3"}, {}, {});
  ASSERT_TRUE(exits.Started());
  EXPECT_EQ(exits.WaitForExit(10s), 3);
}

}  // namespace
