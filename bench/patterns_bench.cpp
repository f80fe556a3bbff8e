// Costs of the pattern document.
//
// BM_PatternPlayback: the pattern's own work on the audio thread while the engine plays it
// through the transport with the fake driver's 256-frame blocks: 16 kit tracks at 960 ticks per
// quarter note and 240 BPM, a note on every 1/64 step of every track. The benchmark thread runs
// the engine's processing callback block after block; the time inside the pattern's Tick is
// measured (the clock reads around each call are included, so the figure is an upper bound) and
// shown per block and as a share of a block's duration, with the notes it queued, the notes it
// should have queued, and the heap allocations made inside Tick (which must be 0).
//
// BM_PatternSave / BM_PatternLoad: writing and reading a pattern file of 16 tracks x N notes,
// for N = 4,000 and 16,000.
//
// BM_SongLoadPatterns: reading a song of 64 entries over 8 pattern files and loading every
// entry's pattern.
#include <benchmark/benchmark.h>
#include <tinyxml.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "PatternLoad.h"
#include "tests/engine/sound/HeapCounter.h"
#include "core/AActiveTransport.h"
#include "documents/ABeatClock.h"
#include "documents/ADrumkit.h"
#include "documents/APattern.h"
#include "documents/ASong.h"
#include "documents/ATransport.h"
#include "engine/audio/AEngineTransport.h"
#include "engine/audio/AudioEngine.h"
#include "engine/audio/AudioEngineState.h"
#include "engine/audio/EventQueue.h"
#include "engine/audio/FakeDriver.h"
#include "engine/sound/ARefCountedObject.h"
#include "engine/sound/Sampler.h"
#include "storage/AFilesystem.h"
#include "storage/AHardwareFileManager.h"

namespace {

// Only the 256-frame block size goes into the engine's preferences; the engine itself is never
// given kPpq or kTempo directly.
constexpr std::uint32_t kBlockFrames = 256;
constexpr int kPpq = 960;
constexpr float kTempo = 240.0f;
// One 1/64 step is a sixteenth of a quarter: 960 / 16 = 60 ticks, so a 3840-tick bar holds 64
// steps per track.
constexpr int kSixtyFourth = kPpq / 16;
constexpr int kBarTicks = 4 * kPpq;

// A private home and install folder (the Factory pack the files go to), removed at the end.
class BenchFolders {
 public:
  // The env vars and the Factory identity are in place before the AHardwareFileManager instance is
  // created, and OnPack relies on that instance.
  BenchFolders() {
    root_ = std::filesystem::temp_directory_path() / ("tamboro-bench-patterns-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root_ / "home");
    std::filesystem::create_directories(root_ / "install/data/patterns");
    ::setenv("HOME", (root_ / "home").c_str(), 1);
    ::setenv("TAMBORO_INSTALL_DIR", (root_ / "install").c_str(), 1);
    WriteFilesystemIdentity(AFilesystem(AFilesystem::kFactoryId, "Factory", ""), (root_ / "install/data").string());
    AHardwareFileManager::SetInstance(std::make_unique<AHardwareFileManager>());
  }
  // The manager instance is cleared before its folder is deleted; removal errors are ignored so
  // that teardown never throws.
  ~BenchFolders() {
    AHardwareFileManager::SetInstance(nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  // A copy would clear the manager and remove the same folder a second time.
  BenchFolders(const BenchFolders&) = delete;
  BenchFolders& operator=(const BenchFolders&) = delete;

  // The path is relative to the Factory pack under install/data and uses backslash separators. It
  // needs a live BenchFolders, because the manager instance exists only between its constructor
  // and destructor.
  static AHardwareFile OnPack(const std::string& path) {
    return AHardwareFile(path, AHardwareFileManager::Instance()->GetFactoryFilesystem());
  }

 private:
  std::filesystem::path root_;
};

// The fake driver without its thread: the benchmark runs the blocks.
class HostDrivenDriver : public SoundCore::FakeDriver {
 public:
  using FakeDriver::FakeDriver;
  // Only the status changes. No thread is started, so a block is rendered only when the benchmark
  // calls audioEngine_process itself.
  void play() override { transport.status = SoundCore::TransportInfo::ROLLING; }
  void stop() override { transport.status = SoundCore::TransportInfo::STOPPED; }
};

// The pattern as the transport sees it, with the time and heap calls of its Tick counted.
class TimedMedium : public ATransportMedia {
 public:
  TimedMedium(APattern& pattern, SoundCore::AudioEngineState* state) : pattern_(pattern), state_(state) {}
  using ATransportMedia::Tick;
  // The queue size, allocation count and clock are read on both sides of the pattern's Tick.
  // ticksPlayed adds range after the call, so it counts the range the pattern leaves behind.
  void Tick(int position, int& range, int scheduleTick, bool noQuantize) override {
    const std::size_t queuedBefore = state_->noteQueue.size();
    const long allocationsBefore = HeapCounter::allocations;
    const auto start = std::chrono::steady_clock::now();
    pattern_.Tick(position, range, scheduleTick, noQuantize);
    const auto end = std::chrono::steady_clock::now();
    heapCalls += HeapCounter::allocations - allocationsBefore;
    nanoseconds += std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count();
    notesQueued += static_cast<long>(state_->noteQueue.size() - queuedBefore);
    ticksPlayed += range;
  }
  void AllNotesOff() override { pattern_.AllNotesOff(); }
  int GetLengthBars(bool c) override { return pattern_.GetLengthBars(c); }
  int GetLengthTicks(bool c) override { return pattern_.GetLengthTicks(c); }
  int GetSegmentLengthTicks(bool c) override { return pattern_.GetSegmentLengthTicks(c); }
  int GetTicksPerBeat(bool c) override { return pattern_.GetTicksPerBeat(c); }
  int GetPositionTicks() override { return pattern_.GetPositionTicks(); }
  void Rewind() override { pattern_.Rewind(); }
  // With no pre-roll and no stop at the end, the one-bar pattern loops for all 20000 blocks.
  int GetPreRollBars() override { return 0; }
  bool ShouldStopAtEnd() override { return false; }
  void SetEndReached(bool reached) override { pattern_.SetEndReached(reached); }
  int GetStepTicks() override { return pattern_.GetStepTicks(); }

  // These totals are only added to by Tick and are read once after the timed loop.
  long long nanoseconds = 0;
  long notesQueued = 0;
  long ticksPlayed = 0;
  long heapCalls = 0;

 private:
  APattern& pattern_;
  SoundCore::AudioEngineState* state_;
};

// The kit is read from an element with an empty instrumentList, and then note numbers 0 to
// kInstrumentCount-1 each get one PatternLoad instrument.
ADrumkit* EightVoiceKit() {
  TiXmlElement root(ADrumkit::RootElementName());
  root.InsertEndChild(TiXmlElement("instrumentList"));
  ADrumkit* kit = ADrumkit::ReadXml(&root, 0, nullptr, nullptr, nullptr);
  for (int i = 0; i < PatternLoad::kInstrumentCount; ++i)
    kit->SetInstrumentForNote(PatternLoad::MakeInstrument(PatternLoad::kVoices[i], i), i);
  return kit;
}

// The preferences are set before Engine::Instance is first called here. The host-driven driver
// then replaces the engine's driver through an atomic exchange, and the replaced driver is
// deleted.
void BM_PatternPlayback(benchmark::State& state) {
  BenchFolders folders;
  SoundCore::Preferences& preferences = SoundCore::Preferences::Instance();
  preferences.audioDriverName = "Fake";
  preferences.bufferSize = kBlockFrames;
  preferences.useMetronome = false;
  SoundCore::Engine* engine = SoundCore::Engine::Instance();
  SoundCore::AudioEngineState* engineState = engine->getAudioEngineState();
  auto* driver = new HostDrivenDriver(&SoundCore::audioEngine_process, engineState);
  driver->init(kBlockFrames);
  // The driver stays STOPPED until transport.Play sets it ROLLING through the play override.
  driver->transport.status = SoundCore::TransportInfo::STOPPED;
  delete engineState->audioDriver.exchange(driver);
  SoundCore::AudioEngine::Instance()->GetSampler()->set_audio_output(driver);
  engine->setSong(new SoundCore::Song("bench", "", kTempo, 0.0f));
  {
    ABeatClock clock;
    ATransport transport;
    // The tick resolution is set globally before the pattern and the medium are built, so the
    // transport and the pattern both count 960 ticks per quarter.
    ABeatClock::SetTicksPerQuarter(kPpq);
    SoundCore::SetTransportCalls(ATransport::EngineCalls());
    SetActiveTransport(&transport);

    APattern pattern;
    pattern.SetTicksPerQuarter(kPpq);
    pattern.SetTempo(kTempo, false);
    ADrumkit* kit = EightVoiceKit();
    // Each track is one bar long with 64 notes of 30 ticks each. For example, track 3 at tick 120
    // (step 2) plays note (2 + 3) % kInstrumentCount, so the tracks are offset from one another.
    for (int track = 0; track < APattern::kTrackCount; ++track) {
      pattern.SetTrackExternal(track, false);
      pattern.SetTrackBarLength(track, 1, false);
      pattern.SetTrackQuantization(track, 8, false);
      pattern.SetTrackKit(track, kit);
      for (int tick = 0; tick < kBarTicks; tick += kSixtyFourth) {
        ANoteEvent note((tick / kSixtyFourth + track) % PatternLoad::kInstrumentCount, 0.8f, tick, -1, 0,
                        kSixtyFourth / 2);
        pattern.GetTrack(track).AddNote(note, false);
      }
    }
    // This releases only this function's reference, after every track has been given the kit.
    SoundCore::ARefCountedObject::Release(kit);
    TimedMedium medium(pattern, engineState);
    Core::SetBpm(kTempo);
    transport.SetMedia(&medium);
    transport.Play(false);

    long blocks = 0;
    // Each iteration renders one block. The event queue is drained after every block, so that what
    // the engine posts does not build up over the run.
    for (auto _ : state) {
      SoundCore::audioEngine_process(kBlockFrames, engineState);
      while (SoundCore::EventQueue::Instance()->PopEvent().type != SoundCore::EVENT_NONE) {
      }
      ++blocks;
    }
    // The medium is detached and the transport calls are reset before the end of this scope. The
    // medium is destroyed before the transport that points to it.
    transport.Stop(false);
    transport.SetMedia(nullptr);
    SetActiveTransport(nullptr);
    SoundCore::SetTransportCalls({});

    // The length of one block in nanoseconds is 256 frames divided by the rate, scaled by 1e9.
    const double blockNs = 1e9 * kBlockFrames / PatternLoad::kRate;
    const double perBlock = static_cast<double>(medium.nanoseconds) / static_cast<double>(blocks);
    state.counters["pattern_ns_per_block"] = perBlock;
    state.counters["pattern_share_of_block_pct"] = 100.0 * perBlock / blockNs;
    state.counters["notes_queued"] = static_cast<double>(medium.notesQueued);
    // This uses integer division, one note per 60 ticks on each of 16 tracks. For example, 3840
    // ticks played gives 64 × 16 = 1024 notes.
    state.counters["notes_due"] =
        static_cast<double>(medium.ticksPlayed / kSixtyFourth * APattern::kTrackCount);
    state.counters["heap_calls_in_tick"] = static_cast<double>(medium.heapCalls);
  }
  // The engine is destroyed only after the transport, pattern and kit have left the scope above.
  SoundCore::Engine::DestroyInstance();
}
// The fixed count makes every run play the same number of blocks, and so the same number of notes.
BENCHMARK(BM_PatternPlayback)->Unit(benchmark::kMicrosecond)->Iterations(20000);

// A pattern of 16 tracks with notesPerTrack notes each, spread over 8 bars.
APattern BigPattern(int notesPerTrack) {
  APattern pattern;
  for (int track = 0; track < APattern::kTrackCount; ++track) {
    pattern.SetTrackBarLength(track, 8, false);
    pattern.SetTrackQuantization(track, 0, false);
    for (int i = 0; i < notesPerTrack; ++i) {
      // When i is a multiple of 3, the note has duration -1 and gets a separate zero-velocity
      // event 6 ticks later, so a track holds more events than notesPerTrack. The others last 12
      // ticks.
      ANoteEvent note(i % 16, 0.75f, (i * 8 * 384) / notesPerTrack, -1, 0, i % 3 == 0 ? -1 : 12);
      pattern.GetTrack(track).AddNote(note, false);
      if (note.duration < 0) {
        ANoteEvent off(note.number, 0.0f, note.when + 6, -1, 0, -1);
        pattern.GetTrack(track).AddNote(off, false);
      }
    }
  }
  return pattern;
}

// Each iteration overwrites the same file. The notes counter reports 16 × N, the notes before the
// extra zero-velocity events.
void BM_PatternSave(benchmark::State& state) {
  BenchFolders folders;
  APattern pattern = BigPattern(static_cast<int>(state.range(0)));
  pattern.SetFile(BenchFolders::OnPack("patterns\\Big.qdpt"), false);
  for (auto _ : state) {
    if (!pattern.Save(true)) state.SkipWithError("save failed");
  }
  state.counters["notes"] = static_cast<double>(16 * state.range(0));
}
BENCHMARK(BM_PatternSave)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);

// The file is written once, outside the timed loop. Each iteration then reads it into a new, empty
// pattern.
void BM_PatternLoad(benchmark::State& state) {
  BenchFolders folders;
  {
    APattern pattern = BigPattern(static_cast<int>(state.range(0)));
    pattern.SetFile(BenchFolders::OnPack("patterns\\Big.qdpt"), false);
    // The result is not checked here; a failed save shows up as "load failed" in the loop.
    pattern.Save(true);
  }
  for (auto _ : state) {
    APattern pattern;
    if (!pattern.LoadFromFile(BenchFolders::OnPack("patterns\\Big.qdpt"))) state.SkipWithError("load failed");
    // Reading the last track's count keeps the load from being optimized away.
    benchmark::DoNotOptimize(pattern.GetTrack(15).GetNoteCount());
  }
  state.counters["notes"] = static_cast<double>(16 * state.range(0));
}
BENCHMARK(BM_PatternLoad)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);

// There are eight pattern files of 500 notes per track. The 64 entries name P0 to P7 in turn, so
// each file is referenced eight times.
void BM_SongLoadPatterns(benchmark::State& state) {
  BenchFolders folders;
  constexpr int kPatterns = 8;
  constexpr int kEntries = 64;
  ASong song;
  song.SetFile(BenchFolders::OnPack("songs\\Bench.qdsn"));
  // The trailing empty entry is made first, and each new entry is inserted at the last entry.
  song.EnsureTrailingEmptyEntry();
  for (int i = 0; i < kPatterns; ++i) {
    APattern pattern = BigPattern(500);
    pattern.SetFile(BenchFolders::OnPack("patterns\\P" + std::to_string(i) + ".qdpt"), false);
    pattern.Save(true);
  }
  for (int i = 0; i < kEntries; ++i) {
    ASong::APatternEntry entry;
    entry.SetPatternFile(BenchFolders::OnPack("patterns\\P" + std::to_string(i % kPatterns) + ".qdpt"));
    song.GoToLastEntry();
    song.InsertEntry(0, entry);
  }
  // The song is saved once, before the timed loop. Each iteration builds a new ASong from the
  // file, loads it and then loads every entry's pattern.
  song.Save(true);
  long loaded = 0;
  for (auto _ : state) {
    ASong read(BenchFolders::OnPack("songs\\Bench.qdsn"));
    if (!read.Load()) state.SkipWithError("song load failed");
    read.LoadPatterns();
    // One is subtracted because the song's entries include the trailing empty entry, so a good run
    // reports 64.
    loaded = static_cast<long>(read.GetEntries().size()) - 1;
  }
  state.counters["entries_loaded"] = static_cast<double>(loaded);
  // This is 16 tracks × 500 notes, matching BigPattern(500) above.
  state.counters["notes_per_pattern"] = 16.0 * 500;
}
BENCHMARK(BM_SongLoadPatterns)->Unit(benchmark::kMillisecond);

}  // namespace
