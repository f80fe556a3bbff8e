// Integer values of LCD controls and their listeners.
#include "lcd/widgets/AScreenControl.h"

#include <cmath>
#include <limits>

#include "lcd/ALcdLock.h"

// The starting value is not checked against the range.
AScreenControl::AScreenControl(const ALcdRect& bounds, int minimum, int maximum, int value,
                               AScreenWidget* parent)
    : AScreenWidget(bounds, parent, LcdColour::kNavy, LcdColour::kBlack, LcdColour::kWhite),
      value_(value),
      minimum_(minimum),
      maximum_(maximum) {
  SetBorder(true, 1);
}

// Truncation goes toward zero in double, so the int limits compare exactly: -2.7 gives -2, while
// 3e9 and NaN fail the range test and return false.
bool AScreenControl::TruncateToInt(float value, int& result) {
  const double t = std::trunc(static_cast<double>(value));
  if (!(t >= std::numeric_limits<int>::min() && t <= std::numeric_limits<int>::max())) return false;
  result = static_cast<int>(t);
  return true;
}

bool AScreenControl::SetValue(float value) {
  int v = 0;
  // A float outside int range is refused before the range check.
  if (!TruncateToInt(value, v)) return false;
  return SetValue(v);
}

bool AScreenControl::SetValue(int value) {
  const ALcdLock lock;
  // A value outside the range leaves the stored value as it was and does not invalidate.
  if (value < minimum_ || value > maximum_) return false;
  value_ = value;
  Invalidate();
  return true;
}

double AScreenControl::GetValue() const {
  const ALcdLock lock;
  return value_;
}

void AScreenControl::AddListener(AScreenControlListener* listener) {
  const ALcdLock lock;
  listeners_.push_back(listener);
}

std::pair<int, int> AScreenControl::GetRange() const {
  const ALcdLock lock;
  return {minimum_, maximum_};
}

void AScreenControl::SetName(const std::string& name) {
  const ALcdLock lock;
  name_ = name;
}

std::string AScreenControl::GetName() const {
  const ALcdLock lock;
  return name_;
}

void AScreenControl::NotifyListeners(float value, float delta) { NotifyListeners(value, delta, name_); }

void AScreenControl::NotifyListeners(float value, float delta, const std::string& name) {
  // Copies: a listener may add listeners, or rename the control, while it is called.
  const std::vector<AScreenControlListener*> listeners = listeners_;
  const std::string heard = name;
  // Null entries are skipped, and each listener gets the name as it stood when notification began.
  for (AScreenControlListener* listener : listeners)
    if (listener != nullptr) listener->HandleScreenControl(value, delta, heard);
}
