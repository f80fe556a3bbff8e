// The effects mode's two pages: their layout, the bus state's texts, fills and titles, the fields the
// cursor selects, the parameters on the edit page's gauges and a touch on a gauge, and their pictures.
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <string>
#include <vector>

#include "core/AScreenControlListener.h"
#include "lcd/AImageRegistry.h"
#include "lcd/ALcdLock.h"
#include "lcd/screens/AEffectPresetScreen.h"
#include "tests/lcd/LcdTestSupport.h"

namespace {

using LcdTest::IsPalette;

// The arguments of one listener call, kept in the order they arrived.
struct Touch {
  float value;
  float delta;
  std::string name;
};

class TouchRecorder : public AScreenControlListener {
 public:
  void HandleScreenControl(float value, float delta, std::string name) override {
    touches.push_back({value, delta, std::move(name)});
  }
  std::vector<Touch> touches;
};

class EffectPresetScreens : public LcdTest::CanvasTest {
 protected:
  juce::ScopedJuceInitialiser_GUI juce_;
  AImageRegistry registry_;
};

// fill is a palette index; -1 skips the fill check for that row.
struct Layout {
  const char* name;
  const AScreenWidget* widget;
  ALcdRect bounds;
  const AScreenWidget* parent;
  int fill;
};

// Checks each row's bounds and parent, so a widget nested in the wrong container fails even if its
// rectangle is right.
void ExpectLayout(const std::vector<Layout>& table) {
  for (const Layout& row : table) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.widget->GetBounds(), row.bounds);
    EXPECT_EQ(row.widget->GetParent(), row.parent);
    if (row.fill >= 0) {
      EXPECT_EQ(row.widget->GetFillColour(), row.fill);
    }
  }
}

// textColour is a palette index or -1 to skip it. justification is compared as the raw number the
// text reports.
struct TextLook {
  const char* name;
  const AScreenText* text;
  std::string content;
  int justification;
  int fontHeight;
  int textColour;
  bool opaque;
  bool bevel;
};

void ExpectTexts(const std::vector<TextLook>& table) {
  // The lock is held while every row is read, as it is for the other text reads in this file.
  const ALcdLock lock;
  for (const TextLook& row : table) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.text->GetText(), row.content);
    EXPECT_EQ(row.text->GetJustification(), row.justification);
    EXPECT_EQ(row.text->GetFontHeight(), row.fontHeight);
    if (row.textColour >= 0) {
      EXPECT_EQ(row.text->GetTextColour(), row.textColour);
    }
    EXPECT_EQ(row.text->IsOpaque(), row.opaque);
    EXPECT_EQ(row.text->HasBevel(), row.bevel);
  }
}

TEST_F(EffectPresetScreens, TheAuditionPageLaysOutPresetEffectBusAndThePadsAndTracksItServes) {
  AAuditionEffectPresetScreen screen;
  const AScreenWidget* page = &screen;
  // Bounds are absolute canvas coordinates, even for nested widgets: the kit word at x 8 lies
  // inside the pads box at x 6.
  ExpectLayout({
      {"header", &screen.GetHeader(), {0, 0, 500, 29}, page, -1},
      {"preset name", &screen.GetPresetNameField(), {0, 29, 500, 45}, page, 7},
      {"effect label", &screen.GetEffectLabel(), {0, 74, 83, 24}, page, 7},
      {"effect name", &screen.GetEffectNameField(), {83, 74, 417, 24}, page, 7},
      {"panel", &screen.GetPanel(), {0, 98, 500, 108}, page, 9},
      {"bus state", &screen.GetBusStateField(), {178, 110, 137, 84}, &screen.GetPanel(), 7},
      {"pads box", &screen.GetPadsBox(), {6, 117, 165, 27}, &screen.GetPanel(), 7},
      {"kit word", &screen.GetKitWord(), {8, 119, 122, 23}, &screen.GetPadsBox(), -1},
      {"pads word", &screen.GetPadsWord(), {130, 119, 35, 22}, &screen.GetPadsBox(), -1},
      {"pads light", &screen.GetPadsLight(), {171, 128, 8, 4}, &screen.GetPanel(), 1},
      {"tracks box", &screen.GetTracksBox(), {6, 157, 165, 27}, &screen.GetPanel(), 7},
      {"pattern word", &screen.GetPatternWord(), {8, 159, 110, 23}, &screen.GetTracksBox(), -1},
      {"tracks word", &screen.GetTracksWord(), {118, 159, 50, 22}, &screen.GetTracksBox(), -1},
      {"tracks light", &screen.GetTracksLight(), {171, 167, 8, 4}, &screen.GetPanel(), 1},
  });
  ExpectTexts({
      {"preset name", &screen.GetPresetNameField(), "<no preset>", 33, 28, -1, true, true},
      {"effect label", &screen.GetEffectLabel(), "Effect", 4, 16, 18, true, true},
      {"effect name", &screen.GetEffectNameField(), "<empty>", 1, 20, -1, true, true},
      {"bus state", &screen.GetBusStateField(), "FREAK\nOFF", 1, 32, -1, true, false},
      {"kit word", &screen.GetKitWord(), "KIT", 18, 18, 18, false, false},
      {"pads word", &screen.GetPadsWord(), "PADS", 18, 12, 18, false, false},
      {"pattern word", &screen.GetPatternWord(), "PATTERN", 18, 18, 18, false, false},
      {"tracks word", &screen.GetTracksWord(), "TRACKS", 18, 12, 18, false, false},
  });
  // The bus state and both boxes share the same two-pixel border in palette colour 1.
  for (const AScreenWidget* framed : {static_cast<const AScreenWidget*>(&screen.GetBusStateField()),
                                      static_cast<const AScreenWidget*>(&screen.GetPadsBox()),
                                      static_cast<const AScreenWidget*>(&screen.GetTracksBox())}) {
    EXPECT_TRUE(framed->HasBorder());
    EXPECT_EQ(framed->GetBorderThickness(), 2);
    EXPECT_EQ(framed->GetBorderColour(), 1);
  }
  EXPECT_EQ(screen.GetPadsLight().GetBorderThickness(), 1);
  EXPECT_EQ(screen.GetHeader().GetModeIcon().GetImageName(), "EffectsMode");
  EXPECT_EQ(screen.GetLeftArrowCell().GetBounds().y, 208) << "every soft key label-only";

  LcdTest::FillStray(canvas);
  LcdTest::PaintScreen(screen, canvas);
  // 500 × 240 = 120000 pixels, so every pixel of the canvas lost the stray colour.
  EXPECT_EQ(LcdTest::CountNot(canvas, LcdTest::kStrayColour), 500 * 240)
      << "every pixel of the page is drawn";
  EXPECT_TRUE(IsPalette(canvas, 495, 40, 7)) << "preset name";
  EXPECT_TRUE(IsPalette(canvas, 495, 200, 9)) << "panel";
  // The bus state covers x 178–314 and y 110–193, so (310, 185) is inside it. The two points
  // below, (315, 150) and (250, 194), lie just past its right and bottom edges.
  EXPECT_TRUE(IsPalette(canvas, 310, 185, 7)) << "bus state";
  EXPECT_TRUE(IsPalette(canvas, 315, 150, 1)) << "the bus state's shadow edge";
  EXPECT_TRUE(IsPalette(canvas, 250, 194, 1)) << "the bus state's shadow edge";
  // The pads box ends at x 170 and the tracks box ends at y 183, so these points sit one pixel
  // beyond them. (175, 132) sits just below the pads light, whose rows are 128–131.
  EXPECT_TRUE(IsPalette(canvas, 171, 121, 1)) << "the pads box's shadow edge";
  EXPECT_TRUE(IsPalette(canvas, 60, 184, 1)) << "the tracks box's shadow edge";
  EXPECT_TRUE(IsPalette(canvas, 175, 132, 1)) << "the pads light's shadow edge";
}

TEST_F(EffectPresetScreens, TheBusStateShowsTheBusItsStateAndTheTitleOnBothPages) {
  AAuditionEffectPresetScreen audition;
  AEditEffectPresetScreen edit;
  const struct {
    const char* bus;
    bool on;
    const char* auditionText;
    const char* editText;
    const char* suffix;
    int fill;
  } cases[] = {
      {"delay", true, "DELAY\nON", "ON", "DELAY", 5},
      {"compEq", false, "COMPEQ\nOFF", "OFF", "COMPEQ", 7},
      {"Freak", true, "FREAK\nON", "ON", "FREAK", 5},
      {"reverb", false, "REVERB\nOFF", "OFF", "REVERB", 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bus);
    audition.SetBusState(c.bus, c.on);
    edit.SetBusState(c.bus, c.on);
    // The lock lasts only for this iteration's reads and is released before the next SetBusState.
    const ALcdLock lock;
    EXPECT_EQ(audition.GetBusStateField().GetText(), c.auditionText);
    EXPECT_EQ(edit.GetBusStateField().GetText(), c.editText);
    EXPECT_EQ(audition.GetHeader().GetTitleText(), std::string("AUDITION ") + c.suffix);
    EXPECT_EQ(edit.GetHeader().GetTitleText(), std::string("EDIT ") + c.suffix);
    EXPECT_EQ(audition.GetBusStateField().GetFillColour(), c.fill);
    EXPECT_EQ(edit.GetBusStateField().GetFillColour(), c.fill);
  }
  audition.SetBusState("delay", true);
  LcdTest::PaintScreen(audition, canvas);
  EXPECT_TRUE(IsPalette(canvas, 310, 185, 5)) << "on: mid blue";
  // The same page is painted again after the state goes off, so the field must draw over its old
  // fill.
  audition.SetBusState("delay", false);
  LcdTest::PaintScreen(audition, canvas);
  EXPECT_TRUE(IsPalette(canvas, 310, 185, 7)) << "off: dark blue, drawn again";

  audition.SetName("Big Hall");
  audition.SetEffectName("Freeverb (Version 3)");
  // This lock is held until the end of the test.
  const ALcdLock lock;
  EXPECT_EQ(audition.GetPresetNameField().GetText(), "Big Hall");
  EXPECT_EQ(audition.GetEffectNameField().GetText(), "Freeverb (Version 3)");
}

TEST_F(EffectPresetScreens, TheCursorSelectsOneFieldOrOneSoftKey) {
  AEditEffectPresetScreen screen;
  // Builds one character per field: P and E for the two name fields, then a digit for each
  // selected soft key 0–3, or a dash for anything not selected.
  const auto selection = [&] {
    const ALcdLock lock;
    std::string s;
    s += screen.GetPresetNameField().IsSelected() ? 'P' : '-';
    s += screen.GetEffectNameField().IsSelected() ? 'E' : '-';
    for (unsigned key = 0; key < 4; ++key) s += screen.GetSoftKey(key)->IsSelected() ? char('0' + key) : '-';
    return s;
  };
  screen.SelectPresetField(true);
  EXPECT_EQ(selection(), "P-----");
  screen.SelectEffectField(true);
  EXPECT_EQ(selection(), "-E----");
  screen.SelectField(2);
  EXPECT_EQ(selection(), "----2-");
  screen.SelectPresetField(true);
  EXPECT_EQ(selection(), "P-----");
  screen.SelectField(3);
  // Soft key 3 stays selected, giving "-----3".
  screen.SelectEffectField(false);  // deselects only its own field
  EXPECT_EQ(selection(), "-----3");
  screen.SelectPresetField(true);
  // Clears the soft-key selection but leaves the preset field selected, as the "P-----" result
  // shows.
  screen.SelectField(-1);  // the soft keys only
  EXPECT_EQ(selection(), "P-----");
  screen.SelectPresetField(false);
  EXPECT_EQ(selection(), "------");
}

TEST_F(EffectPresetScreens, TheEditPageShowsTwoParametersOnGauges) {
  AEditEffectPresetScreen screen;
  const AScreenWidget* page = &screen;
  // The cells split the panel at x 0–99, 100–204 and 205–499. The panel's fill is 5 while each
  // cell's fill is 9.
  ExpectLayout({
      {"header", &screen.GetHeader(), {0, 0, 500, 29}, page, -1},
      {"preset name", &screen.GetPresetNameField(), {0, 29, 500, 36}, page, 7},
      {"effect label", &screen.GetEffectLabel(), {0, 65, 83, 29}, page, 7},
      {"effect name", &screen.GetEffectNameField(), {83, 65, 417, 29}, page, 7},
      {"panel", &screen.GetPanel(), {0, 94, 500, 86}, page, 5},
      {"cell one", &screen.GetCellOne(), {0, 94, 100, 86}, &screen.GetPanel(), 9},
      {"label one", &screen.GetLabelOne(), {0, 94, 100, 14}, &screen.GetCellOne(), 9},
      {"gauge one", &screen.GetGaugeOne(), {34, 112, 30, 66}, &screen.GetCellOne(), 1},
      {"cell two", &screen.GetCellTwo(), {100, 94, 105, 86}, &screen.GetPanel(), 9},
      {"label two", &screen.GetLabelTwo(), {100, 94, 105, 14}, &screen.GetCellTwo(), 9},
      {"gauge two", &screen.GetGaugeTwo(), {137, 112, 30, 66}, &screen.GetCellTwo(), 1},
      {"cell three", &screen.GetCellThree(), {205, 94, 295, 86}, &screen.GetPanel(), 9},
      {"bus state", &screen.GetBusStateField(), {222, 110, 79, 55}, &screen.GetCellThree(), 7},
  });
  ExpectTexts({
      {"preset name", &screen.GetPresetNameField(), "<no preset>", 33, 24, -1, true, true},
      {"effect label", &screen.GetEffectLabel(), "Effect", 4, 16, 18, true, true},
      {"effect name", &screen.GetEffectNameField(), "<empty>", 1, 20, -1, true, true},
      {"label one", &screen.GetLabelOne(), "ParamOne", 4, 14, 18, true, false},
      {"label two", &screen.GetLabelTwo(), "ParamTwo", 4, 14, 18, true, false},
      {"bus state", &screen.GetBusStateField(), "OFF", 1, 32, -1, true, false},
  });
  // Both gauges start at 0 in palette colour 5 and are opaque.
  for (AScreenGauge* gauge : {&screen.GetGaugeOne(), &screen.GetGaugeTwo()}) {
    EXPECT_EQ(gauge->GetColour(), 5);
    EXPECT_TRUE(gauge->IsOpaque());
    EXPECT_EQ(gauge->GetValue(), 0.0);
  }
  EXPECT_EQ(screen.GetSoftKey(0)->GetTitleText().GetFontHeight(), 11);

  // Only gauge two is given steps, so gauge one keeps 0. Setting a value copies the parameter name
  // into the gauge and its label.
  screen.SetParamTwoSteps(8);
  screen.SetParamTwoValue("Sync", 0.5f);
  screen.SetParamOneValue("Delay [ms]", 0.25f);
  {
    const ALcdLock lock;
    EXPECT_DOUBLE_EQ(screen.GetGaugeTwo().GetValue(), 0.5);
    EXPECT_EQ(screen.GetGaugeTwo().GetName(), "Sync");
    EXPECT_EQ(screen.GetGaugeTwo().GetSteps(), 8);
    EXPECT_EQ(screen.GetLabelTwo().GetText(), "Sync");
    EXPECT_DOUBLE_EQ(screen.GetGaugeOne().GetValue(), 0.25);
    EXPECT_EQ(screen.GetGaugeOne().GetName(), "Delay [ms]");
    EXPECT_EQ(screen.GetLabelOne().GetText(), "Delay [ms]");
    EXPECT_EQ(screen.GetGaugeOne().GetSteps(), 0);
  }

  // The ids the effects mode gives, found by a tap.
  screen.SetPresetNameFieldId(-2);
  screen.SetEffectNameFieldId(-1);
  screen.SetGaugeOneId(-1024);
  screen.SetGaugeTwoId(-1025);
  EXPECT_EQ(screen.FindWidgetById(-2), &screen.GetPresetNameField());
  EXPECT_EQ(screen.FindWidgetById(-1), &screen.GetEffectNameField());
  EXPECT_EQ(screen.FindWidgetById(-1024), &screen.GetGaugeOne());
  EXPECT_EQ(screen.FindWidgetById(-1025), &screen.GetGaugeTwo());

  LcdTest::FillStray(canvas);
  LcdTest::PaintScreen(screen, canvas);
  EXPECT_EQ(LcdTest::CountNot(canvas, LcdTest::kStrayColour), 500 * 240)
      << "every pixel of the page is drawn";
  // x 99 and x 204 are the last columns of cells one and two, where the separators are drawn.
  EXPECT_TRUE(IsPalette(canvas, 99, 150, 1)) << "the separator left of cell two";
  EXPECT_TRUE(IsPalette(canvas, 204, 150, 1)) << "the separator right of cell two";
  EXPECT_TRUE(IsPalette(canvas, 20, 150, 9)) << "cell one";
  EXPECT_TRUE(IsPalette(canvas, 400, 150, 9)) << "cell three";
  // The bus state spans x 222–300, so x 301 is one pixel past it.
  EXPECT_TRUE(IsPalette(canvas, 301, 140, 1)) << "the bus state's shadow edge";
  EXPECT_TRUE(IsPalette(canvas, 290, 155, 7)) << "bus state";
}

TEST_F(EffectPresetScreens, ATouchOnAGaugeReachesTheListenerWithTheParametersName) {
  AEditEffectPresetScreen screen;
  TouchRecorder recorder;
  screen.AddGaugeListener(&recorder);
  screen.SetParamOneValue("Feedback [%]", 0.2f);
  screen.SetParamTwoValue("Sync", 0.0f);
  // (48, 145) falls in gauge one at x 34–63, and (150, 160) falls in gauge two at x 137–166.
  for (const ALcdPoint point : {ALcdPoint{48, 145}, ALcdPoint{150, 160}}) {
    AScreenWidget* hit = screen.HitTest(point);
    ASSERT_TRUE(hit == &screen.GetGaugeOne() || hit == &screen.GetGaugeTwo()) << point.x;
    const ALcdRect& bounds = hit->GetBounds();
    // MouseDown takes coordinates local to the widget: (48, 145) becomes (14, 33) inside gauge
    // one.
    EXPECT_TRUE(hit->MouseDown({point.x - bounds.x, point.y - bounds.y}));
  }
  ASSERT_EQ(recorder.touches.size(), 2u);
  EXPECT_EQ(recorder.touches[0].name, "Feedback [%]");
  EXPECT_EQ(recorder.touches[1].name, "Sync");
  EXPECT_GT(recorder.touches[0].value, 0.0f);
  EXPECT_LT(recorder.touches[0].value, 1.0f);
  // The delta is the touched value minus the gauge's previous value of 0.2.
  EXPECT_NEAR(recorder.touches[0].delta, recorder.touches[0].value - 0.2f, 1e-5f);
  {
    const ALcdLock lock;
    // After the touch the gauge still shows 0.2; the touch only reaches the listener.
    EXPECT_FLOAT_EQ(static_cast<float>(screen.GetGaugeOne().GetValue()), 0.2f)
        << "the gauge waits for the mode";
  }
}

TEST_F(EffectPresetScreens, BothPagesMatchTheirReferences) {
  AAuditionEffectPresetScreen audition;
  audition.SetName("Big Hall");
  audition.SetEffectName("Freeverb (Version 3)");
  audition.SetBusState("reverb", true);
  LcdTest::PaintScreen(audition, canvas);
  LcdTest::ExpectMatchesReference(canvas, "effect_audition_screen");

  AEditEffectPresetScreen edit;
  edit.SetName("Slap Back");
  edit.SetEffectName("TAP Stereo Echo");
  edit.SetBusState("delay", false);
  edit.SetParamOneValue("Delay [ms]", 0.25f);
  edit.SetParamTwoSteps(8);
  edit.SetParamTwoValue("Sync", 0.375f);
  edit.SetSoftKeyLabel("More", 3);
  LcdTest::PaintScreen(edit, canvas);
  LcdTest::ExpectMatchesReference(canvas, "effect_edit_screen");

  // A second paint after a change draws the same picture as a fresh page.
  edit.SetParamTwoValue("Sync", 0.5f);
  LcdTest::PaintScreen(edit, canvas);
  ALcdCanvas fresh;
  AEditEffectPresetScreen again;
  again.SetName("Slap Back");
  again.SetEffectName("TAP Stereo Echo");
  again.SetBusState("delay", false);
  again.SetParamOneValue("Delay [ms]", 0.25f);
  again.SetParamTwoSteps(8);
  again.SetParamTwoValue("Sync", 0.5f);
  again.SetSoftKeyLabel("More", 3);
  LcdTest::PaintScreen(again, fresh);
  EXPECT_EQ(LcdTest::CountDifferentInside(canvas, fresh, {{0, 0, 500, 240}}), 0);
}

}  // namespace
