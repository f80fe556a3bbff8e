// The X declarations stay in this file: the library's names (None, Status, Bool...) would clash
// with the rest of the panel.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "panel/AXInputWake.h"

AXInputWake::AXInputWake(juce::Component& component)
    : component_(component), refresh_(&component, [this] { WakeForWaitingEvents(); }) {}

bool AXInputWake::WakeForWaitingEvents() {
  juce::XWindowSystem* system = juce::XWindowSystem::getInstanceWithoutCreating();
  juce::ComponentPeer* peer = component_.getPeer();
  if (system == nullptr || peer == nullptr) return false;
  ::Display* display = system->getDisplay();
  if (display == nullptr) return false;
  juce::X11Symbols* x = juce::X11Symbols::getInstance();
  const juce::XWindowSystemUtilities::ScopedXLock lock;
  // QueuedAlready: the queue as it is, without reading the connection.
  if (x->xEventsQueued(display, QueuedAlready) == 0) return false;
  if (wakeMessage_ == 0) wakeMessage_ = x->xInternAtom(display, "TAMBORO_WAKE", False);
  const auto window = static_cast<::Window>(reinterpret_cast<std::uintptr_t>(peer->getNativeHandle()));
  XEvent wake{};
  wake.xclient.type = ClientMessage;
  wake.xclient.display = display;
  wake.xclient.window = window;
  wake.xclient.message_type = wakeMessage_;
  wake.xclient.format = 32;
  x->xSendEvent(display, window, False, NoEventMask, &wake);
  x->xFlush(display);
  return true;
}
