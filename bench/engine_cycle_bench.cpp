// Cost of the engine's whole processing cycle under a pattern-like load: a transport that queues
// 16 notes per beat at 120 bpm on 8 instruments, the default effect chain on, the fake driver as
// the engine's driver; reported as a multiple of real time for 64, 256 and 512-frame blocks.
//
// The benchmark thread plays the part of the fake driver's render loop: it calls the engine's
// processing callback block after block with the driver's buffers, so that only the cycle is
// timed (transport, tick loop, sampler, effect slots, meters). Besides the time it reports what
// the engine counted over the timed blocks: the average number of sounding notes, the notes it
// dropped (out of time, evicted, or refused by the note pool), the effect slots it skipped and
// the blocks over their budget. A run that drops work says so there.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench/PatternLoad.h"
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
  for (auto _ : benchState) {
    for (long b = 0; b < blocksPerIteration; ++b) engine.Block();
    benchmark::DoNotOptimize(engine.driver->getOutL());
  }

  const SoundCore::SamplerStatistics voices = sampler->GetStatistics();
  const SoundCore::AEngineStatistics cycle = engine.state->GetStatistics();
  const double audioFrames = static_cast<double>(benchState.iterations()) * blocksPerIteration * frames;
  benchState.counters["realtime_ratio"] =
      benchmark::Counter(audioFrames / kRate, benchmark::Counter::kIsRate);
  benchState.counters["time_per_block"] =
      benchmark::Counter(static_cast<double>(benchState.iterations()) * blocksPerIteration,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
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
BENCHMARK(BM_EngineCycle)->Arg(64)->Arg(256)->Arg(512)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
