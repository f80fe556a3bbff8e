// Pattern mode's audition page.
#include "lcd/screens/AAuditionPatternScreen.h"

#include "lcd/ALayeredDrawing.h"
#include "lcd/ALcdLock.h"
#include "lcd/screens/ARowEdges.h"

namespace {

constexpr int W = kLcdWidth;
constexpr int kHalf = W / 2;
constexpr int kBannerTop = AScreenHeader::kHeight;  // 29
constexpr int kBannerHeight = 45;
constexpr int kKitRowTop = kBannerTop + kBannerHeight;  // 74
constexpr int kKitRowHeight = 24;
constexpr int kLabelRowTop = kKitRowTop + kKitRowHeight;  // 98
constexpr int kLabelRowHeight = 24;
constexpr int kBoxTop = kLabelRowTop + kLabelRowHeight;  // 122
constexpr int kBoxHeight = 84;                           // down to y = 206
constexpr int kKitBoxWidth = W - 91;                     // 409
constexpr int kBankBoxX = W - 64;                        // 436
constexpr int kCounterWidth = 110;
constexpr int kBarCounterX = kHalf - 122;                          // 128
constexpr int kBeatCounterX = W - (kBarCounterX + kCounterWidth);  // 262: the bar counter mirrored
constexpr int kCounterFont = 60;

}  // namespace

AAuditionPatternScreen::AAuditionPatternScreen()
    : nameBanner_({0, kBannerTop, W, kBannerHeight}, kNoName, LcdJustify::kHorizontallyCentred, this),
      kitIcon_({0, kKitRowTop, 25, kKitRowHeight}, std::string(), this),
      kitBox_({26, kKitRowTop, kKitBoxWidth, kKitRowHeight}, this, LcdColour::kDarkBlue),
      kindText_({27, kKitRowTop + 1, 23, kKitRowHeight - 2}, std::string(), LcdJustify::kLeft, &kitBox_),
      kitName_({52, kKitRowTop + 1, 383, kKitRowHeight - 2}, kNoName, LcdJustify::kLeft, &kitBox_),
      bankBox_({kBankBoxX, kKitRowTop, 64, kKitRowHeight}, this, LcdColour::kDarkBlue),
      bankLabel_({kBankBoxX + 1, kKitRowTop + 1, 37, kKitRowHeight - 2}, kBankLabel, LcdJustify::kLeft,
                 &bankBox_),
      bankNumber_({kBankBoxX + 38, kKitRowTop + 1, 24, kKitRowHeight - 2}, kInitialBank, LcdJustify::kLeft,
                  &bankBox_),
      barLabel_({0, kLabelRowTop, kHalf, kLabelRowHeight}, kBarLabel, LcdJustify::kLeft, this),
      beatLabel_({kHalf, kLabelRowTop, kHalf, kLabelRowHeight}, kBeatLabel, LcdJustify::kRight, this),
      barBox_({0, kBoxTop, kHalf - 1, kBoxHeight}, this, LcdColour::kSlateBlue),
      totalBars_({2, kBoxTop + 4, kSmallCounterWidth, kSmallCounterHeight}, kInitialBars, LcdJustify::kLeft,
                 &barBox_),
      barCounter_({kBarCounterX, kBoxTop, kCounterWidth, kBoxHeight}, kInitialBars, LcdJustify::kRight,
                  &barBox_),
      beatBox_({kHalf + 1, kBoxTop, kHalf - 1, kBoxHeight}, this, LcdColour::kSlateBlue),
      beatCounter_({kBeatCounterX, kBoxTop, kCounterWidth, kBoxHeight}, kInitialBeats, LcdJustify::kLeft,
                   &beatBox_),
      beatsPerBar_({W - 36, kBoxTop + 2, kSmallCounterWidth, kSmallCounterHeight}, kInitialBeats,
                   LcdJustify::kRight, &beatBox_) {
  const ALcdLock lock;
  SetAllSoftKeysLabelOnly(true);
  AddWidgetOnce(drawList_, &GetHeader());
  SetTitle(kTitle);
  SetModeIcon(kModeIcon);

  const int boxFill = barBox_.GetFillColour();
  AddWidgetOnce(drawList_, &nameBanner_);
  StyleText(nameBanner_, true, LcdColour::kDarkBlue, true, LcdColour::kWhite, 28);
  AddWidgetOnce(drawList_, &kitIcon_);
  Style(kitIcon_, true, LcdColour::kDarkBlue, true);
  AddWidgetOnce(drawList_, &kitBox_);
  Style(kitBox_, true, LcdColour::kDarkBlue, true);
  AddWidgetOnce(drawList_, &kindText_);
  StyleText(kindText_, true, LcdColour::kDarkBlue, false, LcdColour::kPaleGreyBlue, 14);
  AddWidgetOnce(drawList_, &kitName_);
  StyleText(kitName_, true, LcdColour::kDarkBlue, false, LcdColour::kWhite, 20);
  AddWidgetOnce(drawList_, &bankBox_);
  Style(bankBox_, true, LcdColour::kDarkBlue, true);
  AddWidgetOnce(drawList_, &bankLabel_);
  StyleText(bankLabel_, true, LcdColour::kDarkBlue, false, LcdColour::kPaleGreyBlue, 14);
  AddWidgetOnce(drawList_, &bankNumber_);
  StyleText(bankNumber_, true, LcdColour::kDarkBlue, false, LcdColour::kPaleGreyBlue, 16);
  AddWidgetOnce(drawList_, &barLabel_);
  StyleRowLabel(barLabel_);
  AddWidgetOnce(drawList_, &beatLabel_);
  StyleRowLabel(beatLabel_);
  AddWidgetOnce(drawList_, &barBox_);
  AddWidgetOnce(drawList_, &totalBars_);
  StyleText(totalBars_, true, boxFill, false, LcdColour::kWhite, 16);
  AddWidgetOnce(drawList_, &barCounter_);
  StyleText(barCounter_, true, boxFill, false, LcdColour::kWhite, kCounterFont);
  AddWidgetOnce(drawList_, &beatBox_);
  AddWidgetOnce(drawList_, &beatCounter_);
  StyleText(beatCounter_, true, beatBox_.GetFillColour(), false, LcdColour::kWhite, kCounterFont);
  AddWidgetOnce(drawList_, &beatsPerBar_);
  StyleText(beatsPerBar_, true, boxFill, false, LcdColour::kWhite, 16);
}

void AAuditionPatternScreen::Paint(ALcdCanvas& canvas) {
  // The counter boxes lie over the band above the keys and the keys' upper band.
  std::vector<ALcdRect> drawnBefore = DirtySoftKeyRowAreas();
  drawnBefore.push_back(SoftKeySeparatorBounds());
  const bool cleared = BeginDraw(canvas);
  const std::vector<ALcdRect> drawn = DrawLayered(canvas, drawList_, std::move(drawnBefore), cleared);
  DrawRowOuterEdges(canvas, barLabel_, beatLabel_, drawn);
  EndDraw(canvas);
}

void AAuditionPatternScreen::SelectField(int index) {
  if (index >= 0) {
    SelectField(-1);
    SelectNameField(false);
  }
  AScreen::SelectField(index);
}

void AAuditionPatternScreen::SetName(const std::string& text) { nameBanner_.SetText(text); }

void AAuditionPatternScreen::SetBankText(const std::string& text) { bankNumber_.SetText(text); }

void AAuditionPatternScreen::SetTempoText(const std::string&, bool) {}

void AAuditionPatternScreen::SetTrackInfo(const std::string&, const std::string& kitName, bool kitNameValid,
                                          int, const AFilesystem& kitFilesystem) {
  const ALcdLock lock;
  kitName_.SetText(kitName);
  kitName_.SetTextColour(kitNameValid ? LcdColour::kWhite : kInvalidKitColour);
  ShowKitIcon(kitIcon_, kitFilesystem);
}

void AAuditionPatternScreen::SetKindText(int) {}

void AAuditionPatternScreen::SetPositionText(const std::string& bar, const std::string& beat) {
  const ALcdLock lock;
  barCounter_.SetText(bar);
  beatCounter_.SetText(beat);
}

void AAuditionPatternScreen::SetTotalsText(const std::string& bars, const std::string& beats) {
  const ALcdLock lock;
  totalBars_.SetText(bars);
  beatsPerBar_.SetText(beats);
}

void AAuditionPatternScreen::SelectNameField(bool on) {
  const ALcdLock lock;
  if (on) SelectField(-1);
  nameBanner_.SetSelected(on);
}

void AAuditionPatternScreen::SelectTrackField(bool) {}

void AAuditionPatternScreen::SelectKitField(bool) {}

void AAuditionPatternScreen::SelectTempoField(bool) {}

void AAuditionPatternScreen::SelectKindField(bool) {}
