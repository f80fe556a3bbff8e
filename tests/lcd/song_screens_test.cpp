// Song mode's audition and edit pages: layout and first texts, the 501-wide tables, what they draw (the
// bar-and-beat row's edges, the rows over the soft keys), the row setters and their limits, cell ids and
// taps, and the selection between soft keys, the song name and the cells.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <string>
#include <vector>

#include "core/ATamboroException.h"
#include "lcd/AImageRegistry.h"
#include "lcd/screens/AAuditionSongScreen.h"
#include "lcd/screens/AEditSongScreen.h"
#include "lcd/widgets/ALcdTouch.h"
#include "tests/lcd/LcdTestFirmware.h"
#include "tests/lcd/LcdTestSupport.h"

namespace {

// Helpers and members shared by the song-page tests. Paint draws into the fixture's canvas and At
// reads a palette index from it.
class SongScreensTest : public LcdTest::CanvasTest {
 protected:
  void Paint(AScreen& screen) { LcdTest::PaintScreen(screen, canvas); }
  int At(int x, int y) { return LcdTest::PaletteIndexAt(canvas, x, y); }

  // Checks the title row and entry table, which both song pages share, starting at y top. Columns
  // start at x 0, 42, 447 and 474. The entry widths 41, 404, 26 and 26 leave one-pixel gaps at x
  // 41, 446 and 473. The title row has three cells, and its 53-wide "Loops" cell spans both loop
  // columns.
  template <unsigned Rows>
  static void ExpectTables(ASongScreen::TitleRow& titles, AScreenTable<AScreenText, Rows, 4>& entries,
                           int top) {
    EXPECT_EQ(titles.GetBounds(), (ALcdRect{0, top, 501, 25}));
    const int xs[] = {0, 42, 447, 474};
    const int titleWidths[] = {41, 404, 53};
    const char* titleTexts[] = {"Part", "Pattern", "Loops"};
    for (unsigned c = 0; c < 3; ++c) {
      SCOPED_TRACE(titleTexts[c]);
      const AScreenText& cell = titles.GetCell(0, c);
      EXPECT_EQ(cell.GetBounds(), (ALcdRect{xs[c], top, titleWidths[c], 25}));
      EXPECT_EQ(cell.GetText(), titleTexts[c]);
      EXPECT_EQ(cell.GetFillColour(), 7);
      EXPECT_EQ(cell.GetTextColour(), 18);
      EXPECT_EQ(cell.GetFontHeight(), 16);
      EXPECT_TRUE(cell.HasBevel() && cell.IsOpaque());
      EXPECT_EQ(cell.GetJustification(), c == 1 ? LcdJustify::kLeft : LcdJustify::kHorizontallyCentred);
    }
    EXPECT_EQ(entries.GetBounds().x, 0);
    EXPECT_EQ(entries.GetBounds().y, top + 25);
    EXPECT_EQ(entries.GetBounds().width, 501);
    const int widths[] = {41, 404, 26, 26};
    for (unsigned r = 0; r < Rows; ++r)
      for (unsigned c = 0; c < 4; ++c) {
        SCOPED_TRACE(std::to_string(r) + "," + std::to_string(c));
        const AScreenText& cell = entries.GetCell(r, c);
        // Row r lies 25 × r below the first entry row, which is 25 below the titles.
        EXPECT_EQ(cell.GetBounds(), (ALcdRect{xs[c], top + 25 + 25 * static_cast<int>(r), widths[c], 25}));
        EXPECT_EQ(cell.GetText(), "");
        EXPECT_EQ(cell.GetFillColour(), c == 0 ? 7 : 9);
        EXPECT_EQ(cell.GetTextColour(), c == 0 ? 18 : 0);
        EXPECT_EQ(cell.GetFontHeight(), 18);
        EXPECT_EQ(cell.GetJustification(), c == 1 ? LcdJustify::kLeft : LcdJustify::kHorizontallyCentred);
      }
    // A fresh table does not show its selected cell.
    EXPECT_FALSE(entries.GetShowSelectedCell());
  }

  // Members are built in declaration order and destroyed in reverse. JUCE is therefore set up
  // before the image registry and torn down after it.
  juce::ScopedJuceInitialiser_GUI juce_;
  AImageRegistry registry_;
};

TEST_F(SongScreensTest, AFreshAuditionPageHasTheLayoutAndTextsOfItsTable) {
  AAuditionSongScreen page;
  struct Row {
    const char* what;
    const AScreenText& widget;
    ALcdRect bounds;
    const char* text;
  };
  // The bar number spans x 197..250, the column where the beat number starts, so the two share an
  // edge.
  const Row rows[] = {
      {"song name", page.GetSongName(), {0, 29, 500, 45}, "no song"},
      {"bar label", page.GetBarLabel(), {0, 74, 197, 24}, "Bar "},
      {"bar number", page.GetBarNumber(), {197, 74, 54, 24}, "001"},
      {"beat number", page.GetBeatNumber(), {250, 74, 47, 24}, "01"},
      {"beat label", page.GetBeatLabel(), {297, 74, 203, 24}, " Beat"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(r.widget.GetBounds(), r.bounds);
    EXPECT_EQ(r.widget.GetText(), r.text);
    // Only the song name sits at y 29; it uses font 28, and the four widgets of the bar-and-beat
    // row use 18.
    EXPECT_EQ(r.widget.GetFontHeight(), r.widget.GetBounds().y == 29 ? 28 : 18);
  }
  EXPECT_EQ(page.GetBarLabel().GetTextColour(), 19);
  EXPECT_EQ(page.GetBarLabel().GetJustification(), LcdJustify::kRight);
  EXPECT_TRUE(page.GetBarNumber().IsOpaque() && page.GetBarNumber().HasBorder());
  EXPECT_EQ(page.GetBarNumber().GetBorderColour(), 2);
  // The titles start at 98, right under the bar-and-beat row (74 + 24). Entries start at 123, and
  // a height of 83 reaches y 206. That is three full rows and an eight-pixel slice of a fourth,
  // yet only three rows count as visible.
  ExpectTables(page.GetTitleRow(), page.GetEntryTable(), 98);
  EXPECT_EQ(page.GetEntryTable().GetBounds().height, 83);
  EXPECT_EQ(page.GetVisibleRowCount(), 3);
  EXPECT_EQ(page.GetHeader().GetTitleText(), " AUDITION SONG");
  EXPECT_EQ(page.GetHeader().GetModeIcon().GetImageName(), "SongMode");
  for (unsigned key = 0; key < 4; ++key) EXPECT_TRUE(page.GetSoftKey(key)->IsLabelOnly()) << key;
}

TEST_F(SongScreensTest, AFreshEditPageHasTheLayoutAndTextsOfItsTable) {
  AEditSongScreen page;
  // The edit page puts the song name into the header band, y 0..28, and uses the header's fill for
  // it.
  EXPECT_EQ(page.GetSongName().GetBounds(), (ALcdRect{80, 0, 376, 29}));
  EXPECT_EQ(page.GetSongName().GetText(), "<no song>");
  EXPECT_EQ(page.GetSongName().GetFillColour(), page.GetHeader().GetFillColour());
  // Titles at y 29, then six 25-high rows from y 54 fill the 150-high table to y 204.
  ExpectTables(page.GetTitleRow(), page.GetEntryTable(), 29);
  EXPECT_EQ(page.GetEntryTable().GetBounds().height, 150);
  EXPECT_EQ(page.GetVisibleRowCount(), 6);
  EXPECT_EQ(page.GetHeader().GetTitleText(), " EDIT");
  EXPECT_EQ(page.GetHeader().GetModeIcon().GetImageName(), "SongMode");
  EXPECT_FALSE(page.GetHeader().GetStorageLocationField().IsNameShown());
  // Before any other widget is added, the song name is the only entry in the selection list.
  EXPECT_EQ(page.GetSelectionList(), (AWidgetList{const_cast<AScreenText*>(&page.GetSongName())}));
  for (unsigned key = 0; key < 4; ++key) EXPECT_TRUE(page.GetSoftKey(key)->IsLabelOnly()) << key;
}

TEST_F(SongScreensTest, TheAuditionPageDrawsItsRowEdgesAndTablesDownToTheKeys) {
  AAuditionSongScreen page;
  LcdTest::FillStray(canvas);
  Paint(page);
  // Painting over a stray fill must change all 500 × 240 pixels.
  EXPECT_EQ(LcdTest::CountNot(canvas, LcdTest::kStrayColour), 500 * 240) << "every pixel drawn";
  LcdTest::ExpectPixels(canvas, {
                                    {5, 50, 7, "song name fill"},
                                    {5, 29, 5, "song name bevel"},
                                    {100, 74, 2, "bar-and-beat row: grey top border"},
                                    {196, 85, 2, "border between the bar label and the bar number"},
                                    {250, 85, 2, "border between the bar and beat numbers"},
                                    {297, 85, 2, "border between the beat number and the beat label"},
                                    {0, 85, 1, "left edge covered"},
                                    {499, 85, 1, "right edge covered"},
                                    {100, 97, 1, "bottom edge covered"},
                                    {220, 97, 1, "bottom edge covered under the bar number"},
                                    {3, 101, 7, "title cell"},
                                    {3, 98, 5, "title cell bevel"},
                                    {41, 110, 1, "gap between the columns"},
                                    {2, 135, 7, "part cell"},
                                    {300, 135, 9, "pattern cell"},
                                    {460, 135, 9, "loop cell"},
                                    {473, 135, 1, "gap between the loop cells"},
                                    {300, 198, 5, "the fourth row's bevel"},
                                    {300, 203, 9, "the fourth row, over the keys' upper band"},
                                    {300, 180, 9, "a row over the band above the keys"},
                                });
  // The fourth row would run to y 222, but the table ends at 123 + 83 = 206. No pattern-cell fill
  // appears from y 206 down.
  EXPECT_EQ(LcdTest::CountNot(canvas, GetLcdPaletteColour(9), {0, 206, 500, 34}), 500 * 34) << "cut at y 206";
}

TEST_F(SongScreensTest, TheEditPageDrawsSixRowsDownToTheKeys) {
  AEditSongScreen page;
  LcdTest::FillStray(canvas);
  Paint(page);
  EXPECT_EQ(LcdTest::CountNot(canvas, LcdTest::kStrayColour), 500 * 240) << "every pixel drawn";
  EXPECT_EQ(At(300, 3), 1) << "song name on the header's black";
  EXPECT_EQ(At(3, 32), 7) << "title cell";
  EXPECT_EQ(At(300, 60), 9) << "first row";
  // The sixth row spans y 179..203, over the band above the keys. Its last line, 203, is the dark
  // bevel.
  EXPECT_EQ(At(300, 180), 9) << "sixth row over the band above the keys";
  EXPECT_EQ(At(300, 203), 1) << "sixth row's dark bevel";
  // No pattern-cell fill from y 204 down, just past the sixth row.
  EXPECT_EQ(LcdTest::CountNot(canvas, GetLcdPaletteColour(9), {0, 204, 500, 36}), 500 * 36);
}

TEST_F(SongScreensTest, BothPagesMatchTheirReferences) {
  AAuditionSongScreen audition;
  audition.SetName("Summer Set");
  audition.SetPosition("012", "03");
  for (int row = 0; row < 3; ++row) {
    audition.SetEntryPartText(row, std::to_string(row + 4));
    // The false flag marks the pattern as missing: audition row 1 and edit row 2 are drawn that
    // way in the references.
    audition.SetEntryPatternText(row, "Groove " + std::to_string(row + 1), row != 1);
    audition.SetEntryLoopTexts(row, std::to_string(row + 1), "4");
  }
  for (unsigned key = 0; key < 4; ++key) audition.SetSoftKeyLabel("F" + std::to_string(key + 1), key);
  Paint(audition);
  LcdTest::ExpectMatchesReference(canvas, "song_audition");

  AEditSongScreen edit;
  edit.SetName("Summer Set");
  for (int row = 0; row < 6; ++row) {
    edit.SetEntryPartText(row, std::to_string(row + 1));
    edit.SetEntryPatternText(row, row == 5 ? "End" : "Groove " + std::to_string(row + 1), row != 2);
    edit.SetEntryLoopTexts(row, "1", "2");
  }
  // The edit reference also shows a selected pattern cell in a missing row.
  edit.SelectPatternCell(2, true);
  Paint(edit);
  LcdTest::ExpectMatchesReference(canvas, "song_edit");
}

TEST_F(SongScreensTest, PartialPaintsDrawOnlyWhatChanged) {
  {
    SCOPED_TRACE("audition");
    AAuditionSongScreen page;
    // Each lambda mixes a position or name change, table texts, a soft-key label and a selection.
    // This covers several kinds of change in a single paint.
    LcdTest::ExpectPartialPaintMatchesFull(page, canvas, [&] {
      page.SetPosition("002", "04");
      page.SetEntryPatternText(2, "Other", false);
      page.SetSoftKeyLabel("Stop", 2);
      page.SelectSongName(0, true);
    });
  }
  {
    SCOPED_TRACE("edit");
    AEditSongScreen page;
    LcdTest::ExpectPartialPaintMatchesFull(page, canvas, [&] {
      page.SetName("Renamed");
      page.SetEntryLoopTexts(5, "7", "8");
      page.SelectLoopCell(4, true);
      page.SetSoftKeyLabel("Insert", 0);
    });
  }
}

TEST_F(SongScreensTest, RowsBeyondTheVisibleCountAreIgnored) {
  AAuditionSongScreen audition;
  AEditSongScreen edit;
  for (ASongScreen* page : std::vector<ASongScreen*>{&audition, &edit}) {
    // The first row past the visible ones, one further off, and −1 are all ignored without
    // throwing.
    for (int row : {page->GetVisibleRowCount(), page->GetVisibleRowCount() + 5, -1}) {
      SCOPED_TRACE(row);
      EXPECT_NO_THROW(page->SetEntryPartText(row, "9"));
      EXPECT_NO_THROW(page->SetEntryPatternText(row, "x", false));
      EXPECT_NO_THROW(page->SetEntryLoopTexts(row, "1", "2"));
      EXPECT_NO_THROW(page->SelectPartCell(row, true));
      EXPECT_NO_THROW(page->SelectPatternCell(row, true));
      EXPECT_NO_THROW(page->SelectLoopCell(row, true));
    }
  }
  // The audition table has a fourth row (index 3), but the setters treat it as out of range, so it
  // stays empty.
  for (unsigned c = 0; c < 4; ++c) EXPECT_EQ(audition.GetEntryTable().GetCell(3, c).GetText(), "") << c;
  for (unsigned r = 0; r < 6; ++r)
    for (unsigned c = 0; c < 4; ++c) EXPECT_FALSE(edit.GetEntryTable().GetCell(r, c).IsSelected());
  // The id setter also ignores row 6. The table itself has no row 6, so asking it for that cell
  // throws.
  EXPECT_NO_THROW(edit.SetPartCellId(6, 3));
  try {
    edit.GetEntryTable().GetCell(6, 0);
    ADD_FAILURE() << "row 6 of the edit table exists";
  } catch (const AImplementationException& e) {
    EXPECT_THAT(e.what(), testing::EndsWith("AScreenTable::Requested cell does not exist."));
  }
}

TEST_F(SongScreensTest, RowSettersFillTheirCells) {
  AAuditionSongScreen audition;
  AEditSongScreen edit;
  for (ASongScreen* page : std::vector<ASongScreen*>{&audition, &edit}) {
    // Uses the last visible row of each page: 2 on audition and 5 on edit.
    const int row = page == &audition ? 2 : 5;
    const auto cell = [&](unsigned c) -> const AScreenText& {
      return page == &audition ? audition.GetEntryTable().GetCell(static_cast<unsigned>(row), c)
                               : edit.GetEntryTable().GetCell(static_cast<unsigned>(row), c);
    };
    page->SetEntryPartText(row, "12");
    page->SetEntryPatternText(row, "Gone", false);
    page->SetEntryLoopTexts(row, "3", "x4");
    EXPECT_EQ(cell(0).GetText(), "12");
    EXPECT_EQ(cell(1).GetText(), "Gone");
    EXPECT_EQ(cell(1).GetTextColour(), 14) << "a missing pattern in red";
    EXPECT_EQ(cell(2).GetText(), "3");
    EXPECT_EQ(cell(3).GetText(), "x4");
    Paint(*page);
    const ALcdRect& b = cell(1).GetBounds();
    // Fewer than all pixels in the cell's colour 14 means some pixels differ from it; the cell is
    // not a solid block of that colour.
    EXPECT_LT(LcdTest::CountNot(canvas, GetLcdPaletteColour(14), LcdTest::ToJuce(b)), b.width * b.height)
        << "red text drawn in the row";
    page->SetEntryPatternText(row, "Back", true);
    EXPECT_EQ(cell(1).GetTextColour(), 0);
  }
  audition.SetPosition("-01", "02");
  EXPECT_EQ(audition.GetBarNumber().GetText(), "-01");
  EXPECT_EQ(audition.GetBeatNumber().GetText(), "02");
  // Records dirty rectangles from this point on. Setting the edit page's position must add none.
  LcdTest::DirtyRects dirty;
  edit.SetPosition("005", "01");
  EXPECT_TRUE(dirty.Take().empty()) << "the edit page shows no position";
}

TEST_F(SongScreensTest, CellIdsSetTheDragFlagAndTapsReportThem) {
  LcdTest::TestFirmware firmware;
  AEditSongScreen page;
  firmware.PushScreen(&page, nullptr);
  ALcdTouch touch(firmware);
  using Setter = void (AEditSongScreen::*)(int, std::int32_t);
  const Setter setters[] = {&AEditSongScreen::SetPartCellId, &AEditSongScreen::SetPatternCellId,
                            &AEditSongScreen::SetLoopCellId};
  for (unsigned c = 0; c < 3; ++c)
    for (int row : {0, 3, 5})
      for (std::int32_t id : {-20, 4, kNoWidgetId, 100 + row}) {
        SCOPED_TRACE(std::to_string(c) + " " + std::to_string(row) + " " + std::to_string(id));
        (page.*setters[c])(row, id);
        const AScreenText& cell = page.GetEntryTable().GetCell(static_cast<unsigned>(row), c);
        EXPECT_EQ(cell.GetId(), id);
        EXPECT_EQ(cell.WantsMouse(), id != kNoWidgetId);
        const ALcdRect& b = cell.GetBounds();
        // Inside the cell and above the soft keys (the sixth row reaches into them).
        const ALcdPoint p{b.x + b.width / 2, b.y + 10};
        // Clearing first means events[0] is this tap's event and not one left over from the
        // previous case.
        firmware.ClearPosted();
        touch.MouseDown(p);
        touch.MouseUp(p);
        const auto events = firmware.Posted();
        if (id == kNoWidgetId) {
          EXPECT_TRUE(events.empty());
        } else {
          ASSERT_FALSE(events.empty());
          EXPECT_EQ(events[0].type, kEventLcdTap);
          EXPECT_EQ(events[0].IntParam(), id);
        }
      }
  // Only the first three columns have id setters; the fourth loop column keeps kNoWidgetId.
  EXPECT_EQ(page.GetEntryTable().GetCell(0, 3).GetId(), kNoWidgetId) << "the second loop cell gets no id";
  // The page leaves the firmware's stack, and the remaining queued events are dispatched while the
  // page is still alive.
  firmware.RemoveScreen(&page);
  firmware.DispatchQueued();
}

TEST_F(SongScreensTest, OneOfSoftKeySongNameAndCellIsSelected) {
  AEditSongScreen page;
  auto& table = page.GetEntryTable();
  // Counts selected cells across the whole table, so "exactly one" can be checked, not just the
  // cell expected.
  const auto selectedCells = [&] {
    int count = 0;
    for (AScreenWidget* cell : table.GetCells()) count += cell->IsSelected() ? 1 : 0;
    return count;
  };
  page.SelectField(1);
  page.SelectPatternCell(2, true);
  EXPECT_TRUE(table.GetCell(2, 1).IsSelected());
  EXPECT_EQ(selectedCells(), 1);
  EXPECT_EQ(table.GetSelectedRow(), 2);
  EXPECT_EQ(table.GetSelectedColumn(), 1);
  EXPECT_FALSE(page.GetSoftKey(1)->IsSelected()) << "a cell deselects the soft keys";

  page.SelectLoopCell(4, true);
  EXPECT_TRUE(table.GetCell(4, 2).IsSelected());
  EXPECT_EQ(selectedCells(), 1);
  page.SelectField(3);
  EXPECT_EQ(selectedCells(), 0) << "a soft key deselects the cell";
  EXPECT_TRUE(page.GetSoftKey(3)->IsSelected());

  page.SelectPartCell(0, true);
  page.SelectSongName(7, true);
  EXPECT_TRUE(page.GetSongName().IsSelected());
  EXPECT_EQ(selectedCells(), 0) << "the song name deselects the cell";
  EXPECT_FALSE(page.GetSoftKey(3)->IsSelected());
  page.SelectPatternCell(1, true);
  EXPECT_FALSE(page.GetSongName().IsSelected()) << "a cell deselects the song name";
  // Passing false deselects the cell, leaving none selected.
  page.SelectPatternCell(1, false);
  EXPECT_EQ(selectedCells(), 0);
  page.SelectSongName(0, true);
  page.SelectField(0);
  EXPECT_FALSE(page.GetSongName().IsSelected()) << "a soft key deselects the song name";
  page.SelectSongName(0, true);
  page.SelectSongName(0, false);
  EXPECT_FALSE(page.GetSongName().IsSelected());

  AAuditionSongScreen audition;
  audition.SelectField(2);
  audition.SelectSongName(0, true);
  EXPECT_TRUE(audition.GetSongName().IsSelected());
  EXPECT_FALSE(audition.GetSoftKey(2)->IsSelected());
  // The audition page ignores cell selection, so the song name keeps its selection.
  audition.SelectPatternCell(0, true);
  EXPECT_TRUE(audition.GetSongName().IsSelected()) << "no cell selection on the audition page";
  for (AScreenWidget* cell : audition.GetEntryTable().GetCells()) EXPECT_FALSE(cell->IsSelected());
  audition.SelectField(0);
  EXPECT_FALSE(audition.GetSongName().IsSelected());
  EXPECT_TRUE(audition.GetSoftKey(0)->IsSelected());
}

}  // namespace
