// The engine's event ring.
#include "engine/audio/EventQueue.h"

#include <atomic>
#include <thread>
#include <utility>

namespace SoundCore {
namespace {
std::atomic<EventQueue*> sInstance{nullptr};
std::atomic<AEventQueueReader*> sReader{nullptr};
std::atomic<int> sReaderCalls{0};

void WaitForReaderCalls() {
  while (sReaderCalls.load() != 0) std::this_thread::yield();
}

void TellReader() {
  sReaderCalls.fetch_add(1);
  if (AEventQueueReader* reader = sReader.load()) reader->OnEventPushed();
  sReaderCalls.fetch_sub(1);
}
}  // namespace

void EventQueue::SetReader(AEventQueueReader* reader) {
  sReader.store(reader);
  WaitForReaderCalls();
}

void EventQueue::RemoveReader(AEventQueueReader* reader) {
  AEventQueueReader* expected = reader;
  if (sReader.compare_exchange_strong(expected, nullptr)) WaitForReaderCalls();
}

EventQueue* EventQueue::Instance() {
  EventQueue* queue = sInstance.load();
  if (queue) return queue;
  // Two first users on different threads agree on one object.
  auto* made = new EventQueue();
  if (sInstance.compare_exchange_strong(queue, made)) return made;
  delete made;
  return queue;
}

void EventQueue::Destroy() { delete sInstance.exchange(nullptr); }

void EventQueue::Lock() {
  if (!fMutex.TryLock()) fMutex.Lock();
}

void EventQueue::PushEvent(int type, const AEnvelope& envelope) {
  Lock();
  if (fUnread == kCapacity) {
    // The reader has fallen 30 events behind: the oldest unread event gives its slot to
    // the new one, and reading goes on from the next oldest so the order holds.
    fReadIndex = (fReadIndex + 1) % kCapacity;
    --fUnread;
  }
  AEngineEvent& slot = fSlots[(fReadIndex + fUnread) % kCapacity];
  slot.type = type;
  slot.envelope = envelope;
  ++fUnread;
  fMutex.Unlock();
  TellReader();
}

AEngineEvent EventQueue::PopEvent() {
  AEngineEvent event;
  Lock();
  if (fUnread > 0) {
    AEngineEvent& slot = fSlots[fReadIndex];
    event = std::move(slot);
    slot = AEngineEvent();
    fReadIndex = (fReadIndex + 1) % kCapacity;
    --fUnread;
  }
  fMutex.Unlock();
  return event;
}

void EventQueue::Clear() {
  // The messages are released outside the mutex: a release may take a pool's lock.
  std::array<AEngineEvent, kCapacity> discarded;
  Lock();
  // Errors stay: stopping playback must not hide from the user what went wrong (a recording
  // that could not be saved is reported just as the transport stops).
  const std::uint32_t unread = fUnread;
  std::uint32_t kept = 0;
  for (std::uint32_t i = 0; i < unread; ++i) {
    AEngineEvent& slot = fSlots[(fReadIndex + i) % kCapacity];
    if (slot.type == EVENT_ERROR) {
      AEngineEvent& to = fSlots[(fReadIndex + kept++) % kCapacity];
      if (&to != &slot) {
        to = std::move(slot);
        slot = AEngineEvent();
      }
    } else {
      discarded[i] = std::move(slot);
      slot = AEngineEvent();
    }
  }
  fUnread = kept;
  fMutex.Unlock();
}

}  // namespace SoundCore
