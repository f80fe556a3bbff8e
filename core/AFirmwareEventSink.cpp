// The installed poster of firmware events.
#include "core/AFirmwareEventSink.h"

#include <atomic>

namespace {
constinit std::atomic<AFirmwareEventPoster> gPoster{nullptr};
}  // namespace

void SetFirmwareEventPoster(AFirmwareEventPoster poster) { gPoster.store(poster, std::memory_order_release); }

bool PostFirmwareEvent(const AFirmwareEvent& event) {
  if (const AFirmwareEventPoster poster = gPoster.load(std::memory_order_acquire)) return poster(event);
  AFirmwareEvent::FreePayload(event);
  return false;
}
