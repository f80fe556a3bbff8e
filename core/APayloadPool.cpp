// The payload pool: static storage, a lock-free free list and a bump index for blocks never used.
#include "core/APayloadPool.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif

namespace APayloadPool {
namespace {

alignas(alignof(std::max_align_t)) constinit std::byte gStorage[kBlockCount * kBlockSize]{};
// The free list: each link and the head hold a block's index + 1 (0 ends the list); the head's
// upper half counts its changes.
constinit std::atomic<std::uint32_t> gNext[kBlockCount]{};
constinit std::atomic<std::uint64_t> gHead{0};
// Blocks below this index have been handed out at least once.
constinit std::atomic<std::uint32_t> gFresh{0};
constinit std::atomic<std::uint8_t> gInUse[kBlockCount]{};
constinit std::atomic<std::size_t> gInUseCount{0};

std::byte* BlockAt(std::uint32_t index) { return gStorage + std::size_t{index} * kBlockSize; }

std::uint64_t WithNewTag(std::uint64_t head, std::uint32_t link) { return (((head >> 32) + 1) << 32) | link; }

bool PopFree(std::uint32_t& index) {
  std::uint64_t head = gHead.load(std::memory_order_acquire);
  for (;;) {
    const auto link = static_cast<std::uint32_t>(head);
    if (link == 0) return false;
    const std::uint32_t next = gNext[link - 1].load(std::memory_order_relaxed);
    if (gHead.compare_exchange_weak(head, WithNewTag(head, next), std::memory_order_acq_rel,
                                    std::memory_order_acquire)) {
      index = link - 1;
      return true;
    }
  }
}

void PushFree(std::uint32_t index) {
  std::uint64_t head = gHead.load(std::memory_order_relaxed);
  do {
    gNext[index].store(static_cast<std::uint32_t>(head), std::memory_order_relaxed);
  } while (!gHead.compare_exchange_weak(head, WithNewTag(head, index + 1), std::memory_order_release,
                                        std::memory_order_relaxed));
}

bool TakeBlock(std::uint32_t& index) {
  if (PopFree(index)) return true;
  if (gFresh.load(std::memory_order_relaxed) >= kBlockCount) return false;
  index = gFresh.fetch_add(1, std::memory_order_relaxed);
  return index < kBlockCount;
}

[[noreturn]] void ReleasedTwice() {
  // The heap would stop the program here under the sanitizers; a pool block must not be
  // handed out twice either.
  std::fputs("APayloadPool: a block was released twice\n", stderr);
#if defined(__SANITIZE_ADDRESS__)
  __sanitizer_print_stack_trace();
#endif
  std::abort();
}

}  // namespace

bool Owns(const void* block) noexcept {
  const auto* p = static_cast<const std::byte*>(block);
  return p >= gStorage && p < gStorage + sizeof(gStorage);
}

void* Allocate(std::size_t size) {
  std::uint32_t index = 0;
  if (size > kBlockSize || !TakeBlock(index)) return ::operator new(size);
  gInUse[index].store(1, std::memory_order_relaxed);
  gInUseCount.fetch_add(1, std::memory_order_relaxed);
  std::byte* block = BlockAt(index);
#if defined(__SANITIZE_ADDRESS__)
  ASAN_UNPOISON_MEMORY_REGION(block, kBlockSize);
#endif
  return block;
}

void Release(void* block) noexcept {
  if (block == nullptr) return;
  if (!Owns(block)) {
    ::operator delete(block);
    return;
  }
  const auto index =
      static_cast<std::uint32_t>((static_cast<std::byte*>(block) - gStorage) / static_cast<long>(kBlockSize));
  if (gInUse[index].exchange(0, std::memory_order_relaxed) == 0) ReleasedTwice();
  gInUseCount.fetch_sub(1, std::memory_order_relaxed);
#if defined(__SANITIZE_ADDRESS__)
  // A payload read after its release is reported like a heap block's.
  ASAN_POISON_MEMORY_REGION(block, kBlockSize);
#endif
  PushFree(index);
}

std::size_t InUse() noexcept { return gInUseCount.load(std::memory_order_relaxed); }

}  // namespace APayloadPool
