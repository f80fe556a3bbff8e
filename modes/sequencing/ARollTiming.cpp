#include "modes/sequencing/ARollTiming.h"

#include <array>
#include <cmath>

namespace {

// The quantize resolutions' beat fractions as the device has them (thirds and sixths are
// truncated to four places, which the repeat intervals inherit).
constexpr std::array<double, 8> kBeatFractions = {1.0, 0.5, 0.3333, 0.25, 0.1666, 0.125, 0.0833, 0.0625};

}  // namespace

double RollBeatFraction(int resolutionIndex) {
  if (resolutionIndex < 1) resolutionIndex = 1;
  if (resolutionIndex > static_cast<int>(kBeatFractions.size())) resolutionIndex = kBeatFractions.size();
  return kBeatFractions[static_cast<std::size_t>(resolutionIndex - 1)];
}

ARollTiming ComputeRollTiming(const ARollTimingRequest& request) {
  ARollTiming timing;
  // A tempo that is not a positive number would make the conversion to int undefined.
  const bool tempoUsable = std::isfinite(request.bpm) && request.bpm > 0.0;
  if (request.fixedIntervalMs > 0) {
    timing.intervalMs = request.fixedIntervalMs;
  } else if (tempoUsable) {
    const double interval = 60000.0 / request.bpm * RollBeatFraction(request.resolutionIndex);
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
