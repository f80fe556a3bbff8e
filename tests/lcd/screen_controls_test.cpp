// Screen controls: values per kind, the soft keys' dial, gauge geometry and drags, numeric controls and
// the storage-location control over real packs.
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "lcd/AImageRegistry.h"
#include "lcd/widgets/AFilesystemIcon.h"
#include "lcd/widgets/AScreenButton.h"
#include "lcd/widgets/AScreenControl.h"
#include "lcd/widgets/AScreenDial.h"
#include "lcd/widgets/AScreenFilesystem.h"
#include "lcd/widgets/AScreenGauge.h"
#include "lcd/widgets/AScreenNumericControl.h"
#include "tests/lcd/LcdTestSupport.h"
#include "tests/storage/StorageFixture.h"

namespace {

using LcdTest::kStrayColour;

// Non-finite inputs for the range checks below.
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

struct HeardControl {
  float value;
  float delta;
  std::string name;
};

// Records every notification in order, so a test can count them and read their value, delta and
// name.
class ControlListener : public AScreenControlListener {
 public:
  void HandleScreenControl(float value, float delta, std::string name) override {
    heard.push_back({value, delta, std::move(name)});
  }
  std::vector<HeardControl> heard;
};

}  // namespace

TEST(ScreenControl, IntegerValuesOutsideTheRangeAreRefused) {
  // A control over 0..1 that starts at 0.
  AScreenControl control({0, 0, 10, 10}, 0, 1, 0, nullptr);
  const struct {
    int value;
    bool taken;
    double stored;
  } cases[] = {{1, true, 1}, {2, false, 1}, {-1, false, 1}, {0, true, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(control.SetValue(c.value), c.taken);
    EXPECT_EQ(control.GetValue(), c.stored);
  }
}

TEST(ScreenControl, FloatValuesAreTruncatedTowardZeroAndNonNumbersRefused) {
  const struct {
    float value;
    bool taken;
    double stored;
  } cases[] = {{0.99f, true, 0}, {1.5f, true, 1},  {-0.5f, true, 0},  {-1.5f, false, 0},
               {kNaN, false, 0}, {kInf, false, 0}, {1e20f, false, 0}, {-1e20f, false, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // Each case gets a fresh control, built at 1 and then set to 0, so the stored value starts
    // from 0.
    AScreenControl control({0, 0, 10, 10}, 0, 1, 1, nullptr);
    control.SetValue(0);
    EXPECT_EQ(control.SetValue(c.value), c.taken);
    EXPECT_EQ(control.GetValue(), c.stored);
  }
  AScreenControl unchecked({0, 0, 10, 10}, 0, 1, 7, nullptr);
  EXPECT_EQ(unchecked.GetValue(), 7) << "the constructor stores without a range check";
  EXPECT_EQ(unchecked.GetRange(), std::make_pair(0, 1));
}

TEST(ScreenControl, ASoftKeyRefusesAValueButShowsIt) {
  // A value of 5 is refused but still shown as text, while 1 is accepted.
  AScreenButton key({22, 182, 114, 58}, "Level", nullptr);
  EXPECT_FALSE(key.SetValue(5));
  EXPECT_EQ(key.GetValue(), 0);
  EXPECT_EQ(key.GetValueText(), "5");
  EXPECT_TRUE(key.SetValue(1));
  EXPECT_EQ(key.GetValueText(), "1");

  // Once the key is label-only, it refuses every value, and its title replaces whatever value text
  // is set.
  key.SetLabelOnly(true);
  EXPECT_FALSE(key.SetValue(0)) << "label-only keys take no value";
  EXPECT_EQ(key.GetValue(), 1);
  EXPECT_EQ(key.GetValueText(), "Level") << "the label shows in the value line";
  key.SetValueText("ignored");
  EXPECT_EQ(key.GetValueText(), "Level");
  key.SetTitle("Tempo");
  EXPECT_EQ(key.GetValueText(), "Tempo");
  EXPECT_FALSE(key.WantsMouse()) << "a drag over it is not followed";
}

TEST(ScreenControl, TheDialWrapsIntoItsRangeAndTakesNonFiniteValuesAsZero) {
  AScreenDial dial({0, 0, 29, 56}, {1, 16, 24, 24}, nullptr);
  const struct {
    float value;
    float wrapped;
  } cases[] = {{1.0f, 1.0f}, {1.25f, 0.25f}, {-0.25f, 0.75f}, {0.5f, 0.5f}, {3.0f, 1.0f},
               {kInf, 0.0f}, {-kInf, 0.0f},  {kNaN, 0.0f},    {-2.0f, 0.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_TRUE(dial.SetValue(c.value));
    EXPECT_FLOAT_EQ(dial.GetDialValue(), c.wrapped);
  }
  dial.SetValue(1e30f);
  EXPECT_GE(dial.GetDialValue(), 0.0f) << "a huge value wraps without taking for ever";
  EXPECT_LE(dial.GetDialValue(), 1.0f);
  EXPECT_FLOAT_EQ(AScreenDial::Wrap(0.5f, 2.0f, 2.0f), 0.0f) << "an empty range gives 0";
}

TEST(ScreenControl, TheDialsNeedleTurnsThrough320Degrees) {
  AScreenDial dial({0, 0, 29, 56}, {1, 16, 24, 30}, nullptr);
  // The 24 x 30 circle is cut to 24 x 24, so the centre is (1+12, 16+12) = (13, 28).
  EXPECT_EQ(dial.GetCircle(), (ALcdRect{1, 16, 24, 24})) << "made square";
  EXPECT_EQ(dial.GetCentre(), (ALcdPoint{13, 28}));
  // The needle's angle is -(value + 0.349) x 5.585 radians: 320 degrees over the range, the gap of
  // 40 degrees on the right. Half way it points left.
  const struct {
    float value;
    ALcdPoint end;
  } cases[] = {{0.0f, {24, 32}}, {0.5f, {1, 27}}, {1.0f, {24, 24}}};
  for (const auto& c : cases) {
    dial.SetValue(c.value);
    EXPECT_EQ(dial.GetNeedleEnd(), c.end) << c.value;
  }
}

TEST(ScreenControl, AGaugeClampsItsValue) {
  // Above the range, a float is clamped, so 150 is stored as 100; NaN and negatives give 0. An
  // integer above 1 is refused instead. SetSpan with a NaN start stores 0 for the start and 200 is
  // clamped to 100. A default gauge is 30 x 16 at 0.5.
  AScreenGauge gauge({0, 0, 100, 20}, true, nullptr);
  const struct {
    float value;
    double stored;
  } cases[] = {{150.0f, 100.0}, {kNaN, 0.0}, {-3.0f, 0.0}, {0.25f, 0.25}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_TRUE(gauge.SetValue(c.value));
    EXPECT_DOUBLE_EQ(gauge.GetValue(), c.stored);
  }
  EXPECT_TRUE(gauge.SetValue(1));
  EXPECT_DOUBLE_EQ(gauge.GetValue(), 1.0);
  EXPECT_FALSE(gauge.SetValue(2));
  gauge.SetSpan(kNaN, 200.0f);
  EXPECT_EQ(gauge.GetStart(), 0.0f);
  EXPECT_DOUBLE_EQ(gauge.GetValue(), 100.0);
  AScreenGauge standalone;
  EXPECT_EQ(standalone.GetBounds(), (ALcdRect{0, 0, 30, 16}));
  EXPECT_DOUBLE_EQ(standalone.GetValue(), 0.5);
}

TEST(ScreenControl, ANumericControlStartsInItsRangeAndShowsWhatItHolds) {
  // 12.5 lies outside 0..10, so the control starts at the minimum. A whole-number control shows
  // 2.5 as "2"; a fractional one shows "2.5".
  AScreenNumericControl whole({0, 0, 40, 20}, 0, 10, 12.5f, true, nullptr);
  EXPECT_EQ(whole.GetDisplayText(), "0") << "12.5 lies outside 0..10: the minimum";
  EXPECT_TRUE(whole.SetValue(2.5f));
  EXPECT_EQ(whole.GetDisplayText(), "2");
  EXPECT_FALSE(whole.SetValue(11.0f));
  EXPECT_FALSE(whole.SetValue(kNaN));
  EXPECT_TRUE(whole.SetValue(7));
  EXPECT_DOUBLE_EQ(whole.GetValue(), 7.0);

  AScreenNumericControl fraction({0, 0, 40, 20}, 0, 10, 2.5f, false, nullptr);
  EXPECT_EQ(fraction.GetDisplayText(), "2.5");
  EXPECT_DOUBLE_EQ(fraction.GetValue(), 2.5);
  EXPECT_TRUE(fraction.UsesOwnDragRange());
  EXPECT_EQ(fraction.GetDragRange(), 20) << "2 x (maximum - minimum) pixels";
  EXPECT_TRUE(fraction.WantsMouse());
  EXPECT_FALSE(fraction.MouseDrag({0, 0})) << "its drags turn the data wheel";
}

namespace {

class GaugeDrawing : public LcdTest::CanvasTest {
 protected:
  // Every pixel of the gauge: the bar's colour inside the bar, the fill colour elsewhere; nothing
  // outside the gauge.
  void ExpectBar(const AScreenGauge& gauge, const ALcdRect& bar) {
    // Three checks: nothing is drawn outside the gauge, every bar pixel has the gauge colour, and
    // every other gauge pixel has the fill colour.
    const ALcdRect& g = gauge.GetBounds();
    EXPECT_EQ(LcdTest::CountNotOutside(canvas, kStrayColour, {g}), 0) << "nothing outside the gauge";
    EXPECT_EQ(LcdTest::CountNot(canvas, GetLcdPaletteColour(gauge.GetColour()), LcdTest::ToJuce(bar)), 0)
        << "the bar";
    int fill = 0;
    for (int y = g.y; y < g.y + g.height; ++y)
      for (int x = g.x; x < g.x + g.width; ++x)
        if (!LcdTest::InsideAny(x, y, {bar}) && !LcdTest::IsPalette(canvas, x, y, gauge.GetFillColour()))
          ++fill;
    EXPECT_EQ(fill, 0) << "the rest of the gauge";
  }

  void Draw(AScreenGauge& gauge) {
    LcdTest::FillStray(canvas);
    LcdTest::DrawWidget(gauge, canvas);
  }
};

}  // namespace

TEST_F(GaugeDrawing, BarsByOrientationAndPolarity) {
  const struct {
    const char* what;
    int orientation;
    bool bipolar;
    float start;
    float value;
    ALcdRect gauge;
    ALcdRect bar;
  } cases[] = {
      {"half of a horizontal bar",
       AScreenGauge::kHorizontal,
       false,
       0.0f,
       0.5f,
       {100, 100, 100, 20},
       {103, 103, 47, 14}},
      {"bipolar below the middle",
       AScreenGauge::kHorizontal,
       true,
       0.0f,
       0.25f,
       {100, 100, 100, 20},
       {126, 103, 24, 14}},
      {"bipolar above the middle",
       AScreenGauge::kHorizontal,
       true,
       0.0f,
       0.75f,
       {100, 100, 100, 20},
       {150, 103, 23, 14}},
      {"a span of 0 is one pixel",
       AScreenGauge::kHorizontal,
       false,
       0.3f,
       0.3f,
       {100, 100, 100, 20},
       {131, 103, 1, 14}},
      {"150 is drawn as the full bar",
       AScreenGauge::kHorizontal,
       false,
       0.0f,
       150.0f,
       {100, 100, 100, 20},
       {103, 103, 94, 14}},
      {"a span from 0.25 to 0.5",
       AScreenGauge::kHorizontal,
       false,
       0.5f,
       0.25f,
       {100, 100, 100, 20},
       {126, 103, 24, 14}},
      {"a vertical bar grows upwards",
       AScreenGauge::kVertical,
       false,
       0.0f,
       0.5f,
       {100, 100, 20, 100},
       {103, 150, 14, 47}},
      {"a vertical bar at 150",
       AScreenGauge::kVertical,
       false,
       0.0f,
       150.0f,
       {100, 100, 20, 100},
       {103, 103, 14, 94}},
  };
  // Half of 94 is 47 pixels from x 103. Bipolar bars start at the middle, x 150: 0.25 reaches back
  // to 126 (24 wide) and 0.75 forward to 173 (23 wide). A zero span at 0.3 is one pixel at 103 +
  // 28 = 131. 150 fills all 94. The vertical bar at 0.5 runs from 150 up to the bottom at 197.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AScreenGauge gauge(c.gauge, true, nullptr);
    gauge.SetOrientation(c.orientation);
    gauge.SetBipolar(c.bipolar);
    gauge.SetSpan(c.start, c.value);
    EXPECT_EQ(gauge.GetBarBounds(3, 3), c.bar);
    Draw(gauge);
    ExpectBar(gauge, c.bar);
  }
}

TEST_F(GaugeDrawing, AHandleOfFiveLinesMarksTheBarsEnd) {
  AScreenGauge gauge({100, 100, 100, 20}, true, nullptr);
  gauge.SetHandle(true);
  gauge.SetValue(0.5f);
  Draw(gauge);
  EXPECT_EQ(LcdTest::CountNotOutside(canvas, kStrayColour, {gauge.GetBounds()}), 0);
  // With the handle on, the bar stops at 103 + 44 = 147, and the handle's five lines follow from x
  // 148 to 152.
  EXPECT_EQ(gauge.GetBarBounds(3, 3), (ALcdRect{103, 103, 44, 14})) << "5 pixels kept for the handle";
  const int colours[] = {5, 9, 3, 9, 6};  // outermost first, at x = 152 down to 148
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(LcdTest::PaletteIndexAt(canvas, 152 - i, 101), colours[i]);
    EXPECT_EQ(LcdTest::PaletteIndexAt(canvas, 152 - i, 118), colours[i]);
    // Rows 101 and 118 lie inside the handle; row 119, the gauge's last, keeps the fill colour.
    // The drag range is the gauge's width, 100.
    EXPECT_EQ(LcdTest::PaletteIndexAt(canvas, 152 - i, 119), gauge.GetFillColour());
  }
  EXPECT_TRUE(gauge.UsesOwnDragRange());
  EXPECT_EQ(gauge.GetDragRange(), 100);

  AScreenGauge low({100, 100, 100, 20}, true, nullptr);
  low.SetHandle(true);
  low.SetBipolar(true);
  low.SetValue(0.25f);
  Draw(low);
  const ALcdRect bar = low.GetBarBounds(3, 1);
  EXPECT_EQ(LcdTest::PaletteIndexAt(canvas, bar.x - 5, 110), 5)
      << "below the middle the handle is on the left";
  EXPECT_EQ(LcdTest::PaletteIndexAt(canvas, bar.x - 1, 110), 6);
}

TEST_F(GaugeDrawing, AnUnfilledGaugeDrawsALevelMark) {
  AScreenGauge gauge({100, 100, 100, 20}, false, nullptr);
  gauge.SetValue(0.5f);
  Draw(gauge);
  // The bar ends at x = 150: one line there from y 104 to 115.
  EXPECT_EQ(LcdTest::CountNot(canvas, GetLcdPaletteColour(gauge.GetColour()), {150, 104, 1, 12}), 0);
  EXPECT_EQ(LcdTest::CountNot(canvas, GetLcdPaletteColour(gauge.GetFillColour()), {100, 100, 50, 20}), 0);
  EXPECT_TRUE(LcdTest::IsPalette(canvas, 150, 103, gauge.GetFillColour()));
}

TEST(GaugeMouse, PressesTellTheListenersWhereTheUserPoints) {
  AScreenGauge gauge({10, 10, 200, 20}, true, nullptr);
  gauge.SetName("Level");
  ControlListener first, second;
  gauge.AddListener(&first);
  gauge.AddListener(&second);
  gauge.SetValue(0.25f);
  // The point is in the gauge's own coordinates: 100 of a width of 200 is 0.5, and the delta is
  // 0.5 - 0.25. Both listeners hear it, and the gauge's value does not move.
  EXPECT_TRUE(gauge.MouseDown({100, 5}));
  ASSERT_EQ(first.heard.size(), 1u);
  EXPECT_FLOAT_EQ(first.heard[0].value, 0.5f);
  EXPECT_FLOAT_EQ(first.heard[0].delta, 0.25f);
  EXPECT_EQ(first.heard[0].name, "Level");
  EXPECT_EQ(second.heard.size(), 1u);
  EXPECT_DOUBLE_EQ(gauge.GetValue(), 0.25) << "the listener sets the gauge, not the gauge itself";

  const struct {
    int orientation;
    ALcdPoint point;
    float position;
  } positions[] = {{AScreenGauge::kHorizontal, {-5, 0}, 0.0f},  {AScreenGauge::kHorizontal, {0, 0}, 0.0f},
                   {AScreenGauge::kHorizontal, {250, 0}, 1.0f}, {AScreenGauge::kHorizontal, {50, 0}, 0.25f},
                   {AScreenGauge::kVertical, {0, 0}, 1.0f},     {AScreenGauge::kVertical, {0, 5}, 0.75f},
                   {AScreenGauge::kVertical, {0, 20}, 0.0f}};
  for (const auto& p : positions) {
    gauge.SetOrientation(p.orientation);
    EXPECT_FLOAT_EQ(gauge.PositionOf(p.point), p.position) << p.point.x << ", " << p.point.y;
  }
}

TEST(GaugeMouse, SteppedDragsNotifyOncePerStep) {
  AScreenGauge gauge({0, 0, 200, 20}, true, nullptr);
  ControlListener listener;
  gauge.AddListener(&listener);
  gauge.SetSteps(4);
  gauge.SetValue(0.5f);
  const struct {
    int x;
    bool notifies;
  } drags[] = {{120, false}, {156, true}, {101, true}};  // 0.6, 0.78, 0.505
  for (const auto& d : drags) {
    listener.heard.clear();
    EXPECT_TRUE(gauge.MouseDrag({d.x, 5})) << "a drag on a gauge is always its own";
    EXPECT_EQ(listener.heard.size(), d.notifies ? 1u : 0u) << d.x;
  }

  const struct {
    int steps;
    bool notifies;
  } farEnd[] = {{4, false}, {-1, false}, {0, true}};
  for (const auto& f : farEnd) {
    gauge.SetSteps(f.steps);
    gauge.SetValue(1.0f);
    listener.heard.clear();
    gauge.MouseDrag({300, 5});
    gauge.MouseDrag({200, 5});
    EXPECT_EQ(listener.heard.size(), f.notifies ? 2u : 0u) << "steps " << f.steps;
  }
}

// ---------------------------------------------------------------------------------------------------
// The storage-location control over packs in temporary folders.

namespace {

namespace fs = std::filesystem;

class StorageLocation : public StorageTesting::StorageTest {
 protected:
  static AFilesystem MakeIconPack(const fs::path& root, const std::string& id, const std::string& name,
                                  const std::string& icon) {
    fs::create_directories(root);
    const AFilesystem pack(id, name, icon);
    EXPECT_TRUE(WriteFilesystemIdentity(pack, root.string()));
    return pack;
  }

  // Steps the control forward or back and records the name shown after each step.
  std::vector<std::string> Walk(AScreenFilesystem& control, bool forward, int steps) {
    std::vector<std::string> shown;
    for (int i = 0; i < steps; ++i) {
      forward ? control.SelectNext() : control.SelectPrevious();
      shown.push_back(control.GetShownName());
    }
    return shown;
  }

  juce::ScopedJuceInitialiser_GUI juce_;
  AImageRegistry registry_;
};

}  // namespace

TEST_F(StorageLocation, CyclesThroughEveryPackButFactoryAndAll) {
  AHardwareFileManager& files = StartManager();
  AScreenFilesystem control({0, 0, 94, 29}, nullptr);
  EXPECT_EQ(control.GetShownName(), "All");
  control.SelectNext();
  EXPECT_EQ(control.GetShownName(), "All") << "only Factory is mounted: nothing to offer";

  const fs::path volume = Temp() / "media/STICK";
  // The all-zero id sorts ahead of Factory in the mount table, which the assertion below relies
  // on.
  MakeIconPack(volume / "Low", "00000000-0000-0000-0000-000000000001", "Low", "");
  MakeIconPack(volume / "High", "ffffffff-0000-0000-0000-000000000001", "High", "");
  files.MountVolume(volume.string(), AHardwareFileManager::Announce::No);
  AHardwareFileManager::MountTable table;
  files.CopyMountTable(table);
  ASSERT_EQ(table.begin()->GetFilesystemName(), "Low") << "the low pack sorts below Factory";

  // The cycle covers the mounted packs in table order, skips Factory, and ends on "All"; backwards
  // it runs the other way.
  EXPECT_EQ(Walk(control, true, 3), (std::vector<std::string>{"Low", "High", "All"}));
  EXPECT_EQ(Walk(control, false, 3), (std::vector<std::string>{"High", "Low", "All"}));
  control.SetFilesystem(files.GetFactoryFilesystem());
  control.SelectNext();
  EXPECT_EQ(control.GetShownName(), "All") << "Factory is not among the choices";
}

TEST_F(StorageLocation, ShowsTheShortNameAndMovesItsNeighbour) {
  AScreenFilesystem control({0, 0, 94, 29}, nullptr);
  AFilesystem pack("id-1", "A Long Pack Name", "");
  control.SetFilesystem(pack);
  EXPECT_EQ(control.GetShownName(), "A Long Pack Name");
  ALcdRect title{96, 0, 360, 29};
  // Hiding the name hands its space to the neighbour: the title moves from x 96 to 34 and widens
  // from 360 to 420. Only the icon stays hit-testable.
  control.SetNameShown(false, title);
  EXPECT_EQ(title, (ALcdRect{34, 0, 420, 29}));
  EXPECT_EQ(control.HitTest({40, 10}), nullptr) << "only the icon is hit while the name is hidden";
  EXPECT_EQ(control.HitTest({20, 10}), &control);
  // Shown again, the title starts at 94 and keeps a width of 360.
  control.SetNameShown(true, title);
  EXPECT_EQ(title, (ALcdRect{94, 0, 360, 29}));
  EXPECT_EQ(control.HitTest({40, 10}), &control);
}

TEST_F(StorageLocation, PackIconsComeFromTheRegistryOrThePacksOwnPicture) {
  const fs::path root = Temp() / "packs/Pictured";
  fs::create_directories(root);
  juce::Image picture(juce::Image::RGB, 15, 16, false);
  picture.clear(picture.getBounds(), GetLcdPaletteColour(12));
  ASSERT_TRUE(LcdTest::WritePng(picture, root / "icon.png"));
  TestSupport::WriteFile(root / "broken.png", "not a picture");
  TestSupport::WriteFile(Temp() / "packs/outside.png", "");
  ASSERT_TRUE(LcdTest::WritePng(picture, Temp() / "packs/outside.png"));
  // A pack picture is read from the mount root plus the icon's relative name. A pack with no mount
  // point, a picture that fails to decode, and a path leading out of the root all give no image.
  const AMountPoint mounted{root.string()};

  const struct {
    const char* what;
    AFilesystem pack;
    bool hasIcon;
  } cases[] = {
      {"the User pack's registry icon", AFilesystem(AFilesystem::kUserId, "User", ""), true},
      {"a name the registry lacks", AFilesystem("id", "MyPack", ""), false},
      {"the pack's own picture", AFilesystem("id", "Pictured", mounted, "icon.png"), true},
      {"a picture that does not decode", AFilesystem("id", "Pictured", mounted, "broken.png"), false},
      {"a picture outside the pack", AFilesystem("id", "Pictured", mounted, "../outside.png"), false},
      {"a picture of a pack not mounted", AFilesystem("id", "Pictured", "icon.png"), false},
      {"the null pack", AFilesystem(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(GetFilesystemIcon(c.pack).GetImage().isValid(), c.hasIcon);
  }

  ALcdCanvas canvas;
  AScreenFilesystem control({0, 0, 94, 29}, nullptr);
  control.SetFilesystem(AFilesystem("id", "Pictured", mounted, "icon.png"));
  LcdTest::DrawWidget(control, canvas);
  // The 15 x 16 picture is filled with palette 12, so a pixel near the middle of the icon cell
  // shows that index.
  EXPECT_TRUE(LcdTest::IsPalette(canvas, 17, 14, 12)) << "the picture, centred in the icon cell";
  control.SetFilesystem(AFilesystem());
  LcdTest::DrawWidget(control, canvas);
  EXPECT_TRUE(LcdTest::IsPalette(canvas, 17, 14, LcdColour::kBlack)) << "\"All\" shows no icon";
  EXPECT_EQ(control.GetShownName(), "All");
}
