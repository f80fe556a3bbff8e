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
#include <functional>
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
#include "tests/acceptance/KeepSteps.h"
#include "tests/panel/PanelTestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Acceptance::kQuitTimeout;
using Acceptance::kStartTimeout;
using Acceptance::Lower;
using Acceptance::PanelLayout;
using Acceptance::ProgramRun;

// Loading and saving the large pattern in a sanitized build on a machine loaded by other tests.
constexpr auto kLargePatternTimeout = 90s;
// Long enough for the test to see the half-written temporary file on a loaded machine; the test
// kills the program as soon as it does.
constexpr const char* kSlowSave = "TAMBORO_TEST_SLOW_SAVE_MS=60000";
constexpr const char* kPatternName = "Crash Safety";
constexpr int kLargePatternTracks = 16;
constexpr int kNotesPerTrack = 1500;
constexpr float kLargePatternTempo = 100.0f;

using KeepSteps::UserPack;
fs::path PatternPath(const fs::path& home) { return UserPack(home) / "patterns" / (std::string(kPatternName) + ".qdpt"); }

// What a save into the folder leaves behind while it writes: ".<name>.tmp<pid>-<n>".
std::vector<fs::path> Temporaries(const fs::path& target) {
  std::vector<fs::path> found;
  std::error_code error;
  const std::string prefix = "." + target.filename().string() + ".tmp";
  for (const auto& entry : fs::directory_iterator(target.parent_path(), error))
    if (entry.path().filename().string().rfind(prefix, 0) == 0) found.push_back(entry.path());
  return found;
}

// The user's pack of a home folder, mounted in the test process for the program's own pattern
// reader and writer.
class UserPackAccess {
 public:
  explicit UserPackAccess(const fs::path& home)
      : home_("HOME", home.string()), install_("TAMBORO_INSTALL_DIR", TAMBORO_RUNTIME_DIR) {
    AHardwareFileManager::SetInstance(std::make_unique<AHardwareFileManager>());
    AHardwareFileManager::Instance()->SetUserPath(UserPack(home).string());
  }
  ~UserPackAccess() { AHardwareFileManager::SetInstance(nullptr); }
  UserPackAccess(const UserPackAccess&) = delete;
  UserPackAccess& operator=(const UserPackAccess&) = delete;

  static AHardwareFile Pattern() {
    return AHardwareFile("patterns\\" + std::string(kPatternName) + ".qdpt",
                         AHardwareFileManager::Instance()->GetUserFilesystem());
  }

 private:
  TestSupport::ScopedEnv home_;
  TestSupport::ScopedEnv install_;
};

// A large pattern in the user's pack, written by the program's own pattern writer.
void WriteLargePattern(const fs::path& home) {
  const UserPackAccess pack(home);
  APattern pattern;
  pattern.SetTempo(kLargePatternTempo, false);
  for (int track = 0; track < kLargePatternTracks; ++track) {
    pattern.SetTrackBarLength(track, 16, false);
    for (int n = 0; n < kNotesPerTrack; ++n) {
      ANoteEvent note(36 + (n + track) % 13, 0.25f + static_cast<float>(n % 4) / 8.0f, 2 * n, -1, 0, 1);
      pattern.GetTrack(track).AddNote(note, false);
    }
  }
  std::string reason;
  ASSERT_TRUE(APattern::WriteFile(&pattern, UserPackAccess::Pattern(), &reason)) << reason;
}

class CrashSafety : public Acceptance::ProgramTest {};

juce::Image Lcd(ProgramRun& run) {
  Acceptance::ProgramWindow& window = run.Window();
  return window.Capture(PanelLayout::Get().lcd + window.PanelOrigin());
}

// The LCD at rest still moves a little (the position's beat): a screen is the same screen when
// nearly all of it is.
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
      kLargePatternTimeout);
  if (!steady) return std::nullopt;
  return last;
}

// Start-up as a user sees it: the window with the panel, the factory's start pattern loaded (every
// start here opens on it), no alert, and (when given) the LCD as another start showed it.
void StartsNormally(ProgramRun& run, const fs::path& home,
                    const std::optional<juce::Image>& expectedLcd = std::nullopt) {
  ASSERT_TRUE(run.Start()) << "the program or the display connection could not be started";
  ASSERT_TRUE(run.WaitForWindow(kStartTimeout)) << "no window; the program said:\n" << run.Output();
  Acceptance::ProgramWindow& window = run.Window();
  double share = 0.0;
  const bool panelShown = Acceptance::WaitForThePanel(window, kStartTimeout, &share);
  if (!panelShown) run.WritePicture("panel");
  EXPECT_TRUE(panelShown) << "only " << share * 100 << "% of the panel's pixels are as the panel draws itself";
  // Until its kit shows, the start may still be loading it behind a wait screen that takes the keys.
  const std::string kit = KeepSteps::ReadPattern(home, KeepSteps::FactoryStartPattern()).kitName;
  const bool loaded = KeepSteps::WaitForTheLoadedPattern(window, kit, kStartTimeout);
  if (!loaded) run.WritePicture("not-loaded");
  ASSERT_TRUE(loaded) << "the LCD does not show the start pattern loaded with its kit " << kit;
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

// Waits until the LCD shows what the keys asked for and no message frame: the firmware takes keys
// in order, but loading a pattern shows a wait screen that takes every key that comes meanwhile,
// and the program may not have come to the loading yet while the page stands still.
bool WaitForTheScreen(ProgramRun& run, const std::function<bool(const juce::Image&)>& shows) {
  const bool shown = Acceptance::WaitUntil(
      [&] {
        const juce::Image lcd = Lcd(run);
        return !KeepSteps::ShowsQuestionFrame(lcd) && shows(lcd);
      },
      kLargePatternTimeout);
  if (!shown) run.WritePicture("unchanged");
  return shown;
}

// Through the window: the large pattern chosen in the pattern list, its tempo raised by one, saved.
void ChangeTheLargePatternAndSave(ProgramRun& run, const fs::path& home) {
  Acceptance::ProgramWindow& window = run.Window();
  // The keyboard focus (no window manager gives it).
  window.Click(window.PanelOrigin() + PanelLayout::Get().lcd.getCentre());
  // The pattern list runs pack by pack in the order of the folders they are mounted at; the
  // wheel stops at either end. The user's pack holds this one pattern: the wheel turned far
  // enough toward its end of the list stops on it.
  const bool userPackFirst = Lower(UserPack(home).string()) < Lower(fs::path(TAMBORO_DATA_DIR).string());
  for (int step = 0; step < 10; ++step) Acceptance::Key(window, userPackFirst ? "Down" : "Up");
  ASSERT_TRUE(WaitForTheScreen(run, [](const juce::Image& lcd) {
    return KeepSteps::AuditionPageNameShows(lcd, kPatternName);
  })) << "the wheel did not reach the pattern in the list";
  // Edit loads it; two cursor steps from the pattern's name reach the tempo and the wheel adds
  // a beat per minute: now there is something to save.
  Acceptance::Key(window, "e", "Control_L");
  ASSERT_TRUE(WaitForTheScreen(run, [](const juce::Image& lcd) {
    return KeepSteps::EditPageTempoShows(lcd, kLargePatternTempo, false);
  })) << "no edit screen with the pattern loaded";
  for (int step = 0; step < 2; ++step) Acceptance::Key(window, "Tab");
  Acceptance::Key(window, "Up");
  ASSERT_TRUE(WaitForTheScreen(run, [](const juce::Image& lcd) {
    return KeepSteps::EditPageTempoShows(lcd, kLargePatternTempo + 1.0f, true);
  })) << "the tempo did not change";
  Acceptance::Key(window, "s", "Control_L");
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
    StartsNormally(run, home);
    if (HasFatalFailure()) return;
    firstScreen = SteadyLcd(run);
    ASSERT_TRUE(firstScreen.has_value()) << "the LCD never came to rest";
    KeepSteps::QuitThroughTheCloseButton(run, home, KeepSteps::Answer::kNoQuestion);
    if (HasFatalFailure()) return;
  }

  WriteLargePattern(home);
  if (HasFatalFailure()) return;
  const fs::path pattern = PatternPath(home);
  const std::string previous = TestSupport::ReadFile(pattern);
  ::testing::Test::RecordProperty("pattern_bytes", static_cast<int>(previous.size()));
  // Saves write a quarter of a megabyte at a time and the test hook pauses between them.
  ASSERT_GT(previous.size(), 1u << 20) << "the pattern is meant to take several chunks of a save";

  {
    SCOPED_TRACE("the session killed while it saves");
    ProgramRun run(display.Name(), home, "crash-killed");
    run.AddEnvironment(kSlowSave);
    // Keys reach the program once it shows what the first start showed (a wait screen on top
    // would swallow them).
    StartsNormally(run, home, firstScreen);
    if (HasFatalFailure()) return;
    ChangeTheLargePatternAndSave(run, home);
    if (HasFatalFailure()) return;
    const bool saving =
        Acceptance::WaitUntil([&] { return !Temporaries(pattern).empty(); }, kLargePatternTimeout);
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
    StartsNormally(run, home, firstScreen);
    if (HasFatalFailure()) return;
    // The same change saved again, now to the end: the pattern is replaced and the killed save's
    // temporary file goes with the next save into its folder.
    ChangeTheLargePatternAndSave(run, home);
    if (HasFatalFailure()) return;
    const bool saved = Acceptance::WaitUntil(
        [&] { return Temporaries(pattern).empty() && TestSupport::ReadFile(pattern) != previous; }, kQuitTimeout);
    if (!saved) run.WritePicture("not-saved");
    EXPECT_TRUE(saved) << "the pattern was not saved after the restart, or the killed save's temporary file stayed";
    // The settings are written at the quit: the killed program's hold on them went with it.
    ASSERT_TRUE(KeepSteps::WaitForTheSaveMessageToPass(run.Window())) << "the save's message stayed up";
    KeepSteps::QuitThroughTheCloseButton(run, home, KeepSteps::Answer::kNoQuestion);
    if (HasFatalFailure()) return;
    const KeepSteps::PatternContent content = KeepSteps::ReadPattern(home, pattern);
    ASSERT_TRUE(content.read) << content.reason;
    EXPECT_EQ(content.tempo, kLargePatternTempo + 1.0f)
        << "the change made after the restart was not what was saved";
  }
}

}  // namespace
