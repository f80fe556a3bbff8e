// One row of a settings table: a label, a value and, when wanted, a gauge under the label.
//
// Layout for the row (x, y, w, h) with the label's share f of the width, L = whole part of w x f:
// value (x + L + 5, y + 5, w - L - 10, h - 10); label (x + 5, y + 5, L - 10, h - 10), or, with the
// gauge shown, the upper half of that, left-justified; gauge (x + 15, y + h - g - 6, L - 20, g) with
// g = whole part of (h - 10) x 0.4. A separator in black stands at x + L between label and value.
//
// The row owns its label, value and gauge. Only the gauge is a child (id 100), so a tap on the row
// reports the row itself and a tap on its gauge reports 100. The label and the value are drawn by the
// row: a row drawn again as a whole draws both again.
#pragma once

#include <string>

#include "core/AScreenControlListener.h"
#include "lcd/AScreenWidget.h"
#include "lcd/widgets/AScreenGauge.h"
#include "lcd/widgets/AScreenText.h"

class APropertyWidget : public AScreenWidget {
 public:
  static constexpr float kDefaultLabelFraction = 0.5f;
  static constexpr std::int32_t kGaugeId = 100;
  static constexpr int kInset = 5;
  static constexpr int kGaugeColour = LcdColour::kSlateBlue;
  static constexpr int kSeparatorColour = LcdColour::kBlack;

  // (0, 0, 60, 44), empty texts, no parent.
  APropertyWidget();
  APropertyWidget(const ALcdRect& bounds, const std::string& label, float labelFraction, const std::string& value,
                  AScreenWidget* parent);

  // Fraction, gauge flag, label, value and gauge, then the appearance; the whole row invalidated.
  APropertyWidget& operator=(const APropertyWidget& other);

  void SetBounds(const ALcdRect& bounds) override;
  void Draw(ALcdCanvas& canvas) override;
  // The row, its label, its value and, when shown, its gauge.
  void Invalidate() override;

  void SetLabel(const std::string& text);
  void SetLabelTextColour(int colour);
  void SetLabelJustification(int flags);
  // The value text and, with the gauge shown, the gauge's value (a fraction 0..1).
  void SetValue(const std::string& text, float fraction);
  void SetFontHeight(int height);
  // The value becomes opaque with that fill colour.
  void SetValueFill(int colour);
  void ShowGauge(bool show);
  void SetGaugeName(const std::string& name);
  void SetGaugeSteps(int steps);
  void AddGaugeListener(AScreenControlListener* listener);

  bool IsGaugeShown() const;
  float GetLabelFraction() const;
  const AScreenText& GetLabel() const { return label_; }
  const AScreenText& GetValue() const { return value_; }
  const AScreenGauge& GetGauge() const { return gauge_; }
  // Where the separator stands.
  int GetSeparatorX() const;

 private:
  void LayOut();

  AScreenText label_;
  AScreenText value_;
  AScreenGauge gauge_;
  bool gaugeShown_ = false;
  float labelFraction_ = kDefaultLabelFraction;
};
