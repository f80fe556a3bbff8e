#include "tests/acceptance/KeepSteps.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <thread>

#include "core/AValueTexts.h"
#include "documents/APattern.h"
#include "lcd/AImageRegistry.h"
#include "lcd/ALcdCanvas.h"
#include "lcd/ALcdGeometry.h"
#include "lcd/ALcdLock.h"
#include "lcd/ALcdPalette.h"
#include "lcd/AQuestionFrame.h"
#include "lcd/AScreen.h"
#include "lcd/screens/AAuditionPatternScreen.h"
#include "lcd/screens/AEditPatternScreen.h"
#include "storage/AFilesystem.h"
#include "storage/AHardwareFile.h"
#include "storage/AHardwareFileManager.h"
#include "storage/AXmlFileReader.h"
#include "support/TestSupport.h"
#include "tests/panel/PanelTestSupport.h"

namespace KeepSteps {
namespace {

using namespace std::chrono_literals;
using Acceptance::CaptureLcd;
using Acceptance::ClickButton;
using Acceptance::Key;
using Acceptance::kQuitTimeout;
using Acceptance::kScreenTimeout;
using Acceptance::kStartTimeout;
using Acceptance::LcdOnScreen;
using Acceptance::PanelLayout;
using Acceptance::ProgramRun;
using Acceptance::ProgramWindow;
using Acceptance::TypeText;

constexpr auto kMessageShows = 5s;  // a timed message drawn after the step that asks for it
// The page, pattern and kit rows of Pattern mode's audition screen: above the play position.
constexpr int kPatternRowsHeight = 96;
// The message frame's inner area on the LCD, which its own colour fills but for the text.
const juce::Rectangle<int> kInnerFrame(3, 32, 494, 171);
constexpr double kFrameShare = 0.85;  // pages without a frame reach 0.62 at most

std::string WithoutExtension(const std::filesystem::path& file) { return file.stem().string(); }

}  // namespace

// --- Reading patterns -----------------------------------------------------------------------------

std::filesystem::path FactoryStartPattern() {
  return std::filesystem::path(TAMBORO_DATA_DIR) / "patterns/Analog Beat.qdpt";
}

std::filesystem::path UserPack(const std::filesystem::path& home) { return ProgramRun::DocumentsFolder(home) / "data"; }

std::vector<std::filesystem::path> UserPatternFiles(const std::filesystem::path& home, const std::string& name) {
  std::vector<std::filesystem::path> found;
  const std::filesystem::path patterns = UserPack(home) / "patterns";
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(patterns, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (!it->is_regular_file() || it->path().extension() != ".qdpt") continue;
    // A category may stand before the name ("USER.Name").
    const std::string stem = WithoutExtension(it->path());
    if (stem == name || (stem.size() > name.size() && stem.compare(stem.size() - name.size(), name.size(), name) == 0 &&
                         stem[stem.size() - name.size() - 1] == '.'))
      found.push_back(it->path());
  }
  return found;
}

PatternContent ReadPattern(const std::filesystem::path& home, const std::filesystem::path& file) {
  PatternContent content;
  // The program's packs, in this process: the factory pack beside the build's program and the
  // user's data folder. A file manager of the test's own, which opens no settings.
  const TestSupport::ScopedEnv install("TAMBORO_INSTALL_DIR", TAMBORO_RUNTIME_DIR);
  const bool own = AHardwareFileManager::Instance() == nullptr;
  if (own) AHardwareFileManager::SetInstance(std::make_unique<AHardwareFileManager>());
  AHardwareFileManager& files = *AHardwareFileManager::Instance();
  files.MountVolume(UserPack(home).string(), AHardwareFileManager::Announce::No);
  const AHardwareFile reference = files.ResolvePath(file.string());
  if (reference.GetPath().empty()) {
    content.reason = file.string() + " lies on no pack";
  } else {
    APattern pattern;
    content.read = pattern.LoadFromFile(reference, &content.reason);
    content.tempo = pattern.GetTempo();
    content.kitName = pattern.GetTrackKitName(0);
    for (int track = 0; track < kTrackCount; ++track) {
      std::vector<AStoredNote> stored;
      pattern.CollectTrackNotes(track, std::back_inserter(stored));
      auto& notes = content.tracks[static_cast<std::size_t>(track)];
      for (const AStoredNote& note : stored) notes.emplace_back(note.number, note.volume, note.GetStart());
      std::sort(notes.begin(), notes.end());
    }
  }
  if (own) AHardwareFileManager::SetInstance(nullptr);
  return content;
}

// --- Driving the program --------------------------------------------------------------------------

juce::Image CapturePatternRows(ProgramWindow& window) {
  return window.Capture(LcdOnScreen(window).withHeight(kPatternRowsHeight));
}

bool ShowsQuestionFrame(const juce::Image& lcd) {
  const juce::Colour fill = GetLcdPaletteColour(AQuestionFrame::kInnerFrameFillColour);
  const juce::Rectangle<int> area = kInnerFrame.getIntersection(lcd.getBounds());
  long same = 0;
  for (int y = area.getY(); y < area.getBottom(); ++y)
    for (int x = area.getX(); x < area.getRight(); ++x) {
      const juce::Colour p = lcd.getPixelAt(x, y);
      if (std::abs(p.getRed() - fill.getRed()) <= 8 && std::abs(p.getGreen() - fill.getGreen()) <= 8 &&
          std::abs(p.getBlue() - fill.getBlue()) <= 8)
        ++same;
    }
  return !area.isEmpty() && static_cast<double>(same) / (area.getWidth() * area.getHeight()) >= kFrameShare;
}

bool WaitForNoFrame(ProgramWindow& window, std::chrono::milliseconds timeout) {
  return Acceptance::WaitUntil([&] { return !ShowsQuestionFrame(CaptureLcd(window)); }, timeout);
}

bool WaitForTheSaveMessageToPass(ProgramWindow& window) {
  // The message shows for a second after the file is written, and holds the program's firmware
  // thread meanwhile: a key or click of that second is queued before the message's own close, and
  // the message takes it, as every message takes what is not its own. So it is waited for to show
  // (on a busy machine it may come and go between two looks: then that wait just ends) and then to
  // go; the page comes back after it.
  Acceptance::WaitUntil([&] { return ShowsQuestionFrame(CaptureLcd(window)); }, kMessageShows);
  return WaitForNoFrame(window, kScreenTimeout);
}

bool WaitForStillRows(ProgramWindow& window, std::chrono::milliseconds timeout) {
  juce::Image last;
  return Acceptance::WaitUntil(
      [&] {
        if (ShowsQuestionFrame(CaptureLcd(window))) return false;
        const juce::Image now = CapturePatternRows(window);
        const bool same = last.isValid() && Acceptance::IsDrawn(now) && Acceptance::MatchingShare(now, last, 0) == 1.0;
        last = now;
        return same;
      },
      timeout);
}

juce::Image AuditionRows(ProgramRun& run) {
  ClickButton(run.Window(), "exit button");
  if (!WaitForStillRows(run.Window(), kScreenTimeout)) {
    run.WritePicture("not-settled");
    ADD_FAILURE() << "the LCD does not settle on the audition screen";
  }
  return CapturePatternRows(run.Window());
}

namespace {

// Waits until the LCD differs from `before` in more than a few pixels (a page change).
bool WaitForLcdChange(ProgramWindow& window, const juce::Image& before, juce::Rectangle<int> area,
                      std::chrono::milliseconds timeout) {
  return Acceptance::WaitUntil(
      [&] { return Acceptance::MatchingShare(window.Capture(area), before, 8) < 0.98; }, timeout);
}

}  // namespace

namespace {

// A text as the LCD toolkit draws it in a field of a page: the field's box and the pixels of its
// letters.
struct TextPicture {
  juce::Rectangle<int> area;
  std::set<std::pair<int, int>> ink;
  juce::Colour colour;
};

// Letters are drawn smoothed: their edge pixels lie near the text's colour, a little apart from one
// drawing to another.
bool NearColour(const juce::Colour& p, const juce::Colour& colour) {
  return std::abs(p.getRed() - colour.getRed()) <= 8 && std::abs(p.getGreen() - colour.getGreen()) <= 8 &&
         std::abs(p.getBlue() - colour.getBlue()) <= 8;
}

// Paints the page as the program does and takes the field's letters from the picture.
TextPicture TakeText(AScreen& page, const AScreenText& shown) {
  ALcdCanvas canvas;
  {
    const ALcdLock lock;
    page.Paint(canvas);
  }
  const juce::Image picture = canvas.GetImage();
  TextPicture made;
  const ALcdRect& r = shown.GetBounds();
  made.area = {r.x, r.y, r.width, r.height};
  made.colour = GetLcdPaletteColour(shown.GetTextColour());
  for (int y = r.y; y < r.y + r.height; ++y)
    for (int x = r.x; x < r.x + r.width; ++x)
      if (NearColour(picture.getPixelAt(x, y), made.colour)) made.ink.emplace(x, y);
  return made;
}

enum class Field {
  kBarCounter,
  kBeatCounter,
  kTempo,
  kSelectedTempo,
  kAuditionName,
  kAuditionSelectedName,
  kAuditionKit,
  kAuditionBarCounter,
  kAuditionBeatCounter
};

// The bar or the beat counter showing `text` on a pattern page, the other counter at the start.
template <typename Page>
TextPicture CounterText(bool bar, const std::string& text) {
  Page page;
  page.SetPositionText(bar ? text : "001", bar ? "01" : text);
  return TakeText(page, bar ? page.GetRows().barCounter : page.GetRows().beatCounter);
}

const TextPicture& DrawnText(Field field, const std::string& text) {
  static std::map<std::pair<Field, std::string>, TextPicture> drawn;  // the test's thread only
  const auto found = drawn.find({field, text});
  if (found != drawn.end()) return found->second;
  PanelLayout::Get();  // the framework is up once the layout is read
  std::unique_ptr<AImageRegistry> registry;
  if (AImageRegistry::Instance() == nullptr) registry = std::make_unique<AImageRegistry>();
  TextPicture made;
  if (field == Field::kAuditionKit) {
    AAuditionPatternScreen page;
    page.SetTrackInfo("1", text, true, 0, AFilesystem());
    made = TakeText(page, page.GetRows().kitName);
  } else if (field == Field::kAuditionBarCounter || field == Field::kAuditionBeatCounter) {
    made = CounterText<AAuditionPatternScreen>(field == Field::kAuditionBarCounter, text);
  } else if (field == Field::kBarCounter || field == Field::kBeatCounter) {
    made = CounterText<AEditPatternScreen>(field == Field::kBarCounter, text);
  } else if (field == Field::kAuditionName || field == Field::kAuditionSelectedName) {
    AAuditionPatternScreen page;
    page.SetName(text);
    page.SelectNameField(field == Field::kAuditionSelectedName);
    made = TakeText(page, page.GetNameBanner());
  } else {
    AEditPatternScreen page;
    page.SetTempoText(text, false);
    page.SelectTempoField(field == Field::kSelectedTempo);
    made = TakeText(page, page.GetTempo());
  }
  return drawn.emplace(std::make_pair(field, text), std::move(made)).first->second;
}

// Every letter pixel in the text's colour and next to none elsewhere in the box: another text
// differs in one of the two. Tight: a selected field is filled in the text's colour around dark
// letters, and there one other digit changes only a few hundredths of the pixels.
bool Shows(const juce::Image& lcd, const TextPicture& drawn) {
  if (drawn.ink.empty()) return false;
  std::size_t inked = 0, stray = 0;
  for (int y = drawn.area.getY(); y < drawn.area.getBottom(); ++y)
    for (int x = drawn.area.getX(); x < drawn.area.getRight(); ++x) {
      if (!NearColour(lcd.getPixelAt(x, y), drawn.colour)) continue;
      if (drawn.ink.count({x, y}) != 0) {
        ++inked;
      } else {
        ++stray;
      }
    }
  const double letters = static_cast<double>(drawn.ink.size());
  return static_cast<double>(inked) >= 0.99 * letters && static_cast<double>(stray) <= 0.01 * letters;
}

}  // namespace

bool EditPageCounterShows(const juce::Image& lcd, Counter counter, const std::string& text) {
  return Shows(lcd, DrawnText(counter == Counter::kBar ? Field::kBarCounter : Field::kBeatCounter, text));
}

bool EditPageTempoShows(const juce::Image& lcd, float tempo, bool selected) {
  return Shows(lcd, DrawnText(selected ? Field::kSelectedTempo : Field::kTempo, FormatFloatDigits(tempo, 2)));
}

bool AuditionPageNameShows(const juce::Image& lcd, const std::string& name) {
  return Shows(lcd, DrawnText(Field::kAuditionSelectedName, name)) ||
         Shows(lcd, DrawnText(Field::kAuditionName, name));
}

bool AuditionPageKitShows(const juce::Image& lcd, const std::string& kitName) {
  return Shows(lcd, DrawnText(Field::kAuditionKit, kitName));
}

bool WaitForTheLoadedPattern(ProgramWindow& window, const std::string& kitName,
                             std::chrono::milliseconds timeout) {
  return Acceptance::WaitUntil(
      [&] {
        const juce::Image lcd = CaptureLcd(window);
        return !ShowsQuestionFrame(lcd) && AuditionPageKitShows(lcd, kitName);
      },
      timeout);
}

bool WaitPastTheCountIn(ProgramWindow& window, std::chrono::milliseconds timeout) {
  return Acceptance::WaitUntil(
      [&] {
        const juce::Image lcd = CaptureLcd(window);
        return EditPageCounterShows(lcd, Counter::kBar, "001") &&
               !EditPageCounterShows(lcd, Counter::kBeat, "01") && Acceptance::IsDrawn(lcd);
      },
      timeout);
}

void RaiseTempo(ProgramRun& run, const PatternContent& shown, int beatsPerMinute) {
  SCOPED_TRACE("raise the tempo on the edit screen");
  ProgramWindow& window = run.Window();
  // From the audition screen whatever page was up: the exit button leaves an edit screen. Ctrl+E is
  // Edit or Audition as the page is when the key comes, so the key waits for the audition page.
  ClickButton(window, "exit button");
  if (!WaitForTheLoadedPattern(window, shown.kitName, kScreenTimeout)) {
    run.WritePicture("no-audition");
    FAIL() << "the audition page does not show the pattern with its kit " << shown.kitName;
  }
  const juce::Rectangle<int> rows = LcdOnScreen(window).withHeight(kPatternRowsHeight);
  const juce::Image audition = window.Capture(rows);
  Key(window, "e", "Control_L");
  if (!WaitForLcdChange(window, audition, rows, kScreenTimeout)) {
    run.WritePicture("no-edit-screen");
    FAIL() << "Ctrl+E did not show the edit screen";
  }
  // The edit screen puts its cursor on the pattern's name once it has set itself up: a key sent
  // before it settles moves a cursor that is then put back.
  ASSERT_TRUE(WaitForStillRows(window, kScreenTimeout)) << "the edit screen does not settle";
  // The cursor goes on to the track, then the BPM. The firmware turns each of these keys into a step
  // of its own, queued behind what came before: the exit button waits until the LCD shows the new
  // tempo, or it would come before the steps.
  Key(window, "Tab");
  Key(window, "Tab");
  for (int step = 0; step < beatsPerMinute; ++step) Key(window, "Up");
  const float tempo = shown.tempo + static_cast<float>(beatsPerMinute);
  if (!Acceptance::WaitUntil(
          [&] {
            const juce::Image lcd = CaptureLcd(window);
            return !ShowsQuestionFrame(lcd) && EditPageTempoShows(lcd, tempo, true);
          },
          kScreenTimeout)) {
    run.WritePicture("tempo-not-raised");
    FAIL() << "the edit screen does not show the tempo " << tempo << " on the selected BPM row";
  }
  ClickButton(window, "exit button");
}

void PlayFromTheStart(ProgramRun& run, std::chrono::milliseconds time) {
  ProgramWindow& window = run.Window();
  const auto atTheStart = [&window] {
    const juce::Image lcd = CaptureLcd(window);
    return Shows(lcd, DrawnText(Field::kAuditionBarCounter, "001")) &&
           Shows(lcd, DrawnText(Field::kAuditionBeatCounter, "01"));
  };
  // The buttons, not the space bar: space toggles by the driver's transport, which the fake driver
  // starts rolling, so that the first space would stop. While it rolls the position moves on: the
  // transport stands first, so that the seek to the start holds until Play.
  ClickButton(window, "stop button");
  Key(window, "0");
  if (!Acceptance::WaitUntil(atTheStart, kScreenTimeout)) {
    run.WritePicture("not-at-the-start");
    ADD_FAILURE() << "Stop and 0 did not bring the audition page's counters to bar 1, beat 1";
    return;
  }
  ClickButton(window, "play button");
  // The user listens from when the pattern is seen to play: on a loaded machine the click can take a
  // while to arrive, and the time it takes would be missing from what is heard.
  if (!Acceptance::WaitUntil([&] { return !atTheStart(); }, kScreenTimeout)) {
    run.WritePicture("not-playing");
    ADD_FAILURE() << "Play did not move the audition page's counters";
  }
  std::this_thread::sleep_for(time);
  ClickButton(window, "stop button");
}

// --- Step 5 ---------------------------------------------------------------------------------------

std::filesystem::path SaveUnderTypedName(ProgramRun& run, const std::filesystem::path& home, const std::string& name) {
  SCOPED_TRACE("step 5, save under a typed name");
  ProgramWindow& window = run.Window();
  const std::vector<std::filesystem::path> before = UserPatternFiles(home, name);
  EXPECT_EQ(before, std::vector<std::filesystem::path>{}) << "a pattern of that name is on the User pack already";
  const juce::Image page = CaptureLcd(window);
  Key(window, "s", "Control_L");
  if (!WaitForLcdChange(window, page, LcdOnScreen(window), kScreenTimeout)) {
    run.WritePicture("no-name-page");
    ADD_FAILURE() << "Ctrl+S showed no name page";
    return {};
  }
  // The name offered (the pattern's own with "_copy") goes; the cursor stands in the name field.
  Key(window, "Home");
  for (int i = 0; i < 30; ++i) Key(window, "Delete");
  TypeText(window, name);
  // The cursor's way from the name: the group, then the first location, which is the user's pack.
  Key(window, "Tab");
  Key(window, "Tab");
  Key(window, "Return");
  std::vector<std::filesystem::path> saved;
  const bool written = Acceptance::WaitUntil(
      [&] {
        saved = UserPatternFiles(home, name);
        return !saved.empty();
      },
      kScreenTimeout);
  if (!written) {
    run.WritePicture("not-saved");
    ADD_FAILURE() << "no pattern file named " << name << " on the User pack under " << UserPack(home)
                  << "; the program said:\n"
                  << run.Output();
    return {};
  }
  EXPECT_EQ(saved.size(), 1u) << "the pattern was saved twice";
  if (!WaitForTheSaveMessageToPass(window)) {
    run.WritePicture("message-stays");
    ADD_FAILURE() << "a message stays on the LCD after the save";
  }
  return saved.front();
}

void ExpectSavedPatternHolds(const std::filesystem::path& home, const std::filesystem::path& file,
                             const std::array<std::vector<Note>, kTrackCount>& expected, float tempo) {
  SCOPED_TRACE("step 5, the saved file read back");
  const PatternContent read = ReadPattern(home, file);
  ASSERT_TRUE(read.read) << read.reason;
  for (int track = 0; track < kTrackCount; ++track)
    EXPECT_EQ(read.tracks[static_cast<std::size_t>(track)], expected[static_cast<std::size_t>(track)])
        << "track " << track + 1;
  if (tempo > 0.0f) {
    EXPECT_FLOAT_EQ(read.tempo, tempo);
  }
}

// --- Step 6 ---------------------------------------------------------------------------------------

void QuitThroughTheCloseButton(ProgramRun& run, const std::filesystem::path& home, Answer answer) {
  SCOPED_TRACE("step 6, quit through the close button");
  ProgramWindow& window = run.Window();
  const std::filesystem::path settings = ProgramRun::SettingsFile(home);
  const auto before = std::filesystem::exists(settings) ? std::filesystem::last_write_time(settings)
                                                        : std::filesystem::file_time_type::min();
  ASSERT_FALSE(ShowsQuestionFrame(CaptureLcd(window))) << "a message is up before the quit";
  // The click is answered by the program ending or by its question. On a loaded machine a click can
  // be lost on the way through the X server (the window then stays as it was, as a user would see):
  // it is given again, as a user would.
  bool asked = false;
  for (int click = 0; click < 3; ++click) {
    window.Click(window.CloseButton());
    const bool answered = Acceptance::WaitUntil(
        [&] {
          asked = answer != Answer::kNoQuestion && ShowsQuestionFrame(CaptureLcd(window));
          return asked || run.Process().HasExited();
        },
        answer == Answer::kNoQuestion ? kQuitTimeout / 3 : kScreenTimeout);
    if (answered || ShowsQuestionFrame(CaptureLcd(window))) break;
  }
  if (answer != Answer::kNoQuestion) {
    // The question keeps the program running until it is answered.
    if (!asked) run.WritePicture("no-question");
    ASSERT_TRUE(asked) << "no save question on the LCD after the close button with unsaved work"
                       << (run.Process().HasExited() ? " (the program ended without asking)" : "");
    ASSERT_FALSE(run.Process().HasExited());
    if (answer == Answer::kSave) {
      Key(window, "Return");  // the data button: "Yes"
    } else {
      ClickButton(window, "exit button");  // "No"
    }
  }
  const std::optional<int> exitCode = run.Process().WaitForExit(kQuitTimeout);
  if (!exitCode) run.WritePicture("still-running");
  ASSERT_TRUE(exitCode.has_value()) << "the program did not end; it said:\n" << run.Output();
  EXPECT_EQ(*exitCode, 0) << run.Output();
  ASSERT_TRUE(std::filesystem::exists(settings));
  EXPECT_GT(std::filesystem::last_write_time(settings), before) << "the settings were not written at the quit";
  tinyxml2::XMLDocument document;
  EXPECT_EQ(LoadXmlFile(document, settings.string()), tinyxml2::XML_SUCCESS) << "the settings file does not read back";
}

// --- Step 7 ---------------------------------------------------------------------------------------

namespace {

// The first element of that name anywhere below the settings file's root; null when none.
const tinyxml2::XMLElement* FindSetting(const tinyxml2::XMLElement* parent, const char* name) {
  for (const tinyxml2::XMLElement* child = parent->FirstChildElement(); child != nullptr;
       child = child->NextSiblingElement()) {
    if (std::string(child->Name()) == name) return child;
    if (const tinyxml2::XMLElement* deeper = FindSetting(child, name)) return deeper;
  }
  return nullptr;
}

std::string SettingText(const std::filesystem::path& home, const char* name, const char* child) {
  tinyxml2::XMLDocument document;
  if (LoadXmlFile(document, ProgramRun::SettingsFile(home).string()) != tinyxml2::XML_SUCCESS ||
      document.RootElement() == nullptr)
    return {};
  const tinyxml2::XMLElement* element = FindSetting(document.RootElement(), name);
  if (element != nullptr && child != nullptr) element = element->FirstChildElement(child);
  return element != nullptr && element->GetText() != nullptr ? element->GetText() : "";
}

}  // namespace

std::string LastPatternInSettings(const std::filesystem::path& home) {
  return SettingText(home, "LastPattern", "FilePath");
}

std::string LastModeInSettings(const std::filesystem::path& home) { return SettingText(home, "LastMode", nullptr); }

void RestartShowsTheLastPattern(ProgramRun& run, const juce::Image& rowsBeforeQuit, const std::filesystem::path& home,
                                const std::filesystem::path& lastPatternFile) {
  SCOPED_TRACE("step 7, restart");
  const std::string last = LastPatternInSettings(home);
  EXPECT_NE(last.find(lastPatternFile.filename().string()), std::string::npos)
      << "the settings name " << last << " as the last pattern";
  const std::string mode = LastModeInSettings(home);
  EXPECT_NE(mode.find("Pattern"), std::string::npos) << "the settings name " << mode << " as the last mode";
  ASSERT_TRUE(run.Start());
  ASSERT_TRUE(run.WaitForWindow(kStartTimeout)) << "no window after the restart; the program said:\n" << run.Output();
  ProgramWindow& window = run.Window();
  double share = 0.0;
  const bool same = Acceptance::WaitUntil(
      [&] {
        share = Acceptance::MatchingShare(CapturePatternRows(window), rowsBeforeQuit, 8);
        return share >= 0.99;
      },
      kStartTimeout);
  if (!same) {
    run.WritePicture("not-where-left");
    PanelTest::WritePng(rowsBeforeQuit, "restart-expected-rows");
  }
  EXPECT_TRUE(same) << "the LCD's page, pattern and kit rows are not as before the quit (" << share * 100
                    << "% equal)";
}

void LoadThroughBrowse(ProgramRun& run, const juce::Image& rowsShown) {
  SCOPED_TRACE("step 7, load through Browse");
  ProgramWindow& window = run.Window();
  constexpr int kBrowseKey = 3;  // the audition screen's soft keys: File, Edit, New, Browse
  constexpr int kLoadKey = 2;    // Browse's: File, Edit, Load, Cancel
  const juce::Rectangle<int> rows = LcdOnScreen(window).withHeight(kPatternRowsHeight);
  TapSoftKey(window, kBrowseKey);
  if (!WaitForLcdChange(window, rowsShown, rows, kScreenTimeout)) {
    run.WritePicture("no-browse");
    FAIL() << "the Browse soft key showed no other page";
  }
  TapSoftKey(window, kLoadKey);
  double share = 0.0;
  const bool back = Acceptance::WaitUntil(
      [&] {
        share = Acceptance::MatchingShare(window.Capture(rows), rowsShown, 8);
        return share >= 0.99;
      },
      kScreenTimeout);
  if (!back) run.WritePicture("not-loaded");
  EXPECT_TRUE(back) << "after Load the LCD does not show the pattern (" << share * 100 << "% equal)";
  EXPECT_TRUE(WaitForNoFrame(window, kScreenTimeout)) << "a message stays on the LCD after the load";
}

void ExpectSameRhythm(const std::vector<std::size_t>& expected, const std::vector<std::size_t>& heard,
                      std::size_t minimum, std::size_t blockFrames) {
  SCOPED_TRACE("step 7, the saved pattern's rhythm");
  ASSERT_GE(expected.size(), minimum) << "too few onsets to compare in what was heard before";
  ASSERT_GE(heard.size(), minimum) << "too few onsets in what the loaded pattern played";
  std::string both = "\nexpected:";
  for (std::size_t onset : expected) both += " " + std::to_string(onset);
  both += "\nheard:   ";
  for (std::size_t onset : heard) both += " " + std::to_string(onset);
  const std::size_t count = std::min(expected.size(), heard.size());
  for (std::size_t i = 1; i < count; ++i) {
    const double want = static_cast<double>(expected[i] - expected[0]);
    const double got = static_cast<double>(heard[i] - heard[0]);
    EXPECT_NEAR(got, want, static_cast<double>(blockFrames)) << "onset " << i << both;
  }
}

}  // namespace KeepSteps
