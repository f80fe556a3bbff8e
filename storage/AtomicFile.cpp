#include "storage/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string_view>
#include <thread>
#include <vector>

namespace {

constexpr int kMaxTempAttempts = 100;
constexpr mode_t kNewFileMode = 0666;  // narrowed by the process's umask
constexpr std::size_t kCopyChunkBytes = 1 << 16;
constexpr std::size_t kSaveChunkBytes = 1 << 18;

std::atomic<unsigned> g_tempCounter{0};

std::string ErrnoText(const std::string& what, const std::filesystem::path& path, int err) {
  return what + " " + path.string() + ": " + std::strerror(err);
}

void SetError(std::string* error, const std::string& text) {
  if (error) *error = text;
}

constexpr const char* kTempMarker = ".tmp";

// ".<name>.tmp" + pid + "-" + counter: the temporary of a save into this folder.
std::string TempName(const std::filesystem::path& target, unsigned counter) {
  std::string name = ".";
  name += target.filename().string();
  name += kTempMarker + std::to_string(getpid()) + "-" + std::to_string(counter);
  return name;
}

bool AllDigits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The process id in a temporary's name; 0 when the name is not one of ours.
pid_t TempOwner(std::string_view name) {
  if (name.size() < 2 || name.front() != '.') return 0;
  const auto marker = name.rfind(kTempMarker);
  if (marker == std::string_view::npos || marker < 2) return 0;
  const std::string_view numbers = name.substr(marker + std::strlen(kTempMarker));
  const auto dash = numbers.find('-');
  if (dash == std::string_view::npos) return 0;
  const std::string_view pid = numbers.substr(0, dash);
  if (!AllDigits(pid) || !AllDigits(numbers.substr(dash + 1)) || pid.size() > 9) return 0;
  return static_cast<pid_t>(std::stol(std::string(pid)));
}

bool IsProcessRunning(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

// Creates a new, empty temporary file beside the target; returns its descriptor or -1.
int CreateTempBeside(const std::filesystem::path& target, std::filesystem::path& temp, std::string& error) {
  const std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
  RemoveStaleTemporaries(folder);
  for (int attempt = 0; attempt < kMaxTempAttempts; ++attempt) {
    temp = folder / TempName(target, g_tempCounter.fetch_add(1));
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kNewFileMode);
    if (fd >= 0) return fd;
    if (errno != EEXIST) {
      error = ErrnoText("Cannot create a file in", folder, errno);
      break;
    }
  }
  if (error.empty()) error = "Cannot create a temporary file in " + folder.string();
  temp.clear();
  return -1;
}

// Closes the descriptor on every way out.
class DescriptorCloser {
 public:
  explicit DescriptorCloser(int fd) : fd_(fd) {}
  ~DescriptorCloser() { ::close(fd_); }
  DescriptorCloser(const DescriptorCloser&) = delete;
  DescriptorCloser& operator=(const DescriptorCloser&) = delete;

 private:
  int fd_;
};

// Test hook, compiled only into builds that have the tests: TAMBORO_TEST_DISK_FULL_AFTER=<n> makes
// the disk look full to every save: a save's temporary file takes n bytes, and the write that
// would go past them stores what fits and then fails with ENOSPC, as on a full disk. Returns how
// many of `size` bytes may be written at the descriptor's offset now.
std::size_t TestHookRoomOnDisk(int fd, std::size_t size) {
#if defined(TAMBORO_TEST_HOOKS)
  const char* limit = std::getenv("TAMBORO_TEST_DISK_FULL_AFTER");
  if (limit == nullptr) return size;
  const auto room = static_cast<std::uintmax_t>(std::strtoull(limit, nullptr, 10));
  const off_t offset = ::lseek(fd, 0, SEEK_CUR);
  const auto used = static_cast<std::uintmax_t>(offset < 0 ? 0 : offset);
  return used >= room ? 0 : static_cast<std::size_t>(std::min<std::uintmax_t>(size, room - used));
#else
  (void)fd;
  return size;
#endif
}

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const std::size_t room = TestHookRoomOnDisk(fd, size);
    if (room == 0) {
      errno = ENOSPC;
      return false;
    }
    const ssize_t n = ::write(fd, data, room);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Test hook, compiled only into builds that have the tests: TAMBORO_TEST_SLOW_SAVE_MS=<n> makes
// a save of more than one chunk pause n ms after each chunk of its temporary file, so that a test
// can end the program in the middle of saving a large document (small files are not slowed).
void TestHookPauseBetweenChunks() {
#if defined(TAMBORO_TEST_HOOKS)
  const char* pause = std::getenv("TAMBORO_TEST_SLOW_SAVE_MS");
  if (pause != nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(pause)));
#endif
}

std::atomic<bool> g_failFlushForTesting{false};

// fsync, or the failure the test seam asks for.
int Flush(int fd) {
#if defined(TAMBORO_TEST_HOOKS)
  if (g_failFlushForTesting) {
    errno = ENOSPC;
    return -1;
  }
#endif
  return ::fsync(fd);
}

// The rename is durable only once the folder's entry is on the disk; best effort.
void SyncFolder(const std::filesystem::path& target) {
  const std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Flushes, keeps the target's permissions when it exists, and renames the temporary over it.
bool Finish(int fd, const std::filesystem::path& temp, const std::filesystem::path& target, std::string& error) {
  struct stat existing {};
  if (::stat(target.c_str(), &existing) == 0) ::fchmod(fd, existing.st_mode & 07777);
  if (Flush(fd) != 0) {
    error = ErrnoText("Cannot write", target, errno);
    ::close(fd);
    return false;
  }
  if (::close(fd) != 0) {
    error = ErrnoText("Cannot write", target, errno);
    return false;
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    error = ErrnoText("Cannot replace", target, errno);
    return false;
  }
  SyncFolder(target);
  return true;
}

// Creates the temporary file, lets fill write it (false with a reason on failure) and puts it
// in place of the target; the temporary file never outlives a failure.
bool WriteThroughTemp(const std::filesystem::path& target, const std::function<bool(int, std::string&)>& fill,
                      std::string* error) {
  std::string text;
  std::filesystem::path temp;
  const int fd = CreateTempBeside(target, temp, text);
  if (fd < 0) {
    SetError(error, text);
    return false;
  }
  if (!fill(fd, text)) {
    ::close(fd);
    ::unlink(temp.c_str());
    SetError(error, text);
    return false;
  }
  if (!Finish(fd, temp, target, text)) {
    ::unlink(temp.c_str());
    SetError(error, text);
    return false;
  }
  return true;
}

}  // namespace

void FailAtomicSavesAtFlushForTesting(bool on) { g_failFlushForTesting = on; }

int RemoveStaleTemporaries(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::directory_iterator entries(folder, ec);
  if (ec) return 0;
  int removed = 0;
  const uid_t user = ::geteuid();
  for (const auto& entry : entries) {
    const pid_t owner = TempOwner(entry.path().filename().native());
    if (owner <= 0 || owner == ::getpid() || IsProcessRunning(owner)) continue;
    struct stat info {};
    // Never through a link, never another user's file, never anything but a file.
    if (::lstat(entry.path().c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != user) continue;
    if (::unlink(entry.path().c_str()) == 0) ++removed;
  }
  return removed;
}

bool SaveFileAtomically(const std::filesystem::path& target, std::string_view bytes, std::string* error) {
  return WriteThroughTemp(
      target,
      [&](int fd, std::string& text) {
        // In chunks: the test hook pauses between them.
        for (std::size_t done = 0; done < bytes.size();) {
          if (done > 0) TestHookPauseBetweenChunks();
          const std::size_t size = std::min(kSaveChunkBytes, bytes.size() - done);
          if (!WriteAll(fd, bytes.data() + done, size)) {
            text = ErrnoText("Cannot write", target, errno);
            return false;
          }
          done += size;
        }
        return true;
      },
      error);
}

bool CopyFileAtomically(const std::filesystem::path& source, const std::filesystem::path& target,
                        std::string* error) {
  // Non-blocking, so that a FIFO at the source cannot hold the caller; only files are copied.
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (in < 0) {
    SetError(error, ErrnoText("Cannot read", source, errno));
    return false;
  }
  const DescriptorCloser closeSource(in);
  struct stat info {};
  if (::fstat(in, &info) != 0) {
    SetError(error, ErrnoText("Cannot read", source, errno));
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    SetError(error, "Cannot copy " + source.string() + ": it is not a file");
    return false;
  }
  const auto sourceSize = static_cast<std::uintmax_t>(info.st_size);
  return WriteThroughTemp(
      target,
      [&](int fd, std::string& text) {
        std::vector<char> chunk(kCopyChunkBytes);
        std::uintmax_t copied = 0;
        for (;;) {
          const ssize_t got = ::read(in, chunk.data(), chunk.size());
          if (got < 0) {
            if (errno == EINTR) continue;
            text = ErrnoText("Cannot read", source, errno);
            return false;
          }
          if (got == 0) break;
          if (!WriteAll(fd, chunk.data(), static_cast<std::size_t>(got))) {
            text = ErrnoText("Cannot write", target, errno);
            return false;
          }
          copied += static_cast<std::uintmax_t>(got);
        }
        // A copy whose size differs from the source's (the source changing meanwhile, a file
        // whose size on disk is not its length) is refused before it replaces anything.
        if (copied != sourceSize) {
          text = "The copy of " + source.string() + " is incomplete";
          return false;
        }
        return true;
      },
      error);
}

AAtomicFileWrite::AAtomicFileWrite(std::filesystem::path target) : target_(std::move(target)) {
  const int fd = CreateTempBeside(target_, temp_, error_);
  if (fd >= 0) ::close(fd);
}

AAtomicFileWrite::~AAtomicFileWrite() {
  if (!committed_ && !temp_.empty()) ::unlink(temp_.c_str());
}

bool AAtomicFileWrite::Commit() {
  if (temp_.empty() || committed_) return committed_;
  const int fd = ::open(temp_.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    error_ = ErrnoText("Cannot write", target_, errno);
    return false;
  }
  committed_ = Finish(fd, temp_, target_, error_);
  return committed_;
}
