// The sampler renders a mix of every kind of voice — mono and stereo, pitched and resampled,
// layer low-pass, envelopes in every stage, track filters of several types under changing
// modulation, gate loops, lengths, chokes, retriggers, sends — exactly as the stored render:
// speed work on the rendering must not change its sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "engine/audio/NullDriver.h"
#include "engine/sound/EngineSampleRate.h"
#include "engine/sound/NoteStorage.h"
#include "engine/sound/Sample.h"
#include "engine/sound/SampleData.h"
#include "engine/sound/Sampler.h"
#include "support/GoldenRender.h"
#include "support/TestSupport.h"

namespace {

using SoundCore::ADSR;
using SoundCore::Instrument;
using SoundCore::InstrumentLayer;
using SoundCore::InstrumentPtr;
using SoundCore::NotePtr;
using SoundCore::Sampler;

constexpr unsigned kRenderRate = 44100;
constexpr double kNoDeadline = 1e300;
constexpr std::size_t kFrames = 12800;  // a multiple of both block sizes
constexpr float kTolerance = 1e-6f;

class RateDriver : public SoundCore::NullDriver {
 public:
  unsigned getSampleRate() override { return kRenderRate; }
};

std::vector<float> NoisyTone(std::size_t frames, double hz, double noise, std::uint32_t seed, double rate) {
  std::vector<float> v(frames);
  std::uint32_t state = seed;
  for (std::size_t i = 0; i < frames; ++i) {
    state = state * 1664525u + 1013904223u;
    const double white = static_cast<double>(state >> 8) / static_cast<double>(1u << 24) * 2.0 - 1.0;
    v[i] = static_cast<float>(0.6 * std::sin(2.0 * std::numbers::pi * hz * i / rate) + noise * white);
  }
  return v;
}

SoundCore::SamplePtr MakeSample(const std::vector<float>& left, const std::vector<float>& right,
                                unsigned rate, bool loop = false, std::uint32_t loopStart = 0,
                                std::uint32_t loopEnd = 0) {
  static int serial = 0;
  const auto frames = static_cast<std::uint32_t>(left.size());
  auto data = std::make_shared<SoundCore::ASampleData>(frames, rate, TestSupport::SampleBuffer(left),
                                                       TestSupport::SampleBuffer(right), loop, loopStart,
                                                       loopEnd);
  const ASampleFile file(AHardwareFile("samples\\golden" + std::to_string(++serial) + ".wav",
                                       AFilesystem("golden-tests", "Golden", "")));
  return std::make_shared<SoundCore::Sample>(frames, file, data);
}

InstrumentPtr GoldenInstrument(const std::string& id, SoundCore::SamplePtr sample, ADSR envelope,
                               int triggerMode, float layerPitch = 0.0f, float cutoff = 1.0f,
                               float resonance = 0.0f) {
  auto layer = std::make_shared<InstrumentLayer>(std::move(sample));
  layer->set_pitch(layerPitch);
  layer->set_filter_cutoff(cutoff);
  layer->set_filter_resonance(resonance);
  auto instrument = std::make_shared<Instrument>(id, id, std::make_unique<ADSR>(envelope));
  instrument->set_layer(layer, 0);
  instrument->set_trigger_mode(triggerMode);
  instrument->set_send_level(Instrument::kVerbSend, 0.4f);
  instrument->set_send_level(Instrument::kEchoSend, 0.25f);
  instrument->set_send_level(Instrument::kFreakSend, 0.1f);
  return instrument;
}

// The whole mix, rendered in blocks of `block` frames: dry left and right, then each side of
// the two send buses summed.
std::vector<std::vector<float>> RenderMix(std::uint32_t block) {
  SoundCore::SetEngineSampleRate(static_cast<float>(kRenderRate));
  RateDriver driver;
  driver.transport.tickSize = 100.0f;
  Sampler sampler;
  sampler.set_audio_output(&driver);
  SoundCore::SamplerBlockInfo info;
  // The reverb and echo sends; the selectable slot stays off, or the dry signal would reach
  // the outputs only through it. Each send's two sides lie a whole number of pages apart, as an
  // effect's own buffers do (the sampler then mixes them one after the other).
  constexpr std::size_t kBusFrames = 8192;
  std::vector<float> busStorage(4 * kBusFrames);
  float* buses[4];
  for (int i = 0; i < 4; ++i) buses[i] = busStorage.data() + i * kBusFrames;
  const float volumes[] = {0.8f, 1.0f};
  for (int slot = 0; slot < 2; ++slot) {
    info.sends[slot] = {true, volumes[slot], buses[2 * slot], buses[2 * slot + 1]};
  }

  const InstrumentPtr padStereo =
      GoldenInstrument("pad",
                       MakeSample(NoisyTone(9000, 220.0, 0.05, 1, kRenderRate),
                                  NoisyTone(9000, 221.0, 0.05, 2, kRenderRate), kRenderRate),
                       ADSR(2000.0f, 3000.0f, 0.6f, 1500.0f), SoundCore::kTriggerOneShot, 0.0f, 0.3f, 0.2f);
  const InstrumentPtr pitchedMono =
      GoldenInstrument("bell", MakeSample(NoisyTone(6000, 880.0, 0.0, 3, kRenderRate), {}, kRenderRate),
                       ADSR(0.0f, 0.0f, 1.0f, 1000.0f), SoundCore::kTriggerRetrigger, 3.3f);
  const InstrumentPtr loop48k =
      GoldenInstrument("loop",
                       MakeSample(NoisyTone(4000, 300.0, 0.2, 4, 48000.0),
                                  NoisyTone(4000, 300.0, 0.2, 5, 48000.0), 48000, true, 500, 3500),
                       ADSR(100.0f, 0.0f, 1.0f, 800.0f), SoundCore::kTriggerGate);
  const InstrumentPtr hatMono =
      GoldenInstrument("hat", MakeSample(NoisyTone(3000, 0.0, 0.7, 6, kRenderRate), {}, kRenderRate),
                       ADSR(0.0f, 500.0f, 0.0f, 200.0f), SoundCore::kTriggerOneShot, 0.0f, 0.5f, 0.0f);
  const InstrumentPtr chokeA =
      GoldenInstrument("openhat", MakeSample(NoisyTone(8000, 0.0, 0.5, 7, kRenderRate), {}, kRenderRate),
                       ADSR(0.0f, 0.0f, 1.0f, 300.0f), SoundCore::kTriggerOneShot);
  const InstrumentPtr chokeB =
      GoldenInstrument("closedhat", MakeSample(NoisyTone(2000, 0.0, 0.5, 8, kRenderRate), {}, kRenderRate),
                       ADSR(0.0f, 0.0f, 1.0f, 300.0f), SoundCore::kTriggerOneShot);
  chokeA->set_mute_group(1);
  chokeB->set_mute_group(1);

  auto note = [&](const InstrumentPtr& instrument, std::uint32_t start, float velocity, float panL,
                  float panR, int length, float pitch, int track, int filterType = SoundCore::kFilterOff,
                  float cutoff = 0.0f, float amount = 0.0f) {
    NotePtr n(SoundCore::AllocNote(instrument, nullptr, 0, velocity, panL, panR, length, pitch),
              SoundCore::ADeleteNote());
    n->set_start_frame(start);
    n->set_track(track);
    if (filterType != SoundCore::kFilterOff) {
      n->SetFilterType(filterType);
      n->SetFilterCutoffAndAmount(cutoff, amount);
    }
    n->SetSendScale(0, 0.9f);
    return n;
  };
  auto modulate = [&](int track, float value) {
    SoundCore::ControlEventPtr event(SoundCore::AllocControlEvent());
    event->Set(track, SoundCore::kControlFilterModulation, value, 0);
    sampler.AddControlEvent(event);
  };
  auto transpose = [&](int track, float semitones) {
    SoundCore::ControlEventPtr event(SoundCore::AllocControlEvent());
    event->Set(track, SoundCore::kControlPitchOffset, semitones, 0);
    sampler.AddControlEvent(event);
  };

  // {block start the note is handed over at, the note, a note-off?}: each starts inside the first
  // 128 frames after its hand-over (a start beyond the block would play at once).
  struct Timed {
    std::size_t at;
    NotePtr n;
    bool off;
  };
  const std::vector<Timed> score = {
      {0, note(padStereo, 30, 0.9f, 0.5f, 0.4f, -1, 0.0f, 1, SoundCore::kFilterLowPass, 0.4f, 0.3f), false},
      {0, note(pitchedMono, 0, 0.7f, 0.3f, 0.5f, -1, -2.0f, 2), false},
      {0, note(loop48k, 10, 1.0f, 0.5f, 0.5f, -1, 0.0f, 3, SoundCore::kFilterBandPass, 0.6f, 0.5f), false},
      {0, note(hatMono, 70, 0.8f, 0.5f, 0.2f, 20, 0.0f, 4, SoundCore::kFilterHighShelf, 0.7f, 0.8f), false},
      {0, note(chokeA, 100, 1.0f, 0.5f, 0.5f, -1, 0.0f, 5), false},
      {2560, note(chokeB, 2600, 0.9f, 0.5f, 0.5f, -1, 0.0f, 5), false},
      {2560, note(pitchedMono, 2620, 0.6f, 0.5f, 0.5f, -1, 5.0f, 2), true},
      {2560, note(pitchedMono, 2620, 0.6f, 0.5f, 0.5f, -1, 5.0f, 2), false},
      {6400, note(loop48k, 6500, 0.0f, 0.5f, 0.5f, -1, 0.0f, 3), true},
      {6400, note(padStereo, 6450, 0.5f, 0.4f, 0.5f, -1, 7.0f, 1, SoundCore::kFilterPeaking, 0.3f, 0.9f),
       false},
  };

  std::vector<std::vector<float>> out(4);
  for (std::size_t done = 0; done < kFrames; done += block) {
    for (const Timed& t : score) {
      if (t.at != done) continue;
      if (t.off) {
        sampler.note_off(t.n);
      } else {
        sampler.note_on(t.n);
      }
    }
    if (done == 3072) {
      modulate(1, 0.5f);
      modulate(3, 0.2f);
      transpose(2, 1.5f);
    }
    if (done == 9728) {
      modulate(1, 0.1f);
      sampler.SetPitchBend(0.6f, 2);
    }
    std::fill(busStorage.begin(), busStorage.end(), 0.0f);
    sampler.process(block, 0.0, kNoDeadline, nullptr, info);
    info.framePosition += block;
    info.noteFramePosition += block;
    out[0].insert(out[0].end(), sampler.GetOutputLeft(), sampler.GetOutputLeft() + block);
    out[1].insert(out[1].end(), sampler.GetOutputRight(), sampler.GetOutputRight() + block);
    for (std::uint32_t j = 0; j < block; ++j) {
      out[2].push_back(buses[0][j] + buses[2][j]);
      out[3].push_back(buses[1][j] + buses[3][j]);
    }
  }
  sampler.StopAllPlayingNotes();
  return out;
}

TEST(SamplerGolden, EveryKindOfVoiceRendersTheStoredMix) {
  // Notes, note-offs and control changes fall on block starts of both sizes. A resampling voice
  // resumes each block from its position kept as a float, so each block size has its own render.
  for (std::uint32_t block : {256u, 128u}) {
    SCOPED_TRACE(testing::Message() << "blocks of " << block);
    const std::vector<std::vector<float>> mix = RenderMix(block);
    TestSupport::ExpectMatchesGolden(
        TAMBORO_SOURCE_DIR "/tests/engine/sound/golden/voice_mix_" + std::to_string(block) + ".f32", mix,
        kTolerance);
  }
}

}  // namespace
