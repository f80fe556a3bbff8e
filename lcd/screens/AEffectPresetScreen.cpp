/*
 * Draws the effect-preset pages. A shared base holds the preset name, the effect label and the
 * effect name, and each page builds its own panel beneath them. The audition page shows the bus
 * name and state in one box, beside framed pads and tracks boxes with small lights. The edit page
 * shows two parameter cells with vertical gauges and an on/off box. Selecting the preset or effect
 * field clears the soft keys and the other field, and selecting a soft key clears both fields.
 * Each page draws the upper widgets one by one and redraws its panel as a whole when the screen
 * was cleared or any panel widget is dirty, because shadow edges and separators cross widget
 * bounds.
 */
#include "lcd/screens/AEffectPresetScreen.h"

#include <cctype>
#include <vector>

#include "lcd/ALayeredDrawing.h"
#include "lcd/ALcdLock.h"

namespace {

constexpr int kPresetTop = AScreenHeader::kHeight;
constexpr int kEffectLabelWidth = 83;  // a sixth of the page
constexpr int kEffectLabelFontHeight = 16;
constexpr int kEffectNameFontHeight = 20;
constexpr int kBusStateFontHeight = 32;
constexpr int kBusStateBorder = 2;
// kBoxBorder frames the pads and tracks boxes. The words inside sit 2 px in from each box's left
// edge, e.g. the KIT word at x 8 in a box at x 6.
constexpr int kBoxBorder = 2;
constexpr int kLightBorder = 1;
constexpr int kPanelColour = LcdColour::kSlateBlue;
constexpr int kLightColour = LcdColour::kBlack;
constexpr int kBottomRight = LcdJustify::kBottom | LcdJustify::kRight;
constexpr int kCentredLeft = LcdJustify::kVerticallyCentred | LcdJustify::kLeft;
constexpr const char* kOn = "ON";
constexpr const char* kOff = "OFF";

// Reads the width from the LCD at run time. It is used for every full-width widget.
int PageWidth() { return GetLcdSize().width; }

// Audition page.
constexpr int kAuditionPresetHeight = 45;
constexpr int kAuditionPresetFont = 28;
constexpr int kAuditionEffectTop = 74;
constexpr int kAuditionEffectHeight = 24;
constexpr ALcdRect kAuditionBusState{178, 110, 137, 84};
constexpr ALcdRect kPadsBox{6, 117, 165, 27};
// The two words split the pads box: KIT runs from x 8 to 130 and PADS from 130 to 165, both inside
// the box's span of 6 to 171.
constexpr ALcdRect kKitWord{8, 119, 122, 23};
constexpr ALcdRect kPadsWord{130, 119, 35, 22};
// Each light starts at x = 171, where its box (6 + 165) ends, and sits near the box's vertical
// middle.
constexpr ALcdRect kPadsLight{171, 128, 8, 4};
constexpr ALcdRect kTracksBox{6, 157, 165, 27};
constexpr ALcdRect kPatternWord{8, 159, 110, 23};
constexpr ALcdRect kTracksWord{118, 159, 50, 22};
constexpr ALcdRect kTracksLight{171, 167, 8, 4};
constexpr int kWordFontHeight = 18;
constexpr int kSmallWordFontHeight = 12;
// The starting text has the same two-line form that the audition page's SetBusState writes: bus
// name, a newline, then ON or OFF.
constexpr const char* kFirstAuditionBusState = "FREAK\nOFF";

// Edit page.
constexpr int kEditPresetHeight = 36;
constexpr int kEditPresetFont = 24;
constexpr int kEditEffectTop = 65;
constexpr int kEditEffectHeight = 29;
constexpr int kEditPanelTop = 94;
constexpr int kEditPanelHeight = 86;
constexpr int kCellLabelHeight = 14;
constexpr int kCellLabelFontHeight = 14;
// The three cells meet at x = 100 and x = 205. Each gauge sits in its cell below the 14 px label,
// from y = 112 to 178.
constexpr ALcdRect kCellOne{0, kEditPanelTop, 100, kEditPanelHeight};
constexpr ALcdRect kCellTwo{100, kEditPanelTop, 105, kEditPanelHeight};
constexpr ALcdRect kGaugeOne{34, 112, 30, 66};
constexpr ALcdRect kGaugeTwo{137, 112, 30, 66};
// The edit page's bus box lies in the third cell, from x 222 to 301.
constexpr ALcdRect kEditBusState{222, 110, 79, 55};
constexpr int kGaugeFill = LcdColour::kBlack;
constexpr int kGaugeColour = LcdColour::kMidBlue;

// Applies one text style through a fixed series of setters. It is used for the name fields, the
// effect label and the cell labels.
void SetUpText(AScreenText& text, bool opaque, int fill, bool bevel, int fontHeight, int textColour) {
  text.SetOpaque(opaque);
  text.SetFillColour(fill);
  text.SetBevel(bevel);
  text.SetFontHeight(fontHeight);
  text.SetTextColour(textColour);
}

void SetUpFramedBox(AScreenRect& box, int thickness) {
  box.SetBorder(true, thickness);
  box.SetBorderColour(LcdColour::kBlack);
}

// Gauges are opaque, with a black fill behind a mid-blue value, vertical, and drawn with a handle.
void SetUpGauge(AScreenGauge& gauge) {
  gauge.SetOpaque(true);
  gauge.SetFillColour(kGaugeFill);
  gauge.SetColour(kGaugeColour);
  gauge.SetOrientation(AScreenGauge::kVertical);
  gauge.SetHandle(true);
}

}  // namespace

// --- both pages ---------------------------------------------------------------------------------

AEffectPresetScreen::AEffectPresetScreen(int presetHeight, int presetFontHeight, int effectTop,
                                         int effectHeight)
    : AScreenHeaderMixin(PageWidth(), this),
      presetName_({0, kPresetTop, PageWidth(), presetHeight}, kNoPreset, kCentredLeft, this),
      effectLabel_({0, effectTop, kEffectLabelWidth, effectHeight}, kEffectLabel,
                   LcdJustify::kHorizontallyCentred, this),
      effectName_({kEffectLabelWidth, effectTop, PageWidth() - kEffectLabelWidth, effectHeight}, kNoEffect,
                  LcdJustify::kLeft, this) {
  // The preset name spans the page under the header. The effect label takes the first 83 px of the
  // effect row and the effect name takes the rest. Each page passes its own heights, fonts and
  // effect-row top.
  const ALcdLock lock;
  SetModeIcon(kModeIcon);
  // The name fields keep the text colour they were built with; only the effect label is given
  // kLabelTextColour.
  SetUpText(presetName_, true, kFieldColour, true, presetFontHeight, presetName_.GetTextColour());
  SetUpText(effectLabel_, true, kFieldColour, true, kEffectLabelFontHeight, kLabelTextColour);
  SetUpText(effectName_, true, kFieldColour, true, kEffectNameFontHeight, effectName_.GetTextColour());
}

void AEffectPresetScreen::SetName(const std::string& name) { presetName_.SetText(name); }

void AEffectPresetScreen::SetEffectName(const std::string& name) { effectName_.SetText(name); }

// AScreen::SelectField is called directly, bypassing the override. Selecting clears the soft keys
// and the effect field; deselecting touches the preset field only.
void AEffectPresetScreen::SelectPresetField(bool selected) {
  if (selected) {
    AScreen::SelectField(-1);
    effectName_.SetSelected(false);
  }
  presetName_.SetSelected(selected);
}

void AEffectPresetScreen::SelectEffectField(bool selected) {
  if (selected) {
    AScreen::SelectField(-1);
    presetName_.SetSelected(false);
  }
  effectName_.SetSelected(selected);
}

// A soft-key index deselects both name fields before the base selection. An index of -1 only
// reaches the base once.
void AEffectPresetScreen::SelectField(int index) {
  if (index >= 0) {
    AScreen::SelectField(-1);
    presetName_.SetSelected(false);
    effectName_.SetSelected(false);
  }
  AScreen::SelectField(index);
}

// Each byte goes through unsigned char before toupper, which is undefined for negative values
// other than EOF. For example, "bus a" becomes "BUS A", and non-letters are left as they are.
std::string AEffectPresetScreen::UpperCase(const std::string& text) {
  std::string upper = text;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

// Takes its own lock. Both page constructors call it before taking theirs, so the two locks are
// never nested.
void AEffectPresetScreen::SetUpBusState(AScreenMultilineText& busState) {
  const ALcdLock lock;
  busState.SetOpaque(true);
  busState.SetFillColour(kBusOffColour);
  busState.SetBorder(true, kBusStateBorder);
  busState.SetBorderColour(LcdColour::kBlack);
  busState.SetFontHeight(kBusStateFontHeight);
}

// The box's fill follows the state, kBusOnColour when on and kBusOffColour when off; the text is
// whatever the page composed.
void AEffectPresetScreen::ShowBusState(AScreenMultilineText& busState, const std::string& text, bool on) {
  busState.SetText(text);
  busState.SetFillColour(on ? kBusOnColour : kBusOffColour);
}

// Draws a 1 px bottom edge reaching one pixel past the right side, then a right edge from the
// bottom up. For the pads light {171, 128, 8, 4} that is y = 132 from x 171 to 180, then x = 179
// from y 132 to 128.
void AEffectPresetScreen::DrawShadowEdge(ALcdCanvas& canvas, const AScreenWidget& widget) {
  const ALcdRect& r = widget.GetBounds();
  canvas.SetLineThickness(1);
  canvas.SetColour(kEdgeColour);
  canvas.MoveTo(r.x, r.y + r.height);
  canvas.LineTo(r.x + r.width + 1, r.y + r.height);
  canvas.MoveTo(r.x + r.width, r.y + r.height);
  canvas.LineTo(r.x + r.width, r.y);
}

// Stops at the first dirty widget; an empty list gives false.
bool AEffectPresetScreen::AnyDirty(std::initializer_list<const AScreenWidget*> widgets) {
  for (const AScreenWidget* widget : widgets) {
    if (widget->IsDirty()) return true;
  }
  return false;
}

// --- audition page ------------------------------------------------------------------------------

AAuditionEffectPresetScreen::AAuditionEffectPresetScreen()
    : AEffectPresetScreen(kAuditionPresetHeight, kAuditionPresetFont, kAuditionEffectTop,
                          kAuditionEffectHeight),
      panel_({0, 98, PageWidth(), 108}, this, kPanelColour),
      busState_(kAuditionBusState, kFirstAuditionBusState, &panel_),
      padsBox_(kPadsBox, &panel_, kFieldColour),
      kitWord_(kKitWord, "KIT", kBottomRight, &padsBox_),
      padsWord_(kPadsWord, "PADS", kBottomRight, &padsBox_),
      padsLight_(kPadsLight, &panel_, kLightColour),
      tracksBox_(kTracksBox, &panel_, kFieldColour),
      patternWord_(kPatternWord, "PATTERN", kBottomRight, &tracksBox_),
      tracksWord_(kTracksWord, "TRACKS", kBottomRight, &tracksBox_),
      tracksLight_(kTracksLight, &panel_, kLightColour) {
  // SetUpBusState locks by itself, so it runs before this constructor's lock is taken.
  SetUpBusState(busState_);
  const ALcdLock lock;
  SetUpFramedBox(padsBox_, kBoxBorder);
  SetUpFramedBox(tracksBox_, kBoxBorder);
  SetUpFramedBox(padsLight_, kLightBorder);
  SetUpFramedBox(tracksLight_, kLightBorder);
  // KIT and PATTERN use the 18 px font, and PADS and TRACKS the 12 px one; all four use the label
  // colour.
  for (AScreenText* word : {&kitWord_, &patternWord_}) {
    word->SetFontHeight(kWordFontHeight);
    word->SetTextColour(kLabelTextColour);
  }
  for (AScreenText* word : {&padsWord_, &tracksWord_}) {
    word->SetFontHeight(kSmallWordFontHeight);
    word->SetTextColour(kLabelTextColour);
  }
  SetAllSoftKeysLabelOnly(true);
}

// The audition box shows the bus name above ON or OFF, e.g. "BUS A" then "ON", and the title
// repeats the name after kTitlePrefix.
void AAuditionEffectPresetScreen::SetBusState(const std::string& busName, bool on) {
  const std::string upper = UpperCase(busName);
  ShowBusState(busState_, upper + "\n" + (on ? kOn : kOff), on);
  SetTitle(kTitlePrefix + upper);
}

void AAuditionEffectPresetScreen::Paint(ALcdCanvas& canvas) {
  // The panel reaches over the band above the soft keys, which BeginDraw draws on every paint, and over
  // the keys' title strip: where those were drawn again, so is the panel.
  std::vector<ALcdRect> drawnAgain = AreasBeginDrawDrawsOver();
  const bool cleared = BeginDraw(canvas);
  // The header and upper fields are drawn one call each, before the panel.
  DrawStacked(canvas, {&GetHeader()}, cleared);
  DrawStacked(canvas, {&presetName_}, cleared);
  DrawStacked(canvas, {&effectName_}, cleared);
  DrawStacked(canvas, {&effectLabel_}, cleared);
  // Every panel widget is listed, so any change inside the panel redraws all of it. Otherwise the
  // panel is redrawn only inside each area BeginDraw painted over, skipping clips that show
  // nothing.
  if (cleared || AnyDirty({&panel_, &busState_, &padsLight_, &tracksLight_, &padsBox_, &kitWord_, &padsWord_,
                           &tracksBox_, &patternWord_, &tracksWord_})) {
    DrawPanel(canvas);
  } else {
    for (const ALcdRect& area : drawnAgain) {
      const ALcdClipScope clip(canvas, area);
      if (clip.IsVisible()) DrawPanel(canvas);
    }
  }
  EndDraw(canvas);
}

void AAuditionEffectPresetScreen::DrawPanel(ALcdCanvas& canvas) {
  // The shadow edges lie over the panel and beside the boxes: the panel goes again as a whole.
  panel_.Repaint(canvas);
  // The bus box and lights go over the panel, then the pads and tracks boxes followed by their
  // words. The bus and box shadow edges come last, so nothing paints over them. Each light's edge
  // is drawn right after the light.
  busState_.Repaint(canvas);
  padsLight_.Repaint(canvas);
  DrawShadowEdge(canvas, padsLight_);
  tracksLight_.Repaint(canvas);
  DrawShadowEdge(canvas, tracksLight_);
  for (AScreenWidget* widget :
       {static_cast<AScreenWidget*>(&padsBox_), static_cast<AScreenWidget*>(&kitWord_),
        static_cast<AScreenWidget*>(&padsWord_), static_cast<AScreenWidget*>(&tracksBox_),
        static_cast<AScreenWidget*>(&patternWord_), static_cast<AScreenWidget*>(&tracksWord_)})
    widget->Repaint(canvas);
  DrawShadowEdge(canvas, busState_);
  DrawShadowEdge(canvas, padsBox_);
  DrawShadowEdge(canvas, tracksBox_);
}

// --- edit page ----------------------------------------------------------------------------------

AEditEffectPresetScreen::AEditEffectPresetScreen()
    : AEffectPresetScreen(kEditPresetHeight, kEditPresetFont, kEditEffectTop, kEditEffectHeight),
      panel_({0, kEditPanelTop, PageWidth(), kEditPanelHeight}, this, LcdColour::kMidBlue),
      cellOne_(kCellOne, &panel_, kPanelColour),
      labelOne_({kCellOne.x, kCellOne.y, kCellOne.width, kCellLabelHeight}, "ParamOne",
                LcdJustify::kHorizontallyCentred, &cellOne_),
      gaugeOne_(kGaugeOne, true, &cellOne_),
      cellTwo_(kCellTwo, &panel_, kPanelColour),
      labelTwo_({kCellTwo.x, kCellTwo.y, kCellTwo.width, kCellLabelHeight}, "ParamTwo",
                LcdJustify::kHorizontallyCentred, &cellTwo_),
      gaugeTwo_(kGaugeTwo, true, &cellTwo_),
      cellThree_({205, kEditPanelTop, PageWidth() - 205, kEditPanelHeight}, &panel_, kPanelColour),
      busState_(kEditBusState, kOff, &cellThree_) {
  // The mid-blue panel (y 94 to 180) is covered by three cells in kPanelColour. The labels and
  // gauges are children of their cells, and the bus box is a child of the third cell.
  SetUpBusState(busState_);
  const ALcdLock lock;
  SetUpText(labelOne_, true, kPanelColour, false, kCellLabelFontHeight, kLabelTextColour);
  SetUpText(labelTwo_, true, kPanelColour, false, kCellLabelFontHeight, kLabelTextColour);
  SetUpGauge(gaugeOne_);
  SetUpGauge(gaugeTwo_);
  // Sets the soft keys' font height instead of making them label-only as the audition page does.
  SetSoftKeysFontHeight(kSoftKeyFontHeight);
}

// Here the box shows only ON or OFF; the bus name appears only in the title.
void AEditEffectPresetScreen::SetBusState(const std::string& busName, bool on) {
  ShowBusState(busState_, on ? kOn : kOff, on);
  SetTitle(kTitlePrefix + UpperCase(busName));
}

// One listener is registered on both gauges.
void AEditEffectPresetScreen::AddGaugeListener(AScreenControlListener* listener) {
  gaugeOne_.AddListener(listener);
  gaugeTwo_.AddListener(listener);
}

// The name is written to both the cell label and the gauge, and the fraction becomes the gauge's
// value.
void AEditEffectPresetScreen::SetParam(AScreenText& label, AScreenGauge& gauge, const std::string& name,
                                       float fraction) {
  label.SetText(name);
  gauge.SetValue(fraction);
  gauge.SetName(name);
}

void AEditEffectPresetScreen::SetParamOneValue(const std::string& name, float fraction) {
  SetParam(labelOne_, gaugeOne_, name, fraction);
}

void AEditEffectPresetScreen::SetParamTwoValue(const std::string& name, float fraction) {
  SetParam(labelTwo_, gaugeTwo_, name, fraction);
}

// Only the second gauge takes a step count.
void AEditEffectPresetScreen::SetParamTwoSteps(int steps) { gaugeTwo_.SetSteps(steps); }

void AEditEffectPresetScreen::Paint(ALcdCanvas& canvas) {
  // The edit panel ends at y = 180 (94 + 86), and this page passes no areas drawn by BeginDraw,
  // unlike the audition page. The two name fields are drawn before the header.
  const bool cleared = BeginDraw(canvas);
  DrawStacked(canvas, {&presetName_}, cleared);
  DrawStacked(canvas, {&effectName_}, cleared);
  DrawStacked(canvas, {&GetHeader()}, cleared);
  DrawStacked(canvas, {&effectLabel_}, cleared);
  if (cleared || AnyDirty({&panel_, &cellOne_, &labelOne_, &gaugeOne_, &cellTwo_, &labelTwo_, &gaugeTwo_,
                           &cellThree_, &busState_})) {
    // The separators and the shadow edge lie over several widgets: the panel goes again as a whole.
    for (AScreenWidget* widget :
         {static_cast<AScreenWidget*>(&panel_), static_cast<AScreenWidget*>(&cellOne_),
          static_cast<AScreenWidget*>(&labelOne_), static_cast<AScreenWidget*>(&gaugeOne_),
          static_cast<AScreenWidget*>(&cellTwo_), static_cast<AScreenWidget*>(&labelTwo_),
          static_cast<AScreenWidget*>(&gaugeTwo_), static_cast<AScreenWidget*>(&cellThree_),
          static_cast<AScreenWidget*>(&busState_)})
      widget->Repaint(canvas);
    // The bus box's shadow edge goes after every widget, so it stays on top.
    DrawShadowEdge(canvas, busState_);
    const ALcdRect& cell = cellTwo_.GetBounds();
    canvas.SetLineThickness(kSeparatorThickness);
    canvas.SetColour(kEdgeColour);
    // The separators sit one pixel left of cell two's edges, at x = 99 between cells one and two
    // and at x = 204 between cells two and three. Each spans the panel's height.
    for (const int x : {cell.x - 1, cell.x + cell.width - 1}) {
      canvas.MoveTo(x, cell.y);
      canvas.LineTo(x, cell.y + cell.height);
    }
  }
  EndDraw(canvas);
}
