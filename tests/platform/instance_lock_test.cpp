// Facts about the instance lock: one holder at a time, asked without waiting, and gone with its
// holder, also when the holder is killed.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>

#include "platform/InstanceLock.h"
#include "support/TestSupport.h"

using Platform::InstanceLock;
using State = Platform::InstanceLock::State;

namespace {

// Reads the one byte a forked child writes to the pipe once it is where the test wants it; 0 when
// none came within ten seconds.
char ChildReport(int (&pipe)[2]) {
  ::close(pipe[1]);
  pollfd poll{pipe[0], POLLIN, 0};
  char report = 0;
  if (::poll(&poll, 1, 10000) != 1 || ::read(pipe[0], &report, 1) != 1) report = 0;
  ::close(pipe[0]);
  return report;
}

}  // namespace

TEST(InstanceLock, OneHolderAtATimeAndTheNextOneOnceItIsGone) {
  TestSupport::TempDir dir;
  auto first = std::make_unique<InstanceLock>(dir / ".lock");
  EXPECT_EQ(first->GetState(), State::Held);
  EXPECT_TRUE(first->GetError().empty());
  {
    const InstanceLock second(dir / ".lock");
    EXPECT_EQ(second.GetState(), State::HeldByAnother);
  }
  EXPECT_EQ(InstanceLock(dir / ".other").GetState(), State::Held) << "another file is another lock";
  first.reset();
  EXPECT_EQ(InstanceLock(dir / ".lock").GetState(), State::Held);

  const InstanceLock nowhere(dir / "missing/.lock");
  EXPECT_EQ(nowhere.GetState(), State::Unavailable);
  EXPECT_NE(nowhere.GetError().find("missing/.lock"), std::string::npos) << nowhere.GetError();
}

TEST(InstanceLock, AKilledHolderLeavesNoLockBehind) {
  TestSupport::TempDir dir;
  const auto file = dir / ".lock";
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const InstanceLock lock(file);
    const char state = lock.GetState() == State::Held ? 'H' : 'x';
    if (::write(ready[1], &state, 1) != 1) ::_exit(2);
    for (;;) ::pause();  // until killed
  }
  EXPECT_EQ(ChildReport(ready), 'H');
  EXPECT_EQ(InstanceLock(file).GetState(), State::HeldByAnother);

  ASSERT_EQ(::kill(child, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(InstanceLock(file).GetState(), State::Held);
}

// A child forked while the lock is held, that never reaches an exec (as one the window system forks
// can hang under a sanitizer), does not keep the lock once its parent lets it go.
TEST(InstanceLock, AForkedChildDoesNotKeepTheLock) {
  TestSupport::TempDir dir;
  const auto file = dir / ".lock";
  auto held = std::make_unique<InstanceLock>(file);
  ASSERT_EQ(held->GetState(), State::Held);
  int forked[2];
  ASSERT_EQ(::pipe(forked), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The fork's handlers have run in the child once fork returns here; in the parent, fork may
    // return before they have.
    if (::write(forked[1], "F", 1) != 1) ::_exit(2);
    for (;;) ::pause();  // until killed
  }
  EXPECT_EQ(ChildReport(forked), 'F') << "the child never reported";
  held.reset();
  EXPECT_EQ(InstanceLock(file).GetState(), State::Held) << "the child kept the lock";
  ASSERT_EQ(::kill(child, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
}
