// Facts about what the real-time threads use instead of the heap and the console: the payload
// pool, the deferred log and the reserved ring queue.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "core/ADeferredLog.h"
#include "core/AFirmwareEvent.h"
#include "core/AMessage.h"
#include "core/APayloadPool.h"
#include "core/ARingQueue.h"
#include "support/LogCapture.h"

namespace {

// The pool is shared by every test in the process, so each test gives back all it takes. Here
// every block is taken with 20-byte requests, and then two requests are made that the pool cannot
// serve.
TEST(PayloadPool, HandsOutItsBlocksThenTheHeapsAndTakesBothBack) {
  std::vector<void*> blocks;
  for (std::size_t i = 0; i < APayloadPool::kBlockCount; ++i) {
    blocks.push_back(APayloadPool::Allocate(20));
    ASSERT_TRUE(APayloadPool::Owns(blocks.back())) << i;
  }
  EXPECT_EQ(APayloadPool::InUse(), APayloadPool::kBlockCount);
  // With all blocks out, Allocate still returns memory, but Owns reports it as not the pool's.
  void* beyond = APayloadPool::Allocate(20);
  EXPECT_FALSE(APayloadPool::Owns(beyond)) << "the pool is used up: the heap's";
  // A request larger than kBlockSize is never served from the pool, even when blocks are free.
  void* large = APayloadPool::Allocate(APayloadPool::kBlockSize + 1);
  EXPECT_FALSE(APayloadPool::Owns(large));
  APayloadPool::Release(beyond);
  APayloadPool::Release(large);
  // Release accepts memory of either origin and also nullptr.
  APayloadPool::Release(nullptr);
  for (void* block : blocks) APayloadPool::Release(block);
  EXPECT_EQ(APayloadPool::InUse(), 0u);
}

// Two of the three payloads come from the pool: the pooled PadInfo and the APooledFloatMessage.
// The plain payload comes from the heap, so InUse counts 2.
TEST(PayloadPool, EventPayloadsOfEitherOriginAreReleasedByTheirEvent) {
  const AFirmwareEvent pooled{kEventPadDown, 0, AFirmwareEvent::NewPooledPayload(PadInfo{3, 100})};
  const AFirmwareEvent heap{kEventPadDown, 0, AFirmwareEvent::NewPlainPayload(PadInfo{4, 100})};
  const AFirmwareEvent message{kEventMidiClockTempo, 0,
                               AFirmwareEvent::MessageParam(new APooledFloatMessage(121.5f))};
  EXPECT_TRUE(APayloadPool::Owns(pooled.Payload<PadInfo>()));
  EXPECT_FALSE(APayloadPool::Owns(heap.Payload<PadInfo>()));
  EXPECT_TRUE(APayloadPool::Owns(message.Payload<AMessage>()));
  EXPECT_EQ(dynamic_cast<AFloatMessage*>(message.Payload<AMessage>())->GetValue(), 121.5f);
  EXPECT_EQ(APayloadPool::InUse(), 2u);
  // FreePayload must pick the matching release for each origin, or InUse would stay above 0.
  for (const AFirmwareEvent& e : {pooled, heap, message}) AFirmwareEvent::FreePayload(e);
  EXPECT_EQ(APayloadPool::InUse(), 0u);
}

// Four threads each allocate 20000 times and hold up to eight blocks at once. A block handed to
// two threads at the same time would be overwritten with the other thread's mark.
TEST(PayloadPool, ThreadsShareItWithoutHandingABlockOutTwice) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 20000;
  std::atomic<int> corrupted{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::vector<std::uint64_t*> mine;
      for (int round = 0; round < kRounds; ++round) {
        // The thread index sits in the high 32 bits and the round in the low bits, so thread 2,
        // round 5 writes 0x0000000200000005.
        const std::uint64_t mark = (static_cast<std::uint64_t>(t) << 32) | static_cast<std::uint64_t>(round);
        mine.push_back(APayloadPool::New(mark));
        // Releases in batches of eight, and at the last round so nothing is left held.
        if (mine.size() == 8 || round == kRounds - 1) {
          for (std::uint64_t* p : mine) {
            if ((*p >> 32) != static_cast<std::uint64_t>(t)) ++corrupted;
            APayloadPool::Release(p);
          }
          mine.clear();
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(corrupted, 0);
  EXPECT_EQ(APayloadPool::InUse(), 0u);
}

// EXPECT_DEATH runs the block in a child process. A second release of the same block must end that
// process with output containing "released twice".
TEST(PayloadPoolDeathTest, ABlockReleasedTwiceStopsTheProgram) {
  EXPECT_DEATH(
      {
        void* block = APayloadPool::Allocate(8);
        APayloadPool::Release(block);
        APayloadPool::Release(block);
      },
      "released twice");
}

TEST(DeferredLog, WritesThePostedLinesInOrderWhenFlushed) {
  TestSupport::LogCapture log;
  ADeferredLog::Post(ALog::Stream::Err, "first");
  // 300 characters exceed kTextLength, so the flushed line is cut to kTextLength characters.
  ADeferredLog::Post(ALog::Stream::Out, std::string(300, 'x').c_str());
  // Post writes nothing itself; lines reach the log only through Flush.
  EXPECT_TRUE(log.Lines().empty());
  ADeferredLog::Flush();
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"first", std::string(ADeferredLog::kTextLength, 'x')}));
}

// Four threads post 40 lines each, 160 in all. Flushing writes the kCapacity lines the ring kept,
// plus one line that counts the 160 - kCapacity dropped ones.
TEST(DeferredLog, AFullRingDropsLinesAndSaysHowMany) {
  TestSupport::LogCapture log;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 40; ++i)
        ADeferredLog::Post(ALog::Stream::Out, ("line " + std::to_string(t * 100 + i)).c_str());
    });
  }
  for (std::thread& thread : threads) thread.join();
  ADeferredLog::Flush();
  const std::vector<std::string> lines = log.Lines();
  ASSERT_EQ(lines.size(), ADeferredLog::kCapacity + 1);
  EXPECT_EQ(lines.back(), std::to_string(160 - ADeferredLog::kCapacity) +
                              " diagnostic lines from real-time threads were dropped.");
  // After a flush the ring takes lines again, and the drop count does not reappear.
  ADeferredLog::Post(ALog::Stream::Out, "again");
  ADeferredLog::Flush();
  EXPECT_EQ(log.Lines().back(), "again");
}

TEST(RingQueue, KeepsTheOrderAcrossTheWrapAndWhenItGrows) {
  // Capacity 4. After two pops the head sits at slot 2.
  ARingQueue<int> queue(4);
  for (int i = 0; i < 3; ++i) queue.push_back(i);
  queue.pop_front();
  queue.pop_front();
  // The queue now holds 2 to 5 and fills its four slots, with the last pushes placed past the end
  // of the array at its start.
  for (int i = 3; i < 6; ++i) queue.push_back(i);  // wraps
  EXPECT_EQ(queue.capacity(), 4u);
  // Pushing into a full queue grows it, and the elements must come out oldest first: 2 to 9.
  for (int i = 6; i < 10; ++i) queue.push_back(i);  // grows
  std::vector<int> out;
  queue.drain([&](int v) { out.push_back(v); });
  EXPECT_EQ(out, (std::vector<int>{2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_TRUE(queue.empty());
}

}  // namespace
