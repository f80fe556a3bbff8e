// Allocation and release of pooled objects.
#include "engine/audio/APooledObject.h"

#include <new>

namespace SoundCore {
namespace {
// Left by the destroyed object's last destructor for the operator delete that follows on the same
// thread; null sends the memory to the heap.
thread_local void* tReleasingPool = nullptr;
thread_local void (*tReleasingFree)(void*, void*) = nullptr;
}  // namespace

void* APooledMemory::operator new(std::size_t size) { return ::operator new(size); }

void APooledMemory::operator delete(void* memory) {
  void* pool = tReleasingPool;
  auto* freeFunction = tReleasingFree;
  // Cleared before freeing, so each pair serves exactly one release.
  tReleasingPool = nullptr;
  tReleasingFree = nullptr;
  if (pool && freeFunction)
    freeFunction(pool, memory);
  else
    ::operator delete(memory);
}

void APooledMemory::LeaveForRelease(void* pool, FreeFunction freeFunction) {
  tReleasingPool = pool;
  tReleasingFree = freeFunction;
}

}  // namespace SoundCore
