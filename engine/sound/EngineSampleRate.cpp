// The engine's current sample rate, shared by the voice filters.
#include "engine/sound/EngineSampleRate.h"

#include <atomic>

namespace SoundCore {
namespace {
std::atomic<float> gEngineSampleRate{kDefaultEngineSampleRate};
}  // namespace

float GetEngineSampleRate() { return gEngineSampleRate.load(std::memory_order_relaxed); }

void SetEngineSampleRate(float hz) {
  if (hz > 0.0f) gEngineSampleRate.store(hz, std::memory_order_relaxed);
}

}  // namespace SoundCore
