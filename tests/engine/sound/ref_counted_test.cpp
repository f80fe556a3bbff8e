// The intrusive reference count shared by kits: atomic, and the last release deletes once.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "engine/sound/ARefCountedObject.h"

namespace {

// Checks ARefCountedObject's intrusive count through Counted, a subclass whose destructor
// increments a counter owned by the test, so each test can tell how often an object was deleted. A
// new object starts at 0, AddRef returns the raised count, and the static Release returns the
// lowered count and deletes the object when it reaches 0, while a null pointer gives 0. A copy
// starts its own count at 0. Eight threads releasing thousands of references at once must see 0
// only once and delete only once.
class Counted : public SoundCore::ARefCountedObject {
 public:
  explicit Counted(std::atomic<int>& deletions) : deletions_(deletions) {}
  ~Counted() override { ++deletions_; }

 private:
  // The counter belongs to the test and must outlive every Counted that refers to it.
  std::atomic<int>& deletions_;
};

TEST(RefCountedObject, TheLastReleaseDeletesTheObjectAndReturnsTheNewCount) {
  std::atomic<int> deletions{0};
  // Made with new because Release deletes it when the count reaches 0.
  auto* object = new Counted(deletions);
  // The count starts at 0, not 1: the creator holds no reference until AddRef.
  EXPECT_EQ(object->GetRefCount(), 0);
  EXPECT_EQ(object->AddRef(), 1);
  EXPECT_EQ(object->AddRef(), 2);
  // Release returns the count left behind; at 1 the object still lives.
  EXPECT_EQ(SoundCore::ARefCountedObject::Release(object), 1);
  EXPECT_EQ(deletions, 0);
  EXPECT_EQ(object->GetRefCount(), 1);
  // This Release deletes the object, so it must not be touched afterwards.
  EXPECT_EQ(SoundCore::ARefCountedObject::Release(object), 0);
  EXPECT_EQ(deletions, 1);
  // Release of a null pointer just gives 0 and deletes nothing.
  EXPECT_EQ(SoundCore::ARefCountedObject::Release(nullptr), 0);
}

TEST(RefCountedObject, ACopyStartsWithACountOfItsOwn) {
  std::atomic<int> deletions{0};
  // These objects live on the stack and are never released down to 0, so only leaving the scope
  // destroys them.
  Counted original(deletions);
  original.AddRef();
  original.AddRef();
  Counted copy(original);
  // A copy is a new object with no references yet, so it does not take the original's count of 2.
  EXPECT_EQ(copy.GetRefCount(), 0);
  EXPECT_EQ(original.GetRefCount(), 2);
}

TEST(RefCountedObject, ReleasesFromManyThreadsDeleteExactlyOnce) {
  constexpr int kThreads = 8;
  constexpr int kReferencesPerThread = 2000;
  // Twenty rounds give the releases more chances to race.
  for (int round = 0; round < 20; ++round) {
    std::atomic<int> deletions{0};
    auto* object = new Counted(deletions);
    // All 16000 references are taken on this thread before any thread starts, so the count cannot
    // reach 0 until the final release.
    for (int i = 0; i < kThreads * kReferencesPerThread; ++i) object->AddRef();
    std::atomic<int> zeros{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&] {
        for (int i = 0; i < kReferencesPerThread; ++i) {
          // Of 16000 releases, only the one that takes the count from 1 to 0 sees 0, and that one
          // deletes the object.
          if (SoundCore::ARefCountedObject::Release(object) == 0) ++zeros;
        }
      });
    }
    // Every thread must finish before the counts are checked.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(deletions, 1);
    EXPECT_EQ(zeros, 1);
  }
}

}  // namespace
