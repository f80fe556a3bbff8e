// Facts about the messages that carry storage types.
#include <gtest/gtest.h>

#include "tests/storage/StorageFixture.h"

using StorageTesting::AnnouncementRecorder;
using StorageTesting::StorageTest;
using ::testing::ElementsAre;

class StorageMessages : public StorageTest {};

// A default message has a null filesystem, is not mounted and still reports the filesystem kind; a
// filesystem message prints its pack's name.
TEST_F(StorageMessages, DescribeThemselvesAndCarryTheirKinds) {
  const AFilesystemMessage empty;
  EXPECT_TRUE(empty.GetFilesystem().IsNull());
  EXPECT_FALSE(empty.IsMounted());
  EXPECT_EQ(empty.GetKind(), kMessageKindFilesystem);
  EXPECT_EQ(AFilesystemMessage(AFilesystem("id", "Stick", ""), true).ToString(), "Filesystem message = Stick");

  // The manager must run for the factory pack to resolve to its disk root, which a file message
  // prints in full; a pack the manager does not know leaves only the relative path.
  StartManager();
  const AFileMessage file(AHardwareFile("click.wav", GetFactoryFilesystem()));
  EXPECT_EQ(file.GetKind(), kMessageKindFile);
  EXPECT_EQ(file.ToString(), "File message = " + (FactoryRoot() / "click.wav").string());
  EXPECT_EQ(AFileMessage(AHardwareFile("x.wav", AFilesystem("gone", "Gone", ""))).ToString(), "File message = x.wav");
}

TEST_F(StorageMessages, AChangeAnnouncesThePackRootThenThePack) {
  AnnouncementRecorder recorder;
  BroadcastFilesystemChange(AFilesystem("id", "Stick", AMountPoint{"/media/me/STICK"}, ""));
  EXPECT_THAT(recorder.Paths(), ElementsAre("/media/me/STICK"));
  EXPECT_THAT(recorder.Packs(), ElementsAre("Stick"));
}
