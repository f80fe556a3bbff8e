// The receiver of firmware events: base of every mode controller and every modal screen.
//
// Design note
// - HandleEvent receives queued events on the firmware thread; returning true takes the event, and the
//   taker frees its payload. A handler that throws has not taken its event: the dispatcher reports the
//   failure and frees the payload, so a handler frees a payload only on its way to returning true.
// - HandleRealtimeEvent receives events offered at once on the sender's thread (the GUI thread for pads,
//   the 1 ms timer thread for MIDI), concurrently with the firmware thread; an implementation that takes
//   such an event frees its payload and must be safe against the firmware thread. When no handler
//   takes a realtime event its payload stays with the sender.
// - The screen stack keeps a handler alive while a realtime offer on another thread is calling it: a
//   handler is deleted only after its screens are off the stack.
#pragma once

#include <atomic>

#include "core/AFirmwareEvent.h"

class AFirmwareEventHandler {
 public:
  AFirmwareEventHandler() = default;
  AFirmwareEventHandler(const AFirmwareEventHandler&) = delete;
  AFirmwareEventHandler& operator=(const AFirmwareEventHandler&) = delete;
  virtual ~AFirmwareEventHandler() = default;

  virtual void Activate() { active_ = true; }
  virtual bool Deactivate() {
    active_ = false;
    return true;
  }
  // A queued event on the firmware thread; true = taken.
  virtual bool HandleEvent(const AFirmwareEvent& event) = 0;
  // An event offered at once on the sender's thread; true = taken.
  virtual bool HandleRealtimeEvent(const AFirmwareEvent& event) {
    (void)event;
    return false;
  }

  bool IsActive() const { return active_; }

 private:
  std::atomic<bool> active_{false};
};
