// The metronome adapter.
#include "documents/AMetronome.h"

#include "core/AMessage.h"
#include "core/AMessageId.h"
#include "engine/audio/CoreFacade.h"
#include "engine/audio/Engine.h"

// The destructor removes this listener from every list, so no later broadcast reaches a destroyed
// object.
AMetronome::AMetronome() {
  ANotificationCenter::AddListener(kMessageBeatsPerBar, this);
  ANotificationCenter::AddListener(kMessageBeatUnit, this);
}

AMetronome::~AMetronome() { ANotificationCenter::RemoveListenerEverywhere(this); }

// Both setters forward straight to the engine, and nothing is kept here.
void AMetronome::SetEnabled(bool enabled) { Core::SetUseMetronome(enabled); }

void AMetronome::SetVolume(float volume) { Core::SetMetronomeVolume(volume); }

// Both handled cases read an AIntMessage payload; any other message id falls through and is
// ignored.
void AMetronome::HandleMessage(const ANotification& notification) {
  switch (notification.messageId) {
    case kMessageBeatsPerBar: {
      const int beats = notification.envelope.GetMessageAs<AIntMessage>().GetValue();
      if (SoundCore::Engine::InstanceIfAny() != nullptr) Core::SetBeatsPerBar(beats);
      break;
    }
    case kMessageBeatUnit: {
      const int unit = notification.envelope.GetMessageAs<AIntMessage>().GetValue();
      if (SoundCore::Engine::InstanceIfAny() != nullptr) Core::SetBeatUnit(unit);
      break;
    }
    default:
      break;
  }
}
