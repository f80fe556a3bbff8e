// A receiver of the raw MIDI input: the clock follower and the controller-mode consumer.
#pragma once

#include <portmidi.h>

class AMidiInputConsumer {
 public:
  AMidiInputConsumer() = default;
  AMidiInputConsumer(const AMidiInputConsumer&) = delete;
  AMidiInputConsumer& operator=(const AMidiInputConsumer&) = delete;
  // Leaves the process's MIDI input.
  virtual ~AMidiInputConsumer();
  // Every incoming message but SysEx, system real-time messages included, before any conversion;
  // on the 1 ms timer thread, where it must neither allocate nor wait.
  virtual void ConsumeMidiEvent(const PmEvent* event) = 0;
};
