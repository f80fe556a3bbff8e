// Facts about the mount table: built-in packs, the User pack, scanned volumes, unmounting,
// save locations and lookups.
#include <gtest/gtest.h>

#include <thread>

#include "core/ATamboroException.h"
#include "tests/storage/StorageFixture.h"

using StorageTesting::AnnouncementRecorder;
using StorageTesting::StorageTest;
using TestSupport::WriteFile;
using ::testing::ElementsAre;
namespace fs = std::filesystem;

class Mounting : public StorageTest {
 protected:
  // Builds the text expected for an unmounted pack from its name and id.
  static std::string MissingPackText(const AFilesystem& pack) {
    return "Missing pack: " + pack.GetFilesystemName() + " (" + pack.GetFilesystemId() + ")";
  }
};

// Packs in the install folder mount at start-up with no announcement. A folder carrying the
// Factory id is not added, because the built-in Factory pack already holds that id.
TEST_F(Mounting, TheFactoryPackAndThePacksOfTheInstallFolderAreMountedSilently) {
  MakePack(InstallFolder() / "extra", "extra-id", "Extra");
  MakePack(InstallFolder() / "copy", AFilesystem::kFactoryId, "Factory copy");
  AnnouncementRecorder recorder;
  AHardwareFileManager& manager = StartManager();

  AHardwareFileManager::MountTable table;
  manager.CopyMountTable(table);
  // The table lists the Factory pack first.
  EXPECT_THAT(Ids(table), ElementsAre(AFilesystem::kFactoryId, "extra-id"));
  EXPECT_EQ(manager.GetMountRoot(manager.GetFactoryFilesystem()), FactoryRoot().string())
      << "the built-in Factory pack wins over a folder that carries its id";
  EXPECT_TRUE(recorder.Packs().empty());
}

TEST_F(Mounting, OpeningTheSettingsMakesTheUserPackWithItsFoldersAndIdentity) {
  AnnouncementRecorder recorder;
  AHardwareFileManager& manager = StartManager();
  manager.OpenSettingsDocument();

  // Opening the settings creates the seven content folders and writes the User identity. It then
  // announces the User pack once, with its root.
  const fs::path root = DefaultUserRoot();
  for (const char* folder : {"drumkits", "instruments", "temp", "effects", "patterns", "songs", "samples"})
    EXPECT_TRUE(fs::is_directory(root / folder)) << folder;
  EXPECT_EQ(ReadFilesystemIdentity(root.string()).GetFilesystemId(), AFilesystem::kUserId);
  EXPECT_EQ(manager.GetUserPath(), root.string());
  EXPECT_EQ(manager.GetMountRoot(manager.GetUserFilesystem()), root.string());
  EXPECT_THAT(recorder.Packs(), ElementsAre("User"));
  EXPECT_THAT(recorder.Paths(), ElementsAre(root.string()));
}

TEST_F(Mounting, MovingTheUserPackAnnouncesTheOldRootLeavingAndTheNewOneArriving) {
  AHardwareFileManager& manager = StartManager();
  manager.OpenSettingsDocument();
  AnnouncementRecorder recorder;
  const fs::path moved = Temp() / "music/tamboro";
  // The trailing slash is not kept in the stored root.
  manager.SetUserPath(moved.string() + "/");
  EXPECT_EQ(manager.GetMountRoot(manager.GetUserFilesystem()), moved.string());
  // The old root is announced leaving before the new root is announced arriving, and afterwards no
  // pack is found at the old root.
  EXPECT_THAT(recorder.Paths(), ElementsAre(DefaultUserRoot().string(), moved.string()));
  EXPECT_TRUE(manager.FindFilesystemUnder(DefaultUserRoot().string()).IsNull());
}

// Pointing the User path at a folder that already holds another pack's identity throws the
// missing-pack error for the User pack. The old User pack has already been removed and announced,
// and the foreign identity is left as it was.
TEST_F(Mounting, ADataFolderThatHoldsAnotherPackIsRefusedAndLeavesNoUserPack) {
  AHardwareFileManager& manager = StartManager();
  manager.OpenSettingsDocument();
  const fs::path foreign = Temp() / "foreign";
  MakePack(foreign, "foreign-id", "Foreign");
  AnnouncementRecorder recorder;
  try {
    manager.SetUserPath(foreign.string());
    FAIL() << "expected Missing pack";
  } catch (const AFileException& e) {
    EXPECT_NE(std::string(e.what()).find(MissingPackText(MakeUserFilesystem(""))), std::string::npos) << e.what();
  }
  EXPECT_FALSE(manager.IsMounted(manager.GetUserFilesystem()));
  EXPECT_THAT(recorder.Packs(), ElementsAre("User")) << "the old User pack's removal is announced";
  EXPECT_EQ(ReadFilesystemIdentity(foreign.string()).GetFilesystemId(), "foreign-id") << "left untouched";
}

// At start-up the same refusal is recorded as one initialisation error naming the folder, instead
// of escaping OpenSettingsDocument.
TEST_F(Mounting, AForeignDefaultDataFolderBecomesAStartUpErrorInsteadOfAFailure) {
  MakePack(DefaultUserRoot(), "foreign-id", "Foreign");
  AHardwareFileManager& manager = StartManager();
  EXPECT_NO_THROW(manager.OpenSettingsDocument());
  EXPECT_FALSE(manager.IsMounted(manager.GetUserFilesystem()));
  ASSERT_EQ(manager.GetInitializationErrors().size(), 1u);
  EXPECT_NE(manager.GetInitializationErrors()[0].find(DefaultUserRoot().string()), std::string::npos);
}

// Subfolder packs are announced before the volume's own pack, A before B even though b-pack was
// made first. The dot-folder, the folder without an identity and the plain file add no pack, so
// the hidden id falls back to Factory.
TEST_F(Mounting, AVolumeMountsItsSubfolderPacksFirstAndItsOwnPackLast) {
  const fs::path volume = Temp() / "media/STICK";
  MakePack(volume, "root-id", "Root");
  MakePack(volume / "b-pack", "b-id", "B");
  MakePack(volume / "a-pack", "a-id", "A");
  MakePack(volume / ".hidden", "hidden-id", "Hidden");
  fs::create_directories(volume / "plain");
  WriteFile(volume / "notes.txt", "not a pack");
  AHardwareFileManager& manager = StartManager();
  AnnouncementRecorder recorder;

  manager.MountVolume(volume.string(), AHardwareFileManager::Announce::Yes);
  EXPECT_THAT(recorder.Packs(), ElementsAre("A", "B", "Root"));
  EXPECT_EQ(manager.FindFilesystemById("hidden-id").GetFilesystemId(), AFilesystem::kFactoryId);

  // A second mount of the same volume announces nothing, because every pack in it is already
  // mounted.
  recorder.Clear();
  manager.MountVolume(volume.string(), AHardwareFileManager::Announce::Yes);
  EXPECT_TRUE(recorder.Packs().empty()) << "mounting again changes nothing";
}

// Subfolders mount before the volume root, so the sub copy claims the id first and the root copy
// is skipped without an announcement.
TEST_F(Mounting, TheFirstMountedCopyOfAPackWinsAndTheDuplicateIsNotAnnounced) {
  const fs::path volume = Temp() / "media/STICK";
  MakePack(volume, "same-id", "Root copy");
  MakePack(volume / "sub", "same-id", "Sub copy");
  AHardwareFileManager& manager = StartManager();
  AnnouncementRecorder recorder;
  manager.MountVolume(volume.string(), AHardwareFileManager::Announce::Yes);
  EXPECT_THAT(recorder.Packs(), ElementsAre("Sub copy"));
  EXPECT_EQ(manager.GetMountRoot(AFilesystem("same-id", "", "")), (volume / "sub").string());
}

// STICK2 starts with the text STICK but is a different path component, so its pack survives. The
// User pack, placed on the stick, is unmounted along with it.
TEST_F(Mounting, RemovingAVolumeUnmountsEveryPackBelowItOnWholePathComponents) {
  const fs::path media = Temp() / "media";
  MakePack(media / "STICK/one", "one-id", "One");
  MakePack(media / "STICK/two", "two-id", "Two");
  MakePack(media / "STICK2/three", "three-id", "Three");
  AHardwareFileManager& manager = StartManager();
  manager.OpenSettingsDocument((media / "STICK/user").string());
  manager.MountVolume((media / "STICK").string(), AHardwareFileManager::Announce::No);
  manager.MountVolume((media / "STICK2").string(), AHardwareFileManager::Announce::No);
  AnnouncementRecorder recorder;

  manager.UnmountPrefix((media / "STICK").string());
  auto packs = recorder.Packs();
  // Sorted because only the set of announced packs is checked, not their order.
  std::sort(packs.begin(), packs.end());
  EXPECT_THAT(packs, ElementsAre("One", "Two", "User")) << "each announced once, the User pack included";
  AHardwareFileManager::MountTable table;
  manager.CopyMountTable(table);
  EXPECT_THAT(Ids(table), ElementsAre(AFilesystem::kFactoryId, "three-id"));
}

// Volume messages carry the path in an AStringMessage. Any other payload is expected to make the
// broadcast throw AImplementationException.
TEST_F(Mounting, VolumeMessagesMountAndUnmountAndRefuseOtherPayloads) {
  const fs::path volume = Temp() / "media/CARD";
  MakePack(volume, "card-id", "Card");
  AHardwareFileManager& manager = StartManager();
  ANotificationCenter::Broadcast(kMessageVolumeArrived, new AStringMessage(volume.string()));
  EXPECT_TRUE(manager.IsMounted(AFilesystem("card-id", "", "")));
  ANotificationCenter::Broadcast(kMessageVolumeRemoved, new AStringMessage(volume.string()));
  EXPECT_FALSE(manager.IsMounted(AFilesystem("card-id", "", "")));
  EXPECT_THROW(ANotificationCenter::Broadcast(kMessageVolumeArrived, new AIntMessage(3)), AImplementationException);
}

// Save locations leave out Factory and the install-folder pack and list the card before User. The
// list is replaced, not appended to, so the stale entry disappears.
TEST_F(Mounting, SaveLocationsAreThePacksThatAreNotBuiltIn) {
  MakePack(InstallFolder() / "extra", "extra-id", "Extra");
  MakePack(Temp() / "media/CARD", "card-id", "Card");
  AHardwareFileManager& manager = StartManager();
  manager.OpenSettingsDocument();
  manager.MountVolume((Temp() / "media/CARD").string(), AHardwareFileManager::Announce::No);
  AHardwareFileManager::MountTable locations{AFilesystem("stale", "", "")};
  manager.GetSaveLocations(locations);
  EXPECT_THAT(Ids(locations), ElementsAre("card-id", AFilesystem::kUserId));
}

// Lookups by id and by name fall back to Factory, and name lookup is case-sensitive. Constructing
// a file with an unknown pack name also lands on Factory.
TEST_F(Mounting, LookupsFallBackToFactoryAndReportWhatIsMissing) {
  AHardwareFileManager& manager = StartManager();
  manager.OpenSettingsDocument();
  EXPECT_EQ(manager.FindFilesystemById("nope").GetFilesystemName(), "Factory");
  EXPECT_EQ(manager.FindFilesystemByName("User").GetFilesystemId(), AFilesystem::kUserId);
  EXPECT_EQ(manager.FindFilesystemByName("user").GetFilesystemName(), "Factory") << "names are case-sensitive";
  EXPECT_EQ(AHardwareFile("x.wav", "No such pack").GetFilesystem().GetFilesystemName(), "Factory");

  // GetFilesystemAt needs the exact root; a folder inside a pack throws. FindFilesystemUnder
  // instead takes a path above a pack root: Temp()/home finds User, while an empty or unrelated
  // path gives the null identity.
  EXPECT_EQ(manager.GetFilesystemAt(DefaultUserRoot().string()).GetFilesystemName(), "User");
  try {
    manager.GetFilesystemAt((DefaultUserRoot() / "samples").string());
    FAIL();
  } catch (const AFileException& e) {
    EXPECT_NE(std::string(e.what()).find("File error: There is no filesystem mounted at " +
                                         (DefaultUserRoot() / "samples").string() + "."),
              std::string::npos);
  }
  // GetMountRoot on a pack that is not mounted throws the missing-pack error built from its name
  // and id.
  const AFilesystem card("card-id", "Card", std::string());
  try {
    manager.GetMountRoot(card);
    FAIL();
  } catch (const AFileException& e) {
    EXPECT_NE(std::string(e.what()).find(MissingPackText(card)), std::string::npos);
  }
  EXPECT_TRUE(manager.FindFilesystemUnder((Temp() / "nowhere").string()).IsNull());
  EXPECT_TRUE(manager.FindFilesystemUnder("").IsNull());
  EXPECT_EQ(manager.FindFilesystemUnder((Temp() / "home").string()).GetFilesystemName(), "User");
}

// The ids sort in the opposite order to the nesting, yet resolution still picks the inner pack.
// outer2 checks that "outer" does not claim "outer2", and "out" matches no pack, which gives Null.
TEST_F(Mounting, ADiskPathResolvesToTheInnermostPackThatHoldsIt) {
  const fs::path outer = Temp() / "media/outer";
  MakePack(outer, "aaa-outer", "Outer");
  MakePack(outer / "inner", "zzz-inner", "Inner");
  MakePack(Temp() / "media/outer2", "outer2-id", "Outer2");
  AHardwareFileManager& manager = StartManager();
  manager.MountVolume(outer.string(), AHardwareFileManager::Announce::No);
  manager.MountVolume((Temp() / "media/outer2").string(), AHardwareFileManager::Announce::No);

  const AHardwareFile inner = manager.ResolvePath((outer / "inner/samples/Kick.wav").string());
  EXPECT_EQ(inner.GetFilesystem().GetFilesystemName(), "Inner");
  EXPECT_EQ(inner.GetPath(), "samples\\Kick.wav");
  EXPECT_EQ(manager.ResolvePath((outer / "samples/x.wav").string()).GetFilesystem().GetFilesystemName(), "Outer");
  EXPECT_EQ(manager.ResolvePath((Temp() / "media/outer2/x.wav").string()).GetFilesystem().GetFilesystemName(),
            "Outer2");
  EXPECT_EQ(manager.ResolvePath((Temp() / "media/out/x.wav").string()), AHardwareFile::Null());
}

// While another thread mounts and unmounts, each lookup sees only the card or the Factory
// fallback. After the thread ends, its last unmount leaves the card absent.
TEST_F(Mounting, LookupsStaySoundWhileAnotherThreadMountsAndUnmounts) {
  const fs::path volume = Temp() / "media/CARD";
  MakePack(volume, "card-id", "Card");
  AHardwareFileManager& manager = StartManager();
  constexpr int kRounds = 200;
  std::thread mounter([&] {
    for (int i = 0; i < kRounds; ++i) {
      manager.MountVolume(volume.string(), AHardwareFileManager::Announce::Yes);
      manager.UnmountPrefix(volume.string());
    }
  });
  int lookups = 0;
  for (int i = 0; i < kRounds * 10; ++i) {
    const AFilesystem found = manager.FindFilesystemById("card-id");
    EXPECT_TRUE(found.GetFilesystemId() == "card-id" || found.GetFilesystemId() == AFilesystem::kFactoryId);
    AHardwareFileManager::MountTable copy;
    manager.CopyMountTable(copy);
    // Summing the table sizes gives each copy a use; the Factory entry keeps the sum positive.
    lookups += static_cast<int>(copy.size());
  }
  mounter.join();
  EXPECT_GT(lookups, 0);
  EXPECT_FALSE(manager.IsMounted(AFilesystem("card-id", "", "")));
}
