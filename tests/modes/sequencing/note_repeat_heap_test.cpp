// What the timer thread does for note repeat makes no heap call: the repeats' timer calls, their
// note events and payloads, and the hand-over of scheduled repeats.
#include <gtest/gtest.h>

#include "firmware/HeapCountingTimerThread.h"
#include "RollTestSupport.h"

namespace {

using namespace RollTesting;

using NoteRepeatHeap = RollFixture;

TEST_F(NoteRepeatHeap, ThousandTicksOfRepeatsMakeNoHeapCallOnTheTimerThread) {
  MidiTesting::ScopedManualTimer timer;
  RepeatTaker taker(false);
  Offer(&taker);
  ARollingNoteHandler handler;
  handler.SetRollEnabled(true);
  MidiTesting::TimerThread thread(timer);

  // The first tick with the most clients sizes the timer's list of them.
  for (int note = 0; note < 4; ++note) handler.StartRollingNote(NoteOn(note), 1);
  thread.Tick();
  for (int note = 0; note < 4; ++note) handler.StopRollingNote(note);

  const long before = thread.Allocations();
  handler.StartRollingNote(NoteOn(36), 3);
  for (int tick = 1; tick <= 1000; ++tick) {
    if (tick == 100) {
      handler.ScheduleRollingNote(NoteOn(38), 5, 20);
      handler.ScheduleRollingNote(NoteOn(40), 2, 50);
    }
    if (tick == 500) handler.StopRollingNote(38);
    if (tick == 700) handler.ScheduleRollingNote(NoteOn(36), 4, 9);  // 36 already repeats
    if (tick == 900) handler.SetRollEnabled(false);
    thread.Tick();
  }
  EXPECT_EQ(thread.Allocations() - before, 0);
  EXPECT_GT(taker.count, 2 * (250 + 150 + 50)) << "the repeats were offered and taken";
  EXPECT_EQ(APayloadPool::InUse(), 0u);
  Withdraw();
}

}  // namespace
