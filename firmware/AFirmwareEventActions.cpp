// The firmware's one-shot actions.
#include "firmware/AFirmwareEventActions.h"

#include "firmware/AFirmware.h"
#include "firmware/AModeController.h"

// Each action handles event 73 once: the waiting base accepts it only after the refusing
// controller is off the stack, its subclasses then clear the firmware's matching pending pointer
// and retry the quit or the mode change, and the child action makes its parent close the child.
AWaitForLeaveEventAction::AWaitForLeaveEventAction(AFirmware& firmware, const AModeController* refuser)
    : AEventAction(kEventModeControllerLeft), firmware_(firmware), refuser_(refuser) {}

bool AWaitForLeaveEventAction::Accepts(const AFirmwareEvent&) { return !firmware_.IsOwnerOnStack(refuser_); }

bool AFirmwareShutdownEventAction::Perform(const AFirmwareEvent&) {
  // Cleared before the retry, so that while RequestShutdown runs the firmware reports no quit as
  // pending.
  firmware_.pendingShutdown_ = nullptr;
  firmware_.RequestShutdown(0);
  return true;
}

APendingModeChangeEventAction::APendingModeChangeEventAction(AFirmware& firmware,
                                                             const AModeController* refuser, int modeId,
                                                             bool quick)
    : AWaitForLeaveEventAction(firmware, refuser), modeId_(modeId), quick_(quick) {}

bool APendingModeChangeEventAction::Perform(const AFirmwareEvent&) {
  // Cleared before ChangeMode runs, so IsModeChangePending is already false during the retry.
  firmware_.pendingModeChange_ = nullptr;
  firmware_.ChangeMode(modeId_, quick_);
  return true;
}

ADeleteChildOnDeactivateEventAction::ADeleteChildOnDeactivateEventAction(AModeController* parent)
    : AEventAction(kEventModeControllerLeft), parent_(parent) {}

bool ADeleteChildOnDeactivateEventAction::Perform(const AFirmwareEvent&) {
  parent_->CloseChild();
  return true;
}
