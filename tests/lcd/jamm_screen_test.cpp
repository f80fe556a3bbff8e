// Jamm mode's mixer page: layout and first texts, the separators and fills it draws, the gauges' values
// and names, presses on the pan gauge through the pan label, and the selection of the track field.
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <string>
#include <vector>

#include "core/AScreenControlListener.h"
#include "lcd/AImageRegistry.h"
#include "lcd/screens/AJammScreen.h"
#include "lcd/widgets/ALcdTouch.h"
#include "tests/lcd/LcdTestFirmware.h"
#include "tests/lcd/LcdTestSupport.h"

namespace {

// Records the value and name of each control report; the second float argument is ignored.
struct HeardControls : AScreenControlListener {
  struct Call {
    float value;
    std::string name;
  };
  void HandleScreenControl(float value, float, std::string name) override { calls.push_back({value, name}); }
  std::vector<Call> calls;
};

class JammScreenTest : public LcdTest::CanvasTest {
 protected:
  void Paint() { LcdTest::PaintScreen(page, canvas); }
  int At(int x, int y) { return LcdTest::PaletteIndexAt(canvas, x, y); }
  // What the Jamm mode controller gives the page once.
  void Connect() {
    page.SetPanControl("Pan", -2);
    page.SetLevelControl("Level", -3);
    page.SetFreakSendControl("FreakSnd", -4);
    page.SetDelaySendControl("DelaySnd", -5);
    page.SetVerbSendControl("VerbSnd", -6);
    page.SetFilterFreqControl("Freq", -7);
    page.SetFilterParam2Control("FilterParam2", -8);
    page.SetTrackFieldId(-1);
    page.AddControlListener(&heard);
  }

  // Declared before the page, so JUCE and the registry exist when the page is constructed and
  // loads its images.
  juce::ScopedJuceInitialiser_GUI juce_;
  AImageRegistry registry_;
  HeardControls heard;
  AJammScreen page;
};

// Column k puts its gauge at x = 10 + 54k, 33 wide, and its label at 1 + 54k, 52 wide; for k = 5
// that gives gauge 280 and label 271. Only the two filter labels, k 4 and 5, are opaque, and all
// six gauges are children of the mixer area.
TEST_F(JammScreenTest, AFreshPageHasTheLayoutAndTextsOfItsTable) {
  struct Row {
    const char* what;
    const AScreenWidget* widget;
    ALcdRect bounds;
  };
  const Row rows[] = {
      {"pattern name (kept as given: 88, 0, 371, 29)", &page.GetPatternName(), {88, 0, 371, 29}},
      {"track label", &page.GetTrackLabel(), {0, 29, 106, 36}},
      {"track number", &page.GetTrackNumber(), {59, 32, 31, 30}},
      {"pan label", &page.GetPanLabel(), {107, 29, 393, 36}},
      {"left label", &page.GetLeftLabel(), {157, 30, 28, 34}},
      {"pan gauge", &page.GetPanGauge(), {186, 32, 86, 30}},
      {"right label", &page.GetRightLabel(), {273, 32, 40, 30}},
      {"mixer area", &page.GetMixerArea(), {0, 65, 500, 114}},
  };
  for (const Row& r : rows) EXPECT_EQ(r.widget->GetBounds(), r.bounds) << r.what;
  const char* labels[] = {"Vol", "Freak", "Delay", "Verb", "1", "2"};
  for (int k = 0; k < 6; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(page.GetGauge(k).GetBounds(), (ALcdRect{10 + 54 * k, 87, 33, 86}));
    EXPECT_EQ(page.GetLabel(k).GetBounds(), (ALcdRect{1 + 54 * k, 66, 52, 20}));
    EXPECT_EQ(page.GetLabel(k).GetText(), labels[k]);
    EXPECT_EQ(page.GetLabel(k).IsOpaque(), k >= 4);
    EXPECT_EQ(page.GetGauge(k).GetParent(), &page.GetMixerArea());
  }
  EXPECT_EQ(page.GetPatternName().GetText(), "no pattern");
  EXPECT_EQ(page.GetTrackLabel().GetText(), " Track");
  EXPECT_EQ(page.GetTrackNumber().GetText(), "16");
  EXPECT_TRUE(page.GetTrackNumber().WantsMouse()) << "the track number takes drags";
  EXPECT_EQ(page.GetPanLabel().GetText(), " Pan");
  EXPECT_FALSE(page.GetPanLabel().IsHitTestable());
  EXPECT_EQ(page.GetLeftLabel().GetText(), "Left");
  EXPECT_EQ(page.GetRightLabel().GetText(), "Right");
  EXPECT_EQ(page.GetHeader().GetModeIcon().GetImageName(), "PatternMode");
  // The draw list has 21 entries with the pan gauge at index 6, and the track number is the only
  // selectable widget.
  EXPECT_EQ(page.GetDrawList().size(), 21u);
  EXPECT_EQ(page.GetDrawList()[6], &page.GetPanGauge());
  EXPECT_EQ(page.GetSelectionList(), (AWidgetList{const_cast<AScreenText*>(&page.GetTrackNumber())}));
}

TEST_F(JammScreenTest, DrawsSeparatorsFillsAndBevelsAndMatchesItsReference) {
  LcdTest::FillStray(canvas);
  Paint();
  // Stray fill first: all 500 x 240 pixels must be overwritten by a full paint.
  EXPECT_EQ(LcdTest::CountNot(canvas, LcdTest::kStrayColour), 500 * 240) << "every pixel drawn";
  // x = 54k for k 1 to 6 lies between label k - 1, whose last column is 54k - 2, and label k,
  // which starts at 54k + 1. The line runs the mixer's full height, and no seventh line is drawn
  // at 378.
  for (int x : {54, 108, 162, 216, 270, 324}) {
    SCOPED_TRACE(x);
    for (int y : {65, 66, 120, 178}) EXPECT_EQ(At(x, y), 1) << y;
    EXPECT_EQ(At(x + 2, 178), 9) << "the mixer area beside the line";
  }
  EXPECT_EQ(At(378, 120), 9) << "no line past the sixth column";
  EXPECT_EQ(At(420, 170), 9);
  EXPECT_EQ(At(2, 40), 7) << "track label";
  EXPECT_EQ(At(2, 29), 5) << "track label bevel";
  EXPECT_EQ(At(61, 34), 1) << "track number";
  EXPECT_EQ(At(120, 40), 7) << "pan label";
  EXPECT_EQ(At(480, 64), 1) << "pan label bevel, dark bottom";
  EXPECT_EQ(At(186, 40), 5) << "pan gauge border";
  EXPECT_EQ(At(10 + 54 * 2, 130), 5) << "column gauge border";
  EXPECT_EQ(At(217 + 2, 68), 9) << "an opaque filter label, on the mixer fill";

  // A second paint, with every field set and the track field selected, is compared with the stored
  // reference picture.
  page.SetTrackAndPattern("3", "Funk 04");
  page.SetPan(35);
  page.SetLevel(0.8f);
  page.SetFreakSend(0.1f);
  page.SetDelaySend(0.5f);
  page.SetVerbSend(0.0f);
  page.SetFilterFreq(1.0f);
  page.SetFilterParam2(0.3f);
  page.SetFilterLabels("Cut", "Res");
  page.SelectTrackField(true);
  Paint();
  LcdTest::ExpectMatchesReference(canvas, "jamm_screen");
}

TEST_F(JammScreenTest, APartialPaintDrawsOnlyWhatChanged) {
  // The lambda's changes cover a gauge, the filter labels, both texts, a soft key value and a
  // header light. The helper checks that repainting only what they dirty gives the same picture as
  // a full paint.
  LcdTest::ExpectPartialPaintMatchesFull(page, canvas, [&] {
    page.SetLevel(0.7f);
    page.SetFilterLabels("Lo", "Hi");
    page.SetTrackAndPattern("12", "Other");
    page.SetSoftKeyValueText("x", 2);
    page.GetHeader().GetMidiLight().Invalidate();
  });
}

TEST_F(JammScreenTest, SettersReachTheirGauges) {
  struct PanCase {
    int pan;
    double shown;
  };
  // Pan maps linearly onto the gauge as (pan + 70) / 140: -70 gives 0, 35 gives 105 / 140 = 0.75,
  // and 70 gives 1.
  for (const PanCase& c : {PanCase{-70, 0.0}, PanCase{0, 0.5}, PanCase{70, 1.0}, PanCase{35, 0.75}}) {
    page.SetPan(c.pan);
    EXPECT_DOUBLE_EQ(page.GetPanGauge().GetValue(), c.shown) << c.pan;
  }
  using Setter = void (AJammScreen::*)(float);
  const std::vector<Setter> setters{&AJammScreen::SetLevel,      &AJammScreen::SetFreakSend,
                                    &AJammScreen::SetDelaySend,  &AJammScreen::SetVerbSend,
                                    &AJammScreen::SetFilterFreq, &AJammScreen::SetFilterParam2};
  // The setters run in gauge order, each writing 0.25 + 0.1k. Earlier gauges must keep their
  // values and later ones stay at the fresh page's 0, so each setter reaches exactly its own
  // gauge.
  for (int k = 0; k < 6; ++k) {
    const Setter set = setters.at(static_cast<std::size_t>(k));
    (page.*set)(0.25f + 0.1f * static_cast<float>(k));
    for (int other = 0; other < 6; ++other)
      EXPECT_FLOAT_EQ(static_cast<float>(page.GetGauge(other).GetValue()),
                      other <= k ? 0.25f + 0.1f * static_cast<float>(other) : 0.0f)
          << k << " " << other;
  }
  page.SetTrackAndPattern("7", "Break");
  EXPECT_EQ(page.GetTrackNumber().GetText(), "7");
  EXPECT_EQ(page.GetPatternName().GetText(), "Break");
}

TEST_F(JammScreenTest, PressesReachTheGaugesUnderTheirNamesAndIds) {
  Connect();
  LcdTest::TestFirmware firmware;
  firmware.PushScreen(&page, nullptr);
  ALcdTouch touch(firmware);
  // Clears the posted events, then sends a press and release at one point. It returns the first
  // posted event's int parameter, or kNoWidgetId - 1 when nothing was posted.
  const auto press = [&](ALcdPoint p) {
    firmware.ClearPosted();
    touch.MouseDown(p);
    touch.MouseUp(p);
    const auto events = firmware.Posted();
    return events.empty() ? kNoWidgetId - 1 : events[0].IntParam();
  };
  // The pan gauge lies on the pan label, which comes first among the page's widgets.
  EXPECT_EQ(press({186 + 43, 47}), -2);
  ASSERT_EQ(heard.calls.size(), 1u);
  EXPECT_EQ(heard.calls[0].name, "Pan");
  EXPECT_NEAR(heard.calls[0].value, 0.5f, 0.05f);
  // The pan label itself is not hit-testable, so presses on its row away from the gauge post
  // nothing.
  EXPECT_EQ(press({130, 47}), kNoWidgetId - 1) << "elsewhere on the pan row: nothing";
  EXPECT_EQ(press({400, 47}), kNoWidgetId - 1);
  // The track number posts its id, but it reports no control value.
  EXPECT_EQ(press({70, 45}), -1) << "track number";
  EXPECT_EQ(heard.calls.size(), 1u);

  const char* names[] = {"Level", "FreakSnd", "DelaySnd", "VerbSnd", "Freq", "FilterParam2"};
  // x = 26 + 54k, y = 120 lies inside gauge k, which spans 87 to 172 vertically; the ids run -3 -
  // k.
  for (int k = 0; k < 6; ++k) {
    heard.calls.clear();
    EXPECT_EQ(press({10 + 54 * k + 16, 120}), -3 - k) << k;
    ASSERT_EQ(heard.calls.size(), 1u);
    EXPECT_EQ(heard.calls[0].name, names[k]);
  }
  // Renamed by the filter's labels, the two filter gauges report the new names.
  page.SetFilterLabels("Cutoff", "Reso");
  EXPECT_EQ(page.GetLabel(4).GetText(), "Cutoff");
  EXPECT_EQ(page.GetLabel(5).GetText(), "Reso");
  heard.calls.clear();
  press({10 + 54 * 4 + 16, 120});
  press({10 + 54 * 5 + 16, 120});
  ASSERT_EQ(heard.calls.size(), 2u);
  EXPECT_EQ(heard.calls[0].name, "Cutoff");
  EXPECT_EQ(heard.calls[1].name, "Reso");
  // The page is detached and queued work is dispatched while the page, a fixture member, is still
  // alive.
  firmware.RemoveScreen(&page);
  firmware.DispatchQueued();
}

// Selecting a soft key clears the track field, and selecting the track field clears the keys. The
// -2 row calls SelectField(-1), which clears the keys but leaves the track field selected.
TEST_F(JammScreenTest, TheTrackFieldAndTheSoftKeysAreNeverSelectedTogether) {
  struct Step {
    const char* what;
    int softKey;  // -1: select the track field instead
    bool on;
    bool trackSelected;
    int keySelected;
  };
  const Step steps[] = {
      {"a soft key", 1, true, false, 1},
      {"the track field", -1, true, true, -1},
      {"another soft key", 3, true, false, 3},
      {"the track field again", -1, true, true, -1},
      {"-1 deselects the keys only", -2, true, true, -1},
      {"the track field off", -1, false, false, -1},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    if (s.softKey >= 0 || s.softKey == -2)
      page.SelectField(s.softKey == -2 ? -1 : s.softKey);
    else
      page.SelectTrackField(s.on);
    EXPECT_EQ(page.GetTrackNumber().IsSelected(), s.trackSelected);
    for (unsigned key = 0; key < 4; ++key)
      EXPECT_EQ(page.GetSoftKey(key)->IsSelected(), static_cast<int>(key) == s.keySelected) << key;
  }
}

}  // namespace
