// A damaged pattern on the user's pack, opened as a user does it: Browse, the pattern chosen, Load (the
// soft key, or Return). The LCD says that it could not be loaded until the user answers, the pattern
// that was current stays on the LCD, and Ctrl+S leaves the damaged file as it is. A damaged settings
// file is told at start, and once its alert is dismissed with Return the keys reach the panel again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>

#include "tests/acceptance/AcceptanceSupport.h"
#include "tests/acceptance/KeepSteps.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Acceptance::kScreenTimeout;
using Acceptance::kStartTimeout;
using Acceptance::Lower;
using Acceptance::ProgramRun;

constexpr auto kAlertWatch = 2s;      // how long an alert is watched for going by itself
constexpr int kBrowseKey = 3;         // the audition screen's soft keys: File, Edit, New, Browse
constexpr int kLoadKey = 2;           // Browse's: File, Edit, Load, Cancel
constexpr int kCancelKey = 3;         // the name page's

class DamagedFile : public Acceptance::ProgramTest {
 protected:
  void Start(ProgramRun& run) {
    ProgramRun::ChooseFakeDriver(home, heard);
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.WaitForWindow(kStartTimeout)) << "no window; the program said:\n" << run.Output();
    ASSERT_TRUE(KeepSteps::WaitForStillRows(run.Window(), kStartTimeout))
        << "the LCD does not settle on a page";
  }
  // Waits until the LCD differs from `before`: a page or a frame came (`share` 0.98), or only the
  // list's highlight moved to the next row (a thin frame: a share closer to 1).
  static bool LcdChanges(Acceptance::ProgramWindow& window, const juce::Image& before, double share = 0.98) {
    return Acceptance::WaitUntil(
        [&] { return Acceptance::MatchingShare(Acceptance::CaptureLcd(window), before, 8) < share; },
        kScreenTimeout);
  }
};

// How the user asks Browse to load the highlighted file.
struct LoadRequest {
  const char* name;
  void (*ask)(Acceptance::ProgramWindow& window);
};

void PrintTo(const LoadRequest& request, std::ostream* out) { *out << request.name; }

class DamagedFileLoaded : public DamagedFile, public ::testing::WithParamInterface<LoadRequest> {};

TEST_P(DamagedFileLoaded, APatternOpenedThroughBrowseIsToldThePreviousOneStaysAndCtrlSLeavesTheFile) {
  {
    SCOPED_TRACE("a first run: the user's pack and settings are made, the factory pattern is the last one");
    ProgramRun run(display.Name(), home, "damaged-first-run");
    ASSERT_NO_FATAL_FAILURE(Start(run));
    ASSERT_NO_FATAL_FAILURE(KeepSteps::QuitThroughTheCloseButton(run, home, KeepSteps::Answer::kNoQuestion));
  }
  // Two thirds of the factory pattern: notes in it still read, the end of the document is gone.
  const std::string whole = TestSupport::ReadFile(fs::path(TAMBORO_DATA_DIR) / "patterns/Analog Beat.qdpt");
  const std::string damaged = whole.substr(0, whole.size() * 2 / 3);
  const fs::path broken = KeepSteps::UserPack(home) / "patterns/Broken.qdpt";
  TestSupport::WriteFile(broken, damaged);

  ProgramRun run(display.Name(), home, "damaged-second-run");
  ASSERT_NO_FATAL_FAILURE(Start(run));
  Acceptance::ProgramWindow& window = run.Window();
  const juce::Image rows = KeepSteps::AuditionRows(run);
  ASSERT_FALSE(HasFailure());

  {
    SCOPED_TRACE("Browse, the damaged pattern chosen, Load");
    juce::Image before = Acceptance::CaptureLcd(window);
    Acceptance::TapSoftKey(window, kBrowseKey);
    ASSERT_TRUE(LcdChanges(window, before)) << "the Browse soft key showed no other page";
    // The list runs pack by pack in the order of the folders they are mounted at and the wheel stops
    // at either end: the user's pack holds this one pattern.
    const bool userPackFirst = Lower(KeepSteps::UserPack(home).string()) < Lower(TAMBORO_DATA_DIR);
    before = Acceptance::CaptureLcd(window);
    for (int step = 0; step < 10; ++step) Acceptance::Key(window, userPackFirst ? "Up" : "Down");
    ASSERT_TRUE(LcdChanges(window, before, 0.995)) << "the highlight did not move in the list";
    GetParam().ask(window);
  }
  {
    SCOPED_TRACE("the alert");
    const auto alertShown = [&] { return KeepSteps::ShowsQuestionFrame(Acceptance::CaptureLcd(window)); };
    const bool alert = Acceptance::WaitUntil(alertShown, kScreenTimeout);
    if (!alert) run.WritePicture("no-alert");
    ASSERT_TRUE(alert) << "no alert on the LCD after loading the damaged pattern";
    // Up until the user answers: nothing of the press that loaded may answer it.
    const bool gone = Acceptance::WaitUntil([&] { return !alertShown(); }, kAlertWatch);
    if (gone) run.WritePicture("alert-gone");
    ASSERT_FALSE(gone) << "the alert went before it was answered";
    Acceptance::Key(window, "Return");  // the data button: "OK"
    ASSERT_TRUE(KeepSteps::WaitForNoFrame(window, kScreenTimeout)) << "the alert stays";
    double share = 0.0;
    const bool same = Acceptance::WaitUntil(
        [&] {
          share = Acceptance::MatchingShare(KeepSteps::CapturePatternRows(window), rows, 8);
          return share >= 0.99;
        },
        kScreenTimeout);
    if (!same) run.WritePicture("not-the-previous-pattern");
    EXPECT_TRUE(same) << "the LCD does not show the pattern that was current (" << share * 100 << "% equal)";
  }
  {
    SCOPED_TRACE("Ctrl+S");
    // The factory pattern is read-only: its copy is asked a name, and the name page is cancelled.
    const juce::Image before = Acceptance::CaptureLcd(window);
    Acceptance::Key(window, "s", "Control_L");
    ASSERT_TRUE(LcdChanges(window, before)) << "Ctrl+S showed nothing";
    EXPECT_EQ(TestSupport::ReadFile(broken), damaged) << "Ctrl+S wrote the damaged file";
    Acceptance::TapSoftKey(window, kCancelKey);
    ASSERT_TRUE(KeepSteps::WaitForStillRows(window, kScreenTimeout));
  }
  KeepSteps::QuitThroughTheCloseButton(run, home, KeepSteps::Answer::kNoQuestion);
  EXPECT_EQ(TestSupport::ReadFile(broken), damaged) << "the damaged file was written";
}

INSTANTIATE_TEST_SUITE_P(
    LoadAsked, DamagedFileLoaded,
    ::testing::Values(
        LoadRequest{"LoadSoftKey", [](Acceptance::ProgramWindow& w) { Acceptance::TapSoftKey(w, kLoadKey); }},
        // The data button: Browse loads on it.
        LoadRequest{"Return", [](Acceptance::ProgramWindow& w) { Acceptance::Key(w, "Return"); }}),
    [](const ::testing::TestParamInfo<LoadRequest>& info) { return std::string(info.param.name); });

// On a display without a window manager nobody gives the keyboard back to the main window when
// the start's alert window goes: the program must take it back itself.
TEST_F(DamagedFile, ASettingsFileIsToldAtStartAndTheKeysReachThePanelOnceTheAlertIsDismissedWithReturn) {
  {
    SCOPED_TRACE("a first run: the settings file is made");
    ProgramRun run(display.Name(), home, "settings-first-run");
    ASSERT_NO_FATAL_FAILURE(Start(run));
    ASSERT_NO_FATAL_FAILURE(KeepSteps::QuitThroughTheCloseButton(run, home, KeepSteps::Answer::kNoQuestion));
  }
  const fs::path settings = ProgramRun::SettingsFile(home);
  ASSERT_TRUE(fs::exists(settings));
  TestSupport::WriteFile(settings, "<TamboroSettings><Damaged");

  ProgramRun run(display.Name(), home, "settings-second-run");
  ASSERT_TRUE(run.Start());
  ASSERT_TRUE(run.WaitForWindow(kStartTimeout)) << "no window; the program said:\n" << run.Output();
  Acceptance::ProgramWindow& window = run.Window();
  const auto alertOpen = [&] {
    const std::vector<std::string> others = window.OtherWindows();
    return std::find(others.begin(), others.end(), "Initialization Errors") != others.end();
  };
  ASSERT_TRUE(Acceptance::WaitUntil(alertOpen, kStartTimeout)) << "no alert window for the damaged settings";
  ASSERT_TRUE(Acceptance::WaitUntil(
      [&] { return KeepSteps::ShowsQuestionFrame(Acceptance::CaptureLcd(window)); }, kScreenTimeout))
      << "the LCD does not tell of the damaged settings";

  // The alert window's OK; again while the window has not taken the keyboard yet. Each Return is
  // given time to close it on a loaded machine: one sent after the alert had gone would reach the
  // panel and answer the LCD's alert too.
  bool closed = false;
  for (int attempt = 0; attempt < 5 && !closed; ++attempt) {
    Acceptance::Key(window, "Return");
    closed = Acceptance::WaitUntil([&] { return !alertOpen(); }, std::chrono::seconds(10));
  }
  ASSERT_TRUE(closed) << "the alert window stays";
  // The data button: the LCD's "OK" (unless a Return above reached the panel and gave it already).
  if (KeepSteps::ShowsQuestionFrame(Acceptance::CaptureLcd(window))) Acceptance::Key(window, "Return");
  ASSERT_TRUE(KeepSteps::WaitForNoFrame(window, kScreenTimeout)) << "the LCD's alert stays";
  {
    SCOPED_TRACE("a plain key: the first pad's letter, held, shows the pad held");
    const juce::Rectangle<int> pad = Acceptance::PanelLayout::Get().pads[0] + window.PanelOrigin();
    const juce::Image released = window.Capture(pad);
    window.KeyDown("a");
    const bool held = Acceptance::WaitUntil(
        [&] { return Acceptance::MatchingShare(window.Capture(pad), released, 8) < 0.98; }, kScreenTimeout);
    window.KeyUp("a");
    if (!held) run.WritePicture("pad-key-unheard");
    EXPECT_TRUE(held) << "a plain key after the alert window did not reach the panel";
  }
  KeepSteps::QuitThroughTheCloseButton(run, home, KeepSteps::Answer::kNoQuestion);
}

}  // namespace
