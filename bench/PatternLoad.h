// The load of bench_engine_cycle for the export benchmark: eight generated drum sounds, a
// one-bar pattern that queues 16 notes per beat at 120 bpm, and the default effect chain, on an
// engine with the fake driver. bench_engine_cycle still keeps its own copy of the same kit,
// pattern and chain; it should take them from here.
#pragma once

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "core/AActiveTransport.h"
#include "engine/audio/AEngineTransport.h"
#include "engine/audio/ASharedNote.h"
#include "engine/audio/AudioEngineState.h"
#include "engine/audio/AudioOutput.h"
#include "engine/audio/CoreFacade.h"
#include "engine/audio/Effects.h"
#include "engine/audio/Engine.h"
#include "engine/audio/LadspaFX.h"
#include "engine/sound/Instrument.h"
#include "engine/sound/Preferences.h"
#include "engine/sound/Sample.h"
#include "engine/sound/SampleData.h"
#include "engine/sound/Song.h"

namespace PatternLoad {

using SoundCore::Effects;
using SoundCore::InstrumentPtr;
using SoundCore::LadspaFX;
using SoundCore::LadspaFXInfo;

constexpr double kRate = 44100.0;  // the fake driver's rate
constexpr float kBpm = 120.0f;
constexpr int kTicksPerQuarter = 48;
constexpr int kStepTicks = kTicksPerQuarter / 4;  // sixteenth notes
constexpr int kNotesPerStep = 4;                  // 16 notes per beat
constexpr int kInstrumentCount = 8;

// --- The kit: eight generated drum sounds, some pitched and filtered -------------------------

struct Voice {
  const char* name;
  double seconds;
  double toneHz;    // 0: noise only
  double noiseMix;  // 0..1
  double decaySeconds;
  float layerPitch;  // semitones: non-zero takes the interpolating path
  bool filtered;
};

inline const Voice kVoices[kInstrumentCount] = {
    {"kick", 0.45, 55.0, 0.05, 0.15, 0.0f, false},    {"snare", 0.30, 190.0, 0.6, 0.10, 0.0f, true},
    {"closed hat", 0.10, 0.0, 1.0, 0.03, 0.0f, true}, {"open hat", 0.50, 0.0, 1.0, 0.25, 2.0f, true},
    {"low tom", 0.50, 95.0, 0.1, 0.20, -3.0f, false}, {"high tom", 0.40, 140.0, 0.1, 0.15, 5.0f, true},
    {"clap", 0.35, 0.0, 1.0, 0.08, 0.0f, false},      {"ride", 1.00, 420.0, 0.7, 0.60, -1.0f, true},
};

inline InstrumentPtr MakeInstrument(const Voice& voice, int index) {
  const auto frames = static_cast<std::uint32_t>(voice.seconds * kRate);
  std::unique_ptr<float[]> left(new float[frames]);
  std::unique_ptr<float[]> right(new float[frames]);
  std::uint32_t noise = 0x9e3779b9u + static_cast<std::uint32_t>(index);
  for (std::uint32_t i = 0; i < frames; ++i) {
    const double t = i / kRate;
    noise = noise * 1664525u + 1013904223u;
    const double white = static_cast<double>(noise >> 8) / static_cast<double>(1u << 24) * 2.0 - 1.0;
    const double tone = voice.toneHz > 0.0 ? std::sin(2.0 * std::numbers::pi * voice.toneHz * t) : 0.0;
    const double level = 0.8 * std::exp(-t / voice.decaySeconds);
    left[i] = static_cast<float>(level * ((1.0 - voice.noiseMix) * tone + voice.noiseMix * white));
    right[i] = static_cast<float>(level * ((1.0 - voice.noiseMix) * tone - voice.noiseMix * white));
  }
  auto data = std::make_shared<SoundCore::ASampleData>(frames, static_cast<std::uint32_t>(kRate),
                                                       std::move(left), std::move(right), false, 0, 0);
  const ASampleFile file(AHardwareFile(std::string("samples\\bench ") + voice.name + ".wav",
                                       AFilesystem("bench", "Benchmark", "")));
  auto layer =
      std::make_shared<SoundCore::InstrumentLayer>(std::make_shared<SoundCore::Sample>(frames, file, data));
  layer->set_pitch(voice.layerPitch);
  layer->set_filter_active(voice.filtered);
  layer->set_filter_cutoff(0.6f);
  auto instrument = std::make_shared<SoundCore::Instrument>(std::to_string(36 + index), voice.name, nullptr);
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

  static void OnTick(ATransport& transport, int tick) {
    auto& self = reinterpret_cast<PatternTransport&>(transport);
    if (tick % kStepTicks != 0) return;
    const int step = tick / kStepTicks;
    for (int n = 0; n < kNotesPerStep; ++n) {
      const int index = (step * kNotesPerStep + n) % kInstrumentCount;
      const float velocity = 0.6f + 0.1f * static_cast<float>((step + n) % 4);
      SoundCore::NotePtr note = SoundCore::ShareNote(self.engine->AllocNote(
          self.instruments[index], nullptr, tick, velocity, 0.5f, 0.5f, SoundCore::Note::kOpenLength, 0.0f));
      // One track per instrument: a new hit releases the last one (retrigger).
      note->set_track(index);
      Core::QueueNote(note);
      ++self.notesQueued;
    }
  }
  static void OnBeat(ATransport&, int) {}
};

// --- The default effect chain -----------------------------------------------------------------

struct PortValue {
  const char* port;
  float value;
};

// The values that decide how much work the default plug-ins do: the echo's delays and
// feedback, the equaliser's sections, the reverb's wet and dry levels.
inline const std::vector<PortValue> kChainValues = {{"L Delay [ms]", 500.0f},
                                                    {"L Feedback [%]", 50.0f},
                                                    {"R/Haas Delay [ms]", 500.0f},
                                                    {"R/Haas Feedback [%]", 50.0f},
                                                    {"Dry Level [dB]", -70.0f},
                                                    {"Filter", 1.0f},
                                                    {"Section 1", 1.0f},
                                                    {"Section 2", 1.0f},
                                                    {"Section 3", 1.0f},
                                                    {"Section 4", 1.0f},
                                                    {"Frequency 1", 100.0f},
                                                    {"Frequency 2", 500.0f},
                                                    {"Gain 2", -15.0f},
                                                    {"Frequency 3", 4000.0f},
                                                    {"Gain 3", 15.0f},
                                                    {"Frequency 4", 2000.0f},
                                                    {"Wet Level", 1.0f},
                                                    {"Dry Level", 0.0f}};

// The slot of each default plug-in and how the catalogue names it (label, or descriptor name
// for the selectable slot's chorus).
struct DefaultSlot {
  int slot;
  int labelEntry;
  bool byName;
};
inline const DefaultSlot kDefaultSlots[] = {
    {0, 0, false}, {1, 1, false}, {3, 2, false}, {4, 3, false}, {2, Effects::kChorusNameEntry, true}};

inline int InstallDefaultChain() {
  Effects& effects = *Effects::Instance();
  const std::vector<LadspaFXInfo>& catalogue = effects.ScanPlugins();
  int installed = 0;
  for (const DefaultSlot& d : kDefaultSlots) {
    const std::string wanted = effects.getLabelTableEntry(d.labelEntry);
    const LadspaFXInfo* info = nullptr;
    for (const LadspaFXInfo& entry : catalogue) {
      if ((d.byName ? entry.name : entry.label) == wanted) info = &entry;
    }
    if (!info) continue;  // a plug-in this machine lacks leaves its slot empty
    const bool stereo = info->inputAudioCount >= 2;
    for (int channel = 0; channel < (stereo ? 1 : 2); ++channel) {
      std::unique_ptr<LadspaFX> fx = LadspaFX::load(info->filename, info->label, Effects::getSampleRate());
      if (!fx) continue;
      for (const auto& port : fx->inputControlPorts) {
        for (const PortValue& v : kChainValues) {
          if (port->name == v.port) port->value = v.value;
        }
      }
      fx->enabled = true;
      if (stereo) {
        effects.setLadspaFX(std::move(fx), d.slot);
      } else {
        effects.setLadspaFX(std::move(fx), d.slot, channel);
      }
    }
    effects.LinkChannelControls(d.slot);
    ++installed;
  }
  return installed;
}

// Plays the pattern on the engine from now on: the transport the engine calls for every tick.
class Pattern {
 public:
  explicit Pattern(SoundCore::Engine* engine) {
    transport_.engine = engine;
    for (int i = 0; i < kInstrumentCount; ++i)
      transport_.instruments.push_back(MakeInstrument(kVoices[i], i));
    SoundCore::SetTransportCalls({&PatternTransport::OnTick, &PatternTransport::OnBeat});
    SetActiveTransport(reinterpret_cast<ATransport*>(&transport_));
  }
  ~Pattern() {
    SetActiveTransport(nullptr);
    SoundCore::SetTransportCalls({});
  }
  Pattern(const Pattern&) = delete;
  Pattern& operator=(const Pattern&) = delete;

  long NotesQueued() const { return transport_.notesQueued; }

 private:
  PatternTransport transport_;
};

// --- The engine ---------------------------------------------------------------------------------

// An engine on the fake driver (transport standing) with blocks of the given length, the song,
// the default effect chain and the pattern; a private home, where the engine reads its
// preferences, removed at the end.
class PatternEngine {
 public:
  explicit PatternEngine(std::uint32_t blockFrames) {
    home_ = std::filesystem::temp_directory_path() / ("tamboro-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home_);
    ::setenv("HOME", home_.c_str(), 1);
    SoundCore::Preferences& preferences = SoundCore::Preferences::Instance();
    preferences.audioDriverName = "Fake";
    preferences.bufferSize = blockFrames;
    preferences.useMetronome = false;

    engine = SoundCore::Engine::Instance();
    state = engine->getAudioEngineState();
    driver = state->audioDriver;
    driver->transport.status = SoundCore::TransportInfo::STOPPED;
    engine->setSong(new SoundCore::Song("bench", "", kBpm, 0.0f));
    engine->setTicksPerQuarter(kTicksPerQuarter);
    effectsInstalled = InstallDefaultChain();
    pattern_ = std::make_unique<Pattern>(engine);
  }
  ~PatternEngine() {
    pattern_.reset();
    SoundCore::Engine::DestroyInstance();
    std::error_code ignored;
    std::filesystem::remove_all(home_, ignored);
  }
  PatternEngine(const PatternEngine&) = delete;
  PatternEngine& operator=(const PatternEngine&) = delete;

  const std::filesystem::path& Home() const { return home_; }
  long NotesQueued() const { return pattern_->NotesQueued(); }

  SoundCore::Engine* engine = nullptr;
  SoundCore::AudioEngineState* state = nullptr;
  SoundCore::AudioOutput* driver = nullptr;  // the fake driver the engine started with
  int effectsInstalled = 0;

 private:
  std::filesystem::path home_;
  std::unique_ptr<Pattern> pattern_;
};

}  // namespace PatternLoad
