// The export page.
#include "lcd/screens/AExportScreen.h"

#include "lcd/ALayeredDrawing.h"
#include "lcd/ALcdLock.h"
#include "lcd/widgets/AWidgetList.h"

namespace {

// The source band starts right under the header, and the progress box right under the source band,
// at kTop + 45.
constexpr int kTop = AScreenHeader::kHeight;
constexpr int kSourceHeight = 45;
constexpr int kProgressTop = kTop + kSourceHeight;
// The progress box reaches down to the soft keys' title band.
constexpr int kProgressBottomMargin = 60;
constexpr int kLabelX = 8;
constexpr int kLabelWidth = 67;
constexpr int kLabelHeight = 30;
constexpr int kGaugeTopInset = 3;
constexpr int kGaugeHeightReserve = 4;
constexpr int kGaugeRightMargin = 8;
constexpr int kTextFontHeight = 18;
constexpr int kLabelFontHeight = 14;

ALcdRect SourceBounds() { return {0, kTop, GetLcdSize().width, kSourceHeight}; }

ALcdRect ProgressBoxBounds() {
  const ALcdSize lcd = GetLcdSize();
  // The box's height is what remains between its top and the 60 pixels kept free at the bottom of
  // the LCD.
  return {0, kProgressTop, lcd.width, lcd.height - kProgressBottomMargin - kProgressTop};
}

// The band is a quarter of the box high and starts an eighth of the way down. For a box 160 high
// it covers rows 20 to 59, so it is centred a quarter of the way down.
ALcdRect ItemBounds() {
  const ALcdRect box = ProgressBoxBounds();
  return {box.x, box.y + box.height / 8, box.width, box.height / 4};
}

ALcdRect LabelBounds() {
  const ALcdRect box = ProgressBoxBounds();
  // The label is centred vertically in the box. Integer division means an odd leftover puts the
  // extra pixel below the label.
  return {kLabelX, box.y + (box.height - kLabelHeight) / 2, kLabelWidth, kLabelHeight};
}

// The gauge starts at the label's right edge (x = 75) and sits 3 pixels below the label's top with
// a height of 26. It stops 8 pixels short of the LCD's right edge.
ALcdRect GaugeBounds() {
  const ALcdRect label = LabelBounds();
  const int x = label.x + label.width;
  return {x, label.y + kGaugeTopInset, GetLcdSize().width - kGaugeRightMargin - x,
          kLabelHeight - kGaugeHeightReserve};
}

}  // namespace

AExportScreen::AExportScreen()
    : AScreenHeaderMixin(GetLcdSize().width, this),
      sourceBox_(SourceBounds(), this, LcdColour::kDarkBlue),
      sourceText_(SourceBounds(), kNoSource, LcdJustify::kHorizontallyCentred, &sourceBox_),
      progressBox_(ProgressBoxBounds(), this, LcdColour::kDarkBlue),
      itemText_(ItemBounds(), std::string(), LcdJustify::kHorizontallyCentred, &progressBox_),
      progressLabel_(LabelBounds(), kProgressLabel, &progressBox_),
      progress_(GaugeBounds(), true, &progressBox_) {
  const ALcdLock lock;
  SetTitle(kTitle);
  SetModeIcon(std::string());

  sourceBox_.SetBevel(true);
  sourceText_.SetFontHeight(kTextFontHeight);
  sourceText_.SetTextColour(LcdColour::kWhite);
  sourceText_.SetOpaque(false);

  itemText_.SetFontHeight(kTextFontHeight);
  itemText_.SetTextColour(LcdColour::kWhite);
  itemText_.SetFillColour(LcdColour::kNavy);
  itemText_.SetOpaque(false);

  progressLabel_.SetFontHeight(kLabelFontHeight);
  progressLabel_.SetTextColour(LcdColour::kPaleGreyBlue);

  progress_.SetOrientation(AScreenGauge::kHorizontal);
  progress_.SetOpaque(true);
  progress_.SetColour(LcdColour::kMidBlue);
}

void AExportScreen::SetSourceName(const std::string& text) {
  const ALcdLock lock;
  sourceText_.SetText(text);
  sourceBox_.Invalidate();  // the text is transparent: the old one goes with the box
}

void AExportScreen::SetItemText(const std::string& text) {
  const ALcdLock lock;
  // The opaque navy fill covers the previous item's text, so invalidating the band alone is
  // enough. The band stays opaque from the first item on.
  itemText_.SetOpaque(true);
  itemText_.SetText(text);
  itemText_.Invalidate();
}

void AExportScreen::SetProgress(float fraction) {
  const ALcdLock lock;
  progress_.SetValue(fraction);
}

void AExportScreen::Paint(ALcdCanvas& canvas) {
  // cleared is passed to every draw call below, so all of them follow the same decision from
  // BeginDraw.
  const bool cleared = BeginDraw(canvas);
  DrawOrRepaintWidgets({&GetHeader()}, canvas, cleared);
  // The texts over the boxes are drawn again with their box: the source text is transparent.
  DrawStacked(canvas, {&sourceBox_, &sourceText_}, cleared);
  // The box goes first, so the item band, label and gauge are painted over it.
  DrawStacked(canvas, {&progressBox_, &itemText_, &progressLabel_, &progress_}, cleared);
  EndDraw(canvas);
}
