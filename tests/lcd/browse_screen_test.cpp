// The browse page over a real listing: its rows, the clamped scrolling, row selection, the selected file
// and the category row, and what it draws.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/ATamboroException.h"
#include "lcd/AImageRegistry.h"
#include "lcd/screens/ACategorizedBrowseScreen.h"
#include "storage/AFileList.h"
#include "storage/AHardwareFileManager.h"
#include "storage/StorageFixture.h"
#include "support/TestSupport.h"
#include "tests/lcd/LcdTestSupport.h"

namespace {

// Tests ACategorizedBrowseScreen against a real listing of 20 HATS and 3 KICKS sample files that
// the fixture writes into a temporary user folder. Listing refreshes the manager's sample list,
// filters it to one category and puts its cursor on that group's first entry before the screen
// receives it. The screen shows a category row (row 0) above seven file rows, of which six are
// filled. It scrolls with the first visible entry clamped, keeps the list's cursor on the selected
// entry and repaints only the areas it marks dirty. The fixture's destructor detaches the list
// before its members, including the listing, are destroyed.
std::string TwoDigits(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

class BrowseScreenTest : public StorageTesting::StorageTest {
 protected:
  BrowseScreenTest() {
    StartManager();
    AHardwareFileManager::Instance()->SetUserPath((Temp() / "user").string());
    // Names are CATEGORY.Name.wav, and the rows show the part after the category, so
    // HATS.Hat01.wav appears as Hat01. The zero padding keeps the string order equal to the number
    // order (Hat02 before Hat10).
    for (int i = 1; i <= 20; ++i) TestSupport::WriteFile(Temp() / "user/samples" / ("HATS.Hat" + TwoDigits(i) + ".wav"), "RIFF");
    for (int i = 1; i <= 3; ++i) TestSupport::WriteFile(Temp() / "user/samples" / ("KICKS.Kick" + TwoDigits(i) + ".wav"), "RIFF");
  }
  ~BrowseScreenTest() override {
    // On failure the canvas is kept as a PNG for inspection.
    if (HasFailure()) LcdTest::KeepCanvasAsPng(canvas);
    screen.SetFileList(nullptr);
  }
  // The sample listing limited to one category, its cursor on the group's first entry.
  AFileListView& Listing(const std::string& category) {
    listing = AHardwareFileManager::Instance()->GetSampleList();
    listing->Refresh();
    // The filter is set before the cursor moves, so MoveToFirst over the Group range lands on the
    // filtered category's first entry.
    listing->SetCategoryFilter(category);
    listing->MoveToFirst(AFileListView::Range::Group);
    return *listing;
  }
  std::vector<std::string> RowTexts() {
    std::vector<std::string> texts;
    // Only rows 1 to 6: row 7 is the spare row that is never filled.
    for (int row = 1; row <= 6; ++row) texts.push_back(screen.GetFileRow(row).GetText());
    return texts;
  }

  juce::ScopedJuceInitialiser_GUI juce_;
  AImageRegistry registry_;
  std::unique_ptr<AFileListView> listing;
  ACategorizedBrowseScreen screen;
  ALcdCanvas canvas;
};

TEST_F(BrowseScreenTest, LaysOutACategoryRowAndSixOfSevenFileRows) {
  // The category table and its single cell share one 25-pixel row below the 29-pixel header. File
  // rows then run from y 54 in steps of 25, so row 7 starts at 204 and reaches past the table's
  // bottom at 206.
  EXPECT_EQ(screen.GetCategoryTable().GetBounds(), (ALcdRect{0, 29, 500, 25}));
  EXPECT_EQ(screen.GetCategoryCell().GetBounds(), (ALcdRect{0, 29, 500, 25}));
  EXPECT_EQ(screen.GetFileTable().GetBounds(), (ALcdRect{0, 54, 500, 152}));
  for (int row = 1; row <= 7; ++row)
    EXPECT_EQ(screen.GetFileRow(row).GetBounds(), (ALcdRect{0, 54 + 25 * (row - 1), 500, 25})) << row;
  EXPECT_EQ(screen.GetFileRow(1).GetIndent(), 10);
  EXPECT_EQ(screen.GetFreeRowCount(), 7);
  EXPECT_EQ(screen.GetSelectedRow(), 0);
  EXPECT_EQ(screen.GetFirstVisible(), 0);
}

TEST_F(BrowseScreenTest, ALongGroupKeepsItsLastPageFull) {
  screen.SetFileList(&Listing("HATS"));
  EXPECT_EQ(RowTexts(), (std::vector<std::string>{"Hat01", "Hat02", "Hat03", "Hat04", "Hat05", "Hat06"}));
  EXPECT_EQ(screen.GetFileRow(7).GetText(), "") << "the spare row is never filled";
  screen.Scroll(100);
  // With 20 entries and 6 visible, scrolling stops at 20 - 6 = 14, so row 6 shows Hat20; the
  // list's cursor follows the first visible entry.
  EXPECT_EQ(screen.GetFirstVisible(), 14);
  EXPECT_EQ(listing->GetIndex(), 14);
  EXPECT_EQ(screen.GetFileRow(6).GetText(), "Hat20");
  screen.Scroll(-3);
  // From 14, scrolling back 3 gives 11; scrolling by -100 then clamps at 0.
  EXPECT_EQ(screen.GetFirstVisible(), 11);
  screen.Scroll(-100);
  EXPECT_EQ(screen.GetFirstVisible(), 0);
  // A listing whose cursor stands further down opens scrolled to it (and clamped).
  listing->SetIndex(17);
  screen.SetFileList(listing.get());
  // Index 17 would leave fewer than six entries below it, so the screen opens clamped at 14.
  EXPECT_EQ(screen.GetFirstVisible(), 14);
  screen.ResetScroll();
  EXPECT_EQ(screen.GetFirstVisible(), 0);
}

TEST_F(BrowseScreenTest, AShortGroupLeavesRowsEmptyThatCannotBeSelected) {
  screen.SetFileList(&Listing("KICKS"));
  EXPECT_EQ(RowTexts(), (std::vector<std::string>{"Kick01", "Kick02", "Kick03", "", "", ""}));
  EXPECT_TRUE(screen.SetRowSelected(2, true));
  EXPECT_EQ(screen.GetSelectedRow(), 2);
  // Blank row 5 cannot be selected and the selection stays on row 2; rows 7 and 8 are refused as
  // well.
  EXPECT_FALSE(screen.SetRowSelected(5, true));
  EXPECT_EQ(screen.GetSelectedRow(), 2);
  EXPECT_TRUE(screen.GetFileRow(2).IsSelected());
  EXPECT_FALSE(screen.SetRowSelected(7, true));
  EXPECT_FALSE(screen.SetRowSelected(8, true));
  EXPECT_EQ(screen.GetSelectedRow(), 2);
  // A group that fits may still be moved down to its end.
  screen.Scroll(100);
  // The scroll ends at 3 even though all three entries already fit on the page.
  EXPECT_EQ(screen.GetFirstVisible(), 3);
}

TEST_F(BrowseScreenTest, TheSelectedFileIsTheSelectedRowsEntry) {
  screen.SetFileList(&Listing("HATS"));
  // Scrolled by 4, so row n shows entry 4 + n - 1, and selecting row 0 (the category row) gives
  // the first visible entry, Hat05.
  screen.Scroll(4);
  struct Case {
    int row;
    std::string name;
  };
  for (const Case& c : std::vector<Case>{{0, "Hat05"}, {1, "Hat05"}, {3, "Hat07"}, {6, "Hat10"}}) {
    SCOPED_TRACE(c.row);
    ASSERT_TRUE(screen.SetRowSelected(c.row, true));
    const AHardwareFile file = screen.GetSelectedFile();
    EXPECT_EQ(file.GetDisplayName(), c.name);
    EXPECT_EQ(listing->GetCurrentFile(), file) << "the cursor stays on it";
  }
  ASSERT_TRUE(screen.SetRowSelected(0, true));
  EXPECT_TRUE(screen.GetCategoryCell().IsSelected());
  EXPECT_FALSE(screen.GetFileRow(6).IsSelected());

  // SelectEntry(19) scrolls to the clamped 14 and selects row 19 - 14 + 1 = 6, which it returns.
  EXPECT_EQ(screen.SelectEntry(19), 6);
  EXPECT_EQ(screen.GetFirstVisible(), 14);
  EXPECT_EQ(screen.GetSelectedFile().GetDisplayName(), "Hat20");
  EXPECT_EQ(screen.SelectEntry(20), 6) << "out of range: unchanged";
  screen.SetFileList(nullptr);
  // Without a list, the selected file is the null file.
  EXPECT_EQ(screen.GetSelectedFile(), AHardwareFile::Null());
}

TEST_F(BrowseScreenTest, TheCategoryRowNamesTheGroupWithItsIcon) {
  screen.SetFileList(&Listing("HATS"));
  // The cell text puts "Group: " before the category, and the icon used here is named hats.
  EXPECT_EQ(screen.GetCategoryCell().GetText(), "Group: HATS");
  EXPECT_EQ(screen.GetCategoryCell().GetIcon().GetImageName(), "hats");
  // Without a filesystem filter, the header's storage field shows the null filesystem. After the
  // filter changes, setting the list again updates the field.
  EXPECT_EQ(screen.GetHeader().GetStorageLocationField().GetFilesystem(), AFilesystem::Null());
  listing->SetFilesystemFilter(AHardwareFileManager::Instance()->GetUserFilesystem());
  screen.SetFileList(listing.get());
  EXPECT_EQ(screen.GetHeader().GetStorageLocationField().GetFilesystem().GetFilesystemName(), "User");
}

TEST_F(BrowseScreenTest, RowIdsExistForRowsZeroToSevenOnly) {
  // Row 0 is the category cell and rows 1 to 7 are the file rows, so 0 and 7 are the outermost
  // valid ids.
  screen.SetRowId(0, 40);
  screen.SetRowId(7, 47);
  EXPECT_EQ(screen.GetCategoryCell().GetId(), 40);
  EXPECT_EQ(screen.GetFileRow(7).GetId(), 47);
  for (int row : {8, -1}) {
    try {
      screen.SetRowId(row, 1);
      ADD_FAILURE() << "row " << row << " was taken";
    } catch (const AImplementationException& e) {
      // Any row outside 0 to 7 throws AImplementationException with AScreenTable's missing-cell
      // message.
      EXPECT_THAT(e.what(), testing::EndsWith("AScreenTable::Requested cell does not exist."));
    }
  }
}

TEST_F(BrowseScreenTest, DrawsEveryPixelRepaintsOnlyWhatChangedAndMatchesItsReference) {
  screen.SetTitle(" BROWSE");
  screen.SetModeIcon("SampleMode");
  screen.SetFileList(&Listing("HATS"));
  screen.SetRowSelected(2, true);
  // The canvas is filled with a stray colour first, so any pixel still in that colour after
  // painting was never drawn; 500 x 240 is the whole LCD.
  LcdTest::FillStray(canvas);
  LcdTest::PaintScreen(screen, canvas);
  EXPECT_EQ(LcdTest::CountNot(canvas, LcdTest::kStrayColour), 500 * 240);
  LcdTest::ExpectMatchesReference(canvas, "browse_screen");

  // DirtyRects collects the areas that the scroll and the selection change mark for repaint.
  LcdTest::DirtyRects dirty;
  screen.Scroll(1);
  screen.SetRowSelected(3, true);
  const std::vector<ALcdRect> rects = dirty.Take();
  ASSERT_FALSE(rects.empty());
  LcdTest::FillStray(canvas);
  LcdTest::PaintScreen(screen, canvas);
  // A second canvas, fully repainted after InvalidateTree, is the reference the partial repaint is
  // compared with.
  ALcdCanvas full;
  screen.InvalidateTree();
  LcdTest::PaintScreen(screen, full);
  std::vector<ALcdRect> allowed = rects;
  allowed.push_back({0, 180, 500, 2});  // the band above the soft keys, drawn on every paint
  EXPECT_EQ(LcdTest::CountNotOutside(canvas, LcdTest::kStrayColour, allowed), 0) << "drawn outside the dirty areas";
  // A row announces its whole rectangle, but the table cuts what reaches past it (the unused seventh row
  // ends inside the soft keys).
  std::vector<ALcdRect> insideTable;
  for (ALcdRect r : rects) {
    // Each rect is cut at y 206, the file table's bottom: row 7's rect starts at 204 with height
    // 25 and keeps a height of 2.
    r.height = std::min(r.y + r.height, 206) - r.y;
    if (r.height > 0) insideTable.push_back(r);
  }
  EXPECT_EQ(LcdTest::CountDifferentInside(canvas, full, insideTable), 0);
}

}  // namespace
