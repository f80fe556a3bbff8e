// The sample mode's pages: layouts, setters and selection.
#include "lcd/screens/ASampleScreens.h"

#include <utility>
#include <vector>

#include "core/AUtilities.h"
#include "lcd/ALayeredDrawing.h"
#include "lcd/ALcdLock.h"

namespace {

constexpr int kBox = LcdColour::kDarkBlue;            // 7: boxes and fields
constexpr int kLabelText = LcdColour::kPaleGreyBlue;  // 18: labels
constexpr int kHeaderFill = LcdColour::kBlack;        // 1: the header bar
constexpr int kGaugeColour = LcdColour::kMidBlue;     // 5
constexpr int kWaveFill = LcdColour::kSlateBlue;      // 9
constexpr int kLeft = LcdJustify::kLeft;
constexpr int kCentred = LcdJustify::kCentred;
constexpr int kHCentred = LcdJustify::kHorizontallyCentred;
// Sentinel for TextLook's fill and textColour: Apply skips the colour setter when it sees this, so
// the widget keeps whatever colour it already has.
constexpr int kUnchanged = -1;

// A text's appearance as the layout tables give it.
struct TextLook {
  // Font height passed to SetFontHeight; it has no default, so every layout entry must give it,
  // while the other members fall back to the defaults below.
  int font;
  int fill = kUnchanged;
  bool opaque = false;
  bool bevel = false;
  int textColour = kUnchanged;
};

// Font, opaque and bevel are always written, so an entry that leaves them out turns them off. The
// two colours are written only when not kUnchanged. Example: {14, kUnchanged, false, false,
// kLabelText} sets font 14, keeps the fill, clears opaque and bevel and sets the label text
// colour.
void Apply(AScreenText& text, const TextLook& look) {
  text.SetFontHeight(look.font);
  if (look.fill != kUnchanged) text.SetFillColour(look.fill);
  text.SetOpaque(look.opaque);
  text.SetBevel(look.bevel);
  if (look.textColour != kUnchanged) text.SetTextColour(look.textColour);
}

// The sample's name in the header bar, right of the title.
constexpr ALcdRect kHeaderNameBounds{80, 0, 376, 29};
// Font 18 on the black header fill, opaque and without bevel; the text colour is left as it is.
// The record, edit and trim pages share it for the name shown in the header bar.
constexpr TextLook kHeaderName{18, kHeaderFill, true};

// Every gauge gets the same colour. The handle flag is true for the record page's input and send
// gauges and false for its time bar, which only shows a value.
void SetUpGauge(AScreenGauge& gauge, int orientation, bool handle) {
  gauge.SetOrientation(orientation);
  gauge.SetHandle(handle);
  gauge.SetColour(kGaugeColour);
}

// Interactive is false on the edit page and true on the trim page; the fill, bevel and opacity are
// the same on both.
void SetUpWave(AWaveDisplay& wave, bool interactive) {
  wave.SetBevel(true);
  wave.SetFillColour(kWaveFill);
  wave.SetOpaque(true);
  wave.SetInteractive(interactive);
}

// The storage name is only switched off, never on, so a page that passes true keeps the header's
// own setting. Only the audition page passes true.
void SetUpHeader(ASampleScreen& screen, const char* title, bool storageShown) {
  screen.SetTitle(title);
  screen.SetModeIcon(ASampleScreen::kModeIcon);
  if (!storageShown) screen.GetHeader().SetStorageNameShown(false);
}

// Takes the LCD lock itself, so the record page's Set...Control methods need no lock of their own.
void SetControl(AScreenControl& control, const std::string& name, int id) {
  const ALcdLock lock;
  control.SetName(name);
  control.SetId(id);
}

}  // namespace

// --- ASampleScreen ------------------------------------------------------------------------------

ASampleScreen::ASampleScreen() : AScreenHeaderMixin(GetLcdSize().width, this) {}

// Empty defaults let the sample mode call any setter on any page; only the pages that show the
// item override it, and the others ignore the value.
void ASampleScreen::SetMeterLevels(float, float, float, float) {}
void ASampleScreen::SetInputGainValue(float) {}
void ASampleScreen::SetFreakSendValue(float) {}
void ASampleScreen::SetDelaySendValue(float) {}
void ASampleScreen::SetVerbSendValue(float) {}
void ASampleScreen::SetAvailableTimeText(const std::string&) {}
void ASampleScreen::SetAvailableTimeValue(float) {}
void ASampleScreen::SetSample(SoundCore::SamplePtr) {}
void ASampleScreen::RefreshWave() {}
void ASampleScreen::SetViewMode(int) {}
void ASampleScreen::SetPointTexts(const std::string&, const std::string&) {}
void ASampleScreen::SetLoopMarkers(int, int) {}

void ASampleScreen::PaintWidgets(ALcdCanvas& canvas, const AWidgetList& widgets) {
  // The lowest boxes reach over the band above the soft keys, which BeginDraw draws on every paint, and
  // over the keys' title strip: where those were drawn again, so are the widgets there.
  std::vector<ALcdRect> drawnBefore = AreasBeginDrawDrawsOver();
  const bool cleared = BeginDraw(canvas);
  // The areas are gathered before BeginDraw runs and moved in, since PaintWidgets has no further
  // use for them. The cleared flag tells DrawLayered whether everything has to be drawn again.
  DrawLayered(canvas, widgets, std::move(drawnBefore), cleared);
  EndDraw(canvas);
}

// --- AAuditionSampleScreen --------------------------------------------------------------------

AAuditionSampleScreen::AAuditionSampleScreen()
    : name_({0, 29, 500, 45}, kNoSample, kLeft, this),
      box_({0, 74, 500, 133}, this, kBox),
      groupLabel_({0, 75, 50, 45}, "Group", kLeft, &box_),
      groupIcon_({50, 75, 29, 45}, "", this),
      groupName_({84, 75, 416, 45}, kNoGroup, kLeft, &box_),
      selectable_{&name_, &groupName_} {
  // The widgets are set up under the LCD lock because painting reads them on the GUI thread.
  const ALcdLock lock;
  SetAllSoftKeysLabelOnly(true);
  // The name field is the large one on this page: font 24, box fill, opaque and bevelled.
  Apply(name_, {24, kBox, true, true});
  box_.SetBevel(true);
  Apply(groupLabel_, {14, kUnchanged, false, false, kLabelText});
  groupIcon_.SetOpaque(true);
  groupIcon_.SetFillColour(kBox);
  Apply(groupName_, {18, kBox, true});
  // The only page that passes true for the storage name; the other three hide it.
  SetUpHeader(*this, kTitle, true);
}

void AAuditionSampleScreen::SetName(const std::string& text) { name_.SetText(text); }

// The group name and the icon change under one lock, so a paint never sees one without the other.
// The icon image is chosen by ToLower of the same text.
void AAuditionSampleScreen::SetGroup(const std::string& text) {
  const ALcdLock lock;
  groupName_.SetText(text);
  groupIcon_.SetImage(ToLower(text));
}

// Selecting first clears any current field, then hands the name to SelectOnlyWidget over the name
// and group fields. Deselecting touches only the name.
void AAuditionSampleScreen::SelectName(bool on) {
  const ALcdLock lock;
  if (on) {
    SelectField(-1);
    SelectOnlyWidget(selectable_, &name_);
  } else {
    name_.SetSelected(false);
  }
}

// Mirrors SelectName, with the group name field as the widget to select.
void AAuditionSampleScreen::SelectGroup(bool on) {
  const ALcdLock lock;
  if (on) {
    SelectField(-1);
    SelectOnlyWidget(selectable_, &groupName_);
  } else {
    groupName_.SetSelected(false);
  }
}

// A real id first clears the current field through this same override. The recursion stops because
// -1 fails the test, and then the base class selects the id.
void AAuditionSampleScreen::SelectField(int id) {
  if (id >= 0) SelectField(-1);
  AScreen::SelectField(id);
}

// The group name field carries the info field's id, so that field is the one SelectField can
// select on this page.
void AAuditionSampleScreen::SetInfoFieldId(int id) {
  const ALcdLock lock;
  groupName_.SetId(id);
}

void AAuditionSampleScreen::Paint(ALcdCanvas& canvas) {
  // Lowest first: the box is drawn before the label and group name placed inside it, and the icon
  // comes last.
  PaintWidgets(canvas, {&GetHeader(), &box_, &groupLabel_, &name_, &groupName_, &groupIcon_});
}

// --- ARecordSampleScreen ----------------------------------------------------------------------

ARecordSampleScreen::ARecordSampleScreen()
    : name_(kHeaderNameBounds, kNoSample, kLeft, this),
      box1_({0, 29, 40, 152}, this, kBox),
      box2_({40, 29, 40, 152}, this, kBox),
      inputGain_({6, 49, 32, 127}, true, &box1_),
      inLabel_({6, 29, 32, 25}, "IN", kHCentred, this),
      meter_({42, 49, 32, 127}, this),
      lrLabel_({42, 29, 32, 25}, " L  R", kHCentred, this),
      lengthLabel_({81, 29, 50, 44}, "Length", kLeft, this),
      lengthValue_({131, 29, 369, 44}, "0.00s", kLeft, this),
      box4_({81, 73, 140, 108}, this, kBox),
      freak_({91, 93, 25, 83}, true, &box4_),
      freakLabel_({81, 73, 46, 20}, "Freak", kHCentred, this),
      delay_({138, 93, 25, 83}, true, &box4_),
      delayLabel_({127, 73, 46, 20}, "Delay", kHCentred, this),
      verb_({185, 93, 25, 83}, true, &box4_),
      verbLabel_({173, 73, 46, 20}, "Verb", kHCentred, this),
      box5_({222, 73, 278, 108}, this, kBox),
      timeLabel_({227, 88, 100, 20}, "Time", kLeft, &box5_),
      availableLabel_({227, 108, 100, 20}, "Available", kLeft, &box5_),
      timeValue_({222, 133, 278, 25}, "0:00:00.0", kHCentred, &box5_),
      timeBar_({227, 163, 268, 15}, true, &box5_),
      selectable_{&name_} {
  const ALcdLock lock;
  Apply(name_, kHeaderName);
  box1_.SetBevel(true);
  box2_.SetBevel(true);
  SetUpGauge(inputGain_, AScreenGauge::kVertical, true);
  Apply(inLabel_, {12, kUnchanged, false, true, kLabelText});
  meter_.SetOpaque(true);
  meter_.SetColour(kGaugeColour);
  // The meter's scale runs from kMeterFloorDb to kMeterTopDb, that is -60 to -9 dB.
  meter_.SetRange(kMeterFloorDb, kMeterTopDb);
  Apply(lrLabel_, {12, kUnchanged, false, true, kLabelText});
  Apply(lengthLabel_, {14, kBox, true, true, kLabelText});
  Apply(lengthValue_, {24, kBox, true, true});
  box4_.SetBevel(true);
  // The three send gauges are set up like the input gauge; their labels get only the font, so the
  // text's other look is left unchanged.
  for (AScreenGauge* gauge : {&freak_, &delay_, &verb_}) SetUpGauge(*gauge, AScreenGauge::kVertical, true);
  for (AScreenText* label : {&freakLabel_, &delayLabel_, &verbLabel_}) label->SetFontHeight(14);
  box5_.SetBevel(true);
  Apply(timeLabel_, {14, kUnchanged, false, false, kLabelText});
  Apply(availableLabel_, {14, kUnchanged, false, false, kLabelText});
  Apply(timeValue_, {18, kBox, true});
  // Horizontal and without a handle: the time bar only shows the time left.
  SetUpGauge(timeBar_, AScreenGauge::kHorizontal, false);
  SetUpHeader(*this, kTitle, false);
}

void ARecordSampleScreen::SetName(const std::string& text) { name_.SetText(text); }

void ARecordSampleScreen::SetLengthText(const std::string& text) { lengthValue_.SetText(text); }

// This page has no group widget, so the name is selected directly instead of through
// SelectOnlyWidget.
void ARecordSampleScreen::SelectName(bool on) {
  const ALcdLock lock;
  if (on) {
    SelectField(-1);
    name_.SetSelected(true);
  } else {
    name_.SetSelected(false);
  }
}

// Only clears the field selection; there is nothing here to mark as selected.
void ARecordSampleScreen::SelectGroup(bool on) {
  if (on) SelectField(-1);
}

// Passing nullptr to SelectOnlyWidget leaves none of selectable_, which holds only the name,
// marked as selected. So choosing a field here also clears the name's highlight.
void ARecordSampleScreen::SelectField(int id) {
  const ALcdLock lock;
  if (id >= 0) {
    SelectField(-1);
    SelectOnlyWidget(selectable_, nullptr);
  }
  AScreen::SelectField(id);
}

void ARecordSampleScreen::SetMeterLevels(float left, float right, float leftPeak, float rightPeak) {
  meter_.SetLevels(left, right, leftPeak, rightPeak);
}

void ARecordSampleScreen::SetInputGainValue(float value) { inputGain_.SetValue(value); }
void ARecordSampleScreen::SetFreakSendValue(float value) { freak_.SetValue(value); }
void ARecordSampleScreen::SetDelaySendValue(float value) { delay_.SetValue(value); }
void ARecordSampleScreen::SetVerbSendValue(float value) { verb_.SetValue(value); }
void ARecordSampleScreen::SetAvailableTimeText(const std::string& text) { timeValue_.SetText(text); }
void ARecordSampleScreen::SetAvailableTimeValue(float value) { timeBar_.SetValue(value); }

// The listener hears only the four gauges with handles; the time bar is not added.
void ARecordSampleScreen::AddControlListener(AScreenControlListener* listener) {
  for (AScreenGauge* gauge : {&inputGain_, &freak_, &delay_, &verb_}) gauge->AddListener(listener);
}

void ARecordSampleScreen::SetInputGainControl(const std::string& name, int id) {
  SetControl(inputGain_, name, id);
}
void ARecordSampleScreen::SetFreakSendControl(const std::string& name, int id) {
  SetControl(freak_, name, id);
}
void ARecordSampleScreen::SetDelaySendControl(const std::string& name, int id) {
  SetControl(delay_, name, id);
}
void ARecordSampleScreen::SetVerbSendControl(const std::string& name, int id) { SetControl(verb_, name, id); }

void ARecordSampleScreen::Paint(ALcdCanvas& canvas) {
  // Each box comes before the gauges and labels it holds, so those are drawn over it.
  PaintWidgets(canvas, {&GetHeader(), &name_,           &box1_,        &inLabel_,     &inputGain_, &box2_,
                        &meter_,      &lrLabel_,        &lengthLabel_, &lengthValue_, &box4_,      &freak_,
                        &freakLabel_, &delay_,          &delayLabel_,  &verb_,        &verbLabel_, &box5_,
                        &timeLabel_,  &availableLabel_, &timeValue_,   &timeBar_});
}

// --- AEditSampleScreen ------------------------------------------------------------------------

AEditSampleScreen::AEditSampleScreen()
    : name_(kHeaderNameBounds, kNoSample, kLeft, this),
      groupLabel_({0, 29, 50, 30}, "Group", kLeft, this),
      groupIcon_({50, 29, 29, 30}, "", this),
      groupName_({79, 29, 421, 30}, kNoGroup, kLeft, this),
      wave_({0, 59, 500, 110}, this),
      box_({0, 169, 500, 37}, this, kBox),
      lengthLabel_({0, 170, 100, 36}, "Sample Length", kLeft, this),
      lengthValue_({100, 170, 400, 36}, "0.00s", kLeft, this) {
  const ALcdLock lock;
  SetAllSoftKeysLabelOnly(true);
  Apply(name_, kHeaderName);
  Apply(groupLabel_, {14, kBox, true, true, kLabelText});
  groupIcon_.SetBevel(true);
  groupIcon_.SetOpaque(true);
  groupIcon_.SetFillColour(kBox);
  Apply(groupName_, {18, kBox, true, true});
  // Not interactive here, unlike the trim page, so this page's wave has no draggable markers.
  SetUpWave(wave_, false);
  box_.SetBevel(true);
  Apply(lengthLabel_, {14, kBox, true, false, kLabelText});
  Apply(lengthValue_, {24, kBox, true});
  SetUpHeader(*this, kTitle, false);
}

void AEditSampleScreen::SetName(const std::string& text) { name_.SetText(text); }

// Only the shown text gets a leading space, and the icon key does not. Example: "Drums" is shown
// as " Drums" and the icon is chosen by ToLower("Drums").
void AEditSampleScreen::SetGroup(const std::string& text) {
  const ALcdLock lock;
  groupName_.SetText(" " + text);
  groupIcon_.SetImage(ToLower(text));
}

void AEditSampleScreen::SetLengthText(const std::string& text) { lengthValue_.SetText(text); }

// A field is cleared only when selecting; the name's highlight then follows on.
void AEditSampleScreen::SelectName(bool on) {
  const ALcdLock lock;
  if (on) SelectField(-1);
  name_.SetSelected(on);
}

// The group is never highlighted on this page; selecting it only clears the current field.
void AEditSampleScreen::SelectGroup(bool on) {
  if (on) SelectField(-1);
}

// Unlike the trim page, choosing a field here leaves the name's selection as it is.
void AEditSampleScreen::SelectField(int id) {
  if (id >= 0) SelectField(-1);
  AScreen::SelectField(id);
}

// The sample pointer is moved into the wave display.
void AEditSampleScreen::SetSample(SoundCore::SamplePtr sample) { wave_.SetSample(std::move(sample)); }

void AEditSampleScreen::SetLoopMarkers(int first, int second) { wave_.SetLoopMarkers(first, second); }

// Only the wave display reports to the listener.
void AEditSampleScreen::AddControlListener(AScreenControlListener* listener) { wave_.AddListener(listener); }

void AEditSampleScreen::SetWaveDisplayId(int id) {
  const ALcdLock lock;
  wave_.SetId(id);
}

void AEditSampleScreen::Paint(ALcdCanvas& canvas) {
  // The group name is drawn before its label and icon, which lie next to it.
  PaintWidgets(canvas, {&GetHeader(), &name_, &groupName_, &groupLabel_, &groupIcon_, &wave_, &box_,
                        &lengthLabel_, &lengthValue_});
}

// --- ATrimSampleScreen ------------------------------------------------------------------------

ATrimSampleScreen::ATrimSampleScreen()
    : name_(kHeaderNameBounds, kNoSample, kLeft, this),
      lengthLabel_({0, 29, 50, 35}, " Length", kLeft, this),
      lengthValue_({50, 29, 450, 35}, "0:00:00.00", kLeft, this),
      wave_({0, 64, 500, 85}, this),
      startLabel_({0, 149, 35, 32}, " Start", kHCentred, this),
      startValue_({36, 149, 120, 32}, "0:00:00.00", kHCentred, this),
      endLabel_({157, 149, 35, 32}, " End", kHCentred, this),
      endValue_({193, 149, 307, 32}, std::string(kEndIndent) + "0:00:00.00", kLeft, this) {
  const ALcdLock lock;
  Apply(name_, kHeaderName);
  Apply(lengthLabel_, {14, kBox, true, true, kLabelText});
  Apply(lengthValue_, {24, kBox, true, true});
  // Interactive, so the start and end markers can be dragged on this page.
  SetUpWave(wave_, true);
  Apply(startLabel_, {14, kBox, true, true, kLabelText});
  Apply(startValue_, {18, kBox, true, true});
  Apply(endLabel_, {14, kBox, true, true, kLabelText});
  Apply(endValue_, {18, kBox, true, true});
  SetUpHeader(*this, kTitle, false);
}

void ATrimSampleScreen::SetName(const std::string& text) { name_.SetText(text); }

void ATrimSampleScreen::SetLengthText(const std::string& text) { lengthValue_.SetText(text); }

void ATrimSampleScreen::SelectName(bool on) {
  const ALcdLock lock;
  if (on) SelectField(-1);
  name_.SetSelected(on);
}

// Choosing a field also clears the name's highlight, and it does so before clearing the current
// field.
void ATrimSampleScreen::SelectField(int id) {
  const ALcdLock lock;
  if (id >= 0) {
    name_.SetSelected(false);
    SelectField(-1);
  }
  AScreen::SelectField(id);
}

void ATrimSampleScreen::SetSample(SoundCore::SamplePtr sample) { wave_.SetSample(std::move(sample)); }

// Only this page refreshes its wave; elsewhere the call does nothing.
void ATrimSampleScreen::RefreshWave() { wave_.Refresh(); }

// The mode is passed straight to the wave display and is not checked here.
void ATrimSampleScreen::SetViewMode(int mode) { wave_.SetViewMode(mode); }

// Only the end text gets kEndIndent, to match the initial text set in the constructor. Example: an
// end of "0:00:01.50" is shown as "   0:00:01.50".
void ATrimSampleScreen::SetPointTexts(const std::string& start, const std::string& end) {
  const ALcdLock lock;
  startValue_.SetText(start);
  endValue_.SetText(kEndIndent + end);
}

void ATrimSampleScreen::SetLoopMarkers(int first, int second) { wave_.SetLoopMarkers(first, second); }

void ATrimSampleScreen::AddControlListener(AScreenControlListener* listener) { wave_.AddListener(listener); }

void ATrimSampleScreen::SetWaveDisplayId(int id) {
  const ALcdLock lock;
  wave_.SetId(id);
}

void ATrimSampleScreen::Paint(ALcdCanvas& canvas) {
  // Drawn in layout order from top to bottom; none of these widgets holds another, so the order
  // only matters where their bounds touch.
  PaintWidgets(canvas, {&GetHeader(), &name_, &lengthLabel_, &lengthValue_, &wave_, &startLabel_,
                        &startValue_, &endLabel_, &endValue_});
}
