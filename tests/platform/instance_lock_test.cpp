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
  ::close(ready[1]);
  pollfd poll{ready[0], POLLIN, 0};
  ASSERT_EQ(::poll(&poll, 1, 10000), 1) << "the child never reported";
  char state = 0;
  ASSERT_EQ(::read(ready[0], &state, 1), 1);
  ::close(ready[0]);
  EXPECT_EQ(state, 'H');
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
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    for (;;) ::pause();  // until killed
  }
  held.reset();
  EXPECT_EQ(InstanceLock(file).GetState(), State::Held) << "the child kept the lock";
  ASSERT_EQ(::kill(child, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
}
