// A sleep that another thread may cut short without taking a lock: the waker may be the audio thread.
//
// The sleeper takes a token (Token), looks at whatever tells it how long to sleep, then sleeps with
// that token: a Wake after the token was taken ends the sleep at once, so a wake is never lost
// between the look and the sleep. Wake never blocks and never allocates.
#pragma once

#include <atomic>
#include <cstdint>

namespace Platform {

class WakeableSleep {
 public:
  static constexpr double kForever = -1.0;

  std::uint32_t Token() const { return word_.load(std::memory_order_acquire); }
  // Sleeps for up to `milliseconds` (kForever: until a wake); returns at once when a Wake came
  // after `token` was taken. May also return early for no reason: callers look again.
  void SleepFor(std::uint32_t token, double milliseconds);
  // Ends a sleep in progress or the next one taken with an older token.
  void Wake();

 private:
  std::atomic<std::uint32_t> word_{0};
};

}  // namespace Platform
