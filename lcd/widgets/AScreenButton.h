// A soft key: a title strip, a value line and a small dial in a column on the right; or, label-only,
// one label in the lower part and no dial.
//
// Layout from the rectangle (x, y, w, h): title {x, y, w - 31, 26}, value text {x, y + 26, w - 31,
// h - 26}, dial {x + w - 30, y + 1, 29, h - 2} with its circle {x + w - 29, y + h/2 - 12, 24, 24}.
// Label-only, both texts take the dial's 31 pixels and the value line shows the title.
#pragma once

#include <string>

#include "lcd/widgets/AScreenControl.h"
#include "lcd/widgets/AScreenDial.h"
#include "lcd/widgets/AScreenText.h"

class AScreenButton : public AScreenControl {
 public:
  static constexpr int kDialColumnWidth = 31;
  static constexpr int kTitleHeight = 26;
  static constexpr int kDialColour = 17;

  AScreenButton(const ALcdRect& bounds, std::string title, AScreenWidget* parent);

  // The title; label-only also the value line.
  void SetTitle(const std::string& title);
  std::string GetTitle() const;
  // Ignored label-only.
  void SetValueText(const std::string& text);
  std::string GetValueText() const;
  void SetLabelOnly(bool labelOnly);
  bool IsLabelOnly() const;
  // The dial's wrapped value, then the whole key invalidated; returns what the dial returns.
  bool SetDialValue(float value);
  float GetDialValue() const;
  // Both texts.
  void SetFontHeight(int height);

  // Label-only: false and nothing changes. Otherwise stores the value when it lies in the range (true)
  // or not (false), and shows it in the value line either way.
  bool SetValue(int value) override;
  using AScreenControl::SetValue;
  // Enabled and selected.
  virtual bool IsHighlighted() const;
  // Selecting a disabled key is ignored.
  void SetSelected(bool selected) override;
  // Strictly inside the key (label-only: inside its value line); always the key itself.
  AScreenWidget* HitTest(ALcdPoint point) override;
  bool WantsMouse() const override;
  // The key, its texts and its dial.
  void Invalidate() override;
  void Draw(ALcdCanvas& canvas) override;

  const AScreenText& GetTitleText() const { return title_; }
  const AScreenText& GetValueTextWidget() const { return valueText_; }
  const AScreenDial& GetDial() const { return dial_; }

 private:
  bool labelOnly_ = false;
  AScreenText title_;
  AScreenText valueText_;
  AScreenDial dial_;
};
