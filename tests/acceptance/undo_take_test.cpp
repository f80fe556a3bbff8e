// A replace take undone through the window: the factory beat saved as the user's own pattern, Rec
// Mode "replace" chosen on the edit page, a take of one pad (Ctrl+R, Space, a pad key, Space), then
// Ctrl+Z gives the track back exactly as before Play and Ctrl+Z again brings the take back. What the
// pattern holds is read from the file each state is saved to (Ctrl+S, in place).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/acceptance/AcceptanceSupport.h"
#include "tests/acceptance/KeepSteps.h"

namespace {

using namespace std::chrono_literals;
using Acceptance::kStartTimeout;
using Acceptance::ProgramRun;

constexpr auto kSaveTimeout = 20s;
// No pad key's letter: typing the name plays nothing.
constexpr const char* kUndoName = "Undo1";
// The soft key of "Rec Mode" on the edit page's first page.
constexpr int kRecModeKey = 2;

// Waits until the LCD differs from `before` (a key's answer on the screen).
bool LcdChanges(Acceptance::ProgramWindow& window, const juce::Image& before) {
  return Acceptance::WaitUntil(
      [&] { return Acceptance::MatchingShare(Acceptance::CaptureLcd(window), before, 8) < 0.999; },
      kSaveTimeout);
}

class UndoTake : public Acceptance::ProgramTest {
 protected:
  // Saves the current (writable) pattern in place and waits until its file holds the tracks and the
  // message of the save has gone.
  static bool SavedHolds(Acceptance::ProgramWindow& window, const std::filesystem::path& home,
                         const std::filesystem::path& file,
                         const std::array<std::vector<KeepSteps::Note>, KeepSteps::kTrackCount>& tracks) {
    Acceptance::Key(window, "s", "Control_L");
    const bool holds = Acceptance::WaitUntil(
        [&] {
          const KeepSteps::PatternContent saved = KeepSteps::ReadPattern(home, file);
          return saved.read && saved.tracks == tracks;
        },
        kSaveTimeout);
    return KeepSteps::WaitForTheSaveMessageToPass(window) && holds;
  }
};

TEST_F(UndoTake, CtrlZAfterAReplaceTakeGivesTheTrackBackAndCtrlZAgainTheTake) {
  ProgramRun run(display.Name(), home, "undo-take");
  ProgramRun::ChooseFakeDriver(home, heard);
  ASSERT_TRUE(run.Start());
  ASSERT_TRUE(run.WaitForWindow(kStartTimeout)) << "no window; the program said:\n" << run.Output();
  Acceptance::ProgramWindow& window = run.Window();
  ASSERT_TRUE(KeepSteps::WaitForStillRows(window, kStartTimeout)) << "the LCD does not settle on a page";

  // The factory beat as the user's own pattern, which Ctrl+S then writes in place.
  const std::filesystem::path file = KeepSteps::SaveUnderTypedName(run, home, kUndoName);
  ASSERT_FALSE(file.empty());
  const KeepSteps::PatternContent before = KeepSteps::ReadPattern(home, file);
  ASSERT_TRUE(before.read) << before.reason;
  ASSERT_FALSE(before.tracks[0].empty()) << "the factory beat's track 1 holds notes";

  ASSERT_TRUE(KeepSteps::WaitForNoFrame(window, kSaveTimeout));
  const juce::Image audition = Acceptance::CaptureLcd(window);
  Acceptance::Key(window, "e", "Control_L");
  ASSERT_TRUE(Acceptance::WaitUntil(
      [&] { return Acceptance::MatchingShare(Acceptance::CaptureLcd(window), audition, 8) < 0.99; },
      kSaveTimeout))
      << "Ctrl+E did not show the edit screen";
  ASSERT_TRUE(KeepSteps::WaitForStillRows(window, kStartTimeout));
  // Each key once the LCD shows what the one before asked for: the firmware would take them in
  // order, but a key sent before the page has its soft key's field up changes another field.
  const juce::Image edit = Acceptance::CaptureLcd(window);
  Acceptance::TapSoftKey(window, kRecModeKey);
  ASSERT_TRUE(LcdChanges(window, edit)) << "the Rec Mode soft key changed nothing on the LCD";
  ASSERT_TRUE(KeepSteps::WaitForStillRows(window, kStartTimeout));
  const juce::Image overdub = Acceptance::CaptureLcd(window);
  Acceptance::Key(window, "Down");  // "overdub" -> "replace"
  ASSERT_TRUE(LcdChanges(window, overdub)) << "Down did not change the Rec Mode";
  Acceptance::Key(window, "r", "Control_L");
  Acceptance::Key(window, "space");
  // The user waits for the count-in, as the LCD counts it: a pad in the count-in is not recorded.
  ASSERT_TRUE(KeepSteps::WaitPastTheCountIn(window, kStartTimeout))
      << "the LCD never showed the pattern's first bar after the count-in";
  window.KeyDown("a");
  std::this_thread::sleep_for(100ms);  // the finger on the key
  window.KeyUp("a");
  std::this_thread::sleep_for(500ms);  // the user's pause before Stop
  Acceptance::Key(window, "space");
  Acceptance::Key(window, "r", "Control_L");
  {
    SCOPED_TRACE("Ctrl+Z");
    Acceptance::Key(window, "z", "Control_L");
    EXPECT_TRUE(SavedHolds(window, home, file, before.tracks))
        << "after Undo the pattern is not as before Play; track 1 holds "
        << KeepSteps::ReadPattern(home, file).tracks[0].size() << " notes, " << before.tracks[0].size()
        << " before";
  }
  {
    // The take again: track 1 replaced (none of its notes stay), every other track as it was.
    SCOPED_TRACE("Ctrl+Z again");
    Acceptance::Key(window, "z", "Control_L");
    Acceptance::Key(window, "s", "Control_L");
    KeepSteps::PatternContent taken;
    EXPECT_TRUE(Acceptance::WaitUntil(
        [&] {
          taken = KeepSteps::ReadPattern(home, file);
          return taken.read && taken.tracks != before.tracks;
        },
        kSaveTimeout))
        << "the second Undo did not bring the take back";
    for (const KeepSteps::Note& note : taken.tracks[0])
      EXPECT_EQ(std::count(before.tracks[0].begin(), before.tracks[0].end(), note), 0)
          << "a note of track 1 stayed through a replace take: Rec Mode is not \"replace\"";
    for (std::size_t track = 1; track < taken.tracks.size(); ++track)
      EXPECT_EQ(taken.tracks[track], before.tracks[track]) << "track " << track + 1;
    ASSERT_TRUE(KeepSteps::WaitForTheSaveMessageToPass(window)) << "the save's message stays";
  }
  ASSERT_NO_FATAL_FAILURE(KeepSteps::QuitThroughTheCloseButton(run, home, KeepSteps::Answer::kNoQuestion));
}

}  // namespace
