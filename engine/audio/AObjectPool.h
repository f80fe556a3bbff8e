// Fixed-capacity pools that hand out pre-allocated slots, so the audio thread never calls the heap.
//
// Design note. A pool is constructed with its capacity, gets its storage once from Init
// (on a set-up path) and from then on only links slots in and out of a last-in, first-out
// free list under its own recursive mutex: Alloc and Free may run on different threads at
// once. A free slot keeps the index of the next free slot in its first two bytes (65535
// ends the list). Exhaustion, or an Alloc before Init, throws std::bad_alloc and leaves
// the pool unchanged; a caller on the audio thread catches it and drops what it wanted to
// make. Free does not run the destructor (the pooled class's release runs after it), and
// an address outside the storage is ignored. Release the storage only when no slot is in use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "engine/audio/AMutex.h"

namespace SoundCore {

template <typename T>
class AObjectPool {
 public:
  explicit AObjectPool(std::uint16_t capacity) : fCapacity(capacity) {}
  ~AObjectPool() { Release(); }
  AObjectPool(const AObjectPool&) = delete;
  AObjectPool& operator=(const AObjectPool&) = delete;

  // Allocates the storage and links every slot; a second call does nothing.
  void Init() {
    AScopedLock lock(&fMutex);
    if (fStorage || fCapacity == 0) return;
    fStorage = static_cast<std::byte*>(::operator new (std::size_t{fCapacity} * SlotSize(), Alignment()));
    for (std::uint16_t i = 0; i < fCapacity; ++i)
      WriteLink(i, i + 1 < fCapacity ? static_cast<std::uint16_t>(i + 1) : kEndOfList);
    fFreeHead = 0;
  }

  // A default-constructed T in the most recently freed slot.
  T* Alloc() {
    AScopedLock lock(&fMutex);
    if (!fStorage || fFreeHead < 0) throw std::bad_alloc();
    const std::uint16_t index = static_cast<std::uint16_t>(fFreeHead);
    const std::uint16_t next = ReadLink(index);
    void* slot = SlotAt(index);
    fFreeHead = next == kEndOfList ? -1 : next;
    try {
      return ::new (slot) T();
    } catch (...) {
      WriteLink(index, next);
      fFreeHead = index;
      throw;
    }
  }

  // Gives the slot at the address back; its object has already been destroyed.
  void Free(void* address) {
    AScopedLock lock(&fMutex);
    if (!OwnsLocked(address)) return;
    const auto index = static_cast<std::uint16_t>((static_cast<std::byte*>(address) - fStorage) / SlotSize());
    WriteLink(index, fFreeHead < 0 ? kEndOfList : static_cast<std::uint16_t>(fFreeHead));
    fFreeHead = index;
  }

  bool Owns(const void* address) const {
    AScopedLock lock(&fMutex);
    return OwnsLocked(address);
  }

  // Frees the storage; every slot becomes unusable.
  void Release() {
    AScopedLock lock(&fMutex);
    if (fStorage) ::operator delete(fStorage, Alignment());
    fStorage = nullptr;
    fFreeHead = -1;
  }

  std::uint16_t GetCapacity() const { return fCapacity; }

 private:
  static constexpr std::uint16_t kEndOfList = 65535;

  // A slot holds a T, or the link of a free slot.
  static constexpr std::size_t SlotSize() {
    return sizeof(T) >= sizeof(std::uint16_t) ? sizeof(T) : sizeof(std::uint16_t);
  }
  static constexpr std::align_val_t Alignment() {
    return std::align_val_t{alignof(T) >= alignof(std::uint16_t) ? alignof(T) : alignof(std::uint16_t)};
  }

  void* SlotAt(std::uint16_t index) const { return fStorage + std::size_t{index} * SlotSize(); }
  std::uint16_t ReadLink(std::uint16_t index) const {
    std::uint16_t link;
    std::memcpy(&link, SlotAt(index), sizeof link);
    return link;
  }
  void WriteLink(std::uint16_t index, std::uint16_t link) { std::memcpy(SlotAt(index), &link, sizeof link); }

  bool OwnsLocked(const void* address) const {
    if (!fStorage || !address) return false;
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    const auto start = reinterpret_cast<std::uintptr_t>(fStorage);
    return at >= start && at < start + std::size_t{fCapacity} * SlotSize();
  }

  mutable AMutex fMutex{AMutex::Kind::Recursive};
  std::byte* fStorage = nullptr;
  std::int32_t fFreeHead = -1;  // index of the first free slot, -1 when none
  const std::uint16_t fCapacity;
};

}  // namespace SoundCore
