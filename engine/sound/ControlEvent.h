// A timed change of a per-track control value (pitch offset or filter modulation).
//
// Patterns make control events from the engine's control-event pool; the engine queues them
// with the notes and hands them to the sampler, which applies them at the start of its next
// block. Shared through shared pointers; the memory goes back to the pool (or the heap, for an
// event made with plain new) when the last one is dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/sound/Object.h"

namespace SoundCore {

enum ControlEventType : std::int32_t {
  kControlPitchOffset = 1,      // semitones added to every note of the track
  kControlFilterModulation = 2, // the cutoff modulation of the track's notes' filters
  kControlNone = 255,
};

class AControlEvent : public Object {
 public:
  static constexpr std::int32_t kNoTrack = -1;
  static constexpr std::uint32_t kNoPosition = 65535;

  AControlEvent() = default;
  ~AControlEvent() override = default;

  void Set(std::int32_t track, std::int32_t type, float value, std::uint32_t position) {
    track_ = track;
    type_ = type;
    value_ = value;
    position_ = position;
  }
  void SetPosition(std::uint32_t position) { position_ = position; }
  std::int32_t GetTrack() const { return track_; }
  std::uint32_t GetPosition() const { return position_; }
  std::int32_t GetType() const { return type_; }
  float GetValue() const { return value_; }

  // Events of the engine's pool go back to it; others to the heap.
  static void* operator new(std::size_t size);
  static void operator delete(void* address);

 private:
  std::int32_t track_ = kNoTrack;
  std::uint32_t position_ = kNoPosition;
  std::int32_t type_ = kControlNone;
  float value_ = 0.0f;
};

using ControlEventPtr = std::shared_ptr<AControlEvent>;

}  // namespace SoundCore
