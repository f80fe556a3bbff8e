// The engine's time of day on the monotonic clock.
#include "engine/audio/TimeOfDay.h"

#include <chrono>

namespace SoundCore {
namespace {
constexpr std::int64_t kMicrosecondsPerSecond = 1000000;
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
  constexpr std::int64_t kNanosecondsPerSecond = 1000000000;
  TicksToTimeValue(ticks, kNanosecondsPerSecond, out);
  return 0;
}

double GetTimeOfDayMs() {
  timeval now{};
  GetTimeOfDay(&now);
  return static_cast<double>(now.tv_sec) * kMillisecondsPerSecond +
         static_cast<double>(now.tv_usec) / kMicrosecondsPerMillisecond;
}

}  // namespace SoundCore
