// One program instance per settings folder: an exclusive lock on a file beside the settings.
//
// The lock is the kernel's (flock on an open descriptor), so it lives exactly as long as the
// descriptor: it goes when the object goes and when the process ends in any way, a crash or
// kill -9 included, and never outlives its holder. Another process, or another object of this
// one, that asks while it is held is told so at once and never waits. A child the process forks
// does not keep it either: its copy of the descriptor is closed in the child at the fork (a child
// that never reaches its exec, such as one the window system forks and that hangs, would otherwise
// hold the lock after the program has gone).
#pragma once

#include <filesystem>
#include <string>

namespace Platform {

class InstanceLock {
 public:
  enum class State {
    Held,           // this object holds the lock
    HeldByAnother,  // someone else holds it
    Unavailable,    // the lock file could not be opened or locked (see GetError)
  };

  // Creates the lock file when it is missing (not its folder) and tries to take the lock.
  explicit InstanceLock(const std::filesystem::path& lockFile);
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  State GetState() const { return state_; }
  // Why the lock is Unavailable; empty otherwise.
  const std::string& GetError() const { return error_; }

 private:
  int fd_ = -1;
  State state_ = State::Unavailable;
  std::string error_;
};

}  // namespace Platform
