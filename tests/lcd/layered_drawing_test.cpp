// Drawing a page's list of overlapping widgets: what changed is drawn, what lies over it is drawn again
// only where it changed, and nothing that did not change is drawn in full.
#include <gtest/gtest.h>

#include <vector>

#include "lcd/ALayeredDrawing.h"
#include "lcd/ALcdLock.h"
#include "tests/lcd/LcdTestSupport.h"

namespace {

// A box (fill 7) holding two boxes (fills 9 and 14), and a box (fill 18) lying across the first one's
// right half and the box beside it (fill 19), in drawing order: holder, left, right, over, beside.
class LayeredDrawingTest : public LcdTest::CanvasTest {
 protected:
  LayeredDrawingTest() { DrawAll(); }
  std::vector<ALcdRect> Draw(std::vector<ALcdRect> before = {}) {
    const ALcdLock lock;
    return DrawLayered(canvas, list, std::move(before), false);
  }
  void DrawAll() {
    const ALcdLock lock;
    DrawLayered(canvas, list, {}, true);
  }
  bool AllClean() const {
    for (const AScreenWidget* w : list)
      if (w->IsDirty()) return false;
    return true;
  }
  int At(int x, int y) { return LcdTest::PaletteIndexAt(canvas, x, y); }

  AScreenRect holder{{0, 0, 200, 100}, nullptr, 7};
  AScreenRect left{{10, 10, 80, 80}, &holder, 9};
  AScreenRect right{{110, 10, 80, 80}, &holder, 14};
  AScreenRect over{{50, 40, 100, 20}, nullptr, 18};
  AScreenRect beside{{300, 0, 100, 100}, nullptr, 19};
  AWidgetList list{&holder, &left, &right, &over, &beside};
};

TEST_F(LayeredDrawingTest, AClearedPageDrawsEverythingInOrder) {
  EXPECT_TRUE(AllClean());
  EXPECT_EQ(At(5, 5), 7);
  EXPECT_EQ(At(20, 20), 9);
  EXPECT_EQ(At(60, 50), 18) << "the box over the others is on top";
  EXPECT_EQ(At(120, 50), 18);
  EXPECT_EQ(At(350, 50), 19);
}

TEST_F(LayeredDrawingTest, WhatLiesOverAChangedWidgetIsDrawnAgainOnlyWhereItChanged) {
  left.Invalidate();
  LcdTest::FillStray(canvas);
  const std::vector<ALcdRect> drawn = Draw();
  EXPECT_EQ(LcdTest::CountNotOutside(canvas, LcdTest::kStrayColour, {left.GetBounds()}), 0);
  EXPECT_EQ(At(20, 20), 9);
  EXPECT_EQ(At(60, 50), 18) << "the box over it drawn again inside it";
  EXPECT_TRUE(AllClean());
  EXPECT_EQ(drawn, (std::vector<ALcdRect>{left.GetBounds()}));
}

TEST_F(LayeredDrawingTest, AHolderDrawnAgainLeavesItsInnerWidgetsCleanOutsideTheArea) {
  // Something the caller drew across the holder's top edge: the holder, and then the inner box, are drawn
  // again there and nowhere else; the inner boxes must not be drawn in full, now or at the next paint.
  LcdTest::FillStray(canvas);
  Draw({{0, 0, 200, 15}});
  EXPECT_EQ(LcdTest::CountNotOutside(canvas, LcdTest::kStrayColour, {{0, 0, 200, 15}}), 0);
  EXPECT_EQ(At(5, 5), 7);
  EXPECT_EQ(At(20, 12), 9);
  EXPECT_EQ(At(120, 12), 14);
  EXPECT_TRUE(AllClean());
  LcdTest::FillStray(canvas);
  Draw();
  EXPECT_EQ(LcdTest::CountNot(canvas, LcdTest::kStrayColour), 0) << "nothing left to draw";
}

TEST_F(LayeredDrawingTest, AChangeInsideACleanWidgetBringsWhatLiesOverItBack) {
  // The right box changes; the holder itself is clean but holds it.
  right.Invalidate();
  LcdTest::FillStray(canvas);
  Draw();
  EXPECT_EQ(LcdTest::CountNotOutside(canvas, LcdTest::kStrayColour, {right.GetBounds()}), 0);
  EXPECT_EQ(At(120, 50), 18);
  EXPECT_EQ(At(180, 80), 14);
  EXPECT_TRUE(AllClean());
}

TEST_F(LayeredDrawingTest, WidgetsBesideTheChangeStayUntouched) {
  beside.Invalidate();
  over.Invalidate();
  LcdTest::FillStray(canvas);
  Draw();
  EXPECT_EQ(LcdTest::CountNotOutside(canvas, LcdTest::kStrayColour, {beside.GetBounds(), over.GetBounds()}),
            0);
  EXPECT_EQ(LcdTest::CountNot(canvas, GetLcdPaletteColour(18), LcdTest::ToJuce(over.GetBounds())), 0);
}

}  // namespace
