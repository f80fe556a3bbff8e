// Pattern mode's edit page.
#include "lcd/screens/AEditPatternScreen.h"

#include "lcd/ALayeredDrawing.h"
#include "lcd/ALcdLock.h"
#include "lcd/screens/ARowEdges.h"

namespace {

constexpr int W = kLcdWidth;
constexpr int kHalf = W / 2;
constexpr int kHeaderHeight = AScreenHeader::kHeight;
constexpr int kNameX = 80;
// The header's right-hand area: its height x 1.5, rounded half away from zero.
constexpr int kHeaderRightArea = (kHeaderHeight * 3 + 1) / 2;  // 44
constexpr int kTrackRowTop = kHeaderHeight;                    // 29
constexpr int kTrackRowHeight = 30;
constexpr int kKitRowTop = kTrackRowTop + kTrackRowHeight;  // 59
constexpr int kKitRowHeight = 36;
constexpr int kLabelRowTop = kKitRowTop + kKitRowHeight;  // 95
constexpr int kLabelRowHeight = 26;
constexpr int kBoxTop = kLabelRowTop + kLabelRowHeight;  // 121
constexpr int kBoxHeight = 59;                           // down to y = 180
constexpr int kTempoX = kHalf + 51;                      // 301
constexpr int kCounterWidth = 110;
constexpr int kBarCounterX = kHalf - 126;                          // 124
constexpr int kBeatCounterX = W - (kBarCounterX + kCounterWidth);  // 266: the bar counter mirrored
constexpr int kCounterFont = 58;

}  // namespace

AEditPatternScreen::AEditPatternScreen()
    : nameField_({kNameX, 0, W - kHeaderRightArea - kNameX, kHeaderHeight}, kNoName, LcdJustify::kLeft, this),
      trackLabel_({0, kTrackRowTop, kHalf, kTrackRowHeight}, kTrackLabel, LcdJustify::kLeft, this),
      trackNumber_({64, kTrackRowTop + 1, 37, kTrackRowHeight - 2}, kInitialTrack,
                   LcdJustify::kHorizontallyCentred, &trackLabel_),
      tempoLabel_({kHalf + 1, kTrackRowTop, 50, kTrackRowHeight}, kTempoLabel, LcdJustify::kLeft, this),
      tempo_({kTempoX, kTrackRowTop, W - kTempoX, kTrackRowHeight}, kInitialTempo,
             LcdJustify::kHorizontallyCentred, this),
      kitIcon_({0, kKitRowTop, 25, kKitRowHeight}, std::string(), this),
      kitBox_({26, kKitRowTop, 409, kKitRowHeight}, this, LcdColour::kDarkBlue),
      kindText_({27, kKitRowTop + 1, 28, kKitRowHeight - 2}, std::string(), LcdJustify::kLeft, &kitBox_),
      kitName_({57, kKitRowTop + 1, 378, kKitRowHeight - 2}, kNoName, LcdJustify::kLeft, &kitBox_),
      bankBox_({436, kKitRowTop, 64, kKitRowHeight}, this, LcdColour::kDarkBlue),
      bankLabel_({437, kKitRowTop + 1, 37, kKitRowHeight - 2}, kBankLabel, LcdJustify::kLeft, &bankBox_),
      bankNumber_({474, kKitRowTop + 1, 24, kKitRowHeight - 2}, kInitialBank, LcdJustify::kLeft, &bankBox_),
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
      beatsPerBar_({W - 36, kBoxTop + 4, kSmallCounterWidth, kSmallCounterHeight}, kInitialBeats,
                   LcdJustify::kRight, &beatBox_) {
  const ALcdLock lock;
  // Asked last in hit testing: the name field lies on it.
  RemoveChild(&GetHeader());
  AddChild(&GetHeader());
  selectable_ = {&nameField_, &trackNumber_, &tempo_, &kindText_, &kitName_};
  GetHeader().SetStorageNameShown(false);
  AddWidgetOnce(drawList_, &GetHeader());
  SetTitle(kTitle);
  SetModeIcon(kModeIcon);

  const int boxFill = barBox_.GetFillColour();
  AddWidgetOnce(drawList_, &nameField_);
  StyleText(nameField_, true, GetHeader().GetFillColour(), false, LcdColour::kWhite, 20);
  AddWidgetOnce(drawList_, &trackLabel_);
  StyleText(trackLabel_, true, LcdColour::kDarkBlue, true, LcdColour::kPaleGreyBlue, 20);
  AddWidgetOnce(drawList_, &trackNumber_);
  StyleText(trackNumber_, true, LcdColour::kBlack, false, LcdColour::kWhite, 20);
  AddWidgetOnce(drawList_, &tempoLabel_);
  StyleText(tempoLabel_, true, LcdColour::kDarkBlue, true, LcdColour::kPaleGreyBlue, 20);
  AddWidgetOnce(drawList_, &tempo_);
  StyleText(tempo_, true, LcdColour::kDarkBlue, true, LcdColour::kWhite, 32);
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

void AEditPatternScreen::Paint(ALcdCanvas& canvas) {
  const bool cleared = BeginDraw(canvas);
  const std::vector<ALcdRect> drawn = DrawLayered(canvas, drawList_, {}, cleared);
  DrawRowOuterEdges(canvas, barLabel_, beatLabel_, drawn);
  EndDraw(canvas);
}

void AEditPatternScreen::SelectField(int index) {
  if (index >= 0) {
    SelectField(-1);
    SelectOnlyWidget(selectable_, nullptr);
  }
  AScreen::SelectField(index);
}

void AEditPatternScreen::SetName(const std::string& text) { nameField_.SetText(text); }

void AEditPatternScreen::SetBankText(const std::string& text) { bankNumber_.SetText(text); }

void AEditPatternScreen::SetTempoText(const std::string& text, bool) { tempo_.SetText(text); }

void AEditPatternScreen::SetTrackInfo(const std::string& track, const std::string& kitName, bool kitNameValid,
                                      int kind, const AFilesystem& kitFilesystem) {
  const ALcdLock lock;
  trackNumber_.SetText(track);
  SetKindText(kind);
  kitName_.SetText(kitName);
  kitName_.SetTextColour(kitNameValid ? LcdColour::kWhite : kInvalidKitColour);
  ShowKitIcon(kitIcon_, kitFilesystem);
}

void AEditPatternScreen::SetKindText(int kind) {
  if (const char* text = KindText(kind)) kindText_.SetText(text);
}

void AEditPatternScreen::SetPositionText(const std::string& bar, const std::string& beat) {
  const ALcdLock lock;
  barCounter_.SetText(bar);
  beatCounter_.SetText(beat);
}

void AEditPatternScreen::SetTotalsText(const std::string& bars, const std::string& beats) {
  const ALcdLock lock;
  totalBars_.SetText(bars);
  beatsPerBar_.SetText(beats);
}

void AEditPatternScreen::SelectOnly(AScreenText& field, bool on) {
  const ALcdLock lock;
  if (on) {
    SelectField(-1);
    SelectOnlyWidget(selectable_, &field);
  } else {
    field.SetSelected(false);
  }
}

void AEditPatternScreen::SelectNameField(bool on) { SelectOnly(nameField_, on); }

void AEditPatternScreen::SelectTrackField(bool on) { SelectOnly(trackNumber_, on); }

void AEditPatternScreen::SelectKitField(bool on) { SelectOnly(kitName_, on); }

void AEditPatternScreen::SelectTempoField(bool on) { SelectOnly(tempo_, on); }

void AEditPatternScreen::SelectKindField(bool on) { SelectOnly(kindText_, on); }

void AEditPatternScreen::SetFieldId(AScreenText& field, std::int32_t id) {
  const ALcdLock lock;
  field.SetId(id);
  field.SetTakesDrags(id != kNoWidgetId);
}

void AEditPatternScreen::SetNameFieldId(std::int32_t id) { SetFieldId(nameField_, id); }

void AEditPatternScreen::SetTrackFieldId(std::int32_t id) { SetFieldId(trackNumber_, id); }

void AEditPatternScreen::SetTempoFieldId(std::int32_t id) { SetFieldId(tempo_, id); }

void AEditPatternScreen::SetKindFieldId(std::int32_t id) { SetFieldId(kindText_, id); }

void AEditPatternScreen::SetKitFieldId(std::int32_t id) { SetFieldId(kitName_, id); }
