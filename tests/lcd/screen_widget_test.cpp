// Screen widgets: hit tests, children, dirty state and its 2202 notices, and the common drawing.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "core/AMessage.h"
#include "core/AMessageId.h"
#include "core/ANotificationCenter.h"
#include "lcd/AScreen.h"
#include "lcd/AScreenWidget.h"
#include "tests/lcd/LcdTestSupport.h"

namespace {

using WidgetDrawing = LcdTest::CanvasTest;

// BarePage paints only the common start and end of a screen's drawing, so the test sees exactly
// what AScreen draws around its content.
class BarePage : public AScreen {
 public:
  void Paint(ALcdCanvas& canvas) override {
    BeginDraw(canvas);
    EndDraw(canvas);
  }
};

}  // namespace

TEST(ScreenWidget, HitTestExcludesTheLeftColumnAndTopRowAndIncludesTheFarEdges) {
  // A point hits when 20 < x <= 30 and 20 < y <= 30: (20, 25) and (25, 20) miss on the left column
  // and top row, (30, 30) hits on the far corner, and (31, 30) and (25, 31) miss just outside.
  AScreenWidget widget({20, 20, 10, 10}, nullptr, 6, 1, 0);
  const struct {
    ALcdPoint point;
    bool hit;
  } cases[] = {{{20, 25}, false}, {{25, 20}, false}, {{30, 30}, true},       {{31, 30}, false},
               {{21, 21}, true},  {{25, 31}, false}, {{INT32_MIN, 0}, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.point.x << ", " << c.point.y);
    EXPECT_EQ(widget.HitTest(c.point) == &widget, c.hit);
  }
  // Here x plus the width passes INT32_MAX, yet the point at INT32_MAX must still hit.
  AScreenWidget far({INT32_MAX - 5, INT32_MAX - 5, 10, 10}, nullptr, 6, 1, 0);
  EXPECT_EQ(far.HitTest({INT32_MAX, INT32_MAX}), &far) << "no overflow at the far end";
}

TEST(ScreenWidget, ChildrenAnswerHitTestsInOrderUnlessTheParentIsHidden) {
  // Widgets built with a parent are added to it in order; at (40, 40) both children overlap, at
  // (70, 70) only the second covers the point, and at (90, 5) no child does, so the parent
  // answers.
  AScreenWidget parent({0, 0, 100, 100}, nullptr, 6, 1, 0);
  AScreenWidget first({10, 10, 50, 50}, &parent, 6, 1, 0);
  AScreenWidget second({30, 30, 50, 50}, &parent, 6, 1, 0);
  EXPECT_EQ(parent.HitTest({40, 40}), &first) << "the first added wins where they overlap";
  EXPECT_EQ(parent.HitTest({70, 70}), &second);
  EXPECT_EQ(parent.HitTest({90, 5}), &parent);
  parent.SetHitTestable(false);
  EXPECT_EQ(parent.HitTest({40, 40}), nullptr) << "a hidden parent hides its children";
}

TEST(ScreenWidget, AddingAChildTwiceInARowKeepsOneEntry) {
  AScreenWidget parent({0, 0, 100, 100}, nullptr, 6, 1, 0);
  AScreenWidget a({0, 0, 1, 1}, nullptr, 6, 1, 0);
  AScreenWidget b({0, 0, 1, 1}, nullptr, 6, 1, 0);
  // a and b start without a parent, and AddChild sets it; repeating the same child right away adds
  // nothing, but repeating it after another child adds a second entry.
  parent.AddChild(&a);
  parent.AddChild(&a);
  EXPECT_EQ(parent.GetChildren().size(), 1u);
  parent.AddChild(&b);
  parent.AddChild(&a);
  EXPECT_EQ(parent.GetChildren(), (std::vector<AScreenWidget*>{&a, &b, &a}));
  EXPECT_EQ(a.GetParent(), &parent);
  // RemoveChild takes only the first entry of a, leaving b, a.
  parent.RemoveChild(&a);
  EXPECT_EQ(parent.GetChildren(), (std::vector<AScreenWidget*>{&b, &a}));
  a.SetId(-3);
  // FindWidgetById searches the children and accepts a negative id; an unknown id gives null.
  EXPECT_EQ(parent.FindWidgetById(-3), &a);
  EXPECT_EQ(parent.FindWidgetById(-4), nullptr);
}

TEST(ScreenWidget, DestroyedWidgetsLeaveTheirParentAndOrphanTheirChildren) {
  AScreenWidget parent({0, 0, 100, 100}, nullptr, 6, 1, 0);
  auto middle = std::make_unique<AScreenWidget>(ALcdRect{0, 0, 50, 50}, &parent, 6, 1, 0);
  AScreenWidget leaf({0, 0, 10, 10}, middle.get(), 6, 1, 0);
  // Destroying the middle widget removes it from its parent and clears the leaf's parent pointer
  // while the leaf lives on.
  middle.reset();
  EXPECT_TRUE(parent.GetChildren().empty());
  EXPECT_EQ(leaf.GetParent(), nullptr);
}

TEST(ScreenWidget, InvalidationAnnouncesTheBoundsAndTheTreeIsInvalidatedDepthFirst) {
  AScreenWidget parent({0, 0, 100, 100}, nullptr, 6, 1, 0);
  AScreenWidget child({10, 10, 5, 5}, &parent, 6, 1, 0);
  AScreenWidget grandchild({11, 11, 2, 2}, &child, 6, 1, 0);
  AScreenWidget sibling({50, 50, 5, 5}, &parent, 6, 1, 0);
  LcdTest::DirtyRects notices;
  // The notices arrive parent, child, grandchild, sibling: each widget before its children, and
  // children in the order they were added.
  parent.InvalidateTree();
  EXPECT_EQ(notices.Take(),
            (std::vector<ALcdRect>{{0, 0, 100, 100}, {10, 10, 5, 5}, {11, 11, 2, 2}, {50, 50, 5, 5}}));

  child.SetId(7);
  child.SetBorder(true, 2);
  child.SetOpaque(true);
  EXPECT_TRUE(notices.Take().empty()) << "id, border and opaque flag change silently";
  // Changing the fill colour sends exactly one notice.
  child.SetFillColour(3);
  EXPECT_EQ(notices.Take().size(), 1u);
}

TEST_F(WidgetDrawing, ABaseWidgetStaysDirtyAfterDrawingAndABoxIsCleanAfterIt) {
  AScreenWidget widget({10, 10, 20, 20}, nullptr, 6, 12, 0);
  AScreenRect box({50, 10, 20, 20}, nullptr, 11);
  EXPECT_TRUE(widget.IsDirty());
  EXPECT_TRUE(box.IsDirty());
  widget.SetOpaque(true);
  widget.Draw(canvas);
  box.Draw(canvas);
  // After drawing, the base widget is still dirty while the box is clean; both fills reach the
  // canvas.
  EXPECT_TRUE(widget.IsDirty());
  EXPECT_FALSE(box.IsDirty());
  EXPECT_TRUE(LcdTest::IsPalette(canvas, 15, 15, 12));
  EXPECT_TRUE(LcdTest::IsPalette(canvas, 55, 15, 11));

  // The canvas is cleared to black so that any pixel from a second draw of the clean box would
  // show.
  canvas.FillAll(LcdColour::kBlack);
  box.Draw(canvas);
  EXPECT_TRUE(LcdTest::IsPalette(canvas, 55, 15, LcdColour::kBlack)) << "a clean box draws nothing";
}

// With a border 2 pixels thick on a widget 40 wide at x 10, the border covers columns 10 to 11 and
// 48 to 49. The bevel's light edge lies at columns 12 and 47 and its dark edge at row 27, one row
// above the border at rows 28 and 29.
TEST_F(WidgetDrawing, ABevelInsideABorderStartsAtTheBorderThickness) {
  AScreenWidget widget({10, 10, 40, 20}, nullptr, 6, 12, 0);
  widget.SetOpaque(true);
  widget.SetBorder(true, 2);
  widget.SetBorderColour(LcdColour::kNavy);
  widget.SetBevel(true);
  widget.Draw(canvas);
  EXPECT_TRUE(LcdTest::IsPalette(canvas, 12, 12, AScreenWidget::kBevelLightColour));
  EXPECT_TRUE(LcdTest::IsPalette(canvas, 47, 12, AScreenWidget::kBevelLightColour));
  EXPECT_TRUE(LcdTest::IsPalette(canvas, 48, 12, LcdColour::kNavy)) << "the right border stays";
  EXPECT_TRUE(LcdTest::IsPalette(canvas, 11, 12, LcdColour::kNavy)) << "the left border stays";
  EXPECT_TRUE(LcdTest::IsPalette(canvas, 20, 20, 12));
  EXPECT_TRUE(LcdTest::IsPalette(canvas, 20, 10 + 20 - 3, AScreenWidget::kBevelDarkColour));
  EXPECT_TRUE(LcdTest::IsPalette(canvas, 20, 10 + 20 - 2, LcdColour::kNavy));

  // Drawing leaves the widget's colour in the canvas state but puts the line thickness back to 1.
  const ALcdDrawingState state = canvas.GetDrawingState();
  EXPECT_EQ(state.colour, 6) << "the widget's colours stay in the canvas state";
  EXPECT_EQ(state.lineThickness, 1) << "the border's thickness does not";
}

TEST_F(WidgetDrawing, AScreenClearsWhenDirtyAndAlwaysDrawsTheBandAboveTheSoftKeys) {
  BarePage page;
  // A bare screen covers 500 by 240 pixels on the page layer.
  EXPECT_EQ(page.GetBounds(), (ALcdRect{0, 0, 500, 240}));
  EXPECT_EQ(page.GetLayer(), AScreen::kLayerPage);
  canvas.FillAll(12);
  // The first paint of a dirty screen blacks out rows 0 to 181 and draws the soft key area below
  // them, then leaves the screen clean.
  page.Paint(canvas);
  EXPECT_FALSE(page.IsDirty());
  EXPECT_EQ(LcdTest::CountNot(canvas, GetLcdPaletteColour(LcdColour::kBlack), {0, 0, 500, 182}), 0)
      << "dirty: cleared";
  EXPECT_TRUE(LcdTest::IsPalette(canvas, 22, 200, AScreen::kSoftKeyColour)) << "and the soft keys drawn";

  canvas.FillAll(12);
  // The colour is set to 3 before the second paint so the test can check that painting puts the
  // drawing state back.
  canvas.SetColour(3);
  page.Paint(canvas);
  // On a clean screen only the black band in rows 180 and 181 is drawn again; rows 179 and 182
  // keep the fill of 12.
  EXPECT_EQ(LcdTest::CountNot(canvas, GetLcdPaletteColour(LcdColour::kBlack), {0, 180, 500, 2}), 0);
  EXPECT_TRUE(LcdTest::IsPalette(canvas, 10, 10, 12)) << "clean: only the band";
  EXPECT_TRUE(LcdTest::IsPalette(canvas, 10, 179, 12));
  EXPECT_TRUE(LcdTest::IsPalette(canvas, 10, 182, 12));
  EXPECT_EQ(canvas.GetDrawingState().colour, 3) << "the drawing state is put back";
}
