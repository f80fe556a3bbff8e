// Marks the time the audio thread spends inside a block, so that a control thread can wait for a
// block in progress before it frees what that block may still read.
//
// The audio thread brackets each block with a Scope (the count is odd inside a block); a control
// thread first takes what it frees out of the audio thread's reach, then calls WaitForBlockEnd,
// which waits for a block that was under way at the call to end, never for the next one.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

namespace SoundCore {

class AAudioBlockCounter {
 public:
  // A block takes a few milliseconds; one that has not ended after this is stuck.
  static constexpr std::chrono::seconds kBlockEndTimeout{2};

  // Brackets one block on the audio thread, the count's only writer. Entering is a full barrier:
  // the odd count must be seen before the block reads what a control thread may take away.
  // Leaving only has to follow the block's reads: a release store, without the bus lock of an
  // atomic addition.
  class Scope {
   public:
    explicit Scope(AAudioBlockCounter& counter) : fCounter(counter) { fCounter.fSequence.fetch_add(1); }
    ~Scope() {
      fCounter.fSequence.store(fCounter.fSequence.load(std::memory_order_relaxed) + 1,
                               std::memory_order_release);
    }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    AAudioBlockCounter& fCounter;
  };

  // True once no block that was under way at the call is still running; false when such a
  // block has not ended within kBlockEndTimeout. Not from the audio thread.
  bool WaitForBlockEnd() const {
    const std::uint32_t sequence = fSequence.load();
    if (sequence % 2 == 0) return true;
    const auto deadline = std::chrono::steady_clock::now() + kBlockEndTimeout;
    while (fSequence.load() == sequence) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(kPollInterval);
    }
    return true;
  }

 private:
  static constexpr std::chrono::microseconds kPollInterval{200};

  std::atomic<std::uint32_t> fSequence{0};
};

}  // namespace SoundCore
