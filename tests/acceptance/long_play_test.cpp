// A minute of dense playing through the real program: a pattern of sixteen notes per beat on
// eight tracks of a factory kit, with every effect bus on, played through the fake driver. The
// program must play every note without a gap in the sound, stay clean under the sanitizers and not
// grow while it plays. How fast it renders follows the machine's load: the blocks over their time
// budget, late or slower than real time are shown as figures (and in the test's properties), and
// the engine's speed is measured by bench_engine_cycle.
//
// The pattern is the user's own, written beforehand into the User pack with the pattern
// document's writer, and the settings name it as the last pattern, as after an earlier session:
// the program opens on it. The rest is done as a user does: the bus keys and the space bar.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "documents/ANoteEvent.h"
#include "documents/APattern.h"
#include "factory/FactoryKits.h"
#include "modes/sequencing/APatternModeController.h"
#include "storage/AHardwareFile.h"
#include "storage/AHardwareFileManager.h"
#include "storage/StorageXml.h"
#include "tests/acceptance/AcceptanceSupport.h"
#include "tests/panel/PanelTestSupport.h"

namespace {

using namespace std::chrono_literals;
using Acceptance::Clock;
using Acceptance::Heard;
using Acceptance::kBlockFrames;
using Acceptance::KeepForInspection;
using Acceptance::kQuitTimeout;
using Acceptance::kStartTimeout;
using Acceptance::PanelLayout;
using Acceptance::ProgramRun;

constexpr auto kPlayTime = 60s;
constexpr auto kSettling = 5s;  // memory is compared with what the program holds after this much play
constexpr double kMemoryTolerance = 0.10;

// The pattern: eight kit tracks, sixteen notes per beat (1/64 notes in 4/4 at 96 ticks per quarter
// note), one bar at 120 bpm, looping.
constexpr int kDenseTracks = 8;
constexpr int kTicksPerQuarter = 96;
constexpr int kNotesPerBeat = 16;
constexpr int kNoteTicks = kTicksPerQuarter / kNotesPerBeat;
constexpr int kSixtyFourthCode = 8;  // the track quantization of 1/64 notes
constexpr float kDenseTempo = 120.0f;
constexpr const char* kPatternPath = "patterns\\Long Play.qdpt";
constexpr const char* kPatternFile = "patterns/Long Play.qdpt";
// Where the program keeps the settings document's parts (the root's name is not read back).
constexpr const char* kSettingsRoot = "SimTamboroSettings";

// The effect buses' lights (and keys): Freak, Delay, Reverb, Bang.
constexpr const char* kBusLights[] = {"freak", "delay", "reverb", "compEq"};
constexpr int kLitPixels = 20;

// What the sound must show while the pattern plays: a note every 31 ms on each track.
constexpr float kAudible = 0.01f;
constexpr float kSilent = 0.001f;
constexpr std::size_t kLongestQuiet = 4410;  // 100 ms
constexpr long kExpectedBlocks =
    std::chrono::duration_cast<std::chrono::seconds>(kPlayTime).count() * 44100 / kBlockFrames;

std::filesystem::path UserData(const std::filesystem::path& home) { return ProgramRun::DocumentsFolder(home) / "data"; }

// The pattern, written as the program writes a pattern file.
void WriteDensePattern(const std::filesystem::path& home) {
  APattern pattern;
  pattern.SetTicksPerQuarter(kTicksPerQuarter);
  pattern.SetTempo(kDenseTempo, false);
  const AHardwareFile kit(FactoryKits::kAnalogKit, GetFactoryFilesystem());
  for (int track = 0; track < kDenseTracks; ++track) {
    pattern.SetTrackKitFile(track, kit);
    pattern.SetTrackBarLength(track, 1, false);
    pattern.SetTrackQuantization(track, kSixtyFourthCode, false);
    // A pad of its own on each track, an accent on every beat.
    for (int tick = 0; tick < 4 * kTicksPerQuarter; tick += kNoteTicks) {
      const float volume = tick % kTicksPerQuarter == 0 ? 0.6f : 0.35f;
      ANoteEvent note(track, volume, tick, ANoteEvent::kNoTick, 0, kNoteTicks);
      pattern.GetTrack(track).AddNote(note, false);
    }
  }
  pattern.SetFile(AHardwareFile(kPatternPath, MakeUserFilesystem(UserData(home).string())), false);
  TiXmlElement root(APattern::RootElementName());
  APattern::WriteXml(&root, pattern);
  TiXmlDocument document;
  document.InsertEndChild(root);
  std::string error;
  std::filesystem::create_directories((UserData(home) / kPatternFile).parent_path());
  ASSERT_TRUE(SaveXmlDocumentAtomically(document, UserData(home) / kPatternFile, &error)) << error;
}

// The settings of an earlier session that ended on the pattern.
void MakeItTheLastPattern(const std::filesystem::path& home) {
  TiXmlElement last(APatternModeController::kLastPatternElement);
  AHardwareFile::WriteXml(&last, AHardwareFile(kPatternPath, MakeUserFilesystem(UserData(home).string())));
  TiXmlElement mode(APatternModeController::kSettingsElement);
  mode.InsertEndChild(last);
  TiXmlElement root(kSettingsRoot);
  root.InsertEndChild(mode);
  TiXmlDocument document;
  document.InsertEndChild(root);
  std::string error;
  std::filesystem::create_directories(ProgramRun::SettingsFile(home).parent_path());
  ASSERT_TRUE(SaveXmlDocumentAtomically(document, ProgramRun::SettingsFile(home), &error)) << error;
}

// The program inherits this process's sanitizer options (see ProgramRun); they are read by the
// program's sanitizer when it starts, this process's own read them long ago.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedVariable() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// AddressSanitizer holds freed memory back from reuse (256 MB by default) so that a use after free
// is caught: a program that allocates and frees while it plays grows by that quarantine, by design.
// A small one keeps the check on the program's own memory; use-after-free is still caught within it.
std::string ProgramSanitizerOptions() {
  const char* inherited = std::getenv("ASAN_OPTIONS");
  std::string options = inherited != nullptr ? inherited : "";
  if (!options.empty()) options += ":";
  return options + "quarantine_size_mb=16:thread_local_quarantine_size_kb=256";
}

// The process's resident memory in kB (VmRSS); nothing once it has gone.
std::optional<long> ResidentKilobytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return std::nullopt;
}

// The numbers of every line of the output that matches, line by line.
std::vector<std::vector<long>> Counts(const std::string& output, const std::string& pattern) {
  std::vector<std::vector<long>> lines;
  const std::regex expression(pattern);
  for (auto found = std::sregex_iterator(output.begin(), output.end(), expression); found != std::sregex_iterator();
       ++found) {
    std::vector<long> counts;
    for (std::size_t i = 1; i < found->size(); ++i) counts.push_back(std::stol((*found)[i].str()));
    lines.push_back(counts);
  }
  return lines;
}

// The user's timing: how long the pattern plays.
void Wait(Clock::duration time) { std::this_thread::sleep_for(time); }

class LongPlay : public Acceptance::ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    if (HasFatalFailure()) return;
    WriteDensePattern(home);
    MakeItTheLastPattern(home);
  }
};

// The pixels of a key's light that shine: its amber, bright red and little blue. An unlit light
// is a dark brown.
int ShiningPixels(Acceptance::ProgramWindow& window, const juce::Rectangle<int>& key) {
  const juce::Image picture = window.Capture(key + window.PanelOrigin());
  int shining = 0;
  for (int y = 0; y < picture.getHeight(); ++y)
    for (int x = 0; x < picture.getWidth(); ++x) {
      const juce::Colour c = picture.getPixelAt(x, y);
      if (c.getRed() > 200 && c.getGreen() > 100 && c.getBlue() < 100) ++shining;
    }
  return shining;
}

TEST_F(LongPlay, SixteenNotesPerBeatOnEightTracksWithTheEffectBusesOnForAMinute) {
  const PanelLayout& layout = PanelLayout::Get();
  long residentAfterSettling = 0, residentAtTheEnd = 0;
  Clock::duration played{};
  std::string output;
  {
    const ScopedVariable sanitizer("ASAN_OPTIONS", ProgramSanitizerOptions());
    ProgramRun run(display.Name(), home, "long-play");
    ASSERT_TRUE(run.Start()) << "the program or the display connection could not be started";
    ASSERT_TRUE(run.WaitForWindow(kStartTimeout)) << "no window; the program said:\n" << run.Output();
    Acceptance::ProgramWindow& window = run.Window();
    ASSERT_TRUE(Acceptance::WaitUntil(
        [&] {
          return Acceptance::MatchingShareWithin(window.Capture(window.PanelArea()), layout.picture, 8,
                                                 layout.controls) >= 0.9;
        },
        30s))
        << "the panel was not drawn";
    // The keyboard focus: a click on the LCD, which does nothing else at rest.
    window.Click(window.PanelOrigin() + layout.lcd.getCentre());

    {
      SCOPED_TRACE("the effect buses, switched on by their keys");
      for (const char* bus : kBusLights) {
        const juce::Rectangle<int> key = layout.button(juce::String("light ") + bus);
        ASSERT_FALSE(key.isEmpty()) << bus;
        EXPECT_EQ(ShiningPixels(window, key), 0) << "the " << bus << " bus is on before its key is pressed";
        window.Click(window.PanelOrigin() + key.getCentre());
        const bool lit = Acceptance::WaitUntil([&] { return ShiningPixels(window, key) >= kLitPixels; }, 10s);
        if (!lit) run.WritePicture(std::string("bus-") + bus);
        EXPECT_TRUE(lit) << "the " << bus << " light did not come on";
      }
    }

    // The transport keys by a click: after the bus keys were clicked, the space bar did not start
    // the transport (the keyboard focus is no longer the panel's).
    const juce::Rectangle<int> play = layout.button("play button"), stop = layout.button("stop button");
    ASSERT_FALSE(play.isEmpty() || stop.isEmpty());
    const pid_t pid = run.Process().Pid();
    const Clock::time_point start = Clock::now();
    window.Click(window.PanelOrigin() + play.getCentre());
    Wait(start + kSettling - Clock::now());
    residentAfterSettling = ResidentKilobytes(pid).value_or(0);
    Wait(start + kPlayTime - Clock::now());
    residentAtTheEnd = ResidentKilobytes(pid).value_or(0);
    window.Click(window.PanelOrigin() + stop.getCentre());
    played = Clock::now() - start;

    window.Click(window.CloseButton());
    const std::optional<int> exitCode = run.Process().WaitForExit(kQuitTimeout);
    if (!exitCode) run.WritePicture("still-running");
    output = run.Output();
    ASSERT_TRUE(exitCode.has_value()) << "the program did not end after the close button; it said:\n" << output;
    EXPECT_EQ(*exitCode, 0) << output;
  }

  // A failure leaves what the program said and what it rendered beside its pictures.
  struct KeepOnFailure {
    const std::string& output;
    const std::filesystem::path& heard;
    ~KeepOnFailure() {
      if (!::testing::Test::HasFailure()) return;
      std::ofstream(PanelTest::OutputFolder() / "long-play-output.txt") << output;
      KeepForInspection(heard, "long-play-heard.wav");
    }
  } keep{output, heard};

  {
    SCOPED_TRACE("the sanitizers");
    for (const char* report : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:",
                               "UndefinedBehaviorSanitizer", "WARNING: ThreadSanitizer"})
      EXPECT_EQ(output.find(report), std::string::npos) << output;
  }

  {
    // The engine opens its driver at start-up and again once the settings are read: when a driver
    // stops, it says what it did and the engine what its blocks did since the driver started.
    SCOPED_TRACE("overloads and late blocks, as the program counted them");
    const auto engine = Counts(output,
                               R"(Audio engine: (\d+) blocks, (\d+) over their time budget, (\d+) left silent while )"
                               R"(the engine was busy, (\d+) effect slots skipped)");
    ASSERT_FALSE(engine.empty()) << "the engine said nothing of its blocks:\n" << output;
    std::vector<long> total(4, 0);
    for (const std::vector<long>& counts : engine)
      for (std::size_t i = 0; i < total.size(); ++i) total[i] += counts[i];
    ::testing::Test::RecordProperty("engine_blocks", static_cast<int>(total[0]));
    ::testing::Test::RecordProperty("overloads", static_cast<int>(total[1]));
    ::testing::Test::RecordProperty("busy_blocks", static_cast<int>(total[2]));
    ::testing::Test::RecordProperty("effect_slots_skipped", static_cast<int>(total[3]));
    EXPECT_GT(total[0], 0) << "the engine rendered nothing";
    // A block the card needed before it was finished: late; one whose rendering used more processor
    // time than it lasts: slow. Both follow the machine's load as much as the program: figures.
    const auto drivers =
        Counts(output, R"(Fake driver: (\d+) blocks rendered for .*, (\d+) late, (\d+) slower than real time)");
    ASSERT_FALSE(drivers.empty()) << "the fake driver said nothing of its blocks:\n" << output;
    long late = 0, slow = 0;
    for (const std::vector<long>& driver : drivers) {
      late += driver[1];
      slow += driver[2];
    }
    ::testing::Test::RecordProperty("driver_blocks", static_cast<int>(drivers.back()[0]));
    ::testing::Test::RecordProperty("late_blocks", static_cast<int>(late));
    ::testing::Test::RecordProperty("slow_blocks", static_cast<int>(slow));
    std::cout << "Rendering speed: " << total[0] << " engine blocks (" << kExpectedBlocks
              << " for the time played), " << total[1] << " over their time budget, " << late << " late, "
              << slow << " slower than real time\n";
  }

  {
    SCOPED_TRACE("memory");
    ::testing::Test::RecordProperty("resident_kb_after_5s", static_cast<int>(residentAfterSettling));
    ::testing::Test::RecordProperty("resident_kb_at_60s", static_cast<int>(residentAtTheEnd));
    ASSERT_GT(residentAfterSettling, 0);
    EXPECT_LE(std::abs(residentAtTheEnd - residentAfterSettling),
              static_cast<long>(kMemoryTolerance * static_cast<double>(residentAfterSettling)))
        << "resident memory after " << std::chrono::duration_cast<std::chrono::seconds>(kSettling).count()
        << " s of play: " << residentAfterSettling << " kB, at the end: " << residentAtTheEnd << " kB";
  }

  {
    SCOPED_TRACE("what the fake driver heard");
    const Heard sound = Heard::Read(heard);
    ASSERT_TRUE(sound.valid) << "the fake driver wrote no stereo WAV file at " << heard;
    ASSERT_EQ(sound.rate, 44100);
    std::size_t first = 0;
    while (first < sound.Frames() && std::max(std::abs(sound.left[first]), std::abs(sound.right[first])) < kAudible)
      ++first;
    ASSERT_LT(first, sound.Frames()) << "nothing was heard";
    std::size_t last = sound.Frames();
    while (last > first && std::max(std::abs(sound.left[last - 1]), std::abs(sound.right[last - 1])) < kAudible)
      --last;
    const double playedSeconds = std::chrono::duration<double>(played).count();
    const double heardSeconds = static_cast<double>(last - first) / sound.rate;
    ::testing::Test::RecordProperty("heard_ms", static_cast<int>(heardSeconds * 1000));
    ::testing::Test::RecordProperty("played_ms", static_cast<int>(playedSeconds * 1000));
    // The sound lasts as long as the transport rolled, and rings on a little with the effects.
    EXPECT_GT(heardSeconds, playedSeconds - 1.0);
    EXPECT_LT(heardSeconds, playedSeconds + 10.0);

    // While the pattern plays: no value that is not a number, and never a tenth of a second quiet.
    const std::size_t playing = first + static_cast<std::size_t>((playedSeconds - 1.0) * sound.rate);
    bool finite = true;
    double energy = 0.0;
    std::size_t quietFrom = 0, quietest = 0;
    std::size_t quietRun = 0;
    for (std::size_t i = first; i < std::min(playing, sound.Frames()); ++i) {
      const float l = sound.left[i], r = sound.right[i];
      finite = finite && std::isfinite(l) && std::isfinite(r);
      energy += 0.5 * (static_cast<double>(l) * l + static_cast<double>(r) * r);
      if (std::max(std::abs(l), std::abs(r)) < kSilent) {
        if (++quietRun > quietest) {
          quietest = quietRun;
          quietFrom = i + 1 - quietRun;
        }
      } else {
        quietRun = 0;
      }
    }
    const double rms = std::sqrt(energy / static_cast<double>(std::max<std::size_t>(1, playing - first)));
    ::testing::Test::RecordProperty("rms_per_mille", static_cast<int>(rms * 1000));
    ::testing::Test::RecordProperty("longest_quiet_frames", static_cast<int>(quietest));
    EXPECT_TRUE(finite);
    EXPECT_GT(rms, kAudible) << "the pattern is not audible";
    EXPECT_LT(quietest, kLongestQuiet) << "a silence of " << quietest << " frames at "
                                       << static_cast<double>(quietFrom - first) / sound.rate << " s of play";
  }
}

}  // namespace
