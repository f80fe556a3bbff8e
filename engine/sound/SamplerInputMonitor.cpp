// The input monitor: the driver's audio input mixed into the sampler's outputs and effect sends.
#include <algorithm>

#include "engine/sound/Sampler.h"

namespace SoundCore {
namespace {

constexpr float kCentre = 0.5f;

// into[i] += from[i]; the restrict pointers let the compiler vectorise it (the two are never the
// same buffer here).
void AddInto(float* __restrict into, const float* __restrict from, std::uint32_t frames) {
  for (std::uint32_t i = 0; i < frames; ++i) into[i] += from[i];
}

}  // namespace

void Sampler::SetInputSendLevel(int send, float level) {
  if (send >= 0 && send < kInputSendCount) inputSendLevels_[static_cast<std::size_t>(send)].store(level);
}

float Sampler::GetInputSendLevel(int send) const {
  if (send < 0 || send >= kInputSendCount) return 0.0f;
  return inputSendLevels_[static_cast<std::size_t>(send)].load();
}

void Sampler::MixInputMonitor(std::uint32_t frames) {
  float* inLeft = inputLeft_;
  float* inRight = inputRight_;
  if (!inputMonitoring_.load() || inLeft == nullptr || inRight == nullptr) return;
  frames = std::min<std::uint32_t>(frames, kMaxBufferFrames);

  const std::int32_t configuration = inputConfiguration_.load();
  const float pan = inputPan_.load();
  const float gain = inputGain_.load();
  float left = outputLevel_.load();
  float right = left;
  if (configuration == kInputLeftPlusRight) {
    left *= PanSin(kCentre - pan / 2.0f);
    right *= PanSin(pan / 2.0f);
  } else {
    left *= PanSin(1.0f - pan);
    right *= PanSin(pan);
  }
  left *= PanSqrt(1.0f - pan);
  right *= PanSqrt(pan);

  // The source: stereo, or one mono channel written to both sides of every pair.
  const float* sourceLeft = inLeft;
  const float* sourceRight = inRight;
  switch (configuration) {
    case kInputLeftOnly:
      sourceRight = nullptr;
      break;
    case kInputRightOnly:
      sourceLeft = inRight;
      sourceRight = nullptr;
      break;
    case kInputLeftPlusRight:
      // Summed in place in the driver's own copy of the input: no buffer of ours is needed.
      if (inRight != inLeft) {
        AddInto(inLeft, inRight, frames);
      } else {
        for (std::uint32_t i = 0; i < frames; ++i) inLeft[i] += inLeft[i];
      }
      sourceRight = nullptr;
      break;
    default:
      break;
  }

  MixRouting routing;
  // While the selectable slot runs, the input reaches the outputs only through its send.
  if (!block_.sends[SamplerBlockInfo::kDryReplacingSlot].active)
    routing.Add(outputLeft_, outputRight_, left * gain, right * gain);
  for (int slot = 0; slot < kInputSendCount; ++slot) {
    const SamplerSendSlot& send = block_.sends[static_cast<std::size_t>(slot)];
    if (!send.active || send.left == nullptr) continue;
    // The pan does not apply to the sends.
    const float level = GetInputSendLevel(slot) * send.volume * gain;
    if (level + level == 0.0f) continue;
    routing.Add(send.left, send.right, level, level);
  }
  MixBlock(sourceLeft, sourceRight, routing, frames, 0, 0, VoiceShaping{});
}

}  // namespace SoundCore
