// The system, volume and export pages: their layout, the row setters and their limits, row selection
// against the soft keys, the volume rows' gauges, the export item band, and what each page draws.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <string>
#include <vector>

#include "core/ATamboroException.h"
#include "lcd/AImageRegistry.h"
#include "lcd/screens/AExportScreen.h"
#include "lcd/screens/ASystemScreen.h"
#include "lcd/screens/AVolumeScreen.h"
#include "tests/lcd/LcdTestSupport.h"

using LcdTest::PaletteIndexAt;
using LcdTest::PaintScreen;

namespace {

class SystemPages : public LcdTest::CanvasTest {
 protected:
  // Reports whether any of the four soft keys is selected.
  static bool AnySoftKeySelected(AScreen& screen) {
    for (unsigned i = 0; i < AScreen::kSoftKeyCount; ++i)
      if (screen.GetSoftKey(i)->IsSelected()) return true;
    return false;
  }
  static void ExpectEveryKeyLabelOnly(AScreen& screen) {
    for (unsigned i = 0; i < AScreen::kSoftKeyCount; ++i) EXPECT_TRUE(screen.GetSoftKey(i)->IsLabelOnly()) << i;
  }
  // Passes only if the call throws AImplementationException with the table's missing-cell message.
  // A call that returns normally is recorded as a failure.
  template <typename Call>
  static void ExpectNoSuchRow(Call call) {
    try {
      call();
      ADD_FAILURE() << "no exception";
    } catch (const AImplementationException& e) {
      EXPECT_THAT(e.what(), ::testing::HasSubstr("AScreenTable::Requested cell does not exist."));
    }
  }

  juce::ScopedJuceInitialiser_GUI juce_;
  AImageRegistry registry_;
};

// Records the value and name of each control event, in order; the second float is not kept.
struct GaugeRecorder : AScreenControlListener {
  void HandleScreenControl(float value, float, std::string name) override {
    names.push_back(name);
    values.push_back(value);
  }
  std::vector<std::string> names;
  std::vector<float> values;
};

}  // namespace

TEST_F(SystemPages, TheSystemPageHasATitleRowAndSixSettingRows) {
  ASystemScreen page;
  // The title row is 26 high from y 29. "Value" starts at x 311 and is 190 wide, so it reaches x
  // 500, one past the last pixel column.
  EXPECT_EQ(page.GetTitleTable().GetBounds(), (ALcdRect{0, 29, 500, 26}));
  EXPECT_EQ(page.GetTitleTable().GetCell(0, 0).GetBounds(), (ALcdRect{0, 29, 310, 26}));
  EXPECT_EQ(page.GetTitleTable().GetCell(0, 1).GetBounds(), (ALcdRect{311, 29, 190, 26}));
  EXPECT_EQ(page.GetTitleTable().GetCell(0, 0).GetText(), "Setting");
  EXPECT_EQ(page.GetTitleTable().GetCell(0, 1).GetText(), "Value");
  EXPECT_EQ(page.GetRowTable().GetBounds(), (ALcdRect{0, 55, 500, 151}));
  for (int row = 0; row < 6; ++row) {
    // Six 25-high rows from y 55 end at 205, inside the 151-high table (55..205). Row 5 sits at y
    // 180.
    EXPECT_EQ(page.GetRow(row).GetBounds(), (ALcdRect{0, 55 + 25 * row, 500, 25})) << row;
    // 0.62 of the 500-wide row is 310, the width of the "Setting" title cell.
    EXPECT_FLOAT_EQ(page.GetRow(row).GetLabelFraction(), 0.62f);
    EXPECT_FALSE(page.GetRow(row).IsGaugeShown());
  }
  EXPECT_EQ(page.GetHeader().GetTitleText(), " SYSTEM");
  EXPECT_EQ(page.GetLayer(), AScreen::kLayerPage);
  ExpectEveryKeyLabelOnly(page);
}

TEST_F(SystemPages, SystemRowsTakeLabelValueAndIdOnRowsZeroToFiveOnly) {
  ASystemScreen page;
  page.SetRowLabel(5, "Beat Indicator");
  page.SetRowValue(5, "Off");
  page.SetRowId(5, 105);
  EXPECT_EQ(page.GetRow(5).GetLabel().GetText(), "Beat Indicator");
  EXPECT_EQ(page.GetRow(5).GetValue().GetText(), "Off");
  EXPECT_EQ(page.GetRow(5).GetBounds().y, 180);
  EXPECT_EQ(page.GetRow(5).GetId(), 105);
  // Unlike the song pages' row setters, these throw for row 6 and row −1.
  ExpectNoSuchRow([&] { page.SetRowValue(6, "x"); });
  ExpectNoSuchRow([&] { page.SetRowLabel(-1, "x"); });
  ExpectNoSuchRow([&] { page.SetRowId(6, 1); });
  ExpectNoSuchRow([&] { page.SelectRow(6, true); });
}

TEST_F(SystemPages, SelectingASystemRowDeselectsTheSoftKeysButDeselectingLeavesThem) {
  ASystemScreen page;
  page.SelectField(1);
  page.SelectRow(2, true);
  EXPECT_TRUE(page.GetRow(2).IsSelected());
  EXPECT_EQ(page.GetRowTable().GetSelectedRow(), 2);
  EXPECT_FALSE(AnySoftKeySelected(page));
  page.SelectRow(4, true);
  EXPECT_FALSE(page.GetRow(2).IsSelected()) << "one row at a time";
  // Deselecting a row leaves the soft key chosen just before it selected.
  page.SelectField(1);
  page.SelectRow(4, false);
  EXPECT_FALSE(page.GetRow(4).IsSelected());
  EXPECT_TRUE(page.GetSoftKey(1)->IsSelected());
}

TEST_F(SystemPages, TheSystemPageDrawsItsRows) {
  ASystemScreen page;
  const char* labels[] = {"Receive Multi-Timbral ", "MIDI In Channel", "MIDI Root Note", "Send Clock",
                          "Slave To MIDI Clock", "Latency"};
  const char* values[] = {"false", "Omni", "0", "No", "false", "116.1 ms"};
  for (int row = 0; row < 6; ++row) {
    page.SetRowLabel(row, labels[row]);
    page.SetRowValue(row, values[row]);
  }
  page.SelectRow(1, true);
  PaintScreen(page, canvas);
  EXPECT_EQ(PaletteIndexAt(canvas, 490, 88), LcdColour::kSlateBlue) << "the value's fill";
  // The last row, y 180..204, overlaps the keys' title band, which starts at 182.
  EXPECT_EQ(PaletteIndexAt(canvas, 250, 195), LcdColour::kDarkBlue) << "the last row in the keys' title band";
  LcdTest::ExpectMatchesReference(canvas, "system_page");
  page.SetRowValue(5, "116.1 ms");  // the same text: the row is drawn again over the band
  PaintScreen(page, canvas);
  LcdTest::ExpectMatchesReference(canvas, "system_page");
}

TEST_F(SystemPages, TheVolumePageHasThreeGaugeRowsBesideTheMeter) {
  AVolumeScreen page;
  EXPECT_EQ(page.GetLayer(), AScreen::kLayerDialog);
  // Three 59-high rows at y 29, 88 and 147 fill the 177-high table to y 206.
  EXPECT_EQ(page.GetRowTable().GetBounds(), (ALcdRect{0, 29, 399, 177}));
  for (int row = 0; row < 3; ++row)
    EXPECT_EQ(page.GetRow(row).GetBounds(), (ALcdRect{0, 29 + 59 * row, 399, 59})) << row;
  // The row table does not hit-test its cells, so a touch can reach the gauge inside a row.
  EXPECT_FALSE(page.GetRowTable().GetHitTestCells());
  // The meter box takes the 101 columns right of the table, x 399..499. The caption at y 184..201
  // and the meter at y 35..186 lie inside it.
  EXPECT_EQ(page.GetMeterBox().GetBounds(), (ALcdRect{399, 29, 101, 177}));
  EXPECT_EQ(page.GetCaption().GetBounds(), (ALcdRect{399, 184, 101, 18}));
  EXPECT_EQ(page.GetMeter().GetBounds(), (ALcdRect{409, 35, 81, 152}));
  EXPECT_EQ(page.GetHeader().GetTitleText(), AScreenHeader::kDefaultTitle) << "the header keeps its defaults";
  ExpectEveryKeyLabelOnly(page);
  ExpectNoSuchRow([&] { page.SetRowValue(3, "x", 0.5f); });
  ExpectNoSuchRow([&] { page.SetRowShowsGauge(3, true); });
}

TEST_F(SystemPages, AVolumeGaugeTellsTheListenerItsRowsLabel) {
  AVolumeScreen page;
  GaugeRecorder recorder;
  page.AddControlListener(&recorder);
  page.SetRowLabel(1, "Master");
  page.SetRowShowsGauge(1, true);
  page.SetRowSteps(1, 10);
  page.SetRowValue(1, "-6.0 dB", 0.5f);
  EXPECT_EQ(page.GetRow(1).GetLabel().GetText(), "Master");
  EXPECT_EQ(page.GetRow(1).GetGauge().GetSteps(), 10);
  EXPECT_EQ(page.GetRow(1).GetValue().GetText(), "-6.0 dB");
  const ALcdRect gauge = page.GetRow(1).GetGauge().GetBounds();
  AScreenWidget* hit = page.HitTest({gauge.x + gauge.width / 2, gauge.y + gauge.height / 2});
  ASSERT_NE(hit, nullptr);
  ASSERT_EQ(hit->GetId(), APropertyWidget::kGaugeId) << "a touch reaches the gauge, not the row";
  // MouseDown gets coordinates relative to the gauge: the centre of its own bounds.
  hit->MouseDown({gauge.width / 2, gauge.height / 2});
  // The listener receives the row's label as the control name.
  EXPECT_EQ(recorder.names, std::vector<std::string>{"Master"});
}

TEST_F(SystemPages, VolumeRowSelectionAlwaysDeselectsTheSoftKeys) {
  AVolumeScreen page;
  page.SelectField(0);
  page.SelectRow(2, true);
  EXPECT_TRUE(page.GetRow(2).IsSelected());
  EXPECT_EQ(page.GetRowTable().GetSelectedRow(), 2);
  EXPECT_FALSE(AnySoftKeySelected(page));
  page.SelectField(0);
  page.SelectRow(2, false);
  EXPECT_FALSE(page.GetRow(2).IsSelected());
  // Unlike the system page, deselecting a row also clears any selected soft key.
  EXPECT_FALSE(AnySoftKeySelected(page)) << "deselecting a row deselects the soft keys too";
}

TEST_F(SystemPages, TheVolumePageDrawsRowsMeterAndCaption) {
  AVolumeScreen page;
  const char* labels[] = {"Master", "Input", "Click"};
  for (int row = 0; row < 3; ++row) {
    page.SetRowLabel(row, labels[row]);
    page.SetRowShowsGauge(row, true);
    page.SetRowValue(row, std::to_string(row * 30) + " %", static_cast<float>(row) * 0.3f + 0.2f);
  }
  page.SelectRow(0, true);
  // Sets a range and four levels before the first paint, so the reference includes a drawn meter.
  page.SetMeterRange(-54.0f, 3.0f);
  page.SetMeterLevels(0.5f, 0.25f, 0.7f, 0.3f);
  page.SetMeterCaption("Output");
  EXPECT_EQ(page.GetCaption().GetText(), "Output");
  PaintScreen(page, canvas);
  EXPECT_EQ(PaletteIndexAt(canvas, 402, 100), LcdColour::kDarkBlue) << "the meter box";
  LcdTest::ExpectMatchesReference(canvas, "volume_page");
  // Setting the same caption again and repainting must leave the reference image unchanged.
  page.SetMeterCaption("Output");
  PaintScreen(page, canvas);
  LcdTest::ExpectMatchesReference(canvas, "volume_page");
}

TEST_F(SystemPages, TheExportPageLaysOutSourceItemAndProgress) {
  AExportScreen page;
  // The source text exactly covers its box, y 29..73.
  EXPECT_EQ(page.GetSourceBox().GetBounds(), (ALcdRect{0, 29, 500, 45}));
  EXPECT_EQ(page.GetSourceText().GetBounds(), (ALcdRect{0, 29, 500, 45}));
  EXPECT_EQ(page.GetSourceText().GetText(), "<none>");
  EXPECT_EQ(page.GetProgressBox().GetBounds(), (ALcdRect{0, 74, 500, 106}));
  // The item band at y 87..112 lies inside the progress box (y 74..179), above the label and gauge
  // rows.
  EXPECT_EQ(page.GetItemText().GetBounds(), (ALcdRect{0, 87, 500, 26}));
  EXPECT_EQ(page.GetProgressLabel().GetBounds(), (ALcdRect{8, 112, 67, 30}));
  EXPECT_EQ(page.GetProgressLabel().GetText(), "Progress");
  EXPECT_EQ(page.GetProgressGauge().GetBounds(), (ALcdRect{75, 115, 417, 26}));
  EXPECT_EQ(page.GetHeader().GetTitleText(), " EXPORT");
  page.SetSourceName("Demo Song");
  page.SetProgress(0.25f);
  EXPECT_EQ(page.GetSourceText().GetText(), "Demo Song");
  // The gauge reports the progress as a double equal to the float passed in.
  EXPECT_DOUBLE_EQ(page.GetProgressGauge().GetValue(), 0.25);
}

TEST_F(SystemPages, TheExportItemBandIsTransparentUntilAnItemIsSet) {
  AExportScreen page;
  page.SetSourceName("Demo Song");
  page.SetProgress(0.4f);
  PaintScreen(page, canvas);
  // No item has been set yet, so at (5, 100) and (495, 89) inside the band the progress box's dark
  // blue shows through.
  EXPECT_EQ(PaletteIndexAt(canvas, 5, 100), LcdColour::kDarkBlue) << "the progress box shows through";
  EXPECT_EQ(PaletteIndexAt(canvas, 495, 89), LcdColour::kDarkBlue);

  page.SetItemText("Analog Beat");
  EXPECT_TRUE(page.GetItemText().IsOpaque());
  PaintScreen(page, canvas);
  EXPECT_EQ(PaletteIndexAt(canvas, 5, 100), LcdColour::kNavy) << "the item band's own fill";
  EXPECT_EQ(PaletteIndexAt(canvas, 495, 89), LcdColour::kNavy);
  // Y 120 is below the band's bottom at 87 + 26 = 113.
  EXPECT_EQ(PaletteIndexAt(canvas, 5, 120), LcdColour::kDarkBlue) << "below the band";
  LcdTest::ExpectMatchesReference(canvas, "export_page");
}

TEST_F(SystemPages, ANewSourceNameReplacesTheOldTextOnTheBox) {
  AExportScreen page;
  page.SetSourceName("A rather long name of a song");
  PaintScreen(page, canvas);
  page.SetSourceName("B");
  PaintScreen(page, canvas);
  // A page that only ever showed "B", painted onto a separate canvas, serves as the expected image
  // for the source box.
  ALcdCanvas fresh;
  AExportScreen other;
  other.SetSourceName("B");
  PaintScreen(other, fresh);
  // No pixel in the source box {0, 29, 500, 45} may differ. The longer name's pixels must have
  // been cleared when "B" was painted.
  EXPECT_EQ(LcdTest::CountDifferentInside(canvas, fresh, {{0, 29, 500, 45}}), 0)
      << "nothing of the old name is left";
}
