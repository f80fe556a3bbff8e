// Cost of autochop's onset detection: 60 s of 44.1 kHz audio fed through one detector at its
// defaults (150 Hz, threshold 0.3), as the autochop worker does, cancel checks included.
//
// The audio is a beat: a decaying noise hit every 250 ms over a quiet noise floor, generated
// once before timing. Counters: "xRealTime" is seconds of audio detected per second of CPU time
// on one core (the target is at least 1000; on a machine busy with other work it reads low, so
// take it as a lower bound); "onsets" is what one run found (240 hits played), so a run that
// skips work shows up as a wrong count.
// - BM_DetectStereo: left + right summed and clamped per frame.
// - BM_DetectMono: the left channel alone.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "lcd/screens/AOnsetDetector.h"

namespace {

constexpr std::uint32_t kRate = 44100;
constexpr std::uint32_t kSeconds = 60;
constexpr std::uint32_t kFrames = kRate * kSeconds;
constexpr std::uint32_t kHitEvery = kRate / 4;

struct BeatAudio {
  std::vector<float> left, right;
  BeatAudio() : left(kFrames), right(kFrames) {
    std::uint32_t noise = 12345;
    auto next = [&noise] {
      noise = noise * 1664525u + 1013904223u;
      return static_cast<float>(noise >> 8) / 8388608.0f - 1.0f;  // -1..1
    };
    float level = 0.0f;
    for (std::uint32_t i = 0; i < kFrames; ++i) {
      if (i % kHitEvery == 0) level = 0.9f;
      level *= 0.9995f;
      left[i] = next() * 0.01f + (next() * 0.3f + 0.5f) * level;
      right[i] = next() * 0.01f + (next() * 0.3f + 0.5f) * level;
    }
  }
};

const BeatAudio& Audio() {
  static const BeatAudio audio;
  return audio;
}

void Run(benchmark::State& state, bool stereo) {
  const BeatAudio& audio = Audio();
  AOnsetDetector detector(static_cast<float>(kRate));
  std::vector<std::uint32_t> onsets;
  onsets.reserve(4096);
  for (auto _ : state) {
    detector.FindOnsets(audio.left.data(), stereo ? audio.right.data() : nullptr, kFrames, onsets);
    benchmark::DoNotOptimize(onsets.data());
    benchmark::ClobberMemory();
  }
  state.counters["xRealTime"] = benchmark::Counter(
      static_cast<double>(kSeconds) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["onsets"] = static_cast<double>(onsets.size());
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kFrames);
}

void BM_DetectStereo(benchmark::State& state) { Run(state, true); }
void BM_DetectMono(benchmark::State& state) { Run(state, false); }

BENCHMARK(BM_DetectStereo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DetectMono)->Unit(benchmark::kMillisecond);

}  // namespace
