// The engine's time of day on the monotonic clock.
#include "engine/audio/TimeOfDay.h"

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
  // The same split into seconds and microseconds as GetTimeOfDay, by constants the compiler
  // turns into multiplications: the audio thread reads this clock several times a block.
  const std::int64_t ticks = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::steady_clock::now().time_since_epoch())
                                 .count();
  const std::int64_t seconds = ticks / kNanosecondsPerSecond;
  const std::int64_t microseconds = ticks % kNanosecondsPerSecond / kNanosecondsPerMicrosecond;
  return static_cast<double>(seconds) * kMillisecondsPerSecond +
         static_cast<double>(microseconds) / kMicrosecondsPerMillisecond;
}

}  // namespace SoundCore
