// Cost of the whole engine playing a drum pattern: 60 s of the pattern of PatternRig.h (eight
// mono one-shot instruments, four notes on every sixteenth at 120 bpm, about 21 voices at once,
// no effects) rendered offline through the fake driver in blocks of 64, 256 and 1024 frames.
//
// Timed: the engine's processing callback, block after block, as the fake driver's loop calls
// it (transport, tick loop, note queue, sampler, effect slots, meters), by the wall clock (the
// Time column) and by the rendering thread's processor time (the *_cpu counters, the figures to
// compare on a shared machine). Not timed: making the engine, its kit and its song for each run,
// nor taking it down. Reported, per run: nanoseconds per voice-frame (the frames the sampler says
// its voices mixed) and the multiple of real time, each by wall and processor time; the average
// number of sounding notes; and the work the engine gave up for time, which makes a run's work
// differ from another's: notes dropped (out of time, evicted, refused by the note pool, or never
// started), effect slots skipped and blocks over their budget.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "bench/PatternRig.h"
#include "bench/Stopwatch.h"
#include "engine/sound/MixKernels.h"

namespace {

constexpr double kPatternSeconds = 60.0;

// A private home for the engine's preferences, for the whole process, removed when it ends.
std::filesystem::path PrivateHome() {
  return std::filesystem::temp_directory_path() / ("tamboro-pattern-bench-" + std::to_string(::getpid()));
}

void UsePrivateHome() {
  static const bool prepared = [] {
    std::filesystem::create_directories(PrivateHome());
    ::setenv("HOME", PrivateHome().c_str(), 1);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(PrivateHome(), ignored);
    });
    return true;
  }();
  (void)prepared;
}

void BM_PatternRender(benchmark::State& benchState) {
  UsePrivateHome();
  const auto frames = static_cast<std::uint32_t>(benchState.range(0));
  BenchTime::Stopwatch watch;
  double audioSeconds = 0.0;
  SoundCore::SamplerStatistics voices;
  std::uint64_t dropped = 0;
  std::uint64_t skippedSlots = 0;
  std::uint64_t overruns = 0;
  std::uint64_t notes = 0;
  std::optional<PatternRig::Player> player;
  for (auto _ : benchState) {
    benchState.PauseTiming();
    player.reset();  // one engine at a time: the last run's goes first
    player.emplace(frames, kPatternSeconds);
    benchState.ResumeTiming();
    watch.Start();
    for (long b = 0; b < player->blockCount; ++b) player->Block();
    benchState.SetIterationTime(watch.Stop());
    benchmark::DoNotOptimize(player->Left());

    audioSeconds += static_cast<double>(player->blockCount) * frames / PatternRig::kRate;
    const SoundCore::SamplerStatistics s = player->sampler->GetStatistics();
    voices.blocks += s.blocks;
    voices.noteBlocks += s.noteBlocks;
    voices.voiceFrames += s.voiceFrames;
    notes += s.notesStarted;
    const auto queued = static_cast<std::uint64_t>(player->NotesQueued());
    dropped += s.notesDropped + s.notesEvicted + static_cast<std::uint64_t>(player->NotesRefused()) +
               (queued > s.notesStarted ? queued - s.notesStarted : 0);
    const SoundCore::AEngineStatistics cycle = player->state->GetStatistics();
    skippedSlots += cycle.effectSlotsSkipped;
    overruns += cycle.overloads;
  }
  player.reset();  // after the timed loop
  benchState.SetLabel(std::string("mixing loops: ") + SoundCore::MixKernels::InstructionSet());
  const double runs = static_cast<double>(benchState.iterations());
  const auto voiceFrames = static_cast<double>(voices.voiceFrames);
  benchState.counters["ns_per_voice_frame"] = watch.wallSeconds * 1e9 / voiceFrames;
  benchState.counters["ns_per_voice_frame_cpu"] = watch.cpuSeconds * 1e9 / voiceFrames;
  benchState.counters["realtime_ratio"] = audioSeconds / watch.wallSeconds;
  benchState.counters["realtime_ratio_cpu"] = audioSeconds / watch.cpuSeconds;
  benchState.counters["voices"] = static_cast<double>(voices.noteBlocks) / static_cast<double>(voices.blocks);
  benchState.counters["notes"] = static_cast<double>(notes) / runs;
  benchState.counters["dropped_notes"] = static_cast<double>(dropped) / runs;
  benchState.counters["skipped_slots"] = static_cast<double>(skippedSlots) / runs;
  benchState.counters["overruns"] = static_cast<double>(overruns) / runs;
}
BENCHMARK(BM_PatternRender)
    ->ArgName("frames")
    ->Arg(64)
    ->Arg(256)
    ->Arg(1024)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
