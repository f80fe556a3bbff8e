// Thread priorities on Linux: the stand-in for the Windows thread priority levels.
//
// Best effort: an unprivileged process may not raise a thread's priority, and then the
// thread simply keeps the one it had. Nothing is reported.
#pragma once

namespace Platform {

enum class ThreadPriority {
  Lowest,
  BelowNormal,
  Normal,
  AboveNormal,
  Highest,  // the 1 ms timer, the disk writer draining a live recording
  TimeCritical,
};

// Sets the calling thread's priority as far as the system allows.
void SetCurrentThreadPriority(ThreadPriority priority);

// The program's own level, above normal as far as the system allows: set on the main thread at
// start-up, before the program's threads exist, which start from it.
void RaiseProcessPriority();

}  // namespace Platform
