// The sampler's rendering: gains and pan laws, the plain and resampling paths, velocity layers,
// sends, the order of layer filter, envelope and track filter, loops, start offsets, the time
// budget, and voices that end and go back to their pool, all on samples made in the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <numbers>
#include <string>
#include <vector>

#include "engine/audio/Effects.h"
#include "engine/audio/LadspaFX.h"
#include "engine/audio/NullDriver.h"
#include "engine/sound/EngineSampleRate.h"
#include "engine/sound/NoteStorage.h"
#include "engine/sound/Sample.h"
#include "engine/sound/SampleData.h"
#include "engine/sound/Sampler.h"
#include "engine/sound/Song.h"
#include "HeapCounter.h"

using SoundCore::ADeleteNote;
using SoundCore::ADSR;
using SoundCore::ASampleData;
using SoundCore::Instrument;
using SoundCore::InstrumentLayer;
using SoundCore::InstrumentLayerPtr;
using SoundCore::InstrumentPtr;
using SoundCore::Note;
using SoundCore::NotePtr;
using SoundCore::Sample;
using SoundCore::SamplePtr;
using SoundCore::Sampler;
using SoundCore::SamplerBlockInfo;

namespace {

constexpr unsigned kRate = 44100;
constexpr double kNoDeadline = 1e300;
constexpr float kTolerance = 1e-6f;
// A voice keeps its position between blocks as a float: the fraction it resumes from carries
// that rounding.
constexpr float kResampleTolerance = 2e-5f;

// A driver stand-in with a rate and a transport, and no device.
class RateDriver : public SoundCore::NullDriver {
 public:
  explicit RateDriver(unsigned rate) : rate_(rate) {}
  unsigned getSampleRate() override { return rate_; }

 private:
  unsigned rate_;
};

// Frames whose neighbours always change sign (so loop points stay where they are put) and
// whose sizes tell them apart.
std::vector<float> Ramp(std::size_t frames, float scale = 1.0f / 1024.0f) {
  std::vector<float> v(frames);
  for (std::size_t i = 0; i < frames; ++i)
    v[i] = (i % 2 == 0 ? 1.0f : -1.0f) * static_cast<float>(i + 1) * scale;
  return v;
}

std::vector<float> Sine(std::size_t frames, double period) {
  std::vector<float> v(frames);
  for (std::size_t i = 0; i < frames; ++i)
    v[i] = static_cast<float>(0.8 * std::sin(2.0 * std::numbers::pi * i / period));
  return v;
}

std::vector<float> Noise(std::size_t frames) {
  std::vector<float> v(frames);
  std::uint32_t state = 12345;
  for (float& x : v) {
    state = state * 1664525u + 1013904223u;
    x = static_cast<float>(state >> 8) / static_cast<float>(1u << 24) * 2.0f - 1.0f;
  }
  return v;
}

// A sample of its own file (the data cache keys by file), audio allocated to its exact size;
// an empty right channel makes a mono sample.
SamplePtr MakeSample(const std::vector<float>& left, const std::vector<float>& right = {},
                     unsigned rate = kRate, bool loop = false, std::uint32_t loopStart = 0,
                     std::uint32_t loopEnd = 0) {
  static int serial = 0;
  const auto frames = static_cast<std::uint32_t>(left.size());
  std::unique_ptr<float[]> leftAudio(new float[frames]);
  std::copy(left.begin(), left.end(), leftAudio.get());
  std::unique_ptr<float[]> rightAudio;
  if (!right.empty()) {
    rightAudio.reset(new float[frames]);
    std::copy(right.begin(), right.end(), rightAudio.get());
  }
  auto data = std::make_shared<ASampleData>(frames, rate, std::move(leftAudio), std::move(rightAudio), loop,
                                            loopStart, loopEnd);
  const ASampleFile file(AHardwareFile("samples\\render" + std::to_string(++serial) + ".wav",
                                       AFilesystem("render-tests", "Render tests", "")));
  return std::make_shared<Sample>(frames, file, data);
}

InstrumentLayerPtr MakeLayer(const SamplePtr& sample, float min = 0.0f, float max = 1.0f) {
  auto layer = std::make_shared<InstrumentLayer>(sample);
  layer->set_min(min);
  layer->set_max(max);
  return layer;
}

InstrumentPtr MakeInstrument(std::vector<InstrumentLayerPtr> layers,
                             ADSR envelope = ADSR(0.0f, 0.0f, 1.0f, 1000.0f),
                             int triggerMode = SoundCore::kTriggerRetrigger) {
  auto instrument = std::make_shared<Instrument>("36", "Kick", std::make_unique<ADSR>(envelope));
  for (unsigned i = 0; i < layers.size(); ++i) instrument->set_layer(layers[i], i);
  instrument->set_trigger_mode(triggerMode);
  return instrument;
}

// The pan law as the tables give it: sqrt(trunc(x × 127) / 127).
float PanSqrtOf(float x) { return std::sqrt(static_cast<float>(static_cast<int>(x * 127.0f)) / 127.0f); }

// level × velocity × note pan × layer gain × layer pan × instrument gain, in that order.
float GainOf(float velocity, float notePan, float layerPan = 0.5f, float level = 1.0f) {
  return level * velocity * PanSqrtOf(notePan) * 1.0f * PanSqrtOf(layerPan) * 1.0f;
}

// A sampler on a driver, rendering block by block and keeping everything it wrote.
struct Rig {
  explicit Rig(unsigned rate = kRate) : driver(rate) {
    SoundCore::SetEngineSampleRate(static_cast<float>(rate));
    sampler.set_audio_output(&driver);
  }

  NotePtr Play(const InstrumentPtr& instrument, float velocity = 1.0f, float panL = 0.5f, float panR = 0.5f,
               int length = -1, float pitch = 0.0f) {
    NotePtr note(SoundCore::AllocNote(instrument, nullptr, 0, velocity, panL, panR, length, pitch),
                 ADeleteNote());
    sampler.note_on(note);
    return note;
  }

  void Render(std::size_t frames, std::uint32_t block = 256) {
    while (frames > 0) {
      const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(frames, block));
      sampler.process(n, 0.0, budgetMs, song, info);
      left.insert(left.end(), sampler.GetOutputLeft(), sampler.GetOutputLeft() + n);
      right.insert(right.end(), sampler.GetOutputRight(), sampler.GetOutputRight() + n);
      info.framePosition += n;
      info.noteFramePosition += n;
      frames -= n;
    }
  }

  std::size_t PlayingCount() {
    sampler.lock("test");
    const std::size_t count = sampler.PlayingNotesLocked().size();
    sampler.unlock();
    return count;
  }

  RateDriver driver;
  Sampler sampler;
  SamplerBlockInfo info;
  const SoundCore::Song* song = nullptr;
  double budgetMs = kNoDeadline;
  std::vector<float> left;
  std::vector<float> right;
};

// Linear interpolation as the resampling path defines it, from position 0 with a fixed step.
std::vector<float> Interpolated(const std::vector<float>& source, double step, std::size_t frames,
                                float gain) {
  std::vector<float> out(frames, 0.0f);
  double position = 0.0;
  for (std::size_t j = 0; j < frames && position < static_cast<double>(source.size()); ++j) {
    const auto i = static_cast<std::size_t>(position);
    const auto f = static_cast<float>(position - static_cast<double>(i));
    const float b = i + 1 < source.size() ? source[i + 1] : 0.0f;
    out[j] = ((1.0f - f) * source[i] + f * b) * gain;
    position += step;
  }
  return out;
}

struct ScopedPools {
  SoundCore::ANoteFactory notes{4};
  ScopedPools() {
    notes.Init();
    SoundCore::SetEnginePools(&notes, nullptr);
  }
  ~ScopedPools() { SoundCore::SetEnginePools(nullptr, nullptr); }
};

}  // namespace

TEST(SamplerRender, PanTablesReadTheEntryOfTheTruncatedPosition) {
  EXPECT_EQ(Sampler::PanSqrt(0.5f), std::sqrt(63.0f / 127.0f));
  EXPECT_EQ(Sampler::PanSqrt(1.0f), 1.0f);
  EXPECT_EQ(Sampler::PanSqrt(0.0f), 0.0f);
  EXPECT_NEAR(Sampler::PanSin(0.5f), std::sin(63.0 / 127.0 * std::numbers::pi / 2.0), 1e-7);
  EXPECT_NEAR(Sampler::PanSin(0.25f), 0.374, 1e-3);
  // Values a kit document may hold outside 0..1 stay inside the tables.
  EXPECT_EQ(Sampler::PanSqrt(7.0f), 1.0f);
  EXPECT_EQ(Sampler::PanSqrt(-1.0f), 0.0f);
  EXPECT_EQ(Sampler::PanSqrt(std::numeric_limits<float>::quiet_NaN()), 0.0f);
}

TEST(SamplerRender, PlainPathScalesEachSideByVelocityAndPanAtEveryRateAndBlockSize) {
  struct Pan {
    const char* name;
    float left, right;
  };
  const Pan pans[] = {{"left", 0.5f, 0.0f}, {"centre", 0.5f, 0.5f}, {"right", 0.0f, 0.5f}};
  const std::vector<float> sourceLeft = Ramp(600);
  const std::vector<float> sourceRight = Ramp(600, -0.5f / 1024.0f);
  for (unsigned rate : {44100u, 48000u, 96000u}) {
    for (float velocity : {1.0f, 0.6f}) {
      for (const Pan& pan : pans) {
        for (std::uint32_t block : {256u, 37u}) {
          SCOPED_TRACE(testing::Message()
                       << rate << " Hz, velocity " << velocity << ", " << pan.name << ", block " << block);
          Rig rig(rate);
          rig.Play(MakeInstrument({MakeLayer(MakeSample(sourceLeft, sourceRight, rate))}), velocity, pan.left,
                   pan.right);
          rig.Render(700, block);
          const float gainLeft = GainOf(velocity, pan.left);
          const float gainRight = GainOf(velocity, pan.right);
          for (std::size_t j = 0; j < 700; ++j) {
            ASSERT_EQ(rig.left[j], j < 600 ? sourceLeft[j] * gainLeft : 0.0f) << j;
            ASSERT_EQ(rig.right[j], j < 600 ? sourceRight[j] * gainRight : 0.0f) << j;
          }
          EXPECT_EQ(rig.PlayingCount(), 0u);
        }
      }
    }
  }
}

TEST(SamplerRender, CentredFullVelocityNoteSoundsAt63Of127OnEachSide) {
  Rig rig;
  const std::vector<float> ones(64, 1.0f);
  rig.Play(MakeInstrument({MakeLayer(MakeSample(ones))}));
  rig.Render(64);
  EXPECT_NEAR(rig.left[10], 63.0f / 127.0f, 1e-6f);
  // A mono sample is written with the same values to both sides.
  EXPECT_EQ(rig.left, rig.right);
}

TEST(SamplerRender, VoicesAddIntoTheOutputsInTheOrderTheyRender) {
  // Two loud plain voices that cancel, rendered before a faint voice of another kind: summed in
  // order, the faint one is all that is left, exactly as it sounds alone. Added before them, it
  // would be lost in the rounding of the loud ones.
  struct Case {
    const char* name;
    float pitch;
    float cutoff;
    float sustain;
  };
  const Case cases[] = {
      {"resampled", 12.0f, 1.0f, 1.0f},
      {"through its layer low-pass", 0.0f, 0.5f, 1.0f},
      {"plain below full level", 0.0f, 1.0f, 0.5f},
  };
  const std::vector<float> loud(512, 1.0f);
  const std::vector<float> minusLoud(512, -1.0f);
  const std::vector<float> faint = Ramp(512, 1e-9f);
  for (const Case& c : cases) {
    for (std::uint32_t block : {256u, 64u}) {
      SCOPED_TRACE(testing::Message() << c.name << ", block " << block);
      auto faintInstrument = [&] {
        const InstrumentLayerPtr layer = MakeLayer(MakeSample(faint));
        layer->set_filter_cutoff(c.cutoff);
        return MakeInstrument({layer}, ADSR(0.0f, 0.0f, c.sustain, 1000.0f));
      };
      Rig alone;
      alone.Play(faintInstrument(), 1.0f, 0.5f, 0.5f, -1, c.pitch);
      alone.Render(256, block);

      Rig mix;
      // The newest note renders first.
      mix.Play(faintInstrument(), 1.0f, 0.5f, 0.5f, -1, c.pitch);
      mix.Play(MakeInstrument({MakeLayer(MakeSample(minusLoud))}));
      mix.Play(MakeInstrument({MakeLayer(MakeSample(loud))}));
      mix.Render(256, block);
      ASSERT_NE(alone.left[100], 0.0f);
      EXPECT_EQ(mix.left, alone.left);
      EXPECT_EQ(mix.right, alone.right);
    }
  }
}

TEST(SamplerRender, MoreVoicesThanOneBatchOfMixesAllSound) {
  // Plain voices are mixed in batches; 70 of them fill two and start a third.
  constexpr int kVoices = 70;
  Rig rig;
  std::vector<float> frames(300);
  for (std::size_t j = 0; j < frames.size(); ++j) frames[j] = static_cast<float>(j % 7 + 1) / 64.0f;
  const SamplePtr sample = MakeSample(frames);
  for (int v = 0; v < kVoices; ++v)
    rig.Play(
        MakeInstrument({MakeLayer(sample)}, ADSR(0.0f, 0.0f, 1.0f, 1000.0f), SoundCore::kTriggerOneShot));
  rig.Render(256, 64);
  const float gain = GainOf(1.0f, 0.5f);
  for (std::size_t j = 0; j < 256; ++j) {
    float sum = 0.0f;
    for (int v = 0; v < kVoices; ++v) sum += frames[j] * gain;
    ASSERT_EQ(rig.left[j], sum) << j;
  }
}

TEST(SamplerRender, ResamplingPathInterpolatesLinearlyAtTheStepOfPitchAndRates) {
  struct Case {
    const char* name;
    unsigned sampleRate, driverRate;
    float pitch;
  };
  const Case cases[] = {
      {"octave up at 44.1 kHz", 44100, 44100, 12.0f},    {"octave down at 44.1 kHz", 44100, 44100, -12.0f},
      {"octave up at 48 kHz", 48000, 48000, 12.0f},      {"octave down at 96 kHz", 96000, 96000, -12.0f},
      {"48 kHz sample at 44.1 kHz", 48000, 44100, 0.0f}, {"44.1 kHz sample at 96 kHz", 44100, 96000, 0.0f},
      {"a fifth up at 48 kHz", 48000, 48000, 7.0f},
  };
  const std::vector<float> source = Sine(600, 50.0);
  for (const Case& c : cases) {
    for (std::uint32_t block : {256u, 37u}) {
      SCOPED_TRACE(testing::Message() << c.name << ", block " << block);
      Rig rig(c.driverRate);
      rig.Play(MakeInstrument({MakeLayer(MakeSample(source, {}, c.sampleRate))}), 1.0f, 0.5f, 0.5f, -1,
               c.pitch);
      rig.Render(1600, block);
      const double step =
          c.sampleRate * std::pow(1.0594630943593, static_cast<double>(c.pitch)) / c.driverRate;
      const std::vector<float> expected = Interpolated(source, step, 1600, GainOf(1.0f, 0.5f));
      const auto sounding = static_cast<std::size_t>(std::ceil(600.0 / step));
      for (std::size_t j = 0; j < 1600; ++j) {
        // The last frame may fall either side of the end, by rounding of the position.
        if (j + 1 == sounding || j == sounding) continue;
        ASSERT_NEAR(rig.left[j], expected[j], kResampleTolerance) << j;
      }
      EXPECT_EQ(rig.left, rig.right);
      EXPECT_EQ(rig.PlayingCount(), 0u);
    }
  }
}

TEST(SamplerRender, AnOctaveUpReadsEverySecondFrame) {
  Rig rig;
  const std::vector<float> source = Ramp(400);
  rig.Play(MakeInstrument({MakeLayer(MakeSample(source))}), 1.0f, 0.5f, 0.5f, -1, 12.0f);
  rig.Render(256);
  const float gain = GainOf(1.0f, 0.5f);
  for (std::size_t j = 0; j < 199; ++j) ASSERT_NEAR(rig.left[j], source[2 * j] * gain, kTolerance) << j;
}

TEST(SamplerRender, TheResamplingPathNeverReadsOutsideThePlayRange) {
  // The audio before and after the play range is loud: any frame read from there shows.
  std::vector<float> audio(97, 1000.0f);
  for (std::size_t i = 10; i < 50; ++i) audio[i] = 0.5f;
  for (float pitch : {-0.01f, -0.3f, -5.5f, -11.99f, -24.0f, 0.7f, 3.3f}) {
    for (unsigned rate : {44100u, 48000u, 96000u}) {
      for (std::uint32_t block : {1u, 7u, 64u, 255u}) {
        SCOPED_TRACE(testing::Message() << "pitch " << pitch << ", " << rate << " Hz, block " << block);
        for (bool trimmed : {false, true}) {
          Rig rig(rate);
          // The untrimmed sample's audio ends where its allocation ends (the address sanitizer
          // sees any read past it).
          SamplePtr sample = MakeSample(trimmed ? audio : std::vector<float>(97, 0.5f));
          if (trimmed) sample->set_range(10, 50);
          rig.Play(MakeInstrument({MakeLayer(sample)}), 1.0f, 0.5f, 0.5f, -1, pitch);
          for (int i = 0; i < 1000 && rig.PlayingCount() > 0; ++i) rig.Render(block, block);
          ASSERT_EQ(rig.PlayingCount(), 0u);
          for (float v : rig.left) ASSERT_LE(std::fabs(v), 0.5f);
        }
      }
    }
  }
}

TEST(SamplerRender, EveryLayerWhoseWindowHoldsTheVelocitySounds) {
  struct Case {
    float velocity;
    float expected;  // sum of the sounding layers' constant levels
  };
  // Layer 0: 0..0.49 at level 0.25; layer 1: 0.5..1.0 at level 0.5; layer 2: 0.9..1.0 at 0.125.
  const Case cases[] = {{0.3f, 0.25f}, {0.49f, 0.25f}, {0.5f, 0.5f},
                        {0.8f, 0.5f},  {0.9f, 0.625f}, {1.0f, 0.625f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "velocity " << c.velocity);
    Rig rig;
    rig.Play(MakeInstrument({MakeLayer(MakeSample(std::vector<float>(100, 0.25f)), 0.0f, 0.49f),
                             MakeLayer(MakeSample(std::vector<float>(100, 0.5f)), 0.5f, 1.0f),
                             MakeLayer(MakeSample(std::vector<float>(100, 0.125f)), 0.9f, 1.0f)}),
             c.velocity);
    rig.Render(64);
    EXPECT_NEAR(rig.left[20], c.expected * GainOf(c.velocity, 0.5f), kTolerance);
  }
}

TEST(SamplerRender, TwoSoundingLayersStepTheEnvelopeTwiceAFrame) {
  Rig rig;
  const std::vector<float> ones(1000, 1.0f);
  NotePtr note = rig.Play(MakeInstrument({MakeLayer(MakeSample(ones)), MakeLayer(MakeSample(ones))},
                                         ADSR(1000.0f, 0.0f, 1.0f, 1000.0f)));
  rig.Render(100);
  EXPECT_FLOAT_EQ(note->get_adsr().get_ticks(), 200.0f);
  // Layer 0 heard the envelope's first 100 levels, layer 1 the next 100.
  EXPECT_NEAR(rig.left[10], (10.0f / 1000.0f + 110.0f / 1000.0f) * GainOf(1.0f, 0.5f), kTolerance);
}

// A layer that fills two slots of an instrument is one voice: both slots play it from the
// first slot's position, one after the other, so a block hears its next frames on top.
TEST(SamplerRender, ALayerInTwoSlotsPlaysOnFromOnePosition) {
  Rig rig;
  const std::vector<float> source = Ramp(512);
  const InstrumentLayerPtr layer = MakeLayer(MakeSample(source));
  NotePtr note = rig.Play(MakeInstrument({layer, layer}));
  rig.Render(128, 64);
  const float gain = GainOf(1.0f, 0.5f);
  for (std::size_t j = 0; j < 128; ++j) {
    const std::size_t first = j / 64 * 128 + j % 64;  // each block plays 128 frames on
    EXPECT_NEAR(rig.left[j], source[first] * gain + source[first + 64] * gain, kTolerance) << "frame " << j;
  }
  EXPECT_EQ(note->GetLayerState(0).position, 256.0f);
  EXPECT_EQ(note->GetLayerState(1).position, 0.0f);
}

TEST(SamplerRender, SendsReceiveTheSignalScaledBySendLevelAndSlotVolumeWithoutTheVolume) {
  for (bool selectableSlotOn : {false, true}) {
    SCOPED_TRACE(selectableSlotOn ? "selectable slot on" : "selectable slot off");
    Rig rig;
    constexpr std::size_t kFrames = 128;
    std::vector<std::vector<float>> buses(6, std::vector<float>(kFrames, -0.0f));
    const float volumes[] = {0.5f, 1.0f, 0.75f};
    for (int slot = 0; slot < 3; ++slot) {
      SoundCore::SamplerSendSlot& send = rig.info.sends[slot];
      send.active = slot < 2 || selectableSlotOn;
      send.volume = volumes[slot];
      send.left = buses[2 * slot].data();
      send.right = buses[2 * slot + 1].data();
    }
    const std::vector<float> source = Ramp(kFrames);
    InstrumentPtr instrument = MakeInstrument({MakeLayer(MakeSample(source))});
    instrument->set_volume(0.5f);
    instrument->set_send_level(Instrument::kVerbSend, 0.5f);
    instrument->set_send_level(Instrument::kEchoSend, 0.0f);  // nothing goes to the echo
    instrument->set_send_level(Instrument::kFreakSend, 0.9f);
    NotePtr note = rig.Play(instrument, 0.8f, 0.5f, 0.25f);
    note->SetSendScale(0, 0.6f);
    rig.Render(kFrames);

    const float trackLeft = GainOf(0.8f, 0.5f), trackRight = GainOf(0.8f, 0.25f);
    const float verb = 0.6f * 0.5f * 0.5f;
    const float freak = 1.0f * 0.9f * 0.75f;
    for (std::size_t j = 0; j < kFrames; ++j) {
      ASSERT_EQ(buses[0][j], source[j] * (verb * trackLeft)) << j;
      ASSERT_EQ(buses[1][j], source[j] * (verb * trackRight)) << j;
      // A send whose gains are both 0 writes nothing at all (the buffer keeps its -0.0).
      ASSERT_TRUE(std::signbit(buses[2][j]) && std::signbit(buses[3][j])) << j;
      if (selectableSlotOn) {
        ASSERT_EQ(buses[4][j], source[j] * (freak * trackLeft)) << j;
        // The dry signal reaches the outputs only through the selectable slot.
        ASSERT_EQ(rig.left[j], 0.0f);
        ASSERT_EQ(rig.right[j], 0.0f);
      } else {
        ASSERT_TRUE(std::signbit(buses[4][j])) << j;
        ASSERT_EQ(rig.left[j], source[j] * (trackLeft * 0.5f)) << j;
        ASSERT_EQ(rig.right[j], source[j] * (trackRight * 0.5f)) << j;
      }
    }
  }
}

// A voice keeps the gains and output pairs it worked out from block to block. An edit of anything
// they come from (the kit's levels, pans, mute and send levels, the note's own, the master level,
// the song's mute, and a send slot's volume, buffers and state), made between two blocks, is heard
// in the very next one: that block is the one a note edited before it started plays there, and
// differs from the unedited one.
TEST(SamplerRender, AnEditBetweenBlocksIsHeardInTheVeryNextBlock) {
  constexpr std::uint32_t kBlock = 64;
  struct Played {
    Rig& rig;
    Instrument& instrument;
    InstrumentLayer& layer;
    Note& note;
  };
  SoundCore::Song mutedSong("muted", "", 120.0f, 1.0f);
  mutedSong.set_muted(true);
  // Where a send slot's effect may move its buffers to, and a second slot's buffers.
  std::vector<float> elsewhere(4 * kBlock);
  const struct {
    const char* name;
    std::function<void(Played&)> edit;
  } cases[] = {
      {"instrument gain", [](Played& p) { p.instrument.set_gain(0.5f); }},
      {"instrument volume", [](Played& p) { p.instrument.set_volume(0.25f); }},
      {"instrument mute", [](Played& p) { p.instrument.set_muted(true); }},
      {"instrument send level", [](Played& p) { p.instrument.set_send_level(Instrument::kVerbSend, 0.3f); }},
      {"layer gain", [](Played& p) { p.layer.set_gain(0.3f); }},
      {"layer pan left", [](Played& p) { p.layer.set_pan_l(0.1f); }},
      {"layer pan right", [](Played& p) { p.layer.set_pan_r(0.9f); }},
      {"note velocity", [](Played& p) { p.note.set_velocity(0.4f); }},
      {"note pan", [](Played& p) { p.note.set_pan_r(0.1f); }},
      {"note send scale", [](Played& p) { p.note.SetSendScale(Instrument::kVerbSend, 0.5f); }},
      {"master level", [](Played& p) { p.rig.sampler.SetInputMonitorLevel(0.5f); }},
      {"song mute", [&mutedSong](Played& p) { p.rig.song = &mutedSong; }},
      {"send slot volume", [](Played& p) { p.rig.info.sends[0].volume = 0.25f; }},
      {"send slot buffers",
       [&elsewhere](Played& p) {
         p.rig.info.sends[0].left = elsewhere.data();
         p.rig.info.sends[0].right = elsewhere.data() + kBlock;
       }},
      {"send slot off", [](Played& p) { p.rig.info.sends[0].active = false; }},
      {"the dry-replacing slot on",
       [&elsewhere](Played& p) {
         p.rig.info.sends[SoundCore::SamplerBlockInfo::kDryReplacingSlot] = {
             true, 1.0f, elsewhere.data() + 2 * kBlock, elsewhere.data() + 3 * kBlock};
       }},
  };
  const std::vector<float> source = Noise(4 * kBlock);
  // The second block's dry outputs and reverb send, with the edit made before the first block,
  // between the first and the second, or never.
  enum class When { kBefore, kBetween, kNever };
  const auto secondBlock = [&source](const std::function<void(Played&)>& edit, When when) {
    Rig rig;
    std::vector<float> sendLeft(kBlock), sendRight(kBlock);
    rig.info.sends[0] = {true, 1.0f, sendLeft.data(), sendRight.data()};
    InstrumentLayerPtr layer = MakeLayer(MakeSample(source, Ramp(source.size())));
    InstrumentPtr instrument = MakeInstrument({layer});
    instrument->set_send_level(Instrument::kVerbSend, 0.8f);
    NotePtr note = rig.Play(instrument, 0.9f, 0.5f, 0.4f);
    Played played{rig, *instrument, *layer, *note};
    if (when == When::kBefore) edit(played);
    rig.Render(kBlock, kBlock);
    if (when == When::kBetween) edit(played);
    std::fill(sendLeft.begin(), sendLeft.end(), 0.0f);
    std::fill(sendRight.begin(), sendRight.end(), 0.0f);
    rig.Render(kBlock, kBlock);
    std::vector<float> heard(rig.left.begin() + kBlock, rig.left.end());
    heard.insert(heard.end(), rig.right.begin() + kBlock, rig.right.end());
    heard.insert(heard.end(), sendLeft.begin(), sendLeft.end());
    heard.insert(heard.end(), sendRight.begin(), sendRight.end());
    return heard;
  };
  const std::vector<float> unedited = secondBlock([](Played&) {}, When::kNever);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<float> heard = secondBlock(c.edit, When::kBetween);
    EXPECT_EQ(heard, secondBlock(c.edit, When::kBefore));
    EXPECT_NE(heard, unedited);
  }
}

// A note's voices keep the track's filter modulation from block to block; a new modulation for
// the track, and a change to the note's own track filter, made between two blocks are heard from
// the next block on (a new modulation glides there, from the block's first piece on).
TEST(SamplerRender, ATrackFilterChangeBetweenBlocksIsHeardFromTheNextBlockOn) {
  constexpr std::uint32_t kBlock = 64;
  constexpr int kTrack = 3;
  const struct {
    const char* name;
    std::function<void(Sampler&, Note&)> edit;
  } cases[] = {
      {"track modulation",
       [](Sampler& sampler, Note&) {
         auto event = std::make_shared<SoundCore::AControlEvent>();
         event->Set(kTrack, SoundCore::kControlFilterModulation, 0.6f, 0);
         sampler.AddControlEvent(event);
       }},
      {"filter type", [](Sampler&, Note& note) { note.SetFilterType(SoundCore::kFilterHighPass); }},
      {"filter cutoff", [](Sampler&, Note& note) { note.SetFilterCutoffAndAmount(0.7f, 0.5f); }},
  };
  const std::vector<float> source = Noise(8 * kBlock);
  // The blocks after the first, with the edit made between the first and the second, or never.
  const auto afterFirstBlock = [&source](const std::function<void(Sampler&, Note&)>* edit) {
    Rig rig;
    NotePtr note = rig.Play(MakeInstrument({MakeLayer(MakeSample(source))}));
    note->set_track(kTrack);
    note->SetFilterType(SoundCore::kFilterLowPass);
    note->SetFilterCutoffAndAmount(0.3f, 0.2f);
    rig.Render(kBlock, kBlock);
    if (edit != nullptr) (*edit)(rig.sampler, *note);
    rig.Render(3 * kBlock, kBlock);
    return std::vector<float>(rig.left.begin() + kBlock, rig.left.end());
  };
  const std::vector<float> unedited = afterFirstBlock(nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NE(afterFirstBlock(&c.edit), unedited);
  }
}

TEST(SamplerRender, SendSlotsAreTakenFromTheEffectSlots) {
  const std::string cmt = "/usr/lib/ladspa/cmt.so";
  SoundCore::Effects effects;
  auto mono = [&] { return SoundCore::LadspaFX::load(cmt, "amp_mono", kRate); };
  auto left = mono(), right = mono();
  auto stereo = SoundCore::LadspaFX::load(cmt, "amp_stereo", kRate);
  auto disabled = SoundCore::LadspaFX::load(cmt, "amp_stereo", kRate);
  ASSERT_TRUE(left && right && stereo && disabled);
  left->enabled = true;
  left->volume = 0.25f;
  stereo->enabled = true;
  effects.setLadspaFX(std::move(left), 0, 0);
  effects.setLadspaFX(std::move(right), 0, 1);
  effects.setLadspaFX(std::move(stereo), 1);
  effects.setLadspaFX(std::move(disabled), 2);

  const auto sends = SoundCore::CollectSamplerSends(effects);
  // A mono pair: each side goes into its own instance's first buffer.
  EXPECT_TRUE(sends[0].active);
  EXPECT_EQ(sends[0].volume, 0.25f);
  EXPECT_EQ(sends[0].left, effects.getLadspaFX(0, 0)->bufferL);
  EXPECT_EQ(sends[0].right, effects.getLadspaFX(0, 1)->bufferL);
  // A stereo instance takes both sides.
  EXPECT_TRUE(sends[1].active);
  EXPECT_EQ(sends[1].left, effects.getLadspaFX(1, 0)->bufferL);
  EXPECT_EQ(sends[1].right, effects.getLadspaFX(1, 0)->bufferR);
  // A disabled instance is no send.
  EXPECT_FALSE(sends[2].active);
}

TEST(SamplerRender, LayerFilterThenEnvelopeThenTrackFilterOnEachChannel) {
  constexpr std::size_t kFrames = 256;
  const std::vector<float> sourceLeft = Noise(kFrames);
  std::vector<float> sourceRight(sourceLeft.rbegin(), sourceLeft.rend());
  constexpr float kCutoff = 0.2f, kResonance = 0.5f;
  Rig rig;
  InstrumentLayerPtr layer = MakeLayer(MakeSample(sourceLeft, sourceRight));
  layer->set_filter_cutoff(kCutoff);
  layer->set_filter_resonance(kResonance);
  const ADSR envelope(50.0f, 50.0f, 0.5f, 1000.0f);
  NotePtr note(
      SoundCore::AllocNote(MakeInstrument({layer}, envelope), nullptr, 0, 1.0f, 0.5f, 0.5f, -1, 0.0f),
      ADeleteNote());
  note->set_track(0);
  note->SetFilterType(SoundCore::kFilterLowPass);
  note->SetFilterCutoffAndAmount(0.3f, 0.2f);
  rig.sampler.note_on(note);
  rig.Render(kFrames);

  // The three stages done by hand, one channel at a time.
  auto layerLowPass = [&](std::vector<float> x) {
    float y = 0.0f, s = 0.0f;
    for (float& v : x) {
      s = kResonance * s + (v - y) * kCutoff;
      y = y + kCutoff * s;
      v = y;
    }
    return x;
  };
  auto applyEnvelope = [&](std::vector<float> x) {
    ADSR env(envelope);
    for (float& v : x) v *= env.get_value(1.0f);
    return x;
  };
  auto trackFilter = [&](std::vector<float> x) {
    SoundCore::StereoBiquadFilter filter;
    filter.set_type(SoundCore::kFilterLowPass);
    filter.set_cutoff_and_amount(0.3f, 0.2f);
    filter.set_modulation(0.0f, 0.0f, 0.0f);
    filter.process(x.data(), nullptr, static_cast<int>(x.size()));
    return x;
  };
  const float gain = GainOf(1.0f, 0.5f);
  const std::vector<float> expectedLeft = trackFilter(applyEnvelope(layerLowPass(sourceLeft)));
  const std::vector<float> expectedRight = trackFilter(applyEnvelope(layerLowPass(sourceRight)));
  const std::vector<float> otherOrder = trackFilter(layerLowPass(applyEnvelope(sourceLeft)));
  float largestOrderDifference = 0.0f;
  for (std::size_t j = 0; j < kFrames; ++j) {
    ASSERT_EQ(rig.left[j], expectedLeft[j] * gain) << j;
    ASSERT_EQ(rig.right[j], expectedRight[j] * gain) << j;
    largestOrderDifference =
        std::max(largestOrderDifference, std::fabs(expectedLeft[j] - otherOrder[j]) * gain);
  }
  EXPECT_GT(largestOrderDifference, 1e-3f);  // the order is audible, so the test tells it
}

TEST(SamplerRender, TheLayerLowPassRunsUnlessCutoffIsOneAndResonanceZero) {
  struct Case {
    float cutoff, resonance;
    bool filtered;
  };
  const std::vector<float> source = Noise(128);
  for (const Case& c : {Case{1.0f, 0.0f, false}, Case{1.0f, 0.1f, true}, Case{0.5f, 0.0f, true}}) {
    SCOPED_TRACE(testing::Message() << "cutoff " << c.cutoff << ", resonance " << c.resonance);
    Rig rig;
    InstrumentLayerPtr layer = MakeLayer(MakeSample(source));
    layer->set_filter_cutoff(c.cutoff);
    layer->set_filter_resonance(c.resonance);
    rig.Play(MakeInstrument({layer}));
    rig.Render(128);
    bool same = true;
    for (std::size_t j = 0; j < 128; ++j) same = same && rig.left[j] == source[j] * GainOf(1.0f, 0.5f);
    EXPECT_EQ(same, !c.filtered);
  }
}

TEST(SamplerRender, AGateLoopPlaysToItsLoopEndThenStartsOverFromTheLoopStart) {
  const std::vector<float> source = Ramp(400);
  Rig rig;
  rig.Play(MakeInstrument({MakeLayer(MakeSample(source, {}, kRate, true, 100, 300))},
                          ADSR(0.0f, 0.0f, 1.0f, 1000.0f), SoundCore::kTriggerGate));
  rig.Render(640, 128);
  // {output frame, source frame, frames}: the rest of the block in which the loop ends is silent.
  struct Run {
    std::size_t out, from, frames;
  };
  std::vector<float> expected(640, 0.0f);
  for (const Run& r : {Run{0, 0, 300}, Run{384, 100, 200}, Run{640, 100, 0}}) {
    for (std::size_t k = 0; k < r.frames; ++k) expected[r.out + k] = source[r.from + k] * GainOf(1.0f, 0.5f);
  }
  for (std::size_t j = 0; j < 640; ++j) ASSERT_EQ(rig.left[j], expected[j]) << j;
  EXPECT_EQ(rig.PlayingCount(), 1u);  // held until its note-off
}

TEST(SamplerRender, InterpolationAtTheLoopEndReadsTheLoopStart) {
  const std::vector<float> source = Ramp(400);
  Rig rig;
  rig.Play(MakeInstrument({MakeLayer(MakeSample(source, {}, kRate, true, 100, 300))},
                          ADSR(0.0f, 0.0f, 1.0f, 1000.0f), SoundCore::kTriggerGate),
           1.0f, 0.5f, 0.5f, -1, -12.0f);
  rig.Render(640, 128);
  const float gain = GainOf(1.0f, 0.5f);
  // Output frame 599 lies halfway between the loop's last frame (299) and its first (100).
  EXPECT_NEAR(rig.left[599], (0.5f * source[299] + 0.5f * source[100]) * gain, kTolerance);
  EXPECT_GT(std::fabs(rig.left[599] - (0.5f * source[299] + 0.5f * source[300]) * gain), 0.01f);
  EXPECT_EQ(rig.left[600], 0.0f);
}

TEST(SamplerRender, ALayerPastItsLoopEndFinishesSoItsReleasedNoteEnds) {
  for (float pitch : {0.0f, -12.0f}) {
    SCOPED_TRACE(testing::Message() << "pitch " << pitch);
    Rig rig;
    rig.driver.transport.tickSize = 100.0f;
    InstrumentPtr instrument = MakeInstrument({MakeLayer(MakeSample(Ramp(400), {}, kRate, true, 100, 300))},
                                              ADSR(0.0f, 0.0f, 1.0f, 1000.0f), SoundCore::kTriggerGate);
    NotePtr note = rig.Play(instrument, 1.0f, 0.5f, 0.5f, -1, pitch);
    rig.Render(64);
    // The loop points moved while it played: the voice now lies beyond the loop's end.
    note->AdvanceLayerPosition(350.0f - note->GetLayerPosition());
    NotePtr off(SoundCore::AllocNote(instrument, nullptr, 0, 0.0f, 0.5f, 0.5f, -1, 0.0f), ADeleteNote());
    off->set_start_frame(64);
    rig.sampler.note_off(off);
    ASSERT_NE(note->get_length(), Note::kOpenLength);
    // It finishes at once, comes round to its loop start and ends once its length has passed.
    rig.Render(4000);
    EXPECT_EQ(rig.PlayingCount(), 0u);
  }
}

TEST(SamplerRender, AHeldGateNoteRestartsFromTheSampleStart) {
  const std::vector<float> source = Ramp(1000);
  Rig rig;
  rig.Play(MakeInstrument({MakeLayer(MakeSample(source))}, ADSR(0.0f, 0.0f, 1.0f, 1000.0f),
                          SoundCore::kTriggerGate));
  rig.Render(2048, 512);
  const float gain = GainOf(1.0f, 0.5f);
  for (std::size_t j = 0; j < 1000; ++j) ASSERT_EQ(rig.left[j], source[j] * gain) << j;
  // The block in which the sample ended stays silent after it; the next starts over.
  for (std::size_t j = 1000; j < 1024; ++j) ASSERT_EQ(rig.left[j], 0.0f) << j;
  for (std::size_t j = 1024; j < 2024; ++j) ASSERT_EQ(rig.left[j], source[j - 1024] * gain) << j;
}

TEST(SamplerRender, ANoteWithALengthRepeatsItsSampleUntilTheLengthHasSoundedThenReleases) {
  const std::vector<float> source(1000, 0.5f);
  Rig rig;
  rig.driver.transport.tickSize = 100.0f;
  rig.Play(MakeInstrument({MakeLayer(MakeSample(source))}, ADSR(0.0f, 0.0f, 1.0f, 100.0f),
                          SoundCore::kTriggerOneShot),
           1.0f, 0.5f, 0.5f, 23);
  rig.Render(8000, 250);
  const float gain = 0.5f * GainOf(1.0f, 0.5f);
  // Blocks of 250 frames meet the 1000-frame sample's end exactly, so it repeats without a gap.
  // The block that starts with 2300 frames sounded releases the envelope after it has played
  // (100 frames of release from frame 2750), and the note ends with the sample's next end.
  for (std::size_t j = 0; j <= 2750; ++j) ASSERT_EQ(rig.left[j], gain) << j;
  EXPECT_NEAR(rig.left[2800], 0.5f * gain, kTolerance);
  for (std::size_t j = 2850; j < 8000; ++j) ASSERT_EQ(rig.left[j], 0.0f) << j;
  EXPECT_EQ(rig.PlayingCount(), 0u);
}

TEST(SamplerRender, NotesStartAtTheirOffsetInsideTheBlock) {
  struct Case {
    const char* name;
    std::uint32_t startFrame, frameOffset;
    std::size_t firstSounding;
  };
  const Case cases[] = {{"100 frames ahead", 100, 0, 100},
                        {"5000 frames ahead plays at once", 5000, 0, 0},
                        {"live offset inside the block", 0, 300, 300},
                        {"live offset beyond the block waits for a later one", 0, 700, 700}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    NotePtr note(SoundCore::AllocNote(MakeInstrument({MakeLayer(MakeSample(std::vector<float>(200, 0.5f)))}),
                                      nullptr, 0, 1.0f, 0.5f, 0.5f, -1, 0.0f),
                 ADeleteNote());
    note->set_start_frame(c.startFrame);
    note->set_frame_offset(c.frameOffset);
    rig.sampler.note_on(note);
    rig.Render(1536, 512);
    std::size_t first = 0;
    while (first < rig.left.size() && rig.left[first] == 0.0f) ++first;
    EXPECT_EQ(first, c.firstSounding);
    ASSERT_LT(first + 199, rig.left.size());
    EXPECT_EQ(rig.left[first + 199], 0.5f * GainOf(1.0f, 0.5f));
    EXPECT_EQ(rig.left[first + 200], 0.0f);
  }
}

TEST(SamplerRender, MutedNotesAdvanceSilentlyAndEndWhenTheyWould) {
  for (bool byInstrument : {true, false}) {
    SCOPED_TRACE(byInstrument ? "muted instrument" : "muted song");
    Rig rig;
    SoundCore::Song song("song", "", 120.0f, 1.0f);
    rig.song = &song;
    const std::vector<float> source = Ramp(300);
    InstrumentPtr instrument = MakeInstrument({MakeLayer(MakeSample(source))});
    rig.Play(instrument);
    if (byInstrument) instrument->set_muted(true);
    song.set_muted(!byInstrument);
    rig.Render(100);
    instrument->set_muted(false);
    song.set_muted(false);
    rig.Render(300);
    for (std::size_t j = 0; j < 100; ++j) ASSERT_EQ(rig.left[j], 0.0f) << j;
    for (std::size_t j = 100; j < 300; ++j) ASSERT_EQ(rig.left[j], source[j] * GainOf(1.0f, 0.5f)) << j;
    EXPECT_EQ(rig.PlayingCount(), 0u);
  }
}

TEST(SamplerRender, OutOfTimeTheRemainingNotesAreDroppedExceptEarlyOnAndWhileExporting) {
  struct Case {
    const char* name;
    std::int64_t framePosition;
    bool exporting;
    bool dropped;
  };
  const Case cases[] = {{"late", 50000, false, true},
                        {"within the first 44100 frames", 44100, false, false},
                        {"exporting", 50000, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    InstrumentPtr instrument = MakeInstrument({MakeLayer(MakeSample(std::vector<float>(1000, 0.5f)))});
    rig.Play(instrument);
    rig.Play(instrument);
    rig.info.framePosition = c.framePosition;
    rig.info.exporting = c.exporting;
    rig.budgetMs = 0.0;  // the whole budget is spent before the first note
    rig.Render(64);
    EXPECT_EQ(rig.PlayingCount(), c.dropped ? 0u : 2u);
    EXPECT_EQ(rig.left[0] == 0.0f, c.dropped);
    EXPECT_EQ(rig.sampler.GetStatistics().notesDropped, c.dropped ? 2u : 0u);
  }
}

TEST(SamplerRender, FinishedVoicesGoBackToTheNotePool) {
  ScopedPools pools;
  Rig rig;
  const std::vector<float> source = Ramp(300);
  InstrumentPtr one = MakeInstrument({MakeLayer(MakeSample(source))});
  InstrumentPtr two = MakeInstrument({MakeLayer(MakeSample(source, source)), MakeLayer(MakeSample(source))});
  rig.Play(one);
  rig.Play(one, 1.0f, 0.5f, 0.5f, -1, 5.0f);
  rig.Play(two, 1.0f, 0.5f, 0.5f, -1, -5.0f);
  rig.Play(two);
  EXPECT_THROW(SoundCore::AllocNote(one, nullptr, 0, 1.0f, 0.5f, 0.5f, -1, 0.0f), std::bad_alloc);
  rig.Render(1024);
  EXPECT_EQ(rig.PlayingCount(), 0u);
  // Every voice that ended gave its note back: the pool is whole again.
  std::vector<NotePtr> again;
  for (int i = 0; i < 4; ++i) {
    again.emplace_back(SoundCore::AllocNote(one, nullptr, 0, 1.0f, 0.5f, 0.5f, -1, 0.0f), ADeleteNote());
  }
}

TEST(SamplerRender, TheSamplerCountsTheFramesItsVoicesMixAndTheNotesItGivesUp) {
  Rig rig;
  // A plain voice of 300 frames and a resampled stereo one of 1000 output frames (an octave up).
  rig.Play(MakeInstrument({MakeLayer(MakeSample(Ramp(300)))}));
  rig.Play(MakeInstrument({MakeLayer(MakeSample(Ramp(2000), Ramp(2000)))}), 1.0f, 0.5f, 0.5f, -1, 12.0f);
  rig.Render(1024, 256);
  SoundCore::SamplerStatistics counted = rig.sampler.GetStatistics();
  EXPECT_EQ(counted.blocks, 4u);
  EXPECT_EQ(counted.voiceFrames, 1300u);
  EXPECT_EQ(counted.noteBlocks, 2u + 4u);  // the short note ends in the second block
  EXPECT_EQ(counted.notesStarted, 2u);
  EXPECT_EQ(counted.notesDropped + counted.notesEvicted, 0u);

  // One note more than the sampler holds: the oldest makes room.
  rig.sampler.ResetStatistics();
  InstrumentPtr held = MakeInstrument({MakeLayer(MakeSample(std::vector<float>(100, 0.1f)))});
  for (std::size_t i = 0; i <= Sampler::kMaxPlayingNotes; ++i) rig.Play(held);
  counted = rig.sampler.GetStatistics();
  EXPECT_EQ(counted.notesStarted, Sampler::kMaxPlayingNotes + 1);
  EXPECT_EQ(counted.notesEvicted, 1u);
  EXPECT_EQ(counted.blocks, 0u);
}

TEST(SamplerRender, RenderingAllocatesNothing) {
  Rig rig;
  std::vector<float> buses(6 * 256, 0.0f);
  for (int slot = 0; slot < 3; ++slot) {
    rig.info.sends[slot] = {true, 1.0f, &buses[2 * slot * 256], &buses[(2 * slot + 1) * 256]};
  }
  const std::vector<float> source = Noise(3000);
  InstrumentLayerPtr filtered = MakeLayer(MakeSample(source, source));
  filtered->set_filter_cutoff(0.3f);
  InstrumentPtr stereo = MakeInstrument({filtered}, ADSR(100.0f, 100.0f, 0.5f, 100.0f));
  InstrumentPtr mono = MakeInstrument({MakeLayer(MakeSample(source, {}, 48000, true, 500, 2500))},
                                      ADSR(0.0f, 0.0f, 1.0f, 1000.0f), SoundCore::kTriggerGate);
  for (float pitch : {0.0f, 3.0f, -7.0f}) {
    NotePtr a = rig.Play(stereo, 0.9f, 0.5f, 0.5f, -1, pitch);
    a->set_track(2);
    a->SetFilterType(SoundCore::kFilterBandPass);
    a->SetFilterCutoffAndAmount(0.5f, 0.5f);
    rig.Play(mono, 0.7f, 0.3f, 0.5f, 8, pitch);
  }
  rig.left.reserve(4096);
  rig.right.reserve(4096);
  const long before = HeapCounter::allocations;
  rig.Render(4096, 253);
  EXPECT_EQ(HeapCounter::allocations, before);
}

TEST(SamplerRender, AVoiceHeldPast2To24FramesIsChokedOnTheFrameItsChokerStarts) {
  // A long sound (a pad, a backing track) still sounding after 2^24 frames, about 6 min 20 s.
  constexpr std::uint32_t kBlock = Sampler::kMaxBufferFrames;
  constexpr std::uint32_t kHeld = (1u << 24) + 2 * kBlock;
  constexpr std::uint32_t kChokeAt = kHeld + 1000;
  constexpr float kRelease = 1000.0f;
  constexpr std::uint32_t kSampleFrames = kHeld + 4 * kBlock;
  std::unique_ptr<float[]> audio(new float[kSampleFrames]);
  std::fill_n(audio.get(), kSampleFrames, 0.5f);
  auto data = std::make_shared<ASampleData>(kSampleFrames, kRate, std::move(audio), nullptr, false, 0, 0);
  const ASampleFile file(
      AHardwareFile("samples\\long pad.wav", AFilesystem("render-tests", "Render tests", "")));
  InstrumentPtr pad = MakeInstrument({MakeLayer(std::make_shared<Sample>(kSampleFrames, file, data))},
                                     ADSR(0.0f, 0.0f, 1.0f, kRelease), SoundCore::kTriggerOneShot);
  InstrumentPtr choker = MakeInstrument({MakeLayer(MakeSample(std::vector<float>(100, 0.0f)))},
                                        ADSR(0.0f, 0.0f, 1.0f, kRelease), SoundCore::kTriggerOneShot);
  pad->set_mute_group(1);
  choker->set_mute_group(1);

  Rig rig;
  rig.Play(pad);
  for (std::uint32_t done = 0; done < kHeld; done += kBlock) {
    rig.sampler.process(kBlock, 0.0, kNoDeadline, nullptr, rig.info);
    rig.info.framePosition += kBlock;
    rig.info.noteFramePosition += kBlock;
  }
  NotePtr choke(SoundCore::AllocNote(choker, nullptr, 0, 1.0f, 0.5f, 0.5f, -1, 0.0f), ADeleteNote());
  choke->set_start_frame(kChokeAt);
  rig.sampler.note_on(choke);
  rig.Render(kBlock, kBlock);

  const float gain = 0.5f * GainOf(1.0f, 0.5f);
  const std::size_t at = kChokeAt - kHeld;
  for (std::size_t j = 0; j <= at; ++j) ASSERT_EQ(rig.left[j], gain) << j;
  // The release falls from the sustain level over its 1000 frames, and the voice is silent after.
  EXPECT_NEAR(rig.left[at + 500], 0.5f * gain, 1e-3f);
  for (std::size_t j = at + static_cast<std::size_t>(kRelease) + 2; j < kBlock; ++j)
    ASSERT_EQ(rig.left[j], 0.0f) << j;
}
