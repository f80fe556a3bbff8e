// Quantizing ticks onto a grid of note values.
#include "documents/AQuantizeSetting.h"

#include <array>

#include "documents/ABeatClock.h"

namespace {

// Quarter notes per step, by resolution index. The triplets are kept at four decimals: the
// step lengths every stored pattern was quantized with depend on them (96 ticks x 0.3333 = 31).
constexpr std::array<float, AQuantizeSetting::kMaxResolution + 1> kBeatFractions = {
    0.0f, 1.0f, 0.5f, 0.3333f, 0.25f, 0.1666f, 0.125f, 0.0833f, 0.0625f};

}  // namespace

void AQuantizeSetting::Set(std::uint32_t resolution, float strength, float swing) {
  resolution_ = resolution;
  strength_ = strength;
  swing_ = swing;
}

float AQuantizeSetting::GetBeatFraction(std::uint32_t resolution) {
  return resolution <= kMaxResolution ? kBeatFractions[resolution] : 0.0f;
}

int AQuantizeSetting::GetStepTicks() const { return GetStepTicks(ABeatClock::GetTicksPerQuarter()); }

int AQuantizeSetting::GetStepTicks(int ticksPerQuarter) const {
  return static_cast<int>(static_cast<float>(ticksPerQuarter) * GetBeatFraction(resolution_));
}

std::uint32_t AQuantizeSetting::Quantize(std::uint32_t tick, bool forward) const {
  return Quantize(tick, forward, ABeatClock::GetTicksPerQuarter());
}

std::uint32_t AQuantizeSetting::Quantize(std::uint32_t tick, bool forward, int ticksPerQuarter) const {
  if (resolution_ == kOff) return tick;
  const int stepTicks = GetStepTicks(ticksPerQuarter);
  // A resolution too coarse for the grid has no lines to move to.
  if (stepTicks < 1) return tick;
  const auto step = static_cast<std::uint32_t>(stepTicks);
  const std::uint32_t r = tick % step;
  const std::uint32_t d = step - r;
  std::uint32_t result;
  if (!forward && r <= d) {
    result = tick - static_cast<std::uint32_t>(static_cast<int>(static_cast<float>(r) * strength_));
  } else {
    result = tick + static_cast<std::uint32_t>(static_cast<int>(static_cast<float>(d) * strength_));
  }
  if (result % step == 0 && result % (2 * step) != 0)
    result += static_cast<std::uint32_t>(static_cast<int>(static_cast<float>(step / 2) * swing_));
  return result;
}
