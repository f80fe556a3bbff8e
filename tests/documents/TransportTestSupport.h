// An engine on a fake driver whose blocks the test runs itself, with the bar and beat clock, test
// lights and an active transport: what tests of the transport and of the media it plays share.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/AActiveTransport.h"
#include "core/AFirmwareEventSink.h"
#include "core/ALedManager.h"
#include "core/AMessage.h"
#include "core/AMessageId.h"
#include "core/ANotificationCenter.h"
#include "documents/ABeatClock.h"
#include "documents/ATransport.h"
#include "engine/audio/AEngineTransport.h"
#include "engine/audio/AudioEngine.h"
#include "engine/audio/AudioEngineState.h"
#include "engine/audio/AudioOutput.h"
#include "engine/audio/CoreFacade.h"
#include "engine/audio/Engine.h"
#include "engine/audio/EngineTestSupport.h"
#include "engine/audio/EventQueue.h"
#include "engine/audio/FakeDriver.h"
#include "engine/sound/Preferences.h"
#include "engine/sound/Sampler.h"
#include "engine/sound/Song.h"

namespace TransportTesting {
// A front-panel light as the registry drives it: whether it is lit, blinking, and its last flash.
class TestLight : public ABlinkable {
 public:
  void SetLit(bool on, int flashMs) override {
    const std::lock_guard<std::mutex> lock(mutex_);
    lit_ = on;
    flashMs_ = on ? flashMs : 0;
    blinking_ = false;
  }
  void StopFlash() override {
    const std::lock_guard<std::mutex> lock(mutex_);
    blinking_ = false;
  }
  bool IsActive() const override {
    const std::lock_guard<std::mutex> lock(mutex_);
    return lit_;
  }
  void StartBlinkTimer(int) override {
    const std::lock_guard<std::mutex> lock(mutex_);
    blinking_ = true;
  }
  // "dark", "lit", "flash <ms>" or "blinking".
  std::string State() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (blinking_) return "blinking";
    if (!lit_) return "dark";
    return flashMs_ > 0 ? "flash " + std::to_string(flashMs_) : "lit";
  }

 private:
  mutable std::mutex mutex_;
  bool lit_ = false;
  bool blinking_ = false;
  int flashMs_ = 0;
};

// The firmware events the transport posts.
inline std::mutex gPostedMutex;
inline std::vector<std::uint32_t> gPosted;
inline bool RecordPost(const AFirmwareEvent& event) {
  const std::lock_guard<std::mutex> lock(gPostedMutex);
  gPosted.push_back(event.type);
  return true;
}
inline int PostedCount(std::uint32_t type) {
  const std::lock_guard<std::mutex> lock(gPostedMutex);
  return static_cast<int>(std::count(gPosted.begin(), gPosted.end(), type));
}


// The fake driver without its own thread: playing only rolls the transport, and the test runs
// the blocks, so every tick happens on the test's thread in a fixed order.
class HostDrivenDriver : public SoundCore::FakeDriver {
 public:
  using FakeDriver::FakeDriver;
  void play() override { transport.status = SoundCore::TransportInfo::ROLLING; }
  void stop() override { transport.status = SoundCore::TransportInfo::STOPPED; }
};

inline constexpr const char* kLights[] = {"Play",     "Record",      "Stop", "SeekBeginning",
                                   "SeekBack", "SeekForward", "Tempo"};

// An engine on the host-driven fake driver, whose blocks the test runs itself, with the bar and beat
// clock, test lights, the transport calls installed and the transport active. Block passes the
// engine's beat events on as the event broadcaster does (2400), so the clock's beat messages
// reach the transport on the test's thread.
class TransportRig {
 public:
  static constexpr std::uint32_t kFrames = 1024;

  explicit TransportRig(int ticksPerQuarter = 96, int beatsPerBar = 4, int beatUnitExponent = 2)
      : environment_(Prepare()) {
    engine = SoundCore::Engine::Instance();
    state = engine->getAudioEngineState();
    auto* driver = new HostDrivenDriver(&SoundCore::audioEngine_process, state);
    driver->init(kFrames);
    driver->transport.status = SoundCore::TransportInfo::STOPPED;
    delete state->audioDriver.exchange(driver);
    SoundCore::AudioEngine::Instance()->GetSampler()->set_audio_output(driver);
    engine->setSong(new SoundCore::Song("", "", 120.0f, 0.0f));
    ALedManager::SetInstance(std::make_unique<ALedManager>());
    for (const char* name : kLights) ALedManager::Instance()->RegisterLed(name, &lights[name]);
    SetFirmwareEventPoster(&RecordPost);
    {
      const std::lock_guard<std::mutex> lock(gPostedMutex);
      gPosted.clear();
    }
    clock = std::make_unique<ABeatClock>();
    transport = std::make_unique<ATransport>();
    // The signature a pattern publishes: both clocks take it.
    ABeatClock::SetTicksPerQuarter(ticksPerQuarter);
    ANotificationCenter::Broadcast(kMessageBeatsPerBar, new AIntMessage(beatsPerBar));
    ANotificationCenter::Broadcast(kMessageBeatUnit, new AIntMessage(beatUnitExponent));
    SoundCore::SetTransportCalls(ATransport::EngineCalls());
    SetActiveTransport(transport.get());
    SoundCore::EventQueue::Instance()->Clear();
  }
  ~TransportRig() {
    transport.reset();
    clock.reset();
    SoundCore::SetTransportCalls({});
    SetFirmwareEventPoster(nullptr);
    ALedManager::SetInstance(nullptr);
    ABeatClock::SetTicksPerQuarter(ABeatClock::kDefaultTicksPerQuarter);
    ABeatClock::SetBeatUnitExponent(ABeatClock::kDefaultBeatUnitExponent);
    ANotificationCenter::Broadcast(kMessageBeatsPerBar, new AIntMessage(ABeatClock::kDefaultBeatsPerBar));
  }
  TransportRig(const TransportRig&) = delete;
  TransportRig& operator=(const TransportRig&) = delete;

  void Block() {
    SoundCore::audioEngine_process(kFrames, state);
    for (;;) {
      SoundCore::AEngineEvent event = SoundCore::EventQueue::Instance()->PopEvent();
      if (event.type == SoundCore::EVENT_NONE) break;
      AIntMessage code;
      if (event.type == SoundCore::EVENT_CLOCK_TICK && event.envelope.CopyMessageAs(code)) {
        beats.push_back(code.GetValue());
        ANotificationCenter::Broadcast(kMessageEngineTick, new AIntMessage(code.GetValue()));
      }
    }
  }
  // Blocks until the condition holds (false after `limit` blocks).
  template <typename Condition>
  bool BlocksUntil(Condition condition, int limit = 2000) {
    for (int i = 0; i < limit; ++i) {
      if (condition()) return true;
      Block();
    }
    return condition();
  }

  std::string Light(const char* name) { return lights[name].State(); }
  bool Metronome() const { return SoundCore::Preferences::Instance().useMetronome.load(); }

  SoundCore::Engine* engine = nullptr;
  SoundCore::AudioEngineState* state = nullptr;
  std::unique_ptr<ABeatClock> clock;
  std::unique_ptr<ATransport> transport;
  std::map<std::string, TestLight> lights;
  std::vector<int> beats;

 private:
  static const char* Prepare() {
    Core::SetStandalone();  // not a plug-in: the transport plays from the medium's position
    SoundCore::Preferences& preferences = SoundCore::Preferences::Instance();
    preferences.bufferSize = kFrames;
    preferences.useMetronome = false;
    return "Fake";
  }

  EngineTest::Environment environment_;
};

}  // namespace TransportTesting
