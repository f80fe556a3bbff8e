// The release that gives a pooled object's memory back to the pool it was taken from.
//
// A class T that derives from APooledObject<T> can be made with plain new (freed to the
// heap) or taken from an AObjectPool<T> and told its pool with SetPool; deleting it then
// returns the slot to that pool, on whichever thread the last owner lets go.
#pragma once

#include <cstddef>

#include "engine/audio/AObjectPool.h"

namespace SoundCore {

// The allocation functions every pooled class shares.
class APooledMemory {
 public:
  static void* operator new(std::size_t size);
  // Runs after the destructors: the memory goes to the pool the object recorded, or to the heap.
  static void operator delete(void* memory);

 protected:
  using FreeFunction = void (*)(void* pool, void* memory);
  // Called by the last destructor before the release, on the same thread: by then the
  // object's fields are gone, so the pool is left here for operator delete.
  static void LeaveForRelease(void* pool, FreeFunction freeFunction);
};

template <typename T>
class APooledObject : public APooledMemory {
 public:
  using Pool = AObjectPool<T>;

  void SetPool(Pool* pool) { fPool = pool; }

 protected:
  APooledObject() = default;
  APooledObject(const APooledObject&) {}  // a copy is not in the source's pool
  APooledObject& operator=(const APooledObject&) { return *this; }
  ~APooledObject() { LeaveForRelease(fPool, fPool ? &FreeIn : nullptr); }

 private:
  static void FreeIn(void* pool, void* memory) { static_cast<Pool*>(pool)->Free(memory); }

  Pool* fPool = nullptr;
};

}  // namespace SoundCore
