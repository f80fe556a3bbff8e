// Song mode's audition page.
#include "lcd/screens/AAuditionSongScreen.h"

#include "lcd/ALayeredDrawing.h"
#include "lcd/screens/ARowEdges.h"

namespace {

constexpr int W = kLcdWidth;
constexpr int kHalf = W / 2;
constexpr int kNameTop = AScreenHeader::kHeight;  // 29
constexpr int kNameHeight = 45;
constexpr int kPositionTop = kNameTop + kNameHeight;  // 74
constexpr int kPositionHeight = 24;
// kHalf is 250 here (250 - 53 = 197). The bar number covers x 197..250 and the beat number starts
// at 250, so the two boxes share one column and their one-pixel borders fall on each other.
constexpr int kBarNumberX = kHalf - 53;  // 197
constexpr int kBarNumberWidth = 54;
constexpr int kBeatNumberWidth = 47;
// The entries start one title row below 98; their top of 123 makes that row 25 pixels high, and 83
// pixels from there reach 206.
constexpr int kTitlesTop = kPositionTop + kPositionHeight;         // 98
constexpr int kEntriesTop = kTitlesTop + ASongScreen::kRowHeight;  // 123
constexpr int kEntriesHeight = 83;                                 // down to y = 206
constexpr int kPositionFont = 18;

// Labels get grey text on a transparent fill; the bar and beat numbers are opaque. Both take the
// 18-pixel font and a one-pixel dark grey border.
void StyleRowText(AScreenText& text, bool label) {
  text.SetFontHeight(kPositionFont);
  text.SetBorder(true, 1);
  text.SetBorderColour(LcdColour::kDarkGrey);
  if (label)
    text.SetTextColour(LcdColour::kGrey);
  else
    text.SetOpaque(true);
}

}  // namespace

// The bar label's width, kHalf - 54 + 1 = 197, ends it just left of the bar number at 197; the
// beat label starts at 250 + 47 = 297, right after the beat number.
AAuditionSongScreen::AAuditionSongScreen()
    : songName_({0, kNameTop, W, kNameHeight}, "no song", LcdJustify::kCentred, this),
      barNumber_({kBarNumberX, kPositionTop, kBarNumberWidth, kPositionHeight}, "001",
                 LcdJustify::kHorizontallyCentred, this),
      beatNumber_({kHalf, kPositionTop, kBeatNumberWidth, kPositionHeight}, "01",
                  LcdJustify::kHorizontallyCentred, this),
      barLabel_({0, kPositionTop, kHalf - 54 + 1, kPositionHeight}, "Bar ", LcdJustify::kRight, this),
      beatLabel_({kHalf + kBeatNumberWidth, kPositionTop, kHalf - kBeatNumberWidth, kPositionHeight}, " Beat",
                 LcdJustify::kLeft, this),
      titles_({0, kTitlesTop, W, kRowHeight}, this),
      entries_({0, kEntriesTop, W, kEntriesHeight}, this) {
  const ALcdLock lock;
  songName_.SetOpaque(true);
  songName_.SetFillColour(LcdColour::kDarkBlue);
  songName_.SetFontHeight(28);
  songName_.SetBevel(true);
  StyleRowText(barLabel_, true);
  StyleRowText(barNumber_, false);
  StyleRowText(beatNumber_, false);
  StyleRowText(beatLabel_, true);
  SetAllSoftKeysLabelOnly(true);
  SetTitle(kTitle);
  SetModeIcon(kModeIcon);
  SetUpTables(titles_, entries_);
  // The draw list's order is the drawing order, header first and the entry table last.
  drawList_ = {&GetHeader(), &songName_,  &barLabel_, &barNumber_,
               &beatNumber_, &beatLabel_, &titles_,   &entries_};
}

void AAuditionSongScreen::Paint(ALcdCanvas& canvas) {
  // The entry table lies over the band above the keys and the keys' upper band.
  std::vector<ALcdRect> drawnBefore = AreasBeginDrawDrawsOver();
  const bool cleared = BeginDraw(canvas);
  const std::vector<ALcdRect> drawn = DrawLayered(canvas, drawList_, std::move(drawnBefore), cleared);
  DrawRowOuterEdges(canvas, barLabel_, beatLabel_, drawn);
  EndDraw(canvas);
}

// As on the pattern page, SelectField(-1) only reaches AScreen, so a soft-key index clears the old
// selection and the song name without recursing.
void AAuditionSongScreen::SelectField(int index) {
  if (index >= 0) {
    SelectField(-1);
    SelectSongName(0, false);
  }
  AScreen::SelectField(index);
}

void AAuditionSongScreen::SetName(const std::string& text) { songName_.SetText(text); }

// Rows that IsVisibleRow rejects are ignored, so no cell outside the shown rows is written.
void AAuditionSongScreen::SetEntryPartText(int row, const std::string& text) {
  if (!IsVisibleRow(row)) return;
  entries_.GetCell(static_cast<unsigned>(row), kPartColumn).SetText(text);
}

void AAuditionSongScreen::SetEntryPatternText(int row, const std::string& text, bool available) {
  if (!IsVisibleRow(row)) return;
  const ALcdLock lock;
  AScreenText& cell = entries_.GetCell(static_cast<unsigned>(row), kPatternColumn);
  cell.SetText(text);
  // An unavailable pattern keeps its name but is shown in the missing-pattern colour.
  cell.SetTextColour(available ? LcdColour::kWhite : kMissingPatternColour);
}

// The loop takes two neighbouring cells: text1 in the loop column, text2 in the next one.
void AAuditionSongScreen::SetEntryLoopTexts(int row, const std::string& text1, const std::string& text2) {
  if (!IsVisibleRow(row)) return;
  const ALcdLock lock;
  entries_.GetCell(static_cast<unsigned>(row), kLoopColumn).SetText(text1);
  entries_.GetCell(static_cast<unsigned>(row), kLoopColumn + 1).SetText(text2);
}

// Under the lock both counters change together, so a paint never shows a new bar with an old beat.
void AAuditionSongScreen::SetPosition(const std::string& bar, const std::string& beat) {
  const ALcdLock lock;
  barNumber_.SetText(bar);
  beatNumber_.SetText(beat);
}

// Turning off touches only the name; turning on clears the soft-key selection first and then the
// cell the table reports as selected, so only the name stays highlighted.
void AAuditionSongScreen::SelectSongName(int, bool on) {
  const ALcdLock lock;
  if (!on) {
    songName_.SetSelected(false);
    return;
  }
  SelectField(-1);
  songName_.SetSelected(true);
  entries_.DeselectCell(static_cast<unsigned>(entries_.GetSelectedRow()),
                        static_cast<unsigned>(entries_.GetSelectedColumn()));
}

void AAuditionSongScreen::SelectPartCell(int, bool) {}

void AAuditionSongScreen::SelectPatternCell(int, bool) {}

void AAuditionSongScreen::SelectLoopCell(int, bool) {}
