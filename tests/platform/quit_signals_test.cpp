// The deadline a quit signal starts: it ends a shut-down that hangs, and once the program has said
// its shut-down ended, the exit after it is not cut short.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/QuitSignals.h"
#include "support/TestSupport.h"

namespace {

// A forked child takes SIGTERM as the program does, ends its shut-down or not, and then stays
// alive past the deadline. Its exit code: 0 when it lived through, the deadline's code when the
// deadline ended it; TestSupport's codes when it had not ended within a generous time or a signal
// ended it.
int ChildExitCode(bool endsItsShutDown) {
  const pid_t child = ::fork();
  if (child == 0) {
    const int readEnd = Platform::InstallQuitSignalPipe();
    if (readEnd < 0) ::_exit(3);
    ::raise(SIGTERM);
    if (Platform::TakeQuitSignal(readEnd) != SIGTERM) ::_exit(4);
    if (endsItsShutDown) Platform::EndQuitDeadline();
    // Past the deadline: a pending alarm interrupts the wait and its handler ends the child.
    unsigned left = Platform::kQuitDeadlineSeconds + 2;
    while (left > 0) left = ::sleep(left);
    ::_exit(0);
  }
  if (child < 0) return -2;
  return TestSupport::ReapChild(child, std::chrono::seconds(60));
}

}  // namespace

TEST(QuitSignals, TheDeadlineEndsAShutDownThatHangsButNotTheExitAfterAnEndedOne) {
  int hanging = 0, ended = 0;
  // Side by side: each waits out the deadline.
  std::thread first([&] { hanging = ChildExitCode(false); });
  std::thread second([&] { ended = ChildExitCode(true); });
  first.join();
  second.join();
  EXPECT_EQ(hanging, Platform::kQuitDeadlineExitCode) << "a shut-down that never ends is not ended";
  EXPECT_EQ(ended, 0) << "the deadline ended the program after its shut-down had ended";
}
