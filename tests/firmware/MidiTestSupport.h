// What the MIDI tests share: a screen owner that records every event offered at once and every
// event posted (with their payloads read out and released), a consumer that records raw MIDI, and
// a firmware fixture with the MIDI test backend, the MIDI input and output and the engine links
// recorded.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "FirmwareTestDoubles.h"
#include "core/ADeferredLog.h"
#include "core/AMessage.h"
#include "core/AMidiOutput.h"
#include "core/APayloadPool.h"
#include "core/APortTimeService.h"
#include "firmware/AMidiInput.h"
#include "firmware/ASystemSettings.h"
#include "support/MidiTestBackend.h"

namespace MidiTesting {

// A timer source that the test ticks by hand (Tick), with PortTime's errors never met.
class ManualTimerSource : public ATimerSource {
 public:
  int Start(int, Callback callback, void* userData) override {
    const std::lock_guard<std::mutex> lock(mutex_);
    callback_ = callback;
    userData_ = userData;
    started_ = true;
    return 0;
  }
  void Stop() override {
    const std::lock_guard<std::mutex> lock(mutex_);
    started_ = false;
  }
  bool IsStarted() const override { return started_; }
  double NowMs() const override { return 0.0; }
  // One timer tick, on the calling thread; nothing while stopped.
  void Tick() {
    Callback callback = nullptr;
    void* userData = nullptr;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (!started_) return;
      callback = callback_;
      userData = userData_;
    }
    callback(0, userData);
  }

 private:
  std::mutex mutex_;
  Callback callback_ = nullptr;
  void* userData_ = nullptr;
  std::atomic<bool> started_{false};
};

// Installs a timer service on a ManualTimerSource for the scope.
class ScopedManualTimer {
 public:
  ScopedManualTimer() {
    auto source = std::make_unique<ManualTimerSource>();
    source_ = source.get();
    APortTimeService::SetInstance(std::make_unique<APortTimeService>(std::move(source)));
  }
  ~ScopedManualTimer() { APortTimeService::SetInstance(nullptr); }
  ScopedManualTimer(const ScopedManualTimer&) = delete;
  ScopedManualTimer& operator=(const ScopedManualTimer&) = delete;
  void Tick() { source_->Tick(); }

 private:
  ManualTimerSource* source_;
};

// An event as a line of text: "offer" or "queue", the type, then what its payload holds.
inline std::string Describe(bool realtime, const AFirmwareEvent& e) {
  char text[160];
  const char* how = realtime ? "offer" : "queue";
  switch (e.type) {
    case kEventNoteOff:
    case kEventNoteOn:
    case kEventPolyPressure:
    case kEventControlChange:
    case kEventProgramChange:
    case kEventChannelPressure:
    case kEventPitchBend: {
      const AMidiPayload* m = e.Payload<AMidiPayload>();
      std::snprintf(text, sizeof text, "%s %u {%02x %u %u ch%u}", how, e.type, m->status, m->data1, m->data2,
                    m->channel);
      break;
    }
    case kEventPadDown:
    case kEventPadUp: {
      const PadInfo* p = e.Payload<PadInfo>();
      std::snprintf(text, sizeof text, "%s %u pad %u vel %u flags %x", how, e.type, p->pad, p->velocity,
                    e.flags);
      break;
    }
    case kEventModulationWheel:
      std::snprintf(text, sizeof text, "%s %u %g", how, e.type, static_cast<double>(*e.Payload<float>()));
      break;
    case kEventDataWheelPosition:
    case kEventDataWheelStep: {
      const DataInfo* d = e.Payload<DataInfo>();
      std::snprintf(text, sizeof text, "%s %u arg %u {%g %g} flags %x", how, e.type, e.arg,
                    static_cast<double>(d->absolute), static_cast<double>(d->delta), e.flags);
      break;
    }
    case kEventSongPosition:
    case kEventMidiClockTempo:
      std::snprintf(text, sizeof text, "%s %u %g", how, e.type,
                    static_cast<double>(e.Payload<AFloatMessage>()->GetValue()));
      break;
    case kEventEffectBusButton:
      std::snprintf(text, sizeof text, "%s %u %s flags %x", how, e.type, e.BusName(), e.flags);
      break;
    default:
      std::snprintf(text, sizeof text, "%s %u param %d flags %x", how, e.type, e.IntParam(), e.flags);
      break;
  }
  return text;
}

// The top screen's owner: takes (or, when told, refuses) every event offered at once.
class EventRecorder : public AFirmwareEventHandler {
 public:
  explicit EventRecorder(AFirmware& firmware) : firmware_(firmware) {
    Activate();
    firmware_.PushScreen(&screen_, this);
  }
  ~EventRecorder() override { firmware_.RemoveScreen(&screen_); }

  bool HandleEvent(const AFirmwareEvent& e) override {
    Record(false, e);
    AFirmwareEvent::FreePayload(e);
    return true;
  }
  bool HandleRealtimeEvent(const AFirmwareEvent& e) override {
    if (!takesRealtime) return false;
    Record(true, e);
    AFirmwareEvent::FreePayload(e);
    return true;
  }
  // Takes what was posted, in order, without dispatching it.
  void TakeQueued() {
    AFirmwareEvent e;
    while (firmware_.TakeQueuedEvent(e)) HandleEvent(e);
  }
  std::vector<std::string> Lines() {
    TakeQueued();
    const std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  std::vector<std::string> TakeLines() {
    TakeQueued();
    const std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> taken;
    taken.swap(lines_);
    return taken;
  }

  std::atomic<bool> takesRealtime{true};

 private:
  void Record(bool realtime, const AFirmwareEvent& e) {
    const std::string line = Describe(realtime, e);
    const std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(line);
  }

  AFirmware& firmware_;
  FirmwareTesting::TestScreen screen_;
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// Records the raw messages a MIDI consumer is given, as "status data1 data2" in hex.
class RecordingConsumer : public AMidiInputConsumer {
 public:
  void ConsumeMidiEvent(const PmEvent* event) override {
    char text[32];
    const auto m = static_cast<std::uint32_t>(event->message);
    std::snprintf(text, sizeof text, "%02x %02x %02x", m & 0xFF, (m >> 8) & 0xFF, (m >> 16) & 0xFF);
    const std::lock_guard<std::mutex> lock(mutex_);
    seen_.push_back(text);
  }
  std::vector<std::string> Seen() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> seen_;
};

// A firmware object (not started), the MIDI test backend with the devices "Keys" (in), "Pads"
// (in), "Synth" (out) and "Both" (in and out), the MIDI input and output as the process's, the
// system settings, and the engine calls recorded.
class MidiFirmwareTest : public FirmwareTesting::FirmwareTest {
 protected:
  MidiFirmwareTest() {
    midi_->AddDevice("Keys", true, false);
    midi_->AddDevice("Pads", true, false);
    midi_->AddDevice("Synth", false, true);
    midi_->AddDevice("Both", true, true);
    AFirmwareLinks& links = Firmware().Links();
    links.stopAllNotes = [this] { Engine("stop all notes"); };
    links.resetControlValues = [this] { Engine("reset control values"); };
    links.setBpm = [this](float bpm) { Engine("bpm " + std::to_string(static_cast<int>(bpm))); };
    links.getBpm = [this] { return bpm.load(); };
    links.getTicksPerQuarter = [this] { return ticksPerQuarter.load(); };
    ASystemSettings::SetInstance(std::make_unique<ASystemSettings>());
    AMidiInput::SetInstance(std::make_unique<AMidiInput>());
    AMidiOutput::SetInstance(std::make_unique<AMidiOutput>());
  }
  ~MidiFirmwareTest() override {
    AMidiInput::SetInstance(nullptr);
    AMidiOutput::SetInstance(nullptr);
    ASystemSettings::SetInstance(nullptr);
    ADeferredLog::Flush();
  }

  AMidiInput& Input() { return *AMidiInput::Instance(); }
  AMidiOutput& Output() { return *AMidiOutput::Instance(); }
  // One poll, as the timer would.
  void Poll() { Input().OnTimer(0.0); }
  void Inject(const std::string& device, int status, int data1 = 0, int data2 = 0, PmTimestamp time = 0) {
    ASSERT_TRUE(midi_->Inject(device, TestSupport::MidiTestBackend::Message(status, data1, data2), time))
        << device << " is not open";
  }

  void Engine(const std::string& call) {
    const std::lock_guard<std::mutex> lock(engineMutex_);
    engineCalls_.push_back(call);
  }
  std::vector<std::string> TakeEngineCalls() {
    const std::lock_guard<std::mutex> lock(engineMutex_);
    std::vector<std::string> taken;
    taken.swap(engineCalls_);
    return taken;
  }

  TestSupport::ScopedMidiTestBackend midi_;
  std::atomic<float> bpm{120.0f};
  std::atomic<int> ticksPerQuarter{96};

 private:
  std::mutex engineMutex_;
  std::vector<std::string> engineCalls_;
};

}  // namespace MidiTesting
