#include "platform/MountTable.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>

namespace Platform {
namespace {

constexpr std::size_t kReadChunk = 16384;

class SystemMountTableSource final : public AMountTableSource {
 public:
  explicit SystemMountTableSource(std::string path)
      : path_(std::move(path)), interrupt_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~SystemMountTableSource() override {
    Close();
    if (interrupt_ >= 0) ::close(interrupt_);
  }
  SystemMountTableSource(const SystemMountTableSource&) = delete;
  SystemMountTableSource& operator=(const SystemMountTableSource&) = delete;

  bool Open() override {
    Close();
    // The kernel takes the table's change count at open: only later changes raise POLLPRI.
    fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    return fd_ >= 0;
  }

  Wait WaitForChange(std::chrono::milliseconds timeout) override {
    if (fd_ < 0 || interrupt_ < 0) return Wait::Failed;
    pollfd requests[2] = {{fd_, POLLPRI, 0}, {interrupt_, POLLIN, 0}};
    const int milliseconds =
        timeout < std::chrono::milliseconds::zero() ? -1 : static_cast<int>(timeout.count());
    const int ready = ::poll(requests, 2, milliseconds);
    if (ready < 0) return errno == EINTR ? Wait::Interrupted : Wait::Failed;
    if (ready == 0) return Wait::TimedOut;
    if ((requests[0].revents | requests[1].revents) & POLLNVAL) return Wait::Failed;
    // A change first: the kernel reports each one once. A change shows as POLLPRI together with
    // POLLERR; POLLERR alone is no change. An interrupt that came as well ends the next wait.
    if (requests[0].revents & POLLPRI) return Wait::Changed;
    if (requests[1].revents & POLLIN) {
      std::uint64_t count = 0;
      [[maybe_unused]] const ssize_t reset = ::read(interrupt_, &count, sizeof count);  // the next wait waits
      return Wait::Interrupted;
    }
    return Wait::TimedOut;
  }

  void Interrupt() override {
    if (interrupt_ < 0) return;
    const std::uint64_t one = 1;
    // Fails only with the counter full: an interrupt is pending already.
    [[maybe_unused]] const ssize_t added = ::write(interrupt_, &one, sizeof one);
  }

  bool Read(std::string& table) override {
    if (fd_ < 0 || ::lseek(fd_, 0, SEEK_SET) < 0) return false;
    table.clear();
    std::array<char, kReadChunk> buffer{};
    for (;;) {
      const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      if (n == 0) return true;
      table.append(buffer.data(), static_cast<std::size_t>(n));
    }
  }

 private:
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  std::string path_;
  int fd_ = -1;
  const int interrupt_;  // an event counter: readable once Interrupt was called
};

}  // namespace

std::unique_ptr<AMountTableSource> MakeSystemMountTableSource(std::string path) {
  return std::make_unique<SystemMountTableSource>(std::move(path));
}

}  // namespace Platform
