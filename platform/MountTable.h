// Where the media watcher learns that something was mounted or unmounted: the stand-in for the
// Windows removable-storage notifications and device-change messages.
//
// A source hands out the mount table (text in the format of /proc/self/mountinfo) and blocks
// until it may have changed. The system's source polls /proc/self/mountinfo, which the kernel
// flags with POLLPRI on every mount and unmount in the process's namespace, so nothing is read
// while nothing changes and every automounter, as well as a mount made by hand, is seen. Tests
// feed tables through a source of their own.
//
// One thread uses a source at a time (the watcher's); Open is called before the thread starts.
// Interrupt is the one call another thread may make: it ends that thread's wait.
#pragma once

#include <chrono>
#include <memory>
#include <string>

namespace Platform {

class AMountTableSource {
 public:
  enum class Wait { Changed, TimedOut, Interrupted, Failed };
  // A wait without a time-out: only a change, an interrupt or a failure ends it.
  static constexpr std::chrono::milliseconds kNoTimeout{-1};

  virtual ~AMountTableSource() = default;

  // Starts watching: changes made after this call are reported. False when the table cannot
  // be watched at all.
  virtual bool Open() = 0;
  // Blocks until the table may have changed (Changed), the time-out passed (TimedOut; never with
  // kNoTimeout), Interrupt was called (Interrupted), or the source broke (Failed; the caller stops
  // watching).
  virtual Wait WaitForChange(std::chrono::milliseconds timeout) = 0;
  // From any thread, never blocking: ends the wait in progress, or else the next one, at once.
  virtual void Interrupt() = 0;
  // The table as it is now; false when it cannot be read.
  virtual bool Read(std::string& table) = 0;
};

// The process's own mount table, /proc/self/mountinfo (another path serves tests).
std::unique_ptr<AMountTableSource> MakeSystemMountTableSource(std::string path = "/proc/self/mountinfo");

}  // namespace Platform
