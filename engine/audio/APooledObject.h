// The release that gives a pooled object's memory back to the pool it was taken from.
//
// A class T that derives from APooledObject<T> can be made with plain new (freed to the
// heap) or taken from an AObjectPool<T> and told its pool with SetPool; deleting it then
// returns the slot to that pool, on whichever thread the last owner lets go.
#pragma once

#include <cstddef>
#include <new>

#include "engine/audio/AObjectPool.h"

namespace SoundCore {

template <typename T>
class APooledObject {
 public:
  using Pool = AObjectPool<T>;

  void SetPool(Pool* pool) { fPool = pool; }

  static void* operator new(std::size_t size) { return ::operator new(size); }
  // Runs after the destructors: the memory goes to the pool recorded by the object, or to the heap.
  static void operator delete(void* memory) {
    Pool* pool = tReleasingPool;
    tReleasingPool = nullptr;
    if (pool)
      pool->Free(memory);
    else
      ::operator delete(memory);
  }

 protected:
  APooledObject() = default;
  APooledObject(const APooledObject&) {}  // a copy is not in the source's pool
  APooledObject& operator=(const APooledObject&) { return *this; }
  // The last destructor before the release: the object's memory has no readable fields
  // by the time operator delete runs, so the pool is left for it here, on this thread.
  ~APooledObject() { tReleasingPool = fPool; }

 private:
  static inline thread_local Pool* tReleasingPool = nullptr;
  Pool* fPool = nullptr;
};

}  // namespace SoundCore
