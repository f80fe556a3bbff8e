// The soft-key row of every screen: where taps land, label-only keys and the arrow cells, the setters
// and the selection, and how the row is drawn.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "lcd/AScreen.h"
#include "tests/lcd/LcdTestSupport.h"

namespace {

// A concrete AScreen whose Paint puts nothing between BeginDraw and EndDraw. The tests therefore
// see the soft-key row and arrow cells exactly as the base screen builds them.
class SoftKeysPage : public AScreen {
 public:
  void Paint(ALcdCanvas& canvas) override {
    BeginDraw(canvas);
    EndDraw(canvas);
  }
};

// INT_MIN marks "HitTest found nothing". This keeps a point outside every widget apart from
// kNoWidgetId, which is a widget that was hit but carries no id.
std::int32_t IdAt(AScreen& screen, ALcdPoint p) {
  AScreenWidget* hit = screen.HitTest(p);
  return hit != nullptr ? hit->GetId() : INT_MIN;
}

}  // namespace

// The cases show that a tap counts as inside a widget when left < x <= left + width and top < y <=
// top + height. Key 0 has bounds x 22..135, yet x 22 goes to the left arrow and x 136 still to key
// 0. The corner (500, 240) lands on the right arrow. Y 182 lands on a widget without an id. X 0
// lands on nothing.
TEST(SoftKeys, TapsLandOnTheKeysAndArrowCellsByTheirEdges) {
  SoftKeysPage page;
  const struct {
    ALcdPoint point;
    std::int32_t id;
  } cases[] = {{{22, 200}, AScreen::kLeftArrowId},
               {{23, 200}, 0},
               {{136, 200}, 0},
               {{137, 200}, 1},
               {{250, 200}, 1},
               {{251, 200}, 2},
               {{364, 200}, 2},
               {{365, 200}, 3},
               {{478, 200}, 3},
               {{479, 200}, AScreen::kRightArrowId},
               {{500, 240}, AScreen::kRightArrowId},
               {{1, 183}, AScreen::kLeftArrowId},
               {{50, 182}, kNoWidgetId},
               {{0, 200}, INT_MIN}};
  // The point is streamed into the failure message so a failing case names its coordinates.
  for (const auto& c : cases) EXPECT_EQ(IdAt(page, c.point), c.id) << c.point.x << ", " << c.point.y;
}

// Key i starts at 22 + 114 × i, giving 22, 136, 250 and 364. Key 3 ends where the right arrow cell
// starts at 478. The 58-high row runs from y 182 to the bottom edge at 240.
TEST(SoftKeys, TheKeysAreLaidOutBetweenTheArrowCells) {
  SoftKeysPage page;
  for (unsigned i = 0; i < AScreen::kSoftKeyCount; ++i) {
    const AScreenButton* key = page.GetSoftKey(i);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->GetBounds(), (ALcdRect{22 + static_cast<int>(i) * 114, 182, 114, 58}));
    EXPECT_EQ(key->GetId(), static_cast<std::int32_t>(i));
    EXPECT_EQ(key->GetTitle(), "F" + std::to_string(i + 1));
    EXPECT_EQ(key->GetName(), "F" + std::to_string(i + 1));
    EXPECT_EQ(key->GetValueText(), "");
    EXPECT_EQ(key->GetBorderColour(), 2);
    EXPECT_EQ(key->GetTextColour(), 19) << "stored, though the labels draw in their own colour";
    EXPECT_EQ(key->GetTitleText().GetFontHeight(), 14);
  }
  // The row has four keys, so index 4 yields nullptr rather than a key.
  EXPECT_EQ(page.GetSoftKey(4), nullptr);
  EXPECT_EQ(page.GetLeftArrowCell().GetBounds(), (ALcdRect{0, 182, 22, 58}));
  EXPECT_EQ(page.GetRightArrowCell().GetBounds(), (ALcdRect{478, 182, 22, 58}));
  // A fresh page's left arrow cell is disabled; the right one is not checked here.
  EXPECT_FALSE(page.GetLeftArrowCell().IsEnabled());
}

TEST(SoftKeys, LabelOnlyKeysAreHitInTheirValueBandAndTheArrowCellsMoveThere) {
  SoftKeysPage page;
  // The call is made twice to show that a repeat leaves the arrow cells where one call puts them,
  // not moved a second time.
  page.SetAllSoftKeysLabelOnly(true);
  page.SetAllSoftKeysLabelOnly(true);
  // Label-only keys shrink the arrow cells to the lower band: y 208 with height 32 ends at 240.
  EXPECT_EQ(page.GetLeftArrowCell().GetBounds(), (ALcdRect{0, 208, 22, 32}));
  EXPECT_EQ(page.GetRightArrowCell().GetBounds(), (ALcdRect{478, 208, 22, 32}));
  // With the exclusive top edge, y 208 misses key 0 and y 209 hits it. Y 200, now above the band,
  // only finds a widget without an id.
  const struct {
    ALcdPoint point;
    std::int32_t id;
  } cases[] = {
      {{50, 200}, kNoWidgetId}, {{50, 208}, kNoWidgetId},           {{50, 209}, 0},
      {{10, 200}, kNoWidgetId}, {{10, 209}, AScreen::kLeftArrowId}, {{490, 230}, AScreen::kRightArrowId}};
  for (const auto& c : cases) EXPECT_EQ(IdAt(page, c.point), c.id) << c.point.x << ", " << c.point.y;
  // HitTest still returns key 0 at y 209, even though a label-only key reports that it wants no
  // mouse input.
  EXPECT_FALSE(page.GetSoftKey(0)->WantsMouse());

  // Switching back restores the 182/58 arrow bounds, the hit at y 200 and the key's mouse
  // interest.
  page.SetAllSoftKeysLabelOnly(false);
  EXPECT_EQ(page.GetLeftArrowCell().GetBounds(), (ALcdRect{0, 182, 22, 58}));
  EXPECT_EQ(page.GetRightArrowCell().GetBounds(), (ALcdRect{478, 182, 22, 58}));
  EXPECT_EQ(IdAt(page, {50, 200}), 0);
  EXPECT_TRUE(page.GetSoftKey(0)->WantsMouse());
}

TEST(SoftKeys, SettersIgnoreIndicesOutsideTheRow) {
  SoftKeysPage page;
  // Index 4 is one past the row and static_cast<unsigned>(-1) is UINT_MAX. Every setter must leave
  // all four keys as they were, and the float setter must report false.
  for (unsigned bad : {4u, static_cast<unsigned>(-1)}) {
    page.SetSoftKeyLabel("x", bad);
    page.SetSoftKeyValueText("x", bad);
    EXPECT_FALSE(page.SetSoftKeyFloatValue(0.5f, bad));
    page.SetSoftKeyEnabled(false, bad);
    page.SetSoftKeyLabelOnly(true, bad);
  }
  for (unsigned i = 0; i < AScreen::kSoftKeyCount; ++i) {
    const AScreenButton* key = page.GetSoftKey(i);
    EXPECT_EQ(key->GetTitle(), "F" + std::to_string(i + 1));
    EXPECT_EQ(key->GetValueText(), "");
    EXPECT_TRUE(key->IsEnabled());
    EXPECT_FALSE(key->IsLabelOnly());
  }
  // Out-of-range reads return an empty label instead of failing.
  EXPECT_EQ(page.GetSoftKeyLabel(4), "");
  EXPECT_EQ(page.GetSoftKeyLabel(-1), "");

  page.SetSoftKeyLabel("Tempo", 1);
  page.SetSoftKeyValueText("120", 1);
  // The float setter accepts 1.25, and the dial then reads 0.25, the part above 1.
  EXPECT_TRUE(page.SetSoftKeyFloatValue(1.25f, 1));
  EXPECT_EQ(page.GetSoftKeyLabel(1), "Tempo");
  EXPECT_EQ(page.GetSoftKey(1)->GetValueText(), "120");
  EXPECT_FLOAT_EQ(page.GetSoftKey(1)->GetDialValue(), 0.25f);
  // The font height is applied to the whole row; key 3's value text stands in for the others.
  page.SetSoftKeysFontHeight(18);
  EXPECT_EQ(page.GetSoftKey(3)->GetValueTextWidget().GetFontHeight(), 18);
  // Clearing leaves every label empty rather than restoring the "F1" to "F4" defaults.
  page.ClearSoftKeyLabels();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(page.GetSoftKeyLabel(i), "");
}

TEST(SoftKeys, OneKeyAtMostIsSelectedAndDisabledKeysNever) {
  SoftKeysPage page;
  // Encodes the row's selection as four characters, '1' for a selected key, so one comparison
  // checks all keys.
  const auto selected = [&] {
    std::string keys;
    for (unsigned i = 0; i < AScreen::kSoftKeyCount; ++i)
      keys += page.GetSoftKey(i)->IsSelected() ? '1' : '0';
    return keys;
  };
  page.SelectField(2);
  EXPECT_EQ(selected(), "0010");
  page.SelectSoftKey(page.GetSoftKey(0));
  EXPECT_EQ(selected(), "1000");
  // A widget with id 6 that is not one of the keys; passing it to SelectSoftKey clears the whole
  // row.
  AScreenWidget stranger({0, 0, 10, 10}, nullptr, 6, 1, 0);
  page.SelectSoftKey(&stranger);
  EXPECT_EQ(selected(), "0000") << "any other widget deselects all";
  // An out-of-range field (4, and below, -3) does not keep the previous key selected; it leaves
  // none selected.
  page.SelectField(1);
  page.SelectField(4);
  EXPECT_EQ(selected(), "0000");
  page.SelectField(1);
  page.SelectField(-3);
  EXPECT_EQ(selected(), "0000");
  page.SelectSoftKey(nullptr);

  // SelectField skips a disabled key, so key 3 stays unselected.
  page.SetSoftKeyEnabled(false, 3);
  page.SelectField(3);
  EXPECT_EQ(selected(), "0000") << "a disabled key is not selected";
  page.SetSoftKeyEnabled(true, 2);
  page.SelectField(2);
  EXPECT_TRUE(page.GetSoftKey(2)->IsHighlighted());
  // Disabling the selected key keeps its selection but drops its highlight.
  page.SetSoftKeyEnabled(false, 2);
  EXPECT_TRUE(page.GetSoftKey(2)->IsSelected());
  EXPECT_FALSE(page.GetSoftKey(2)->IsHighlighted()) << "highlighted only while enabled";
}

using SoftKeyDrawing = LcdTest::CanvasTest;

// Key 0 gets a title, value and dial, key 1 is selected, key 2 is label-only with an empty label,
// and key 3 is label-only with "Save".
TEST_F(SoftKeyDrawing, TheRowDrawsKeysWithTitlesValuesAndDialsInsideTheRow) {
  SoftKeysPage page;
  page.SetSoftKeyLabel("Tempo", 0);
  page.SetSoftKeyValueText("120.0", 0);
  page.SetSoftKeyFloatValue(0.3f, 0);
  page.SetSoftKeyLabel("Swing", 1);
  page.SetSoftKeyValueText("50", 1);
  page.SetSoftKeyFloatValue(0.5f, 1);
  page.SetSoftKeyLabel("", 2);
  page.SetSoftKeyLabelOnly(true, 2);
  page.SetSoftKeyLabel("Save", 3);
  page.SetSoftKeyLabelOnly(true, 3);
  page.SelectField(1);
  // The stray fill proves what the paint covers: the whole area above the row, 500 × 182, must end
  // up black.
  LcdTest::FillStray(canvas);
  LcdTest::PaintScreen(page, canvas);
  EXPECT_EQ(LcdTest::CountNot(canvas, GetLcdPaletteColour(LcdColour::kBlack), {0, 0, 500, 182}), 0);
  // Outlines: colour 2, the selected key white.
  EXPECT_TRUE(LcdTest::IsPalette(canvas, 22, 230, AScreen::kSoftKeyColour));
  EXPECT_TRUE(LcdTest::IsPalette(canvas, 136, 230, LcdColour::kWhite));
  EXPECT_TRUE(LcdTest::IsPalette(canvas, 249, 182, LcdColour::kWhite));
  EXPECT_TRUE(LcdTest::IsPalette(canvas, 60, 208, AScreen::kSoftKeyColour)) << "the line under the title";
  // The title strip spans y 183..206 and the value band y 209..238, both inside key 0's 22..135.
  // The dial sits at x 107..130, to the right of the text.
  EXPECT_GT(LcdTest::CountNot(canvas, GetLcdPaletteColour(LcdColour::kBlack), {23, 183, 82, 24}), 20)
      << "title";
  EXPECT_GT(LcdTest::CountNot(canvas, GetLcdPaletteColour(LcdColour::kBlack), {23, 209, 82, 30}), 20)
      << "value";
  EXPECT_GT(LcdTest::CountNot(canvas, GetLcdPaletteColour(AScreenButton::kDialColour), {107, 199, 24, 24}),
            10)
      << "dial";
  // Key 2 starts at x 250; its inside from x 252 stays black in both bands.
  EXPECT_EQ(LcdTest::CountNot(canvas, GetLcdPaletteColour(LcdColour::kBlack), {252, 184, 110, 23}), 0)
      << "an empty label-only key shows nothing";
  EXPECT_EQ(LcdTest::CountNot(canvas, GetLcdPaletteColour(LcdColour::kBlack), {252, 209, 110, 29}), 0);
  // Row y 208 across all 114 columns of key 2 is in soft-key colour.
  EXPECT_EQ(LcdTest::CountNot(canvas, GetLcdPaletteColour(AScreen::kSoftKeyColour), {250, 208, 114, 1}), 0)
      << "but still its line under the title strip";
  // Key 3 starts at x 364; a label-only label moves down into the value band.
  EXPECT_GT(LcdTest::CountNot(canvas, GetLcdPaletteColour(LcdColour::kBlack), {366, 209, 110, 30}), 20)
      << "a label-only label in the lower part";
  EXPECT_EQ(LcdTest::CountNot(canvas, GetLcdPaletteColour(LcdColour::kBlack), {366, 184, 110, 23}), 0)
      << "and nothing in its title strip";
  // (0, 182) is the top-left corner of the left arrow cell.
  EXPECT_TRUE(LcdTest::IsPalette(canvas, 0, 182, AScreen::kSoftKeyColour)) << "the arrow cells' borders";
  EXPECT_GT(LcdTest::CountNot(canvas, GetLcdPaletteColour(LcdColour::kBlack), {1, 183, 20, 56}), 10)
      << "\"<\"";
  LcdTest::ExpectMatchesReference(canvas, "soft_keys");
}

// After a full paint the canvas is refilled with the stray colour. Changing key 2's value must
// repaint only that key, {250, 182, 114, 58}, and the 2-pixel band at y 180..181; every other
// pixel keeps the stray colour.
TEST_F(SoftKeyDrawing, ACleanPageDrawsOnlyTheBandAndTheKeysThatChanged) {
  SoftKeysPage page;
  LcdTest::PaintScreen(page, canvas);
  LcdTest::FillStray(canvas);
  page.SetSoftKeyValueText("7", 2);
  LcdTest::PaintScreen(page, canvas);
  EXPECT_EQ(LcdTest::CountNotOutside(canvas, LcdTest::kStrayColour, {{0, 180, 500, 2}, {250, 182, 114, 58}}),
            0);
  // Key 2's left border at x 250 comes back in soft-key colour.
  EXPECT_EQ(LcdTest::PaletteIndexAt(canvas, 250, 200), AScreen::kSoftKeyColour);
}
