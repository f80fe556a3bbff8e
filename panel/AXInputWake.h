// Keeps keys and clicks from waiting unseen in the X library's queue.
//
// Design note
// - The message loop wakes when bytes arrive on the X connection and then takes every event the
//   library holds. A request that waits for the server's answer outside that reading (a painting
//   waiting for its completion, the pointer's position asked for) makes the library read the
//   events that came before the answer into its queue as well: the connection is then quiet, and
//   those events wait until something else arrives on it, which at rest may be never. A key
//   pressed just then did nothing until the mouse moved.
// - On every refresh of the display the component is on (the window's own painting clock), the
//   wake looks at the queue without reading the connection; when events wait there it sends the
//   component's window an empty message of its own, so that the loop wakes and takes them, in the
//   order they came. Nothing is sent while the queue is empty.
// - GUI thread only. Without an X display (or before the component has a window) it does nothing.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class AXInputWake {
 public:
  explicit AXInputWake(juce::Component& component);

  // Wakes the message loop when X events wait in the library's queue; true when it did.
  bool WakeForWaitingEvents();

 private:
  juce::Component& component_;
  unsigned long wakeMessage_ = 0;  // the message's type, named on the display once
  juce::VBlankAttachment refresh_;
};
