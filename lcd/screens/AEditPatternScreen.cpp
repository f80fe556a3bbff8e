// Pattern mode's edit page.
#include "lcd/screens/AEditPatternScreen.h"

#include "lcd/ALayeredDrawing.h"
#include "lcd/ALcdLock.h"

namespace {

constexpr int W = kLcdWidth;
// kHalf splits the track row: the track label and number take the left half, and the tempo label
// and value take the right half.
constexpr int kHalf = W / 2;
constexpr int kHeaderHeight = AScreenHeader::kHeight;
// With the header's right-hand area of 44 px, the name field runs from x = 80 to W - 44. On this
// 500 px page (kHalf + 51 = 301) that makes it 376 px wide.
constexpr int kNameX = 80;
// The header's right-hand area: its height x 1.5, rounded half away from zero.
constexpr int kHeaderRightArea = (kHeaderHeight * 3 + 1) / 2;  // 44
constexpr int kTrackRowTop = kHeaderHeight;                    // 29
constexpr int kTrackRowHeight = 30;
constexpr int kTempoX = kHalf + 51;                         // 301
// The kit row starts where the 30 px track row ends. kitTop 59 plus the kit, label and box heights
// (36 + 26 + 59) gives the 180 at which the rows end.
constexpr int kKitRowTop = kTrackRowTop + kTrackRowHeight;  // 59
constexpr int kKitRowHeight = 36;

// The rows end at y = 180, above the soft keys.
constexpr APatternRowsLayout kRows{
    .kitTop = kKitRowTop,
    .kitHeight = kKitRowHeight,
    .kindWidth = 28,
    .labelTop = kKitRowTop + kKitRowHeight,
    .labelHeight = 26,
    .boxHeight = 59,
    .beatsPerBarInset = 4,
    .barCounterX = kHalf - 126,
    .counterFont = 58,
};

}  // namespace

// Each field's parent is the screen, except the track number. It lies inside the track label (x 64
// to 101, one pixel in from the row's top and bottom) and has the label as its parent. The tempo
// label ends at x = 301, where the tempo value starts and runs to the page's right edge.
AEditPatternScreen::AEditPatternScreen()
    : nameField_({kNameX, 0, W - kHeaderRightArea - kNameX, kHeaderHeight}, APatternRows::kNoName,
                 LcdJustify::kLeft, this),
      trackLabel_({0, kTrackRowTop, kHalf, kTrackRowHeight}, kTrackLabel, LcdJustify::kLeft, this),
      trackNumber_({64, kTrackRowTop + 1, 37, kTrackRowHeight - 2}, kInitialTrack,
                   LcdJustify::kHorizontallyCentred, &trackLabel_),
      tempoLabel_({kHalf + 1, kTrackRowTop, 50, kTrackRowHeight}, kTempoLabel, LcdJustify::kLeft, this),
      tempo_({kTempoX, kTrackRowTop, W - kTempoX, kTrackRowHeight}, kInitialTempo,
             LcdJustify::kHorizontallyCentred, this),
      rows_(kRows, this) {
  // The lock covers every widget change made in the rest of the constructor.
  const ALcdLock lock;
  // Asked last in hit testing: the name field lies on it.
  RemoveChild(&GetHeader());
  AddChild(&GetHeader());
  // Only these five widgets take part in SelectOnlyWidget, so the track and tempo labels are never
  // selected.
  selectable_ = {&nameField_, &trackNumber_, &tempo_, &rows_.kindText, &rows_.kitName};
  GetHeader().SetStorageNameShown(false);
  // The header goes into the draw list before the name field that lies on it.
  AddWidgetOnce(drawList_, &GetHeader());
  SetTitle(kTitle);
  SetModeIcon(kModeIcon);

  AddWidgetOnce(drawList_, &nameField_);
  // The name field is styled with the header's own fill colour, so it matches the header band it
  // sits on.
  StylePatternText(nameField_, true, GetHeader().GetFillColour(), false, LcdColour::kWhite, 20);
  AddWidgetOnce(drawList_, &trackLabel_);
  StylePatternText(trackLabel_, true, LcdColour::kDarkBlue, true, LcdColour::kPaleGreyBlue, 20);
  AddWidgetOnce(drawList_, &trackNumber_);
  StylePatternText(trackNumber_, true, LcdColour::kBlack, false, LcdColour::kWhite, 20);
  AddWidgetOnce(drawList_, &tempoLabel_);
  StylePatternText(tempoLabel_, true, LcdColour::kDarkBlue, true, LcdColour::kPaleGreyBlue, 20);
  AddWidgetOnce(drawList_, &tempo_);
  StylePatternText(tempo_, true, LcdColour::kDarkBlue, true, LcdColour::kWhite, 32);
  // The rows' widgets join the draw list after the header and track-row widgets.
  rows_.AddTo(drawList_);
}

void AEditPatternScreen::Paint(ALcdCanvas& canvas) {
  const bool cleared = BeginDraw(canvas);
  // The empty list means no areas drawn by BeginDraw are handed on, since the rows end above the
  // soft keys. DrawRowEdges takes DrawLayered's result, so the edges follow the widgets.
  rows_.DrawRowEdges(canvas, DrawLayered(canvas, drawList_, {}, cleared));
  EndDraw(canvas);
}

// A soft-key index first clears everything else. The inner SelectField(-1) fails the index >= 0
// test, so it only reaches AScreen::SelectField(-1) and the recursion stops there.
// SelectOnlyWidget with nullptr then deselects all five fields. A negative index goes straight to
// the base.
void AEditPatternScreen::SelectField(int index) {
  if (index >= 0) {
    SelectField(-1);
    SelectOnlyWidget(selectable_, nullptr);
  }
  AScreen::SelectField(index);
}

void AEditPatternScreen::SetName(const std::string& text) { nameField_.SetText(text); }

void AEditPatternScreen::SetBankText(const std::string& text) { rows_.SetBankText(text); }

// The external-clock flag is ignored; the page shows the tempo text alone.
void AEditPatternScreen::SetTempoText(const std::string& text, bool) { tempo_.SetText(text); }

void AEditPatternScreen::SetTrackInfo(const std::string& track, const std::string& kitName, bool kitNameValid,
                                      int kind, const AFilesystem& kitFilesystem) {
  // One lock spans the track number, kind, kit name and kit icon, so they change together.
  const ALcdLock lock;
  trackNumber_.SetText(track);
  SetKindText(kind);
  rows_.SetKitName(kitName, kitNameValid);
  rows_.SetKitIcon(kitFilesystem);
}

void AEditPatternScreen::SetKindText(int kind) {
  // When KindText gives null for the kind, the kind field keeps its previous text.
  if (const char* text = KindText(kind)) rows_.kindText.SetText(text);
}

void AEditPatternScreen::SetPositionText(const std::string& bar, const std::string& beat) {
  rows_.SetPositionText(bar, beat);
}

void AEditPatternScreen::SetTotalsText(const std::string& bars, const std::string& beats) {
  rows_.SetTotalsText(bars, beats);
}

// Turning a field on clears the soft-key selection and every other field. Turning it off touches
// that field only.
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

void AEditPatternScreen::SelectKitField(bool on) { SelectOnly(rows_.kitName, on); }

void AEditPatternScreen::SelectTempoField(bool on) { SelectOnly(tempo_, on); }

void AEditPatternScreen::SelectKindField(bool on) { SelectOnly(rows_.kindText, on); }

// Static, and it changes only the given field. The same id decides both the id and whether drags
// are taken, so the two never disagree.
void AEditPatternScreen::SetFieldId(AScreenText& field, std::int32_t id) {
  const ALcdLock lock;
  field.SetId(id);
  field.SetTakesDrags(id != kNoWidgetId);
}

void AEditPatternScreen::SetNameFieldId(std::int32_t id) { SetFieldId(nameField_, id); }

void AEditPatternScreen::SetTrackFieldId(std::int32_t id) { SetFieldId(trackNumber_, id); }

void AEditPatternScreen::SetTempoFieldId(std::int32_t id) { SetFieldId(tempo_, id); }

void AEditPatternScreen::SetKindFieldId(std::int32_t id) { SetFieldId(rows_.kindText, id); }

void AEditPatternScreen::SetKitFieldId(std::int32_t id) { SetFieldId(rows_.kitName, id); }
