// The integer message the engine puts into its events, taken from a fixed-capacity pool.
//
// A message from the pool records the pool, and its release gives the slot back to that
// pool on whichever thread drops the last envelope; one made with plain new is freed to the
// heap. The value is set once, before the message is put into an envelope.
#pragma once

#include <cstddef>

#include "core/AMessage.h"
#include "engine/audio/AObjectPool.h"

namespace SoundCore {

class ARtIntMessage : public AIntMessage {
 public:
  using Pool = AObjectPool<ARtIntMessage>;

  ARtIntMessage() = default;
  explicit ARtIntMessage(int value) : AIntMessage(value) {}
  ARtIntMessage(const ARtIntMessage&) = default;
  ARtIntMessage& operator=(const ARtIntMessage&) = default;
  ~ARtIntMessage() override;

  void SetValue(int value) { static_cast<AIntMessage&>(*this) = AIntMessage(value); }
  void SetPool(Pool* pool) { fPool = pool; }

  static void* operator new(std::size_t size) { return ::operator new(size); }
  // Runs after the destructor: gives the memory to the pool the message came from, or to the heap.
  static void operator delete(void* memory);

 private:
  Pool* fPool = nullptr;
};

}  // namespace SoundCore
