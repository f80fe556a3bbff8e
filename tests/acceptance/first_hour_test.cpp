// A musician's first hour with the real program: started as a new user starts it, driven only
// through the window (clicks, keys, the close button), checked by what the window shows, what the
// program renders and what it writes. The steps run in order in one test; each failure names its
// step, and a failing step leaves the window's picture in the test output.
#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/firmware/AComputerKeyboard.h"
#include "storage/AXmlFileReader.h"
#include "tests/acceptance/AcceptanceSupport.h"
#include "tests/panel/PanelTestSupport.h"

namespace {

using namespace std::chrono_literals;
using Acceptance::Clock;
using Acceptance::Heard;
using Acceptance::PanelLayout;
using Acceptance::ProgramRun;

constexpr auto kStartTimeout = 30s;  // a sanitized build on a busy machine
constexpr auto kQuitTimeout = 60s;
// The fake driver's block: the engine preferences' default buffer size.
constexpr std::size_t kBlockFrames = 512;

class FirstHour : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(display.Name().empty()) << "no virtual X display (Xvfb) could be started";
    ProgramRun::ChooseFakeDriver(home, heard);
  }

  Acceptance::VirtualDisplay display;
  TestSupport::TempDir scratch;
  const std::filesystem::path home = scratch.path() / "home";
  const std::filesystem::path heard = scratch.path() / "heard.wav";
};

// The user's timing, not a wait for the program: a finger holds a pad, and the sound dies away
// before the next press so that each press has an onset of its own.
void Hold(std::chrono::milliseconds time) { std::this_thread::sleep_for(time); }

// A failing step's sound goes to the test output beside its pictures.
void KeepForInspection(const std::filesystem::path& file, const std::string& name) {
  std::error_code error;
  std::filesystem::create_directories(PanelTest::OutputFolder(), error);
  std::filesystem::copy_file(file, PanelTest::OutputFolder() / name,
                             std::filesystem::copy_options::overwrite_existing, error);
}

// Step 1: the window shows the panel and nothing else asks for the user's attention.
void StartsWithThePanel(ProgramRun& run) {
  SCOPED_TRACE("step 1, start");
  ASSERT_TRUE(run.Start()) << "the program or the display connection could not be started";
  ASSERT_TRUE(run.WaitForWindow(kStartTimeout))
      << "no window titled \"Tamboro Virtual\" (windows: " << ::testing::PrintToString(run.Window().OtherWindows())
      << "); the program said:\n"
      << run.Output();
  const PanelLayout& layout = PanelLayout::Get();
  Acceptance::ProgramWindow& window = run.Window();
  // The panel's controls as they draw themselves (lights and knobs may differ a little: mostly
  // equal). The skin around them comes from the factory pack and is not compared.
  double share = 0.0;
  const bool shown = Acceptance::WaitUntil(
      [&] {
        share = Acceptance::MatchingShareWithin(window.Capture(window.PanelArea()), layout.picture, 8,
                                                layout.controls);
        return share >= 0.9;
      },
      30s);
  ::testing::Test::RecordProperty("panel_pixels_as_drawn_percent", static_cast<int>(share * 100));
  // The picture of the panel at start-up, on request (the README's screenshot is made from it).
  if (!shown || std::getenv("TAMBORO_WRITE_PANEL_PICTURE") != nullptr) run.WritePicture("panel");
  EXPECT_TRUE(shown) << "only " << share * 100 << "% of the panel's pixels are as the panel draws itself";
  EXPECT_EQ(window.OtherWindows(), std::vector<std::string>{}) << "an alert or dialog is open at start-up";
}

// Step 6 (the part that holds before any document is made): the close button quits, exit code 0,
// the settings written, the window gone.
void QuitsThroughTheCloseButton(ProgramRun& run, const std::filesystem::path& home) {
  SCOPED_TRACE("step 6, quit");
  const auto before = std::filesystem::exists(ProgramRun::SettingsFile(home))
                          ? std::filesystem::last_write_time(ProgramRun::SettingsFile(home))
                          : std::filesystem::file_time_type::min();
  run.Window().Click(run.Window().CloseButton());
  const std::optional<int> exitCode = run.Process().WaitForExit(kQuitTimeout);
  if (!exitCode) run.WritePicture("still-running");
  ASSERT_TRUE(exitCode.has_value()) << "the program did not end after the close button; it said:\n" << run.Output();
  EXPECT_EQ(*exitCode, 0) << run.Output();
  const std::filesystem::path settings = ProgramRun::SettingsFile(home);
  ASSERT_TRUE(std::filesystem::exists(settings));
  EXPECT_GT(std::filesystem::last_write_time(settings), before) << "the settings were not written at the quit";
  tinyxml2::XMLDocument document;
  EXPECT_EQ(LoadXmlFile(document, settings.string()), tinyxml2::XML_SUCCESS) << "the settings file does not read back";
  EXPECT_FALSE(run.Window().IsMapped()) << "the window outlived the program";
}

TEST_F(FirstHour, StartsShowsThePanelAndQuitsThroughTheCloseButton) {
  {
    ProgramRun run(display.Name(), home, "first-run");
    StartsWithThePanel(run);
    if (HasFatalFailure()) return;
    QuitsThroughTheCloseButton(run, home);
    if (HasFatalFailure()) return;
  }
  {
    SCOPED_TRACE("what the fake driver heard");
    const Heard sound = Heard::Read(heard);
    ASSERT_TRUE(sound.valid) << "the fake driver wrote no stereo WAV file at " << heard;
    EXPECT_EQ(sound.rate, 44100);
    ::testing::Test::RecordProperty("heard_frames", static_cast<int>(sound.Frames()));
    EXPECT_GE(sound.Frames(), 44100u / 2) << "the driver rendered from start-up to the quit, in real time";
    EXPECT_LT(sound.Peak(0, sound.Frames()), 1e-4f) << "the program at rest makes a sound";
  }
}

// Step 2: every pad press, from its key and by a click, is heard (pads sound through the start
// mode, Pattern).
TEST_F(FirstHour, PadsPlayedFromTheKeyboardAndByClickingAreHeard) {
  std::vector<Clock::time_point> presses;
  {
    ProgramRun run(display.Name(), home, "pads");
    StartsWithThePanel(run);
    if (HasFatalFailure()) return;
    SCOPED_TRACE("step 2, pads");
    Acceptance::ProgramWindow& window = run.Window();
    const PanelLayout& layout = PanelLayout::Get();
    // The view takes the keyboard focus when it shows; a click on the LCD (which does nothing
    // else at rest) gives the window the focus in a display without a window manager.
    window.Click(window.PanelOrigin() + layout.lcd.getCentre());
    for (int pad : {0, 4, 7, 12}) {
      const char key[2] = {AComputerKeyboard::kPadKeys[pad], 0};
      presses.push_back(Clock::now());
      window.KeyDown(key);
      Hold(150ms);
      window.KeyUp(key);
      Hold(350ms);
    }
    for (int pad : {2, 9}) {
      presses.push_back(Clock::now());
      window.Press(window.PanelOrigin() + layout.pads[static_cast<std::size_t>(pad)].getCentre());
      Hold(150ms);
      window.Release();
      Hold(350ms);
    }
    QuitsThroughTheCloseButton(run, home);
  }
  const Heard sound = Heard::Read(heard);
  ASSERT_TRUE(sound.valid);
  const std::vector<std::size_t> onsets = Acceptance::Onsets(sound);
  std::string timeline;
  for (std::size_t i = 0; i < presses.size(); ++i)
    timeline += " press " + std::to_string(std::chrono::duration<double>(presses[i] - presses[0]).count());
  for (std::size_t onset : onsets) timeline += " onset " + std::to_string(static_cast<double>(onset) / sound.rate);
  if (onsets.size() != presses.size()) KeepForInspection(heard, "pads-heard.wav");
  ASSERT_EQ(onsets.size(), presses.size()) << "one onset for each press:" << timeline;
  // The file's first frame is the driver's start, which the test does not see: the presses are
  // compared with the onsets from the first one on. On an idle machine each onset comes within a
  // block of its press; a loaded one (two cores, sanitizers, other tests) delays the X server and
  // the GUI thread by tens of milliseconds. The latency itself is the benchmarks' matter: here each
  // onset must belong to its own press, which lies half a second from the next.
  const double tolerance = std::max(2.0 * kBlockFrames, 0.1 * sound.rate);
  for (std::size_t i = 1; i < presses.size(); ++i) {
    const double pressed = std::chrono::duration<double>(presses[i] - presses[0]).count() * sound.rate;
    const double heardAt = static_cast<double>(onsets[i] - onsets[0]);
    EXPECT_NEAR(heardAt, pressed, tolerance) << "press " << i << ":" << timeline;
  }
}

}  // namespace
