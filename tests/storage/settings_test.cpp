// Facts about the settings document: where it lives, how it opens and closes, and that an
// unreadable settings file is kept and reported instead of being overwritten.
#include <gtest/gtest.h>
#include <tinyxml.h>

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
