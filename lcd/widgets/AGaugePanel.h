// Sixteen numbered vertical bars side by side: the kit pages' view of the pads' values.
//
// For the rectangle (x, y, w, h), c = (w - 38) / 16: bar i (0..15) at (x + 4 + i (c + 2), y + 20, c,
// h - 30), its number i + 1 above it at (bar x - 1, y + 1, c + 2, 20) in colour 18 on colour 9. The
// bars and numbers are the panel's children; the panel itself is not opaque.
#pragma once

#include <array>
#include <memory>

#include "lcd/AScreenWidget.h"
#include "lcd/widgets/AScreenGauge.h"
#include "lcd/widgets/AScreenText.h"
#include "lcd/widgets/AWidgetList.h"

class AGaugePanel : public AScreenWidget {
 public:
  static constexpr int kGaugeCount = 16;
  static constexpr int kLabelFontHeight = 10;
  static constexpr int kLabelTextColour = LcdColour::kPaleGreyBlue;
  static constexpr int kLabelFillColour = LcdColour::kSlateBlue;
  static constexpr int kDefaultGaugeColour = LcdColour::kNavy;

  AGaugePanel(const ALcdRect& bounds, AScreenWidget* parent);
  ~AGaugePanel() override;

  // An index outside 0..15 changes nothing.
  void SetGaugeValue(int index, float value);
  void SetGaugeSpan(int index, float start, float end);
  void SetAllGaugeValues(float value);
  void SetGaugeColour(int index, int colour);
  void ResetGaugeColours();

  const AScreenGauge& GetGauge(int index) const { return *gauges_[static_cast<std::size_t>(index)]; }
  const AScreenText& GetLabel(int index) const { return *labels_[static_cast<std::size_t>(index)]; }

  // The bars and numbers that changed are drawn whether or not the panel itself changed.
  void Draw(ALcdCanvas& canvas) override;

 private:
  static bool IsIndex(int index) { return index >= 0 && index < kGaugeCount; }
  // Every bar, every number and the panel.
  void InvalidateAll();

  std::array<std::unique_ptr<AScreenGauge>, kGaugeCount> gauges_;
  std::array<std::unique_ptr<AScreenText>, kGaugeCount> labels_;
  AWidgetList widgets_;
};
