/*
 * Reads the steady clock as a distance from one start point, in fractional milliseconds.
 */
#include "platform/MonotonicClock.h"

#include <chrono>

namespace Platform {
namespace {
// Taken at this file's static initialisation, so every stamp counts from then.
const std::chrono::steady_clock::time_point g_start = std::chrono::steady_clock::now();
}  // namespace

double NowMs() {
  const auto elapsed = std::chrono::steady_clock::now() - g_start;
  return std::chrono::duration<double, std::milli>(elapsed).count();
}

}  // namespace Platform
