// A thread that plays the 1 ms timer's for the tests that count heap calls on it. It uses the
// counter of HeapCounter.h, so it goes into a test program's one file that includes that header.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "tests/engine/sound/HeapCounter.h"
#include "MidiTestSupport.h"

namespace MidiTesting {

// A thread that plays the timer's: it ticks when asked and counts its own heap calls.
class TimerThread {
 public:
  explicit TimerThread(ScopedManualTimer& timer) : timer_(timer), thread_([this] { Run(); }) {}
  ~TimerThread() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      quit_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  // One tick on the timer thread; returns once it is done.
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

  ScopedManualTimer& timer_;
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  long requested_ = 0, ticked_ = 0;
  bool quit_ = false;
  std::atomic<long> allocations_{0};
  std::thread thread_;
};

}  // namespace MidiTesting
