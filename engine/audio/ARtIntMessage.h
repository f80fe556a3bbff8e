// The integer message the engine puts into its events, taken from a fixed-capacity pool.
//
// A message from the pool records the pool, and its release gives the slot back to that
// pool on whichever thread drops the last envelope; one made with plain new is freed to the
// heap. The value is set once, before the message is put into an envelope.
#pragma once

#include "core/AMessage.h"
#include "engine/audio/APooledObject.h"

namespace SoundCore {

class ARtIntMessage : public AIntMessage, public APooledObject<ARtIntMessage> {
 public:
  ARtIntMessage() = default;
  explicit ARtIntMessage(int value) : AIntMessage(value) {}

  void SetValue(int value) { static_cast<AIntMessage&>(*this) = AIntMessage(value); }
};

}  // namespace SoundCore
