// Passes the engine's events to the rest of the program: drains the event queue every millisecond.
//
// Design note. The firmware creates the broadcaster at start-up (after the undo buffer,
// before the engine) and deletes it at shut-down; from construction until Stop it is a
// client of the timer service called on request: every push into the engine's event queue
// asks for a drain at the next 1 ms tick, so the timer sleeps while the engine is quiet. On the
// timer thread it turns overloads (7), triggered
// notes (8), clock ticks (10) and the output's rise from silence (11) into notifications 2507,
// 2401, 2400 and 2403 with the event's own envelope, so listeners run on the timer thread and must keep
// short. An error event (9) carrying an AErrorMessage becomes an alert: the engine cannot reach the LCD
// itself, so the firmware hands in the function that shows a confirmation screen; it is called on the timer
// thread and should hand the screen over to the firmware.
#pragma once

#include <functional>
#include <string>

#include "core/AEnvelope.h"
#include "core/APortTimeService.h"
#include "engine/audio/EventQueue.h"

class AEngineEventBroadcaster : public APortTimeClient, private SoundCore::AEventQueueReader {
 public:
  // Shows the text in a confirmation screen with the two soft-key labels and no callback;
  // false when the screen cannot be shown.
  using ConfirmationHandler = std::function<bool(const std::string& text, const std::string& firstLabel,
                                                 const std::string& secondLabel)>;

  // Registers with the timer service (when there is one).
  explicit AEngineEventBroadcaster(ConfirmationHandler showConfirmation = nullptr);
  ~AEngineEventBroadcaster() override;

  // Leaves the timer service; once it returns no drain runs any more.
  virtual void Stop();

  // Drains the engine's queue until it is empty.
  void OnTimer(double timeStampMs) override;
  // Any thread: asks the timer service for a drain at the next tick.
  void OnEventPushed() override;

  // Shows the error of an error event; every failure, including an envelope without an
  // AErrorMessage, is written to standard output and swallowed.
  void ShowEngineError(const AEnvelope& envelope);

 private:
  const ConfirmationHandler fShowConfirmation;
};
