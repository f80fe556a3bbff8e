// The engine's event queue: a fixed ring of 30 events the audio thread fills without waiting for the reader.
//
// Design note. Pushers are the audio thread, the firmware and GUI threads through the
// facade, and the sample loader; the only reader is the engine event broadcaster on the
// 1 ms timer thread. Every operation holds the queue's mutex for a few assignments only.
// A push never waits for the reader and never fails: when 30 events are unread the oldest
// unread one gives its slot to the new one, and the reader gets the other 29 and the new one
// in the order they were pushed. Only such an overrun releases a message on the pushing
// thread (the lost one); a push into an empty slot frees nothing. One instance, created on
// first use during engine start-up and destroyed by the engine object's destructor.
#pragma once

#include <array>
#include <cstdint>

#include "core/AEnvelope.h"
#include "engine/audio/AMutex.h"
#include "engine/sound/Object.h"

namespace SoundCore {

enum EngineEventType : int {
  EVENT_NONE = 0,                         // the end of the queue; never pushed
  EVENT_STATE = 1,                        // ARtIntMessage: the new engine state
  EVENT_PATTERN_CHANGED = 2,              // ARtIntMessage -1
  EVENT_SELECTED_PATTERN_CHANGED = 4,     // ARtIntMessage -1
  EVENT_SELECTED_INSTRUMENT_CHANGED = 5,  // ARtIntMessage -1
  EVENT_XRUN = 7,                         // ARtIntMessage -1: the audio block overran its budget
  EVENT_NOTEON = 8,                       // ANoteMessage: a note was triggered
  EVENT_ERROR = 9,                        // AErrorMessage with a text, or ARtIntMessage with an error code
  EVENT_CLOCK_TICK = 10,                  // ARtIntMessage: the engine clock's tick code
  EVENT_SOUND_STARTED = 11,               // ARtIntMessage 1: the master meters rose from silence
};

// Told of every push, on the pushing thread (the audio thread among them): must not block.
class AEventQueueReader {
 public:
  virtual ~AEventQueueReader() = default;
  virtual void OnEventPushed() = 0;
};

// One slot, or one popped event: type 0 with an empty envelope means none.
struct AEngineEvent {
  int type = EVENT_NONE;
  AEnvelope envelope;
};

class EventQueue : public Object {
 public:
  static constexpr std::uint32_t kCapacity = 30;

  // The queue, constructed when there is none (not locked: first made during engine start-up).
  static EventQueue* Instance();
  // Deletes the queue; a later Instance builds a new one.
  static void Destroy();

  EventQueue() : Object("EventQueue") {}
  ~EventQueue() override = default;
  EventQueue(const EventQueue&) = delete;
  EventQueue& operator=(const EventQueue&) = delete;

  // Stores the event behind the unread ones; with 30 unread the oldest of them is lost.
  void PushEvent(int type, const AEnvelope& envelope);
  // The oldest unread event, its slot emptied; type 0 with an empty envelope when none.
  AEngineEvent PopEvent();
  // Discards every unread event except the errors, which keep their order.
  void Clear();

  // The one reader told of every push, whichever queue instance is current; null for none.
  // Setting another (or none) waits for a call of the one before that is under way.
  static void SetReader(AEventQueueReader* reader);
  // Removes the reader only when it is the one set.
  static void RemoveReader(AEventQueueReader* reader);

 private:
  void Lock();

  AMutex fMutex{AMutex::Kind::Normal};
  std::uint32_t fReadIndex = 0;  // slot of the oldest unread event
  std::uint32_t fUnread = 0;
  std::array<AEngineEvent, kCapacity> fSlots;
};

}  // namespace SoundCore
