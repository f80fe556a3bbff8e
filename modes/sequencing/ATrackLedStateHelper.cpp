/*
 * Registers the helper with the time service for one callback, then unregisters it before passing
 * its track light to the target, so that the target may delete it within that call.
 */
#include "modes/sequencing/ATrackLedStateHelper.h"

ATrackLedStateHelper::ATrackLedStateHelper(ATrackLedStateTarget* target, int trackLed)
    : target_(target), trackLed_(trackLed) {}

ATrackLedStateHelper::~ATrackLedStateHelper() {
  // Unregistering here also covers a helper deleted before its timer fired.
  if (APortTimeService* timer = APortTimeService::Instance()) timer->RemoveClient(this);
}

void ATrackLedStateHelper::Start(int periodMs) {
  if (APortTimeService* timer = APortTimeService::Instance()) timer->AddClient(this, periodMs);
}

void ATrackLedStateHelper::OnTimer(double) {
  // One shot: off the timer before the target, which may delete this object.
  if (APortTimeService* timer = APortTimeService::Instance()) timer->RemoveClient(this);
  if (target_ != nullptr) target_->OnTrackLedTimer(this, trackLed_);
}
