// The registration of the engine's note and control-event pools, and allocation from them.
#include "engine/sound/NoteStorage.h"

#include <atomic>

#include "engine/sound/Note.h"

namespace SoundCore {
namespace {
// Null means no pool is installed. Every allocation and release reads this word, so installing or
// removing a pool changes where later notes come from and where memory goes back to.
std::atomic<ANoteFactory*> gNotePool{nullptr};
std::atomic<AControlEventPool*> gControlEventPool{nullptr};
}  // namespace

void SetEnginePools(ANoteFactory* notePool, AControlEventPool* controlEventPool) {
  // The two pools are stored one after the other, not as a pair. A thread reading between the
  // stores can see the new note pool together with the old control-event pool.
  gNotePool.store(notePool);
  gControlEventPool.store(controlEventPool);
}

ANoteFactory* GetNotePool() { return gNotePool.load(); }

AControlEventPool* GetControlEventPool() { return gControlEventPool.load(); }

Note* AllocNote(const InstrumentPtr& instrument, const InstrumentLayerPtr& layer, int position, float velocity,
                float panL, float panR, int length, float pitch) {
  ANoteFactory* pool = GetNotePool();
  // Without a pool, the note comes from the heap. Its release must then go to the heap even if a
  // pool has been installed since, and the Owns test in ReleaseTo decides that.
  Note* note = pool != nullptr ? pool->Alloc() : new Note();
  note->init(instrument, layer, static_cast<std::uint32_t>(position), velocity, panL, panR, length, pitch);
  return note;
}

AControlEvent* AllocControlEvent() {
  AControlEventPool* pool = GetControlEventPool();
  return pool != nullptr ? pool->Alloc() : new AControlEvent();
}

namespace {

template <typename Pool>
void ReleaseTo(Pool* pool, void* address) {
  // Owns decides the destination, not which pool is installed now. A heap block made while no pool
  // was installed goes back through ::operator delete, never into a pool's free list.
  if (pool != nullptr && pool->Owns(address)) {
    pool->Free(address);
  } else {
    ::operator delete(address);
  }
}

}  // namespace

void ReleaseNoteMemory(void* address) { ReleaseTo(GetNotePool(), address); }

void ReleaseControlEventMemory(void* address) { ReleaseTo(GetControlEventPool(), address); }

void* AControlEvent::operator new(std::size_t size) { return ::operator new(size); }

// Deleting an event goes through the registration. A pool slot returns to its pool, and memory
// from the operator new above returns to the heap.
void AControlEvent::operator delete(void* address) { ReleaseControlEventMemory(address); }

}  // namespace SoundCore
