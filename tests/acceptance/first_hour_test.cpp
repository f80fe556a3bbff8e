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
using Acceptance::PanelLayout;
using Acceptance::ProgramRun;
using Acceptance::ProgramWindow;

constexpr auto kStartTimeout = 30s;   // a sanitized build on a busy machine
constexpr auto kScreenTimeout = 20s;  // for the LCD to show what a key or click asked for
// The fake driver's block: the engine preferences' default buffer size.
constexpr std::size_t kBlockFrames = 512;
constexpr int kRate = 44100;

// What the steps hand on to the ones after them: the home folder the program runs in, what the
// driver heard, the take (its pads, when they were pressed, where the pattern file holds them) and
// when it was played back, and the saved pattern's name and file.
struct FirstHourState {
  std::filesystem::path home;
  std::filesystem::path heard;  // the fake driver's WAV (complete once the program has ended)
  // Step 2: the pad presses; the first one ties the WAV's frames to the wall clock.
  std::vector<Clock::time_point> padPresses;
  // Step 3: the take as played.
  std::vector<int> takePads;
  std::vector<Clock::time_point> takePresses;
  int quantizeTicks = 0;  // the grid step the take was recorded on
  // Steps 3 and 4: the take played back (Play to Stop, wall clock) and what the file holds.
  struct Playback {
    Clock::time_point play, stop;
    bool takeExpected = true;
    std::string what;
  };
  std::vector<Playback> playbacks;
  std::vector<int> takeTicks;  // the take's note starts as the saved file holds them, in press order
  float tempo = 0.0f;
  int ticksPerQuarter = 0;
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

// A failing step's sound goes to the test output beside its pictures.
void KeepForInspection(const std::filesystem::path& file, const std::string& name) {
  std::error_code error;
  std::filesystem::create_directories(PanelTest::OutputFolder(), error);
  std::filesystem::copy_file(file, PanelTest::OutputFolder() / name,
                             std::filesystem::copy_options::overwrite_existing, error);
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

// A panel light's pictures: the pixels where its lit and dark pictures differ, in panel
// coordinates, with the colour each shows lit and dark.
struct LightProbes {
  juce::Rectangle<int> area;  // the button, on the panel
  std::vector<juce::Point<int>> points;
  std::vector<juce::Colour> lit, dark;

  static LightProbes Of(const std::string& ledName) {
    PanelLayout::Get();
    LightProbes made;
    ALedManager::SetInstance(std::make_unique<ALedManager>());
    {
      PanelTest::RecordingFirmware firmware;
      ATamboroView view(firmware);
      view.setSize(ATamboroView::kWidth, ATamboroView::kHeight);
      std::function<ALightButton*(juce::Component&)> find = [&](juce::Component& parent) -> ALightButton* {
        for (juce::Component* c : parent.getChildren()) {
          if (auto* light = dynamic_cast<ALightButton*>(c);
              light != nullptr && light->GetLedName() == ledName)
            return light;
          if (ALightButton* inside = find(*c)) return inside;
        }
        return nullptr;
      };
      if (ALightButton* button = find(view)) {
        made.area = view.getLocalArea(button->getParentComponent(), button->getBounds());
        // The button as it draws itself dark and lit (its pictures placed as it places them).
        button->setToggleState(false, juce::dontSendNotification);
        const juce::Image dark = PanelTest::Snapshot(*button);
        button->setToggleState(true, juce::dontSendNotification);
        const juce::Image lit = PanelTest::Snapshot(*button);
        button->setToggleState(false, juce::dontSendNotification);
        for (int y = 0; y < std::min({dark.getHeight(), lit.getHeight(), made.area.getHeight()}); ++y)
          for (int x = 0; x < std::min({dark.getWidth(), lit.getWidth(), made.area.getWidth()}); ++x) {
            const juce::Colour d = dark.getPixelAt(x, y), l = lit.getPixelAt(x, y);
            if (d.getAlpha() != 255 || l.getAlpha() != 255) continue;
            const int difference = std::abs(d.getRed() - l.getRed()) + std::abs(d.getGreen() - l.getGreen()) +
                                   std::abs(d.getBlue() - l.getBlue());
            if (difference < 96) continue;
            made.points.push_back(made.area.getPosition() + juce::Point<int>(x, y));
            made.lit.push_back(l);
            made.dark.push_back(d);
          }
      }
    }
    ALedManager::SetInstance(nullptr);
    return made;
  }

  // The share of the probes that show the lit colour (nearer to it than to the dark one) in a
  // capture of the panel.
  double LitShare(const juce::Image& panel) const { return LitShare(panel, {}); }
  // The same, on the window.
  double LitShare(ProgramWindow& window) const {
    return LitShare(window.Capture(area + window.PanelOrigin()), area.getPosition());
  }
  bool Lit(ProgramWindow& window) const { return LitShare(window) >= 0.9; }
  bool Dark(ProgramWindow& window) const { return LitShare(window) <= 0.1; }

 private:
  double LitShare(const juce::Image& picture, juce::Point<int> origin) const {
    if (points.empty()) return 0.0;
    const auto distance = [](juce::Colour a, juce::Colour b) {
      return std::abs(a.getRed() - b.getRed()) + std::abs(a.getGreen() - b.getGreen()) +
             std::abs(a.getBlue() - b.getBlue());
    };
    int shown = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
      const juce::Colour c = picture.getPixelAt(points[i].x - origin.x, points[i].y - origin.y);
      if (distance(c, lit[i]) < distance(c, dark[i])) ++shown;
    }
    return static_cast<double>(shown) / static_cast<double>(points.size());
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
    state.padPresses.push_back(Clock::now());
    window.KeyDown(key);
    Hold(150ms);
    window.KeyUp(key);
    Hold(350ms);
  }
  for (int pad : {2, 9}) {
    state.padPresses.push_back(Clock::now());
    window.Press(window.PanelOrigin() + layout.pads[static_cast<std::size_t>(pad)].getCentre());
    Hold(150ms);
    window.Release();
    Hold(350ms);
  }
}

// The check of step 2 once the sound is there: one onset per press, at the press's time.
void PadsWereHeard(const Heard& sound, const std::vector<std::size_t>& onsets, const FirstHourState& state) {
  SCOPED_TRACE("step 2, pads heard");
  const auto& presses = state.padPresses;
  std::string timeline;
  for (std::size_t i = 0; i < presses.size(); ++i)
    timeline += " press " + std::to_string(std::chrono::duration<double>(presses[i] - presses[0]).count());
  for (std::size_t onset : onsets)
    timeline += " onset " + std::to_string(static_cast<double>(onset) / sound.rate);
  ASSERT_GE(onsets.size(), presses.size()) << "one onset for each press:" << timeline;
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

namespace {}  // namespace

namespace {

// Each light's probes, read from the panel once.
const LightProbes& Light(const std::string& ledName) {
  static std::map<std::string, LightProbes> lights;
  auto found = lights.find(ledName);
  if (found == lights.end()) found = lights.emplace(ledName, LightProbes::Of(ledName)).first;
  return found->second;
}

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
constexpr auto kCountIn = 2000ms;  // one bar of 4/4 at the new pattern's 120 BPM
constexpr auto kBeat = 500ms;

// Plays the pattern from its start for a while (Play, Stop, back to the start), keeping when.
void PlaysBack(ProgramWindow& window, FirstHourState& state, std::chrono::milliseconds length,
               bool takeExpected, const std::string& what) {
  SCOPED_TRACE("playing back: " + what);
  FirstHourState::Playback playback;
  playback.what = what;
  playback.takeExpected = takeExpected;
  playback.play = Clock::now();
  Acceptance::ClickButton(window, "play button");
  ASSERT_TRUE(PositionMoves(window)) << "Play did not start the pattern";
  // Lit while it plays (on each beat at least, when it flashes the beat).
  EXPECT_TRUE(LightComesOn(window, "Play")) << "the Play light stays dark while the pattern plays";
  HoldUntil(playback.play + length);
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
    ASSERT_TRUE(PositionMoves(window)) << "Play did not start the take";
    // The beat is counted from where the LCD shows the transport rolling (a busy machine may start
    // it late; a pad pressed in the count-in is not recorded).
    const Clock::time_point play = Clock::now();
    for (std::size_t i = 0; i < std::size(kTakePads); ++i) {
      HoldUntil(play + kCountIn + kBeat + static_cast<int>(i) * kBeat);
      const char key[2] = {AComputerKeyboard::kPadKeys[kTakePads[i]], 0};
      state.takePads.push_back(kTakePads[i]);
      state.takePresses.push_back(Clock::now());
      window.KeyDown(key);
      Hold(100ms);
      window.KeyUp(key);
    }
    Hold(kBeat);
    Acceptance::ClickButton(window, "stop button");
    ASSERT_TRUE(PositionStands(window)) << "Stop did not end the take";
    Acceptance::Key(window, "0", nullptr, kTap);
    Acceptance::Key(window, "r", "Control_L", kTap);
    ASSERT_TRUE(LightGoesOut(window, "Record")) << "Ctrl+R did not disarm Record";
  }
  PlaysBack(window, state, 3000ms, true, "the take");
}

// Step 4: Undo takes the take back (the pattern plays nothing), Undo again brings it back.
void UndoesAndRedoesTheTake(ProgramRun& run, FirstHourState& state) {
  SCOPED_TRACE("step 4, undo");
  ProgramWindow& window = run.Window();
  // The user's pause between the key and Play: the firmware takes the keys in order.
  Acceptance::Key(window, "z", "Control_L", kTap);
  Hold(500ms);
  PlaysBack(window, state, 3000ms, false, "after Undo");
  if (::testing::Test::HasFatalFailure()) return;
  Acceptance::Key(window, "z", "Control_L", kTap);
  Hold(500ms);
  PlaysBack(window, state, 3000ms, true, "after the second Undo");
}

// The take as the saved pattern file holds it.
struct SavedTake {
  std::vector<int> pads, ticks;  // in time order
  int quantization = -1;
  int ticksPerQuarter = 0;
  float tempo = 0.0f;
  std::string kit;  // the kit file's name
};

std::optional<SavedTake> ReadTake(const std::filesystem::path& file, std::string& reason) {
  TiXmlDocument document;
  if (!LoadXmlFile(document, file) || document.RootElement() == nullptr) {
    reason = "the file does not read as XML";
    return std::nullopt;
  }
  const APattern pattern(document.RootElement(), false);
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
  state.takeTicks = take->ticks;
  EXPECT_EQ(take->kit, "Electro Kit") << "the kit chosen is not the factory kit";
  ASSERT_EQ(take->quantization, 4) << "the new pattern's track 1 quantizes to 1/16";
  state.quantizeTicks = take->ticksPerQuarter / 4;
  ASSERT_EQ(take->pads, state.takePads) << "the pattern does not hold the pads pressed, in order";
  const double ticksPerSecond = take->tempo / 60.0 * take->ticksPerQuarter;
  for (std::size_t i = 0; i < take->ticks.size(); ++i) {
    SCOPED_TRACE("note " + std::to_string(i) + ", pad " + std::to_string(take->pads[i]));
    EXPECT_EQ(take->ticks[i] % state.quantizeTicks, 0) << "tick " << take->ticks[i] << " is off the grid";
    const double pressed =
        std::chrono::duration<double>(state.takePresses[i] - state.takePresses[0]).count() * ticksPerSecond;
    // Two presses may land a grid step further apart than pressed by the rounding alone; the X
    // server's delivery of the keys on a busy machine adds a few tens of milliseconds each way.
    EXPECT_NEAR(take->ticks[i] - take->ticks[0], pressed, state.quantizeTicks + 0.075 * ticksPerSecond);
  }
}

// Steps 3 and 4 once the sound is there: each playback heard where the file puts the take's notes,
// nothing after the first Undo, the same again after the second. The file's frames are tied to the
// wall clock by the first pad press of step 2 (its onset), which puts a playback's window within
// the press latencies of where it was played.
void PlaybacksWereHeard(const Heard& sound, const std::vector<std::size_t>& onsets, FirstHourState& state) {
  SCOPED_TRACE("steps 3 and 4, the take heard");
  ASSERT_FALSE(onsets.empty());
  ASSERT_FALSE(state.padPresses.empty());
  ASSERT_EQ(state.takeTicks.size(), state.takePads.size()) << "the take's file was not read";
  const auto frameAt = [&](Clock::time_point t) {
    return static_cast<double>(onsets[0]) +
           std::chrono::duration<double>(t - state.padPresses[0]).count() * static_cast<double>(sound.rate);
  };
  const double framesPerTick = 60.0 / (state.tempo * state.ticksPerQuarter) * sound.rate;
  const double slack = 0.15 * sound.rate;  // the latency of the tying press and of the Play click
  std::optional<std::vector<double>> first;
  for (const FirstHourState::Playback& playback : state.playbacks) {
    SCOPED_TRACE("playback " + playback.what);
    const double from = frameAt(playback.play) - slack, to = frameAt(playback.stop) + slack;
    std::vector<double> heard;
    std::string timeline;
    for (std::size_t onset : onsets)
      if (static_cast<double>(onset) >= from && static_cast<double>(onset) < to) {
        heard.push_back(static_cast<double>(onset));
        timeline += " " + std::to_string((static_cast<double>(onset) - frameAt(playback.play)) / sound.rate);
      }
    if (!playback.takeExpected) {
      EXPECT_TRUE(heard.empty()) << "the pattern still plays notes (s after Play):" << timeline;
      continue;
    }
    ASSERT_EQ(heard.size(), state.takeTicks.size())
        << "one onset per note of the take (s after Play):" << timeline;
    // The first note where its tick lies after Play (the click's latency aside), the others at
    // their ticks' distance from it, to a block.
    EXPECT_NEAR(heard[0] - frameAt(playback.play), state.takeTicks[0] * framesPerTick, 2 * slack) << timeline;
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
  {
    ProgramRun run(display.Name(), state.home, "first-hour");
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
  }
  {
    // What the driver heard of this run, from the start to the quit (a second run writes its own).
    const Heard sound = Heard::Read(state.heard);
    ASSERT_TRUE(sound.valid) << "the fake driver wrote no stereo WAV file at " << state.heard;
    EXPECT_EQ(sound.rate, kRate);
    const std::vector<std::size_t> onsets = Acceptance::Onsets(sound);
    PadsWereHeard(sound, onsets, state);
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
