// Jamm mode's page.
#include "lcd/screens/AJammScreen.h"

#include <utility>

#include "lcd/ALayeredDrawing.h"
#include "lcd/ALcdLock.h"

namespace {

// W is the LCD width. The header's right-hand area, the pattern name's width and the full-width
// pan label and mixer area are laid out from it.
constexpr int W = kLcdWidth;
constexpr int kHeaderHeight = AScreenHeader::kHeight;
// The header's right-hand area: its height x 1.5, truncated.
constexpr int kHeaderRightArea = kHeaderHeight * 3 / 2;  // 43
constexpr int kPatternNameX = 88;
// Kept as the page has always had it: 371 wide, the name reaches 3 pixels into the header's status cell.
constexpr int kPatternNameWidth = W - kHeaderRightArea - 86;
// The track row sits right under the header, and the mixer area right under the track row.
constexpr int kRowTop = kHeaderHeight;  // 29
constexpr int kRowHeight = 36;
constexpr int kTrackLabelWidth = 106;
// The track number: 11 pixels plus the label's height left of the label's right edge, 3 below its top.
constexpr int kTrackNumberX = kTrackLabelWidth - kRowHeight - 11;  // 59
constexpr int kPanLabelX = kTrackLabelWidth + 1;                   // 107
constexpr int kLeftLabelX = kPanLabelX + 50;                       // 157
constexpr int kLeftLabelWidth = 28;
// The left label, pan gauge and right label follow each other with one pixel between them: 157 +
// 28 + 1 = 186, and 186 + 86 + 1 = 273.
constexpr int kPanGaugeX = kLeftLabelX + kLeftLabelWidth + 1;  // 186
constexpr int kPanGaugeWidth = 86;
constexpr int kRightLabelX = kPanGaugeX + kPanGaugeWidth + 1;  // 273
constexpr int kMixerTop = kRowTop + kRowHeight;                // 65
constexpr int kMixerHeight = 114;                              // down to y = 178
constexpr int kLabelHeight = 20;
constexpr int kGaugeWidth = 33;
constexpr int kGaugeHeight = 86;
// The 21 spare pixels of a column split 10 on the left and 11 on the right, since the division
// truncates.
constexpr int kGaugeInset = (AJammScreen::kColumnWidth - kGaugeWidth) / 2;  // 10
constexpr int kGaugeTop = kMixerTop + kLabelHeight + 2;                     // 87: one pixel below the label
constexpr int kSeparatorColour = LcdColour::kBlack;
// The labels are indexed by the column constants, so their order must match kLevel through
// kFilterParam2. The last two texts stay until SetFilterLabels replaces them.
constexpr const char* kColumnLabels[AJammScreen::kColumnCount] = {"Vol", "Freak", "Delay", "Verb", "1", "2"};

// Column 2's gauge, for example, starts at x = 10 + 54 * 2 = 118.
ALcdRect GaugeBounds(int column) {
  return {kGaugeInset + AJammScreen::kColumnWidth * column, kGaugeTop, kGaugeWidth, kGaugeHeight};
}

// Each label sits one pixel in from both column edges, so the separator lines drawn at multiples
// of 54 never cross it. Column 1, for example, runs from x = 55 for 52 pixels.
ALcdRect LabelBounds(int column) {
  return {1 + AJammScreen::kColumnWidth * column, kMixerTop + 1, AJammScreen::kColumnWidth - 2, kLabelHeight};
}

// The index pack is expanded so each gauge is constructed in place from its own column's bounds,
// which lets the whole array be built in the member initializer list.
template <std::size_t... K>
std::array<AScreenGauge, sizeof...(K)> MakeGauges(AScreenWidget* parent, std::index_sequence<K...>) {
  return {AScreenGauge(GaugeBounds(static_cast<int>(K)), true, parent)...};
}

template <std::size_t... K>
std::array<AScreenText, sizeof...(K)> MakeLabels(AScreenWidget* parent, std::index_sequence<K...>) {
  return {AScreenText(LabelBounds(static_cast<int>(K)), kColumnLabels[K], LcdJustify::kHorizontallyCentred,
                      parent)...};
}

void StyleText(AScreenText& text, bool opaque, int fill, bool bevel, int textColour, int fontHeight) {
  text.SetOpaque(opaque);
  text.SetFillColour(fill);
  text.SetBevel(bevel);
  text.SetTextColour(textColour);
  text.SetFontHeight(fontHeight);
}

void StyleGauge(AScreenGauge& gauge, int orientation) {
  gauge.SetBorder(true, 1);
  gauge.SetBorderColour(LcdColour::kMidBlue);
  gauge.SetHandle(true);
  gauge.SetOrientation(orientation);
}

}  // namespace

// mixerArea_ is declared before gauges_ and labels_, so it is already constructed when they
// receive it as their parent.
AJammScreen::AJammScreen()
    : AScreenHeaderMixin(GetScreenSize().width, this),
      patternName_({kPatternNameX, 0, kPatternNameWidth, kHeaderHeight}, "no pattern", LcdJustify::kLeft,
                   this),
      trackLabel_({0, kRowTop, kTrackLabelWidth, kRowHeight}, " Track", LcdJustify::kLeft, this),
      trackNumber_({kTrackNumberX, kRowTop + 3, 31, 30}, "16", LcdJustify::kHorizontallyCentred,
                   &trackLabel_),
      panLabel_({kPanLabelX, kRowTop, W - kPanLabelX, kRowHeight}, " Pan", LcdJustify::kLeft, this),
      leftLabel_({kLeftLabelX, kRowTop + 1, kLeftLabelWidth, 34}, "Left", LcdJustify::kLeft, this),
      panGauge_({kPanGaugeX, kRowTop + 3, kPanGaugeWidth, 30}, true, this),
      rightLabel_({kRightLabelX, kRowTop + 3, 40, 30}, "Right", LcdJustify::kLeft, this),
      mixerArea_({0, kMixerTop, W, kMixerHeight}, this, LcdColour::kSlateBlue),
      gauges_(MakeGauges(&mixerArea_, std::make_index_sequence<kColumnCount>())),
      labels_(MakeLabels(&mixerArea_, std::make_index_sequence<kColumnCount>())) {
  const ALcdLock lock;
  SetModeIcon(kModeIcon);
  // The pattern name takes the header's fill, so it reads as part of the header band.
  StyleText(patternName_, true, GetHeader().GetFillColour(), false, LcdColour::kWhite, 20);
  StyleText(trackLabel_, true, LcdColour::kDarkBlue, true, LcdColour::kPaleGreyBlue, 16);
  StyleText(trackNumber_, true, LcdColour::kBlack, false, LcdColour::kWhite, 20);
  trackNumber_.SetTakesDrags(true);
  StyleText(panLabel_, true, LcdColour::kDarkBlue, true, LcdColour::kWhite, 18);
  leftLabel_.SetTextColour(LcdColour::kPaleGreyBlue);
  leftLabel_.SetFontHeight(14);
  StyleGauge(panGauge_, AScreenGauge::kHorizontal);
  panGauge_.SetBipolar(true);
  rightLabel_.SetTextColour(LcdColour::kPaleGreyBlue);
  rightLabel_.SetFontHeight(14);
  for (AScreenGauge& gauge : gauges_) StyleGauge(gauge, AScreenGauge::kVertical);
  for (int k = 0; k < kColumnCount; ++k) {
    AScreenText& label = labels_[static_cast<std::size_t>(k)];
    label.SetTextColour(LcdColour::kWhite);
    label.SetFontHeight(16);
    // Only the filter columns' labels change text, through SetFilterLabels. An opaque fill in the
    // mixer's colour lets a new text cover the old one.
    if (k >= kFilterFreq) {
      label.SetOpaque(true);
      label.SetFillColour(mixerArea_.GetFillColour());
    }
  }

  // The track number is the only widget in the selection list, which SelectTrackField relies on.
  AddWidgetOnce(selectable_, &trackNumber_);
  // In the draw order the mixer area comes before its gauges and labels, so they are painted over
  // its fill.
  for (AScreenWidget* w :
       {static_cast<AScreenWidget*>(&GetHeader()), static_cast<AScreenWidget*>(&patternName_),
        static_cast<AScreenWidget*>(&trackLabel_), static_cast<AScreenWidget*>(&trackNumber_),
        static_cast<AScreenWidget*>(&panLabel_), static_cast<AScreenWidget*>(&leftLabel_),
        static_cast<AScreenWidget*>(&panGauge_), static_cast<AScreenWidget*>(&rightLabel_),
        static_cast<AScreenWidget*>(&mixerArea_)})
    AddWidgetOnce(drawList_, w);
  for (AScreenGauge& gauge : gauges_) AddWidgetOnce(drawList_, &gauge);
  for (AScreenText& label : labels_) AddWidgetOnce(drawList_, &label);
  // Presses pass over it to the gauge and labels that lie on it.
  panLabel_.SetHitTestable(false);
}

void AJammScreen::Paint(ALcdCanvas& canvas) {
  const bool cleared = BeginDraw(canvas);
  // DrawLayered returns the areas it drew. The separators are redrawn only where those areas meet
  // the mixer area, since the redrawn fill would have covered them there.
  const std::vector<ALcdRect> drawn = DrawLayered(canvas, drawList_, {}, cleared);
  // The lines between the columns, wherever the mixer area was drawn again.
  const ALcdRect& mixer = mixerArea_.GetBounds();
  // The canvas state is saved here and restored after the loop, so the separator colour and line
  // thickness do not carry over to later drawing.
  const ALcdDrawingState saved = canvas.GetDrawingState();
  canvas.SetColour(kSeparatorColour);
  canvas.SetLineThickness(1);
  for (const ALcdRect& area : drawn) {
    const ALcdRect common = IntersectRects(area, mixer);
    if (common.width <= 0 || common.height <= 0) continue;
    const ALcdClipScope clip(canvas, common);
    // The lines fall at x = 54, 108, ... 324, the last one at the right edge of column 6. The clip
    // keeps each pass inside the area it serves.
    for (int k = 1; k <= kColumnCount; ++k) {
      canvas.MoveTo(kColumnWidth * k, mixer.y);
      canvas.LineTo(kColumnWidth * k, mixer.y + mixer.height);
    }
  }
  canvas.SetDrawingState(saved);
  EndDraw(canvas);
}

void AJammScreen::SelectField(int index) {
  // For a soft key, the inner call takes the negative path and only deselects the soft keys
  // through AScreen. Then the track number is deselected and the soft key is selected. For index 2
  // the steps are SelectField(-1), track number off, then AScreen::SelectField(2).
  if (index >= 0) {
    SelectField(-1);
    trackNumber_.SetSelected(false);
  }
  AScreen::SelectField(index);
}

void AJammScreen::SetTrackAndPattern(const std::string& track, const std::string& patternName) {
  const ALcdLock lock;
  trackNumber_.SetText(track);
  patternName_.SetText(patternName);
}

void AJammScreen::SetPan(int pan) {
  // This maps -70..70 onto 0..1 with the centre at 0.5, so pan 35 gives 105 / 140 = 0.75. Values
  // outside the range are not clamped here.
  panGauge_.SetValue(static_cast<float>(pan + kPanRange) / static_cast<float>(kPanRange * 2));
}

void AJammScreen::SetGauge(int column, float value) {
  // column must be 0..5, because operator[] does no bounds check, unlike GetGauge.
  gauges_[static_cast<std::size_t>(column)].SetValue(value);
}

void AJammScreen::SetLevel(float value) { SetGauge(kLevel, value); }

void AJammScreen::SetFreakSend(float value) { SetGauge(kFreakSend, value); }

void AJammScreen::SetDelaySend(float value) { SetGauge(kDelaySend, value); }

void AJammScreen::SetVerbSend(float value) { SetGauge(kVerbSend, value); }

void AJammScreen::SetFilterFreq(float value) { SetGauge(kFilterFreq, value); }

void AJammScreen::SetFilterParam2(float value) { SetGauge(kFilterParam2, value); }

void AJammScreen::SetFilterLabels(const std::string& label1, const std::string& label2) {
  // The label texts and gauge names change together, so a touched gauge reports under the name its
  // column shows.
  const ALcdLock lock;
  labels_[kFilterFreq].SetText(label1);
  labels_[kFilterParam2].SetText(label2);
  gauges_[kFilterFreq].SetName(label1);
  gauges_[kFilterParam2].SetName(label2);
}

void AJammScreen::SetControl(AScreenGauge& gauge, const std::string& name, std::int32_t id) {
  // The name and id change under the same lock, so a paint under the LCD lock never sees a gauge
  // with its new name and old id.
  const ALcdLock lock;
  gauge.SetName(name);
  gauge.SetId(id);
}

void AJammScreen::SetPanControl(const std::string& name, std::int32_t id) { SetControl(panGauge_, name, id); }

void AJammScreen::SetLevelControl(const std::string& name, std::int32_t id) {
  SetControl(gauges_[kLevel], name, id);
}

void AJammScreen::SetFreakSendControl(const std::string& name, std::int32_t id) {
  SetControl(gauges_[kFreakSend], name, id);
}

void AJammScreen::SetDelaySendControl(const std::string& name, std::int32_t id) {
  SetControl(gauges_[kDelaySend], name, id);
}

void AJammScreen::SetVerbSendControl(const std::string& name, std::int32_t id) {
  SetControl(gauges_[kVerbSend], name, id);
}

void AJammScreen::SetFilterFreqControl(const std::string& name, std::int32_t id) {
  SetControl(gauges_[kFilterFreq], name, id);
}

void AJammScreen::SetFilterParam2Control(const std::string& name, std::int32_t id) {
  SetControl(gauges_[kFilterParam2], name, id);
}

void AJammScreen::SetTrackFieldId(std::int32_t id) {
  const ALcdLock lock;
  trackNumber_.SetId(id);
}

void AJammScreen::AddControlListener(AScreenControlListener* listener) {
  const ALcdLock lock;
  // The same listener is added to all seven gauges, so it can tell them apart only by what each
  // gauge reports.
  panGauge_.AddListener(listener);
  for (AScreenGauge& gauge : gauges_) gauge.AddListener(listener);
}

void AJammScreen::SelectTrackField(bool on) {
  const ALcdLock lock;
  if (on) {
    // SelectField(-1) deselects the soft keys. SelectOnlyWidget then selects the track number
    // alone in selectable_, which holds nothing else.
    SelectField(-1);
    SelectOnlyWidget(selectable_, &trackNumber_);
  } else {
    trackNumber_.SetSelected(false);
  }
}
