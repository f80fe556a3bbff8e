// The engine's time of day on the monotonic clock.
#include "engine/audio/TimeOfDay.h"

#include <time.h>

#include <chrono>

namespace SoundCore {
namespace {
constexpr std::int64_t kMicrosecondsPerSecond = 1000000;
constexpr std::int64_t kNanosecondsPerSecond = 1000000000;
constexpr std::int64_t kNanosecondsPerMicrosecond = 1000;
constexpr double kMillisecondsPerSecond = 1000.0;
constexpr double kMicrosecondsPerMillisecond = 1000.0;
}  // namespace

void TicksToTimeValue(std::int64_t ticks, std::int64_t ticksPerSecond, timeval* out) {
  if (!out || ticksPerSecond <= 0) return;
  out->tv_sec = static_cast<time_t>(ticks / ticksPerSecond);
  const std::int64_t remainder = ticks % ticksPerSecond;
  // A clock slower than 1 MHz cannot divide its frequency down to microseconds.
  const std::int64_t ticksPerMicrosecond = ticksPerSecond / kMicrosecondsPerSecond;
  out->tv_usec =
      static_cast<suseconds_t>(ticksPerMicrosecond > 0 ? remainder / ticksPerMicrosecond
                                                       : remainder * kMicrosecondsPerSecond / ticksPerSecond);
}

int GetTimeOfDay(timeval* out) {
  using Clock = std::chrono::steady_clock;
  const std::int64_t ticks =
      std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
  TicksToTimeValue(ticks, kNanosecondsPerSecond, out);
  return 0;
}

double GetTimeOfDayMs() {
  // The clock steady_clock reads, taken as its seconds and nanoseconds: the same split as
  // GetTimeOfDay without dividing a 64-bit tick count, nor a call into the library between (the
  // audio thread reads this clock several times a block).
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const auto microseconds = static_cast<std::int64_t>(now.tv_nsec) / kNanosecondsPerMicrosecond;
  return static_cast<double>(now.tv_sec) * kMillisecondsPerSecond +
         static_cast<double>(microseconds) / kMicrosecondsPerMillisecond;
}

}  // namespace SoundCore
