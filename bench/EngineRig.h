// What the engine benchmarks and the golden-render test share: generated drum sounds, and the
// whole engine on the fake driver with its blocks run on the calling thread.
//
// The caller prepares the environment an engine needs (a private home for its preferences).
// One engine at a time: the engine is a singleton.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <numbers>
#include <string>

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

namespace EngineRig {

constexpr double kRate = 44100.0;  // the fake driver's rate

struct DrumSound {
  const char* name;
  double seconds;
  double toneHz;    // 0: noise only
  double noiseMix;  // 0..1
  double decaySeconds;
};

// A decaying tone with noise mixed in, the noise seeded by `seed`; a stereo sound has its noise
// with the sign turned on the right. Named "<prefix> <name>.wav" in a pack of its own.
inline SoundCore::SamplePtr MakeDrumSample(const DrumSound& sound, std::uint32_t seed, bool stereo,
                                           const std::string& prefix) {
  const auto frames = static_cast<std::uint32_t>(sound.seconds * kRate);
  std::unique_ptr<float[]> left(new float[frames]);
  std::unique_ptr<float[]> right(stereo ? new float[frames] : nullptr);
  std::uint32_t noise = 0x9e3779b9u + seed;
  for (std::uint32_t i = 0; i < frames; ++i) {
    const double t = i / kRate;
    noise = noise * 1664525u + 1013904223u;
    const double white = static_cast<double>(noise >> 8) / static_cast<double>(1u << 24) * 2.0 - 1.0;
    const double tone = sound.toneHz > 0.0 ? std::sin(2.0 * std::numbers::pi * sound.toneHz * t) : 0.0;
    const double level = 0.8 * std::exp(-t / sound.decaySeconds);
    left[i] = static_cast<float>(level * ((1.0 - sound.noiseMix) * tone + sound.noiseMix * white));
    if (stereo)
      right[i] = static_cast<float>(level * ((1.0 - sound.noiseMix) * tone - sound.noiseMix * white));
  }
  auto data = std::make_shared<SoundCore::ASampleData>(frames, static_cast<std::uint32_t>(kRate),
                                                       std::move(left), std::move(right), false, 0, 0);
  const ASampleFile file(AHardwareFile("samples\\" + prefix + " " + sound.name + ".wav",
                                       AFilesystem("engine-rig-" + prefix, "Engine rig", "")));
  return std::make_shared<SoundCore::Sample>(frames, file, data);
}

// The engine on the fake driver with blocks of `blockFrames` and a song at the tempo and the
// resolution; it stands until Roll. Whoever gives the engine a transport takes it away again
// before this goes.
class FakeDriverEngine {
 public:
  FakeDriverEngine(std::uint32_t blockFrames, float bpm, int ticksPerQuarter) : frames(blockFrames) {
    SoundCore::Preferences& preferences = SoundCore::Preferences::Instance();
    preferences.audioDriverName = "Fake";
    preferences.bufferSize = blockFrames;
    preferences.useMetronome = false;

    engine = SoundCore::Engine::Instance();
    state = engine->getAudioEngineState();
    driver = state->audioDriver;
    driver->transport.status = SoundCore::TransportInfo::STOPPED;
    engine->setSong(new SoundCore::Song("engine rig", "", bpm, 0.0f));
    engine->setTicksPerQuarter(ticksPerQuarter);
    SoundCore::EventQueue::Instance()->Clear();
    sampler = SoundCore::AudioEngine::Instance()->GetSampler();
  }

  ~FakeDriverEngine() { SoundCore::Engine::DestroyInstance(); }

  FakeDriverEngine(const FakeDriverEngine&) = delete;
  FakeDriverEngine& operator=(const FakeDriverEngine&) = delete;

  // Rolling as the driver's play would leave it, without the driver's own thread; the engine's
  // counts start from here.
  void Roll() {
    sampler->ResetStatistics();
    state->ResetStatistics();
    driver->transport.status = SoundCore::TransportInfo::ROLLING;
  }

  // One block through the engine's processing callback, as the fake driver's loop calls it.
  // Nobody reads the engine's events here: the queue's ring keeps the newest 30, as it does
  // while its reader is slow.
  void Block() { SoundCore::audioEngine_process(frames, state); }

  const std::uint32_t frames;
  SoundCore::Engine* engine = nullptr;
  SoundCore::AudioEngineState* state = nullptr;
  SoundCore::AudioOutput* driver = nullptr;
  SoundCore::Sampler* sampler = nullptr;
};

// Queues an open-length note of the instrument on a track at the tick, as a pattern's row plays
// it; false when the engine's note pool is empty and the note is refused.
inline bool QueueTrackNote(SoundCore::Engine* engine, const SoundCore::InstrumentPtr& instrument, int tick,
                           float velocity, float panL, float panR, int track) {
  try {
    SoundCore::NotePtr note = SoundCore::ShareNote(engine->AllocNote(
        instrument, nullptr, tick, velocity, panL, panR, SoundCore::Note::kOpenLength, 0.0f));
    note->set_track(track);
    Core::QueueNote(note);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// Makes a transport the engine's for as long as it lives: its calls installed, it active.
class ActiveTransport {
 public:
  ActiveTransport(ATransport* transport, const SoundCore::ATransportCalls& calls) {
    SoundCore::SetTransportCalls(calls);
    SetActiveTransport(transport);
  }
  ~ActiveTransport() {
    SetActiveTransport(nullptr);
    SoundCore::SetTransportCalls({});
  }
  ActiveTransport(const ActiveTransport&) = delete;
  ActiveTransport& operator=(const ActiveTransport&) = delete;
};

}  // namespace EngineRig
