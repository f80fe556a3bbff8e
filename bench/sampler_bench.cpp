// Cost of the sampler's rendering: N voices of stereo 16-bit samples a few seconds long, pitched
// or not, filtered or not, in 256-frame blocks at 44.1 kHz, with the dry outputs and two send
// buses. Filters: 0 none, 1 the layer low-pass, 2 the track filter, 3 both (the fully filtered
// voice).
//
// Timed: Sampler::process alone, 256 blocks (1.5 s of audio) per iteration, in a steady state,
// by the wall clock (the Time column) and by this thread's processor time (the *_cpu counters,
// the figures to compare on a shared machine; ns_per_voice_frame_cpu is the one to watch when
// making the voices faster). The voices are looped gate notes in their sustain; every
// kRestartBlocks blocks (about 24 s of audio) they are all stopped and started afresh outside the
// timed part, so that no voice gets older than that and a longer run measures the same work as a
// shorter one. The send buses are cleared there too, not before each block: the voices add into
// them, which costs the same whatever they hold, and they stay far from overflowing meanwhile.
// No deadline is given, so the sampler never drops a voice for time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "bench/Stopwatch.h"
#include "engine/audio/NullDriver.h"
#include "engine/sound/EngineSampleRate.h"
#include "engine/sound/NoteStorage.h"
#include "engine/sound/Sample.h"
#include "engine/sound/SampleData.h"
#include "engine/sound/Sampler.h"

namespace {

using SoundCore::ADSR;
using SoundCore::Instrument;
using SoundCore::InstrumentLayer;
using SoundCore::InstrumentPtr;
using SoundCore::NotePtr;
using SoundCore::Sampler;

constexpr std::uint32_t kBlockFrames = 256;
constexpr unsigned kRate = 44100;
constexpr std::uint32_t kSampleFrames = 3 * kRate;
constexpr int kDistinctSamples = 8;
constexpr float kFullScale16 = 32768.0f;
constexpr double kNoDeadline = 1e300;
// Loops keep every voice sounding for as long as the benchmark runs.
constexpr std::uint32_t kLoopMargin = 1000;
constexpr long kBlocksPerIteration = 256;
constexpr long kRestartBlocks = 4096;  // a whole number of iterations

class BenchDriver : public SoundCore::NullDriver {
 public:
  unsigned getSampleRate() override { return kRate; }
};

// Partials and a little noise, rounded to 16-bit steps as a decoded 16-bit file would be.
std::vector<float> Channel(int seed) {
  std::vector<float> v(kSampleFrames);
  std::uint32_t state = 2654435761u * static_cast<std::uint32_t>(seed + 1);
  for (std::uint32_t i = 0; i < kSampleFrames; ++i) {
    state = state * 1664525u + 1013904223u;
    const double t = static_cast<double>(i) / kRate;
    const double noise = static_cast<double>(state >> 8) / (1u << 24) - 0.5;
    const double x = 0.4 * std::sin(2.0 * std::numbers::pi * (110.0 + 17.0 * seed) * t) +
                     0.2 * std::sin(2.0 * std::numbers::pi * (1234.0 + 91.0 * seed) * t) + 0.1 * noise;
    v[i] = std::round(static_cast<float>(x) * kFullScale16) / kFullScale16;
  }
  return v;
}

SoundCore::SamplePtr MakeSample(int seed) {
  std::unique_ptr<float[]> left(new float[kSampleFrames]);
  std::unique_ptr<float[]> right(new float[kSampleFrames]);
  const std::vector<float> l = Channel(seed), r = Channel(seed + 100);
  std::copy(l.begin(), l.end(), left.get());
  std::copy(r.begin(), r.end(), right.get());
  auto data =
      std::make_shared<SoundCore::ASampleData>(kSampleFrames, kRate, std::move(left), std::move(right), true,
                                               kLoopMargin, kSampleFrames - kLoopMargin);
  const ASampleFile file(
      AHardwareFile("samples\\bench" + std::to_string(seed) + ".wav", AFilesystem("bench", "Bench", "")));
  return std::make_shared<SoundCore::Sample>(kSampleFrames, file, data);
}

struct Voices {
  enum Filters : int { kNoFilter = 0, kLayerLowPass = 1, kTrackFilter = 2, kBothFilters = 3 };

  Voices(int voiceCount, bool voicesPitched, int voiceFilters)
      : count(voiceCount), pitched(voicesPitched), filters(voiceFilters) {
    SoundCore::SetEngineSampleRate(static_cast<float>(kRate));
    sampler.set_audio_output(&driver);
    for (int slot = 0; slot < 2; ++slot) {
      info.sends[slot] = {true, 1.0f, sends[2 * slot].data(), sends[2 * slot + 1].data()};
    }
    for (int s = 0; s < kDistinctSamples; ++s) {
      auto layer = std::make_shared<InstrumentLayer>(MakeSample(s));
      if ((filters & kLayerLowPass) != 0) {
        layer->set_filter_cutoff(0.3f);
        layer->set_filter_resonance(0.2f);
      }
      auto instrument = std::make_shared<Instrument>(std::to_string(36 + s), "bench",
                                                     std::make_unique<ADSR>(0.0f, 0.0f, 1.0f, 1000.0f));
      instrument->set_layer(layer, 0);
      instrument->set_trigger_mode(SoundCore::kTriggerGate);
      instrument->set_send_level(Instrument::kVerbSend, 0.3f);
      instrument->set_send_level(Instrument::kEchoSend, 0.2f);
      instruments.push_back(instrument);
    }
    Start();
  }

  // Stops every voice and starts the set again from the beginning, on empty send buses.
  void Start() {
    for (auto& send : sends) std::fill(send.begin(), send.end(), 0.0f);
    sampler.StopAllPlayingNotes();
    for (int i = 0; i < count; ++i) {
      const InstrumentPtr& instrument = instruments[i % kDistinctSamples];
      // Pitches spread over a few semitones, never exactly 0.
      const float pitch = pitched ? static_cast<float>(i % 7 - 3) * 1.3f + 0.5f : 0.0f;
      NotePtr note(SoundCore::AllocNote(instrument, nullptr, 0, 0.8f, 0.5f, 0.5f, -1, pitch),
                   SoundCore::ADeleteNote());
      if ((filters & kTrackFilter) != 0) {
        note->set_track(i % Sampler::kTrackCount);
        note->SetFilterType(SoundCore::kFilterLowPass);
        note->SetFilterCutoffAndAmount(0.5f, 0.3f);
      }
      // Voices read different parts of their samples, as real ones do.
      note->set_layer(instrument->get_layer(0));
      note->AdvanceLayerPosition(static_cast<float>((i * 7919) % (kSampleFrames / 2)));
      sampler.note_on(note);
    }
  }

  void Block() {
    sampler.process(kBlockFrames, 0.0, kNoDeadline, nullptr, info);
    info.framePosition += kBlockFrames;
    info.noteFramePosition += kBlockFrames;
  }

  const int count;
  const bool pitched;
  const int filters;
  BenchDriver driver;
  Sampler sampler;
  SoundCore::SamplerBlockInfo info;
  std::vector<std::vector<float>> sends =
      std::vector<std::vector<float>>(4, std::vector<float>(kBlockFrames));
  std::vector<InstrumentPtr> instruments;
};

void BM_SamplerVoices(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  Voices voices(count, state.range(1) != 0, static_cast<int>(state.range(2)));
  BenchTime::Stopwatch watch;
  long blocks = 0;
  for (auto _ : state) {
    if (blocks > 0 && blocks % kRestartBlocks == 0) {
      state.PauseTiming();
      voices.Start();
      state.ResumeTiming();
    }
    watch.Start();
    for (long b = 0; b < kBlocksPerIteration; ++b) voices.Block();
    state.SetIterationTime(watch.Stop());
    blocks += kBlocksPerIteration;
    benchmark::DoNotOptimize(voices.sampler.GetOutputLeft());
  }
  const SoundCore::SamplerStatistics rendered = voices.sampler.GetStatistics();
  const double audioSeconds = static_cast<double>(blocks) * kBlockFrames / kRate;
  const auto voiceFrames = static_cast<double>(rendered.voiceFrames);
  // Nanoseconds of work per frame that a voice mixed (as the sampler counts them), and seconds
  // of audio per second of work.
  state.counters["ns_per_voice_frame"] = watch.wallSeconds * 1e9 / voiceFrames;
  state.counters["ns_per_voice_frame_cpu"] = watch.cpuSeconds * 1e9 / voiceFrames;
  state.counters["realtime_ratio"] = audioSeconds / watch.wallSeconds;
  state.counters["realtime_ratio_cpu"] = audioSeconds / watch.cpuSeconds;
  state.counters["voices_sounding"] =
      static_cast<double>(rendered.noteBlocks) / static_cast<double>(rendered.blocks);
  state.counters["dropped_notes"] = static_cast<double>(rendered.notesDropped + rendered.notesEvicted);
}
BENCHMARK(BM_SamplerVoices)
    ->ArgsProduct({{16, 64, 256}, {0, 1}, {0, 1, 2, 3}})
    ->ArgNames({"voices", "pitched", "filters"})
    ->UseManualTime();

}  // namespace
