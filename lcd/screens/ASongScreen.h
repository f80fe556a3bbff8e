// The two pages of song mode: the audition page (the song name, the bar and beat being played and three
// entry rows) and the edit page (the song name in the header band and six entry rows whose cells can be
// selected and touched).
//
// Design note
// - Passive pages: the song mode controller fills every text and cell id and selects the fields; the
//   pages never read the song.
// - Entry rows have four cells: the part number, the pattern name (white when the pattern is there, red
//   when not) and two loop cells under one "Loops" title. A row at or beyond the visible row count (or
//   below 0) is ignored by every row operation.
// - Both tables are 501 pixels wide (three title columns plus a pixel each); the LCD cuts the last one.
// - Built, changed and selected on the firmware thread; painted on the GUI thread under the LCD lock.
#pragma once

#include <array>
#include <string>

#include "lcd/ALcdCanvas.h"
#include "lcd/ALcdLock.h"
#include "lcd/AScreen.h"
#include "lcd/widgets/AScreenHeader.h"
#include "lcd/widgets/AScreenTable.h"
#include "lcd/widgets/AScreenText.h"

class ASongScreen : public AScreen, public AScreenHeaderMixin {
 public:
  static constexpr const char* kModeIcon = "SongMode";
  static constexpr int kRowHeight = 25;
  static constexpr int kTableWidth = 501;
  static constexpr int kMissingPatternColour = 14;
  static constexpr int kPartColumn = 0;
  static constexpr int kPatternColumn = 1;
  static constexpr int kLoopColumn = 2;
  using TitleRow = AScreenTable<AScreenText, 1, 3>;

  ASongScreen();

  void Paint(ALcdCanvas& canvas) override = 0;
  void SelectField(int index) override = 0;

  virtual void SetName(const std::string& text) = 0;
  // Rows the controller may fill: 3 on the audition page, 6 on the edit page.
  virtual int GetVisibleRowCount() const = 0;
  virtual void SetEntryPartText(int row, const std::string& text) = 0;
  virtual void SetEntryPatternText(int row, const std::string& text, bool available) = 0;
  virtual void SetEntryLoopTexts(int row, const std::string& text1, const std::string& text2) = 0;
  // The audition page's bar and beat numbers; nothing on the edit page.
  virtual void SetPosition(const std::string& bar, const std::string& beat) = 0;
  // Selects or deselects the song name (the first argument is not used).
  virtual void SelectSongName(int unused, bool on);
  // The edit page's cell selection; nothing on the audition page.
  virtual void SelectPartCell(int row, bool on) = 0;
  virtual void SelectPatternCell(int row, bool on) = 0;
  virtual void SelectLoopCell(int row, bool on) = 0;

 protected:
  bool IsVisibleRow(int row) const { return row >= 0 && row < GetVisibleRowCount(); }

  // The title row and the entry table laid out from one template cell: widths 41, 404, 53 (the loop
  // title over both loop cells of 26), 1-pixel gaps, 25-pixel rows; part cells dark, pattern cells
  // left-justified.
  template <unsigned Rows>
  static void SetUpTables(TitleRow& titles, AScreenTable<AScreenText, Rows, 4>& entries) {
    const ALcdLock lock;
    constexpr int kPartWidth = 41;
    constexpr int kPatternWidth = kLcdWidth - 96;  // 404
    constexpr int kLoopsWidth = 53;
    constexpr int kLoopWidth = 26;
    constexpr int kGap = 1;
    for (AScreenWidget* table :
         {static_cast<AScreenWidget*>(&titles), static_cast<AScreenWidget*>(&entries)}) {
      ALcdRect b = table->GetBounds();
      b.width = kTableWidth;
      table->SetBounds(b);
    }
    AScreenText cell({titles.GetBounds().x, titles.GetBounds().y, 0, kRowHeight}, std::string(),
                     LcdJustify::kHorizontallyCentred, nullptr);
    cell.SetOpaque(true);
    cell.SetFillColour(LcdColour::kDarkBlue);
    cell.SetBevel(true);
    cell.SetFontHeight(16);
    cell.SetTextColour(LcdColour::kPaleGreyBlue);
    titles.Layout(cell, {kPartWidth, kPatternWidth, kLoopsWidth}, kGap);
    titles.GetCell(0, 0).SetText("Part");
    titles.GetCell(0, 1).SetText("Pattern");
    titles.GetCell(0, 2).SetText("Loops");

    cell.SetBounds({entries.GetBounds().x, entries.GetBounds().y, 0, kRowHeight});
    cell.SetFillColour(LcdColour::kSlateBlue);
    cell.SetFontHeight(18);
    cell.SetTextColour(LcdColour::kWhite);
    entries.Layout(cell, {kPartWidth, kPatternWidth, kLoopWidth, kLoopWidth}, kGap);
    for (unsigned row = 0; row < Rows; ++row) {
      entries.GetCell(row, kPartColumn).SetFillColour(LcdColour::kDarkBlue);
      entries.GetCell(row, kPartColumn).SetTextColour(LcdColour::kPaleGreyBlue);
      entries.GetCell(row, kPatternColumn).SetJustification(LcdJustify::kLeft);
    }
    titles.GetCell(0, 1).SetJustification(LcdJustify::kLeft);
  }
};
