// The new-version check: version order, and the check against a local HTTP server.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "AppTestSupport.h"
#include "app/ANewVersionCheck.h"
#include "firmware/ASystemSettings.h"
#include "firmware/FirmwareTestDoubles.h"
#include "storage/AHardwareFileManager.h"
#include "support/TestSupport.h"

namespace {

using AppTesting::LocalHttpServer;
using AppTesting::PumpUntil;

constexpr const char* kRunning = "2.2.6b2";

std::string VersionDocument(const std::string& version) {
  return "<?xml version=\"1.0\"?>\n<VirtualTamboro><Version>" + version + "</Version></VirtualTamboro>\n";
}

TEST(VersionOrder, AgainstTheRunningVersion) {
  struct Case {
    const char* offered;
    bool newer;
  };
  const Case cases[] = {
      {"2.2.6f", true},     // f comes after b, whatever the build
      {"2.2.6f0", true},    //
      {"2.2.6b10", true},   // same stage, later build (read as a number, not a text)
      {"2.2.6b3", true},    //
      {"2.2.6b2", false},   // the same version
      {"2.2.6b1", false},   //
      {"2.2.6B3", false},   // a capital letter has the same order but is another letter
      {"2.2.6a9", false},   // a comes before b
      {"2.2.6d9", false},   //
      {"2.2.5f9", false},   // an older patch, whatever the stage
      {"2.2.7d0", true},    // a later patch, whatever the stage
      {"2.3.0a0", true},    //
      {"3.0.0d0", true},    //
      {"1.9.9f9", false},   //
      {"2.10.0f1", false},  // read as 2.1: single-character fields
      {"", false},          // nothing read: every field 0
  };
  for (const Case& c : cases) EXPECT_EQ(IsVersionOlder(kRunning, c.offered), c.newer) << c.offered;
  // A stage letter outside d, a, b, f sorts after all of them; the scan's unread fields are 0.
  EXPECT_TRUE(IsVersionOlder("2.2.6f9", "2.2.6x0"));
  EXPECT_FALSE(IsVersionOlder("2.2.6x0", "2.2.6f9"));
  EXPECT_TRUE(IsVersionOlder("2.2", "2.2.0"));
}

TEST(VersionOrder, StageRanks) {
  const std::pair<char, int> ranks[] = {{'d', 0}, {'a', 1}, {'b', 2}, {'f', 3},
                                        {'D', 0}, {'F', 3}, {'x', 4}, {'\0', 4}};
  for (const auto& [letter, rank] : ranks) EXPECT_EQ(VersionStageRank(letter), rank) << letter;
}

TEST(VersionOrder, AddressesOnTheHost) {
  EXPECT_EQ(VersionDocumentUrl("127.0.0.1:8080"), "http://127.0.0.1:8080/version/VirtualTamboro.xml");
  EXPECT_EQ(ProductPageUrl("https://example.org"), "https://example.org/VirtualTamboro");
}

// A GUI thread and system settings, without the rest of the firmware.
class VersionCheck : public ::testing::Test {
 protected:
  VersionCheck() { ASystemSettings::SetInstance(std::make_unique<ASystemSettings>()); }
  ~VersionCheck() override {
    check.reset();
    ASystemSettings::SetInstance(nullptr);
  }

  void Check(const std::string& host) {
    check = std::make_unique<ANewVersionCheck>(nullptr, host, kRunning);
    ASSERT_TRUE(PumpUntil([&] { return check->IsFinished(); }));
  }

  juce::ScopedJuceInitialiser_GUI gui;
  std::unique_ptr<ANewVersionCheck> check;
};

TEST_F(VersionCheck, ANewerVersionShowsTheDialogWithItsTextsInPlace) {
  LocalHttpServer server(VersionDocument("2.2.6f1"));
  Check(server.Host());
  juce::DialogWindow* window = check->GetDialog();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->getName(), "Update Available");
  EXPECT_FALSE(window->isResizable());
  auto* dialog = dynamic_cast<ANewVersionDialog*>(window->getContentComponent());
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->getWidth(), 400);
  EXPECT_EQ(dialog->getHeight(), 300);

  struct Child {
    const char* name;
    const char* text;
    juce::Rectangle<int> bounds;
  };
  const std::string link = "Check it at " + server.Host();
  const Child children[] = {
      {"Later button", "Later", {56, 208, 54, 24}},
      {"message", "ZRQ is available.", {24, 32, 352, 32}},
      {"buy button", link.c_str(), {176, 208, 192, 24}},
      {"skip button", "Skip this version", {136, 104, 128, 24}},
      {"new version label", "New version:", {112, 74, 88, 22}},
      {"version display", "2.2.6f1", {208, 74, 88, 22}},
  };
  for (const Child& c : children) {
    juce::Component* child = AppTesting::FindChild(*dialog, c.name);
    ASSERT_NE(child, nullptr) << c.name;
    EXPECT_EQ(child->getBounds(), c.bounds) << c.name;
    juce::String text;
    if (auto* label = dynamic_cast<juce::Label*>(child)) text = label->getText();
    if (auto* button = dynamic_cast<juce::Button*>(child)) text = button->getButtonText();
    EXPECT_EQ(text, juce::String(c.text)) << c.name;
  }
  // Black behind azure texts.
  const juce::Image shot = dialog->createComponentSnapshot(dialog->getLocalBounds());
  EXPECT_EQ(shot.getPixelAt(5, 5), juce::Colours::black);
  AppTesting::WriteScreenshot(*window, "NewVersionDialog");

  // "Later" closes it and skips nothing.
  AppTesting::FindChild<juce::Button>(*dialog, "Later button")->triggerClick();
  EXPECT_TRUE(PumpUntil([&] { return check->GetDialog() == nullptr; }));
  EXPECT_FALSE(ASystemSettings::Instance()->IsVersionSkipped("2.2.6f1"));
  EXPECT_EQ(server.Connections(), 1);
}

TEST_F(VersionCheck, NothingIsShownForASkippedOlderOrMissingVersion) {
  ASystemSettings::Instance()->SkipVersion("2.2.6f1");
  const std::string answers[] = {
      VersionDocument("2.2.6f1"),  // skipped
      VersionDocument("2.2.6b2"),  // the running one
      VersionDocument("2.2.5f9"),  // older
      "<VirtualTamboro/>",         // no version: the running one is assumed
      "",                          // empty answer
  };
  for (const std::string& answer : answers) {
    LocalHttpServer server(answer);
    Check(server.Host());
    EXPECT_EQ(check->GetDialog(), nullptr) << answer;
    EXPECT_EQ(AppTesting::FindTopLevel<juce::DialogWindow>(), nullptr) << answer;
    EXPECT_EQ(server.Connections(), 1) << answer;
  }
}

TEST_F(VersionCheck, AnAnswerThatIsNotXmlIsReportedOnStandardError) {
  LocalHttpServer server("garbage, not a version document");
  testing::internal::CaptureStderr();
  Check(server.Host());
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Error checking for new version: "), std::string::npos) << err;
  EXPECT_EQ(check->GetDialog(), nullptr);
}

TEST_F(VersionCheck, ANoServerOrASilentServerLeavesTheGuiThreadServingAndGivesUp) {
  { LocalHttpServer closed(""); }
  Check("127.0.0.1:1");  // nothing listens: refused at once
  EXPECT_EQ(check->GetDialog(), nullptr);

  LocalHttpServer server("", /*silent=*/true);
  const auto start = std::chrono::steady_clock::now();
  check = std::make_unique<ANewVersionCheck>(nullptr, server.Host(), kRunning);
  // While the request waits, the GUI thread goes on serving its messages.
  for (int i = 0; i < 5; ++i) {
    bool served = false;
    juce::MessageManager::callAsync([&] { served = true; });
    ASSERT_TRUE(PumpUntil([&] { return served; }, std::chrono::milliseconds(500)));
    EXPECT_FALSE(check->IsFinished());
  }
  ASSERT_TRUE(PumpUntil([&] { return check->IsFinished(); }, std::chrono::seconds(10)));
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(2500));
  EXPECT_LE(waited, std::chrono::milliseconds(7000));
  EXPECT_EQ(check->GetDialog(), nullptr);
  EXPECT_EQ(server.Connections(), 1);
}

// With the firmware's settings file: what the dialog skips is saved, and no host means no request.
class VersionCheckWithSettings : public FirmwareTesting::FirmwareTest {
 protected:
  juce::ScopedJuceInitialiser_GUI gui;
};

TEST_F(VersionCheckWithSettings, EscapeWithSkipTickedRecordsTheVersionInTheSettingsFile) {
  LocalHttpServer server(VersionDocument("2.2.7b1"));
  ASSERT_TRUE(Firmware().Init());
  auto check = std::make_unique<ANewVersionCheck>(nullptr, server.Host(), kRunning);
  ASSERT_TRUE(PumpUntil([&] { return check->IsFinished(); }));
  juce::DialogWindow* window = check->GetDialog();
  ASSERT_NE(window, nullptr);
  AppTesting::FindChild<juce::Button>(*window, "skip button")->triggerClick();
  ASSERT_TRUE(PumpUntil(
      [&] { return AppTesting::FindChild<juce::Button>(*window, "skip button")->getToggleState(); }));
  static_cast<juce::Component*>(window)->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey));
  ASSERT_TRUE(PumpUntil([&] { return check->GetDialog() == nullptr; }));
  EXPECT_TRUE(ASystemSettings::Instance()->IsVersionSkipped("2.2.7b1"));
  check.reset();
  Firmware().Shutdown();
  const std::string file = TestSupport::ReadFile(GetSettingsFilePath());
  EXPECT_NE(file.find("<IgnoredVersions>"), std::string::npos) << file;
  EXPECT_NE(file.find("<Version>2.2.7b1</Version>"), std::string::npos) << file;
  // No host was set: the key stays out of the file.
  EXPECT_EQ(file.find("VersionCheckHost"), std::string::npos) << file;
}

TEST_F(VersionCheckWithSettings, OnlyAHostFromTheSettingsFileIsAsked) {
  LocalHttpServer server(VersionDocument("2.2.7b1"));
  ASSERT_TRUE(Firmware().Init());
  EXPECT_EQ(CheckForNewVersion(nullptr), nullptr);
  AppTesting::PumpFor(std::chrono::milliseconds(200));
  EXPECT_EQ(server.Connections(), 0);
  Firmware().Shutdown();

  // A host written into the file is read at the next start, and kept.
  std::string file = TestSupport::ReadFile(GetSettingsFilePath());
  const std::string hostKey = "<VersionCheckHost>" + server.Host() + "</VersionCheckHost>";
  file.replace(file.find("</SystemSettings>"), 0, hostKey);
  TestSupport::WriteFile(GetSettingsFilePath(), file);
  ASSERT_TRUE(Firmware().Init());
  EXPECT_EQ(ASystemSettings::Instance()->GetVersionCheckHost(), server.Host());
  const std::unique_ptr<ANewVersionCheck> check = CheckForNewVersion(nullptr);
  ASSERT_NE(check, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return check->IsFinished(); }));
  EXPECT_EQ(server.Connections(), 1);
  EXPECT_NE(check->GetDialog(), nullptr);
  Firmware().Shutdown();
  EXPECT_NE(TestSupport::ReadFile(GetSettingsFilePath()).find(hostKey), std::string::npos);
}

}  // namespace
