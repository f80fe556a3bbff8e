// The fixed pool that the payloads of events made on the 1 ms timer thread come from.
//
// Design note
// - MIDI input, the MIDI clock follower and the controller-mode consumer turn every incoming
//   message into a firmware event, on the timer thread, where nothing may call the heap. Their
//   payloads (the MIDI record, pad and wheel records, floats, and APooledFloatMessage for the song
//   position and the MIDI clock tempo) are small: they take 32-byte blocks from one static pool.
// - Any thread allocates and releases; the free list is lock-free (a tagged head, so a block
//   that leaves and returns between two looks at the head is not mistaken for the same state).
//   Blocks never handed out yet are taken in address order first, so the pool needs no set-up.
// - Release accepts any pointer: a block of the pool goes back to the pool, anything else to
//   the heap. That is how AFirmwareEvent::FreePayload releases plain payloads, wherever they
//   were made. When every block is out, or an object is larger than a block, Allocate uses the
//   heap: a burst that outruns the firmware thread still arrives, it only costs an allocation.
#pragma once

#include <cstddef>
#include <new>

namespace APayloadPool {

inline constexpr std::size_t kBlockSize = 32;
inline constexpr std::size_t kBlockCount = 4096;

// A block for an object of up to kBlockSize bytes; the heap's when the pool is used up or the
// object is larger. std::bad_alloc only when the heap fails too.
void* Allocate(std::size_t size);
// Gives a block back to the pool it came from, or to the heap. Null is ignored.
void Release(void* block) noexcept;
bool Owns(const void* block) noexcept;
// Blocks of the pool handed out and not yet released (tests count leaks with it).
std::size_t InUse() noexcept;

// A copy of the value in a block of the pool.
template <class T>
T* New(const T& value) {
  static_assert(alignof(T) <= alignof(std::max_align_t), "pool blocks are aligned for plain objects");
  return ::new (Allocate(sizeof(T))) T(value);
}

}  // namespace APayloadPool
