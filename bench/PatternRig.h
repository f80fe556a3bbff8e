// A drum pattern played by the whole engine on the fake driver, block after block on the calling
// thread: eight mono one-shot instruments (generated sounds 0.3 to 1.5 s long, 44.1 kHz, one
// layer each, no filters, no effects), four notes on every sixteenth at 120 bpm rotating over
// the eight, so that about 21 voices sound at once. The pattern benchmark times it and the
// golden-render test compares what it plays with a stored render.
//
// The caller prepares the environment an engine needs (a private home for its preferences);
// the rig makes the engine, plays and destroys it. One rig at a time: the engine is a singleton.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/EngineRig.h"
#include "engine/sound/Instrument.h"

namespace PatternRig {

constexpr double kRate = EngineRig::kRate;
constexpr float kBpm = 120.0f;
constexpr int kTicksPerQuarter = 48;
constexpr int kStepTicks = kTicksPerQuarter / 4;  // sixteenths
constexpr int kNotesPerStep = 4;
constexpr int kInstrumentCount = 8;

struct Sound {
  EngineRig::DrumSound sound;
  float panL, panR;  // note pans, 0..0.5
};

// Each instrument is hit every eighth note (0.25 s): its sounds overlap length / 0.25 s times,
// 21 voices over the eight.
inline constexpr Sound kSounds[kInstrumentCount] = {
    {{"kick", 0.30, 55.0, 0.05, 0.10}, 0.5f, 0.5f},     {{"snare", 0.35, 190.0, 0.6, 0.10}, 0.45f, 0.5f},
    {{"closed hat", 0.40, 0.0, 1.0, 0.05}, 0.5f, 0.3f}, {{"clap", 0.50, 0.0, 1.0, 0.12}, 0.3f, 0.5f},
    {{"high tom", 0.60, 140.0, 0.1, 0.20}, 0.5f, 0.4f}, {{"low tom", 0.70, 95.0, 0.1, 0.25}, 0.4f, 0.5f},
    {{"open hat", 0.90, 0.0, 1.0, 0.35}, 0.5f, 0.25f},  {{"ride", 1.50, 420.0, 0.7, 0.60}, 0.25f, 0.5f},
};

// A mono one-shot instrument of one unfiltered layer.
inline SoundCore::InstrumentPtr MakeInstrument(const Sound& sound, int index) {
  auto layer = std::make_shared<SoundCore::InstrumentLayer>(
      EngineRig::MakeDrumSample(sound.sound, static_cast<std::uint32_t>(index), false, "pattern"));
  layer->set_filter_active(false);
  auto instrument =
      std::make_shared<SoundCore::Instrument>(std::to_string(36 + index), sound.sound.name, nullptr);
  instrument->set_layer(layer, 0);
  instrument->set_trigger_mode(SoundCore::kTriggerOneShot);
  return instrument;
}

// The pattern's transport: four notes on every sixteenth until the pattern's length.
struct Transport {
  std::vector<SoundCore::InstrumentPtr> instruments;
  SoundCore::Engine* engine = nullptr;
  int lastTick = 0;  // no notes from this tick on
  long notesQueued = 0;
  long notesRefused = 0;  // the note pool was empty

  static void OnTick(ATransport& transport, int tick) {
    auto& self = reinterpret_cast<Transport&>(transport);
    if (tick % kStepTicks != 0 || tick >= self.lastTick) return;
    const int step = tick / kStepTicks;
    for (int n = 0; n < kNotesPerStep; ++n) {
      const int index = (step * kNotesPerStep + n) % kInstrumentCount;
      const Sound& sound = kSounds[index];
      const float velocity = 0.6f + 0.1f * static_cast<float>((step + n) % 4);
      // One track per instrument, as a pattern's rows are.
      if (EngineRig::QueueTrackNote(self.engine, self.instruments[index], tick, velocity, sound.panL,
                                    sound.panR, index)) {
        ++self.notesQueued;
      } else {
        ++self.notesRefused;
      }
    }
  }
  static void OnBeat(ATransport&, int) {}
};

// The engine playing the pattern for `seconds`, rendered in blocks of `blockFrames` by Block().
class Player {
 public:
  Player(std::uint32_t blockFrames, double seconds)
      : rig_(blockFrames, kBpm, kTicksPerQuarter),
        active_(reinterpret_cast<ATransport*>(&transport_), {&Transport::OnTick, &Transport::OnBeat}),
        frames(blockFrames),
        state(rig_.state),
        sampler(rig_.sampler) {
    transport_.engine = rig_.engine;
    transport_.lastTick = static_cast<int>(std::lround(seconds * kBpm / 60.0 * kTicksPerQuarter));
    for (int i = 0; i < kInstrumentCount; ++i)
      transport_.instruments.push_back(MakeInstrument(kSounds[i], i));
    blockCount = static_cast<long>(std::ceil(seconds * kRate / blockFrames));
    rig_.Roll();
  }

  void Block() { rig_.Block(); }
  const float* Left() const { return rig_.driver->getOutL(); }
  const float* Right() const { return rig_.driver->getOutR(); }

  long NotesQueued() const { return transport_.notesQueued; }
  long NotesRefused() const { return transport_.notesRefused; }

 private:
  Transport transport_;
  EngineRig::FakeDriverEngine rig_;
  // Taken away before the engine goes.
  EngineRig::ActiveTransport active_;

 public:
  const std::uint32_t frames;
  long blockCount = 0;  // blocks that cover the pattern's length
  SoundCore::AudioEngineState* const state;
  SoundCore::Sampler* const sampler;
};

}  // namespace PatternRig
