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
#include <memory>
#include <new>
#include <numbers>
#include <string>
#include <vector>

#include "core/AActiveTransport.h"
#include "engine/audio/AEngineTransport.h"
#include "engine/audio/ASharedNote.h"
#include "engine/audio/AudioEngine.h"
#include "engine/audio/AudioEngineState.h"
#include "engine/audio/AudioOutput.h"
#include "engine/audio/CoreFacade.h"
#include "engine/audio/Engine.h"
#include "engine/audio/EventQueue.h"
#include "engine/sound/Instrument.h"
#include "engine/sound/Preferences.h"
#include "engine/sound/Sample.h"
#include "engine/sound/SampleData.h"
#include "engine/sound/Sampler.h"
#include "engine/sound/Song.h"

namespace PatternRig {

constexpr double kRate = 44100.0;  // the fake driver's rate
constexpr float kBpm = 120.0f;
constexpr int kTicksPerQuarter = 48;
constexpr int kStepTicks = kTicksPerQuarter / 4;  // sixteenths
constexpr int kNotesPerStep = 4;
constexpr int kInstrumentCount = 8;

struct Sound {
  const char* name;
  double seconds;
  double toneHz;    // 0: noise only
  double noiseMix;  // 0..1
  double decaySeconds;
  float panL, panR;  // note pans, 0..0.5
};

// Each instrument is hit every eighth note (0.25 s): its sounds overlap length / 0.25 s times,
// 21 voices over the eight.
inline constexpr Sound kSounds[kInstrumentCount] = {
    {"kick", 0.30, 55.0, 0.05, 0.10, 0.5f, 0.5f},     {"snare", 0.35, 190.0, 0.6, 0.10, 0.45f, 0.5f},
    {"closed hat", 0.40, 0.0, 1.0, 0.05, 0.5f, 0.3f}, {"clap", 0.50, 0.0, 1.0, 0.12, 0.3f, 0.5f},
    {"high tom", 0.60, 140.0, 0.1, 0.20, 0.5f, 0.4f}, {"low tom", 0.70, 95.0, 0.1, 0.25, 0.4f, 0.5f},
    {"open hat", 0.90, 0.0, 1.0, 0.35, 0.5f, 0.25f},  {"ride", 1.50, 420.0, 0.7, 0.60, 0.25f, 0.5f},
};

inline SoundCore::InstrumentPtr MakeInstrument(const Sound& sound, int index) {
  const auto frames = static_cast<std::uint32_t>(sound.seconds * kRate);
  std::unique_ptr<float[]> audio(new float[frames]);
  std::uint32_t noise = 0x9e3779b9u + static_cast<std::uint32_t>(index);
  for (std::uint32_t i = 0; i < frames; ++i) {
    const double t = i / kRate;
    noise = noise * 1664525u + 1013904223u;
    const double white = static_cast<double>(noise >> 8) / static_cast<double>(1u << 24) * 2.0 - 1.0;
    const double tone = sound.toneHz > 0.0 ? std::sin(2.0 * std::numbers::pi * sound.toneHz * t) : 0.0;
    const double level = 0.8 * std::exp(-t / sound.decaySeconds);
    audio[i] = static_cast<float>(level * ((1.0 - sound.noiseMix) * tone + sound.noiseMix * white));
  }
  auto data = std::make_shared<SoundCore::ASampleData>(frames, static_cast<std::uint32_t>(kRate),
                                                       std::move(audio), nullptr, false, 0, 0);
  const ASampleFile file(AHardwareFile(std::string("samples\\pattern ") + sound.name + ".wav",
                                       AFilesystem("pattern-rig", "Pattern", "")));
  auto layer =
      std::make_shared<SoundCore::InstrumentLayer>(std::make_shared<SoundCore::Sample>(frames, file, data));
  layer->set_filter_active(false);
  auto instrument = std::make_shared<SoundCore::Instrument>(std::to_string(36 + index), sound.name, nullptr);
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
      try {
        SoundCore::NotePtr note = SoundCore::ShareNote(
            self.engine->AllocNote(self.instruments[index], nullptr, tick, velocity, sound.panL, sound.panR,
                                   SoundCore::Note::kOpenLength, 0.0f));
        // One track per instrument, as a pattern's rows are.
        note->set_track(index);
        Core::QueueNote(note);
        ++self.notesQueued;
      } catch (const std::bad_alloc&) {
        ++self.notesRefused;
      }
    }
  }
  static void OnBeat(ATransport&, int) {}
};

// The engine playing the pattern for `seconds`, rendered in blocks of `blockFrames` by Block().
class Player {
 public:
  Player(std::uint32_t blockFrames, double seconds) : frames(blockFrames) {
    SoundCore::Preferences& preferences = SoundCore::Preferences::Instance();
    preferences.audioDriverName = "Fake";
    preferences.bufferSize = blockFrames;
    preferences.useMetronome = false;

    engine = SoundCore::Engine::Instance();
    state = engine->getAudioEngineState();
    driver = state->audioDriver;
    driver->transport.status = SoundCore::TransportInfo::STOPPED;
    engine->setSong(new SoundCore::Song("pattern", "", kBpm, 0.0f));
    engine->setTicksPerQuarter(kTicksPerQuarter);

    transport_.engine = engine;
    transport_.lastTick = static_cast<int>(std::lround(seconds * kBpm / 60.0 * kTicksPerQuarter));
    for (int i = 0; i < kInstrumentCount; ++i)
      transport_.instruments.push_back(MakeInstrument(kSounds[i], i));
    SoundCore::SetTransportCalls({&Transport::OnTick, &Transport::OnBeat});
    SetActiveTransport(reinterpret_cast<ATransport*>(&transport_));
    SoundCore::EventQueue::Instance()->Clear();
    sampler = SoundCore::AudioEngine::Instance()->GetSampler();
    sampler->ResetStatistics();
    state->ResetStatistics();
    // Rolling as the driver's play would leave it, without the driver's own thread.
    driver->transport.status = SoundCore::TransportInfo::ROLLING;
    blockCount = static_cast<long>(std::ceil(seconds * kRate / blockFrames));
  }

  ~Player() {
    SetActiveTransport(nullptr);
    SoundCore::SetTransportCalls({});
    SoundCore::Engine::DestroyInstance();
  }

  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  // One block through the engine's processing callback, as the fake driver's loop calls it.
  // Nobody reads the engine's events here: the queue's ring keeps the newest 30, as it does
  // while its reader is slow.
  void Block() { SoundCore::audioEngine_process(frames, state); }
  const float* Left() const { return driver->getOutL(); }
  const float* Right() const { return driver->getOutR(); }

  long NotesQueued() const { return transport_.notesQueued; }
  long NotesRefused() const { return transport_.notesRefused; }

  const std::uint32_t frames;
  long blockCount = 0;  // blocks that cover the pattern's length
  SoundCore::Engine* engine = nullptr;
  SoundCore::AudioEngineState* state = nullptr;
  SoundCore::AudioOutput* driver = nullptr;
  SoundCore::Sampler* sampler = nullptr;

 private:
  Transport transport_;
};

}  // namespace PatternRig
