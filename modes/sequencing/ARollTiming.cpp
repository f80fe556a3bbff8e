/*
 * Turns a tempo and a quantize resolution into note repeat's interval and, while playing, into the
 * delay until the next grid line.
 */
#include "modes/sequencing/ARollTiming.h"

#include <cmath>

#include "documents/AQuantizeSetting.h"

double RollBeatFraction(int resolutionIndex) {
  // The quantize resolutions' own fractions: the repeat inherits their four-digit triplets.
  if (resolutionIndex < 1) resolutionIndex = 1;
  if (resolutionIndex > static_cast<int>(AQuantizeSetting::kMaxResolution))
    resolutionIndex = static_cast<int>(AQuantizeSetting::kMaxResolution);
  return AQuantizeSetting::GetBeatFraction(static_cast<std::uint32_t>(resolutionIndex));
}

ARollTiming ComputeRollTiming(const ARollTimingRequest& request) {
  ARollTiming timing;
  // A tempo that is not a positive number would make the conversion to int undefined.
  const bool tempoUsable = std::isfinite(request.bpm) && request.bpm > 0.0;
  if (request.fixedIntervalMs > 0) {
    timing.intervalMs = request.fixedIntervalMs;
  } else if (tempoUsable) {
    const double interval = 60000.0 / request.bpm * RollBeatFraction(request.resolutionIndex);
    // The range check keeps the int cast defined. For example, 120 BPM at index 4 (0.25) gives 500
    // x 0.25 = 125 ms.
    timing.intervalMs = interval >= 1.0 && interval < 2147483647.0 ? static_cast<int>(interval) : 0;
  }
  if (timing.intervalMs < 1) timing.intervalMs = kDefaultRollIntervalMs;

  if (request.playing && tempoUsable && request.ticksPerQuarter > 0) {
    const double delay =
        60000.0 / request.bpm / request.ticksPerQuarter * (request.nextGridTick - request.currentTick);
    if (delay > 0.0 && delay < 2147483647.0) timing.delayMs = static_cast<int>(delay);
  }
  return timing;
}
