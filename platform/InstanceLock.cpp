#include "platform/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace Platform {
namespace {
constexpr mode_t kLockFileMode = 0644;  // narrowed by the process's umask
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
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace Platform
