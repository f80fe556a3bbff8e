// Facts about what the 1 ms timer thread does with a stream of MIDI: no heap call, whatever the
// notes, controllers and clocks, the followers and listeners.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "HeapCountingTimerThread.h"
#include "firmware/AMidiRealtimeConsumer.h"

namespace {

// Takes every event offered at once and releases its payload, without recording anything.
class Taker : public AFirmwareEventHandler {
 public:
  bool HandleEvent(const AFirmwareEvent& e) override {
    AFirmwareEvent::FreePayload(e);
    return true;
  }
  bool HandleRealtimeEvent(const AFirmwareEvent& e) override {
    ++taken;
    AFirmwareEvent::FreePayload(e);
    return true;
  }
  std::atomic<long> taken{0};
};

class ActivityCounter : public AListener {
 public:
  ActivityCounter() { ANotificationCenter::AddListener(kMessageMidiInputActivity, this); }
  ~ActivityCounter() override { ANotificationCenter::RemoveListenerEverywhere(this); }
  void HandleMessage(const ANotification&) override { ++count; }
  std::atomic<long> count{0};
};

using MidiTimerThread = MidiTesting::MidiFirmwareTest;

TEST_F(MidiTimerThread, AStreamOfNotesAndClocksMakesNoHeapCall) {
  MidiTesting::ScopedManualTimer timer;
  AMidiRealtimeConsumer follower;
  AControllerModeMidiConsumer controllerMode;
  Input().AddConsumer(&follower);
  Input().AddConsumer(&controllerMode);
  follower.SetEnabled(true);
  ASSERT_EQ(Input().OpenDevice("Keys"), 0);
  ASSERT_EQ(Input().OpenDevice("Pads"), 1);
  Taker taker;
  FirmwareTesting::TestScreen screen;
  Firmware().PushScreen(&screen, &taker);
  ActivityCounter activity;
  ASystemSettings::Instance()->SetMidiRootNote(12);

  MidiTesting::TimerThread thread(timer);
  const auto play = [&](int round) {
    const PmTimestamp time = 1000 + round * 20;
    midi_->SetTime(time);
    if (round == 0) Inject("Keys", 0xFA, 0, 0, time);
    Inject("Keys", 0xF8, 0, 0, time);
    Inject("Keys", 0x90, 36 + round % 48, 100, time);
    Inject("Pads", 0x99, 60, 90, time);
    Inject("Keys", 0x80, 36 + round % 48, 0, time + 1);
    Inject("Pads", 0x89, 60, 0, time + 1);
    Inject("Keys", 0xE0, 0, 64 + round % 8, time + 1);
    Inject("Keys", 0xB0, 98, 1 + round % 13, time + 2);  // controller mode: a pad
    Inject("Keys", 0xB0, 38, round % 2 == 0 ? 100 : 0, time + 2);
    Inject("Keys", 0xB0, 1, round % 128, time + 2);  // the modulation wheel
    Inject("Keys", 0xB0, 7, 100, time + 2);          // dropped
    thread.Tick();
    // The firmware thread's part, not timed: what was posted is taken.
    AFirmwareEvent e;
    while (Firmware().TakeQueuedEvent(e)) AFirmwareEvent::FreePayload(e);
  };
  play(0);  // the first tick sizes the timer's list of clients
  const long before = thread.Allocations();
  for (int round = 1; round <= 300; ++round) play(round);
  EXPECT_EQ(thread.Allocations() - before, 0);

  EXPECT_EQ(follower.GetState(), AMidiRealtimeConsumer::kRunning);
  EXPECT_GE(taker.taken, 300 * 6) << "notes, pitch bend, pads and the wheel were offered";
  EXPECT_EQ(activity.count, 301);
  EXPECT_EQ(APayloadPool::InUse(), 0u);
  Firmware().RemoveScreen(&screen);
  Input().RemoveConsumer(&follower);
  Input().RemoveConsumer(&controllerMode);
}

}  // namespace
