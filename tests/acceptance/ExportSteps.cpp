// The export step of the first hour: through the panel only (the Export button, the soft keys on
// the LCD, the data wheel's key, Record and Play, the Exit button), checked by the files the
// program writes.
#include "tests/acceptance/ExportSteps.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <tinyxml.h>
#include <tinyxml2.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cmath>
#include <cstring>
#include <iterator>
#include <set>
#include <string>
#include <thread>

#include "documents/APattern.h"
#include "lcd/AScreen.h"
#include "storage/AXmlFileReader.h"
#include "tests/panel/PanelTestSupport.h"

namespace Acceptance {

PatternNotes PatternNotes::Read(const std::filesystem::path& file, std::string* reason) {
  PatternNotes notes;
  TiXmlDocument document;
  const TiXmlElement* root = nullptr;
  if (LoadXmlFile(document, file)) root = document.RootElement();
  if (root == nullptr || root->ValueStr() != APattern::RootElementName()) {
    if (reason != nullptr) *reason = file.string() + " is not a pattern file";
    return notes;
  }
  const APattern pattern(root, false);
  std::set<int> starts;
  for (int track = 0; track < APattern::kTrackCount; ++track) {
    std::vector<AStoredNote> stored;
    pattern.CollectTrackNotes(track, std::back_inserter(stored));
    if (stored.empty()) continue;
    notes.tracks.push_back(track);
    for (const AStoredNote& note : stored) starts.insert(note.GetStart());
  }
  notes.startTicks.assign(starts.begin(), starts.end());
  notes.tempo = pattern.GetTempo();
  notes.ticksPerQuarter = pattern.GetTicksPerQuarter();
  APattern measured(pattern);
  notes.lengthTicks = measured.GetLengthTicks(false);
  return notes;
}

double PatternNotes::FrameOf(double tick, int rate) const {
  return tick * 60.0 / (static_cast<double>(tempo) * ticksPerQuarter) * rate;
}

namespace {

using namespace std::chrono_literals;
using Acceptance::kRate;
using Acceptance::kScreenTimeout;

// A sanitized build renders a bar or two of drums many times faster than real time; the time-out
// leaves room for a machine that runs eight tests at once.
constexpr auto kExportTimeout = 120s;

// The export's modes in the order the data wheel steps through them.
constexpr const char* kExportModes[] = {"Mixdown", "Live", "Tracks", "Pads"};
constexpr int kMixdownMode = 0;
constexpr int kLiveMode = 1;
constexpr int kTracksMode = 2;
// The onset finder's settings.
constexpr float kOnsetThreshold = 0.01f;
constexpr std::size_t kOnsetGap = 4410;

// A file as libsndfile reads it: its format and its frames, interleaved.
struct Sound {
  bool valid = false;
  SF_INFO info{};
  std::vector<double> samples;
  double Lsb() const {
    switch (info.format & SF_FORMAT_SUBMASK) {
      case SF_FORMAT_PCM_16:
        return 1.0 / 32768.0;
      case SF_FORMAT_PCM_24:
        return 1.0 / 8388608.0;
      default:
        return 0.0;
    }
  }
  std::size_t Frames() const { return static_cast<std::size_t>(info.frames); }
};

Sound ReadSound(const std::filesystem::path& file) {
  Sound sound;
  SNDFILE* handle = sf_open(file.c_str(), SFM_READ, &sound.info);
  if (handle == nullptr) return sound;
  sound.samples.resize(static_cast<std::size_t>(sound.info.frames * sound.info.channels));
  sound.valid = sf_readf_double(handle, sound.samples.data(), sound.info.frames) == sound.info.frames;
  sf_close(handle);
  return sound;
}

Heard AsHeard(const Sound& sound) {
  Heard heard;
  heard.valid = sound.valid && sound.info.channels == 2;
  heard.rate = sound.info.samplerate;
  if (!heard.valid) return heard;
  for (std::size_t i = 0; i + 1 < sound.samples.size(); i += 2) {
    heard.left.push_back(static_cast<float>(sound.samples[i]));
    heard.right.push_back(static_cast<float>(sound.samples[i + 1]));
  }
  return heard;
}

// The WAV files on the User pack (finished ones: a file being written has a hidden temporary name).
std::set<std::filesystem::path> WavFiles(const std::filesystem::path& home) {
  std::set<std::filesystem::path> files;
  const std::filesystem::path pack = ProgramRun::DocumentsFolder(home) / "data";
  std::error_code error;
  for (auto entry = std::filesystem::recursive_directory_iterator(pack, error);
       !error && entry != std::filesystem::recursive_directory_iterator(); entry.increment(error)) {
    const std::filesystem::path& path = entry->path();
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (entry->is_regular_file() && extension == ".wav" && path.filename().string().front() != '.')
      files.insert(path);
  }
  return files;
}

std::vector<std::filesystem::path> Added(const std::set<std::filesystem::path>& before,
                                         const std::set<std::filesystem::path>& after) {
  std::vector<std::filesystem::path> added;
  std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(added));
  return added;
}

// The export mode Export mode starts in: the one it stored when it was left last, else Mixdown.
int StoredExportMode(const std::filesystem::path& home) {
  tinyxml2::XMLDocument settings;
  if (LoadXmlFile(settings, ProgramRun::SettingsFile(home)) != tinyxml2::XML_SUCCESS) return kMixdownMode;
  const tinyxml2::XMLElement* root = settings.RootElement();
  const tinyxml2::XMLElement* element = root ? root->FirstChildElement("ExportModeController") : nullptr;
  const tinyxml2::XMLElement* mode = element ? element->FirstChildElement("ExportMode") : nullptr;
  if (mode == nullptr || mode->GetText() == nullptr) return kMixdownMode;
  for (int m = 0; m < 4; ++m)
    if (std::strcmp(mode->GetText(), kExportModes[m]) == 0) return m;
  return kMixdownMode;
}

// The panel as the user meets it.
class Panel {
 public:
  Panel(ProgramRun& run, std::filesystem::path home) : run_(run), home_(std::move(home)), layout_(PanelLayout::Get()) {}

  juce::Image Lcd() { return Capture(layout_.lcd); }
  // The soft keys' row at the LCD's foot: a page's own.
  juce::Image SoftKeyRow() { return Capture(layout_.lcd.withTrimmedTop(layout_.lcd.getHeight() * 4 / 5)); }
  juce::Image Capture(juce::Rectangle<int> onPanel) {
    return run_.Window().Capture(onPanel + run_.Window().PanelOrigin());
  }
  // A soft key is a box at the LCD's foot, touched on the LCD (this panel has no keys below it).
  void TapSoftKey(unsigned key) { Acceptance::TapSoftKey(run_.Window(), static_cast<int>(key)); }
  // One step of the data wheel: the Up key (the keyboard goes to the window the pointer clicked).
  void TurnDataWheelForward() { Key(run_.Window(), "Up"); }
  void Click(const char* name) { ClickButton(run_.Window(), name); }
  // Waits until the LCD shows something other than `before`.
  bool WaitForChange(const juce::Image& before, std::chrono::milliseconds timeout) {
    return WaitUntil([&] { return MatchingShare(Lcd(), before, 8) < 0.999; }, timeout);
  }
  // Waits until the LCD holds still (a blinking text cursor aside) for a moment.
  bool WaitForSteadyLcd(std::chrono::milliseconds timeout) {
    juce::Image last = Lcd();
    int steady = 0;
    return WaitUntil(
        [&] {
          const juce::Image now = Lcd();
          steady = MatchingShare(now, last, 8) >= 0.99 ? steady + 1 : 0;
          last = now;
          return steady >= 10;
        },
        timeout);
  }
  // The Record button's light: a lit one is red.
  bool RecordLit() {
    const juce::Image button = Capture(layout_.button("record button"));
    int red = 0;
    for (int y = 0; y < button.getHeight(); ++y)
      for (int x = 0; x < button.getWidth(); ++x) {
        const juce::Colour p = button.getPixelAt(x, y);
        if (p.getRed() > 160 && p.getGreen() < 90 && p.getBlue() < 90) ++red;
      }
    return red * 20 > button.getWidth() * button.getHeight();
  }

  // One export as a musician makes it on Export mode's page: the first soft key and the data wheel
  // choose the mode, Record arms, Play renders the takes (`takes` of them), and the name screen's
  // own proposal is kept on the User pack (its first soft key). The files it left on the User pack.
  std::vector<std::filesystem::path> Export(int fromMode, int toMode, std::size_t takes, const std::string& what) {
    SCOPED_TRACE("export " + what);
    if (!ChooseModeAndArm(fromMode, toMode, what)) return {};
    const std::set<std::filesystem::path> before = WavFiles(home_);
    const juce::Image pageKeys = SoftKeyRow();
    Click("play button");
    return NameTakes(before, pageKeys, takes, what);
  }

  // A live take: Space starts it, it plays for `playing`, `stop` ends it; then as Export, the key
  // `prefix` (a digit) typed before the proposed name. The file it left, and how long it played from
  // the start key to the stop.
  struct Take {
    std::filesystem::path file;
    std::chrono::milliseconds played{0};
  };
  Take LiveTake(int fromMode, LiveStop stop, std::chrono::milliseconds playing, const std::string& what,
                const std::string& prefix) {
    SCOPED_TRACE("live take " + what);
    if (!ChooseModeAndArm(fromMode, kLiveMode, what)) return {};
    const std::set<std::filesystem::path> before = WavFiles(home_);
    const juce::Image pageKeys = SoftKeyRow();
    const juce::Image idle = Lcd();
    PressKey("space");
    const Clock::time_point started = Clock::now();
    if (!WaitForChange(idle, kScreenTimeout)) {
      run_.WritePicture(what + "-not-started");
      ADD_FAILURE() << "Space did not start the take";
      return {};
    }
    std::this_thread::sleep_for(playing);  // the musician plays
    if (stop == LiveStop::kSpace) {
      PressKey("space");
    } else {
      Click("stop button");
    }
    const auto played = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
    const std::vector<std::filesystem::path> made = NameTakes(before, pageKeys, 1, what, prefix);
    if (made.size() != 1) return {};
    return {made.front(), played};
  }

  // Pattern mode's page drawn and settled (a black LCD before the first drawing stands still too),
  // then Export pressed: its page replaces the pattern's. The pattern's page as it was; a failure
  // and a null picture when either page did not come.
  juce::Image EnterExportMode() {
    if (!WaitUntil([&] { return IsDrawn(Lcd()); }, kScreenTimeout) || !WaitForSteadyLcd(kScreenTimeout)) {
      run_.WritePicture("pattern-page-missing");
      ADD_FAILURE() << "Pattern mode's page is not drawn";
      return {};
    }
    const juce::Image patternPage = Lcd();
    Click("export button");
    if (!WaitForChange(patternPage, kScreenTimeout) || !WaitForSteadyLcd(kScreenTimeout)) {
      run_.WritePicture("export-page-missing");
      ADD_FAILURE() << "Export mode's page did not come";
      return {};
    }
    return patternPage;
  }
  // Exit leaves Export mode for the pattern's page as it was before.
  void LeaveExportMode(const juce::Image& patternPage) {
    const juce::Image exportPage = Lcd();
    Click("exit button");
    const bool back = WaitForChange(exportPage, kScreenTimeout) && WaitForSteadyLcd(kScreenTimeout) &&
                      MatchingShare(Lcd(), patternPage, 8) >= 0.95;
    if (!back) {
      run_.WritePicture("export-not-left");
      PanelTest::WritePng(patternPage, "export-pattern-page-before");
    }
    EXPECT_TRUE(back) << "Exit did not bring back Pattern mode's page";
  }

 private:
  void PressKey(const char* keysym) { Key(run_.Window(), keysym); }

  // The first soft key and the data wheel choose the mode; Record arms (its light comes on).
  bool ChooseModeAndArm(int fromMode, int toMode, const std::string& what) {
    TapSoftKey(0);
    for (int mode = fromMode; mode != toMode; mode = (mode + 1) % 4) {
      const juce::Image shown = Lcd();
      TurnDataWheelForward();
      if (!WaitForChange(shown, kScreenTimeout)) {
        run_.WritePicture(what + "-mode-unchanged");
        ADD_FAILURE() << "the data wheel did not step the export mode on from " << kExportModes[mode];
        return false;
      }
    }
    if (!RecordLit()) Click("record button");
    if (!WaitUntil([&] { return RecordLit(); }, kScreenTimeout)) {
      run_.WritePicture(what + "-not-armed");
      ADD_FAILURE() << "Record did not arm the export (its light stayed off)";
      return false;
    }
    return true;
  }

  // Waits for the `takes` takes and the name screen after them, keeps the screen's own proposal (after
  // the key `prefix`, when given) on the User pack and waits for the final files and Export mode's
  // page. The files made, none on failure.
  std::vector<std::filesystem::path> NameTakes(const std::set<std::filesystem::path>& before,
                                               const juce::Image& pageKeys, std::size_t takes,
                                               const std::string& what, const std::string& prefix = {}) {
    std::vector<std::filesystem::path> made;
    if (!WaitUntil([&] { return (made = Added(before, WavFiles(home_))).size() >= takes; }, kExportTimeout)) {
      run_.WritePicture(what + "-takes-missing");
      ADD_FAILURE() << "the export made " << made.size() << " of " << takes << " takes; the program said:\n"
                    << run_.Output();
      return {};
    }
    // The name screen follows the last take: its soft keys are the save locations.
    if (!WaitUntil([&] { return MatchingShare(SoftKeyRow(), pageKeys, 8) < 0.95; }, kScreenTimeout) ||
        !WaitForSteadyLcd(kScreenTimeout)) {
      run_.WritePicture(what + "-no-name-screen");
      ADD_FAILURE() << "no name screen after the takes";
      return {};
    }
    const std::vector<std::filesystem::path> temporary = made;
    // A key typed on the name screen goes before the proposal (the cursor stands at its start).
    if (!prefix.empty()) {
      const juce::Image proposal = Lcd();
      PressKey(prefix.c_str());
      if (!WaitForChange(proposal, kScreenTimeout) || !WaitForSteadyLcd(kScreenTimeout)) {
        run_.WritePicture(what + "-name-not-typed");
        ADD_FAILURE() << "the name screen did not take the key " << prefix;
        return {};
      }
    }
    const juce::Image nameScreen = Lcd();
    TapSoftKey(0);
    // The takes get their final names behind the wait screen; the page comes back.
    const bool named = WaitUntil(
        [&] {
          made = Added(before, WavFiles(home_));
          bool renamed = made.size() == takes;
          for (const std::filesystem::path& take : temporary)
            renamed = renamed && std::find(made.begin(), made.end(), take) == made.end();
          return renamed;
        },
        kExportTimeout);
    if (!named || !WaitForChange(nameScreen, kScreenTimeout) || !WaitForSteadyLcd(kScreenTimeout) ||
        MatchingShare(SoftKeyRow(), pageKeys, 8) < 0.9) {
      run_.WritePicture(what + "-not-finished");
      ADD_FAILURE() << "the export did not finish on Export mode's page; the User pack holds the new files "
                    << ::testing::PrintToString(made) << "; the program said:\n"
                    << run_.Output();
      return {};
    }
    return made;
  }

 private:
  ProgramRun& run_;
  std::filesystem::path home_;
  const PanelLayout& layout_;
};

// A failing check's files go to the test output beside the pictures.
void KeepForInspection(const std::vector<std::filesystem::path>& files) {
  std::error_code error;
  std::filesystem::create_directories(PanelTest::OutputFolder(), error);
  for (const std::filesystem::path& file : files)
    std::filesystem::copy_file(file, PanelTest::OutputFolder() / ("export-" + file.filename().string()),
                               std::filesystem::copy_options::overwrite_existing, error);
}

// A WAV file as a musician's other programs would open it: it reads back whole, at the program's
// rate, in stereo, in the format the Export page showed (16 bit), one pass of the pattern long.
void CheckReadsBack(const std::filesystem::path& file, const Sound& sound, const PatternNotes& notes) {
  SCOPED_TRACE(file.filename().string());
  ASSERT_TRUE(sound.valid) << file << " does not read back";
  EXPECT_EQ(sound.info.samplerate, kRate);
  EXPECT_EQ(sound.info.channels, 2);
  EXPECT_EQ(sound.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  EXPECT_GT(sound.Frames(), 0u);
  EXPECT_NEAR(static_cast<double>(sound.Frames()), notes.FrameOf(notes.lengthTicks, kRate), 1.0)
      << "one pass of the pattern, neither cut short nor running on";
}

// The frames where the mixdown must have its onsets: the notes' starts, those closer than the onset
// finder's gap to the one before counting as that one.
std::vector<double> ExpectedOnsets(const PatternNotes& notes) {
  std::vector<double> frames;
  for (int tick : notes.startTicks) {
    const double frame = notes.FrameOf(tick, kRate);
    if (frames.empty() || frame >= frames.back() + kOnsetGap) frames.push_back(frame);
  }
  return frames;
}

void CheckFiles(const std::vector<std::filesystem::path>& mixdownFiles,
                const std::vector<std::filesystem::path>& trackFiles, const PatternNotes& notes) {
  bool kept = false;
  const auto keep = [&] {
    if (kept) return;
    kept = true;
    KeepForInspection(mixdownFiles);
    KeepForInspection(trackFiles);
  };
  ASSERT_EQ(mixdownFiles.size(), 1u) << "one mixdown file";
  const Sound mixdown = ReadSound(mixdownFiles[0]);
  CheckReadsBack(mixdownFiles[0], mixdown, notes);
  if (::testing::Test::HasFatalFailure()) return keep();

  {
    SCOPED_TRACE("the mixdown's onsets");
    // Each note is rendered from its own frame (its tick at the pattern's tempo, rounded within the
    // frame); the onset finder takes the first frame whose level reaches its threshold, which the
    // first frames of a sound starting at zero may lie below. 32 frames (0.7 ms) leave room for
    // that and still catch a note that is a tick (287 frames at 96 BPM) or a block (512 frames and
    // more) late or early, or a sound where no note is.
    constexpr double kTolerance = 32.0;
    const std::vector<double> expected = ExpectedOnsets(notes);
    const std::vector<std::size_t> onsets = Onsets(AsHeard(mixdown), kOnsetThreshold, kOnsetGap);
    std::string timeline;
    for (double frame : expected) timeline += " note " + std::to_string(static_cast<long>(frame));
    timeline += ";";
    for (std::size_t onset : onsets) timeline += " onset " + std::to_string(onset);
    EXPECT_EQ(onsets.size(), expected.size()) << "one onset for each note:" << timeline;
    for (std::size_t i = 0; i < std::min(onsets.size(), expected.size()); ++i)
      EXPECT_NEAR(static_cast<double>(onsets[i]), expected[i], kTolerance) << "note " << i << ":" << timeline;
    if (::testing::Test::HasFailure()) keep();
  }

  SCOPED_TRACE("the track files against the mixdown");
  // One file for each track that holds notes, named after it.
  ASSERT_EQ(trackFiles.size(), notes.tracks.size()) << ::testing::PrintToString(trackFiles);
  std::vector<double> sum(mixdown.samples.size(), 0.0);
  bool complete = true;
  for (int track : notes.tracks) {
    const std::string suffix = "Track" + std::to_string(track + 1) + ".wav";
    const auto file = std::find_if(trackFiles.begin(), trackFiles.end(), [&](const std::filesystem::path& f) {
      const std::string name = f.filename().string();
      return name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
    });
    if (file == trackFiles.end()) {
      ADD_FAILURE() << "no file ends in " << suffix << " among " << ::testing::PrintToString(trackFiles);
      complete = false;
      continue;
    }
    const Sound sound = ReadSound(*file);
    CheckReadsBack(*file, sound, notes);
    if (!sound.valid || sound.samples.size() != sum.size()) {
      complete = false;
      continue;
    }
    for (std::size_t i = 0; i < sum.size(); ++i) sum[i] += sound.samples[i];
  }
  if (!complete) return keep();
  // Each file holds its frames rounded to its format (half an LSB off at most): the rounded tracks
  // summed lie within half an LSB per track, plus the mixdown's own half, of the rounded mixdown.
  // With one track that is one LSB; the files are rendered by the same engine from the same notes.
  const double tolerance = (0.5 * static_cast<double>(notes.tracks.size()) + 0.5) * mixdown.Lsb();
  std::size_t worst = 0;
  for (std::size_t i = 0; i < sum.size(); ++i)
    if (std::abs(sum[i] - mixdown.samples[i]) > std::abs(sum[worst] - mixdown.samples[worst])) worst = i;
  ::testing::Test::RecordProperty("track_sum_worst_lsb",
                                  static_cast<int>(std::abs(sum[worst] - mixdown.samples[worst]) / mixdown.Lsb()));
  EXPECT_LE(std::abs(sum[worst] - mixdown.samples[worst]), tolerance)
      << "frame " << worst / 2 << ", channel " << worst % 2 << ": the tracks sum to " << sum[worst]
      << ", the mixdown holds " << mixdown.samples[worst];
  if (::testing::Test::HasFailure()) keep();
}

}  // namespace

void ExportsThePatternAsMixdownAndPerTrack(ProgramRun& run, const std::filesystem::path& home,
                                          const PatternNotes& notes) {
  ASSERT_TRUE(notes.Valid()) << "the pattern's notes were not read";
  ASSERT_FALSE(notes.startTicks.empty()) << "an empty pattern cannot be exported";
  Panel panel(run, home);
  const juce::Image patternPage = panel.EnterExportMode();
  if (patternPage.isNull()) FAIL() << "Export mode could not be entered from Pattern mode";
  const int storedMode = StoredExportMode(home);

  const std::vector<std::filesystem::path> mixdown = panel.Export(storedMode, kMixdownMode, 1, "mixdown");
  if (::testing::Test::HasFatalFailure()) return;
  const std::vector<std::filesystem::path> tracks =
      panel.Export(kMixdownMode, kTracksMode, notes.tracks.size(), "tracks");
  if (::testing::Test::HasFatalFailure()) return;

  panel.LeaveExportMode(patternPage);

  CheckFiles(mixdown, tracks, notes);
}

void ExportsLiveTakes(ProgramRun& run, const std::filesystem::path& home,
                      const std::vector<LiveStop>& stops) {
  // Long enough for the pattern's first notes, short enough for a loaded machine.
  constexpr auto kPlaying = std::chrono::milliseconds(2000);
  // The take runs from the moment the program takes the start key to the moment it takes the stop;
  // each is a little later than the key was sent, by what the window system and the queue take.
  constexpr double kLatitudeSeconds = 1.0;
  Panel panel(run, home);
  const juce::Image patternPage = panel.EnterExportMode();
  if (patternPage.isNull()) FAIL() << "Export mode could not be entered from Pattern mode";
  int mode = StoredExportMode(home);
  int takes = 0;
  for (const LiveStop stop : stops) {
    const std::string what = stop == LiveStop::kSpace ? "space" : "stop-button";
    SCOPED_TRACE("stopped with " + what);
    // Each take its own name: the proposal is the pattern's name for every one of them.
    const Panel::Take take = panel.LiveTake(mode, stop, kPlaying, what, std::to_string(++takes));
    if (::testing::Test::HasFatalFailure() || take.file.empty()) return;
    mode = kLiveMode;
    const Sound sound = ReadSound(take.file);
    ASSERT_TRUE(sound.valid) << take.file << " does not read back";
    EXPECT_EQ(sound.info.samplerate, kRate);
    EXPECT_EQ(sound.info.channels, 2);
    const double seconds = static_cast<double>(sound.Frames()) / kRate;
    const double played = std::chrono::duration<double>(take.played).count();
    EXPECT_GT(seconds, played - kLatitudeSeconds) << "the take is cut short";
    EXPECT_LT(seconds, played + kLatitudeSeconds) << "the take runs on past its stop";
    double peak = 0.0;
    for (double sample : sound.samples) peak = std::max(peak, std::abs(sample));
    EXPECT_GT(peak, kOnsetThreshold) << "the take is silent";
    if (::testing::Test::HasFailure()) KeepForInspection({take.file});
  }
  panel.LeaveExportMode(patternPage);
}

}  // namespace Acceptance
