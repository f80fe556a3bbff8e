// The base of the LCD widgets that hold a value: an integer inside minimum..maximum, a name, and
// the listeners that hear when the user moves the control on the LCD.
//
// Design note
// - Controls do not decide what a value means: the mode controllers set values (firmware thread)
//   and turn data-wheel events into new ones; the LCD's touch path calls the mouse hooks (GUI thread,
//   with the LCD lock and the screen-stack lock held), and listener calls run there too.
// - Listeners are not owned; they must outlive the control or never be called.
// - No control throws: an out-of-range integer is refused with false, a gauge clamps, a dial wraps.
//   A float that is not a number or lies beyond any int is refused like an out-of-range value.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/AScreenControlListener.h"
#include "lcd/AScreenWidget.h"

class AScreenControl : public AScreenWidget {
 public:
  // Colours 6, 1 and 0, a border of 1 pixel; the value is stored without a range check.
  AScreenControl(const ALcdRect& bounds, int minimum, int maximum, int value, AScreenWidget* parent);

  // The integer value truncated toward zero; refused like an integer out of range.
  virtual bool SetValue(float value);
  // Stores the value and invalidates when minimum <= value <= maximum; false otherwise.
  virtual bool SetValue(int value);
  virtual double GetValue() const;

  void AddListener(AScreenControlListener* listener);
  std::pair<int, int> GetRange() const;
  // The owner writes the name directly (a property row names its gauge after its label).
  void SetName(const std::string& name);
  std::string GetName() const;

 protected:
  // Truncates a float toward zero into an int; false for NaN and values beyond the int range.
  static bool TruncateToInt(float value, int& result);
  int StoredValue() const { return value_; }
  void StoreValue(int value) { value_ = value; }
  int Minimum() const { return minimum_; }
  int Maximum() const { return maximum_; }
  void SetRange(int minimum, int maximum) {
    minimum_ = minimum;
    maximum_ = maximum;
  }
  // Every listener in the order they were added; the caller holds the LCD lock.
  void NotifyListeners(float value, float delta);
  // The same under another name than the control's (one control with two handles).
  void NotifyListeners(float value, float delta, const std::string& name);

 private:
  int value_;
  int minimum_;
  int maximum_;
  std::string name_;
  std::vector<AScreenControlListener*> listeners_;
};
