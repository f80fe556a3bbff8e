// The installed poster of firmware events.
#include "core/AFirmwareEventSink.h"

#include <atomic>

#include "core/AKeyCodes.h"

namespace {
// One atomic function pointer, so installing the poster and posting may happen on different
// threads; constinit makes it null before any code runs.
constinit std::atomic<AFirmwareEventPoster> gPoster{nullptr};
}  // namespace

void SetFirmwareEventPoster(AFirmwareEventPoster poster) { gPoster.store(poster, std::memory_order_release); }

bool PostFirmwareEvent(const AFirmwareEvent& event) {
  // The pointer is loaded once, so a poster removed after this load is still the one called for
  // this event.
  if (const AFirmwareEventPoster poster = gPoster.load(std::memory_order_acquire)) return poster(event);
  // With no poster nobody takes the event, so its payload is freed here as a taker would.
  AFirmwareEvent::FreePayload(event);
  return false;
}

bool PostNavigationKeyEvents(const AFirmwareEvent& keyPress) {
  if (keyPress.type != kEventKeyPress) return false;
  const int key = keyPress.IntParam();
  if (key == AKeyCode::kTab) {
    const int step = (keyPress.flags & AFirmwareEventFlags::kShift) != 0 ? -1 : 1;
    PostFirmwareEvent(AFirmwareEvent{kEventCursorStep, 0, AFirmwareEvent::ParamFromInt(step)});
    return true;
  }
  if (key == AKeyCode::kUp || key == AKeyCode::kDown) {
    const float step = key == AKeyCode::kUp ? 1.0f : -1.0f;
    // The key counts as handled even when posting fails, because the result of PostFirmwareEvent
    // is not checked.
    const std::uintptr_t payload = AFirmwareEvent::NewPlainPayload(DataInfo{0.0f, step});
    PostFirmwareEvent(AFirmwareEvent{kEventDataWheelStep, 0, payload, 0, keyPress.flags});
    return true;
  }
  return false;
}
