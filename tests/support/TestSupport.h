// Helpers shared by the tests: a temporary folder that cleans up after itself,
// a scoped environment variable, and a bounded wait on a condition.
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace TestSupport {

// The values as the buffer a sample's data takes over; none for an empty vector (a mono sample's
// missing right side).
inline std::unique_ptr<float[]> SampleBuffer(const std::vector<float>& values) {
  if (values.empty()) return nullptr;
  std::unique_ptr<float[]> buffer(new float[values.size()]);
  std::copy(values.begin(), values.end(), buffer.get());
  return buffer;
}

// A fresh folder under the system's temporary folder, removed with its contents
// when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& rel) const { return path_ / rel; }

 private:
  std::filesystem::path path_;
};

// Sets (or unsets, with std::nullopt) an environment variable for the object's
// lifetime and restores the previous value afterwards.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

// How long a test waits for another thread by default: generous, since a loaded machine running
// the sanitized suite side by side can hold a thread back for seconds; a passing wait ends at once.
inline constexpr std::chrono::seconds kThreadWaitTimeout{30};

// Polls the condition until it holds or the time-out passes; true when it held.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = kThreadWaitTimeout);

// Waits for a forked child to end within the patience; its exit code. A child still running then is
// killed (and reaped) and gives kChildOutlivedPatience; one ended by a signal gives
// kChildEndedBySignal.
inline constexpr int kChildOutlivedPatience = -1;
inline constexpr int kChildEndedBySignal = -3;
int ReapChild(pid_t child, std::chrono::milliseconds patience);

// Writes text to a file, creating parent folders.
void WriteFile(const std::filesystem::path& file, const std::string& text);
std::string ReadFile(const std::filesystem::path& file);

// The names of what a folder holds, sorted.
std::vector<std::string> FolderEntries(const std::filesystem::path& folder);

}  // namespace TestSupport
