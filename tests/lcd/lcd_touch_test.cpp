// Touches on the LCD: taps become event 85 with the widget's id, followed drags go to the widget or turn
// the data wheel, releases call the widget and post event 74.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "lcd/AScreen.h"
#include "lcd/widgets/ALcdTouch.h"
#include "lcd/widgets/AScreenGauge.h"
#include "lcd/widgets/AScreenNumericControl.h"
#include "tests/lcd/LcdTestFirmware.h"
#include "tests/lcd/LcdTestSupport.h"

namespace {

using LcdTest::TestFirmware;

// A page with a gauge (id -2), a numeric control 0..10 (id -3), a plain box without id and a gauge
// without id.
class TouchPage : public AScreen {
 public:
  TouchPage() {
    gauge.SetId(-2);
    gauge.SetName("Level");
    gauge.AddListener(&listener);
    number.SetId(-3);
  }
  void Paint(ALcdCanvas& canvas) override {
    BeginDraw(canvas);
    EndDraw(canvas);
  }

  struct Heard : AScreenControlListener {
    void HandleScreenControl(float value, float, std::string) override { values.push_back(value); }
    std::vector<float> values;
  } listener;
  AScreenGauge gauge{{100, 50, 200, 20}, true, this};
  AScreenNumericControl number{{100, 100, 50, 30}, 0, 10, 5.0f, true, this};
  AScreenRect box{{300, 100, 50, 50}, this, 7};
  AScreenGauge anonymous{{400, 50, 50, 20}, true, this};
};

class LcdTouchTest : public ::testing::Test {
 protected:
  void SetUp() override { firmware.PushScreen(&page, nullptr); }

  std::vector<AFirmwareEvent> Posted() {
    std::vector<AFirmwareEvent> events = firmware.Posted();
    firmware.ClearPosted();
    return events;
  }
  // Drops the queued events (their payloads with them).
  void TearDown() override {
    firmware.RemoveScreen(&page);
    firmware.DispatchQueued();
  }

  TestFirmware firmware;
  TouchPage page;
  ALcdTouch touch{firmware};
};

}  // namespace

TEST_F(LcdTouchTest, APressOnAWidgetWithAnIdIsATap) {
  touch.MouseDown({140, 200});
  auto events = Posted();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].type, kEventLcdTap);
  EXPECT_EQ(events[0].IntParam(), 1) << "soft key F2";
  EXPECT_EQ(events[0].arg, 0u);
  EXPECT_EQ(touch.GetTouchedId(), 1) << "a key with title and value is followed";
  touch.MouseUp({140, 200});
  events = Posted();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].type, kEventRefresh);
  EXPECT_EQ(touch.GetTouchedId(), kNoWidgetId);
}

TEST_F(LcdTouchTest, PressesThatFindNoIdAreNoTaps) {
  for (ALcdPoint p : {ALcdPoint{0, 200}, ALcdPoint{320, 120}, ALcdPoint{250, 20}}) {
    touch.MouseDown(p);
    touch.MouseDrag({p.x, p.y - 50}, 0);
    touch.MouseUp({p.x, p.y - 50});
    EXPECT_TRUE(Posted().empty()) << p.x << ", " << p.y;
  }
  // A widget without id that wants the mouse is tapped with no id, but never followed.
  touch.MouseDown({420, 60});
  const auto events = Posted();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].IntParam(), kNoWidgetId);
  EXPECT_EQ(touch.GetTouchedId(), kNoWidgetId);
  touch.MouseUp({420, 60});
  EXPECT_TRUE(Posted().empty()) << "a release of a widget not followed posts nothing";
}

TEST_F(LcdTouchTest, AGaugeTakesItsOwnDragsAndHearsThePress) {
  touch.MouseDown({150, 60});  // a quarter along the gauge
  ASSERT_EQ(page.listener.values.size(), 1u);
  EXPECT_FLOAT_EQ(page.listener.values[0], 0.25f);
  EXPECT_EQ(Posted().size(), 1u);
  page.gauge.SetSelected(true);
  touch.MouseDrag({200, 20}, 0);
  EXPECT_EQ(page.listener.values.size(), 2u);
  EXPECT_TRUE(Posted().empty()) << "no data-wheel event: the gauge handled the drag";
  touch.MouseUp({200, 20});
  EXPECT_EQ(Posted().size(), 1u);
}

TEST_F(LcdTouchTest, ADragOnASelectedControlTurnsTheDataWheelByItsRange) {
  page.number.SetSelected(true);
  touch.MouseDown({120, 110});
  Posted();
  struct Step {
    int y;
    std::uint32_t flags;
    float position;
    float delta;
  };
  // Range 2 x (10 - 0) = 20 pixels. Up 5: d = 2 x -5 = -10; position (5 % 20) / 20; delta -d / 20.
  // Then up 30 more: |dy| >= 25, d = (floor(1.2) + 2) x -30 = -90, fmod 20 gives -10; position (35 % 20)
  // / 20.
  const Step steps[] = {{105, 0, 0.25f, 0.5f}, {75, 0x40, 0.75f, 0.5f}};
  for (const Step& s : steps) {
    touch.MouseDrag({120, s.y}, s.flags);
    const auto events = Posted();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, kEventDataWheelPosition);
    EXPECT_EQ(events[0].flags, s.flags);
    const DataInfo* wheel = events[0].Payload<DataInfo>();
    EXPECT_FLOAT_EQ(wheel->absolute, s.position);
    EXPECT_FLOAT_EQ(wheel->delta, s.delta);
  }
  touch.MouseDrag({120, 75}, 0);
  EXPECT_TRUE(Posted().empty()) << "no movement, no event";
  touch.MouseUp({120, 75});
}

TEST_F(LcdTouchTest, ASoftKeyTurnsTheWheelBy300PixelsAndOnlyWhenSelected) {
  touch.MouseDown({400, 230});
  Posted();
  touch.MouseDrag({400, 200}, 0);
  EXPECT_TRUE(Posted().empty()) << "F4 is not selected";
  page.SelectField(3);
  touch.MouseDrag({400, 170}, 1);
  const auto events = Posted();
  ASSERT_EQ(events.size(), 1u);
  const DataInfo* wheel = events[0].Payload<DataInfo>();
  // Up 60 from the press (a drag that turned nothing moved no reference): d = (floor(2.4) + 2) x -60.
  EXPECT_FLOAT_EQ(wheel->delta, 240.0f / 300.0f);
  EXPECT_FLOAT_EQ(wheel->absolute, 60.0f / 300.0f);
  touch.MouseUp({400, 170});
}

TEST_F(LcdTouchTest, ALabelOnlyKeyIsTappedButNotFollowed) {
  page.SetAllSoftKeysLabelOnly(true);
  page.SelectField(0);
  touch.MouseDown({50, 220});
  EXPECT_EQ(Posted().size(), 1u);
  EXPECT_EQ(touch.GetTouchedId(), kNoWidgetId);
  touch.MouseDrag({50, 100}, 0);
  touch.MouseUp({50, 100});
  EXPECT_TRUE(Posted().empty());
}

TEST_F(LcdTouchTest, AReleaseAfterThePageHasGoneTouchesNothing) {
  page.number.SetSelected(true);
  touch.MouseDown({120, 110});
  Posted();
  firmware.RemoveScreen(&page);
  touch.MouseDrag({120, 90}, 0);
  touch.MouseUp({120, 90});
  EXPECT_TRUE(Posted().empty());
  EXPECT_EQ(touch.GetTouchedId(), kNoWidgetId);
}
