// Cost of the engine's whole processing cycle under a pattern-like load: a transport that queues
// 16 notes per beat at 120 bpm on 8 instruments, the default effect chain on, the fake driver as
// the engine's driver, in 64, 256 and 512-frame blocks.
//
// The benchmark thread plays the part of the fake driver's render loop: it calls the engine's
// processing callback block after block with the driver's buffers, one second of audio per
// iteration, so that only the cycle is timed (transport, tick loop, sampler, effect slots,
// meters): by the wall clock (the Time column) and by this thread's processor time (the *_cpu
// counters, the figures to compare on a shared machine). Reported: the multiple of real time and
// the time per block, each both ways; and what the engine counted over the timed blocks: the
// average number of sounding notes, the notes it dropped (out of time, evicted, or refused by the
// note pool), the effect slots it skipped and the blocks over their budget. The engine gives up
// work when a block runs late by the wall clock, so a run that dropped or skipped anything did
// less work than another: it says so there.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench/PatternLoad.h"
#include "bench/Stopwatch.h"
#include "engine/audio/AudioEngineState.h"
#include "engine/audio/AudioOutput.h"
#include "engine/sound/Sampler.h"

namespace {

using PatternLoad::kRate;

constexpr int kSecondsPerIteration = 1;  // blocks of one second of audio per timed iteration

void BM_EngineCycle(benchmark::State& benchState) {
  const auto frames = static_cast<std::uint32_t>(benchState.range(0));
  PatternLoad::PatternEngine engine(frames);
  engine.Roll();
  const auto blocksPerIteration = static_cast<long>(kSecondsPerIteration * kRate / frames);
  // Past the first second of the transport, where nothing is skipped for time, and into a
  // steady number of sounding notes.
  for (long b = 0; b < static_cast<long>(2 * kRate / frames); ++b) engine.Block();

  SoundCore::Sampler* sampler = engine.sampler;
  sampler->ResetStatistics();
  engine.state->ResetStatistics();
  const long refusedBefore = engine.NotesRefused();
  BenchTime::Stopwatch watch;
  for (auto _ : benchState) {
    watch.Start();
    for (long b = 0; b < blocksPerIteration; ++b) engine.Block();
    benchState.SetIterationTime(watch.Stop());
    benchmark::DoNotOptimize(engine.driver->getOutL());
  }

  const SoundCore::SamplerStatistics voices = sampler->GetStatistics();
  const SoundCore::AEngineStatistics cycle = engine.state->GetStatistics();
  const double blocks = static_cast<double>(benchState.iterations()) * blocksPerIteration;
  const double audioSeconds = blocks * frames / kRate;
  benchState.counters["realtime_ratio"] = audioSeconds / watch.wallSeconds;
  benchState.counters["realtime_ratio_cpu"] = audioSeconds / watch.cpuSeconds;
  benchState.counters["us_per_block"] = watch.wallSeconds * 1e6 / blocks;
  benchState.counters["us_per_block_cpu"] = watch.cpuSeconds * 1e6 / blocks;
  benchState.counters["effect_slots"] = engine.effectsInstalled;
  // Averaged over every timed block, not sampled at one point of the pattern.
  benchState.counters["voices"] =
      voices.blocks ? static_cast<double>(voices.noteBlocks) / static_cast<double>(voices.blocks) : 0.0;
  benchState.counters["notes_per_s"] =
      engine.NotesQueued() / (engine.driver->transport.framePosition / kRate);
  benchState.counters["dropped_notes"] =
      static_cast<double>(voices.notesDropped + voices.notesEvicted +
                          static_cast<std::uint64_t>(engine.NotesRefused() - refusedBefore));
  benchState.counters["skipped_slots"] = static_cast<double>(cycle.effectSlotsSkipped);
  benchState.counters["overruns"] = static_cast<double>(cycle.overloads);
}
BENCHMARK(BM_EngineCycle)->Arg(64)->Arg(256)->Arg(512)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
