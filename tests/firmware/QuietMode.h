// A mode controller for tests that need one on the firmware's stack but no page of its own.
#pragma once

#include "core/AFirmwareEvent.h"
#include "firmware/AModeController.h"

namespace FirmwareTesting {

// A mode controller with no page, properties or controls of its own (`Controller` is the class it
// builds on: AModeController, or a document mode's base whose flows a test drives). A test's mode
// overrides what it watches.
template <typename Controller = AModeController>
class QuietMode : public Controller {
 public:
  using Controller::Controller;
  bool HandleControlEvent(const AFirmwareEvent&) override { return false; }
  void Paint(ALcdCanvas&) override {}
  void SelectPagePropertyAtIndex(int) override {}
  int GetFirstSelectableIndex() override { return 0; }
  int GetSelectedIndex() override { return 0; }
  bool ApplyDataWheel(DataInfo*, bool, bool) override { return false; }
};

}  // namespace FirmwareTesting
