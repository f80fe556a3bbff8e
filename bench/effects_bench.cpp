// Cost of the engine's default effect chain: the five slots with the plug-ins they get at
// start-up, run on 256-frame blocks at 44.1 kHz, reported per frame and as a multiple of real time.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "engine/audio/AudioEngine.h"
#include "engine/audio/Effects.h"

namespace {

using SoundCore::AMasterBuffers;
using SoundCore::Effects;
using SoundCore::LadspaFX;

constexpr uint32_t kBlockFrames = 256;
constexpr double kRate = 44100.0;

// Enables every loaded slot, as the firmware does when it switches the buses on.
void EnableEverySlot(Effects& effects) {
  for (int slot = 0; slot < Effects::kSlotCount; ++slot) {
    for (int channel = 0; channel < 2; ++channel) {
      if (LadspaFX* fx = effects.getLadspaFX(slot, channel)) fx->enabled = true;
    }
  }
}

void FillSignal(float* left, float* right, uint32_t frames, uint32_t start) {
  for (uint32_t i = 0; i < frames; ++i) {
    const double t = (start + i) / kRate;
    left[i] = 0.25f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 220.0 * t));
    right[i] = 0.25f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 330.0 * t));
  }
}

struct DefaultChain {
  DefaultChain() {
    Effects& effects = *Effects::Instance();
    master.masterOutL = masterL.data();
    master.masterOutR = masterR.data();
    // The chain the engine loads when it is built, with the loaders' starting values.
    SoundCore::AudioEngine::Instance()->SetupEffects(&master);
    EnableEverySlot(effects);
  }

  // One audio block: the sends and the master get signal, then every slot runs.
  int Run(uint32_t start) {
    Effects& effects = *Effects::Instance();
    FillSignal(masterL.data(), masterR.data(), kBlockFrames, start);
    for (int slot = 0; slot < Effects::kSendSlotCount; ++slot) {
      LadspaFX* left = effects.getLadspaFX(slot, 0);
      if (!left) continue;
      LadspaFX* right = effects.getLadspaFX(slot, 1);
      FillSignal(left->bufferL, right ? right->bufferL : left->bufferR, kBlockFrames, start);
    }
    Effects::AudioBlockScope block(effects);
    return effects.processSlots(kBlockFrames, [] { return true; });
  }

  std::vector<float> masterL = std::vector<float>(kBlockFrames);
  std::vector<float> masterR = std::vector<float>(kBlockFrames);
  AMasterBuffers master;
};

DefaultChain& Chain() {
  static DefaultChain chain;
  return chain;
}

void Report(benchmark::State& state, int64_t frames) {
  state.SetItemsProcessed(frames);
  // Time per stereo frame (shown with its SI prefix, "n" for nanoseconds), and seconds of audio
  // per second of work: the ratio to real time.
  state.counters["time_per_frame"] = benchmark::Counter(
      static_cast<double>(frames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["realtime_ratio"] =
      benchmark::Counter(static_cast<double>(frames) / kRate, benchmark::Counter::kIsRate);
}

void BM_DefaultEffectChain(benchmark::State& state) {
  DefaultChain& chain = Chain();
  uint32_t start = 0;
  int slotsRun = 0;
  for (auto _ : state) {
    slotsRun = chain.Run(start);
    start += kBlockFrames;
    benchmark::DoNotOptimize(chain.masterL.data());
  }
  state.counters["slots_run"] = slotsRun;
  Report(state, static_cast<int64_t>(state.iterations()) * kBlockFrames);
}
BENCHMARK(BM_DefaultEffectChain);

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
  uint32_t start = 0;
  for (auto _ : state) {
    FillSignal(chain.masterL.data(), chain.masterR.data(), kBlockFrames, start);
    effects.processSlot(slot, kBlockFrames);
    start += kBlockFrames;
    benchmark::DoNotOptimize(chain.masterL.data());
  }
  state.SetLabel(left->label + (effects.getLadspaFX(slot, 1) ? " (mono pair)" : ""));
  Report(state, static_cast<int64_t>(state.iterations()) * kBlockFrames);
}
BENCHMARK(BM_DefaultEffectSlot)->DenseRange(0, Effects::kSlotCount - 1);

}  // namespace
