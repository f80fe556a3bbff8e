// The engine's time of day: seconds and microseconds of a monotonic high-resolution clock.
//
// The audio callback, the note queue and the sampler measure their time budgets with it;
// it reads the clock only, so it is safe on the audio thread.
#pragma once

#include <sys/time.h>

#include <cstdint>

namespace SoundCore {

// Fills the time value from the monotonic clock; returns 0.
int GetTimeOfDay(timeval* out);

// The same clock in milliseconds (seconds x 1000 + microseconds / 1000), the unit the
// processing cycle and the sampler measure their time budgets in.
double GetTimeOfDayMs();

// Splits a tick count of a clock with the given frequency (ticks per second) into whole
// seconds and microseconds, in integer arithmetic.
void TicksToTimeValue(std::int64_t ticks, std::int64_t ticksPerSecond, timeval* out);

}  // namespace SoundCore
