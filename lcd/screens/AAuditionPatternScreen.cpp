// Pattern mode's audition page.
#include "lcd/screens/AAuditionPatternScreen.h"

#include "lcd/ALayeredDrawing.h"
#include "lcd/ALcdLock.h"

namespace {

// The banner runs from under the header (29) to 74, where the kit row starts; the kit row ends at
// 98, where the label row of kRows starts.
constexpr int kBannerTop = AScreenHeader::kHeight;  // 29
constexpr int kBannerHeight = 45;
constexpr int kKitRowTop = kBannerTop + kBannerHeight;  // 74
constexpr int kKitRowHeight = 24;

// The label row at the bottom of the kit icon; the boxes reach y = 206.
constexpr APatternRowsLayout kRows{
    .kitTop = kKitRowTop,
    .kitHeight = kKitRowHeight,
    .kindWidth = 23,
    .labelTop = kKitRowTop + kKitRowHeight,
    .labelHeight = 24,
    .boxHeight = 84,
    .beatsPerBarInset = 2,
    .barCounterX = kLcdWidth / 2 - 122,
    .counterFont = 60,
};

}  // namespace

AAuditionPatternScreen::AAuditionPatternScreen()
    : nameBanner_({0, kBannerTop, kLcdWidth, kBannerHeight}, APatternRows::kNoName,
                  LcdJustify::kHorizontallyCentred, this),
      rows_(kRows, this) {
  const ALcdLock lock;
  SetAllSoftKeysLabelOnly(true);
  // The draw list's order is the drawing order: header, banner, then the pattern rows' widgets.
  AddWidgetOnce(drawList_, &GetHeader());
  SetTitle(kTitle);
  SetModeIcon(kModeIcon);
  AddWidgetOnce(drawList_, &nameBanner_);
  StylePatternText(nameBanner_, true, LcdColour::kDarkBlue, true, LcdColour::kWhite, 28);
  rows_.AddTo(drawList_);
}

void AAuditionPatternScreen::Paint(ALcdCanvas& canvas) {
  // The counter boxes lie over the band above the keys and the keys' upper band.
  std::vector<ALcdRect> drawnBefore = AreasBeginDrawDrawsOver();
  const bool cleared = BeginDraw(canvas);
  // DrawLayered's result, the areas it drew, is handed to DrawRowEdges so the rows' edges go on
  // over what was just painted.
  rows_.DrawRowEdges(canvas, DrawLayered(canvas, drawList_, std::move(drawnBefore), cleared));
  EndDraw(canvas);
}

// A soft-key index first clears any selection through SelectField(-1), which goes straight to
// AScreen and so does not recurse, and deselects the banner; a negative index only reaches
// AScreen.
void AAuditionPatternScreen::SelectField(int index) {
  if (index >= 0) {
    SelectField(-1);
    SelectNameField(false);
  }
  AScreen::SelectField(index);
}

void AAuditionPatternScreen::SetName(const std::string& text) { nameBanner_.SetText(text); }

void AAuditionPatternScreen::SetBankText(const std::string& text) { rows_.SetBankText(text); }

void AAuditionPatternScreen::SetTempoText(const std::string&, bool) {}

// The track number and kind are dropped; the lock makes the kit name and its icon change together.
void AAuditionPatternScreen::SetTrackInfo(const std::string&, const std::string& kitName, bool kitNameValid,
                                          int, const AFilesystem& kitFilesystem) {
  const ALcdLock lock;
  rows_.SetKitName(kitName, kitNameValid);
  rows_.SetKitIcon(kitFilesystem);
}

void AAuditionPatternScreen::SetKindText(int) {}

void AAuditionPatternScreen::SetPositionText(const std::string& bar, const std::string& beat) {
  rows_.SetPositionText(bar, beat);
}

void AAuditionPatternScreen::SetTotalsText(const std::string& bars, const std::string& beats) {
  rows_.SetTotalsText(bars, beats);
}

// Turning the banner on clears the soft-key selection first; turning it off leaves that selection
// as it is.
void AAuditionPatternScreen::SelectNameField(bool on) {
  const ALcdLock lock;
  if (on) SelectField(-1);
  nameBanner_.SetSelected(on);
}

void AAuditionPatternScreen::SelectTrackField(bool) {}

void AAuditionPatternScreen::SelectKitField(bool) {}

void AAuditionPatternScreen::SelectTempoField(bool) {}

void AAuditionPatternScreen::SelectKindField(bool) {}
