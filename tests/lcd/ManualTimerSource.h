// A timer source for the timer service whose ticks the test gives by hand, on its own thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>

#include "core/APortTimeService.h"

namespace LcdTest {

// The timer thread's ticks, given by the test one millisecond at a time.
class ManualTimerSource : public ATimerSource {
 public:
  struct Clock {
    std::atomic<bool> started{false};
    double now = 0.0;
    Callback callback = nullptr;
    void* userData = nullptr;
    void Advance(int milliseconds) {
      for (int i = 0; i < milliseconds; ++i) {
        now += 1.0;
        if (started && callback != nullptr) callback(static_cast<std::int32_t>(now), userData);
      }
    }
  };
  explicit ManualTimerSource(std::shared_ptr<Clock> clock) : clock_(std::move(clock)) {}
  int Start(int, Callback callback, void* userData) override {
    clock_->callback = callback;
    clock_->userData = userData;
    clock_->started = true;
    return APortTimeService::kNoError;
  }
  void Stop() override { clock_->started = false; }
  bool IsStarted() const override { return clock_->started; }
  double NowMs() const override { return clock_->now; }

 private:
  std::shared_ptr<Clock> clock_;
};

}  // namespace LcdTest
