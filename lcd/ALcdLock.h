// The firmware's LCD lock, and the rule that dirty-rectangle notices (2202) never go out under it.
//
// Design note
// - One recursive lock for the process. The paint holds it while it draws the top screen (and the
//   LCD component while it copies the canvas image); every change to something a paint reads (a
//   widget's text, value, colours, bounds, flags, children) holds it too, so a frame never shows a
//   half-made change and no paint reads a string while another thread rewrites it.
// - Lock order: the GUI framework's message-manager lock, then the LCD lock, then the screen-stack
//   lock. Nothing takes the LCD lock while it holds the screen-stack lock: a widget's Invalidate,
//   which the stack calls under its own lock, only sets a flag and announces.
// - While a thread holds an ALcdLock (or an ALcdNoticeScope), the 2202 notices it makes are held back
//   and broadcast once its outermost scope has ended, with the lock given back: a listener of 2202
//   (the LCD component) may take the message-manager lock, which comes before the LCD lock.
#pragma once

#include <mutex>

#include "lcd/ALcdGeometry.h"

// Holds back this thread's 2202 notices until the outermost scope ends, then broadcasts them in
// the order they were made (an exact repeat of a rectangle is sent once).
class ALcdNoticeScope {
 public:
  ALcdNoticeScope();
  ~ALcdNoticeScope();
  ALcdNoticeScope(const ALcdNoticeScope&) = delete;
  ALcdNoticeScope& operator=(const ALcdNoticeScope&) = delete;

  // Announces a dirty rectangle: at once without a scope on this thread, else when it ends.
  static void Announce(const ALcdRect& rect);
};

class ALcdLock {
 public:
  ALcdLock() : lock_(Mutex()) {}
  ALcdLock(const ALcdLock&) = delete;
  ALcdLock& operator=(const ALcdLock&) = delete;

  // The lock itself, for holders that lock and unlock in separate calls (the canvas image).
  static std::recursive_mutex& Mutex();

 private:
  // Declared first, so it ends after the lock is given back.
  ALcdNoticeScope notices_;
  std::unique_lock<std::recursive_mutex> lock_;
};
