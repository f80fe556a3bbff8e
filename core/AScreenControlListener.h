// Hears value changes of LCD controls: the mode controllers implement it for the controls on their
// pages. The control does not own its listeners.
#pragma once

#include <string>

class AScreenControlListener {
 public:
  virtual ~AScreenControlListener() = default;
  // The control's new position, its difference to the control's current position, and the control's
  // name. Runs on the thread that delivers the mouse input to the LCD (the GUI thread).
  virtual void HandleScreenControl(float value, float delta, std::string name) {
    (void)value;
    (void)delta;
    (void)name;
  }
};
