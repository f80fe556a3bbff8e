// The kit edit page.
#include "lcd/screens/AEditKitScreen.h"

#include <initializer_list>

#include "lcd/ALayeredDrawing.h"
#include "lcd/ALcdLock.h"

namespace {

constexpr int kWidth = 500;
// With a header height of 29, kNameWidth comes out 500 - 80 - 43.5 = 376.5, and the cast truncates
// it to 376.
constexpr int kHeaderHeight = AScreenHeader::kHeight;
constexpr int kPageTop = 81;
constexpr int kPageHeight = 100;
constexpr int kCellLabelHeight = 20;
constexpr int kNarrowCell = 60;
constexpr int kPanCell = 80;
// The name field leaves the storage location and the mode icon and status cell of the header free.
constexpr int kNameWidth = static_cast<int>(kWidth - 80 - 1.5 * kHeaderHeight);

// A cell fills the full 100-row height of the sub-page area at column x. Its label is the top 20
// rows of the same rectangle. For example, NarrowGauge(51) gives {66, 106, 30, 60}.
ALcdRect Cell(int x, int width) { return {x, kPageTop, width, kPageHeight}; }
ALcdRect CellLabel(int x, int width) { return {x, kPageTop, width, kCellLabelHeight}; }
// A narrow cell's gauge: a quarter in, half as wide, 25 below the cell's top, 60 high.
ALcdRect NarrowGauge(int x) { return {x + kNarrowCell / 4, kPageTop + 25, kNarrowCell / 2, 60}; }

// Centred by default; the envelope label is left-aligned and the start and end labels are
// right-aligned. Callers that need a different font height set it after this call, because this
// call sets kLabelFont.
void MakeCellLabel(AScreenText& label, int justification = LcdJustify::kHorizontallyCentred) {
  label.SetJustification(justification);
  label.SetFillColour(AKitScreen::kPanelColour);
  label.SetTextColour(AKitScreen::kLabelText);
  label.SetFontHeight(AKitScreen::kLabelFont);
}

// Every cell gets a bevel; filler_ gets its bevel separately.
void MakeCell(AScreenRect& cell) { cell.SetBevel(true); }

// Every gauge made here shows a handle. The velocity gauge is set up by hand instead: it gets an
// orientation and a colour but no handle call.
void MakeGauge(AScreenGauge& gauge, bool bipolar, int orientation) {
  gauge.SetHandle(true);
  gauge.SetBipolar(bipolar);
  gauge.SetOrientation(orientation);
}

// Velocity cell: the gauge starts at the cell's middle, a third of it wide, right under the label.
constexpr ALcdRect kVelocityCell{51, kPageTop, 50, kPageHeight};
// Starts at x 51 + 25 = 76 and y 81 + 20 = 101. Its width is 50 / 3 = 16 in integer division, and
// its height is 90 - 20 = 70.
constexpr ALcdRect kVelocityGauge{kVelocityCell.x + kVelocityCell.width / 2, kPageTop + kCellLabelHeight,
                                  kVelocityCell.width / 3, 90 - kCellLabelHeight};
// Used as both the row height and the font height of the start and end labels.
constexpr int kSmallLabelHeight = 10;

}  // namespace

// Each widget is built with its bounds, text and parent. Sub-pages 0, 1 and 3 reuse the same
// columns from x 51 on, so their cells overlap. Only the shown sub-page may be drawn or
// hit-tested.
AEditKitScreen::AEditKitScreen()
    : nameField_({80, 0, kNameWidth, kHeaderHeight}, "<none>", this),
      padLabel_({0, 29, 40, 28}, "Pad", this),
      padNumber_({40, 29, 40, 28}, "no pad", this),
      sampleLabel_({81, 29, 60, 28}, "Sample ", this),
      sampleName_({141, 29, kWidth - 141, 28}, "no sound ", this),
      bankLabel_({0, 57, 50, 24}, "Bank", this),
      bankNumber_({50, 57, 30, 24}, "0", this),
      groupLabel_({81, 57, 60, 24}, "Group", this),
      groupName_({141, 57, kWidth - 141, 24}, "no group", this),
      pageFrame_({0, kPageTop, kWidth, kPageHeight}, this, kPanelColour),
      layerBox_({0, kPageTop, 50, kPageHeight}, &pageFrame_, kLabelFill),
      layerLabel_({0, kPageTop, 50, 20}, "Layer", LcdJustify::kHorizontallyCentred, &layerBox_),
      layerNumber_({12, 106, 25, 40}, "-1", LcdJustify::kHorizontallyCentred, &layerBox_),
      pagePanel_({51, kPageTop, kWidth - 50, kPageHeight}, &pageFrame_, LcdColour::kBlack),
      volumeCell_(Cell(51, kNarrowCell), &pagePanel_, kPanelColour),
      volumeLabel_(CellLabel(51, kNarrowCell), "Volume", &pagePanel_),
      volumeGauge_(NarrowGauge(51), true, &volumeCell_),
      panCell_(Cell(112, kPanCell), &pagePanel_, kPanelColour),
      panLabel_(CellLabel(112, kPanCell), "Pan", &pagePanel_),
      panGauge_({112 + kPanCell / 8, kPageTop + 40, kPanCell * 6 / 8, 30}, true, &panCell_),
      pitchCell_(Cell(193, kNarrowCell), &pagePanel_, kPanelColour),
      pitchLabel_(CellLabel(193, kNarrowCell), "Pitch", &pagePanel_),
      pitchGauge_(NarrowGauge(193), true, &pitchCell_),
      cutoffCell_(Cell(254, kNarrowCell), &pagePanel_, kPanelColour),
      cutoffLabel_(CellLabel(254, kNarrowCell), "Cutoff", &cutoffCell_),
      cutoffGauge_(NarrowGauge(254), true, &cutoffCell_),
      resonanceCell_(Cell(315, kNarrowCell), &pagePanel_, kPanelColour),
      resonanceLabel_(CellLabel(315, kNarrowCell), "Res", &resonanceCell_),
      resonanceGauge_(NarrowGauge(315), true, &resonanceCell_),
      filler_(Cell(376, kWidth - 376), &pagePanel_, kPanelColour),
      delayCell_(Cell(51, kNarrowCell), &pagePanel_, kPanelColour),
      delayLabel_(CellLabel(51, kNarrowCell), "Delay", &pagePanel_),
      delayGauge_(NarrowGauge(51), true, &delayCell_),
      verbCell_(Cell(112, kNarrowCell), &pagePanel_, kPanelColour),
      verbLabel_(CellLabel(112, kNarrowCell), "Verb", &pagePanel_),
      verbGauge_(NarrowGauge(112), true, &verbCell_),
      envelopeCell_(Cell(173, kWidth - 173), &pagePanel_, kPanelColour),
      envelopeLabel_(CellLabel(173, kWidth - 173), "Volume ADSR", &pagePanel_),
      envelope_({173 + 2, kPageTop + kCellLabelHeight + 2, kWidth - 173 - 4, kPageHeight - kCellLabelHeight - 12},
                &envelopeCell_),
      waveform_({51, kPageTop, kWidth - 51, kPageHeight}, &pagePanel_),
      velocityCell_(kVelocityCell, &pagePanel_, kPanelColour),
      velocityLabel_({kVelocityCell.x, kPageTop, kVelocityCell.width, kCellLabelHeight}, "Velocity", &pagePanel_),
      velocityGauge_(kVelocityGauge, true, &pagePanel_),
      startLabel_({kVelocityCell.x, kVelocityGauge.y + kVelocityGauge.height - kSmallLabelHeight, 25,
                   kSmallLabelHeight},
                  "start", LcdJustify::kRight, &pagePanel_),
      endLabel_({kVelocityCell.x, kVelocityGauge.y, 25, kSmallLabelHeight}, "end", LcdJustify::kRight, this),
      velocityBars_({102, kPageTop, kWidth - 102, kPageHeight}, &pagePanel_) {
  // The LCD lock is held for all of the configuration below and is released when the constructor
  // returns.
  const ALcdLock lock;
  SetTitle(kTitle);
  // The name field sits at x 80 inside the header band.
  GetHeader().SetStorageNameShown(false);

  // Opaque and filled with the header's own colour, so the field paints over the header behind it.
  nameField_.SetOpaque(true);
  nameField_.SetFillColour(GetHeader().GetFillColour());
  nameField_.SetFontHeight(kValueFont);
  for (AScreenText* label : {&padLabel_, &sampleLabel_, &bankLabel_, &groupLabel_}) MakeLabel(*label);
  MakeValue(padNumber_, 20);
  for (AScreenText* value : {&sampleName_, &bankNumber_, &groupName_}) MakeValue(*value);

  // The layer box and its number use the panel scheme by hand instead of going through
  // MakeCellLabel.
  layerBox_.SetBevel(true);
  layerLabel_.SetFillColour(kLabelFill);
  layerLabel_.SetTextColour(kLabelText);
  layerLabel_.SetFontHeight(kLabelFont);
  layerNumber_.SetOpaque(true);
  layerNumber_.SetFillColour(LcdColour::kBlack);
  layerNumber_.SetFontHeight(kValueFont);

  // The nine cells of the four sub-pages; the filler is bevelled further down on its own.
  for (AScreenRect* cell : {&volumeCell_, &panCell_, &pitchCell_, &cutoffCell_, &resonanceCell_, &delayCell_,
                            &verbCell_, &envelopeCell_, &velocityCell_})
    MakeCell(*cell);
  for (AScreenText* label :
       {&volumeLabel_, &panLabel_, &pitchLabel_, &cutoffLabel_, &resonanceLabel_, &delayLabel_, &verbLabel_})
    MakeCellLabel(*label);
  // The ADSR label is the only cell label that is left-justified.
  MakeCellLabel(envelopeLabel_, LcdJustify::kLeft);
  // Pan and pitch are bipolar because their middle value is the neutral point: a pitch of 0
  // semitones maps to 0.5 in SetPitch.
  MakeGauge(volumeGauge_, false, AScreenGauge::kVertical);
  MakeGauge(panGauge_, true, AScreenGauge::kHorizontal);
  MakeGauge(pitchGauge_, true, AScreenGauge::kVertical);
  MakeGauge(cutoffGauge_, false, AScreenGauge::kVertical);
  MakeGauge(resonanceGauge_, false, AScreenGauge::kVertical);
  filler_.SetBevel(true);
  MakeGauge(delayGauge_, false, AScreenGauge::kVertical);
  MakeGauge(verbGauge_, false, AScreenGauge::kVertical);
  envelope_.SetOpaque(true);
  envelope_.SetFillColour(kLabelFill);

  waveform_.SetOpaque(true);
  waveform_.SetFillColour(kPanelColour);

  // The font height must be set after MakeCellLabel, which would otherwise leave it at kLabelFont.
  MakeCellLabel(velocityLabel_);
  velocityLabel_.SetFontHeight(12);
  velocityGauge_.SetOrientation(AScreenGauge::kVertical);
  velocityGauge_.SetColour(kVelocityColour);
  // Same order rule here: MakeCellLabel runs first, then the font height and, for the end label,
  // the text colour are overridden.
  MakeCellLabel(startLabel_, LcdJustify::kRight);
  startLabel_.SetFontHeight(kSmallLabelHeight);
  MakeCellLabel(endLabel_, LcdJustify::kRight);
  endLabel_.SetTextColour(11);
  endLabel_.SetFontHeight(kSmallLabelHeight);
  velocityBars_.SetOpaque(true);
  velocityBars_.SetFillColour(kPanelColour);
  velocityBars_.SetBevel(true);
  // Each bar starts at full value; ResetVelocityBars returns them to this state and also resets
  // their colours.
  for (int bar = 0; bar < AGaugePanel::kGaugeCount; ++bar) velocityBars_.SetGaugeValue(bar, 1.0f);

  // Each inner list is a stack drawn together, lowest first. The filler stands alone and covers
  // the panel to the right of the resonance cell.
  groups_[0] = {{&volumeCell_, &volumeLabel_, &volumeGauge_},
                {&panCell_, &panLabel_, &panGauge_},
                {&pitchCell_, &pitchLabel_, &pitchGauge_},
                {&cutoffCell_, &cutoffLabel_, &cutoffGauge_},
                {&resonanceCell_, &resonanceLabel_, &resonanceGauge_},
                {&filler_}};
  groups_[1] = {{&delayCell_, &delayLabel_, &delayGauge_},
                {&verbCell_, &verbLabel_, &verbGauge_},
                {&envelopeCell_, &envelopeLabel_, &envelope_}};
  groups_[2] = {{&waveform_}};
  groups_[3] = {{&velocityCell_, &velocityLabel_, &velocityGauge_, &startLabel_, &endLabel_}, {&velocityBars_}};
  // pages_ is the flattened form of groups_ in the same drawing order. GetPageWidgets, the repaint
  // in Paint and SetPage all use it.
  for (int page = 0; page < kPageCount; ++page)
    for (const AWidgetList& group : groups_[page]) pages_[page].insert(pages_[page].end(), group.begin(), group.end());
  // Only page_, which starts at kInitialPage (1), accepts touches; the other three sub-pages stay
  // inert until SetPage.
  for (int page = 0; page < kPageCount; ++page) SetWidgetsHitTestable(pages_[page], page == page_);
}

// Out of range, it returns a shared empty list, so callers can loop over the result for any page
// number without checking it first.
const AWidgetList& AEditKitScreen::GetPageWidgets(int page) const {
  static const AWidgetList none;
  return page >= 0 && page < kPageCount ? pages_[static_cast<std::size_t>(page)] : none;
}

// BeginDraw reports whether the canvas was cleared; in that case every stack is drawn in full.
void AEditKitScreen::Paint(ALcdCanvas& canvas) {
  const bool cleared = BeginDraw(canvas);
  DrawStacked(canvas, {&GetHeader(), &nameField_}, cleared);
  for (AScreenWidget* field : std::initializer_list<AScreenWidget*>{
           &padLabel_, &padNumber_, &sampleLabel_, &sampleName_, &bankLabel_, &bankNumber_, &groupLabel_, &groupName_})
    DrawStacked(canvas, {field}, cleared);
  DrawStacked(canvas, {&layerBox_, &layerLabel_, &layerNumber_}, cleared);
  // A dirty panel is painted again over the sub-page, so the sub-page groups must then be forced
  // too, or the panel would hide them.
  const bool panelAgain = cleared || pagePanel_.IsDirty();
  DrawStacked(canvas, {&pagePanel_}, panelAgain);
  // For a page outside 0..3, only the panel is drawn and no sub-page widgets are.
  const bool shown = page_ >= 0 && page_ < kPageCount;
  if (shown)
    for (const AWidgetList& group : groups_[static_cast<std::size_t>(page_)]) DrawStacked(canvas, group, panelAgain);
  // The lower edge of the page lies over the band that BeginDraw has just drawn.
  AWidgetList overBand = {&layerBox_, &layerLabel_, &layerNumber_, &pagePanel_};
  const AWidgetList& pageWidgets = GetPageWidgets(page_);
  overBand.insert(overBand.end(), pageWidgets.begin(), pageWidgets.end());
  // Redraws just the soft key separator rectangle for these widgets, so that their lower edge ends
  // up above the band.
  RepaintInside(canvas, {SoftKeySeparatorBounds()}, overBand);
  EndDraw(canvas);
}

// Name, pad, group, sample, layer: the set of fields that SelectOneField keeps mutually exclusive.
std::array<AScreenText*, 5> AEditKitScreen::Fields() {
  return {&nameField_, &padNumber_, &groupName_, &sampleName_, &layerNumber_};
}

// Deselecting touches only this field. Selecting it clears the other four and passes -1 up. For
// example, SelectPadField(true) leaves only padNumber_ selected and then calls SelectField(-1).
void AEditKitScreen::SelectOneField(AScreenText& field, bool selected) {
  if (!selected) {
    field.SetSelected(false);
    return;
  }
  for (AScreenText* other : Fields()) other->SetSelected(other == &field);
  // A negative index skips SelectField's deselect loop. Those calls pass false, which returns
  // above, so there is no recursion either way.
  SelectField(-1);
}

// A soft key index of 0 or more first clears all five text fields through their false branch.
void AEditKitScreen::SelectField(int index) {
  if (index >= 0) {
    SelectNameField(false);
    SelectPadField(false);
    SelectGroupField(false);
    SelectSampleField(false);
    SelectLayerField(false);
  }
  AScreen::SelectField(index);
}

void AEditKitScreen::SetName(const std::string& name) { nameField_.SetText(name); }

void AEditKitScreen::SetPadInfo(const std::string& pad, const std::string& group, const std::string& sample,
                                bool sampleValid, const std::string& layer) {
  padNumber_.SetText(pad);
  groupName_.SetText(group);
  sampleName_.SetText(sample);
  // A sample flagged as invalid is shown in kInvalidSampleColour instead of white.
  sampleName_.SetTextColour(sampleValid ? LcdColour::kWhite : kInvalidSampleColour);
  layerNumber_.SetText(layer);
}

void AEditKitScreen::SetBankNumber(int bank) { SetNumberText(bankNumber_, bank); }

void AEditKitScreen::SelectNameField(bool selected) { SelectOneField(nameField_, selected); }
void AEditKitScreen::SelectPadField(bool selected) { SelectOneField(padNumber_, selected); }
void AEditKitScreen::SelectGroupField(bool selected) { SelectOneField(groupName_, selected); }
void AEditKitScreen::SelectSampleField(bool selected) { SelectOneField(sampleName_, selected); }
void AEditKitScreen::SelectLayerField(bool selected) { SelectOneField(layerNumber_, selected); }

void AEditKitScreen::SetNameFieldId(std::int32_t id) { MakeFieldId(nameField_, id); }
void AEditKitScreen::SetPadFieldId(std::int32_t id) { MakeFieldId(padNumber_, id); }
void AEditKitScreen::SetGroupFieldId(std::int32_t id) { MakeFieldId(groupName_, id); }
void AEditKitScreen::SetSampleFieldId(std::int32_t id) { MakeFieldId(sampleName_, id); }
void AEditKitScreen::SetLayerFieldId(std::int32_t id) { MakeFieldId(layerNumber_, id); }

// The name is set before the lock is taken; only the id change happens under the LCD lock.
void AEditKitScreen::NameControl(AScreenControl& control, const std::string& name, std::int32_t id) {
  control.SetName(name);
  const ALcdLock lock;
  control.SetId(id);
}

void AEditKitScreen::SetVolumeControl(const std::string& name, std::int32_t id) { NameControl(volumeGauge_, name, id); }
void AEditKitScreen::SetPanControl(const std::string& name, std::int32_t id) { NameControl(panGauge_, name, id); }
void AEditKitScreen::SetPitchControl(const std::string& name, std::int32_t id) { NameControl(pitchGauge_, name, id); }
void AEditKitScreen::SetCutoffControl(const std::string& name, std::int32_t id) { NameControl(cutoffGauge_, name, id); }
void AEditKitScreen::SetResonanceControl(const std::string& name, std::int32_t id) {
  NameControl(resonanceGauge_, name, id);
}
void AEditKitScreen::SetDelaySendControl(const std::string& name, std::int32_t id) {
  NameControl(delayGauge_, name, id);
}
void AEditKitScreen::SetVerbSendControl(const std::string& name, std::int32_t id) { NameControl(verbGauge_, name, id); }

// As in NameControl, the id is set under the LCD lock.
void AEditKitScreen::SetWaveDisplayId(std::int32_t id) {
  const ALcdLock lock;
  waveform_.SetId(id);
}

// The listener is added to eight controls; the velocity gauge and the velocity bars are not among
// them.
void AEditKitScreen::AddControlListener(AScreenControlListener* listener) {
  for (AScreenControl* control : std::initializer_list<AScreenControl*>{
           &volumeGauge_, &panGauge_, &pitchGauge_, &cutoffGauge_, &resonanceGauge_, &delayGauge_, &verbGauge_,
           &waveform_})
    control->AddListener(listener);
}

void AEditKitScreen::SetVolume(float value) { volumeGauge_.SetValue(value); }
void AEditKitScreen::SetPan(float value) { panGauge_.SetValue(value); }
// Maps -24..24 semitones onto 0..1. For example, -24 gives 0, 0 gives 0.5, 12 gives 0.75 and 24
// gives 1.
void AEditKitScreen::SetPitch(float semitones) { pitchGauge_.SetValue((semitones + 24.0f) / 48.0f); }
void AEditKitScreen::SetCutoff(float value) { cutoffGauge_.SetValue(value); }
void AEditKitScreen::SetResonance(float value) { resonanceGauge_.SetValue(value); }
void AEditKitScreen::SetDelaySend(float value) { delayGauge_.SetValue(value); }
void AEditKitScreen::SetVerbSend(float value) { verbGauge_.SetValue(value); }
void AEditKitScreen::SetAttack(float value) { envelope_.SetAttack(value); }
void AEditKitScreen::SetDecay(float value) { envelope_.SetDecay(value); }
void AEditKitScreen::SetSustain(float value) { envelope_.SetSustain(value); }
void AEditKitScreen::SetRelease(float value) { envelope_.SetRelease(value); }

void AEditKitScreen::SetVelocityGauge(float start, float end) { velocityGauge_.SetSpan(start, end); }

// The bar gets the velocity colour together with its span; ResetVelocityBars undoes both.
void AEditKitScreen::SetVelocityBarRange(int bar, float start, float end) {
  velocityBars_.SetGaugeSpan(bar, start, end);
  velocityBars_.SetGaugeColour(bar, kVelocityColour);
}

// Restores the state the constructor sets up: every bar at 1.0, plus the default colours.
void AEditKitScreen::ResetVelocityBars() {
  velocityBars_.SetAllGaugeValues(1.0f);
  velocityBars_.ResetGaugeColours();
}

// The sample pointer is moved into the waveform display rather than copied here.
void AEditKitScreen::SetWaveformSample(SoundCore::SamplePtr sample) { waveform_.SetSample(std::move(sample)); }
void AEditKitScreen::ClearWaveform() { waveform_.ClearSample(); }
void AEditKitScreen::RefreshWaveform() { waveform_.Refresh(); }

// The page number and the hit-testability change together under the lock, so a touch never sees a
// page whose widgets disagree with page_.
void AEditKitScreen::SetPage(int page) {
  {
    const ALcdLock lock;
    page_ = page;
    for (int other = 0; other < kPageCount; ++other) SetWidgetsHitTestable(pages_[other], other == page);
  }
  // Invalidating the panel makes Paint's panelAgain true, which forces the new sub-page's groups
  // to be drawn over it. For a page outside 0..3, the widget list is empty, only the panel is
  // redrawn, and no widget accepts touches.
  pagePanel_.Invalidate();
  for (AScreenWidget* widget : GetPageWidgets(page)) widget->Invalidate();
}
