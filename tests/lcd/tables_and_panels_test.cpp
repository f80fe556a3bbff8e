// Tables of repeated widgets, the level meter and the property row, and the panels of the kit pages:
// their geometry, what they draw, and that they draw nowhere else.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <memory>
#include <string>
#include <vector>

#include "core/ATamboroException.h"
#include "lcd/AImageRegistry.h"
#include "lcd/widgets/AAdsrDisplay.h"
#include "lcd/widgets/AGaugePanel.h"
#include "lcd/widgets/ALevelMeter.h"
#include "lcd/widgets/AMiniPad.h"
#include "lcd/widgets/APropertyWidget.h"
#include "lcd/widgets/AScreenTable.h"
#include "lcd/widgets/AScreenText.h"
#include "tests/lcd/LcdTestSupport.h"

namespace {

using LcdTest::kStrayColour;

class TablesAndPanels : public LcdTest::CanvasTest {
 protected:
  // Draws the widget on a stray canvas: nothing may change outside its bounds.
  void ExpectDrawsOnlyInside(AScreenWidget& widget) {
    // The stray fill goes down first so that any pixel the draw touches outside the widget's
    // bounds differs from kStrayColour and is counted on the next lines.
    LcdTest::FillStray(canvas);
    LcdTest::DrawWidget(widget, canvas);
    EXPECT_EQ(LcdTest::CountNotOutside(canvas, kStrayColour, {widget.GetBounds()}), 0);
  }

  // Each test gets a JUCE GUI initialiser and an AImageRegistry that live as long as the test; the
  // canvas comes from LcdTest::CanvasTest.
  juce::ScopedJuceInitialiser_GUI juce_;
  AImageRegistry registry_;
};

// Builds a one-column table whose template cell has height 0, then returns each row's top relative
// to the table's y of 20. It also checks that every row is height / Rows high, in integer
// division.
template <unsigned Rows>
std::vector<int> RowTops(int height) {
  AScreenTable<AScreenText, Rows, 1> table({10, 20, 200, height}, nullptr);
  AScreenText cell({10, 20, 200, 0}, "", nullptr);
  table.Layout(cell, {200}, 0);
  std::vector<int> tops;
  for (unsigned r = 0; r < Rows; ++r) {
    EXPECT_EQ(table.GetCell(r, 0).GetBounds().height, height / static_cast<int>(Rows));
    tops.push_back(table.GetCell(r, 0).GetBounds().y - 20);
  }
  return tops;
}

// Tops come out as floor(r * height / Rows) while heights stay height / Rows. With 7 rows over
// 150, each row is 21 high but row 3 starts at floor(450 / 7) = 64, so row 2 (42..62) and row 3
// leave row 63 uncovered. With 6 rows over 151, the leftover pixel falls below row 5.
TEST_F(TablesAndPanels, ATemplateOfHeightZeroSpreadsTheRowsOverTheTable) {
  EXPECT_EQ(RowTops<6>(151), (std::vector<int>{0, 25, 50, 75, 100, 125}));
  EXPECT_EQ(RowTops<3>(100), (std::vector<int>{0, 33, 66}));
  EXPECT_EQ(RowTops<7>(150), (std::vector<int>{0, 21, 42, 64, 85, 107, 128}));
}

// Row 3 and column 1 are each one past the 3 x 1 grid. Both calls must throw
// AImplementationException; reaching ADD_FAILURE means no throw happened.
TEST_F(TablesAndPanels, CellsOutsideTheGridThrowAndHitsMustBeStrictlyInside) {
  AScreenTable<AScreenText, 3, 1> table({0, 0, 100, 90}, nullptr);
  AScreenText cell({0, 0, 100, 30}, "x", nullptr);
  table.Layout(cell, {100}, 0);
  for (auto [row, column] : std::vector<std::pair<unsigned, unsigned>>{{3, 0}, {0, 1}}) {
    try {
      table.GetCell(row, column);
      ADD_FAILURE() << row << "," << column;
    } catch (const AImplementationException& e) {
      EXPECT_THAT(e.what(), testing::EndsWith("AScreenTable::Requested cell does not exist."));
    }
  }
  // Rows are 90 / 3 = 30 high. A hit needs x > left and x <= right, and y > top and y <= bottom.
  // So y 30 belongs to row 0, x 0 belongs to no cell, and the far corner (100, 90) belongs to row
  // 2.
  EXPECT_EQ(table.HitTest({50, 45}), &table.GetCell(1, 0));
  EXPECT_EQ(table.HitTest({50, 30}), &table.GetCell(0, 0)) << "the top edge of row 1 is row 0's bottom";
  EXPECT_EQ(table.HitTest({0, 45}), nullptr) << "the table's left edge";
  EXPECT_EQ(table.HitTest({100, 90}), &table.GetCell(2, 0));
}

// Columns of 50 + 50 + 50 + 80 = 230 overrun the 200-wide table, so column 3 spans 250..330 and is
// cut at 300. The selected cell (row 2, column 1) starts at y 40 + 2 * 30 = 100 and x 100 + 50 =
// 150. The bars are sampled on those lines at both ends of the table.
TEST_F(TablesAndPanels, TheCrosshairRunsThroughTheSelectedCellInsideTheTable) {
  AScreenTable<AScreenText, 4, 4> table({100, 40, 200, 120}, nullptr);
  AScreenText cell({100, 40, 50, 30}, "", nullptr);
  cell.SetOpaque(true);
  cell.SetFillColour(LcdColour::kSlateBlue);
  // Cells wider than the table: the last column reaches past it and must be cut.
  table.Layout(cell, {50, 50, 50, 80}, 0);
  table.SelectCell(2, 1);
  table.SetShowSelectedCell(true);
  ExpectDrawsOnlyInside(table);
  EXPECT_EQ(LcdTest::PaletteIndexAt(canvas, 100, 100), 15) << "horizontal bar at the table's left";
  EXPECT_EQ(LcdTest::PaletteIndexAt(canvas, 298, 100), 15) << "and right";
  EXPECT_EQ(LcdTest::PaletteIndexAt(canvas, 150, 40), 15) << "vertical bar at the table's top";
  EXPECT_EQ(LcdTest::PaletteIndexAt(canvas, 150, 158), 15) << "and bottom";
  // (280, 60) lies in row 0 of the cut column 3, so it shows that column's fill.
  EXPECT_EQ(LcdTest::PaletteIndexAt(canvas, 280, 60), LcdColour::kSlateBlue) << "a cut cell";
  EXPECT_TRUE(table.GetCell(2, 1).IsSelected());
  EXPECT_FALSE(table.GetCell(0, 0).IsSelected());
}

TEST_F(TablesAndPanels, TheMeterLightsItsSegmentsFromTheBottomAndThePeakAlone) {
  ALevelMeter meter({10, 10, 43, 100}, nullptr);
  // Segments are 20 x 4 on a 5-pixel pitch, in 18 rows. The left column is at x 11, the right at x
  // 32, and segment 17 is at y 11 + 85 = 96, the bottom. Lighting from the bottom therefore means
  // from index 17 towards 0.
  EXPECT_EQ(meter.GetLeftSegment(0), (ALcdRect{11, 11, 20, 4}));
  EXPECT_EQ(meter.GetRightSegment(17), (ALcdRect{32, 11 + 17 * 5, 20, 4}));
  // Samples the centre of a left segment; segment 0 is read at (21, 13). A value of -1 in the
  // table marks a segment that is not lit.
  const auto lit = [&](int i) {
    const ALcdRect& s = meter.GetLeftSegment(i);
    return LcdTest::PaletteIndexAt(canvas, s.x + s.width / 2, s.y + s.height / 2);
  };
  struct Case {
    float level;
    float peak;
    std::vector<int> colours;  // of segments 0, 1, 2, 5, 7, 8, 17
  };
  const std::vector<Case> cases = {
      {0.0f, 0.0f, {-1, -1, -1, -1, -1, -1, -1}},
      // 0.1 is -20 dB, 34/57 of the range: the level row is y + 40, so the run starts at segment 8.
      {0.1f, 0.0f, {-1, -1, -1, -1, -1, 16, 16}},
      {2.0f, 0.0f, {14, 13, 15, 15, 16, 16, 16}},  // +6 dB clamps to the top: all 18
      {0.0f, 1.0f, {-1, 13, -1, -1, -1, -1, -1}},  // 0 dB: the peak alone, one below the top
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    meter.SetLevels(c.level, c.level, c.peak, c.peak);
    // The canvas is refilled for every case, so segments lit by the previous case cannot carry
    // over.
    LcdTest::FillStray(canvas);
    LcdTest::DrawWidget(meter, canvas);
    const std::vector<int> got = {lit(0), lit(1), lit(2), lit(5), lit(7), lit(8), lit(17)};
    EXPECT_EQ(got, c.colours);
    EXPECT_EQ(LcdTest::CountNotOutside(canvas, kStrayColour, {meter.GetBounds()}), 0);
  }
}

// The fraction puts the separator at 0.62 * 200 = 124 past the row's left edge. The label is 114
// wide, and the value starts 5 past the separator at x 149. Without the gauge the label is 44 - 10
// = 34 high; with it the label is half that, 17.
TEST_F(TablesAndPanels, APropertyRowSplitsLabelAndValueAtItsFraction) {
  for (bool gauge : {false, true}) {
    SCOPED_TRACE(gauge ? "with gauge" : "without gauge");
    APropertyWidget row({20, 30, 200, 44}, "Tempo", 0.62f, "120", nullptr);
    row.ShowGauge(gauge);
    row.SetValue("121", 0.5f);
    EXPECT_EQ(row.GetLabel().GetBounds().width, 114);
    EXPECT_EQ(row.GetValue().GetBounds().x, 20 + 129);
    EXPECT_EQ(row.GetSeparatorX(), 20 + 124);
    EXPECT_EQ(row.GetLabel().GetBounds().height, gauge ? 17 : 34);
    if (gauge) {
      // The gauge is 13 high and ends 6 above the row's bottom: 74 - 6 - 13 = 55. It runs from x
      // 35 to 139, 5 short of the separator. (60, 64) lies inside it.
      EXPECT_EQ(row.GetGauge().GetBounds(), (ALcdRect{35, 30 + 44 - 13 - 6, 104, 13}));
      EXPECT_EQ(row.HitTest({60, 64}), &row.GetGauge());
    }
    ExpectDrawsOnlyInside(row);
    EXPECT_EQ(LcdTest::PaletteIndexAt(canvas, 144, 50), LcdColour::kBlack) << "separator";
  }
  // A table cell made from a row reports taps on its gauge with id 100.
  AScreenTable<APropertyWidget, 6, 1> table({0, 29, 500, 150}, nullptr);
  APropertyWidget cell({0, 29, 500, 25}, "Level", 0.5f, "", nullptr);
  cell.ShowGauge(true);
  table.Layout(cell, {500}, 0);
  // With six rows over 150, each cell is 25 high, so row 3 starts at y 29 + 75 = 104. The tap
  // lands 2 pixels inside that cell's gauge.
  const ALcdRect g = table.GetCell(3, 0).GetGauge().GetBounds();
  AScreenWidget* hit = table.GetCell(3, 0).HitTest({g.x + 2, g.y + 2});
  ASSERT_NE(hit, nullptr);
  EXPECT_EQ(hit->GetId(), 100);
}

// Bounds are x 50..149 and y 60..109. The graph starts at the bottom-left (50, 109) and rises to
// (56, 61). It falls to the sustain level at y 85, holds from x 62 to 87, returns to y 109 at 93,
// and runs to x 150.
TEST_F(TablesAndPanels, TheEnvelopeGraphRunsThroughItsCornerPoints) {
  AAdsrDisplay adsr({50, 60, 100, 50}, nullptr);
  const std::array<ALcdPoint, 6> expected = {
      ALcdPoint{50, 109}, ALcdPoint{56, 61}, ALcdPoint{62, 85}, ALcdPoint{87, 85}, ALcdPoint{93, 109},
      ALcdPoint{150, 109}};
  EXPECT_EQ(adsr.GetCornerPoints(), expected);
  ExpectDrawsOnlyInside(adsr);
  // (75, 85) lies between the sustain corners 62 and 87.
  EXPECT_EQ(LcdTest::PaletteIndexAt(canvas, 75, 85), LcdColour::kBlack) << "on the sustain line";
}

TEST_F(TablesAndPanels, TheGaugePanelHasSixteenNumberedColumns) {
  AGaugePanel panel({10, 20, 358, 100}, nullptr);
  for (int i = 0; i < 16; ++i) {
    // Gauges are 20 wide on a 22 pitch starting at x 14. Gauge 15 ends at 14 + 330 + 20 = 364,
    // inside the panel's right edge at 368. The labels read 1 to 16.
    EXPECT_EQ(panel.GetGauge(i).GetBounds(), (ALcdRect{14 + 22 * i, 40, 20, 70})) << i;
    EXPECT_EQ(panel.GetLabel(i).GetText(), std::to_string(i + 1));
  }
  panel.SetGaugeValue(2, 0.5f);
  panel.SetGaugeValue(16, 0.5f);  // outside 0..15: nothing
  panel.SetGaugeValue(-1, 0.5f);
  // Colour index 99 is far outside 0..15; the checks below expect nothing but gauge 2 changed and
  // no drawing outside the panel.
  panel.SetGaugeColour(99, 3);
  EXPECT_DOUBLE_EQ(panel.GetGauge(2).GetValue(), 0.5);
  ExpectDrawsOnlyInside(panel);
}

TEST_F(TablesAndPanels, AMiniPadShowsItsNumberNoteAndTile) {
  // Pad 5 shows note F, counting C as 0. The number sits 7 below the pad's top when the tip is
  // above (false) and 2 below when the tip is below (true).
  AMiniPad pad({100, 100, 33, 50}, 5, false, nullptr);
  EXPECT_EQ(pad.GetNumberText(), "5");
  EXPECT_EQ(pad.GetNoteText(), "F");
  EXPECT_EQ(pad.GetNumber().GetBounds(), (ALcdRect{100, 107, 20, 10}));
  pad.SetNote(12);
  EXPECT_EQ(pad.GetNoteText(), "C");
  // SetNote always rewrites the number text. The note name changes only for 12, which gives C; 13
  // and -1 keep the earlier C.
  for (int n : {13, -1}) {
    pad.SetNote(n);
    EXPECT_EQ(pad.GetNumberText(), std::to_string(n));
    EXPECT_EQ(pad.GetNoteText(), "C") << "outside the octave the note stays";
  }
  pad.SetTileColour(12);
  EXPECT_EQ(pad.GetTileColour(), 12);
  ExpectDrawsOnlyInside(pad);
  EXPECT_EQ(LcdTest::PaletteIndexAt(canvas, 116, 101), 12) << "the tip above";
  EXPECT_EQ(LcdTest::PaletteIndexAt(canvas, 130, 145), 12) << "the body";

  // This pad gets no SetTileColour call, and its lower tip is expected in kDarkBlue.
  AMiniPad below({200, 100, 33, 50}, 1, true, nullptr);
  EXPECT_EQ(below.GetNumber().GetBounds().y, 102);
  ExpectDrawsOnlyInside(below);
  EXPECT_EQ(LcdTest::PaletteIndexAt(canvas, 216, 148), LcdColour::kDarkBlue) << "the tip below";
}

}  // namespace
