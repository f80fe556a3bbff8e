// Facts about the settings document: where it lives, how it opens and closes, and that an
// unreadable settings file is kept and reported instead of being overwritten.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tinyxml.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

#include "tests/storage/StorageFixture.h"

using StorageTesting::StorageTest;
using TestSupport::ReadFile;
using TestSupport::WriteFile;
namespace fs = std::filesystem;

class SettingsDocument : public StorageTest {
 protected:
  fs::path SettingsFile() const { return ProductDocuments() / "TamboroSettings.xml"; }
};

TEST_F(SettingsDocument, IsClosedUntilOpenedAndStartsWithAnEmptyRootWhenThereIsNoFile) {
  AHardwareFileManager& manager = StartManager();
  EXPECT_EQ(manager.AccessSettingsDocument().Document(), nullptr);
  EXPECT_FALSE(manager.SaveSettingsDocument());
  manager.OpenSettingsDocument();
  {
    const auto access = manager.AccessSettingsDocument();
    ASSERT_NE(access.Document(), nullptr);
    EXPECT_STREQ(access.Document()->RootElement()->Value(), "SimTamboroSettings");
  }
  EXPECT_TRUE(manager.GetInitializationErrors().empty());
  manager.CloseSettingsDocument();
  EXPECT_EQ(manager.AccessSettingsDocument().Document(), nullptr);
  EXPECT_EQ(ReadFile(SettingsFile()), "<SimTamboroSettings />\n");
}

TEST_F(SettingsDocument, KeepsWhatOthersWroteIntoItAcrossARestart) {
  {
    AHardwareFileManager& manager = StartManager();
    manager.OpenSettingsDocument();
    {
      const auto access = manager.AccessSettingsDocument();
      TiXmlElement system("SystemSettings");
      TiXmlElement rate("SampleRate");
      rate.InsertEndChild(TiXmlText("48000"));
      system.InsertEndChild(rate);
      access.Document()->RootElement()->InsertEndChild(system);
    }
    EXPECT_TRUE(manager.SaveSettingsDocument());
    AHardwareFileManager::SetInstance(nullptr);  // closes and saves once more
  }
  AHardwareFileManager& manager = StartManager();
  manager.OpenSettingsDocument();
  manager.OpenSettingsDocument();  // a second call changes nothing
  const auto access = manager.AccessSettingsDocument();
  const TiXmlElement* rate =
      access.Document()->RootElement()->FirstChildElement("SystemSettings")->FirstChildElement("SampleRate");
  ASSERT_NE(rate, nullptr);
  EXPECT_STREQ(rate->GetText(), "48000");
}

TEST_F(SettingsDocument, AnUnreadableFileIsKeptAsideAndReportedNeverOverwritten) {
  const std::string broken = "<SimTamboroSettings><SystemSettings><Ppq>96</Pp";
  WriteFile(SettingsFile(), broken);
  WriteFile(fs::path(SettingsFile().string() + ".bak"), "an older broken file");
  AHardwareFileManager& manager = StartManager();
  manager.OpenSettingsDocument();

  const fs::path kept = SettingsFile().string() + ".bak2";
  EXPECT_EQ(ReadFile(kept), broken);
  EXPECT_EQ(ReadFile(fs::path(SettingsFile().string() + ".bak")), "an older broken file");
  const auto errors = manager.GetInitializationErrors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find(kept.string()), std::string::npos) << errors[0];

  manager.CloseSettingsDocument();
  EXPECT_EQ(ReadFile(SettingsFile()), "<SimTamboroSettings />\n") << "the new settings are saved beside it";
  EXPECT_EQ(ReadFile(kept), broken);
}

TEST_F(SettingsDocument, OneThreadAtATimeHoldsTheDocument) {
  AHardwareFileManager& manager = StartManager();
  manager.OpenSettingsDocument();
  constexpr int kWritesPerThread = 50;
  auto writer = [&](const char* name) {
    for (int i = 0; i < kWritesPerThread; ++i) {
      const auto access = manager.AccessSettingsDocument();
      TiXmlElement element(name);
      access.Document()->RootElement()->InsertEndChild(element);
    }
  };
  std::thread a(writer, "A");
  std::thread b(writer, "B");
  a.join();
  b.join();
  const auto access = manager.AccessSettingsDocument();
  int count = 0;
  for (const TiXmlElement* e = access.Document()->RootElement()->FirstChildElement(); e; e = e->NextSiblingElement())
    ++count;
  EXPECT_EQ(count, 2 * kWritesPerThread);
}

namespace {

void AddElement(AHardwareFileManager& manager, const char* name) {
  const auto access = manager.AccessSettingsDocument();
  TiXmlElement element(name);
  access.Document()->RootElement()->InsertEndChild(element);
}

constexpr const char* kAnotherInstance = "Another Tamboro Virtual is running: this one will not save its settings.";

}  // namespace

// Two instances on one settings folder: the first owns the settings; the second runs, says so
// once, and never writes them, so quitting last cannot overwrite the first one's settings.
TEST_F(SettingsDocument, ASecondInstanceOnTheSameFolderNeverWritesTheSettings) {
  AHardwareFileManager& first = StartManager();
  first.OpenSettingsDocument();
  EXPECT_TRUE(first.OwnsSettings());
  AddElement(first, "First");
  ASSERT_TRUE(first.SaveSettingsDocument());
  const std::string saved = ReadFile(SettingsFile());

  {
    AHardwareFileManager second;
    second.OpenSettingsDocument();
    EXPECT_FALSE(second.OwnsSettings());
    EXPECT_EQ(second.GetInitializationErrors(), std::vector<std::string>{kAnotherInstance});
    AddElement(second, "Second");
    EXPECT_FALSE(second.SaveSettingsDocument());
    second.CloseSettingsDocument();
    EXPECT_EQ(ReadFile(SettingsFile()), saved);
  }
  EXPECT_TRUE(first.GetInitializationErrors().empty());
  AddElement(first, "Later");
  EXPECT_TRUE(first.SaveSettingsDocument()) << "the first keeps owning them";
  first.CloseSettingsDocument();

  // Once the first has closed them, the next instance owns them.
  AHardwareFileManager third;
  third.OpenSettingsDocument();
  EXPECT_TRUE(third.OwnsSettings());
  EXPECT_TRUE(third.GetInitializationErrors().empty());
  EXPECT_TRUE(third.SaveSettingsDocument());
}

TEST_F(SettingsDocument, InstancesWithTheirOwnFoldersBothSave) {
  AHardwareFileManager& first = StartManager();
  first.OpenSettingsDocument();
  const TestSupport::TempDir otherHome;
  const TestSupport::ScopedEnv home("HOME", otherHome.path().string());
  AHardwareFileManager second;
  second.OpenSettingsDocument();
  EXPECT_TRUE(first.SaveSettingsDocument());
  EXPECT_TRUE(second.SaveSettingsDocument());
  EXPECT_TRUE(fs::is_regular_file(otherHome / "Documents/Morvane/Virtual Tamboro/TamboroSettings.xml"));
  EXPECT_TRUE(fs::is_regular_file(SettingsFile()));
}

// A folder or a FIFO where the settings file belongs: reported by its path, the defaults are
// used, start-up never waits, and the thing at that path is left as it was.
TEST_F(SettingsDocument, ASettingsPathThatIsNoFileIsReportedAndLeftAlone) {
  for (const char* kind : {"folder", "fifo"}) {
    SCOPED_TRACE(kind);
    fs::remove_all(SettingsFile());
    fs::create_directories(ProductDocuments());
    if (std::string(kind) == "folder") {
      fs::create_directories(SettingsFile() / "inside");
    } else {
      ASSERT_EQ(::mkfifo(SettingsFile().c_str(), 0600), 0);
    }
    AHardwareFileManager& manager = StartManager();
    auto opened = std::async(std::launch::async, [&] { manager.OpenSettingsDocument(); });
    if (opened.wait_for(std::chrono::seconds(10)) == std::future_status::timeout) {
      ADD_FAILURE() << "start-up waits on the settings path";
      const int fd = ::open(SettingsFile().c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
    }
    opened.get();
    {
      const auto access = manager.AccessSettingsDocument();
      ASSERT_NE(access.Document(), nullptr);
      EXPECT_STREQ(access.Document()->RootElement()->Value(), "SimTamboroSettings");
    }
    const auto errors = manager.GetInitializationErrors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "The settings file \"" + SettingsFile().string() +
                             "\" is not a file. The default settings are used and will not be saved.");
    EXPECT_FALSE(manager.SaveSettingsDocument());
    AHardwareFileManager::SetInstance(nullptr);
    EXPECT_EQ(std::string(kind) == "folder", fs::is_directory(fs::path(SettingsFile()) / "inside"));
    EXPECT_EQ(std::string(kind) == "fifo", fs::is_fifo(SettingsFile()));
    EXPECT_FALSE(fs::exists(SettingsFile().string() + ".bak"));
  }
}

// A save killed at its final rename leaves its temporary in the folder it saved into. The next
// start removes those of dead processes from every folder of every pack that saves write into
// (in the background), never one of a running process nor a hidden file of another kind.
TEST_F(SettingsDocument, LeftoversOfDeadSavesInEveryPackFolderAreRemovedAtStartUp) {
  const pid_t dead = [] {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
  }();
  const std::string gone = std::to_string(dead);
  const std::string mine = std::to_string(::getpid());
  const fs::path user = DefaultUserRoot();
  const fs::path card = InstallFolder() / "card";
  MakePack(card, "card-id", "Card");
  const std::vector<fs::path> stale = {
      user / "patterns" / (".Beat.qdpt.tmp" + gone + "-4"),
      user / "samples/Drums/Kicks" / (".Kick.wav.tmp" + gone + "-0"),
      user / "effects/delay" / (".Echo.qdep.tmp" + gone + "-2"),
      user / "temp" / (".undo.wav.tmp" + gone + "-5"),
      user / (".Pack.tmp" + gone + "-6"),
      card / "instruments" / (".Inst.qddk.tmp" + gone + "-1"),
      card / "songs" / (".Song.qdsn.tmp" + gone + "-7"),
      FactoryRoot() / "drumkits" / (".NewKit.qddk.tmp" + gone + "-3"),
  };
  const std::vector<fs::path> kept = {
      user / "drumkits" / (".Analog-Kit_copy.qddk.tmp" + mine + "-4"),  // a save still under way
      card / "patterns" / (".Beat.qdpt.tmp" + std::to_string(::getppid()) + "-2"),  // another running one
      user / "patterns" / ".hidden",
      user / "patterns" / (".Beat.qdpt.tmp" + gone),
      card / "songs" / (".Song.qdsn.tmpx" + gone + "-7"),
      card / "songs" / ("Song.qdsn.tmp" + gone + "-7"),
  };
  for (const auto& file : stale) {
    fs::create_directories(file.parent_path());
    WriteFile(file, "half");
  }
  for (const auto& file : kept) {
    fs::create_directories(file.parent_path());
    WriteFile(file, "keep");
  }

  AHardwareFileManager& manager = StartManager();
  manager.OpenSettingsDocument();
  manager.WaitForLeftoverRemoval();
  for (const auto& file : stale) EXPECT_FALSE(fs::exists(file)) << file;
  for (const auto& file : kept) EXPECT_TRUE(fs::exists(file)) << file;
}

// A save cut off by kill -9 leaves its temporary; the next start removes it, but never the
// temporaries of a process that still runs, nor files that only look alike.
TEST_F(SettingsDocument, StaleTemporariesOfDeadProcessesAreRemovedAtStartUp) {
  const pid_t dead = [] {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;  // its id is free now (reuse within the test is improbable)
  }();
  const std::string mine = std::to_string(::getpid());
  const std::string gone = std::to_string(dead);
  const std::vector<std::string> stale = {".TamboroSettings.xml.tmp" + gone + "-0", ".Song.qdsn.tmp" + gone + "-17"};
  const std::vector<std::string> kept = {
      ".TamboroSettings.xml.tmp" + mine + "-3",  // a save still under way
      ".TamboroSettings.xml.tmp" + gone + "-x",  // not one of ours
      "TamboroSettings.xml.tmp" + gone + "-0",   ".tmp" + gone + "-0", "notes.txt",
  };
  for (const auto& name : stale) WriteFile(ProductDocuments() / name, "half");
  for (const auto& name : kept) WriteFile(ProductDocuments() / name, "keep");
  fs::create_directories(ProductDocuments() / (".Folder.tmp" + gone + "-1"));

  StartManager().OpenSettingsDocument();
  for (const auto& name : stale) EXPECT_FALSE(fs::exists(ProductDocuments() / name)) << name;
  for (const auto& name : kept) EXPECT_TRUE(fs::exists(ProductDocuments() / name)) << name;
  EXPECT_TRUE(fs::is_directory(ProductDocuments() / (".Folder.tmp" + gone + "-1")));

  // Before each save into a folder, too.
  WriteFile(ProductDocuments() / stale[0], "half");
  EXPECT_TRUE(AHardwareFileManager::Instance()->SaveSettingsDocument());
  EXPECT_FALSE(fs::exists(ProductDocuments() / stale[0]));
}

// A save into a pack's root (its identity file) killed at its rename leaves its temporary there.
// Packs that carry both identity files already (mounted before) have nothing written into their
// root at start, the Factory pack and a pack of the install folder: such leftovers go through the
// start's removal alone, and one of a running process stays.
TEST_F(SettingsDocument, LeftoversOfDeadSavesInAPacksRootAreRemovedAtStartUp) {
  const pid_t dead = [] {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
  }();
  const fs::path card = InstallFolder() / "card";
  MakePack(card, "card-id", "Card");
  for (const fs::path& root : {FactoryRoot(), card}) {
    fs::copy_file(root / kHiddenIdentityFileName, root / kIdentityFileName);
    WriteFile(root / (".identity.tmp" + std::to_string(dead) + "-0"), "half");
    WriteFile(root / (".identity.tmp" + std::to_string(::getpid()) + "-1"), "under way");
  }

  AHardwareFileManager& manager = StartManager();
  manager.OpenSettingsDocument();
  manager.WaitForLeftoverRemoval();
  for (const fs::path& root : {FactoryRoot(), card}) {
    EXPECT_FALSE(fs::exists(root / (".identity.tmp" + std::to_string(dead) + "-0"))) << root;
    EXPECT_TRUE(fs::exists(root / (".identity.tmp" + std::to_string(::getpid()) + "-1"))) << root;
  }
}
