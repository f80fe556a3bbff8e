// The program killed (kill -9) in the middle of saving a large pattern: the file it was replacing
// is as it was, and the next start is a normal one. The save is slowed by the storage's test hook
// (TAMBORO_TEST_SLOW_SAVE_MS, compiled into builds with the tests only) so that the kill lands
// while the temporary file is half written.
#include <gtest/gtest.h>
#include <signal.h>
#include <tinyxml2.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "documents/ANoteEvent.h"
#include "documents/APattern.h"
#include "storage/AHardwareFile.h"
#include "storage/AHardwareFileManager.h"
#include "storage/AXmlFileReader.h"
#include "tests/acceptance/AcceptanceSupport.h"
#include "tests/panel/PanelTestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Acceptance::PanelLayout;
using Acceptance::ProgramRun;

constexpr auto kStartTimeout = 30s;  // a sanitized build on a busy machine
constexpr auto kQuitTimeout = 60s;
constexpr auto kScreenTimeout = 30s;
// Long enough for the test to see the half-written temporary file on a loaded machine; the test
// kills the program as soon as it does.
constexpr const char* kSlowSave = "TAMBORO_TEST_SLOW_SAVE_MS=60000";
constexpr const char* kPatternName = "Crash Safety";
constexpr int kTracks = 16;
constexpr int kNotesPerTrack = 3000;

fs::path UserPack(const fs::path& home) { return ProgramRun::DocumentsFolder(home) / "data"; }
fs::path PatternPath(const fs::path& home) { return UserPack(home) / "patterns" / (std::string(kPatternName) + ".qdpt"); }

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// What a save into the folder leaves behind while it writes: ".<name>.tmp<pid>-<n>".
std::vector<fs::path> Temporaries(const fs::path& target) {
  std::vector<fs::path> found;
  std::error_code error;
  const std::string prefix = "." + target.filename().string() + ".tmp";
  for (const auto& entry : fs::directory_iterator(target.parent_path(), error))
    if (entry.path().filename().string().rfind(prefix, 0) == 0) found.push_back(entry.path());
  return found;
}

// A large pattern in the user's pack, written by the program's own pattern writer.
void WriteLargePattern(const fs::path& home) {
  const TestSupport::ScopedEnv homeVariable("HOME", home.string());
  const TestSupport::ScopedEnv install("TAMBORO_INSTALL_DIR", TAMBORO_RUNTIME_DIR);
  AHardwareFileManager::SetInstance(std::make_unique<AHardwareFileManager>());
  AHardwareFileManager& files = *AHardwareFileManager::Instance();
  files.SetUserPath(UserPack(home).string());
  APattern pattern;
  pattern.SetTempo(100.0f, false);
  for (int track = 0; track < kTracks; ++track) {
    pattern.SetTrackBarLength(track, 16, false);
    for (int n = 0; n < kNotesPerTrack; ++n) {
      ANoteEvent note(36 + (n + track) % 13, 0.25f + static_cast<float>(n % 4) / 8.0f, 2 * n, -1, 0, 1);
      pattern.GetTrack(track).AddNote(note, false);
    }
  }
  std::string reason;
  const bool written = APattern::WriteFile(
      &pattern, AHardwareFile("patterns\\" + std::string(kPatternName) + ".qdpt", files.GetUserFilesystem()),
      &reason);
  AHardwareFileManager::SetInstance(nullptr);
  ASSERT_TRUE(written) << reason;
}

class CrashSafety : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(display.Name().empty()) << "no virtual X display (Xvfb) could be started";
    ProgramRun::ChooseFakeDriver(home, scratch.path() / "heard.wav");
  }

  Acceptance::VirtualDisplay display;
  TestSupport::TempDir scratch;
  const fs::path home = scratch.path() / "home";
};

juce::Image Lcd(ProgramRun& run) {
  Acceptance::ProgramWindow& window = run.Window();
  return window.Capture(PanelLayout::Get().lcd + window.PanelOrigin());
}

// The LCD at rest still moves a little (the position's beat, the level): a screen is the same
// screen when nearly all of it is.
bool SameScreen(const juce::Image& a, const juce::Image& b) { return Acceptance::MatchingShare(a, b, 8) >= 0.98; }

// The LCD once it has stayed the same screen for a while (what start-up loads shows a wait
// screen first). Nothing on time-out.
std::optional<juce::Image> SteadyLcd(ProgramRun& run) {
  juce::Image last = Lcd(run);
  auto steadySince = Acceptance::Clock::now();
  const bool steady = Acceptance::WaitUntil(
      [&] {
        const juce::Image now = Lcd(run);
        if (!SameScreen(now, last)) steadySince = Acceptance::Clock::now();
        last = now;
        return Acceptance::Clock::now() - steadySince >= 1500ms;
      },
      kScreenTimeout);
  if (!steady) return std::nullopt;
  return last;
}

void Tap(Acceptance::ProgramWindow& window, const char* key) {
  window.KeyDown(key);
  window.KeyUp(key);
}

void TapWithControl(Acceptance::ProgramWindow& window, const char* key) {
  window.KeyDown("Control_L");
  Tap(window, key);
  window.KeyUp("Control_L");
}

// Start-up as a user sees it: the window with the panel, no alert, and (when given) the LCD as
// another start showed it.
void StartsNormally(ProgramRun& run, const std::optional<juce::Image>& expectedLcd = std::nullopt) {
  ASSERT_TRUE(run.Start()) << "the program or the display connection could not be started";
  ASSERT_TRUE(run.WaitForWindow(kStartTimeout)) << "no window; the program said:\n" << run.Output();
  Acceptance::ProgramWindow& window = run.Window();
  const PanelLayout& layout = PanelLayout::Get();
  double share = 0.0;
  const bool panelShown = Acceptance::WaitUntil(
      [&] {
        share = Acceptance::MatchingShareWithin(window.Capture(window.PanelArea()), layout.picture, 8,
                                                layout.controls);
        return share >= 0.9;
      },
      kStartTimeout);
  if (!panelShown) run.WritePicture("panel");
  EXPECT_TRUE(panelShown) << "only " << share * 100 << "% of the panel's pixels are as the panel draws itself";
  if (expectedLcd) {
    double lcdShare = 0.0;
    const bool sameScreen = Acceptance::WaitUntil(
        [&] {
          const juce::Image now = Lcd(run);
          lcdShare = Acceptance::MatchingShare(now, *expectedLcd, 8);
          return SameScreen(now, *expectedLcd);
        },
        kStartTimeout);
    if (!sameScreen) {
      run.WritePicture("screen");
      PanelTest::WritePng(*expectedLcd, "crash-expected-lcd");
    }
    EXPECT_TRUE(sameScreen) << "the LCD is not Pattern mode's screen as the first start showed it (" << lcdShare * 100
                            << "% equal)";
  }
  EXPECT_EQ(window.OtherWindows(), std::vector<std::string>{}) << "an alert or dialog is open at start-up";
}

void QuitsWithExitCodeZero(ProgramRun& run) {
  run.Window().Click(run.Window().CloseButton());
  const std::optional<int> exitCode = run.Process().WaitForExit(kQuitTimeout);
  if (!exitCode) run.WritePicture("still-running");
  ASSERT_TRUE(exitCode.has_value()) << "the program did not end after the close button; it said:\n" << run.Output();
  EXPECT_EQ(*exitCode, 0) << run.Output();
}

bool SettingsReadBack(const fs::path& home) {
  tinyxml2::XMLDocument document;
  return LoadXmlFile(document, ProgramRun::SettingsFile(home).string()) == tinyxml2::XML_SUCCESS;
}

TEST_F(CrashSafety, AKillDuringASaveKeepsThePreviousFileAndTheNextStartIsNormal) {
  std::optional<juce::Image> firstScreen;
  {
    SCOPED_TRACE("a first session: the user's pack and settings are made");
    ProgramRun run(display.Name(), home, "crash-first");
    StartsNormally(run);
    if (HasFatalFailure()) return;
    firstScreen = SteadyLcd(run);
    ASSERT_TRUE(firstScreen.has_value()) << "the LCD never came to rest";
    QuitsWithExitCodeZero(run);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(SettingsReadBack(home));
  }

  WriteLargePattern(home);
  if (HasFatalFailure()) return;
  const fs::path pattern = PatternPath(home);
  const std::string previous = TestSupport::ReadFile(pattern);
  ::testing::Test::RecordProperty("pattern_bytes", static_cast<int>(previous.size()));
  // Saves write a megabyte at a time and the test hook pauses between them.
  ASSERT_GT(previous.size(), 2u << 20) << "the pattern is meant to take several chunks of a save";

  {
    SCOPED_TRACE("the session killed while it saves");
    ProgramRun run(display.Name(), home, "crash-killed");
    run.AddEnvironment(kSlowSave);
    // Keys reach the program once it shows what the first start showed (a wait screen on top
    // would swallow them).
    StartsNormally(run, firstScreen);
    if (HasFatalFailure()) return;
    Acceptance::ProgramWindow& window = run.Window();
    const PanelLayout& layout = PanelLayout::Get();
    // The keyboard focus (no window manager gives it).
    window.Click(window.PanelOrigin() + layout.lcd.getCentre());

    // The pattern list runs pack by pack in the order of the folders they are mounted at; the
    // wheel stops at either end. The user's pack holds this one pattern: the wheel turned far
    // enough toward its end of the list stops on it.
    const bool userPackFirst = Lower(UserPack(home).string()) < Lower(fs::path(TAMBORO_DATA_DIR).string());
    // The firmware takes the keys in order: each one acts on what the ones before it made.
    for (int step = 0; step < 10; ++step) Tap(window, userPackFirst ? "Down" : "Up");

    // Edit loads it; two cursor steps from the pattern's name reach the tempo and the wheel adds
    // a beat per minute: now there is something to save.
    TapWithControl(window, "e");
    for (int step = 0; step < 2; ++step) Tap(window, "Tab");
    Tap(window, "Up");

    TapWithControl(window, "s");
    const bool saving = Acceptance::WaitUntil([&] { return !Temporaries(pattern).empty(); }, kScreenTimeout);
    if (!saving) run.WritePicture("not-saving");
    ASSERT_TRUE(saving) << "no save of " << pattern << " started; the program said:\n" << run.Output();
    run.Process().Kill(SIGKILL);
    const std::optional<int> exitCode = run.Process().WaitForExit(kQuitTimeout);
    ASSERT_TRUE(exitCode.has_value());
    EXPECT_EQ(*exitCode, 128 + SIGKILL);
  }

  {
    SCOPED_TRACE("after the kill");
    EXPECT_FALSE(Temporaries(pattern).empty()) << "the kill came after the save: the test proves nothing";
    EXPECT_TRUE(TestSupport::ReadFile(pattern) == previous) << "the previous pattern file was not kept as it was";
    EXPECT_TRUE(SettingsReadBack(home)) << "the settings file does not read back";
  }

  {
    SCOPED_TRACE("the next start, beside the killed save's temporary file");
    ProgramRun run(display.Name(), home, "crash-restart");
    const auto settingsBefore = fs::last_write_time(ProgramRun::SettingsFile(home));
    StartsNormally(run, firstScreen);
    if (HasFatalFailure()) return;
    QuitsWithExitCodeZero(run);
    if (HasFatalFailure()) return;
    EXPECT_GT(fs::last_write_time(ProgramRun::SettingsFile(home)), settingsBefore)
        << "the settings were not written at the quit (the killed program's hold on them outlived it?)";
    EXPECT_TRUE(SettingsReadBack(home));
    EXPECT_TRUE(TestSupport::ReadFile(pattern) == previous);
  }
}

}  // namespace
