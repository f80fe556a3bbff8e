// Cost of the engine's whole processing cycle under a pattern-like load: a transport that queues
// 16 notes per beat at 120 bpm on 8 instruments, the default effect chain on, the fake driver as
// the engine's driver; reported as a multiple of real time for 64, 256 and 512-frame blocks.
//
// The benchmark thread plays the part of the fake driver's render loop: it calls the engine's
// processing callback block after block with the driver's buffers, so that only the cycle is
// timed (transport, tick loop, sampler, effect slots, meters).
#include <benchmark/benchmark.h>

#include <cstdint>

#include "PatternLoad.h"
#include "engine/audio/AudioEngine.h"
#include "engine/audio/AudioEngineState.h"
#include "engine/audio/AudioOutput.h"
#include "engine/sound/Sampler.h"

namespace {

using namespace PatternLoad;

constexpr int kSecondsPerIteration = 1;  // blocks of one second of audio per timed iteration

// The engine playing the pattern; the benchmark thread calls the processing cycle itself.
class PlayingEngine : public PatternEngine {
 public:
  explicit PlayingEngine(std::uint32_t blockFrames) : PatternEngine(blockFrames), frames(blockFrames) {
    // Rolling as the driver's play would leave it, without the driver's own thread.
    driver->transport.status = SoundCore::TransportInfo::ROLLING;
  }

  void Block() { SoundCore::audioEngine_process(frames, state); }

  std::size_t SoundingNotes() {
    SoundCore::Sampler* sampler = SoundCore::AudioEngine::Instance()->GetSampler();
    sampler->lock("bench");
    const std::size_t count = sampler->PlayingNotesLocked().size();
    sampler->unlock();
    return count;
  }

  const std::uint32_t frames;
};

void BM_EngineCycle(benchmark::State& benchState) {
  const auto frames = static_cast<std::uint32_t>(benchState.range(0));
  PlayingEngine engine(frames);
  const auto blocksPerIteration = static_cast<long>(kSecondsPerIteration * kRate / frames);
  // Past the first second of the transport, where nothing is skipped for time, and into a
  // steady number of sounding notes.
  for (long b = 0; b < static_cast<long>(2 * kRate / frames); ++b) engine.Block();

  double voiceSum = 0.0;
  long voiceSamples = 0;
  for (auto _ : benchState) {
    for (long b = 0; b < blocksPerIteration; ++b) engine.Block();
    benchmark::DoNotOptimize(engine.driver->getOutL());
    benchState.PauseTiming();
    voiceSum += static_cast<double>(engine.SoundingNotes());
    ++voiceSamples;
    benchState.ResumeTiming();
  }

  const double audioFrames = static_cast<double>(benchState.iterations()) * blocksPerIteration * frames;
  benchState.counters["realtime_ratio"] =
      benchmark::Counter(audioFrames / kRate, benchmark::Counter::kIsRate);
  benchState.counters["time_per_block"] =
      benchmark::Counter(static_cast<double>(benchState.iterations()) * blocksPerIteration,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  benchState.counters["effect_slots"] = engine.effectsInstalled;
  benchState.counters["voices"] = voiceSamples ? voiceSum / voiceSamples : 0.0;
  benchState.counters["notes_per_s"] =
      engine.NotesQueued() / (engine.driver->transport.framePosition / kRate);
}
BENCHMARK(BM_EngineCycle)->Arg(64)->Arg(256)->Arg(512)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
