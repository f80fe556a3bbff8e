// What the program does around the application object on the desktop: the display check before
// any window, quit requests from signals, and what start-up tells the user on standard error.
// Small pieces, so that whichever application object runs the program can call them.
#pragma once

#include <functional>

class AFirmware;

// True when there is a display to open the window on; otherwise writes "no display: ..." to
// standard error and returns false (the program then ends with a non-zero code). The checking
// connection stays open until PrepareWindowSystem (see Platform::CanOpenDisplay).
bool CheckDisplay();

// Does the window system's own start-up before the firmware's (its display connection, the
// desktop's dark-mode query, the font list the first text needs), so that it runs while the
// plug-in scan does; the window would do the same when it is made. GUI thread.
void PrepareWindowSystem();

// Writes one line per start-up problem of ours to standard error, and the settings file in use,
// until the front panel shows the start-up error list.
void ReportStartUp(const AFirmware& firmware);

// While it lives, SIGTERM, SIGHUP and SIGINT call quitRequested with the signal's number on the GUI
// thread (see platform/QuitSignals.h). Make it on the GUI thread, after the message loop's set-up.
class QuitSignalWatcher {
 public:
  explicit QuitSignalWatcher(std::function<void(int)> quitRequested);
  ~QuitSignalWatcher();
  QuitSignalWatcher(const QuitSignalWatcher&) = delete;
  QuitSignalWatcher& operator=(const QuitSignalWatcher&) = delete;

 private:
  int fd_ = -1;
};
