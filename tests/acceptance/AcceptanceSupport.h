// The acceptance tests drive the real program as a user does. This is what they stand on:
// - a virtual X display of their own (other tests' windows carry the same title and sit at the
//   same place, and would take clicks and spoil pictures);
// - the program started from its build folder with a fresh home folder (so the factory content and
//   the first-run state are what a new user gets) and the fake driver chosen in the user's engine
//   preferences, writing what it renders to a WAV file the test reads afterwards;
// - the window found by its title, clicks and keys through XTEST, pictures through XGetImage;
// - the panel's places taken from the panel's own layout (a view built in this process), not
//   written down here a second time;
// - what was heard: the WAV file read back with libsndfile and its onsets.
// Every wait has a time-out; a failing step leaves the window's picture in the test output.
#pragma once

#include <sys/types.h>

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace Acceptance {

using Clock = std::chrono::steady_clock;

// How long the program may take, a sanitized build on a machine busy with other tests: to show its
// panel, to show on the LCD what a key or click asked for (a page change, a kit loading, a file
// written), and to quit.
inline constexpr std::chrono::seconds kStartTimeout{30};
inline constexpr std::chrono::seconds kScreenTimeout{20};
inline constexpr std::chrono::seconds kQuitTimeout{60};

// The program's rate (its settings' default), and the fake driver's block (the engine preferences'
// default buffer size).
inline constexpr int kRate = 44100;
inline constexpr std::size_t kBlockFrames = 512;

// A process started with its own environment; killed (and reaped) if still running at the end, and
// killed when the test process ends without getting there.
class ChildProcess {
 public:
  // argv[0] is the executable; stdout and stderr go to `output` (or stay the test's when empty).
  ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
               const std::filesystem::path& output);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t Pid() const { return pid_; }
  bool Started() const { return pid_ > 0; }
  // The exit code once it has ended (a signal gives 128 + its number); nothing on time-out.
  std::optional<int> WaitForExit(std::chrono::milliseconds timeout);
  bool HasExited();
  void Kill(int signal);

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// An Xvfb server of its own, 1280 x 1024 x 24, for one test.
class VirtualDisplay {
 public:
  VirtualDisplay();
  ~VirtualDisplay();
  // ":N", empty when the server did not start.
  const std::string& Name() const { return name_; }

 private:
  std::unique_ptr<ChildProcess> server_;
  std::string name_;
};

// The program's top-level window on a display, and what a user does to it.
class ProgramWindow {
 public:
  explicit ProgramWindow(const std::string& displayName);
  ~ProgramWindow();
  ProgramWindow(const ProgramWindow&) = delete;
  ProgramWindow& operator=(const ProgramWindow&) = delete;

  bool IsOpen() const { return display_ != nullptr; }
  // Looks for the mapped top-level window titled "Tamboro Virtual"; true once it is there.
  bool Find();
  bool IsMapped();
  // The window's place and size on the screen (after Find).
  juce::Rectangle<int> Bounds();
  // The titles of the other mapped top-level windows (alerts, dialogs).
  std::vector<std::string> OtherWindows();
  // Their places on the screen (a menu's popup has no title).
  std::vector<juce::Rectangle<int>> OtherWindowBounds();
  // Where the front panel's (0, 0) is on the screen: centred between the side borders, resting on
  // the bottom border.
  juce::Point<int> PanelOrigin();
  // The panel's rectangle on the screen.
  juce::Rectangle<int> PanelArea();
  // The close button of the window's own title bar, on the screen.
  juce::Point<int> CloseButton();
  // The title of the menu bar's first menu (File), on the screen.
  juce::Point<int> FirstMenu();

  void Click(juce::Point<int> screen);
  void Press(juce::Point<int> screen);
  void Release();
  // A key by its X keysym name ("a", "space").
  void KeyDown(const char* keysym);
  void KeyUp(const char* keysym);
  // The screen's pixels in the rectangle.
  juce::Image Capture(juce::Rectangle<int> screen);

 private:
  void* display_ = nullptr;
  unsigned long window_ = 0;
};

// Places on the front panel, from its layout (relative to the panel's top-left corner).
struct PanelLayout {
  juce::Rectangle<int> lcd;
  std::vector<juce::Rectangle<int>> pads;            // 0..12
  // By its component name; a control that carries a light also by "light " + the light's name
  // ("light freak"): the labelled keys all share one component name.
  std::function<juce::Rectangle<int>(const juce::String&)> button;
  // The pads, buttons and knobs outside the LCD: what the panel's controls draw themselves. The
  // rest shows the skin, which the program reads from the factory pack and this layout has not.
  std::vector<juce::Rectangle<int>> controls;
  juce::Image picture;                                // the panel as it draws itself at rest, unskinned
  static const PanelLayout& Get();
};

// --- What a user does on the panel, through the window -----------------------------------------
// Each action ends with the user's own pace before the next (60 ms): a key or click the X server has
// not delivered yet must not overtake the next one. It is not a wait for the program.

// A key by its X keysym name, held down for `held`, with a modifier ("Control_L", "Shift_L") held
// around it when one is given.
void Key(ProgramWindow& window, const char* keysym, const char* modifier = nullptr,
         std::chrono::milliseconds held = std::chrono::milliseconds(0));
// The text typed on the computer keyboard (letters, digits; capitals with Shift).
void TypeText(ProgramWindow& window, const std::string& text);
// A click on a panel button by its component name (a failure when the panel has none).
void ClickButton(ProgramWindow& window, const char* name);
// The LCD on the screen, and what it shows now.
juce::Rectangle<int> LcdOnScreen(ProgramWindow& window);
juce::Image CaptureLcd(ProgramWindow& window);
// A click on a point of the LCD (LCD pixels): the LCD's touch path taps the field or soft key there.
void TouchLcd(ProgramWindow& window, juce::Point<int> lcdPoint);
// A tap on soft key 0..3, where every page places it at the LCD's foot.
void TapSoftKey(ProgramWindow& window, int key);

// A panel light's pictures: the pixels where its lit and dark pictures differ, in panel
// coordinates (from the panel's own drawing of the button that carries it).
struct LightProbes {
  juce::Rectangle<int> area;  // the button, on the panel
  std::vector<juce::Point<int>> points;
  std::vector<juce::Colour> lit, dark;

  // The button's pictures lit and dark; or, `held`, held down (as "lit") and at rest: a button held
  // by the mouse shows its pressed picture, lit or not, once the program has taken the press.
  static LightProbes Of(const std::string& ledName, bool held = false);
  // The share of the probes that show the lit colour (nearer to it than to the dark one) in a
  // capture of the panel.
  double LitShare(const juce::Image& panel) const { return LitShare(panel, {}); }
  // The same, on the window.
  double LitShare(ProgramWindow& window) const;
  bool Lit(ProgramWindow& window) const { return LitShare(window) >= 0.9; }
  bool Dark(ProgramWindow& window) const { return LitShare(window) <= 0.1; }

 private:
  double LitShare(const juce::Image& picture, juce::Point<int> origin) const;
};
// Each light's probes by its name ("Record", "pad4"), read from the panel once.
const LightProbes& Light(const std::string& ledName, bool held = false);

// The share of pixels of `a` that equal `b`'s within `tolerance` per channel (same sizes).
double MatchingShare(const juce::Image& a, const juce::Image& b, int tolerance,
                     std::optional<juce::Rectangle<int>> leaveOut = std::nullopt);
// The same, counting only the pixels inside `areas`.
double MatchingShareWithin(const juce::Image& a, const juce::Image& b, int tolerance,
                           const std::vector<juce::Rectangle<int>>& areas);

// One run of the program, as a new user starts it.
class ProgramRun {
 public:
  // `home`: a folder of its own (a second run may reuse the first one's).
  ProgramRun(const std::string& displayName, const std::filesystem::path& home, const std::string& step);
  ~ProgramRun();

  // Writes the user's engine preferences: the fake driver, writing to `heard`. Before Start.
  static void ChooseFakeDriver(const std::filesystem::path& home, const std::filesystem::path& heard);

  // "NAME=value" added to what the program inherits (a test hook's variable). Before Start.
  void AddEnvironment(const std::string& variable) { extraEnvironment_.push_back(variable); }

  bool Start();
  // Waits for the window; false (with the program's output in the failure) on time-out.
  bool WaitForWindow(std::chrono::seconds timeout);
  ProgramWindow& Window() { return *window_; }
  ChildProcess& Process() { return *process_; }
  // The program's standard output and error so far.
  std::string Output() const;
  // Writes the window's picture to the test output as "<step>-<what>.png".
  void WritePicture(const std::string& what);

  static std::filesystem::path DocumentsFolder(const std::filesystem::path& home);
  static std::filesystem::path SettingsFile(const std::filesystem::path& home);

 private:
  std::string display_;
  std::filesystem::path home_;
  std::string step_;
  std::filesystem::path output_;
  std::vector<std::string> extraEnvironment_;
  std::unique_ptr<ChildProcess> process_;
  std::unique_ptr<ProgramWindow> window_;
};

// What the fake driver wrote: 44.1 kHz stereo, as floats.
struct Heard {
  bool valid = false;
  int rate = 0;
  std::vector<float> left, right;
  static Heard Read(const std::filesystem::path& file);
  std::size_t Frames() const { return left.size(); }
  float Peak(std::size_t from, std::size_t to) const;
};

// Frames at which a sound starts: the level reaches the threshold and at least twice what it was
// in the 12 ms before (a new hit over one still ringing counts); onsets closer than `minimumGap`
// frames to the last one are one.
std::vector<std::size_t> Onsets(const Heard& heard, float threshold = 0.01f, std::size_t minimumGap = 4410);

// The text in lower case: file references compare without their case.
std::string Lower(std::string text);

// A copy of the file in the test output folder under `name`, for a developer to look at or listen to.
void KeepForInspection(const std::filesystem::path& file, const std::string& name);

// Whether the process runs (a zombie that nobody has reaped yet does not).
bool ProcessRuns(pid_t pid);

// Polls the condition until it holds or the time is up.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

// True once something is drawn in the picture: before the program's first drawing the LCD is black,
// and a black LCD stands as still as a settled page.
bool IsDrawn(const juce::Image& picture);

// Waits until the panel's controls look as the panel draws them (90 % of their pixels; lights and
// knobs may differ a little, the skin around them is the factory pack's and not compared). The
// share seen last goes to `share`.
bool WaitForThePanel(ProgramWindow& window, std::chrono::milliseconds timeout, double* share = nullptr);

// The fixture of a test that starts the program: a display of its own, a fresh home folder, and the
// fake driver writing what it renders to `heard` (a run may choose another file before it starts).
class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override;

  VirtualDisplay display;
  TestSupport::TempDir scratch;
  const std::filesystem::path home = scratch.path() / "home";
  const std::filesystem::path heard = scratch.path() / "heard.wav";
};

}  // namespace Acceptance
