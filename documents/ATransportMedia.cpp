// The base of the transport's media.
#include "documents/ATransportMedia.h"

#include "core/AMessage.h"
#include "core/AMessageId.h"
#include "core/ANotificationCenter.h"

// Atomics cannot be copied, so each field goes through a load; the copy starts with the other
// medium's tempo factor, click mode and end flag.
ATransportMedia::ATransportMedia(const ATransportMedia& other)
    : tempoFactor_(other.tempoFactor_.load()),
      clickMode_(other.clickMode_.load()),
      endReached_(other.endReached_.load()) {}

ATransportMedia& ATransportMedia::operator=(const ATransportMedia& other) {
  tempoFactor_ = other.tempoFactor_.load();
  clickMode_ = other.clickMode_.load();
  endReached_ = other.endReached_.load();
  return *this;
}

bool ATransportMedia::IsAtEnd() { return endReached_.load(); }

void ATransportMedia::SetTempoFactor(float factor) { tempoFactor_ = factor; }

// The base gives full volume, the top of the 0..1 range; a derived medium may override it.
double ATransportMedia::GetClickVolume() { return 1.0; }

void ATransportMedia::SetClickMode(int mode) {
  // Stored before the broadcast, so a listener that reads GetClickMode during the broadcast sees
  // the new mode.
  clickMode_ = mode;
  ANotificationCenter::Broadcast(kMessageClickModeChanged, new AIntMessage(mode));
}

void ATransportMedia::ClearEndReached(int) { endReached_ = false; }
