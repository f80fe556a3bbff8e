// A musician's first hour with the real program: started as a new user starts it, driven only
// through the window (clicks, keys, the close button), checked by what the window shows, what the
// program renders and what it writes. The steps run in order in one test, one function per step;
// each failure names its step, and a failing step leaves the window's picture in the test output.
//
// What the fake driver renders can only be read once the program has ended (it writes the file at
// the disconnect): the steps that play keep the wall-clock times of their presses, and the sound is
// checked after the quit. The first pad press of step 2 ties the file's frames to the wall clock.
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>
#include <tinyxml.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/ALedManager.h"
#include "firmware/AComputerKeyboard.h"
#include "documents/APattern.h"
#include "lcd/AImageRegistry.h"
#include "lcd/ALcdCanvas.h"
#include "lcd/ALcdLock.h"
#include "lcd/ALcdPalette.h"
#include "lcd/AScreen.h"
#include "lcd/screens/AAuditionPatternScreen.h"
#include "panel/ATamboroView.h"
#include "storage/AXmlFileReader.h"
#include "tests/acceptance/AcceptanceSupport.h"
#include "tests/acceptance/ExportSteps.h"
#include "tests/acceptance/KeepSteps.h"
#include "tests/panel/PanelTestSupport.h"

namespace {

using namespace std::chrono_literals;
using Acceptance::Clock;
using Acceptance::Heard;
using Acceptance::kBlockFrames;
using Acceptance::KeepForInspection;
using Acceptance::kRate;
using Acceptance::kScreenTimeout;
using Acceptance::kStartTimeout;
using Acceptance::Light;
using Acceptance::LightProbes;
using Acceptance::PanelLayout;
using Acceptance::ProgramRun;
using Acceptance::ProgramWindow;

// What the steps hand on to the ones after them: the home folder the program runs in, what the
// driver heard, the take (its pads, when they were pressed, where the pattern file holds them) and
// when it was played back, and the saved pattern's name and file.
struct FirstHourState {
  // A pad press as the test made it: when the key or click went out and when the pad's light showed
  // that the program had taken it. The program sounds a press before it lights its pad, so its note
  // went to the engine between the two, however late a busy machine delivered it.
  struct Press {
    Clock::time_point sent, taken;
  };
  std::filesystem::path home;
  std::filesystem::path heard;  // the fake driver's WAV (complete once the program has ended)
  // Step 2: the pad presses; the first one ties the WAV's frames to the wall clock. Then the pads
  // stand still until `padsEnd`.
  std::vector<Press> padPresses;
  Clock::time_point padsEnd;
  // Step 3: the take as played.
  std::vector<int> takePads;
  std::vector<Press> takePresses;
  int quantizeTicks = 0;  // the grid step the take was recorded on
  // Steps 3 and 4: the take played back (Play to Stop, wall clock) and what the file holds.
  struct Playback {
    // Play sent, the LCD showing the position move, Stop sent.
    Clock::time_point play, started, stop;
    bool takeExpected = true;
    std::string what;
  };
  std::vector<Playback> playbacks;
  std::vector<int> takeTicks;  // the take's note starts as the saved file holds them, in press order
  float tempo = 0.0f;
  int ticksPerQuarter = 0;
  int loopTicks = 0;  // the pattern's length
  // The take's onsets as heard in its first playback, in frames from its first note's onset
  // (for the comparison after a restart and the load of the saved pattern).
  std::vector<double> takeOnsetFrames;
  // The pattern as saved under a name on the User pack.
  std::string patternName;
  std::filesystem::path patternFile;
};

// The user's timing, not a wait for the program: a finger holds a key or pad, a musician waits
// for the beat before pressing the next pad.
void Hold(std::chrono::milliseconds time) { std::this_thread::sleep_for(time); }
void HoldUntil(Clock::time_point when) { std::this_thread::sleep_until(when); }
double Seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// How long a finger holds a key it taps.
constexpr auto kTap = 40ms;

// Waits until the LCD area differs from what it was (a key's answer on the screen).
bool LcdAreaChanges(ProgramWindow& window, const juce::Image& before, juce::Rectangle<int> area) {
  return Acceptance::WaitUntil(
      [&] { return Acceptance::MatchingShareWithin(Acceptance::CaptureLcd(window), before, 0, {area}) < 0.999; },
      kScreenTimeout);
}

}  // namespace

namespace {

// Pattern mode's audition screen as the LCD toolkit draws it, probed where it shows the same
// whatever pattern is loaded: the letters of the page's title and of the bar and beat labels. (The
// name banner, the kit row and the counters show the pattern's own values; the backgrounds may
// carry the pack's pictures.)
struct AuditionScreenReference {
  juce::Image picture;
  std::vector<juce::Point<int>> letters;  // LCD pixels inside the letters

  static const AuditionScreenReference& Get() {
    static const AuditionScreenReference reference = [] {
      PanelLayout::Get();  // the framework is up once the layout is read
      AuditionScreenReference made;
      std::unique_ptr<AImageRegistry> registry;
      if (AImageRegistry::Instance() == nullptr) registry = std::make_unique<AImageRegistry>();
      ALcdCanvas canvas;
      AAuditionPatternScreen page;
      {
        const ALcdLock lock;
        page.Paint(canvas);
      }
      made.picture = canvas.GetImage().createCopy();
      const auto letters = [&](const AScreenText& text) {
        const ALcdRect& r = text.GetBounds();
        const juce::Colour colour = GetLcdPaletteColour(text.GetTextColour());
        for (int y = r.y; y < r.y + r.height; ++y)
          for (int x = r.x; x < r.x + r.width; ++x)
            if (made.picture.getPixelAt(x, y) == colour) made.letters.emplace_back(x, y);
      };
      letters(page.GetHeader().GetTitle());
      letters(page.GetRows().barLabel);
      letters(page.GetRows().beatLabel);
      return made;
    }();
    return reference;
  }

  // The share of the letters' pixels that the LCD shows in their colour.
  double Shown(const juce::Image& lcd) const {
    if (letters.empty()) return 0.0;
    int same = 0;
    for (const juce::Point<int>& p : letters) {
      const juce::Colour a = lcd.getPixelAt(p.x, p.y), b = picture.getPixelAt(p.x, p.y);
      if (std::abs(a.getRed() - b.getRed()) <= 8 && std::abs(a.getGreen() - b.getGreen()) <= 8 &&
          std::abs(a.getBlue() - b.getBlue()) <= 8)
        ++same;
    }
    return static_cast<double>(same) / static_cast<double>(letters.size());
  }
};

}  // namespace

namespace {

class FirstHour : public Acceptance::ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    state.home = home;
    state.heard = heard;
  }

  FirstHourState state;
};

// Step 1: the window shows the panel, Pattern mode's audition screen on the LCD and the "Pattern"
// light lit; nothing else asks for the user's attention.
void StartsWithThePanel(ProgramRun& run) {
  SCOPED_TRACE("step 1, start");
  ASSERT_TRUE(run.Start()) << "the program or the display connection could not be started";
  ASSERT_TRUE(run.WaitForWindow(kStartTimeout))
      << "no window titled \"Tamboro Virtual\" (windows: "
      << ::testing::PrintToString(run.Window().OtherWindows()) << "); the program said:\n"
      << run.Output();
  ProgramWindow& window = run.Window();
  double share = 0.0;
  const bool shown = Acceptance::WaitForThePanel(window, kStartTimeout, &share);
  ::testing::Test::RecordProperty("panel_pixels_as_drawn_percent", static_cast<int>(share * 100));
  // The picture of the panel at start-up, on request (the README's screenshot is made from it).
  if (!shown || std::getenv("TAMBORO_WRITE_PANEL_PICTURE") != nullptr) run.WritePicture("panel");
  EXPECT_TRUE(shown) << "only " << share * 100 << "% of the panel's pixels are as the panel draws itself";

  // The audition screen: its title and labels as the LCD toolkit draws them.
  const AuditionScreenReference& audition = AuditionScreenReference::Get();
  double lcdShare = 0.0;
  const bool auditioning = Acceptance::WaitUntil(
      [&] {
        lcdShare = audition.Shown(Acceptance::CaptureLcd(window));
        return lcdShare >= 0.95;
      },
      kScreenTimeout);
  if (!auditioning) {
    PanelTest::WritePng(Acceptance::CaptureLcd(window), "start-lcd");
    PanelTest::WritePng(audition.picture, "start-lcd-expected");
  }
  EXPECT_TRUE(auditioning) << "the LCD does not show Pattern mode's audition screen (" << lcdShare * 100
                           << "% of the letters of its title and labels as drawn)";

  // The "Pattern" light lit, steadily: a blinking light goes dark for a blink period at a time,
  // which captures at shorter intervals over several periods would catch.
  const LightProbes light = LightProbes::Of("Pattern");
  ASSERT_FALSE(light.points.empty()) << "the panel has no \"Pattern\" light with lit and dark pictures";
  const auto litShare = [&] { return light.LitShare(window); };
  ASSERT_TRUE(Acceptance::WaitUntil([&] { return litShare() >= 0.9; }, kScreenTimeout))
      << "the \"Pattern\" light is not lit (" << litShare() * 100 << "% of its light pixels)";
  constexpr auto kInterval = std::chrono::milliseconds(ALedManager::kBlinkPeriodMs * 2 / 5);
  const auto until = Clock::now() + std::chrono::milliseconds(ALedManager::kBlinkPeriodMs * 4);
  int captures = 0;
  while (Clock::now() < until) {
    const double lit = litShare();
    ++captures;
    if (lit < 0.9) run.WritePicture("pattern-light-dark");
    ASSERT_GE(lit, 0.9) << "the \"Pattern\" light went dark (blinking?) at capture " << captures;
    Hold(kInterval);
  }
  EXPECT_EQ(window.OtherWindows(), std::vector<std::string>{}) << "an alert or dialog is open at start-up";
}

// A pad played as a musician plays it, a beat after the last press at the earliest (and once the
// program has taken that one): pressed (`down`), held until the pad shows the program took the press
// (its light; by the mouse, its pressed picture, drawn after the press went out) and for `held` at
// least, let go (`up`), the light out again. The press goes to `presses`.
void PressPad(ProgramWindow& window, int pad, const std::function<void()>& down,
              const std::function<void()>& up, std::chrono::milliseconds held,
              std::vector<FirstHourState::Press>& presses, bool byMouse = false) {
  const LightProbes& pressed = Light("pad" + std::to_string(pad), byMouse);
  const LightProbes& light = Light("pad" + std::to_string(pad));
  ASSERT_FALSE(light.points.empty() || pressed.points.empty()) << "the panel has no light on pad " << pad;
  if (!presses.empty()) HoldUntil(std::max(presses.back().sent + 500ms, presses.back().taken + 350ms));
  FirstHourState::Press press;
  press.sent = Clock::now();
  down();
  const bool taken = Acceptance::WaitUntil([&] { return pressed.Lit(window); }, kScreenTimeout);
  press.taken = Clock::now();
  HoldUntil(press.sent + held);
  up();
  ASSERT_TRUE(taken) << "pad " << pad << " did not light while pressed";
  presses.push_back(press);
  ASSERT_TRUE(Acceptance::WaitUntil([&] { return light.Dark(window); }, kScreenTimeout))
      << "pad " << pad << " stays lit after it was let go";
}

// Step 2: every pad press, from its key and by a click, is heard (pads sound through the start
// mode, Pattern). The presses are kept; the sound is checked after the quit.
void PlaysPadsFromKeysAndClicks(ProgramRun& run, FirstHourState& state) {
  SCOPED_TRACE("step 2, pads");
  ProgramWindow& window = run.Window();
  const PanelLayout& layout = PanelLayout::Get();
  // The view takes the keyboard focus when it shows; a click on the LCD's counters (which do
  // nothing at rest) gives the window the focus in a display without a window manager.
  Acceptance::TouchLcd(window, {250, 160});
  for (int pad : {0, 4, 7, 12}) {
    const char key[2] = {AComputerKeyboard::kPadKeys[pad], 0};
    PressPad(
        window, pad, [&] { window.KeyDown(key); }, [&] { window.KeyUp(key); }, 150ms, state.padPresses);
    if (::testing::Test::HasFatalFailure()) return;
  }
  for (int pad : {2, 9}) {
    const juce::Point<int> centre =
        window.PanelOrigin() + layout.pads[static_cast<std::size_t>(pad)].getCentre();
    PressPad(
        window, pad, [&] { window.Press(centre); }, [&] { window.Release(); }, 150ms, state.padPresses, true);
    if (::testing::Test::HasFatalFailure()) return;
  }
  // The musician's pause before the next step.
  HoldUntil(std::max(state.padPresses.back().sent + 500ms, state.padPresses.back().taken + 350ms));
  state.padsEnd = Clock::now();
}

// What the program says of its sound when the environment asks for the pad probe: where each pad
// press's note begins in the driver's output (the frame its file holds it at: the first block begun
// after the note went to the engine); and how many blocks the driver finished late.
struct ProgramSaid {
  struct Note {
    std::size_t frame = 0;  // the first block begun after the note went to the engine
    std::size_t found = 0;  // where the program's own finder saw the note's first sample
  };
  std::vector<Note> notes;
  std::optional<unsigned> lateBlocks;

  static ProgramSaid Read(const std::string& output) {
    static const std::regex note(R"(Pad latency: \S+ .*, output frame (\d+), .*, its block at (\d+)\))");
    static const std::regex driver(R"(Fake driver: \d+ blocks rendered for .*, (\d+) late, )");
    ProgramSaid said;
    std::istringstream lines(output);
    std::smatch match;
    for (std::string line; std::getline(lines, line);) {
      if (std::regex_search(line, match, note))
        said.notes.push_back({std::stoul(match[2].str()), std::stoul(match[1].str())});
      else if (std::regex_search(line, match, driver))
        said.lateBlocks = static_cast<unsigned>(std::stoul(match[1].str()));
    }
    return said;
  }
};

// The check of step 2 once the sound is there: each press heard once, in the block after its note
// went to the engine. The program says in frames of its output where each press's note begins, so
// the verdict does not depend on when a busy machine let the driver's thread run (a thread woken
// late renders the blocks it owes back to back, and the file's frames then run behind the wall
// clock and catch up again).
void PadsWereHeard(const Heard& sound, const std::vector<std::size_t>& onsets, const FirstHourState& state,
                   const ProgramSaid& said) {
  SCOPED_TRACE("step 2, pads heard");
  const auto& presses = state.padPresses;
  const std::size_t block = kBlockFrames;
  constexpr std::size_t kOnsetGap = 4410;  // the onset finder's: notes closer than that are one onset
  const auto seconds = [&](std::size_t frame) {
    return std::to_string(static_cast<double>(frame) / sound.rate);
  };
  std::string timeline;
  for (const ProgramSaid::Note& note : said.notes)
    timeline += " note " + seconds(note.frame) + " (found " + seconds(note.found) + ")";
  for (std::size_t onset : onsets) timeline += " onset " + seconds(onset);
  ASSERT_TRUE(said.lateBlocks.has_value()) << "the driver did not say how many blocks were late";
  // A press the program lost leaves its light's mark without a note: the next press's note is found
  // for both, and the take's notes come after them.
  ASSERT_GE(said.notes.size(), presses.size()) << "a note for each press:" << timeline;
  // An onset of a note: from a block early (the note reached the engine as its block began) to the
  // end of the block after it (a sample's attack).
  const auto near = [&](std::size_t onset, std::size_t frame) {
    return onset + block >= frame && onset < frame + 2 * block;
  };
  // The file rises where the program says it found the note's first sample, in the note's block or
  // the one after: that sample stands four times above the loudest of the block before its own and
  // above the noise floor (the program's own finder, checked on the file). A short sound begun on
  // a long one still ringing (a clap on the kick's tail) is found so where the onset finder, which
  // looks for a doubling over 12 ms, may miss it.
  const auto risesWhereFound = [&](const ProgramSaid::Note& note) {
    if (note.found < note.frame || note.found >= note.frame + 2 * block || note.found >= sound.Frames())
      return false;
    const std::size_t own = note.frame + (note.found - note.frame) / block * block;
    if (own < block) return false;
    const float level = std::max(std::abs(sound.left[note.found]), std::abs(sound.right[note.found]));
    return level >= std::max(1.0e-3f, 4.0f * sound.Peak(own - block, own));
  };
  for (std::size_t i = 0; i < presses.size(); ++i) {
    const ProgramSaid::Note& note = said.notes[i];
    if (i > 0) {
      EXPECT_GE(note.frame, said.notes[i - 1].frame)
          << "press " << i << " heard before the one before:" << timeline;
    }
    // Heard in the file where the program put it, not later; a note the driver rendered close to
    // the one before (after a stall) is in that one's onset.
    const bool merged = i > 0 && note.frame < said.notes[i - 1].frame + kOnsetGap + 2 * block;
    EXPECT_TRUE(merged || risesWhereFound(note) ||
                std::any_of(onsets.begin(), onsets.end(), [&](std::size_t o) { return near(o, note.frame); }))
        << "press " << i << " not heard where its note begins, or late:" << timeline;
  }
  // Nothing else sounded from the first press's note to the last one's.
  const std::size_t first = said.notes.front().frame, last = said.notes[presses.size() - 1].frame;
  for (std::size_t onset : onsets) {
    if (onset + block < first || onset > last + block) continue;
    const bool ofANote =
        std::any_of(said.notes.begin(), said.notes.begin() + static_cast<long>(presses.size()),
                    [&](const ProgramSaid::Note& note) { return near(onset, note.frame); });
    EXPECT_TRUE(ofANote) << "an onset at " << seconds(onset)
                         << " s that no press began (one heard twice?):" << timeline;
  }
  // Nothing more while the pads stood still: the pause after the last press was taken, in frames,
  // less what the driver's late blocks (the frames it owed and rendered back to back) may have
  // taken out of it; as measured when none was late.
  const auto next =
      std::find_if(onsets.begin(), onsets.end(), [&](std::size_t o) { return o > last + block; });
  if (next != onsets.end()) {
    const double pause = Seconds(presses.back().taken, state.padsEnd) * sound.rate -
                         static_cast<double>(*said.lateBlocks + 3) * static_cast<double>(block);
    EXPECT_GT(static_cast<double>(*next - last), pause)
        << "a press was heard twice (" << *said.lateBlocks << " late blocks):" << timeline;
  }
}

}  // namespace

namespace {}  // namespace

namespace {

// Lit in a capture (a light that flashes or blinks is caught lit in one of them).
bool LightComesOn(ProgramWindow& window, const std::string& ledName) {
  return Acceptance::WaitUntil([&] { return Light(ledName).Lit(window); }, kScreenTimeout);
}

// Dark in every capture for the span: longer than a blink period, and than a beat for the Play
// light, which flashes on each beat while the transport rolls.
bool LightGoesOut(ProgramWindow& window, const std::string& ledName,
                  std::chrono::milliseconds span = std::chrono::milliseconds(ALedManager::kBlinkPeriodMs * 3 /
                                                                             2)) {
  Clock::time_point darkSince = Clock::now();
  return Acceptance::WaitUntil(
      [&] {
        if (!Light(ledName).Dark(window)) darkSince = Clock::now();
        return Clock::now() - darkSince > span;
      },
      kScreenTimeout);
}

// Where the edit page shows the selected track's kit (LCD pixels).
const juce::Rectangle<int> kEditKitRow{26, 59, 409, 36};

// Where the edit page shows the bar and beat being played (LCD pixels).
const juce::Rectangle<int> kEditPosition{0, 121, kLcdWidth, 58};

// The pattern's position moves on the LCD (the transport rolls, in the count-in too).
bool PositionMoves(ProgramWindow& window) {
  return LcdAreaChanges(window, Acceptance::CaptureLcd(window), kEditPosition);
}

// The position stands still for longer than a beat (the transport stopped).
bool PositionStands(ProgramWindow& window) {
  juce::Image before, after;
  const bool stands = Acceptance::WaitUntil(
      [&] {
        before = Acceptance::CaptureLcd(window);
        Hold(700ms);
        after = Acceptance::CaptureLcd(window);
        return Acceptance::MatchingShareWithin(after, before, 0, {kEditPosition}) >= 0.999;
      },
      kScreenTimeout);
  if (!stands) {
    PanelTest::WritePng(before, "position-before");
    PanelTest::WritePng(after, "position-after");
  }
  return stands;
}

// The take: four pads of the factory kit one beat apart from the second beat of the first bar on,
// after the count-in's bar. Short sounds (clap, closed hat, snare and pad 8): the kick's long tail
// would hide the start of the sound after it from the onset detector.
constexpr int kTakePads[] = {4, 2, 1, 7};
// The new pattern's four bars at its 120 BPM last 8 s.
constexpr auto kLoopTimeout = 30s;
constexpr auto kBeat = 500ms;

// Plays the pattern from its start for a while (Play, Stop, back to the start), keeping when.
// Waits until the pattern has played to its end and begun again, as the LCD's bar counter shows it:
// the last bar of the new pattern's four, then the first.
bool PlaysThroughTheLoop(ProgramWindow& window) {
  const auto shows = [&](const char* bar) {
    return KeepSteps::EditPageCounterShows(Acceptance::CaptureLcd(window), KeepSteps::Counter::kBar, bar);
  };
  return Acceptance::WaitUntil([&] { return shows("004"); }, kLoopTimeout) &&
         Acceptance::WaitUntil([&] { return shows("001"); }, kLoopTimeout);
}

// Plays the pattern from its start once through (Play, Stop once it has begun again, back to the
// start), keeping when.
void PlaysBack(ProgramWindow& window, FirstHourState& state, bool takeExpected, const std::string& what) {
  SCOPED_TRACE("playing back: " + what);
  FirstHourState::Playback playback;
  playback.what = what;
  playback.takeExpected = takeExpected;
  playback.play = Clock::now();
  Acceptance::ClickButton(window, "play button");
  ASSERT_TRUE(PositionMoves(window)) << "Play did not start the pattern";
  playback.started = Clock::now();
  // Lit while it plays (on each beat at least, when it flashes the beat).
  EXPECT_TRUE(LightComesOn(window, "Play")) << "the Play light stays dark while the pattern plays";
  ASSERT_TRUE(PlaysThroughTheLoop(window))
      << "the LCD does not show the pattern playing through to its start";
  playback.stop = Clock::now();
  Acceptance::ClickButton(window, "stop button");
  ASSERT_TRUE(PositionStands(window)) << "Stop did not stop the pattern";
  state.playbacks.push_back(playback);
  // Back to the pattern's start for the next playback.
  Acceptance::Key(window, "0", nullptr, kTap);
}

// Step 3: a new pattern, a factory kit chosen for its first track, Record armed, Play, pads pressed
// on the beat after the count-in, Stop; the take played back once.
void RecordsATakeOnAFactoryKit(ProgramRun& run, FirstHourState& state) {
  SCOPED_TRACE("step 3, record");
  ProgramWindow& window = run.Window();
  {
    SCOPED_TRACE("a new pattern");
    const juce::Image before = Acceptance::CaptureLcd(window);
    Acceptance::Key(window, "n", "Control_L", kTap);
    ASSERT_TRUE(LcdAreaChanges(window, before, {0, 0, kLcdWidth, 29}))
        << "Ctrl+N did not show the new pattern";
  }
  {
    SCOPED_TRACE("a factory kit");
    // The kit row taken by a touch, then the kit list turned one step with the data wheel's key.
    juce::Image before = Acceptance::CaptureLcd(window);
    Acceptance::TouchLcd(window, kEditKitRow.getCentre());
    ASSERT_TRUE(LcdAreaChanges(window, before, kEditKitRow)) << "the touch did not select the kit row";
    before = Acceptance::CaptureLcd(window);
    Acceptance::Key(window, "Up", nullptr, kTap);
    ASSERT_TRUE(LcdAreaChanges(window, before, kEditKitRow)) << "the data wheel did not choose a kit";
  }
  {
    SCOPED_TRACE("the take");
    Acceptance::Key(window, "r", "Control_L", kTap);
    ASSERT_TRUE(LightComesOn(window, "Record")) << "Ctrl+R did not arm Record";
    Acceptance::Key(window, "space", nullptr, kTap);
    // The beat is counted from where the LCD shows the first bar after the count-in (a pad pressed
    // in the count-in is not recorded; a busy machine shows it late, never early).
    ASSERT_TRUE(KeepSteps::WaitPastTheCountIn(window, kScreenTimeout))
        << "the LCD never showed the pattern's first bar after the count-in";
    const Clock::time_point bar = Clock::now();
    for (std::size_t i = 0; i < std::size(kTakePads); ++i) {
      HoldUntil(bar + static_cast<int>(i) * kBeat);
      const char key[2] = {AComputerKeyboard::kPadKeys[kTakePads[i]], 0};
      state.takePads.push_back(kTakePads[i]);
      PressPad(
          window, kTakePads[i], [&] { window.KeyDown(key); }, [&] { window.KeyUp(key); }, 100ms,
          state.takePresses);
      if (::testing::Test::HasFatalFailure()) return;
    }
    Hold(kBeat);
    Acceptance::ClickButton(window, "stop button");
    ASSERT_TRUE(PositionStands(window)) << "Stop did not end the take";
    Acceptance::Key(window, "0", nullptr, kTap);
    Acceptance::Key(window, "r", "Control_L", kTap);
    ASSERT_TRUE(LightGoesOut(window, "Record")) << "Ctrl+R did not disarm Record";
  }
  PlaysBack(window, state, true, "the take");
}

// Step 4: Undo takes the take back (the pattern plays nothing), Undo again brings it back.
void UndoesAndRedoesTheTake(ProgramRun& run, FirstHourState& state) {
  SCOPED_TRACE("step 4, undo");
  ProgramWindow& window = run.Window();
  // The user's pause between the key and Play: the firmware takes the keys in order.
  Acceptance::Key(window, "z", "Control_L", kTap);
  Hold(500ms);
  PlaysBack(window, state, false, "after Undo");
  if (::testing::Test::HasFatalFailure()) return;
  Acceptance::Key(window, "z", "Control_L", kTap);
  Hold(500ms);
  PlaysBack(window, state, true, "after the second Undo");
}

// The take as the saved pattern file holds it.
struct SavedTake {
  std::vector<int> pads, ticks;  // in time order
  int quantization = -1;
  int ticksPerQuarter = 0;
  int loopTicks = 0;
  float tempo = 0.0f;
  std::string kit;  // the kit file's name
};

std::optional<SavedTake> ReadTake(const std::filesystem::path& file, std::string& reason) {
  TiXmlDocument document;
  if (!LoadXmlFile(document, file) || document.RootElement() == nullptr) {
    reason = "the file does not read as XML";
    return std::nullopt;
  }
  APattern pattern(document.RootElement(), false);
  SavedTake take;
  std::vector<AStoredNote> notes;
  pattern.CollectTrackNotes(0, std::back_inserter(notes));
  std::stable_sort(notes.begin(), notes.end(),
                   [](const AStoredNote& a, const AStoredNote& b) { return a.GetStart() < b.GetStart(); });
  for (const AStoredNote& note : notes) {
    take.pads.push_back(note.number);
    take.ticks.push_back(note.GetStart());
  }
  take.quantization = pattern.GetTrackQuantization(0);
  take.ticksPerQuarter = pattern.GetTicksPerQuarter();
  take.tempo = pattern.GetTempo();
  take.loopTicks = pattern.GetLengthTicks(false);
  // The file keeps the kit's path with the device's separators.
  std::string kit = pattern.GetTrackKitFile(0).GetPath();
  std::replace(kit.begin(), kit.end(), '\\', '/');
  take.kit = std::filesystem::path(kit).stem().string();
  return take;
}

// Step 5 and the rest of step 3's check: the take kept under a typed name on the User pack (the
// keep steps' save), and the pattern file read back with the program's own reader must hold the
// take: each pad in the order pressed, on the track's 1/16 grid, as far apart as the presses, with
// the factory kit chosen. After step 4: saving the new pattern makes a copy, which drops the undo.
void SavesTheTakeAndReadsItBack(ProgramRun& run, FirstHourState& state) {
  state.patternName = "clipmix";  // no pad keys among its letters
  state.patternFile = KeepSteps::SaveUnderTypedName(run, state.home, state.patternName);
  if (state.patternFile.empty()) FAIL() << "the take was not saved";
  SCOPED_TRACE("step 3, the take in the saved pattern");
  std::string reason;
  std::optional<SavedTake> take;
  ASSERT_TRUE(Acceptance::WaitUntil([&] { return (take = ReadTake(state.patternFile, reason)).has_value(); },
                                    kScreenTimeout))
      << reason;
  state.tempo = take->tempo;
  state.ticksPerQuarter = take->ticksPerQuarter;
  state.loopTicks = take->loopTicks;
  state.takeTicks = take->ticks;
  EXPECT_EQ(take->kit, "Electro Kit") << "the kit chosen is not the factory kit";
  ASSERT_EQ(take->quantization, 4) << "the new pattern's track 1 quantizes to 1/16";
  state.quantizeTicks = take->ticksPerQuarter / 4;
  ASSERT_EQ(take->pads, state.takePads) << "the pattern does not hold the pads pressed, in order";
  const double ticksPerSecond = take->tempo / 60.0 * take->ticksPerQuarter;
  const auto& presses = state.takePresses;
  for (std::size_t i = 0; i < take->ticks.size(); ++i) {
    SCOPED_TRACE("note " + std::to_string(i) + ", pad " + std::to_string(take->pads[i]));
    EXPECT_EQ(take->ticks[i] % state.quantizeTicks, 0) << "tick " << take->ticks[i] << " is off the grid";
    // Each note was recorded between its press and its pad's light (the X server and the GUI
    // thread of a busy machine deliver a key late by any amount); two notes may land a grid step
    // further apart than that by the rounding alone.
    const double apart = take->ticks[i] - take->ticks[0];
    EXPECT_GE(apart, Seconds(presses[0].taken, presses[i].sent) * ticksPerSecond - state.quantizeTicks);
    EXPECT_LE(apart, Seconds(presses[0].sent, presses[i].taken) * ticksPerSecond + state.quantizeTicks);
  }
}

// Steps 3 and 4 once the sound is there: each playback heard where the file puts the take's notes,
// nothing after the first Undo, the same again after the second. The file's frames are tied to the
// wall clock by the first pad press of step 2 (its onset, heard between the press and its light):
// the driver keeps its frames on the clock, which puts a playback within that span and the clicks'
// latencies of where it was played. Each playback ran through the pattern once, so from its first
// note on a loop's length holds each note of the take once.
void PlaybacksWereHeard(const Heard& sound, const std::vector<std::size_t>& onsets, FirstHourState& state) {
  SCOPED_TRACE("steps 3 and 4, the take heard");
  ASSERT_FALSE(onsets.empty());
  ASSERT_FALSE(state.padPresses.empty());
  ASSERT_EQ(state.takeTicks.size(), state.takePads.size()) << "the take's file was not read";
  ASSERT_GT(state.loopTicks, state.takeTicks.back()) << "the pattern's length was not read";
  const FirstHourState::Press& tie = state.padPresses[0];
  const auto frameAt = [&](Clock::time_point t) {
    return static_cast<double>(onsets[0]) + Seconds(tie.sent, t) * static_cast<double>(sound.rate);
  };
  const double framesPerTick = 60.0 / (state.tempo * state.ticksPerQuarter) * sound.rate;
  // The tying press's own latency, and the slack of a click's delivery.
  const double slack = Seconds(tie.sent, tie.taken) * sound.rate + 0.15 * sound.rate;
  std::optional<std::vector<double>> first;
  for (const FirstHourState::Playback& playback : state.playbacks) {
    SCOPED_TRACE("playback " + playback.what);
    const double from = frameAt(playback.play) - slack, to = frameAt(playback.stop) + slack;
    std::vector<double> during;
    std::string timeline;
    for (std::size_t onset : onsets)
      if (static_cast<double>(onset) >= from && static_cast<double>(onset) < to) {
        during.push_back(static_cast<double>(onset));
        timeline += " " + std::to_string((static_cast<double>(onset) - frameAt(playback.play)) / sound.rate);
      }
    if (!playback.takeExpected) {
      EXPECT_TRUE(during.empty()) << "the pattern still plays notes (s after Play):" << timeline;
      continue;
    }
    ASSERT_FALSE(during.empty()) << "nothing heard while the take played back";
    // The first note where its tick lies after Play, once the Play click was taken (the LCD
    // showed the position move); the others within one loop from it.
    const double tick0 = state.takeTicks[0] * framesPerTick;
    EXPECT_GE(during[0], frameAt(playback.play) + tick0 - slack) << timeline;
    EXPECT_LE(during[0], frameAt(playback.started) + tick0 + slack) << timeline;
    const double loop = (state.loopTicks - state.takeTicks[0]) * framesPerTick - kBlockFrames;
    std::vector<double> heard;
    for (double onset : during)
      if (onset < during[0] + loop) heard.push_back(onset);
    ASSERT_EQ(heard.size(), state.takeTicks.size())
        << "one onset per note of the take in one loop (s after Play):" << timeline;
    // The notes at their ticks' distance from the first, to a block.
    std::vector<double> relative;
    for (std::size_t i = 0; i < heard.size(); ++i) {
      relative.push_back(heard[i] - heard[0]);
      EXPECT_NEAR(relative[i], (state.takeTicks[i] - state.takeTicks[0]) * framesPerTick, 2.0 * kBlockFrames)
          << "note " << i << ":" << timeline;
    }
    if (!first) first = relative;
  }
  if (first) state.takeOnsetFrames = *first;
}

}  // namespace

TEST_F(FirstHour, MakesABeatAndKeepsIt) {
  juce::Image rowsAtQuit;  // the audition screen's top rows as the user left it
  ProgramSaid said;        // what the program said of its sound at the quit
  {
    ProgramRun run(display.Name(), state.home, "first-hour");
    // The program says where in its output each pad press's note begins.
    run.AddEnvironment("TAMBORO_LATENCY_PROBE=1");
    // A failed step leaves the window's picture and what the program said.
    const auto failed = [&](const std::string& step) {
      if (!HasFatalFailure()) return false;
      run.WritePicture(step);
      ADD_FAILURE() << "the program said:\n" << run.Output();
      return true;
    };
    StartsWithThePanel(run);
    if (failed("step-1")) return;
    PlaysPadsFromKeysAndClicks(run, state);
    if (failed("step-2")) return;
    RecordsATakeOnAFactoryKit(run, state);
    if (failed("step-3")) return;
    UndoesAndRedoesTheTake(run, state);
    if (failed("step-4")) return;
    SavesTheTakeAndReadsItBack(run, state);
    if (failed("step-5")) return;
    // Back to the audition screen (the exit button), where the user left off before the quit: its
    // rows once it shows (the edit page stands still too until the exit is taken).
    // (The save's timed message, which takes every click while it shows, is gone: SaveUnderTypedName
    // waits for it.)
    Acceptance::ClickButton(run.Window(), "exit button");
    ASSERT_TRUE(Acceptance::WaitUntil(
        [&] { return AuditionScreenReference::Get().Shown(Acceptance::CaptureLcd(run.Window())) >= 0.95; }, kScreenTimeout))
        << "the exit button did not bring the audition screen back";
    rowsAtQuit = KeepSteps::AuditionRows(run);
    if (failed("step-5")) return;
    // Step 6: nothing is unsaved now, the program quits without a question.
    KeepSteps::QuitThroughTheCloseButton(run, state.home, KeepSteps::Answer::kNoQuestion);
    if (HasFatalFailure()) return;
    said = ProgramSaid::Read(run.Output());
  }
  {
    // What the driver heard of this run, from the start to the quit (a second run writes its own).
    const Heard sound = Heard::Read(state.heard);
    ASSERT_TRUE(sound.valid) << "the fake driver wrote no stereo WAV file at " << state.heard;
    EXPECT_EQ(sound.rate, kRate);
    const std::vector<std::size_t> onsets = Acceptance::Onsets(sound);
    PadsWereHeard(sound, onsets, state, said);
    PlaybacksWereHeard(sound, onsets, state);
    if (HasFailure()) KeepForInspection(state.heard, "first-hour-heard.wav");
  }
  if (HasFatalFailure()) return;
  {
    // Step 7: started again, the program shows the pattern the user left; loaded through Browse and
    // played from its start, it plays the take as the first run heard it.
    SCOPED_TRACE("step 7, restart");
    const std::filesystem::path heardAgain = scratch.path() / "restart.wav";
    ProgramRun::ChooseFakeDriver(state.home, heardAgain);
    {
      ProgramRun run(display.Name(), state.home, "restart");
      KeepSteps::RestartShowsTheLastPattern(run, rowsAtQuit, state.home, state.patternFile);
      if (HasFatalFailure()) return run.WritePicture("step-7");
      ASSERT_TRUE(KeepSteps::WaitForStillRows(run.Window(), kStartTimeout)) << "the LCD does not settle";
      KeepSteps::LoadThroughBrowse(run, rowsAtQuit);
      if (HasFatalFailure()) return run.WritePicture("step-7");
      // From the start to a beat after the take's last note.
      const double ticksPerSecond = state.tempo / 60.0 * state.ticksPerQuarter;
      const auto listen = std::chrono::milliseconds(static_cast<long>(
          1000.0 * (state.takeTicks.back() + state.ticksPerQuarter) / ticksPerSecond + 500.0));
      KeepSteps::PlayFromTheStart(run, listen);
      KeepSteps::QuitThroughTheCloseButton(run, state.home, KeepSteps::Answer::kNoQuestion);
      if (HasFatalFailure()) return;
    }
    const Heard sound = Heard::Read(heardAgain);
    ASSERT_TRUE(sound.valid) << "the fake driver wrote no WAV file at " << heardAgain;
    std::vector<std::size_t> expected;
    for (double frame : state.takeOnsetFrames) expected.push_back(static_cast<std::size_t>(frame));
    KeepSteps::ExpectSameRhythm(expected, Acceptance::Onsets(sound), expected.size(), kBlockFrames);
    if (HasFailure()) KeepForInspection(heardAgain, "first-hour-restart-heard.wav");
  }
  if (HasFatalFailure()) return;
  {
    // Step 8: the saved pattern, the one the program opens on now, exported as a mixdown and per
    // track (the export renders through the driver afresh: a run of its own).
    SCOPED_TRACE("step 8, export");
    std::string reason;
    const Acceptance::PatternNotes notes = Acceptance::PatternNotes::Read(state.patternFile, &reason);
    ASSERT_TRUE(notes.Valid()) << reason;
    ProgramRun::ChooseFakeDriver(state.home, scratch.path() / "export.wav");
    ProgramRun run(display.Name(), state.home, "export");
    ASSERT_TRUE(run.Start()) << "the program or the display connection could not be started";
    ASSERT_TRUE(run.WaitForWindow(kStartTimeout)) << "no window; the program said:\n" << run.Output();
    // The audition screen drawn (a black LCD before the first drawing stands still too), then settled.
    ASSERT_TRUE(Acceptance::WaitUntil(
        [&] { return AuditionScreenReference::Get().Shown(Acceptance::CaptureLcd(run.Window())) >= 0.95; }, kStartTimeout))
        << "the program did not start on the audition screen";
    ASSERT_TRUE(KeepSteps::WaitForStillRows(run.Window(), kStartTimeout)) << "the LCD does not settle";
    Acceptance::ExportsThePatternAsMixdownAndPerTrack(run, state.home, notes);
    if (HasFatalFailure()) return run.WritePicture("step-8");
    KeepSteps::QuitThroughTheCloseButton(run, state.home, KeepSteps::Answer::kNoQuestion);
  }
}
