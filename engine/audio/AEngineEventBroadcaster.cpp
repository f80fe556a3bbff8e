// Engine events become notifications and alerts on the timer thread.
#include "engine/audio/AEngineEventBroadcaster.h"

#include "core/ALog.h"
#include "core/AMessageId.h"
#include "core/ANotificationCenter.h"
#include "engine/audio/EngineErrorCodes.h"
#include "engine/audio/EventQueue.h"

AEngineEventBroadcaster::AEngineEventBroadcaster(ConfirmationHandler showConfirmation)
    : fShowConfirmation(std::move(showConfirmation)) {
  if (APortTimeService* service = APortTimeService::Instance()) {
    service->AddClientOnRequest(this);
    SoundCore::EventQueue::SetReader(this);
    // What was pushed before it came is drained at the first tick.
    service->RequestCall(this);
  }
}

AEngineEventBroadcaster::~AEngineEventBroadcaster() { AEngineEventBroadcaster::Stop(); }

void AEngineEventBroadcaster::Stop() {
  // No push asks for this one any more before it leaves the timer.
  SoundCore::EventQueue::RemoveReader(this);
  if (APortTimeService* service = APortTimeService::Instance()) service->RemoveClient(this);
}

void AEngineEventBroadcaster::OnEventPushed() {
  if (APortTimeService* service = APortTimeService::Instance()) service->RequestCall(this);
}

void AEngineEventBroadcaster::OnTimer(double) {
  SoundCore::EventQueue* queue = SoundCore::EventQueue::Instance();
  for (;;) {
    const SoundCore::AEngineEvent event = queue->PopEvent();
    switch (event.type) {
      case SoundCore::EVENT_NONE:
        return;
      case SoundCore::EVENT_XRUN:
        ANotificationCenter::Broadcast(kMessageEngineOverload, event.envelope);
        break;
      case SoundCore::EVENT_NOTEON:
        ANotificationCenter::Broadcast(kMessageEngineNotePlayed, event.envelope);
        break;
      case SoundCore::EVENT_CLOCK_TICK:
        ANotificationCenter::Broadcast(kMessageEngineTick, event.envelope);
        break;
      case SoundCore::EVENT_SOUND_STARTED:
        ANotificationCenter::Broadcast(kMessageEngineSoundStarted, event.envelope);
        break;
      case SoundCore::EVENT_ERROR:
        ShowEngineError(event.envelope);
        break;
      default:
        break;  // state and selection changes concern nobody outside the engine
    }
  }
}

void AEngineEventBroadcaster::ShowEngineError(const AEnvelope& envelope) {
  try {
    // The audio thread reports its errors by number (it cannot build a text): say what it means.
    AIntMessage code;
    const std::string detail = envelope.CopyMessageAs(code)
                                   ? SoundCore::EngineErrorText(static_cast<unsigned>(code.GetValue()))
                                   : envelope.GetMessageAs<AErrorMessage>().GetText();
    const std::string text = "An error has occured.\n\n" + detail + "\n";
    if (!fShowConfirmation || !fShowConfirmation(text, "", "OK"))
      throw AImplementationException("Confirmation screen not shown.");
  } catch (...) {
    ALog::Out("Failed to open confirmation screen.");
  }
}
