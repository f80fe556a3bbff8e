// What the engine tells the sampler about the block it is about to render.
//
// The engine's processing cycle fills one SamplerBlockInfo per block on the audio thread,
// inside the block's Effects::AudioBlockScope (so the send instances it names stay alive
// until the block ends), and passes it to Sampler::process. The sampler then needs no engine
// object, no effects object and no clock of its own: tests and benchmarks build the same
// value by hand.
#pragma once

#include <array>
#include <cstdint>

namespace SoundCore {

class Effects;
class Engine;

// One send effect slot (0 reverb, 1 echo, 2 the selectable slot) as the voices see it.
struct SamplerSendSlot {
  // The slot's first instance exists and is enabled.
  bool active = false;
  // That instance's volume: a factor on every send level into the slot.
  float volume = 1.0f;
  // The slot's own buffers the send bus is mixed into: the first instance's left buffer, and
  // the second instance's left buffer for a mono pair, else the first instance's right one.
  float* left = nullptr;
  float* right = nullptr;
};

struct SamplerBlockInfo {
  static constexpr int kSendSlotCount = 3;
  // The selectable slot: while it is active, a voice's dry signal reaches the outputs only
  // through it.
  static constexpr int kDryReplacingSlot = 2;
  using Sends = std::array<SamplerSendSlot, kSendSlotCount>;

  // An offline export renders without a deadline.
  bool exporting = false;
  // The transport's frame position (Engine::getFramePosition): the time budget never drops
  // notes within the first 44100 frames.
  std::int64_t framePosition = 0;
  // The frame this block starts at for the start offsets of notes: the transport's frame
  // position while playing, else the engine's real-time frame counter.
  std::int64_t noteFramePosition = 0;
  Sends sends{};
};

// The send slots as the effect slots hold them now.
SamplerBlockInfo::Sends CollectSamplerSends(const Effects& effects);

// The whole block description from the engine's state and the effect slots.
SamplerBlockInfo MakeSamplerBlockInfo(const Engine& engine, const Effects& effects);

}  // namespace SoundCore
