// The acceptance tests' own X server. A key a test holds down arrives once however long it is held:
// on a busy machine the test thread can be kept off the processor between a key's press and its
// release for longer than a server's repeat delay, and a repeated Ctrl+E or Ctrl+S undoes what the
// first one did.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/acceptance/AcceptanceSupport.h"

// After the framework's headers, whose names the X macros would otherwise replace.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

using namespace std::chrono_literals;

TEST(VirtualDisplay, AKeyHeldPastTheRepeatDelayArrivesOnce) {
  Acceptance::VirtualDisplay display;
  ASSERT_FALSE(display.Name().empty()) << "no virtual X display (Xvfb) could be started";
  Display* d = XOpenDisplay(display.Name().c_str());
  ASSERT_NE(d, nullptr);
  const Window window = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 100, 100, 0, 0, 0);
  XSelectInput(d, window, KeyPressMask | KeyReleaseMask | StructureNotifyMask);
  XMapWindow(d, window);
  XEvent event;
  do XNextEvent(d, &event);
  while (event.type != MapNotify);
  XSetInputFocus(d, window, RevertToParent, CurrentTime);
  XSync(d, False);

  const KeyCode s = XKeysymToKeycode(d, XStringToKeysym("s"));
  XTestFakeKeyEvent(d, s, True, CurrentTime);
  XSync(d, False);
  std::this_thread::sleep_for(1200ms);  // past the server's usual 660 ms repeat delay
  XTestFakeKeyEvent(d, s, False, CurrentTime);
  XSync(d, False);

  int presses = 0, releases = 0;
  while (XPending(d) > 0) {
    XNextEvent(d, &event);
    if (event.type == KeyPress) ++presses;
    if (event.type == KeyRelease) ++releases;
  }
  EXPECT_EQ(presses, 1);
  EXPECT_EQ(releases, 1);
  XDestroyWindow(d, window);
  XCloseDisplay(d);
}

}  // namespace
