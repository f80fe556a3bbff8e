// The volume page.
#include "lcd/screens/AVolumeScreen.h"

#include <vector>

#include "lcd/ALayeredDrawing.h"
#include "lcd/ALcdLock.h"
#include "lcd/screens/ASettingsRowStyle.h"
#include "lcd/widgets/AWidgetList.h"

namespace {

constexpr int kTop = AScreenHeader::kHeight;
// Down to the soft keys' value band, which the label-only keys leave to the page.
constexpr int kBottomMargin = 34;
constexpr float kLabelFraction = 0.62f;
constexpr int kCaptionFontHeight = 18;
constexpr int kCaptionHeight = 18;
constexpr int kCaptionAboveBottom = 22;
constexpr int kMeterInsetX = 10;
constexpr int kMeterInsetTop = 6;
// What the meter leaves of the box's height: its top inset and the caption's band below it.
constexpr int kMeterHeightReserve = 25;

// Four fifths of the LCD width less one pixel: a 500-pixel LCD gives 399 for the rows, and the
// meter box takes the other 101 from x 399.
int RowsWidth() { return 4 * GetLcdSize().width / 5 - 1; }
// From under the header down to 34 pixels above the LCD's bottom; the rows and the meter box share
// this height.
int BandHeight() { return GetLcdSize().height - kBottomMargin - kTop; }

ALcdRect RowsBounds() { return {0, kTop, RowsWidth(), BandHeight()}; }
ALcdRect MeterBoxBounds() { return {RowsWidth(), kTop, GetLcdSize().width - RowsWidth(), BandHeight()}; }

ALcdRect CaptionBounds() {
  const ALcdRect box = MeterBoxBounds();
  // The caption starts 22 pixels above the box's bottom and is 18 high, leaving 4 pixels under it.
  return {box.x, box.y + box.height - kCaptionAboveBottom, box.width, kCaptionHeight};
}

ALcdRect MeterBounds() {
  const ALcdRect box = MeterBoxBounds();
  // Inset 10 on each side and 6 at the top: a 101-wide box gives an 81-wide meter starting 10
  // pixels into the box.
  return {box.x + kMeterInsetX, box.y + kMeterInsetTop, box.width - 2 * kMeterInsetX,
          box.height - kMeterHeightReserve};
}

}  // namespace

// The caption and the meter take &meterBox_ as their parent, so meterBox_ must stay declared
// before them for that pointer to refer to a constructed member.
AVolumeScreen::AVolumeScreen()
    : AScreenHeaderMixin(GetLcdSize().width, this),
      rows_(RowsBounds(), this),
      meterBox_(MeterBoxBounds(), this, LcdColour::kDarkBlue),
      caption_(CaptionBounds(), std::string(), LcdJustify::kHorizontallyCentred, &meterBox_),
      meter_(MeterBounds(), &meterBox_) {
  const ALcdLock lock;
  // The dialog layer puts this page above other pages.
  SetLayer(kLayerDialog);
  SetAllSoftKeysLabelOnly(true);

  APropertyWidget row({0, kTop, RowsWidth(), 0}, std::string(), kLabelFraction, std::string(), nullptr);
  StyleSettingsRow(row);
  rows_.Layout(row, {RowsWidth()}, 0);
  // Hit testing by cell is switched off for the row table.
  rows_.SetHitTestCells(false);

  meterBox_.SetBevel(true);
  caption_.SetOpaque(true);
  caption_.SetFillColour(LcdColour::kDarkBlue);
  caption_.SetFontHeight(kCaptionFontHeight);
  meter_.SetOpaque(true);
  meter_.SetFillColour(LcdColour::kDarkBlue);
  meter_.SetColour(LcdColour::kBlack);
}

void AVolumeScreen::SetRowLabel(int row, const std::string& text) {
  const ALcdLock lock;
  APropertyWidget& cell = GetRow(row);
  cell.SetLabel(text);
  // The label is also the gauge's name, so the listener can tell rows apart by the name it hears.
  cell.SetGaugeName(text);
}

void AVolumeScreen::SetRowValue(int row, const std::string& text, float fraction) {
  const ALcdLock lock;
  GetRow(row).SetValue(text, fraction);
}

void AVolumeScreen::SetRowShowsGauge(int row, bool shows) {
  const ALcdLock lock;
  GetRow(row).ShowGauge(shows);
}

void AVolumeScreen::SetRowSteps(int row, int steps) {
  const ALcdLock lock;
  GetRow(row).SetGaugeSteps(steps);
}

void AVolumeScreen::SelectRow(int row, bool select) {
  const ALcdLock lock;
  GetRow(row);  // an unknown row throws before anything changes
  if (select)
    rows_.SelectCell(static_cast<unsigned>(row), 0);
  else
    rows_.DeselectCell(static_cast<unsigned>(row), 0);
  // Unlike the system page, the soft keys are deselected after both branches.
  SelectField(-1);
}

void AVolumeScreen::AddControlListener(AScreenControlListener* listener) {
  const ALcdLock lock;
  // One listener is added to the gauge of each of the three rows.
  for (unsigned row = 0; row < kRows; ++row) rows_.GetCell(row, 0).AddGaugeListener(listener);
}

void AVolumeScreen::SetMeterLevels(float left, float right, float leftPeak, float rightPeak) {
  // The lock keeps the GUI thread from painting a meter that is partly updated.
  const ALcdLock lock;
  meter_.SetLevels(left, right, leftPeak, rightPeak);
}

void AVolumeScreen::SetMeterRange(float lowDb, float highDb) {
  const ALcdLock lock;
  meter_.SetRange(lowDb, highDb);
}

void AVolumeScreen::SetMeterCaption(const std::string& text) {
  const ALcdLock lock;
  caption_.SetText(text);
}

void AVolumeScreen::Paint(ALcdCanvas& canvas) {
  // The rows and the meter box lie over the band above the soft keys (and their empty titles), which
  // BeginDraw may draw again: there they are drawn again too.
  std::vector<ALcdRect> drawnAgain = AreasBeginDrawDrawsOver();
  const bool cleared = BeginDraw(canvas);
  DrawOrRepaintWidgets({&GetHeader(), &rows_, &meterBox_, &caption_, &meter_}, canvas, cleared);
  // As on the system page: after a full clear nothing more is drawn; otherwise the rows, box,
  // caption and meter are drawn again where BeginDraw may have painted over them.
  if (!cleared) RepaintInside(canvas, drawnAgain, {&rows_, &meterBox_, &caption_, &meter_});
  EndDraw(canvas);
}
