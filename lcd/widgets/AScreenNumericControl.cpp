// Numeric controls: the value kept, the text shown.
#include "lcd/widgets/AScreenNumericControl.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <locale>
#include <sstream>

#include "lcd/ALcdLock.h"

namespace {

// The font height is the control's height less this margin, e.g. a control 20 pixels high gets a
// 14-pixel font until SetFontHeight changes it.
constexpr int kFontMargin = 6;

// Truncates toward zero for the base constructor (2.9 gives 2, -2.9 gives -2); NaN, infinities and
// floats outside the int range give 0 instead of an undefined conversion.
int Truncated(float value) {
  return std::isfinite(value) && value > -2147483648.0f && value < 2147483648.0f ? static_cast<int>(value)
                                                                                 : 0;
}

}  // namespace

AScreenNumericControl::AScreenNumericControl(const ALcdRect& bounds, int minimum, int maximum, float value,
                                             bool integerDisplay, AScreenWidget* parent)
    : AScreenControl(bounds, minimum, maximum, Truncated(value), parent) {
  const ALcdLock lock;
  fontHeight_ = bounds.height - kFontMargin;
  // Setting the minimum first gives a fallback: when the next call is refused, the control keeps
  // the minimum, e.g. range 0..10 with 12.5 starts at 0.
  SetValue(static_cast<float>(minimum));
  SetValue(value);
  integerDisplay_ = integerDisplay;
}

bool AScreenNumericControl::SetValue(float value) {
  const ALcdLock lock;
  int t = 0;
  // A refused value leaves both the stored integer and the number untouched.
  if (!TruncateToInt(value, t) || t < Minimum() || t > Maximum()) return false;
  StoreValue(t);
  Invalidate();
  numericValue_ = value;
  return true;
}

bool AScreenNumericControl::SetValue(int value) { return SetValue(static_cast<float>(value)); }

double AScreenNumericControl::GetValue() const {
  const ALcdLock lock;
  return numericValue_;
}

void AScreenNumericControl::SetFontHeight(int height) {
  const ALcdLock lock;
  fontHeight_ = height;
}

int AScreenNumericControl::GetDragRange() const {
  const ALcdLock lock;
  // Computed in long long so the difference and its doubling cannot overflow before being clamped
  // back to int; range 0..127 gives 254 pixels.
  const long long range = 2LL * (static_cast<long long>(Maximum()) - Minimum());
  return static_cast<int>(
      std::clamp<long long>(range, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

bool AScreenNumericControl::MouseDown(ALcdPoint) { return true; }

std::string AScreenNumericControl::GetDisplayText() const {
  const ALcdLock lock;
  // Integer display shows the stored integer (2.5 shows "2"). Otherwise the classic locale keeps a
  // '.' decimal point and the stream's default six significant digits apply, so 1234567 shows
  // "1.23457e+06".
  if (integerDisplay_) return std::to_string(StoredValue());
  std::ostringstream text;
  text.imbue(std::locale::classic());
  text << numericValue_;
  return text.str();
}

void AScreenNumericControl::Draw(ALcdCanvas& canvas) {
  if (!IsDirty()) return;
  const std::string text = GetDisplayText();
  AScreenWidget::Draw(canvas);
  // The text's state is put back, as every text does.
  const ALcdDrawingState saved = canvas.GetDrawingState();
  canvas.SetJustification(LcdJustify::kHorizontallyCentred);
  canvas.SetFontHeight(fontHeight_);
  {
    const ALcdClipScope clip(canvas, GetBounds());
    canvas.DrawFittedText(GetBounds(), text);
  }
  canvas.SetDrawingState(saved);
  SetDirty(false);
}
