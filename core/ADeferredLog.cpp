// The deferred log: a bounded many-producer ring whose slots carry their own sequence numbers.
#include "core/ADeferredLog.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <string>

namespace ADeferredLog {
namespace {

// A slot is free for the producer whose ticket equals its sequence, and full for the consumer
// whose ticket + 1 equals it. The stored number is the sequence less the slot's index, so that
// the zero-initialised ring is the empty one.
struct Slot {
  std::atomic<std::size_t> sequence{0};
  ALog::Stream stream = ALog::Stream::Out;
  char text[kTextLength + 1] = {};
};

struct Ring {
  std::array<Slot, kCapacity> slots;
  std::atomic<std::size_t> enqueue{0};
  std::atomic<std::size_t> dequeue{0};  // the flushing thread's, under flushMutex
  std::atomic<std::size_t> dropped{0};
  std::mutex flushMutex;
};

// Constant-initialised: usable from the first post on any thread, with nothing to build.
constinit Ring gRing;

std::size_t SequenceOf(const Ring& r, std::size_t index, std::memory_order order) {
  return r.slots[index].sequence.load(order) + index;
}
void SetSequence(Ring& r, std::size_t index, std::size_t sequence) {
  r.slots[index].sequence.store(sequence - index, std::memory_order_release);
}

}  // namespace

void Post(ALog::Stream stream, const char* text) noexcept {
  Ring& r = gRing;
  std::size_t ticket = r.enqueue.load(std::memory_order_relaxed);
  for (;;) {
    const std::size_t index = ticket % kCapacity;
    const auto ahead = static_cast<std::ptrdiff_t>(SequenceOf(r, index, std::memory_order_acquire) - ticket);
    if (ahead == 0) {
      if (r.enqueue.compare_exchange_weak(ticket, ticket + 1, std::memory_order_relaxed)) {
        Slot& slot = r.slots[index];
        slot.stream = stream;
        std::strncpy(slot.text, text != nullptr ? text : "", kTextLength);
        slot.text[kTextLength] = '\0';
        SetSequence(r, index, ticket + 1);
        return;
      }
    } else if (ahead < 0) {
      r.dropped.fetch_add(1, std::memory_order_relaxed);  // full: the oldest line is not yet written
      return;
    } else {
      ticket = r.enqueue.load(std::memory_order_relaxed);
    }
  }
}

void Flush() {
  Ring& r = gRing;
  const std::lock_guard<std::mutex> lock(r.flushMutex);
  for (;;) {
    const std::size_t ticket = r.dequeue.load(std::memory_order_relaxed);
    const std::size_t index = ticket % kCapacity;
    if (SequenceOf(r, index, std::memory_order_acquire) != ticket + 1) break;
    const ALog::Stream stream = r.slots[index].stream;
    const std::string text(r.slots[index].text);
    SetSequence(r, index, ticket + kCapacity);
    r.dequeue.store(ticket + 1, std::memory_order_relaxed);
    ALog::Write(stream, text);
  }
  if (const std::size_t lost = r.dropped.exchange(0, std::memory_order_relaxed); lost > 0)
    ALog::Err(std::to_string(lost) + " diagnostic lines from real-time threads were dropped.");
}

}  // namespace ADeferredLog
