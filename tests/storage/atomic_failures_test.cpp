// Facts about saves that meet a full disk, and saves beside another running instance: the old
// file stays whole, the caller is told, and nobody else's save in progress is disturbed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "storage/AtomicFile.h"
#include "support/FullDisk.h"
#include "support/TestSupport.h"

namespace {

using TestSupport::FolderEntries;
using TestSupport::ReadFile;
using TestSupport::TempDir;
using TestSupport::WriteFile;
namespace fs = std::filesystem;

constexpr std::size_t kChunk = std::size_t{1} << 18;  // a save writes this much at a time

std::string Content(std::size_t size) {
  std::string content(size, '\0');
  for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>('a' + i % 26);
  return content;
}

// The disk fills after `room` bytes of the save's temporary file: at once, within its first
// write, or after whole chunks of a large save.
TEST(FullDisk, ASaveThatRunsOutOfRoomReportsItAndKeepsTheOldFile) {
  const struct {
    std::size_t size;
    std::size_t room;
  } cases[] = {{5000, 0}, {5000, 4999}, {3 * kChunk + 17, kChunk + 10}, {3 * kChunk + 17, 2 * kChunk}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << " bytes, room for " << c.room);
    TempDir dir;
    const fs::path target = dir / "pattern.qdpt";
    WriteFile(target, "the old pattern");
    std::string error;
    {
      TestSupport::ScopedFullDisk full(c.room);
      EXPECT_FALSE(SaveFileAtomically(target, Content(c.size), &error));
    }
    EXPECT_NE(error.find(target.string()), std::string::npos) << error;
    EXPECT_NE(error.find(std::strerror(ENOSPC)), std::string::npos) << error;
    EXPECT_EQ(ReadFile(target), "the old pattern");
    EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"pattern.qdpt"})
        << "no temporary file left";
  }
}

TEST(FullDisk, ACopyThatRunsOutOfRoomReportsItAndKeepsTheOldFile) {
  TempDir dir;
  WriteFile(dir / "new.wav", Content(200000));
  WriteFile(dir / "take.wav", "the old take");
  std::string error;
  {
    TestSupport::ScopedFullDisk full(70000);
    EXPECT_FALSE(CopyFileAtomically(dir / "new.wav", dir / "take.wav", &error));
  }
  EXPECT_NE(error.find(std::strerror(ENOSPC)), std::string::npos) << error;
  EXPECT_EQ(ReadFile(dir / "take.wav"), "the old take");
  EXPECT_EQ(FolderEntries(dir.path()), (std::vector<std::string>{"new.wav", "take.wav"}));
}

TEST(FullDisk, ASaveThatJustFitsIsWhole) {
  TempDir dir;
  const fs::path target = dir / "song.qdsn";
  WriteFile(target, "old");
  const std::string content = Content(kChunk + 5);
  {
    TestSupport::ScopedFullDisk full(content.size());
    ASSERT_TRUE(SaveFileAtomically(target, content));
  }
  EXPECT_TRUE(ReadFile(target) == content);
  EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"song.qdsn"});
}

// --- Another instance saving into the same folder ----------------------------------------------

constexpr int kPatienceMs = 10000;

// Reads one byte from the pipe, waiting at most the patience; '\0' when none came.
char ReadByte(int fd) {
  pollfd p{fd, POLLIN, 0};
  char c = '\0';
  if (::poll(&p, 1, kPatienceMs) == 1 && ::read(fd, &c, 1) != 1) c = '\0';
  return c;
}

// Waits for the child's end within the patience (killing it after); its exit code, or below 0.
int Reap(pid_t child) { return TestSupport::ReapChild(child, std::chrono::milliseconds(kPatienceMs)); }

// Another process starts saving the kit into the folder (its temporary holds the new kit), says
// "ready", and finishes its save when told to go, or leaves without finishing when `finish` is
// false, as a killed program does.
pid_t StartOtherInstance(const fs::path& target, int ready, int go, bool finish) {
  const pid_t child = ::fork();
  if (child != 0) return child;
  AAtomicFileWrite save(target);
  const std::string kit = "the other instance's kit";
  const int fd = save.GetTempPath().empty() ? -1 : ::open(save.GetTempPath().c_str(), O_WRONLY | O_CLOEXEC);
  const bool written = fd >= 0 && ::write(fd, kit.data(), kit.size()) == static_cast<ssize_t>(kit.size());
  if (fd >= 0) ::close(fd);
  char c = written ? 'r' : 'x';
  if (::write(ready, &c, 1) != 1 || !written) ::_exit(2);
  if (!finish) ::_exit(0);
  // Told to go, or the test gave up (the pipe closed).
  (void)!::read(go, &c, 1);
  ::_exit(save.Commit() ? 0 : 1);
}

std::vector<std::string> TemporariesOf(const fs::path& folder, pid_t owner) {
  std::vector<std::string> found;
  for (const std::string& name : FolderEntries(folder)) {
    if (name.find(".tmp" + std::to_string(owner) + "-") != std::string::npos) found.push_back(name);
  }
  return found;
}

TEST(OtherInstance, ItsSaveInProgressSurvivesOurSavesAndCleanUpsAndCompletes) {
  TempDir dir;
  int ready[2];
  int go[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(go), 0);
  const pid_t other = StartOtherInstance(dir / "kit.qdkt", ready[1], go[0], true);
  ASSERT_GT(other, 0);
  ::close(ready[1]);
  ::close(go[0]);
  const bool started = ReadByte(ready[0]) == 'r';
  EXPECT_TRUE(started) << "the other instance did not begin its save";
  if (started) {
    EXPECT_EQ(TemporariesOf(dir.path(), other).size(), 1u);
    // Our saves into the folder, and the clean-up of leftovers, while its save is under way.
    EXPECT_TRUE(SaveFileAtomically(dir / "song.qdsn", "our song"));
    EXPECT_TRUE(CopyFileAtomically(dir / "song.qdsn", dir / "copy.qdsn"));
    EXPECT_EQ(RemoveStaleTemporaries(dir.path()), 0);
    EXPECT_EQ(TemporariesOf(dir.path(), other).size(), 1u) << "the other instance's temporary is still there";
    EXPECT_EQ(::write(go[1], "g", 1), 1);
  }
  ::close(go[1]);
  ::close(ready[0]);
  EXPECT_EQ(Reap(other), 0) << "the other instance's save failed";
  EXPECT_EQ(ReadFile(dir / "kit.qdkt"), "the other instance's kit");
  EXPECT_EQ(FolderEntries(dir.path()), (std::vector<std::string>{"copy.qdsn", "kit.qdkt", "song.qdsn"}));
}

// The contrast: once the instance has ended without finishing, its temporary is a leftover.
TEST(OtherInstance, TheTemporaryOfAnInstanceThatEndedMidSaveIsALeftover) {
  TempDir dir;
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t other = StartOtherInstance(dir / "kit.qdkt", ready[1], -1, false);
  ASSERT_GT(other, 0);
  ::close(ready[1]);
  EXPECT_EQ(ReadByte(ready[0]), 'r');
  ::close(ready[0]);
  ASSERT_EQ(Reap(other), 0);
  ASSERT_EQ(TemporariesOf(dir.path(), other).size(), 1u);
  EXPECT_EQ(RemoveStaleTemporaries(dir.path()), 1);
  EXPECT_TRUE(FolderEntries(dir.path()).empty());
}

}  // namespace
