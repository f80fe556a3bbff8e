// Keeping a beat: the user changes the factory pattern, saves it under a name of their own, quits,
// starts again where they left off, loads the saved pattern and hears the same rhythm; a change left
// unsaved makes the quit ask first, and the answer is kept or dropped as the user said.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/acceptance/AcceptanceSupport.h"
#include "tests/acceptance/KeepSteps.h"
#include "tests/panel/PanelTestSupport.h"

namespace {

using namespace std::chrono_literals;
using Acceptance::Heard;
using Acceptance::kStartTimeout;
using Acceptance::ProgramRun;
using KeepSteps::Answer;

// No pad key's letter: typing the name plays nothing.
constexpr const char* kKeptName = "Minor1";
// A bar of the factory pattern and a little more.
constexpr auto kListen = 3500ms;
// Onsets that both playings must have (the factory bar holds more).
constexpr std::size_t kMinimumOnsets = 6;

class Keep : public Acceptance::ProgramTest {
 protected:
  // Starts a run that renders to its own file, and waits until the audition page shows the pattern
  // loaded with track 1's kit `kitName`: until then the start may still be loading it behind a wait
  // screen, which takes the keys.
  void Start(ProgramRun& run, const std::filesystem::path& file, const std::string& kitName) {
    ProgramRun::ChooseFakeDriver(home, file);
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.WaitForWindow(kStartTimeout)) << "no window; the program said:\n" << run.Output();
    if (!KeepSteps::WaitForTheLoadedPattern(run.Window(), kitName, kStartTimeout)) {
      run.WritePicture("not-loaded");
      FAIL() << "the LCD does not show the pattern loaded with its kit " << kitName;
    }
    ASSERT_TRUE(KeepSteps::WaitForStillRows(run.Window(), kStartTimeout)) << "the LCD does not settle on a page";
  }

  static std::vector<std::size_t> OnsetsIn(const std::filesystem::path& file) {
    const Heard sound = Heard::Read(file);
    EXPECT_TRUE(sound.valid) << "the fake driver wrote no WAV file at " << file;
    return Acceptance::Onsets(sound);
  }
};

TEST_F(Keep, ASavedPatternComesBackAfterARestartAndPlaysTheSameAndAnUnsavedChangeAsksAtTheQuit) {
  const KeepSteps::PatternContent factory = KeepSteps::ReadPattern(home, KeepSteps::FactoryStartPattern());
  ASSERT_TRUE(factory.read) << factory.reason;
  std::filesystem::path saved;
  juce::Image rowsAtQuit;
  {
    SCOPED_TRACE("first run");
    ProgramRun run(display.Name(), home, "keep-first-run");
    ASSERT_NO_FATAL_FAILURE(Start(run, scratch.path() / "first.wav", factory.kitName));
    const juce::Image factoryRows = KeepSteps::CapturePatternRows(run.Window());
    ASSERT_NO_FATAL_FAILURE(KeepSteps::RaiseTempo(run, factory, 1));
    KeepSteps::PlayFromTheStart(run, kListen);
    saved = KeepSteps::SaveUnderTypedName(run, home, kKeptName);
    ASSERT_FALSE(saved.empty());
    KeepSteps::ExpectSavedPatternHolds(home, saved, factory.tracks, factory.tempo + 1.0f);
    rowsAtQuit = KeepSteps::AuditionRows(run);
    EXPECT_LT(Acceptance::MatchingShare(rowsAtQuit, factoryRows, 8), 0.99)
        << "the LCD still names the factory pattern after the save";
    ASSERT_NO_FATAL_FAILURE(KeepSteps::QuitThroughTheCloseButton(run, home, Answer::kNoQuestion));
  }
  const std::vector<std::size_t> before = OnsetsIn(scratch.path() / "first.wav");
  {
    SCOPED_TRACE("second run");
    ProgramRun run(display.Name(), home, "keep-second-run");
    ProgramRun::ChooseFakeDriver(home, scratch.path() / "second.wav");
    ASSERT_NO_FATAL_FAILURE(KeepSteps::RestartShowsTheLastPattern(run, rowsAtQuit, home, saved));
    ASSERT_TRUE(KeepSteps::WaitForTheLoadedPattern(run.Window(), factory.kitName, kStartTimeout))
        << "the LCD does not show the pattern loaded with its kit " << factory.kitName;
    ASSERT_TRUE(KeepSteps::WaitForStillRows(run.Window(), kStartTimeout));
    ASSERT_NO_FATAL_FAILURE(KeepSteps::LoadThroughBrowse(run, rowsAtQuit));
    KeepSteps::PlayFromTheStart(run, kListen);
    // Unsaved again; the question's "Yes" saves in place (the user's own pattern is writable).
    ASSERT_NO_FATAL_FAILURE(KeepSteps::RaiseTempo(run, KeepSteps::ReadPattern(home, saved), 1));
    ASSERT_NO_FATAL_FAILURE(KeepSteps::QuitThroughTheCloseButton(run, home, Answer::kSave));
  }
  const std::vector<std::size_t> after = OnsetsIn(scratch.path() / "second.wav");
  ::testing::Test::RecordProperty("onsets_before_the_save", static_cast<int>(before.size()));
  ::testing::Test::RecordProperty("onsets_after_the_restart", static_cast<int>(after.size()));
  KeepSteps::ExpectSameRhythm(before, after, kMinimumOnsets);
  KeepSteps::ExpectSavedPatternHolds(home, saved, factory.tracks, factory.tempo + 2.0f);
  {
    SCOPED_TRACE("third run: the question answered No");
    ProgramRun run(display.Name(), home, "keep-third-run");
    const KeepSteps::PatternContent shown = KeepSteps::ReadPattern(home, saved);
    ASSERT_NO_FATAL_FAILURE(Start(run, scratch.path() / "third.wav", shown.kitName));
    ASSERT_NO_FATAL_FAILURE(KeepSteps::RaiseTempo(run, shown, 1));
    ASSERT_NO_FATAL_FAILURE(KeepSteps::QuitThroughTheCloseButton(run, home, Answer::kDiscard));
  }
  KeepSteps::ExpectSavedPatternHolds(home, saved, factory.tracks, factory.tempo + 2.0f);
}

}  // namespace
