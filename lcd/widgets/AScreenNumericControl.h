// A number on the LCD that the user can drag: it keeps the integer part as the control's value and
// the number as given, and shows either.
#pragma once

#include "lcd/widgets/AScreenControl.h"

class AScreenNumericControl : public AScreenControl {
 public:
  // Font height = rectangle height - 6. Starts at the value when it lies in the range, else at the
  // minimum.
  AScreenNumericControl(const ALcdRect& bounds, int minimum, int maximum, float value, bool integerDisplay,
                        AScreenWidget* parent);

  // Refused (false) when the truncated value lies outside the range; else value and number stored.
  bool SetValue(float value) override;
  bool SetValue(int value) override;
  // The number as given.
  double GetValue() const override;
  // Stored without invalidating.
  void SetFontHeight(int height);
  // The text that is drawn: the integer value, or the number as a stream writes it ("2.5").
  std::string GetDisplayText() const;

  bool UsesOwnDragRange() const override { return true; }
  // 2 x (maximum - minimum) pixels make the full range.
  int GetDragRange() const override;
  bool WantsMouse() const override { return true; }
  bool MouseDown(ALcdPoint point) override;
  void Draw(ALcdCanvas& canvas) override;

 private:
  bool integerDisplay_ = false;
  float numericValue_ = 0.0f;
  int fontHeight_ = 0;
};
