#include "platform/MountTable.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace Platform {
namespace {

constexpr std::size_t kReadChunk = 16384;

class SystemMountTableSource final : public AMountTableSource {
 public:
  explicit SystemMountTableSource(std::string path) : path_(std::move(path)) {}
  ~SystemMountTableSource() override { Close(); }
  SystemMountTableSource(const SystemMountTableSource&) = delete;
  SystemMountTableSource& operator=(const SystemMountTableSource&) = delete;

  bool Open() override {
    Close();
    // The kernel takes the table's change count at open: only later changes raise POLLPRI.
    fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    return fd_ >= 0;
  }

  Wait WaitForChange(std::chrono::milliseconds timeout) override {
    if (fd_ < 0) return Wait::Failed;
    pollfd request{fd_, POLLPRI, 0};
    const int ready = ::poll(&request, 1, static_cast<int>(timeout.count()));
    if (ready < 0) return errno == EINTR ? Wait::TimedOut : Wait::Failed;
    if (ready == 0) return Wait::TimedOut;
    if (request.revents & POLLNVAL) return Wait::Failed;
    // A change shows as POLLPRI together with POLLERR; POLLERR alone is no change.
    return (request.revents & POLLPRI) ? Wait::Changed : Wait::TimedOut;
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
};

}  // namespace

std::unique_ptr<AMountTableSource> MakeSystemMountTableSource(std::string path) {
  return std::make_unique<SystemMountTableSource>(std::move(path));
}

}  // namespace Platform
