// The envelope graph of the kit pages: attack, decay, sustain and release as a line from the bottom
// left corner over the peak and the sustain level back down to the bottom right.
//
// For the rectangle (x, y, w, h) and q = w / 4: P0 (x, y + h - 1), P1 (x + q·attack, y + 1),
// P2 (P1.x + q·decay, s), P3 (P2.x + q, s), P4 (P3.x + q·release, y + h - 1), P5 (x + w, y + h - 1),
// with s = (y + h - 1) - (h - 2)·sustain; every product truncated. Drawn 2 pixels thick in black.
#pragma once

#include <array>

#include "lcd/AScreenWidget.h"

class AAdsrDisplay : public AScreenWidget {
 public:
  static constexpr float kDefaultAttack = 0.25f;
  static constexpr float kDefaultDecay = 0.25f;
  static constexpr float kDefaultSustain = 0.5f;
  static constexpr float kDefaultRelease = 0.25f;
  static constexpr int kLineColour = LcdColour::kBlack;
  static constexpr int kLineThickness = 2;

  AAdsrDisplay(const ALcdRect& bounds, AScreenWidget* parent);

  // Fractions 0..1; each stores and invalidates.
  void SetAttack(float attack);
  void SetDecay(float decay);
  void SetSustain(float sustain);
  void SetRelease(float release);

  // P0 to P5 for the current values and bounds.
  std::array<ALcdPoint, 6> GetCornerPoints() const;

  void Draw(ALcdCanvas& canvas) override;

 private:
  void Store(float& field, float value);

  float attack_ = kDefaultAttack;
  float decay_ = kDefaultDecay;
  float sustain_ = kDefaultSustain;
  float release_ = kDefaultRelease;
};
