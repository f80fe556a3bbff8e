// The look that the settings pages (system, volume) give their property rows.
#pragma once

#include "lcd/ALcdPalette.h"
#include "lcd/widgets/APropertyWidget.h"

inline constexpr int kSettingsRowFontHeight = 18;

// Opaque on dark blue with a bevel, white text, the value on slate blue, 18-pixel text.
inline void StyleSettingsRow(APropertyWidget& row) {
  row.SetOpaque(true);
  row.SetFillColour(LcdColour::kDarkBlue);
  row.SetBevel(true);
  row.SetTextColour(LcdColour::kWhite);
  row.SetValueFill(LcdColour::kSlateBlue);
  row.SetFontHeight(kSettingsRowFontHeight);
}
