// The small circular dial drawn inside each soft key: a needle over 320 degrees for a value 0..1.
#pragma once

#include "lcd/widgets/AScreenControl.h"

class AScreenDial : public AScreenControl {
 public:
  // Range 0..1, value 0, opaque; the circle is made square.
  AScreenDial(const ALcdRect& bounds, const ALcdRect& circle, AScreenWidget* parent);

  // Wraps the value into the range (the maximum itself stays); a value that is not finite, or an
  // empty range, gives 0. Always true.
  bool SetValue(float value) override;
  using AScreenControl::SetValue;
  // The square circle (its height forced to its width) and the needle from its centre.
  virtual void SetCircle(const ALcdRect& circle);

  float GetDialValue() const;
  ALcdRect GetCircle() const;
  ALcdPoint GetCentre() const;
  ALcdPoint GetNeedleEnd() const;

  void Draw(ALcdCanvas& canvas) override;

  // The value wrapped into minimum..maximum as the dial does it.
  static float Wrap(float value, float minimum, float maximum);

 private:
  void ComputeNeedle();

  ALcdRect circle_{};
  ALcdPoint centre_{};
  ALcdPoint needleEnd_{};
  float dialValue_ = 0.0f;
};
