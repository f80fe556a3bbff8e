// Facts about the Linux stand-ins for drives, folder listings and the read-only attribute.
#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "platform/FileAttributes.h"
#include "platform/FolderListing.h"
#include "platform/MountTable.h"
#include "platform/Volumes.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

TEST(RemovableVolumes, AreTheMountPointsBelowTheUsersMediaFolders) {
  // Traced: the root mount, bob's mount, /mnt/data and /media/alicebox/X (a name prefix, not a
  // sub-folder) are dropped. The tmpfs at /media/alice itself is not a volume. The repeated STICK
  // line yields one entry, the broken line is skipped, and \040 is mountinfo's octal escape for a
  // space.
  std::istringstream mountinfo(
      "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
      "40 22 8:17 / /media/alice/STICK rw,nosuid shared:2 - vfat /dev/sdb1 rw\n"
      "41 22 8:33 / /run/media/alice/CARD rw shared:3 - exfat /dev/sdc1 rw\n"
      "42 22 8:49 / /media/alice/MY\\040SONGS rw shared:4 - vfat /dev/sdd1 rw\n"
      "43 22 0:50 / /media/alice rw shared:5 - tmpfs tmpfs rw\n"
      "44 22 8:65 / /media/bob/THEIRS rw shared:6 - vfat /dev/sde1 rw\n"
      "45 22 8:81 / /media/alicebox/X rw shared:7 - vfat /dev/sdf1 rw\n"
      "46 22 8:17 / /media/alice/STICK rw,nosuid shared:2 - vfat /dev/sdb1 rw\n"
      "47 22 8:97 /sub /mnt/data rw shared:8 - ext4 /dev/sdg1 rw\n"
      "broken line\n");
  const auto roots = Platform::ParseRemovableVolumeRoots(mountinfo, Platform::RemovableMediaFolders("alice"));
  // The expected order is sorted path order, and it needs RemovableMediaFolders("alice") to
  // include both /media/alice and /run/media/alice.
  EXPECT_EQ(roots, (std::vector<fs::path>{"/media/alice/MY SONGS", "/media/alice/STICK", "/run/media/alice/CARD"}));
}

TEST(RemovableVolumes, CarryTheMountIdOfTheMountOnTop) {
  // Mount 46, whose parent is 40, sits on top of STICK, so STICK carries id 46 and not 40. The
  // line whose id is "x" cannot be parsed and is dropped.
  std::istringstream mountinfo(
      "40 22 8:17 / /media/alice/STICK rw - vfat /dev/sdb1 rw\n"
      "41 22 8:33 / /media/alice/CARD rw - exfat /dev/sdc1 rw\n"
      "46 40 8:49 / /media/alice/STICK rw - vfat /dev/sdd1 rw\n"
      "x 22 8:65 / /media/alice/BAD rw - vfat /dev/sde1 rw\n");
  // Entries come back sorted by path: CARD before STICK.
  EXPECT_EQ(Platform::ParseRemovableVolumes(mountinfo, {"/media/alice"}),
            (std::vector<Platform::RemovableVolume>{{"/media/alice/CARD", 41}, {"/media/alice/STICK", 46}}));
}

TEST(MountTableSource, ReadsTheTableAgainOnEveryReadAndWaitsForAChange) {
  TestSupport::TempDir dir;
  const fs::path table = dir / "mountinfo";
  TestSupport::WriteFile(table, "40 22 8:17 / /media/alice/STICK rw - vfat /dev/sdb1 rw\n");
  const auto source = Platform::MakeSystemMountTableSource(table.string());
  ASSERT_TRUE(source->Open());
  std::string text;
  // Each Read fills the whole table text again, so truncating the file to empty still reads
  // successfully and yields an empty string, not the earlier text.
  ASSERT_TRUE(source->Read(text));
  EXPECT_EQ(text, "40 22 8:17 / /media/alice/STICK rw - vfat /dev/sdb1 rw\n");
  TestSupport::WriteFile(table, "");
  ASSERT_TRUE(source->Read(text));
  EXPECT_EQ(text, "");
  // A plain file never signals a change: the wait ends by its time-out.
  EXPECT_EQ(source->WaitForChange(std::chrono::milliseconds(1)), Platform::AMountTableSource::Wait::TimedOut);

  // A table file that cannot be opened is reported by Open, before any Read.
  EXPECT_FALSE(Platform::MakeSystemMountTableSource((dir / "missing").string())->Open());
  // Without a path, the source reads the process's own mount table, which always lists a root
  // mount point, shown as " / ".
  const auto system = Platform::MakeSystemMountTableSource();
  ASSERT_TRUE(system->Open());
  ASSERT_TRUE(system->Read(text));
  EXPECT_NE(text.find(" / "), std::string::npos) << "the process's own table lists its root";
  EXPECT_EQ(system->WaitForChange(std::chrono::milliseconds(1)), Platform::AMountTableSource::Wait::TimedOut)
      << "nothing changed since it was opened";
  // A wait without a time-out ends at an interrupt, one made before it as well, and only once.
  using Wait = Platform::AMountTableSource::Wait;
  std::thread interrupter([&] { system->Interrupt(); });
  EXPECT_EQ(system->WaitForChange(Platform::AMountTableSource::kNoTimeout), Wait::Interrupted);
  interrupter.join();
  system->Interrupt();
  system->Interrupt();
  EXPECT_EQ(system->WaitForChange(Platform::AMountTableSource::kNoTimeout), Wait::Interrupted);
  EXPECT_EQ(system->WaitForChange(std::chrono::milliseconds(1)), Wait::TimedOut);
}

TEST(RemovableVolumes, AMediaFolderWithATrailingSeparatorIsTheSameFolder) {
  std::istringstream mountinfo(
      "40 22 8:17 / /media/alice/STICK rw - vfat /dev/sdb1 rw\n"
      "43 22 0:50 / /media/alice rw - tmpfs tmpfs rw\n"
      "45 22 8:81 / /media/alicebox/X rw - vfat /dev/sdf1 rw\n");
  // "/media/alice/" matches like "/media/alice": STICK is kept, while the folder itself and the
  // "alicebox" prefix are still excluded.
  EXPECT_EQ(Platform::ParseRemovableVolumeRoots(mountinfo, {"/media/alice/"}),
            std::vector<fs::path>{"/media/alice/STICK"});
}

TEST(RemovableVolumes, NoUserMeansNoMediaFolders) {
  // An empty user name yields no media folders, and with no folders no mount counts as removable.
  EXPECT_TRUE(Platform::RemovableMediaFolders("").empty());
  std::istringstream mountinfo("40 22 8:17 / /media/alice/STICK rw - vfat /dev/sdb1 rw\n");
  EXPECT_TRUE(Platform::ParseRemovableVolumeRoots(mountinfo, {}).empty());
}

TEST(FolderListing, ListsEntriesByNameAndTellsFoldersApart) {
  TestSupport::TempDir dir;
  TestSupport::WriteFile(dir / "b.wav", "");
  TestSupport::WriteFile(dir / "A.wav", "");
  fs::create_directories(dir / "a-folder");
  // Names compare byte by byte, with no case folding and no folders-first grouping: 'A' (0x41)
  // sorts before 'a' (0x61), and 'a' sorts before 'b', so the folder lands between the two files.
  const auto entries = Platform::ListFolder(dir.path());
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, "A.wav");
  EXPECT_EQ(entries[1].name, "a-folder");
  EXPECT_TRUE(entries[1].isFolder);
  EXPECT_EQ(entries[2].name, "b.wav");
  EXPECT_FALSE(entries[2].isFolder);
  // A folder that cannot be listed gives an empty list, not an error.
  EXPECT_TRUE(Platform::ListFolder(dir / "missing").empty());
}

TEST(FileAttributes, TheReadOnlyAttributeIsTheOwnersWritePermission) {
  TestSupport::TempDir dir;
  const fs::path file = dir / "x.wav";
  TestSupport::WriteFile(file, "x");
  fs::permissions(file, fs::perms::owner_read);
  int error = -1;
  // With only owner_read set the answer is false, and error 0 means the check itself succeeded. A
  // missing file also gives false but sets error to ENOENT, so callers tell "read-only" from
  // "absent" by the error.
  EXPECT_FALSE(Platform::IsOwnerWritable(file, error));
  EXPECT_EQ(error, 0);
  EXPECT_TRUE(Platform::ClearReadOnly(file));
  EXPECT_TRUE(Platform::IsOwnerWritable(file, error));
  EXPECT_FALSE(Platform::IsOwnerWritable(dir / "missing", error));
  EXPECT_EQ(error, ENOENT);
  EXPECT_FALSE(Platform::ClearReadOnly(dir / "missing"));
}
