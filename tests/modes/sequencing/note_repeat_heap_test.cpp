// What the timer thread does for note repeat makes no heap call: the repeats' timer calls, their
// note events and payloads, and the hand-over of scheduled repeats.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "../../engine/sound/HeapCounter.h"
#include "RollTestSupport.h"

namespace {

using namespace RollTesting;

// A thread that plays the timer's: it ticks when asked and counts its own heap calls.
class TimerThread {
 public:
  explicit TimerThread(MidiTesting::ScopedManualTimer& timer) : timer_(timer), thread_([this] { Run(); }) {}
  ~TimerThread() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      quit_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  void Tick() {
    std::unique_lock<std::mutex> lock(mutex_);
    ++requested_;
    wake_.notify_all();
    done_.wait(lock, [&] { return ticked_ == requested_; });
  }
  long Allocations() const { return allocations_; }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return quit_ || ticked_ < requested_; });
      if (quit_) return;
      lock.unlock();
      const long before = HeapCounter::allocations;
      timer_.Tick();
      allocations_ += HeapCounter::allocations - before;
      lock.lock();
      ++ticked_;
      done_.notify_all();
    }
  }

  MidiTesting::ScopedManualTimer& timer_;
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  long requested_ = 0, ticked_ = 0;
  bool quit_ = false;
  std::atomic<long> allocations_{0};
  std::thread thread_;
};

using NoteRepeatHeap = RollFixture;

TEST_F(NoteRepeatHeap, ThousandTicksOfRepeatsMakeNoHeapCallOnTheTimerThread) {
  MidiTesting::ScopedManualTimer timer;
  RepeatTaker taker(false);
  Offer(&taker);
  ARollingNoteHandler handler;
  handler.SetRollEnabled(true);
  TimerThread thread(timer);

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
