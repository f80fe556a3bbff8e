// A bar on the LCD: property rows, progress, levels. The bar runs from `start` to the gauge value, as
// fractions of the gauge's length; bipolar bars grow from the middle. A handle of five lines may mark
// the bar's end. Mouse presses and drags tell the listeners where the user points; the gauge never
// moves itself (the listener sets it).
#pragma once

#include "lcd/widgets/AScreenControl.h"

class AScreenGauge : public AScreenControl {
 public:
  static constexpr int kHorizontal = 0;
  static constexpr int kVertical = 1;
  static constexpr int kBarInset = 3;
  static constexpr int kHandleReserve = 5;
  static constexpr float kLargestValue = 100.0f;

  // {0, 0, 30, 16}, no parent, filled, gauge value 0.5.
  AScreenGauge();
  // Gauge value 0. Both: range 0..1, value 0, start 0, continuous, colour 6, no handle, opaque,
  // not bipolar, no border, horizontal.
  AScreenGauge(const ALcdRect& bounds, bool filled, AScreenWidget* parent);

  // Minimum, maximum, handle, filled, bipolar, orientation, span, appearance; the tree invalidated.
  AScreenGauge& operator=(const AScreenGauge& other);

  // The gauge value clamped to 0..100 (NaN gives 0); callers pass fractions 0..1. Always true.
  bool SetValue(float value) override;
  // In the range: the value, and the gauge value as that number; else false.
  bool SetValue(int value) override;
  double GetValue() const override;
  // Start and gauge value, each clamped to 0..100 (NaN gives 0).
  void SetSpan(float start, float end);
  // Stored without invalidating.
  void SetHandle(bool handle);
  void SetOrientation(int orientation);
  void SetBipolar(bool bipolar);
  // Drags notify at most once per step of 1/steps (0: continuously; negative: always).
  void SetSteps(int steps);
  float GetStart() const;
  int GetSteps() const;

  // The bar for an inset of (dx, dy) from the gauge's rectangle. Values beyond 1 are drawn as 1: the
  // bar never leaves the gauge. A bar is at least one pixel long.
  ALcdRect GetBarBounds(int dx, int dy) const;

  bool UsesOwnDragRange() const override;
  // The gauge's length along its axis.
  int GetDragRange() const override;
  bool WantsMouse() const override { return true; }
  // Every listener hears (position, position - gauge value, name); true.
  bool MouseDown(ALcdPoint point) override;
  // Notifies by the step rule; always true, so a drag never turns the data wheel.
  bool MouseDrag(ALcdPoint point) override;
  void Draw(ALcdCanvas& canvas) override;

  // Where a point relative to the gauge's corner lies along it, 0..1.
  float PositionOf(ALcdPoint point) const;

 private:
  void DrawHandle(ALcdCanvas& canvas) const;

  bool handle_ = false;
  bool filled_ = true;
  bool bipolar_ = false;
  int orientation_ = kHorizontal;
  float gaugeValue_ = 0.0f;
  float start_ = 0.0f;
  int steps_ = 0;
};
