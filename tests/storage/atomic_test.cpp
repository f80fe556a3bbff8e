// Facts about atomic saves: the target holds the old or the new content, never a part.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "storage/AtomicFile.h"
#include "support/TestSupport.h"

using TestSupport::FolderEntries;
using TestSupport::ReadFile;
using TestSupport::TempDir;
using TestSupport::WriteFile;
namespace fs = std::filesystem;

// The permissions are set to owner read-write plus group read before the save. The check masks
// with perms::all so that only permission bits are compared.
TEST(AtomicFile, ASaveReplacesTheTargetKeepsItsPermissionsAndLeavesNoTemporaryFile) {
  TempDir dir;
  const fs::path target = dir / "song.qdsn";
  WriteFile(target, "old");
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_TRUE(SaveFileAtomically(target, "new"));
  EXPECT_EQ(ReadFile(target), "new");
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // A folder holding only the target shows that the temporary file was renamed over it or removed.
  EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"song.qdsn"});
}

// Large saves are written a quarter of a megabyte at a time: every size around the chunk's edges
// comes out whole.
TEST(AtomicFile, ASaveWritesEveryByteWhateverItsSize) {
  TempDir dir;
  const fs::path target = dir / "pattern.qdpt";
  constexpr std::size_t kChunk = std::size_t{1} << 18;
  // The sizes are: empty, one byte, each side of and exactly one 262144-byte chunk, and three
  // chunks plus 17, so the last write is short.
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, kChunk - 1, kChunk, kChunk + 1, 3 * kChunk + 17}) {
    std::string content(size, '\0');
    // Each chunk gets a different pattern, so a chunk written twice or out of place is caught.
    // Byte 0 is 0, but byte 262144 is (262144·31 + 1) mod 256 = 1.
    for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>(i * 31 + i / kChunk);
    ASSERT_TRUE(SaveFileAtomically(target, content)) << size;
    // Comparing with == inside EXPECT_TRUE keeps a failure from printing both large strings. The
    // message gives the saved size and the size on disk instead.
    EXPECT_TRUE(ReadFile(target) == content) << size << " bytes saved, " << fs::file_size(target) << " on disk";
  }
  EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"pattern.qdpt"});
}

TEST(AtomicFile, AFailedSaveReportsWhyAndChangesNothing) {
  TempDir dir;
  std::string error;
  // The folder "missing" does not exist, so the save cannot begin, and the error must name the
  // path.
  EXPECT_FALSE(SaveFileAtomically(dir / "missing/song.qdsn", "x", &error));
  EXPECT_NE(error.find("missing"), std::string::npos) << error;
  // Copying from a source that does not exist fails. The empty folder shows that neither a target
  // nor a temporary was created.
  EXPECT_FALSE(CopyFileAtomically(dir / "none.wav", dir / "copy.wav", &error));
  EXPECT_TRUE(FolderEntries(dir.path()).empty());
}

TEST(AtomicFile, ACopyMatchesTheSourceByteForByte) {
  TempDir dir;
  std::string content(200000, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
  WriteFile(dir / "a.wav", content);
  WriteFile(dir / "b.wav", "old");
  ASSERT_TRUE(CopyFileAtomically(dir / "a.wav", dir / "b.wav"));
  EXPECT_EQ(ReadFile(dir / "b.wav"), content);
  EXPECT_EQ(FolderEntries(dir.path()), (std::vector<std::string>{"a.wav", "b.wav"}));
}

TEST(AtomicFile, AWriterThatDoesNotCommitLeavesTheTargetAlone) {
  TempDir dir;
  const fs::path target = dir / "rec.wav";
  WriteFile(target, "old");
  {
    AAtomicFileWrite write(target);
    // The temporary sits in the target's own folder, under a name starting with '.'.
    ASSERT_FALSE(write.GetTempPath().empty());
    EXPECT_EQ(write.GetTempPath().parent_path(), dir.path());
    EXPECT_EQ(write.GetTempPath().filename().string().front(), '.') << "hidden from the file lists";
    WriteFile(write.GetTempPath(), "half");
  }
  EXPECT_EQ(ReadFile(target), "old");
  {
    AAtomicFileWrite write(target);
    WriteFile(write.GetTempPath(), "new");
    EXPECT_TRUE(write.Commit());
  }
  EXPECT_EQ(ReadFile(target), "new");
  EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"rec.wav"});
}

// The copy fails after its temporary exists: /proc files say they are empty on disk but read as
// text, so the copy's length differs from the source's size. A FIFO is never opened for good.
TEST(AtomicFile, ACopyThatFailsOnceStartedLeavesTheTargetAndNoTemporary) {
  TempDir dir;
  const fs::path target = dir / "b.wav";
  WriteFile(target, "old");
  ASSERT_EQ(::mkfifo((dir / "fifo.wav").c_str(), 0600), 0);
  fs::create_directories(dir / "folder.wav");
  // Every source fails, and after each one the target and the folder listing are checked again, so
  // a leftover from an earlier source would also show.
  for (const fs::path& source : {fs::path("/proc/self/status"), dir / "fifo.wav", dir / "folder.wav"}) {
    SCOPED_TRACE(source);
    std::string error;
    EXPECT_FALSE(CopyFileAtomically(source, target, &error));
    EXPECT_NE(error.find(source.string()), std::string::npos) << error;
    EXPECT_EQ(ReadFile(target), "old");
    EXPECT_EQ(FolderEntries(dir.path()), (std::vector<std::string>{"b.wav", "fifo.wav", "folder.wav"}));
  }
}
