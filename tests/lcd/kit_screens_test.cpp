// The kit pages: their layout and first texts, the setters the kit mode fills them with, which sub-page
// widgets take touches, exclusive field selection, and what they draw (reference pictures, stray pixels,
// partial repaints).
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "lcd/AImageRegistry.h"
#include "lcd/ALcdLock.h"
#include "lcd/screens/AAuditionKitScreen.h"
#include "lcd/screens/AEditKitScreen.h"
#include "lcd/screens/AKeyspanKitScreen.h"
#include "tests/lcd/LcdTestSamples.h"
#include "tests/lcd/LcdTestSupport.h"

namespace {

using LcdTest::kStrayColour;

// Fixture for the kit-page tests: a canvas from LcdTest::CanvasTest, plus a JUCE GUI initialiser
// and an image registry that live as long as each test.
class KitScreens : public LcdTest::CanvasTest {
 protected:
  // Paints a fresh page over stray pixels: every pixel must be drawn.
  void ExpectPaintsEveryPixel(AScreen& screen) {
    // Filling with the stray colour first means any pixel the paint skips keeps that colour. The
    // screen must be wholly dirty (new or invalidated), or the count comes up short.
    LcdTest::FillStray(canvas);
    LcdTest::PaintScreen(screen, canvas);
    // 500 × 240 = 120000, the whole canvas.
    EXPECT_EQ(LcdTest::CountNot(canvas, kStrayColour), 500 * 240) << "pixels left undrawn";
  }
  // A paint after changes draws only inside the announced rectangles (and the band above the soft
  // keys, drawn every time), and what it draws there is what a full paint draws.
  // A paint after changes draws only inside the rectangles announced since the last Take (and the band
  // above the soft keys, drawn every time), and there it draws what a full paint draws, band included.
  void ExpectPartialRepaint(AScreen& screen, LcdTest::DirtyRects& dirty) {
    // Take hands back the rectangles collected so far and starts a new collection. An empty result
    // fails at once, because comparing against nothing would pass any paint.
    const std::vector<ALcdRect> announced = dirty.Take();
    ASSERT_FALSE(announced.empty());
    LcdTest::FillStray(canvas);
    LcdTest::PaintScreen(screen, canvas);
    std::vector<ALcdRect> drawn = announced;
    // The two-pixel band at y = 180 is drawn on every paint, so it counts as drawn even when no
    // rectangle announces it.
    drawn.push_back({0, 180, 500, 2});
    EXPECT_EQ(LcdTest::CountNotOutside(canvas, kStrayColour, drawn), 0) << "drawn outside the dirty areas";
    // A fresh canvas painted after InvalidateTree gives the full paint to compare against.
    ALcdCanvas full;
    screen.InvalidateTree();
    LcdTest::PaintScreen(screen, full);
    // Drops the rectangles announced by InvalidateTree, so a second ExpectPartialRepaint on the
    // same screen sees only the changes made after this one.
    dirty.Take();
    EXPECT_EQ(LcdTest::CountDifferentInside(canvas, full, drawn), 0) << "a partial paint differs";
  }
  // The text is drawn inside its rectangle: something other than its fill shows there.
  void ExpectTextDrawnIn(const AScreenText& text) {
    // The rectangle is shrunk by 2 pixels on each side so its edge pixels are not counted. Any
    // inner pixel that differs from the text's fill colour counts as drawn text.
    const ALcdRect& r = text.GetBounds();
    EXPECT_GT(LcdTest::CountNot(canvas, GetLcdPaletteColour(text.GetFillColour()),
                                {r.x + 2, r.y + 2, r.width - 4, r.height - 4}),
              0)
        << "'" << text.GetText() << "' not drawn in its rectangle";
  }

  // Declared before registry_, so it is constructed first and destroyed last.
  juce::ScopedJuceInitialiser_GUI juce_;
  AImageRegistry registry_;
};

// A sample of a quiet and a loud half, so the waveform shows something.
SoundCore::SamplePtr TestSample() {
  // 4000 frames per channel. The first 2000 swing ±0.2 and the rest ±0.9.
  std::vector<float> left(4000), right(4000);
  for (std::size_t i = 0; i < left.size(); ++i) {
    const float level = i < 2000 ? 0.2f : 0.9f;
    // A square wave with a 40-frame period: 20 frames positive, then 20 negative. For example, i =
    // 25 gives 25 % 40 = 25 ≥ 20, so the value is -0.2.
    left[i] = (i % 40 < 20) ? level : -level;
    // The right channel is the left one inverted.
    right[i] = -left[i];
  }
  return LcdTest::MakeSample("kit-pages", left, right);
}

TEST_F(KitScreens, TheEditPageStartsWithItsTextsInTheirRectangles) {
  AEditKitScreen page;
  // Each field's starting text and bounds, compared exactly, including the trailing space in "no
  // sound ".
  const std::vector<std::pair<const AScreenText*, std::pair<std::string, ALcdRect>>> fields = {
      {&page.GetNameField(), {"<none>", {80, 0, 376, 29}}},
      {&page.GetPadNumber(), {"no pad", {40, 29, 40, 28}}},
      {&page.GetSampleName(), {"no sound ", {141, 29, 359, 28}}},
      {&page.GetBankNumber(), {"0", {50, 57, 30, 24}}},
      {&page.GetGroupName(), {"no group", {141, 57, 359, 24}}},
      {&page.GetLayerNumber(), {"-1", {12, 106, 25, 40}}},
  };
  for (const auto& [text, expected] : fields) {
    EXPECT_EQ(text->GetText(), expected.first);
    EXPECT_EQ(text->GetBounds(), expected.second);
  }
  // The title starts with a space. The keyspan page's title does not.
  EXPECT_EQ(page.GetHeader().GetTitleText(), " EDIT");
  EXPECT_EQ(page.GetPage(), 1) << "sub-page 1 until the controller picks one";
  EXPECT_EQ(page.GetVolumeGauge().GetBounds(), (ALcdRect{66, 106, 30, 60}));
  EXPECT_EQ(page.GetPanGauge().GetBounds(), (ALcdRect{122, 121, 60, 30}));
  EXPECT_EQ(page.GetPitchGauge().GetBounds(), (ALcdRect{208, 106, 30, 60}));
  EXPECT_EQ(page.GetCutoffGauge().GetBounds(), (ALcdRect{269, 106, 30, 60}));
  EXPECT_EQ(page.GetResonanceGauge().GetBounds(), (ALcdRect{330, 106, 30, 60}));
  // The delay gauge has the same bounds as the volume gauge. They never collide because they sit
  // on different sub-pages (0 and 1, as the touch test shows) and only one sub-page is shown at a
  // time.
  EXPECT_EQ(page.GetDelayGauge().GetBounds(), (ALcdRect{66, 106, 30, 60}));
  EXPECT_EQ(page.GetVerbGauge().GetBounds(), (ALcdRect{127, 106, 30, 60}));
  EXPECT_EQ(page.GetEnvelope().GetBounds(), (ALcdRect{175, 103, 323, 68}));
  // The waveform also covers the gauge area. It belongs to sub-page 2, where it wins hit tests at
  // the volume gauge's position.
  EXPECT_EQ(page.GetWaveform().GetBounds(), (ALcdRect{51, 81, 449, 100}));
  EXPECT_EQ(page.GetVelocityGauge().GetBounds(), (ALcdRect{76, 101, 16, 70}));
  EXPECT_EQ(page.GetVelocityBars().GetBounds(), (ALcdRect{102, 81, 398, 100}));
  // Every velocity bar starts full at 1.0. ResetVelocityBars returns the bars to this value.
  for (int bar = 0; bar < AGaugePanel::kGaugeCount; ++bar)
    EXPECT_FLOAT_EQ(static_cast<float>(page.GetVelocityBars().GetGauge(bar).GetValue()), 1.0f);

  // The page is new, so everything is dirty and a single paint must cover the canvas.
  ExpectPaintsEveryPixel(page);
  for (const auto& [text, expected] : fields) ExpectTextDrawnIn(*text);
  // Label style and page-panel fills, the envelope cell's bevel and graph (sub-page 1).
  EXPECT_TRUE(LcdTest::IsPalette(canvas, 38, 55, 7)) << "pad label fill";
  EXPECT_TRUE(LcdTest::IsPalette(canvas, 45, 178, 7)) << "layer box fill";
  EXPECT_TRUE(LcdTest::IsPalette(canvas, 30, 140, 1)) << "layer number fill";
  EXPECT_TRUE(LcdTest::IsPalette(canvas, 50, 120, 1)) << "the gap between layer box and panel";
  EXPECT_TRUE(LcdTest::IsPalette(canvas, 105, 150, 9)) << "delay cell fill";
  EXPECT_TRUE(LcdTest::IsPalette(canvas, 300, 81, 5)) << "envelope cell's bevel, light top edge";
  EXPECT_TRUE(LcdTest::IsPalette(canvas, 300, 180, 1)) << "envelope cell's bevel, dark bottom edge";
  EXPECT_TRUE(LcdTest::IsPalette(canvas, 490, 110, 7)) << "envelope graph fill";
}

// Fills every setter with fixed values so each sub-page's reference picture is deterministic.
TEST_F(KitScreens, EachEditSubPageMatchesItsReference) {
  AEditKitScreen page;
  page.SetModeIcon("KitMode");
  page.SetName("Crate Kit");
  page.SetPadInfo("5", "Drums", "Kick 01", true, "0");
  page.SetBankNumber(2);
  page.SetVolume(0.8f);
  page.SetPan(0.25f);
  page.SetPitch(12.0f);
  page.SetCutoff(1.0f);
  page.SetResonance(0.1f);
  page.SetDelaySend(0.3f);
  page.SetVerbSend(0.6f);
  page.SetAttack(0.1f);
  page.SetDecay(0.4f);
  page.SetSustain(0.7f);
  page.SetRelease(0.5f);
  page.SetWaveformSample(TestSample());
  // The velocity gauge gets start 20/127 ≈ 0.157 and value 100/127 ≈ 0.787.
  page.SetVelocityGauge(20.0f / 127, 100.0f / 127);
  // Only bars 0 and 1 get a range. The other bars keep their starting state.
  page.SetVelocityBarRange(0, 0.0f, 0.5f);
  page.SetVelocityBarRange(1, 0.5f, 1.0f);
  for (int sub = 0; sub < AEditKitScreen::kPageCount; ++sub) {
    SCOPED_TRACE(sub);
    page.SetPage(sub);
    // After the first paint the widgets are clean. Without this invalidation the next sub-page
    // would be painted only partly and stray pixels would remain.
    page.InvalidateTree();
    ExpectPaintsEveryPixel(page);
    // The reference names run from kit_edit_page_0 to one per sub-page index.
    LcdTest::ExpectMatchesReference(canvas, "kit_edit_page_" + std::to_string(sub));
  }
  // Probes on sub-page 0: the filler closing the row and the cells' fills.
  page.SetPage(0);
  // Repaints sub-page 0 in full over the last sub-page's picture. No stray fill is needed because
  // only colours are probed.
  page.InvalidateTree();
  LcdTest::PaintScreen(page, canvas);
  EXPECT_TRUE(LcdTest::IsPalette(canvas, 450, 150, 9)) << "filler";
  EXPECT_TRUE(LcdTest::IsPalette(canvas, 55, 175, 9)) << "volume cell";
  // x = 111 lies between the delay cell ending at 96 + cell margin and the next cell. The panel
  // colour (1) must show there, not a cell fill.
  EXPECT_TRUE(LcdTest::IsPalette(canvas, 111, 150, 1)) << "one pixel of panel between two cells";
}

TEST_F(KitScreens, ChangingSubPagesDrawsTheWholeNewSubPageAgain) {
  AEditKitScreen page;
  // Painting sub-page 0 and then sub-page 1 leaves sub-page 0's widgets clean. Switching back must
  // therefore announce the whole sub-page itself.
  page.SetPage(0);
  LcdTest::PaintScreen(page, canvas);
  page.SetPage(1);
  LcdTest::PaintScreen(page, canvas);
  // Back to sub-page 0, whose widgets were drawn before and are clean.
  LcdTest::DirtyRects dirty;
  // Any part of sub-page 0 left unannounced would stay stray, or would differ from the full paint
  // inside ExpectPartialRepaint.
  page.SetPage(0);
  ExpectPartialRepaint(page, dirty);
  EXPECT_TRUE(LcdTest::IsPalette(canvas, 450, 150, 9)) << "the filler of sub-page 0 is back";

  // The dirty set was emptied by the previous check, so this partial paint covers only what these
  // two setters announce.
  page.SetPitch(-24.0f);
  page.SetPadInfo("7", "Hats", "Hat", false, "1");
  ExpectPartialRepaint(page, dirty);
}

TEST_F(KitScreens, OnlyTheShownSubPageTakesTouches) {
  AEditKitScreen page;
  const std::vector<const AScreenWidget*> fixed = {&page.GetNameField(), &page.GetPadNumber(), &page.GetGroupName(),
                                                   &page.GetSampleName(), &page.GetLayerNumber()};
  // For each shown sub-page, that sub-page's widgets take touches and every other sub-page's
  // widgets do not.
  for (int shown = 0; shown < AEditKitScreen::kPageCount; ++shown) {
    SCOPED_TRACE(shown);
    page.SetPage(shown);
    for (int sub = 0; sub < AEditKitScreen::kPageCount; ++sub)
      for (const AScreenWidget* widget : page.GetPageWidgets(sub))
        EXPECT_EQ(widget->IsHitTestable(), sub == shown);
    // The name, pad, group, sample and layer fields take touches whatever sub-page is shown.
    for (const AScreenWidget* widget : fixed) EXPECT_TRUE(widget->IsHitTestable());
  }
  page.SetPage(2);
  // At (80, 130) the hidden volume gauge of sub-page 0 lies under the waveform of sub-page 2. The
  // shown widget must win.
  EXPECT_EQ(page.HitTest({80, 130}), &page.GetWaveform()) << "over the volume gauge of sub-page 0";
  page.SetPage(0);
  EXPECT_EQ(page.HitTest({80, 130}), &page.GetVolumeGauge());
  EXPECT_EQ(page.HitTest({140, 135}), &page.GetPanGauge());
  // (60, 40) lies inside the pad number's rectangle {40, 29, 40, 28}.
  EXPECT_EQ(page.HitTest({60, 40}), &page.GetPadNumber());
  // 4 selects no sub-page with widgets: none of the sub-pages' widgets take touches.
  page.SetPage(4);
  for (int sub = 0; sub < AEditKitScreen::kPageCount; ++sub)
    for (const AScreenWidget* widget : page.GetPageWidgets(sub)) EXPECT_FALSE(widget->IsHitTestable());
  page.InvalidateTree();
  LcdTest::FillStray(canvas);
  LcdTest::PaintScreen(page, canvas);
  // With no sub-page drawn, the panel colour 1 shows where sub-page 0 has its filler in colour 9.
  EXPECT_TRUE(LcdTest::IsPalette(canvas, 450, 150, 1)) << "no sub-page drawn: the empty panel";
}

TEST_F(KitScreens, ValueSettersReachTheirWidgets) {
  AEditKitScreen page;
  // Pitch in semitones maps linearly from -24..24 to 0..1, i.e. (s + 24) / 48. For example, -12 →
  // 12 / 48 = 0.25.
  const std::vector<std::pair<float, float>> pitches = {{-24.0f, 0.0f}, {0.0f, 0.5f}, {24.0f, 1.0f}, {-12.0f, 0.25f}};
  for (const auto& [semitones, shown] : pitches) {
    page.SetPitch(semitones);
    EXPECT_FLOAT_EQ(static_cast<float>(page.GetPitchGauge().GetValue()), shown) << semitones;
  }
  page.SetVolume(0.75f);
  page.SetPan(0.0f);
  page.SetCutoff(0.5f);
  page.SetResonance(0.2f);
  page.SetDelaySend(0.4f);
  page.SetVerbSend(0.9f);
  // The other gauges show their setter's value unchanged.
  EXPECT_FLOAT_EQ(static_cast<float>(page.GetVolumeGauge().GetValue()), 0.75f);
  EXPECT_FLOAT_EQ(static_cast<float>(page.GetPanGauge().GetValue()), 0.0f);
  EXPECT_FLOAT_EQ(static_cast<float>(page.GetCutoffGauge().GetValue()), 0.5f);
  EXPECT_FLOAT_EQ(static_cast<float>(page.GetResonanceGauge().GetValue()), 0.2f);
  EXPECT_FLOAT_EQ(static_cast<float>(page.GetDelayGauge().GetValue()), 0.4f);
  EXPECT_FLOAT_EQ(static_cast<float>(page.GetVerbGauge().GetValue()), 0.9f);

  page.SetAttack(0.0f);
  page.SetSustain(1.0f);
  const auto corners = page.GetEnvelope().GetCornerPoints();
  // Corner 1 is the envelope's peak. With attack 0 it sits at x = 175, the envelope's left edge.
  EXPECT_EQ(corners[1].x, 175) << "no attack: the peak at the left edge";
  // With sustain 1.0, the sustain corner is at y = 104, one pixel below the envelope's top at 103.
  EXPECT_EQ(corners[2].y, 104) << "full sustain at the top";

  page.SetVelocityGauge(0.25f, 0.75f);
  EXPECT_FLOAT_EQ(page.GetVelocityGauge().GetStart(), 0.25f);
  EXPECT_FLOAT_EQ(static_cast<float>(page.GetVelocityGauge().GetValue()), 0.75f);
  // Giving bar 3 a range colours it with kVelocityColour. Bar 4, which got no range, keeps the
  // default colour.
  page.SetVelocityBarRange(3, 0.1f, 0.6f);
  EXPECT_EQ(page.GetVelocityBars().GetGauge(3).GetColour(), AEditKitScreen::kVelocityColour);
  EXPECT_FLOAT_EQ(page.GetVelocityBars().GetGauge(3).GetStart(), 0.1f);
  EXPECT_EQ(page.GetVelocityBars().GetGauge(4).GetColour(), AEditKitScreen::kDefaultBarColour);
  // ResetVelocityBars restores both the default colour and the full value 1.0.
  page.ResetVelocityBars();
  EXPECT_EQ(page.GetVelocityBars().GetGauge(3).GetColour(), AEditKitScreen::kDefaultBarColour);
  EXPECT_FLOAT_EQ(static_cast<float>(page.GetVelocityBars().GetGauge(3).GetValue()), 1.0f);

  const SoundCore::SamplePtr sample = TestSample();
  page.SetWaveformSample(sample);
  // The waveform keeps the very sample pointer it was given.
  EXPECT_EQ(page.GetWaveform().GetSample(), sample);
  // Refreshing with a sample set must not fail. ClearWaveform then leaves the waveform with no
  // sample.
  page.RefreshWaveform();
  page.ClearWaveform();
  EXPECT_EQ(page.GetWaveform().GetSample(), nullptr);

  page.SetBankNumber(0);
  // The bank number is shown in plain decimal: 0 → "0", 11 → "11".
  EXPECT_EQ(page.GetBankNumber().GetText(), "0");
  page.SetBankNumber(11);
  EXPECT_EQ(page.GetBankNumber().GetText(), "11");
}

TEST_F(KitScreens, AMissingSampleIsNamedInRedUntilItIsValidAgain) {
  AEditKitScreen edit;
  AKeyspanKitScreen keyspan;
  // An empty name gives the title " AUDITION ", as the audition test checks.
  AAuditionKitScreen audition("");
  struct Case {
    bool valid;
    int colour;
  };
  // Invalid, then valid, then invalid again. This checks the red index 14 comes back after text
  // colour 0 was restored.
  for (const Case& c : {Case{false, 14}, Case{true, 0}, Case{false, 14}}) {
    edit.SetPadInfo("3", "Snares", "Snare", c.valid, "2");
    keyspan.SetPadInfo("3", "Snares", "Snare", c.valid, "2");
    EXPECT_EQ(edit.GetSampleName().GetTextColour(), c.colour);
    EXPECT_EQ(keyspan.GetSampleName().GetTextColour(), c.colour);
  }
  // The pad, group, sample and layer strings are shown exactly as passed.
  EXPECT_EQ(edit.GetPadNumber().GetText(), "3");
  EXPECT_EQ(edit.GetGroupName().GetText(), "Snares");
  EXPECT_EQ(edit.GetSampleName().GetText(), "Snare");
  EXPECT_EQ(edit.GetLayerNumber().GetText(), "2");
  EXPECT_EQ(keyspan.GetPadNumber().GetText(), "3");
  EXPECT_EQ(keyspan.GetGroupName().GetText(), "Snares");
  // The audition page takes SetPadInfo but its banner and bank number keep their texts.
  audition.SetPadInfo("3", "Snares", "Snare", false, "2");
  EXPECT_EQ(audition.GetBanner().GetText(), "<no kit>") << "the audition page shows no pad info";
  EXPECT_EQ(audition.GetBankNumber().GetText(), "1");
}

TEST_F(KitScreens, FieldIdsSetOrClearTheDragFlag) {
  AEditKitScreen page;
  using Setter = void (AEditKitScreen::*)(std::int32_t);
  // Pairs each field-id setter (a member-function pointer) with the field it should reach.
  const std::vector<std::pair<Setter, const AScreenText*>> fields = {
      {&AEditKitScreen::SetNameFieldId, &page.GetNameField()},
      {&AEditKitScreen::SetPadFieldId, &page.GetPadNumber()},
      {&AEditKitScreen::SetGroupFieldId, &page.GetGroupName()},
      {&AEditKitScreen::SetSampleFieldId, &page.GetSampleName()},
      {&AEditKitScreen::SetLayerFieldId, &page.GetLayerNumber()},
  };
  for (const auto& [setter, field] : fields) {
    // A field starts with no id, so it does not take mouse input.
    EXPECT_FALSE(field->WantsMouse());
    (page.*setter)(-4);
    // A negative id such as -4 is kept and turns mouse input on.
    EXPECT_EQ(field->GetId(), -4);
    EXPECT_TRUE(field->WantsMouse()) << "a field with an id takes drags";
    (page.*setter)(kNoWidgetId);
    // kNoWidgetId clears the id and turns mouse input off again.
    EXPECT_EQ(field->GetId(), kNoWidgetId);
    EXPECT_FALSE(field->WantsMouse());
    (page.*setter)(0);
    EXPECT_TRUE(field->WantsMouse()) << "0 is an id like any other";
  }
}

TEST_F(KitScreens, SelectingAFieldDeselectsTheOthersAndTheSoftKeysAndTheReverse) {
  AEditKitScreen page;
  using Select = void (AEditKitScreen::*)(bool);
  // Pairs each field's select method with its field. The loop checks that selecting a field is
  // exclusive against the fields and the soft keys.
  const std::vector<std::pair<Select, const AScreenText*>> fields = {
      {&AEditKitScreen::SelectNameField, &page.GetNameField()},
      {&AEditKitScreen::SelectPadField, &page.GetPadNumber()},
      {&AEditKitScreen::SelectGroupField, &page.GetGroupName()},
      {&AEditKitScreen::SelectSampleField, &page.GetSampleName()},
      {&AEditKitScreen::SelectLayerField, &page.GetLayerNumber()},
  };
  for (const auto& [select, field] : fields) {
    // Each round starts with soft key 2 selected and no field selected.
    page.SelectField(2);
    ASSERT_TRUE(page.GetSoftKey(2)->IsSelected());
    for (const auto& other : fields) EXPECT_FALSE(other.second->IsSelected());
    (page.*select)(true);
    EXPECT_FALSE(page.GetSoftKey(2)->IsSelected()) << "a field deselects the soft keys";
    // Only the field just selected is on. Every other field is off.
    for (const auto& other : fields) EXPECT_EQ(other.second->IsSelected(), other.second == field);
    (page.*select)(false);
    EXPECT_FALSE(field->IsSelected());
  }
  // Deselecting one field leaves another selected one alone.
  page.SelectPadField(true);
  // Deselecting a field that was not selected leaves the pad field selected.
  page.SelectNameField(false);
  EXPECT_TRUE(page.GetPadNumber().IsSelected());
  // -1 chooses no soft key, so the fields keep their selection.
  page.SelectField(-1);
  EXPECT_TRUE(page.GetPadNumber().IsSelected()) << "no soft key chosen: the fields stay";

  AAuditionKitScreen audition("");
  audition.SelectField(1);
  // On the audition page the banner plays the name field's part: selecting it clears soft key 1.
  audition.SelectNameField(true);
  EXPECT_TRUE(audition.GetBanner().IsSelected());
  EXPECT_FALSE(audition.GetSoftKey(1)->IsSelected());
  // Selecting soft key 3 clears the banner in turn.
  audition.SelectField(3);
  EXPECT_FALSE(audition.GetBanner().IsSelected());
  EXPECT_TRUE(audition.GetSoftKey(3)->IsSelected());
}

// Collects the name from each HandleScreenControl call, in call order. The two float arguments are
// ignored.
class RecordingListener : public AScreenControlListener {
 public:
  void HandleScreenControl(float, float, std::string name) override { names.push_back(std::move(name)); }
  std::vector<std::string> names;
};

TEST_F(KitScreens, TheGaugesReportUnderTheNamesTheControllerGaveThem) {
  AEditKitScreen page;
  // Each gauge gets a name and a negative id. The test checks that the ids reach the widgets and
  // that the names come back through the listener.
  page.SetVolumeControl("Volume", -6);
  page.SetPanControl("Pan", -7);
  page.SetPitchControl("Pitch", -8);
  page.SetCutoffControl("Cutoff", -9);
  page.SetResonanceControl("Resonance", -10);
  page.SetDelaySendControl("Delay", -11);
  page.SetVerbSendControl("Reverb", -12);
  page.SetWaveDisplayId(-13);
  RecordingListener listener;
  page.AddControlListener(&listener);
  EXPECT_EQ(page.GetVolumeGauge().GetId(), -6);
  EXPECT_EQ(page.GetVerbGauge().GetId(), -12);
  EXPECT_EQ(page.GetWaveform().GetId(), -13);
  page.SetPage(0);
  // Points inside sub-page 0's volume, pan, pitch, cutoff and resonance gauges. For example, (220,
  // 130) lies in the pitch gauge {208, 106, 30, 60}.
  for (const ALcdPoint point : {ALcdPoint{80, 130}, ALcdPoint{140, 135}, ALcdPoint{220, 130}, ALcdPoint{280, 130},
                                ALcdPoint{340, 130}}) {
    AScreenWidget* hit = page.HitTest(point);
    ASSERT_NE(hit, nullptr);
    // Each press is made while an ALcdLock is held.
    const ALcdLock lock;
    // MouseDown takes a point relative to the widget. For example, (80, 130) on the volume gauge
    // at (66, 106) becomes (14, 24).
    hit->MouseDown({point.x - hit->GetBounds().x, point.y - hit->GetBounds().y});
  }
  page.SetPage(1);
  // On sub-page 1, x = 80 falls in the delay gauge (66..95) and x = 140 in the reverb gauge
  // (127..156).
  for (const ALcdPoint point : {ALcdPoint{80, 130}, ALcdPoint{140, 130}}) {
    AScreenWidget* hit = page.HitTest(point);
    ASSERT_NE(hit, nullptr);
    const ALcdLock lock;
    hit->MouseDown({point.x - hit->GetBounds().x, point.y - hit->GetBounds().y});
  }
  // Exactly seven names, in press order: each press reports once, under the name given to its
  // setter.
  EXPECT_EQ(listener.names,
            (std::vector<std::string>{"Volume", "Pan", "Pitch", "Cutoff", "Resonance", "Delay", "Reverb"}));
}

TEST_F(KitScreens, TheAuditionPageIsAnOctaveOfKeys) {
  AAuditionKitScreen page("Instrument");
  // The title is " AUDITION " followed by the name in upper case. An empty name leaves the
  // trailing space.
  EXPECT_EQ(page.GetHeader().GetTitleText(), " AUDITION INSTRUMENT");
  EXPECT_EQ(AAuditionKitScreen("").GetHeader().GetTitleText(), " AUDITION ");
  // 13 keys. The white keys (0, 2, 4, 5, 7, 9, 11, 12) step 34 pixels from 114 to 352. Each black
  // key sits 17 pixels right of the white key before it, e.g. key 1 at 114 + 17 = 131.
  const int xs[AAuditionKitScreen::kKeyCount] = {114, 131, 148, 165, 182, 216, 233, 250, 267, 284, 301, 318, 352};
  for (int key = 0; key < AAuditionKitScreen::kKeyCount; ++key) {
    SCOPED_TRACE(key);
    const bool black = key == 1 || key == 3 || key == 6 || key == 8 || key == 10;
    // All keys are 33 × 50. Black keys sit higher, at y = 100, and white keys at y = 150.
    EXPECT_EQ(page.GetKey(key).GetBounds(), (ALcdRect{xs[key], black ? 100 : 150, 33, 50}));
    EXPECT_EQ(page.GetKey(key).IsTipBelow(), black);
    // Each key's number text is its index.
    EXPECT_EQ(page.GetKey(key).GetNumberText(), std::to_string(key));
  }
  EXPECT_EQ(page.GetBanner().GetText(), "<no kit>");
  EXPECT_EQ(page.GetBanner().GetBounds(), (ALcdRect{0, 29, 500, 45}));
  EXPECT_EQ(page.GetBankNumber().GetBounds(), (ALcdRect{83, 74, 417, 24}));
  // All four soft keys show only a label.
  for (unsigned key = 0; key < 4; ++key) EXPECT_TRUE(page.GetSoftKey(key)->IsLabelOnly());

  page.SetName("Crate Kit");
  page.SetBankNumber(3);
  EXPECT_EQ(page.GetBanner().GetText(), "Crate Kit");
  EXPECT_EQ(page.GetBankNumber().GetText(), "3");
  page.SetPadImage(4, "snares");
  EXPECT_EQ(page.GetKey(4).GetIcon().GetImageName(), "snares");
  // With 13 keys, index 13 is the first one out of range. Out-of-range indices, including negative
  // ones, must change no key's icon.
  for (int outside : {-1, 13, 1000}) page.SetPadImage(outside, "hats");
  for (int key = 0; key < AAuditionKitScreen::kKeyCount; ++key)
    EXPECT_NE(page.GetKey(key).GetIcon().GetImageName(), "hats") << key;
}

TEST_F(KitScreens, TheAuditionPageDrawsItsKeysOverTheSoftKeysAndMatchesItsReference) {
  AAuditionKitScreen page("");
  page.SetModeIcon("KitMode");
  page.SetName("Crate Kit");
  page.SetBankNumber(2);
  page.SetSoftKeyLabel("Bank -", 0);
  page.SetSoftKeyLabel("Bank +", 1);
  page.SetPadImage(0, "kicks");
  page.SetPadImage(1, "snares");
  ExpectPaintsEveryPixel(page);
  LcdTest::ExpectMatchesReference(canvas, "kit_audition_page");
  // The keyboard's colour 9 reaches down over the soft keys' upper band and the band at y =
  // 180..181.
  EXPECT_TRUE(LcdTest::IsPalette(canvas, 20, 150, 9)) << "keyboard area";
  EXPECT_TRUE(LcdTest::IsPalette(canvas, 20, 185, 9)) << "the area over the soft keys' upper band";
  EXPECT_TRUE(LcdTest::IsPalette(canvas, 20, 181, 9)) << "the area over the band above the soft keys";

  // A soft key drawn again (and the band drawn every time) does not wipe the keyboard off.
  LcdTest::DirtyRects dirty;
  // Changing a soft key's label makes it draw again, and the band is drawn on every paint. The
  // keyboard colour must still win at y = 181.
  page.SetSoftKeyLabel("Bank up", 1);
  page.SetBankNumber(4);
  ExpectPartialRepaint(page, dirty);
  EXPECT_TRUE(LcdTest::IsPalette(canvas, 20, 181, 9)) << "the band above the soft keys is the keyboard's again";
}

TEST_F(KitScreens, TheKeyspanPageShowsTheSpanFromFirstToLastPad) {
  AKeyspanKitScreen page;
  // Unlike the edit page's " EDIT", this title has no leading space.
  EXPECT_EQ(page.GetHeader().GetTitleText(), "EDIT");
  EXPECT_EQ(page.GetFirstBank().GetText(), "Bank 0");
  EXPECT_EQ(page.GetLastBank().GetText(), "Bank 0");
  EXPECT_EQ(page.GetSampleName().GetBounds(), (ALcdRect{181, 29, 318, 28}));
  EXPECT_EQ(page.GetGroupName().GetBounds(), (ALcdRect{141, 57, 358, 24}));
  EXPECT_EQ(page.GetFirstPad().GetBounds(), (ALcdRect{50, 111, 33, 40}));
  EXPECT_EQ(page.GetLastPad().GetBounds(), (ALcdRect{280, 111, 33, 40}));
  EXPECT_TRUE(page.GetFirstPad().IsTipBelow());
  EXPECT_EQ(page.GetFirstPad().GetTileColour(), LcdColour::kBlack);

  // The first bank may be higher than the last. Each label shows its own bank unchanged.
  page.SetFirstPadBank(3);
  page.SetLastPadBank(0);
  page.SetFirstPad(4);
  page.SetLastPad(12);
  EXPECT_EQ(page.GetFirstBank().GetText(), "Bank 3");
  EXPECT_EQ(page.GetLastBank().GetText(), "Bank 0");
  EXPECT_EQ(page.GetFirstPad().GetNumberText(), "4");
  // Pad 4 shows "E" and pad 12 shows "C".
  EXPECT_EQ(page.GetFirstPad().GetNoteText(), "E");
  EXPECT_EQ(page.GetLastPad().GetNoteText(), "C");
  page.SetBankNumber(0);
  EXPECT_EQ(page.GetBankNumber().GetText(), "0");

  // Operations without a field here change nothing and do not fail.
  page.SelectNameField(true);
  // The keyspan page has no name field here. The id stays kNoWidgetId and the field stays
  // unselected.
  page.SetNameFieldId(-5);
  EXPECT_FALSE(page.GetNameField().IsSelected());
  EXPECT_EQ(page.GetNameField().GetId(), kNoWidgetId);

  page.SetModeIcon("KitMode");
  page.SetName("Crate Kit");
  page.SetPadInfo("4", "Toms", "Tom", true, "0");
  // A new page, so one paint must cover every pixel before the reference comparison.
  ExpectPaintsEveryPixel(page);
  LcdTest::ExpectMatchesReference(canvas, "kit_keyspan_page");
  EXPECT_TRUE(LcdTest::IsPalette(canvas, 20, 170, 9)) << "span area";
  EXPECT_TRUE(LcdTest::IsPalette(canvas, 300, 70, 7)) << "group name fill";

  LcdTest::DirtyRects dirty;
  // Changing the last pad and its bank must announce only what changed, and must repaint it
  // exactly as a full paint would.
  page.SetLastPad(7);
  page.SetLastPadBank(1);
  ExpectPartialRepaint(page, dirty);
}

}  // namespace
