// The load of bench_engine_cycle and the export benchmark: eight generated drum sounds, a
// one-bar pattern that queues 16 notes per beat at 120 bpm, and the default effect chain that
// the engine loads itself, switched on; on an engine with the fake driver.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/EngineRig.h"
#include "core/AActiveTransport.h"
#include "engine/audio/AEngineTransport.h"
#include "engine/audio/AudioEngineState.h"
#include "engine/audio/AudioOutput.h"
#include "engine/audio/Effects.h"
#include "engine/audio/Engine.h"
#include "engine/audio/LadspaFX.h"
#include "engine/sound/Instrument.h"

namespace PatternLoad {

using SoundCore::Effects;
using SoundCore::InstrumentPtr;
using SoundCore::LadspaFX;

constexpr double kRate = EngineRig::kRate;
constexpr float kBpm = 120.0f;
constexpr int kTicksPerQuarter = 48;
constexpr int kStepTicks = kTicksPerQuarter / 4;  // sixteenth notes
constexpr int kNotesPerStep = 4;                  // 16 notes per beat
constexpr int kInstrumentCount = 8;

// --- The kit: eight generated drum sounds, some pitched and filtered -------------------------

struct Voice {
  EngineRig::DrumSound sound;
  float layerPitch;  // semitones: non-zero takes the interpolating path
  bool filtered;
};

inline const Voice kVoices[kInstrumentCount] = {
    {{"kick", 0.45, 55.0, 0.05, 0.15}, 0.0f, false},    {{"snare", 0.30, 190.0, 0.6, 0.10}, 0.0f, true},
    {{"closed hat", 0.10, 0.0, 1.0, 0.03}, 0.0f, true}, {{"open hat", 0.50, 0.0, 1.0, 0.25}, 2.0f, true},
    {{"low tom", 0.50, 95.0, 0.1, 0.20}, -3.0f, false}, {{"high tom", 0.40, 140.0, 0.1, 0.15}, 5.0f, true},
    {{"clap", 0.35, 0.0, 1.0, 0.08}, 0.0f, false},      {{"ride", 1.00, 420.0, 0.7, 0.60}, -1.0f, true},
};

inline InstrumentPtr MakeInstrument(const Voice& voice, int index) {
  auto layer = std::make_shared<SoundCore::InstrumentLayer>(
      EngineRig::MakeDrumSample(voice.sound, static_cast<std::uint32_t>(index), true, "bench"));
  layer->set_pitch(voice.layerPitch);
  layer->set_filter_active(voice.filtered);
  layer->set_filter_cutoff(0.6f);
  auto instrument =
      std::make_shared<SoundCore::Instrument>(std::to_string(36 + index), voice.sound.name, nullptr);
  instrument->set_layer(layer, 0);
  // Every instrument feeds the reverb and the echo a little, as kits do.
  instrument->set_send_level(SoundCore::Instrument::kVerbSend, 0.2f);
  instrument->set_send_level(SoundCore::Instrument::kEchoSend, 0.1f);
  return instrument;
}

// --- The transport: a one-bar pattern of sixteenths, four notes on every step ------------------

struct PatternTransport {
  std::vector<InstrumentPtr> instruments;
  SoundCore::Engine* engine = nullptr;
  long notesQueued = 0;
  long notesRefused = 0;  // the note pool was empty

  static void OnTick(ATransport& transport, int tick) {
    auto& self = reinterpret_cast<PatternTransport&>(transport);
    if (tick % kStepTicks != 0) return;
    const int step = tick / kStepTicks;
    for (int n = 0; n < kNotesPerStep; ++n) {
      const int index = (step * kNotesPerStep + n) % kInstrumentCount;
      const float velocity = 0.6f + 0.1f * static_cast<float>((step + n) % 4);
      // One track per instrument: a new hit releases the last one (retrigger).
      if (EngineRig::QueueTrackNote(self.engine, self.instruments[index], tick, velocity, 0.5f, 0.5f,
                                    index)) {
        ++self.notesQueued;
      } else {
        ++self.notesRefused;
      }
    }
  }
  static void OnBeat(ATransport&, int) {}
};

// --- The default effect chain -----------------------------------------------------------------

// The engine loaded the default chain when it was built; every loaded slot is switched on, as
// the firmware does with the buses. The number of slots that hold an effect.
inline int EnableDefaultChain() {
  Effects& effects = *Effects::Instance();
  int loaded = 0;
  for (int slot = 0; slot < Effects::kSlotCount; ++slot) {
    if (effects.getLadspaFX(slot, 0)) ++loaded;
    for (int channel = 0; channel < 2; ++channel) {
      if (LadspaFX* fx = effects.getLadspaFX(slot, channel)) fx->enabled = true;
    }
  }
  return loaded;
}

// Plays the pattern on the engine from now on: the transport the engine calls for every tick.
class Pattern {
 public:
  explicit Pattern(SoundCore::Engine* engine)
      : active_(reinterpret_cast<ATransport*>(&transport_),
                {&PatternTransport::OnTick, &PatternTransport::OnBeat}) {
    transport_.engine = engine;
    for (int i = 0; i < kInstrumentCount; ++i)
      transport_.instruments.push_back(MakeInstrument(kVoices[i], i));
  }
  Pattern(const Pattern&) = delete;
  Pattern& operator=(const Pattern&) = delete;

  long NotesQueued() const { return transport_.notesQueued; }
  long NotesRefused() const { return transport_.notesRefused; }

 private:
  PatternTransport transport_;
  EngineRig::ActiveTransport active_;
};

// --- The engine ---------------------------------------------------------------------------------

// A private home, where the engine reads its preferences, for as long as it lives.
class PrivateHome {
 public:
  PrivateHome()
      : path_(std::filesystem::temp_directory_path() / ("tamboro-bench-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(path_);
    ::setenv("HOME", path_.c_str(), 1);
  }
  ~PrivateHome() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  PrivateHome(const PrivateHome&) = delete;
  PrivateHome& operator=(const PrivateHome&) = delete;

  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// An engine on the fake driver (transport standing) with blocks of the given length, the song,
// the default effect chain and the pattern, in a private home.
class PatternEngine {
 public:
  explicit PatternEngine(std::uint32_t blockFrames)
      : rig_(blockFrames, kBpm, kTicksPerQuarter),
        engine(rig_.engine),
        state(rig_.state),
        driver(rig_.driver),
        sampler(rig_.sampler),
        effectsInstalled(EnableDefaultChain()),
        pattern_(engine) {}
  PatternEngine(const PatternEngine&) = delete;
  PatternEngine& operator=(const PatternEngine&) = delete;

  const std::filesystem::path& Home() const { return home_.Path(); }
  long NotesQueued() const { return pattern_.NotesQueued(); }
  long NotesRefused() const { return pattern_.NotesRefused(); }

  // The transport rolling from the next block on (the engine's counts start from here); one
  // block through the engine's processing callback.
  void Roll() { rig_.Roll(); }
  void Block() { rig_.Block(); }

 private:
  PrivateHome home_;
  EngineRig::FakeDriverEngine rig_;

 public:
  SoundCore::Engine* const engine;
  SoundCore::AudioEngineState* const state;
  SoundCore::AudioOutput* const driver;  // the fake driver the engine started with
  SoundCore::Sampler* const sampler;
  const int effectsInstalled;

 private:
  Pattern pattern_;
};

}  // namespace PatternLoad
