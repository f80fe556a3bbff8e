// Event routing of modal dialogs and their place on the screen stack.
#include "lcd/AModalDialog.h"

#include <atomic>

#include "lcd/AScreenManager.h"

std::int32_t NextDialogEventToken() {
  static std::atomic<std::int32_t> next{1};
  return next.fetch_add(1);
}

AModalDialog::AModalDialog() { SetLayer(kLayerDialog); }

AModalDialog::~AModalDialog() { Close(); }

bool AModalDialog::Show() {
  AScreenManager* stack = AScreenManager::Instance();
  return stack != nullptr && stack->PushScreen(this, this);
}

void AModalDialog::Close() {
  if (AScreenManager* stack = AScreenManager::Instance()) stack->RemoveScreen(this);
}

void AModalDialog::Abandon() { Close(); }

bool AModalDialog::HandleTouchEvent(const AFirmwareEvent& event) {
  const std::int32_t id = event.IntParam();
  if (id < 0) return false;
  AFirmwareEvent softKey;
  softKey.type = kEventSoftKey;
  softKey.param = AFirmwareEvent::ParamFromInt(id);
  HandleEvent(softKey);
  return true;
}

bool AModalDialog::HandleEvent(const AFirmwareEvent& event) {
  // Either handler may close and delete the dialog: nothing of it is touched after they took it.
  if (event.type == kEventLcdTap && HandleTouchEvent(event)) return true;
  if (HandleKeyEvent(event)) {
    AFirmwareEvent::FreePayload(event);
    return true;
  }
  switch (event.type) {
    case kEventEffectBusButton:
    case kEventPassesDialogs:
    case kEventCloseWaitScreen:
    case kEventAnnounce2510:
    // Not the user's: the transport says a document played once has ended. The mode below must
    // hear it whatever is shown, or an export stalls at the end of a take.
    case kEventTransportReachedEnd:
    // The same for the export's end: the wait screen below closes on it and the export finishes.
    case kEventExportFinished:
      return false;
    default:
      AFirmwareEvent::FreePayload(event);
      return true;
  }
}

bool AModalDialog::HandleRealtimeEvent(const AFirmwareEvent& event) {
  // A dialog takes every realtime event, and whoever takes an event owns its payload: MIDI notes
  // and pitch bend carry one as much as pads and wheels do.
  AFirmwareEvent::FreePayload(event);
  return true;
}

AAlertDialog::AAlertDialog() { SetLayer(kLayerAlert); }
