// Facts about the fixed-capacity pools the audio thread takes notes and messages from.
#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

#include "engine/audio/ANoteFactory.h"
#include "engine/audio/AObjectPool.h"

namespace {

using SoundCore::AObjectPool;

// The non-zero defaults let the tests check that Alloc default-constructs each object it returns.
struct Payload {
  int value = 7;
  double weight = 0.5;
};

// Every object made by a pool, taken back by hand the way a pooled class's release does.
template <typename T>
void Give(AObjectPool<T>& pool, T* object) {
  // The destructor runs here explicitly, then Free gives the slot back, the same two steps a
  // pooled class's release performs.
  object->~T();
  pool.Free(object);
}

TEST(ObjectPool, HandsOutExactlyItsCapacityThenThrowsBadAlloc) {
  AObjectPool<Payload> pool(SoundCore::kRtIntMessagePoolCapacity);
  pool.Init();
  std::vector<Payload*> taken;
  for (int i = 0; i < SoundCore::kRtIntMessagePoolCapacity; ++i) taken.push_back(pool.Alloc());
  // Once capacity is reached, Alloc signals exhaustion by throwing std::bad_alloc instead of
  // returning null.
  EXPECT_THROW(pool.Alloc(), std::bad_alloc);

  for (Payload* p : taken) {
    EXPECT_TRUE(pool.Owns(p));
    EXPECT_EQ(p->value, 7) << "each take constructs a default object";
  }
  for (Payload* p : taken) Give(pool, p);
}

TEST(ObjectPool, TheSlotFreedLastIsTheNextOneHandedOut) {
  AObjectPool<Payload> pool(48);
  pool.Init();
  std::vector<Payload*> taken;
  for (int i = 0; i < 48; ++i) taken.push_back(pool.Alloc());

  Payload* freed = taken[17];
  Give(pool, freed);
  Payload* again = pool.Alloc();
  // Slots are handed out last-freed-first: freeing index 17 makes it the very next Alloc.
  EXPECT_EQ(again, freed);
  EXPECT_THROW(pool.Alloc(), std::bad_alloc) << "one free made exactly one more take possible";

  // Two frees come back in reverse order.
  Give(pool, taken[3]);
  Give(pool, taken[40]);
  // Slot 3 was freed before slot 40, so slot 40 comes back first.
  EXPECT_EQ(pool.Alloc(), taken[40]);
  EXPECT_EQ(pool.Alloc(), taken[3]);
  for (Payload* p : taken) Give(pool, p);
}

TEST(ObjectPool, TakesFailUntilInitAndSecondInitKeepsSlotsInUse) {
  AObjectPool<Payload> pool(4);
  // Before Init, no slot is available and no address counts as owned, not even the pool's own.
  EXPECT_THROW(pool.Alloc(), std::bad_alloc);
  EXPECT_FALSE(pool.Owns(&pool));

  pool.Init();
  Payload* first = pool.Alloc();
  first->value = 42;
  // A second Init must not relink a slot that is in use: first keeps its value 42, and the next
  // Alloc returns a different slot.
  pool.Init();
  EXPECT_TRUE(pool.Owns(first));
  EXPECT_EQ(first->value, 42);
  Payload* second = pool.Alloc();
  EXPECT_NE(second, first) << "the second Init must not relink the slot in use";
  Give(pool, first);
  Give(pool, second);
}

TEST(ObjectPool, FreeingAnAddressItDoesNotOwnChangesNothing) {
  AObjectPool<Payload> pool(2);
  pool.Init();
  Payload* a = pool.Alloc();
  Payload* b = pool.Alloc();
  Payload outsider;
  // A foreign address and nullptr are both ignored by Free, so the two-slot pool stays exhausted.
  pool.Free(&outsider);
  pool.Free(nullptr);
  EXPECT_THROW(pool.Alloc(), std::bad_alloc);
  Give(pool, a);
  Give(pool, b);
}

// A pooled object whose construction can be made to fail.
struct Fussy {
  Fussy() {
    if (fail) throw std::runtime_error("no");
  }
  // A static flag lets a test make the next construction throw.
  static inline bool fail = false;
};

TEST(ObjectPool, AConstructorThatThrowsLeavesTheSlotFree) {
  AObjectPool<Fussy> pool(1);
  pool.Init();
  Fussy::fail = true;
  // The constructor's exception reaches the caller, and the pool's single slot stays free for the
  // next Alloc.
  EXPECT_THROW(pool.Alloc(), std::runtime_error);
  Fussy::fail = false;
  Fussy* ok = pool.Alloc();
  EXPECT_TRUE(pool.Owns(ok));
  Give(pool, ok);
}

TEST(ObjectPool, SlotsTakenOnOneThreadAreReleasedOnAnother) {
  AObjectPool<Payload> pool(SoundCore::kNotePoolCapacity);
  pool.Init();
  std::vector<Payload*> taken;
  for (int i = 0; i < SoundCore::kNotePoolCapacity; ++i) taken.push_back(pool.Alloc());
  std::thread releaser([&] {
    for (Payload* p : taken) Give(pool, p);
  });
  // join orders the other thread's frees before the takes below, and every slot must then be
  // available again.
  releaser.join();
  for (int i = 0; i < SoundCore::kNotePoolCapacity; ++i) taken[i] = pool.Alloc();
  EXPECT_THROW(pool.Alloc(), std::bad_alloc);
  for (Payload* p : taken) Give(pool, p);
}

TEST(ObjectPool, ConcurrentTakersAndReleasersNeverShareASlot) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 2000;
  AObjectPool<std::atomic<int>> pool(64);
  pool.Init();
  std::atomic<int> doubleHandOuts{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int r = 0; r < kRounds; ++r) {
        std::atomic<int>* slot = nullptr;
        try {
          slot = pool.Alloc();
        } catch (const std::bad_alloc&) {
          continue;  // the audio thread's answer to exhaustion: drop and go on
        }
        // Each counter is zero while its slot is free. A non-zero previous value means two threads
        // were holding the same slot at once.
        if (slot->fetch_add(1) != 0) doubleHandOuts.fetch_add(1);
        slot->fetch_sub(1);
        Give(pool, slot);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(doubleHandOuts.load(), 0);
}

}  // namespace
