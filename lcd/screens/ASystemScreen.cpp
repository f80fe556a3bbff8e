// The system settings page.
#include "lcd/screens/ASystemScreen.h"

#include <vector>

#include "lcd/ALayeredDrawing.h"
#include "lcd/ALcdLock.h"
#include "lcd/screens/ASettingsRowStyle.h"
#include "lcd/widgets/AWidgetList.h"
#include "storage/AHardwareFileManager.h"

namespace {

constexpr int kTop = AScreenHeader::kHeight;
constexpr int kTitleHeight = 26;
constexpr int kRowsTop = kTop + kTitleHeight;
// Down to the soft keys' value band, which the label-only keys leave to the page.
constexpr int kBottomMargin = 34;
constexpr float kLabelFraction = 0.62f;
constexpr int kTitleFontHeight = 16;
constexpr int kTitleSpacing = 1;

// The label column's width, taken from the LCD width; a 500-pixel LCD gives 310.
int LabelWidth() { return static_cast<int>(kLabelFraction * static_cast<float>(GetLcdSize().width)); }

ALcdRect TitlesBounds() { return {0, kTop, GetLcdSize().width, kTitleHeight}; }

ALcdRect RowsBounds() {
  const ALcdSize lcd = GetLcdSize();
  // The rows fill from under the title row down to 34 pixels above the LCD's bottom.
  return {0, kRowsTop, lcd.width, lcd.height - kBottomMargin - kRowsTop};
}

}  // namespace

ASystemScreen::ASystemScreen()
    : AScreenHeaderMixin(GetLcdSize().width, this), titles_(TitlesBounds(), this), rows_(RowsBounds(), this) {
  // The lock is held for the whole setup, so the GUI thread never paints a half-built page.
  const ALcdLock lock;
  SetTitle(kTitle);
  SetModeIcon(kModeIcon);
  SetStorageLocation(GetFactoryFilesystem());
  GetHeader().SetStorageNameShown(false);
  SetAllSoftKeysLabelOnly(true);

  const int width = GetLcdSize().width;
  AScreenText title({0, kTop, LabelWidth(), kTitleHeight}, std::string(), nullptr);
  title.SetOpaque(true);
  title.SetFillColour(LcdColour::kDarkBlue);
  title.SetFontHeight(kTitleFontHeight);
  title.SetTextColour(LcdColour::kPaleGreyBlue);
  title.SetBevel(true);
  // Two title columns: the label width, then the rest of the LCD less the 1-pixel gap, so
  // "Setting" sits over the row labels.
  titles_.Layout(title, {LabelWidth(), width - LabelWidth()}, kTitleSpacing);
  titles_.GetCell(0, 0).SetText("Setting");
  titles_.GetCell(0, 1).SetText("Value");

  // One template row; its label takes the same fraction as the title column, so the labels line up
  // under "Setting".
  APropertyWidget row({0, kRowsTop, width, 0}, std::string(), kLabelFraction, std::string(), nullptr);
  StyleSettingsRow(row);
  row.SetLabelTextColour(LcdColour::kPaleGreyBlue);
  row.SetLabelJustification(LcdJustify::kLeft);
  rows_.Layout(row, {width}, 0);
}

void ASystemScreen::SetRowLabel(int row, const std::string& text) {
  const ALcdLock lock;
  GetRow(row).SetLabel(text);
}

void ASystemScreen::SetRowId(int row, std::int32_t id) {
  const ALcdLock lock;
  GetRow(row).SetId(id);
}

void ASystemScreen::SetRowValue(int row, const std::string& text) {
  const ALcdLock lock;
  // Only the text changes; the fraction is fixed at 0 on this page.
  GetRow(row).SetValue(text, 0.0f);
}

void ASystemScreen::SelectRow(int row, bool select) {
  const ALcdLock lock;
  GetRow(row);  // an unknown row throws before anything changes
  if (select) {
    // Deselecting the soft keys first leaves the row as the only selected field.
    SelectField(-1);
    rows_.SelectCell(static_cast<unsigned>(row), 0);
  } else {
    rows_.DeselectCell(static_cast<unsigned>(row), 0);
  }
}

void ASystemScreen::Paint(ALcdCanvas& canvas) {
  // The last row lies over the band above the soft keys (and their empty titles), which BeginDraw
  // may draw again: there the rows are drawn again too.
  std::vector<ALcdRect> drawnAgain = AreasBeginDrawDrawsOver();
  const bool cleared = BeginDraw(canvas);
  DrawOrRepaintWidgets({&GetHeader(), &titles_, &rows_}, canvas, cleared);
  // After a full clear everything was already drawn; otherwise only the rows are drawn again
  // inside those areas.
  if (!cleared) RepaintInside(canvas, drawnAgain, {&rows_});
  EndDraw(canvas);
}
