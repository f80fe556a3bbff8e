// Note repeat across threads: the real 1 ms timer drives a repeat, and repeats started, stopped
// and cancelled from two threads while the timer ticks leave nothing behind.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "RollTestSupport.h"

namespace {

using namespace RollTesting;

class NoteRepeatThreads : public RollFixture {
 protected:
  NoteRepeatThreads() { Offer(&taker); }
  ~NoteRepeatThreads() override { Withdraw(); }
  RepeatTaker taker;
};

// Whether the real timer keeps the interval is measured by bench_note_repeat; here it only has to
// drive the repeat: note off then note on of the held note, until the handler goes.
TEST_F(NoteRepeatThreads, TheRealTimerDrivesARepeat) {
  APortTimeService::SetInstance(std::make_unique<APortTimeService>());
  {
    ARollingNoteHandler handler;
    handler.SetRollEnabled(true);
    handler.StartRollingNote(NoteOn(36), 10);
    ASSERT_TRUE(taker.WaitFor(6, std::chrono::seconds(30)));
  }
  APortTimeService::SetInstance(nullptr);
  const auto events = taker.Events();
  for (std::size_t i = 0; i < events.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(events[i].type, i % 2 == 0 ? kEventNoteOff : kEventNoteOn);
    EXPECT_EQ(events[i].note, 36);
  }
  EXPECT_EQ(APayloadPool::InUse(), 0u);
}

TEST_F(NoteRepeatThreads, StartStopAndRollOffFromTwoThreadsWhileTheTimerTicks) {
  MidiTesting::ScopedManualTimer timer;
  ARollingNoteHandler handler;
  handler.SetRollEnabled(true);
  std::atomic<bool> done{false};
  std::thread ticker([&] {
    while (!done.load()) {
      timer.Tick();
      std::this_thread::yield();
    }
  });
  // Each thread plays its rounds and then goes on until the timer has sent repeats meanwhile: on
  // a loaded machine the ticker may not run at all during the rounds.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  const auto play = [&](int seed) {
    for (int i = 0; i < 3000 || (taker.count == 0 && std::chrono::steady_clock::now() < deadline); ++i) {
      const int note = (seed * 7 + i) % 16;
      switch ((i + seed) % 7) {
        case 0: handler.StartRollingNote(NoteOn(note), 1 + i % 3); break;
        case 1: handler.ScheduleRollingNote(NoteOn(note), 1 + i % 2, 1 + i % 4); break;
        case 2: handler.StopRollingNote(note); break;
        case 3: handler.CancelScheduledRollingNote(note); break;
        case 4: handler.ScheduleRollingNote(NoteOn(note + 1), 2, 2); break;
        case 5: handler.StartRollingNote(NoteOn(note + 2), 1); break;
        default: handler.SetRollEnabled(i % 2 == 0); break;
      }
    }
  };
  std::thread first(play, 1);
  std::thread second(play, 2);
  first.join();
  second.join();
  handler.SetRollEnabled(false);
  EXPECT_EQ(handler.GetRollingCount() + handler.GetScheduledCount(), 0u);
  const std::size_t after = taker.Events().size();
  done = true;
  ticker.join();
  // Enough ticks for any repeat that survived to send again.
  for (int i = 0; i < 10; ++i) timer.Tick();
  EXPECT_EQ(taker.Events().size() - after, 0u) << "a repeat outlived roll off";
  EXPECT_GT(after, 0u);
  EXPECT_EQ(APayloadPool::InUse(), 0u);
}

}  // namespace
