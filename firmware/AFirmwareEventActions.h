// The one-shot actions of the firmware and the mode controllers: retry a refused shut-down or mode
// change once the refusing controller has left, and close a child from its parent.
#pragma once

#include "core/AEventAction.h"

class AFirmware;
class AModeController;

// Waits for a controller to leave (event 73) after it refused to close: accepts the event only once
// that controller is off the screen stack, so a 73 of some other controller does not retry early.
class AWaitForLeaveEventAction : public AEventAction {
 public:
  AWaitForLeaveEventAction(AFirmware& firmware, const AModeController* refuser);

 protected:
  bool Accepts(const AFirmwareEvent& event) override;
  AFirmware& firmware_;

 private:
  const AModeController* refuser_;  // compared, never dereferenced: it may be gone
};

// Tries the shut-down again.
class AFirmwareShutdownEventAction : public AWaitForLeaveEventAction {
 public:
  using AWaitForLeaveEventAction::AWaitForLeaveEventAction;

 protected:
  bool Perform(const AFirmwareEvent& event) override;
};

// Tries the mode change again.
class APendingModeChangeEventAction : public AWaitForLeaveEventAction {
 public:
  APendingModeChangeEventAction(AFirmware& firmware, const AModeController* refuser, int modeId, bool quick);

 protected:
  bool Perform(const AFirmwareEvent& event) override;

 private:
  int modeId_;
  bool quick_;
};

// Added by a child to its parent's actions: the next 73 that reaches the parent closes the child.
class ADeleteChildOnDeactivateEventAction : public AEventAction {
 public:
  explicit ADeleteChildOnDeactivateEventAction(AModeController* parent);

 protected:
  bool Perform(const AFirmwareEvent& event) override;

 private:
  AModeController* parent_;  // not owned
};
