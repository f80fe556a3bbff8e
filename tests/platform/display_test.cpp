// Facts about the display check: what it says without a display, and that the connection it made
// stays open until it is released (the window system connects right after the check, and an X
// server that sees its last client go resets itself first).
#include "platform/Display.h"

#include <gtest/gtest.h>

// After the test framework: the X library defines `None` and `Bool` as macros.
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "support/TestSupport.h"

extern char** environ;

namespace {

// A virtual X server of the test's own, with no client but those the test makes.
class OwnDisplay {
 public:
  OwnDisplay() {
    int ready[2];
    if (::pipe(ready) != 0) return;
    const std::string fd = std::to_string(ready[1]);
    const char* argv[] = {"Xvfb",       "-displayfd", fd.c_str(), "-screen", "0",
                          "640x480x24", "-nolisten",  "tcp",      nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&server_, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ) != 0)
      server_ = 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(ready[1]);
    // The server writes its display number once it listens.
    std::string number;
    pollfd poll{ready[0], POLLIN, 0};
    char c = 0;
    while (server_ != 0 && ::poll(&poll, 1, 30000) == 1 && ::read(ready[0], &c, 1) == 1 && c != '\n')
      number += c;
    ::close(ready[0]);
    if (c == '\n') name_ = ":" + number;
  }
  ~OwnDisplay() {
    if (server_ == 0) return;
    ::kill(server_, SIGTERM);
    ::waitpid(server_, nullptr, 0);
  }
  OwnDisplay(const OwnDisplay&) = delete;
  OwnDisplay& operator=(const OwnDisplay&) = delete;
  const std::string& Name() const { return name_; }

 private:
  pid_t server_ = 0;
  std::string name_;
};

TEST(DisplayCheck, WithoutADisplayItSaysWhy) {
  TestSupport::ScopedEnv display("DISPLAY", std::nullopt);
  std::string reason;
  EXPECT_FALSE(Platform::CanOpenDisplay(reason));
  EXPECT_NE(reason.find("DISPLAY is not set"), std::string::npos) << reason;

  TestSupport::ScopedEnv nowhere("DISPLAY", ":9999");
  EXPECT_FALSE(Platform::CanOpenDisplay(reason));
  EXPECT_EQ(reason, "cannot open the X display \":9999\"");
}

TEST(DisplayCheck, TheServerKeepsItsStateWhileTheCheckedConnectionStays) {
  OwnDisplay server;
  ASSERT_FALSE(server.Name().empty()) << "no virtual X server (Xvfb) could be started";
  TestSupport::ScopedEnv display("DISPLAY", server.Name());
  std::string reason;
  ASSERT_TRUE(Platform::CanOpenDisplay(reason)) << reason;

  // A client makes an atom and leaves, as the check did before the window system came: the
  // server forgets its atoms when it resets, which it does once its last client has gone.
  Display* maker = XOpenDisplay(server.Name().c_str());
  ASSERT_NE(maker, nullptr);
  XInternAtom(maker, "TAMBORO_DISPLAY_CHECK", False);
  XCloseDisplay(maker);
  Display* asker = XOpenDisplay(server.Name().c_str());
  ASSERT_NE(asker, nullptr);
  EXPECT_NE(XInternAtom(asker, "TAMBORO_DISPLAY_CHECK", True), static_cast<Atom>(None));
  XCloseDisplay(asker);
  Platform::ReleaseDisplayCheck();
  Platform::ReleaseDisplayCheck();  // nothing left to release
}

}  // namespace
