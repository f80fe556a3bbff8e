// Song mode's edit page.
#include "lcd/screens/AEditSongScreen.h"

#include "lcd/ALayeredDrawing.h"

namespace {

constexpr int W = kLcdWidth;
constexpr int kHeaderHeight = AScreenHeader::kHeight;
// Truncating 420 - 43.5 gives 376, the same width the pattern page's name field gets by rounding
// 43.5 up to 44.
constexpr int kNameX = 80;
// (W - 80) - 1.5 x the header's height, truncated.
constexpr int kNameWidth = (2 * (W - kNameX) - 3 * kHeaderHeight) / 2;  // 376
constexpr int kTitlesTop = kHeaderHeight;                               // 29
// kRowHeight is 25 here (54 - 29). The entries' 150 px hold six rows of 25, so the table ends at
// 54 + 150 = 204.
constexpr int kEntriesTop = kTitlesTop + ASongScreen::kRowHeight;       // 54
constexpr int kEntriesHeight = 150;

}  // namespace

// Only the song name is selectable through SelectOnlyWidget; the cells are selected through the
// table.
AEditSongScreen::AEditSongScreen()
    : songName_({kNameX, 0, kNameWidth, kHeaderHeight}, "<no song>", LcdJustify::kLeft, this),
      titles_({0, kTitlesTop, W, kRowHeight}, this),
      entries_({0, kEntriesTop, W, kEntriesHeight}, this) {
  const ALcdLock lock;
  songName_.SetFontHeight(20);
  songName_.SetOpaque(true);
  // The name field takes the header's fill colour, so it matches the header band it lies on.
  songName_.SetFillColour(GetHeader().GetFillColour());
  SetAllSoftKeysLabelOnly(true);
  SetTitle(kTitle);
  SetModeIcon(kModeIcon);
  selectable_ = {&songName_};
  GetHeader().SetStorageNameShown(false);
  // SetUpTables styles the title row and the entry table before they go into the draw list.
  SetUpTables(titles_, entries_);
  // The draw order is the header, then the song name that lies on it, then the titles and the
  // entries.
  drawList_ = {&GetHeader(), &songName_, &titles_, &entries_};
}

void AEditSongScreen::Paint(ALcdCanvas& canvas) {
  // The sixth row lies over the band above the keys and the keys' upper band.
  std::vector<ALcdRect> drawnBefore = AreasBeginDrawDrawsOver();
  // The areas are gathered before BeginDraw and moved into DrawLayered, so the entries are drawn
  // again wherever BeginDraw painted over them.
  const bool cleared = BeginDraw(canvas);
  DrawLayered(canvas, drawList_, std::move(drawnBefore), cleared);
  EndDraw(canvas);
}

// Deselects whichever cell the table reports as selected, with the row and column cast to unsigned
// for the table.
void AEditSongScreen::DeselectTableCell() {
  entries_.DeselectCell(static_cast<unsigned>(entries_.GetSelectedRow()),
                        static_cast<unsigned>(entries_.GetSelectedColumn()));
}

// Works like the pattern page, but under one lock, and it also drops the table's selected cell.
void AEditSongScreen::SelectField(int index) {
  if (index >= 0) {
    const ALcdLock lock;
    SelectField(-1);
    SelectOnlyWidget(selectable_, nullptr);
    DeselectTableCell();
  }
  AScreen::SelectField(index);
}

void AEditSongScreen::SetName(const std::string& text) { songName_.SetText(text); }

void AEditSongScreen::SetEntryPartText(int row, const std::string& text) {
  // Rows that IsVisibleRow rejects are dropped without error.
  if (!IsVisibleRow(row)) return;
  entries_.GetCell(static_cast<unsigned>(row), kPartColumn).SetText(text);
}

void AEditSongScreen::SetEntryPatternText(int row, const std::string& text, bool available) {
  if (!IsVisibleRow(row)) return;
  const ALcdLock lock;
  AScreenText& cell = entries_.GetCell(static_cast<unsigned>(row), kPatternColumn);
  cell.SetText(text);
  // A pattern that is not available keeps its text but is shown in kMissingPatternColour.
  cell.SetTextColour(available ? LcdColour::kWhite : kMissingPatternColour);
}

// The loop value spans two cells: the first text goes to kLoopColumn and the second to the column
// after it.
void AEditSongScreen::SetEntryLoopTexts(int row, const std::string& text1, const std::string& text2) {
  if (!IsVisibleRow(row)) return;
  const ALcdLock lock;
  entries_.GetCell(static_cast<unsigned>(row), kLoopColumn).SetText(text1);
  entries_.GetCell(static_cast<unsigned>(row), kLoopColumn + 1).SetText(text2);
}

// The edit page shows no play position, so both texts are ignored.
void AEditSongScreen::SetPosition(const std::string&, const std::string&) {}

// The first argument is ignored. On: the soft keys, the table cell and any other selectable widget
// are cleared around the name. Off: only the name is deselected.
void AEditSongScreen::SelectSongName(int, bool on) {
  const ALcdLock lock;
  if (!on) {
    songName_.SetSelected(false);
    return;
  }
  SelectField(-1);
  SelectOnlyWidget(selectable_, &songName_);
  DeselectTableCell();
}

// The cell is selected before SelectField(-1). With -1 the override skips DeselectTableCell, so
// the new cell stays selected while the soft keys and the song name are cleared.
void AEditSongScreen::SelectCell(int row, int column, bool on) {
  if (!IsVisibleRow(row)) return;
  const ALcdLock lock;
  if (!on) {
    entries_.DeselectCell(static_cast<unsigned>(row), static_cast<unsigned>(column));
    return;
  }
  entries_.SelectCell(static_cast<unsigned>(row), static_cast<unsigned>(column));
  SelectField(-1);
  SelectOnlyWidget(selectable_, nullptr);
}

void AEditSongScreen::SelectPartCell(int row, bool on) { SelectCell(row, kPartColumn, on); }

void AEditSongScreen::SelectPatternCell(int row, bool on) { SelectCell(row, kPatternColumn, on); }

void AEditSongScreen::SelectLoopCell(int row, bool on) { SelectCell(row, kLoopColumn, on); }

// Only the row is checked against the visible rows; the column comes from the per-column wrappers
// below.
void AEditSongScreen::SetCellId(int row, int column, std::int32_t id) {
  if (!IsVisibleRow(row)) return;
  const ALcdLock lock;
  AScreenText& cell = entries_.GetCell(static_cast<unsigned>(row), static_cast<unsigned>(column));
  cell.SetId(id);
  cell.SetTakesDrags(id != kNoWidgetId);
}

void AEditSongScreen::SetPartCellId(int row, std::int32_t id) { SetCellId(row, kPartColumn, id); }

void AEditSongScreen::SetPatternCellId(int row, std::int32_t id) { SetCellId(row, kPatternColumn, id); }

void AEditSongScreen::SetLoopCellId(int row, std::int32_t id) { SetCellId(row, kLoopColumn, id); }
