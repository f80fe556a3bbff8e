#include "platform/InstanceLock.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace Platform {
namespace {
constexpr mode_t kLockFileMode = 0644;  // narrowed by the process's umask

// The descriptors of the locks this process holds, for the fork handler (a handful at most).
constexpr int kMaxHeld = 16;
std::atomic<int> g_held[kMaxHeld];
std::once_flag g_forkHandler;

// Runs in a forked child before fork returns there: only async-signal-safe calls.
void CloseHeldInChild() {
  for (std::atomic<int>& fd : g_held) {
    const int held = fd.load();
    if (held >= 0) ::close(held);
  }
}

void Remember(int fd) {
  std::call_once(g_forkHandler, [] {
    for (std::atomic<int>& slot : g_held) slot = -1;
    ::pthread_atfork(nullptr, nullptr, &CloseHeldInChild);
  });
  for (std::atomic<int>& slot : g_held) {
    int expected = -1;
    if (slot.compare_exchange_strong(expected, fd)) return;
  }
}

void Forget(int fd) {
  for (std::atomic<int>& slot : g_held) {
    int expected = fd;
    if (slot.compare_exchange_strong(expected, -1)) return;
  }
}
}  // namespace

InstanceLock::InstanceLock(const std::filesystem::path& lockFile) {
  // Close-on-exec: a program we start must not keep the lock after we are gone.
  fd_ = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, kLockFileMode);
  if (fd_ < 0) {
    error_ = "Cannot open " + lockFile.string() + ": " + std::strerror(errno);
    return;
  }
  int result;
  do {
    result = ::flock(fd_, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result == 0) {
    state_ = State::Held;
    Remember(fd_);
    return;
  }
  if (errno == EWOULDBLOCK) {
    state_ = State::HeldByAnother;
  } else {
    error_ = "Cannot lock " + lockFile.string() + ": " + std::strerror(errno);
  }
  ::close(fd_);
  fd_ = -1;
}

InstanceLock::~InstanceLock() {
  if (fd_ < 0) return;
  Forget(fd_);
  ::close(fd_);
}

}  // namespace Platform
