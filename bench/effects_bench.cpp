// Cost of the engine's default effect chain: the five slots with the plug-ins they get at
// start-up, run on 256-frame blocks at 44.1 kHz, reported per frame and as a multiple of real time.
//
// Timed: the slots' processing, 64 blocks per iteration. The test signal (two sines) is computed
// once before any timing; each block copies its stretch of it into the master buffers and into
// every send slot's own input buffers (where the sampler would mix the sends), as an effect
// processes its buffers in place. The wall clock (the Time column, time_per_frame,
// realtime_ratio) times each block's processing alone, without the copy. The processor time of
// this thread (the *_cpu counters, the figures to compare on a shared machine) is read once per
// iteration, since reading it costs a system call: it includes the copies, a fraction of a
// nanosecond per frame (under 1 % of the chain's work, a few percent of the cheapest slot's).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "bench/Stopwatch.h"
#include "engine/audio/AudioEngine.h"
#include "engine/audio/Effects.h"

namespace {

using SoundCore::AMasterBuffers;
using SoundCore::Effects;
using SoundCore::LadspaFX;

constexpr uint32_t kBlockFrames = 256;
constexpr double kRate = 44100.0;
constexpr int kBlocksPerIteration = 64;

// Enables every loaded slot, as the firmware does when it switches the buses on.
void EnableEverySlot(Effects& effects) {
  for (int slot = 0; slot < Effects::kSlotCount; ++slot) {
    for (int channel = 0; channel < 2; ++channel) {
      if (LadspaFX* fx = effects.getLadspaFX(slot, channel)) fx->enabled = true;
    }
  }
}

// One second of the test signal, a whole number of blocks long, played round and round.
struct TestSignal {
  static constexpr uint32_t kFrames = (static_cast<uint32_t>(kRate) / kBlockFrames) * kBlockFrames;
  std::vector<float> left = std::vector<float>(kFrames);
  std::vector<float> right = std::vector<float>(kFrames);

  TestSignal() {
    for (uint32_t i = 0; i < kFrames; ++i) {
      const double t = i / kRate;
      left[i] = 0.25f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 220.0 * t));
      right[i] = 0.25f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 330.0 * t));
    }
  }

  // Copies the block that starts at `start` frames into the two buffers.
  void Fill(float* toLeft, float* toRight, uint32_t start) const {
    const uint32_t at = start % kFrames;
    std::copy_n(left.data() + at, kBlockFrames, toLeft);
    std::copy_n(right.data() + at, kBlockFrames, toRight);
  }
};

struct DefaultChain {
  DefaultChain() {
    Effects& effects = *Effects::Instance();
    master.masterOutL = masterL.data();
    master.masterOutR = masterR.data();
    // The chain the engine loads when it is built, with the loaders' starting values.
    SoundCore::AudioEngine::Instance()->SetupEffects(&master);
    EnableEverySlot(effects);
  }

  // The inputs of one audio block: the master and every send slot's buffers get signal.
  void Fill(uint32_t start) {
    Effects& effects = *Effects::Instance();
    signal.Fill(masterL.data(), masterR.data(), start);
    for (int slot = 0; slot < Effects::kSendSlotCount; ++slot) {
      LadspaFX* left = effects.getLadspaFX(slot, 0);
      if (!left) continue;
      LadspaFX* right = effects.getLadspaFX(slot, 1);
      signal.Fill(left->bufferL, right ? right->bufferL : left->bufferR, start);
    }
  }

  // One audio block of every slot; the number of slots that ran.
  int Run() {
    Effects& effects = *Effects::Instance();
    Effects::AudioBlockScope block(effects);
    return effects.processSlots(kBlockFrames, [] { return true; });
  }

  TestSignal signal;
  std::vector<float> masterL = std::vector<float>(kBlockFrames);
  std::vector<float> masterR = std::vector<float>(kBlockFrames);
  AMasterBuffers master;
};

DefaultChain& Chain() {
  static DefaultChain chain;
  return chain;
}

// Times blocks of the chain: `process` handles the block starting at the frame given, after its
// input was copied in outside the wall-clock span.
class BlockTimer {
 public:
  template <typename Process>
  void Iteration(benchmark::State& state, DefaultChain& chain, Process process) {
    double wall = 0.0;
    cpu_.Start();
    for (int b = 0; b < kBlocksPerIteration; ++b) {
      chain.Fill(start_);
      const double begin = BenchTime::WallSeconds();
      process();
      wall += BenchTime::WallSeconds() - begin;
      start_ += kBlockFrames;
    }
    cpu_.Stop();
    state.SetIterationTime(wall);
    wallSeconds_ += wall;
    benchmark::DoNotOptimize(chain.masterL.data());
  }

  void Report(benchmark::State& state) const {
    const double frames = static_cast<double>(state.iterations()) * kBlocksPerIteration * kBlockFrames;
    state.SetItemsProcessed(static_cast<int64_t>(frames));
    // Nanoseconds per stereo frame, and seconds of audio per second of work: the ratio to real
    // time.
    state.counters["time_per_frame_ns"] = wallSeconds_ * 1e9 / frames;
    state.counters["time_per_frame_ns_cpu"] = cpu_.cpuSeconds * 1e9 / frames;
    state.counters["realtime_ratio"] = frames / kRate / wallSeconds_;
    state.counters["realtime_ratio_cpu"] = frames / kRate / cpu_.cpuSeconds;
  }

 private:
  BenchTime::Stopwatch cpu_;
  double wallSeconds_ = 0.0;
  uint32_t start_ = 0;
};

void BM_DefaultEffectChain(benchmark::State& state) {
  DefaultChain& chain = Chain();
  BlockTimer timer;
  int slotsRun = 0;
  for (auto _ : state) timer.Iteration(state, chain, [&] { slotsRun = chain.Run(); });
  state.counters["slots_run"] = slotsRun;
  timer.Report(state);
}
BENCHMARK(BM_DefaultEffectChain)->UseManualTime();

// One slot of the chain alone, to see where the time goes.
void BM_DefaultEffectSlot(benchmark::State& state) {
  DefaultChain& chain = Chain();
  Effects& effects = *Effects::Instance();
  const int slot = static_cast<int>(state.range(0));
  LadspaFX* left = effects.getLadspaFX(slot, 0);
  if (!left) {
    state.SkipWithError("no plug-in for this slot on this machine");
    return;
  }
  BlockTimer timer;
  for (auto _ : state) timer.Iteration(state, chain, [&] { effects.processSlot(slot, kBlockFrames); });
  state.SetLabel(left->label + (effects.getLadspaFX(slot, 1) ? " (mono pair)" : ""));
  timer.Report(state);
}
BENCHMARK(BM_DefaultEffectSlot)->DenseRange(0, Effects::kSlotCount - 1)->UseManualTime();

}  // namespace
