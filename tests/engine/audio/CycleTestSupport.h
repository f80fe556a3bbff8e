// What the processing-cycle, tick and facade tests share: an engine on the fake driver whose
// blocks the test runs itself, a stand-in transport, generated instruments and event readers.
#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "EngineTestSupport.h"
#include "core/AActiveTransport.h"
#include "engine/audio/AEngineTransport.h"
#include "engine/audio/ANoteMessage.h"
#include "engine/audio/ASharedNote.h"
#include "engine/audio/AudioEngine.h"
#include "engine/audio/AudioEngineState.h"
#include "engine/audio/AudioOutput.h"
#include "engine/audio/CoreInterfaces.h"
#include "engine/audio/Engine.h"
#include "engine/audio/EventQueue.h"
#include "engine/sound/ADSR.h"
#include "engine/sound/Instrument.h"
#include "engine/sound/Preferences.h"
#include "engine/sound/Sample.h"
#include "engine/sound/SampleData.h"
#include "engine/sound/Sampler.h"
#include "engine/sound/Song.h"
#include "support/TestSupport.h"

namespace CycleTest {

constexpr unsigned kRate = 44100;  // the fake driver's rate

// The running engine's sampler.
inline SoundCore::Sampler* EngineSampler() { return SoundCore::AudioEngine::Instance()->GetSampler(); }

// An instrument with one layer whose sample holds the given channels (of equal length); no layer
// filter, no envelope attack, so the note's level is the sample's from its first frame.
inline SoundCore::InstrumentPtr SampleInstrument(const std::vector<float>& leftChannel,
                                                 const std::vector<float>& rightChannel,
                                                 int triggerMode = SoundCore::kTriggerOneShot) {
  static int serial = 0;
  const auto frames = static_cast<std::uint32_t>(leftChannel.size());
  std::unique_ptr<float[]> left(new float[frames]);
  std::unique_ptr<float[]> right(new float[frames]);
  std::copy(leftChannel.begin(), leftChannel.end(), left.get());
  std::copy(rightChannel.begin(), rightChannel.end(), right.get());
  auto data =
      std::make_shared<SoundCore::ASampleData>(frames, kRate, std::move(left), std::move(right), false, 0, 0);
  const ASampleFile file(AHardwareFile("samples\\cycle" + std::to_string(++serial) + ".wav",
                                       AFilesystem("cycle-tests", "Cycle tests", "")));
  auto layer =
      std::make_shared<SoundCore::InstrumentLayer>(std::make_shared<SoundCore::Sample>(frames, file, data));
  layer->set_filter_active(false);
  auto instrument = std::make_shared<SoundCore::Instrument>(
      "36", "sample", std::make_unique<SoundCore::ADSR>(0.0f, 0.0f, 1.0f, 1000.0f));
  instrument->set_layer(layer, 0);
  instrument->set_trigger_mode(triggerMode);
  return instrument;
}

// The same with `frames` frames of `value` on both channels.
inline SoundCore::InstrumentPtr ConstantInstrument(float value = 1.0f, std::uint32_t frames = 100000,
                                                   int triggerMode = SoundCore::kTriggerOneShot) {
  const std::vector<float> samples(frames, value);
  return SampleInstrument(samples, samples, triggerMode);
}

// A kit document as the facade sees it: an instrument list, and a count of file deletions.
class StandInKit : public Core::AEngineKit {
 public:
  SoundCore::InstrumentList* GetInstrumentList() const override { return list.get(); }
  SoundCore::InstrumentPtr KitInstrumentForNote(int note, bool) override {
    return list ? list->get(note) : nullptr;
  }
  void DeleteKitFile() override { ++deletions; }
  std::unique_ptr<SoundCore::InstrumentList> list = std::make_unique<SoundCore::InstrumentList>();
  int deletions = 0;
};

// A stand-in for the documents' transport: records what the engine tells it and lets the test
// queue notes from inside a tick, as a pattern does.
struct StandInTransport {
  std::vector<int> ticks;
  std::vector<int> beats;
  std::function<void(int tick)> onTick;

  ATransport* AsTransport() { return reinterpret_cast<ATransport*>(this); }
  static StandInTransport& From(ATransport& transport) {
    return reinterpret_cast<StandInTransport&>(transport);
  }
};

// The engine's clock for the rig: it stands still, far ahead of the real one. A block whose thread
// the machine keeps waiting (a loaded machine, the sanitizers) then never looks late: no meter is
// skipped, no note dropped, no overload reported, unless a test makes a block late on purpose
// with a clock of its own.
inline double StandingClock() { return 1e15; }

// An engine on the fake driver, stopped, with a song of the tempo and resolution. The test
// runs the blocks itself (Block), so everything happens on its own thread in a fixed order;
// Roll and Stand move the transport as the driver's play and stop would, without its thread.
// The engine's clock stands still meanwhile (StandingClock).
class Rig {
 public:
  explicit Rig(std::uint32_t blockFrames = 256, float bpm = 120.0f, int ticksPerQuarter = 48)
      : environment_(PrepareFakeDriver(blockFrames)), frames(blockFrames) {
    engine = SoundCore::Engine::Instance();
    state = engine->getAudioEngineState();
    driver = state->audioDriver;
    driver->transport.status = SoundCore::TransportInfo::STOPPED;
    engine->setSong(new SoundCore::Song("", "", bpm, 0.0f));
    engine->setTicksPerQuarter(ticksPerQuarter);  // the tempo for this resolution, from tick 0
    SoundCore::SetTransportCalls({&OnTick, &OnBeat});
    SetActiveTransport(transport.AsTransport());
    EngineTest::DrainEvents();
    SoundCore::audioEngine_setClockForTesting(&StandingClock);
  }
  ~Rig() {
    SoundCore::audioEngine_setClockForTesting(nullptr);
    SetActiveTransport(nullptr);
    SoundCore::SetTransportCalls({});
  }
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  void Roll() { driver->transport.status = SoundCore::TransportInfo::ROLLING; }
  void Stand() { driver->transport.status = SoundCore::TransportInfo::STOPPED; }

  // One block through the engine's processing callback, as the fake driver's loop calls it;
  // keeps what the block left in the driver's outputs.
  void Block() {
    SoundCore::audioEngine_process(frames, state);
    left.insert(left.end(), driver->getOutL(), driver->getOutL() + frames);
    right.insert(right.end(), driver->getOutR(), driver->getOutR() + frames);
  }
  void Blocks(int count) {
    for (int i = 0; i < count; ++i) Block();
  }

  SoundCore::NotePtr MakeNote(const SoundCore::InstrumentPtr& instrument, int position,
                              float velocity = 1.0f) {
    return SoundCore::ShareNote(engine->AllocNote(instrument, nullptr, position, velocity, 0.5f, 0.5f,
                                                  SoundCore::Note::kOpenLength, 0.0f));
  }

  float TickSize() const { return driver->transport.tickSize; }

  StandInTransport transport;
  SoundCore::Engine* engine = nullptr;
  SoundCore::AudioEngineState* state = nullptr;
  SoundCore::AudioOutput* driver = nullptr;
  std::vector<float> left;
  std::vector<float> right;

 private:
  static const char* PrepareFakeDriver(std::uint32_t blockFrames) {
    SoundCore::Preferences& preferences = SoundCore::Preferences::Instance();
    preferences.bufferSize = blockFrames;
    preferences.useMetronome = false;
    preferences.metronomeVolume = SoundCore::Preferences::kDefaultMetronomeVolume;
    return "Fake";
  }
  static void OnTick(ATransport& transport, int tick) {
    StandInTransport& self = StandInTransport::From(transport);
    self.ticks.push_back(tick);
    if (self.onTick) self.onTick(tick);
  }
  static void OnBeat(ATransport& transport, int code) {
    StandInTransport::From(transport).beats.push_back(code);
  }

  EngineTest::Environment environment_;

 public:
  const std::uint32_t frames;
};

// Holds the engine lock on a thread of its own, as a control thread in the middle of a change.
class EngineLockHolder {
 public:
  explicit EngineLockHolder(const char* holderName)
      : thread_([this, holderName] {
          SoundCore::AudioEngine::Instance()->lock(holderName);
          held_ = true;
          TestSupport::WaitFor([this] { return release_.load(); });
          SoundCore::AudioEngine::Instance()->unlock();
        }) {
    TestSupport::WaitFor([this] { return held_.load(); });
  }
  ~EngineLockHolder() { Release(); }
  EngineLockHolder(const EngineLockHolder&) = delete;
  EngineLockHolder& operator=(const EngineLockHolder&) = delete;

  void Release() {
    release_ = true;
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::atomic<bool> held_{false};
  std::atomic<bool> release_{false};
  std::thread thread_;
};

// One engine event of a block as a test reads it.
struct Posted {
  int type = 0;
  int value = 0;            // for events with an integer
  SoundCore::NotePtr note;  // for note-triggered events
};

// Every event waiting in the engine's queue, oldest first; the queue is empty afterwards.
inline std::vector<Posted> DrainPosted() {
  std::vector<Posted> events;
  for (;;) {
    SoundCore::AEngineEvent popped = SoundCore::EventQueue::Instance()->PopEvent();
    if (popped.type == SoundCore::EVENT_NONE) return events;
    Posted event{popped.type, 0, nullptr};
    AIntMessage number;
    ANoteMessage note;
    if (popped.envelope.CopyMessageAs(number)) event.value = number.GetValue();
    if (popped.envelope.CopyMessageAs(note)) event.note = note.GetNote();
    events.push_back(std::move(event));
  }
}

inline std::vector<Posted> OfType(const std::vector<Posted>& events, int type) {
  std::vector<Posted> kept;
  std::copy_if(events.begin(), events.end(), std::back_inserter(kept),
               [type](const Posted& e) { return e.type == type; });
  return kept;
}

// The index of the first sample that is not silent, or -1.
inline long FirstSound(const std::vector<float>& samples, std::size_t from = 0) {
  for (std::size_t i = from; i < samples.size(); ++i) {
    if (samples[i] != 0.0f) return static_cast<long>(i);
  }
  return -1;
}

}  // namespace CycleTest
