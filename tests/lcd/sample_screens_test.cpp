// The sample mode's pages and its amplify, time-stretch and pitch-shift dialogs: layouts and setters,
// what they draw, the dialogs' keys and callbacks, payloads freed once and who owns a dialog.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/AKeyCodes.h"
#include "engine/sound/Sample.h"
#include "engine/sound/SampleData.h"
#include "lcd/AImageRegistry.h"
#include "lcd/ALcdLock.h"
#include "lcd/screens/ASampleOperationDialogs.h"
#include "lcd/screens/ASampleScreens.h"
#include "tests/lcd/LcdTestFirmware.h"
#include "tests/lcd/LcdTestSupport.h"

namespace {

using LcdTest::Event;
using LcdTest::TestFirmware;

// Builds a sample of `frames` frames at 44100 Hz from a left buffer only (the right is nullptr)
// and gives it a fresh file path each call, so two samples made in one run never share a name.
SoundCore::SamplePtr MakeSample(std::uint32_t frames) {
  // Static, so the count runs on across every test in the process rather than restarting per test.
  static int serial = 0;
  std::unique_ptr<float[]> left(new float[frames]);
  for (std::uint32_t i = 0; i < frames; ++i)
    left[i] = (i % 40 < 20 ? 0.6f : -0.6f) * static_cast<float>(i) / frames;
  auto data = std::make_shared<SoundCore::ASampleData>(frames, 44100, std::move(left), nullptr, false, 0, 0);
  const ASampleFile file(AHardwareFile("samples\\screen" + std::to_string(++serial) + ".wav",
                                       AFilesystem("sample-screens", "Sample screens", "")));
  return std::make_shared<SoundCore::Sample>(frames, file, data);
}

// Builds a data-wheel event of the given type whose payload carries `step` as its second field;
// the first field is left at 0.5 throughout these tests.
AFirmwareEvent Wheel(std::uint32_t type, float step, std::uint32_t flags = 0) {
  AFirmwareEvent e;
  e.type = type;
  // The payload is allocated here and travels with the event; the payload test below relies on
  // dispatch freeing it exactly once, whether or not a handler uses it.
  e.param = AFirmwareEvent::NewPlainPayload(DataInfo{0.5f, step});
  e.flags = flags;
  return e;
}

// A computer-keyboard press with modifier flags, used to check that the dialogs turn keys into
// posted cursor and wheel events.
AFirmwareEvent KeyPress(int code, std::uint32_t flags = 0) {
  AFirmwareEvent e = Event(kEventKeyPress, code);
  e.flags = flags;
  return e;
}

// What a dialog's caller heard.
struct HeardButtons {
  std::vector<int> buttons;
  std::vector<float> values;
  void* target = nullptr;
  // Matches the callback the Show functions take: the dialog's button and value, the target handed
  // to Show as its fourth argument, and the last argument as `self`, which must point at a
  // HeardButtons; only the latest target is kept.
  static void Record(int button, float value, void* target, void* self) {
    auto* heard = static_cast<HeardButtons*>(self);
    heard->buttons.push_back(button);
    heard->values.push_back(value);
    heard->target = target;
  }
};

class SampleScreensTest : public ::testing::Test {
 protected:
  // Saves the canvas as a PNG when the test failed, then empties the firmware's screen stack so no
  // dialog outlives its test; modal dialogs are abandoned rather than popped, which calls their
  // callback with Cancel as shut-down does (see the last test).
  ~SampleScreensTest() override {
    if (HasFailure()) LcdTest::KeepCanvasAsPng(canvas);
    while (AFirmwareEventHandler* owner = firmware.GetTopOwner()) {
      if (auto* dialog = dynamic_cast<AModalDialog*>(owner))
        dialog->Abandon();
      else
        firmware.PopScreen();
    }
  }

  // The canvas is first filled with the stray colour, so any pixel the screen leaves undrawn still
  // shows it and is caught by CountNot.
  void Paint(AScreen& screen) {
    LcdTest::FillStray(canvas);
    LcdTest::PaintScreen(screen, canvas);
  }
  // Compares palette indices, not colours.
  int At(int x, int y) { return LcdTest::PaletteIndexAt(canvas, x, y); }
  // Yields nullptr when the top screen is not an operation dialog, which the tests read as the
  // dialog having closed.
  ASampleOperationDialog* Top() { return dynamic_cast<ASampleOperationDialog*>(firmware.GetTopScreen()); }

  // Declared first, so JUCE is set up before the registry and firmware are built and torn down
  // after them.
  juce::ScopedJuceInitialiser_GUI juce_;
  AImageRegistry registry_;
  TestFirmware firmware;
  ALcdCanvas canvas;
  HeardButtons heard;
};

// --- Pages ----------------------------------------------------------------------------------------

TEST_F(SampleScreensTest, PagesLayOutTheirFieldsUnderTheirHeaders) {
  AAuditionSampleScreen audition;
  ARecordSampleScreen record;
  AEditSampleScreen edit;
  ATrimSampleScreen trim;
  // Holds a reference, so each row checks the live widget of the screen declared above.
  struct Row {
    const char* what;
    const AScreenWidget& widget;
    ALcdRect bounds;
  };
  // Rects read x, y, width, height: the audition label ends at 0+50 where its icon starts, and the
  // trim end field runs 193+307 = 500 to the right edge.
  const Row rows[] = {
      {"audition name", audition.GetNameField(), {0, 29, 500, 45}},
      {"audition box", audition.GetBox(), {0, 74, 500, 133}},
      {"audition label", audition.GetGroupLabel(), {0, 75, 50, 45}},
      {"audition icon", audition.GetGroupIcon(), {50, 75, 29, 45}},
      {"audition group", audition.GetGroupName(), {84, 75, 416, 45}},
      {"record name", record.GetNameField(), {80, 0, 376, 29}},
      {"record gain", record.GetInputGainGauge(), {6, 49, 32, 127}},
      {"record meter", record.GetLevelMeter(), {42, 49, 32, 127}},
      {"record length", record.GetLengthValue(), {131, 29, 369, 44}},
      {"record freak", record.GetFreakGauge(), {91, 93, 25, 83}},
      {"record delay", record.GetDelayGauge(), {138, 93, 25, 83}},
      {"record verb", record.GetVerbGauge(), {185, 93, 25, 83}},
      {"record time", record.GetTimeValue(), {222, 133, 278, 25}},
      {"record bar", record.GetTimeBar(), {227, 163, 268, 15}},
      {"edit name", edit.GetNameField(), {80, 0, 376, 29}},
      {"edit icon", edit.GetGroupIcon(), {50, 29, 29, 30}},
      {"edit group", edit.GetGroupName(), {79, 29, 421, 30}},
      {"edit wave", edit.GetWaveDisplay(), {0, 59, 500, 110}},
      {"edit length", edit.GetLengthValue(), {100, 170, 400, 36}},
      {"trim name", trim.GetNameField(), {80, 0, 376, 29}},
      {"trim length", trim.GetLengthValue(), {50, 29, 450, 35}},
      {"trim wave", trim.GetWaveDisplay(), {0, 64, 500, 85}},
      {"trim start", trim.GetStartValue(), {36, 149, 120, 32}},
      {"trim end", trim.GetEndValue(), {193, 149, 307, 32}},
  };
  // The row's name is streamed into the message so a failure says which widget moved.
  for (const Row& row : rows) EXPECT_EQ(row.widget.GetBounds(), row.bounds) << row.what;

  // Each title starts with a space, and all four pages show the same sample-mode icon.
  const struct {
    ASampleScreen& screen;
    const char* title;
  } headers[] = {{audition, " AUDITION SAMPLE"}, {record, " REC"}, {edit, " EDIT"}, {trim, " TRIM"}};
  for (const auto& h : headers) {
    EXPECT_EQ(h.screen.GetHeader().GetTitleText(), h.title);
    EXPECT_EQ(h.screen.GetHeader().GetModeIcon().GetImageName(), "SampleMode") << h.title;
  }
  // The defaults a page shows before the sample mode writes its texts.
  EXPECT_EQ(audition.GetNameField().GetText(), "no sample");
  EXPECT_EQ(audition.GetGroupName().GetText(), "no group");
  EXPECT_EQ(record.GetLengthValue().GetText(), "0.00s");
  EXPECT_EQ(record.GetTimeValue().GetText(), "0:00:00.0");
  EXPECT_EQ(edit.GetLengthValue().GetText(), "0.00s");
  EXPECT_EQ(trim.GetLengthValue().GetText(), "0:00:00.00");
  // The end text carries three leading spaces both as the default and after SetPointTexts below.
  EXPECT_EQ(trim.GetEndValue().GetText(), "   0:00:00.00");
  EXPECT_FALSE(edit.GetWaveDisplay().WantsMouse()) << "the edit page's waveform is not interactive";

  // Every pixel drawn; fields in their colours.
  Paint(audition);
  // 500 * 240 is the whole canvas, so no pixel was left stray.
  EXPECT_EQ(LcdTest::CountNot(canvas, LcdTest::kStrayColour), 500 * 240);
  // Palette index 7 here and 9 below are only compared, never read as colours.
  EXPECT_EQ(At(450, 50), 7) << "name";
  EXPECT_EQ(At(450, 180), 7) << "box";
  Paint(record);
  EXPECT_EQ(LcdTest::CountNot(canvas, LcdTest::kStrayColour), 500 * 240);
  EXPECT_EQ(At(300, 14), 1) << "the name in the header bar";
  Paint(trim);
  EXPECT_EQ(LcdTest::CountNot(canvas, LcdTest::kStrayColour), 500 * 240);
  EXPECT_EQ(At(250, 100), 9) << "empty wave display";
}

TEST_F(SampleScreensTest, SettersFillTheFieldsEachPageShows) {
  AAuditionSampleScreen audition;
  AEditSampleScreen edit;
  ATrimSampleScreen trim;
  ARecordSampleScreen record;
  // The same three setters go through the base class to pages that show them in different fields.
  for (ASampleScreen* screen : std::vector<ASampleScreen*>{&audition, &edit, &trim, &record}) {
    screen->SetName("Break");
    screen->SetGroup("Kick");
    // The length text is shown exactly as given, not reformatted.
    screen->SetLengthText("0:0:2.50");
  }
  EXPECT_EQ(audition.GetNameField().GetText(), "Break");
  EXPECT_EQ(audition.GetGroupName().GetText(), "Kick");
  // The icon name is the group name in lower case, "Kick" giving "kick".
  EXPECT_EQ(audition.GetGroupIcon().GetImageName(), "kick");
  // The edit page puts a space before the group name; the audition page does not.
  EXPECT_EQ(edit.GetGroupName().GetText(), " Kick");
  EXPECT_EQ(edit.GetGroupIcon().GetImageName(), "kick");
  EXPECT_EQ(edit.GetLengthValue().GetText(), "0:0:2.50");
  EXPECT_EQ(trim.GetLengthValue().GetText(), "0:0:2.50");
  EXPECT_EQ(record.GetLengthValue().GetText(), "0:0:2.50");
  EXPECT_EQ(record.GetNameField().GetText(), "Break");

  // Start and end texts are set in one call.
  trim.SetPointTexts("0:00:01.00", "0:00:02.00");
  EXPECT_EQ(trim.GetStartValue().GetText(), "0:00:01.00");
  EXPECT_EQ(trim.GetEndValue().GetText(), "   0:00:02.00");

  record.SetInputGainValue(0.5f);
  record.SetFreakSendValue(0.25f);
  record.SetAvailableTimeText("0:12:00.0");
  record.SetAvailableTimeValue(0.75f);
  // The gauge maps 0.5 onto its own range, so the check takes half the range's upper end and
  // allows a tolerance of 1.
  EXPECT_NEAR(record.GetInputGainGauge().GetValue(), record.GetInputGainGauge().GetRange().second * 0.5, 1.0);
  EXPECT_EQ(record.GetTimeValue().GetText(), "0:12:00.0");

  // The wave displays take the sample; pages without one let it go.
  SoundCore::SamplePtr sample = MakeSample(2000);
  edit.SetSample(sample);
  trim.SetSample(sample);
  audition.SetSample(sample);
  EXPECT_EQ(edit.GetWaveDisplay().GetSample(), sample);
  EXPECT_EQ(trim.GetWaveDisplay().GetSample(), sample);
  // Three owners: this local plus the edit and trim wave displays, so the audition page kept no
  // reference.
  EXPECT_EQ(sample.use_count(), 3);
  trim.SetViewMode(AWaveDisplay::kViewRange);
  EXPECT_EQ(trim.GetWaveDisplay().GetViewMode(), AWaveDisplay::kViewRange);
}

// Only one field on a page is selected at a time, whether it is the name, the group or a soft key.
TEST_F(SampleScreensTest, SelectionMovesBetweenTheNameTheGroupAndTheSoftKeys) {
  AAuditionSampleScreen audition;
  audition.SelectName(true);
  EXPECT_TRUE(audition.GetNameField().IsSelected());
  audition.SelectGroup(true);
  EXPECT_FALSE(audition.GetNameField().IsSelected()) << "one selected field at a time";
  EXPECT_TRUE(audition.GetGroupName().IsSelected());
  // SelectField takes a soft-key index, and that key becomes the selected field.
  audition.SelectField(1);
  EXPECT_TRUE(audition.GetSoftKey(1)->IsSelected());
  audition.SelectGroup(false);
  EXPECT_FALSE(audition.GetGroupName().IsSelected());
  audition.SelectName(true);
  EXPECT_FALSE(audition.GetSoftKey(1)->IsSelected()) << "selecting the name deselects the soft keys";

  ARecordSampleScreen record;
  record.SelectName(true);
  EXPECT_TRUE(record.GetNameField().IsSelected());
  record.SelectField(2);
  EXPECT_FALSE(record.GetNameField().IsSelected());
  EXPECT_TRUE(record.GetSoftKey(2)->IsSelected());

  ATrimSampleScreen trim;
  trim.SelectName(true);
  trim.SelectField(0);
  EXPECT_FALSE(trim.GetNameField().IsSelected());
  EXPECT_TRUE(trim.GetSoftKey(0)->IsSelected());
}

class PropertyNames : public AScreenControlListener {
 public:
  // Keeps only the property name; the two values are ignored.
  void HandleScreenControl(float, float, std::string name) override { names.push_back(name); }
  std::vector<std::string> names;
};

TEST_F(SampleScreensTest, AGaugeTouchReachesTheListenerByItsPropertyName) {
  ARecordSampleScreen record;
  PropertyNames listener;
  // The listener is registered before the controls are named, and it still hears both touches.
  record.AddControlListener(&listener);
  // Binds a property name and a widget id to the gauge; the id is then found by FindWidgetById.
  record.SetInputGainControl("Inp. Gain", 10);
  record.SetVerbSendControl("Verb Send", 13);
  EXPECT_EQ(record.FindWidgetById(10), &record.GetInputGainGauge());
  {
    // The lock is held while the gauges are touched and released at the end of this block, before
    // the names are checked.
    const ALcdLock lock;
    // Both points lie inside the gauge's own width and height (32 by 127, and 25 by 83 for the
    // verb gauge).
    record.GetInputGainGauge().MouseDown({16, 20});
    record.GetVerbGauge().MouseDown({12, 70});
  }
  // Names arrive in the order the gauges were touched.
  EXPECT_EQ(listener.names, (std::vector<std::string>{"Inp. Gain", "Verb Send"}));
}

TEST_F(SampleScreensTest, PagesMatchTheirReferences) {
  // 4410 frames at 44100 Hz is 0.10 s, and the range 441 to 3969 runs from 0.01 s to 0.09 s,
  // matching the length and point texts set below.
  SoundCore::SamplePtr sample = MakeSample(4410);
  sample->set_range(441, 3969);

  AAuditionSampleScreen audition;
  audition.SetName("Amen Break");
  audition.SetGroup("Loops");
  Paint(audition);
  LcdTest::ExpectMatchesReference(canvas, "sample_audition");

  ARecordSampleScreen record;
  record.SetName("NewSample");
  record.SetLengthText("0:0:4.25");
  record.SetMeterLevels(0.2f, 0.1f, 0.3f, 0.15f);
  record.SetInputGainValue(0.6f);
  record.SetFreakSendValue(0.2f);
  record.SetDelaySendValue(0.4f);
  record.SetVerbSendValue(0.8f);
  record.SetAvailableTimeText("0:41:10.0");
  record.SetAvailableTimeValue(0.7f);
  Paint(record);
  LcdTest::ExpectMatchesReference(canvas, "sample_record");

  AEditSampleScreen edit;
  edit.SetName("Amen Break");
  edit.SetGroup("Loops");
  edit.SetLengthText("0:0:0.10");
  edit.SetSample(sample);
  Paint(edit);
  LcdTest::ExpectMatchesReference(canvas, "sample_edit");

  ATrimSampleScreen trim;
  trim.SetName("Amen Break");
  trim.SetLengthText("0:0:0.10");
  trim.SetSample(sample);
  trim.SetPointTexts("0:0:0.01", "0:0:0.09");
  Paint(trim);
  LcdTest::ExpectMatchesReference(canvas, "sample_trim");
}

// --- Dialogs --------------------------------------------------------------------------------------

TEST_F(SampleScreensTest, DialogsLayOutPromptValueAndTheirKeys) {
  // A null dialog asks Show to make its own; the fixture is passed as the target and `heard` as
  // the callback's self.
  ASSERT_TRUE(ShowAmplifyScreen(nullptr, "Amplify by", &HeardButtons::Record, this, &heard));
  ASampleOperationDialog& dialog = *Top();
  EXPECT_EQ(dialog.GetPrompt().GetBounds(), (ALcdRect{0, 0, 500, 87}));
  EXPECT_EQ(dialog.GetPrompt().GetText(), "Amplify by");
  EXPECT_EQ(dialog.GetValueField().GetBounds(), (ALcdRect{0, 87, 500, 118}));
  EXPECT_EQ(dialog.GetValueField().GetText(), "0 dB");
  EXPECT_TRUE(dialog.GetValueField().IsSelected());
  // The value field is both selected and the selection order's current widget when the dialog
  // opens.
  EXPECT_EQ(dialog.GetSelectionOrder().GetCurrent(), &dialog.GetValueField());
  const std::vector<std::string> labels{dialog.GetSoftKeyLabel(0), dialog.GetSoftKeyLabel(1),
                                        dialog.GetSoftKeyLabel(2), dialog.GetSoftKeyLabel(3)};
  // Soft keys 2 and 3 are Cancel and OK, which are also the button numbers the callback reports;
  // keys 0 and 1 are blank and disabled.
  EXPECT_EQ(labels, (std::vector<std::string>{"", "", "Cancel", "OK"}));
  EXPECT_FALSE(dialog.GetSoftKey(0)->IsEnabled());
  EXPECT_FALSE(dialog.GetSoftKey(1)->IsEnabled());
  LcdTest::FillStray(canvas);
  // Paints the firmware's current display, here the dialog, rather than one screen.
  firmware.Paint(canvas);
  EXPECT_EQ(LcdTest::CountNot(canvas, LcdTest::kStrayColour), 500 * 240);
  EXPECT_EQ(At(10, 40), 7) << "prompt";
  EXPECT_EQ(At(10, 150), 9) << "value field";
  LcdTest::ExpectMatchesReference(canvas, "sample_amplify_dialog");

  // Built directly without Show, so it keeps its default value and prompt.
  APitchShiftScreen pitch;
  EXPECT_EQ(pitch.GetValueField().GetText(), "1");
  EXPECT_EQ(pitch.GetValue(), 1.0f);
  EXPECT_EQ(pitch.GetPrompt().GetText(), "no message yet");
  EXPECT_EQ(ATimeStretchScreen().GetValue(), 1.0f);
}

TEST_F(SampleScreensTest, TheWheelChangesTheValueAndEveryChangeCallsBackWithButtonFour) {
  struct Step {
    std::uint32_t type;
    float step;
    std::uint32_t flags;
    const char* text;
  };
  struct Case {
    const char* name;
    std::function<bool()> show;
    std::vector<Step> steps;
  };
  // Amplify moves 1 dB a step, and the position event with 3 also moves it just one step; a step
  // of 0 turns -1 dB back to 0 dB. Time stretch moves 0.01 plainly and 1 with Alt and is held at
  // 0.01, so 1.01 minus 1 shows "0.0100". Pitch moves 0.1 plainly and 1 with Alt and goes below
  // zero. Each stretch and pitch text shows three significant digits: "0.900", "1.00", "10.0".
  const Case cases[] = {
      {"amplify",
       [&] { return ShowAmplifyScreen(nullptr, "", &HeardButtons::Record, nullptr, &heard); },
       {{kEventDataWheelStep, 1, 0, "+1 dB"},
        {kEventDataWheelPosition, 3, 0, "+2 dB"},
        {kEventDataWheelStep, -1, 0, "+1 dB"},
        {kEventDataWheelStep, -1, 0, "0 dB"},
        {kEventDataWheelStep, -1, 0, "-1 dB"},
        {kEventDataWheelStep, 0, 0, "0 dB"}}},
      {"time stretch",
       [&] { return ShowTimeStretchScreen(nullptr, "", &HeardButtons::Record, nullptr, &heard); },
       {{kEventDataWheelStep, 1, 0, "1.01"},
        {kEventDataWheelStep, 1, AFirmwareEventFlags::kAlt, "2.01"},
        {kEventDataWheelStep, -1, AFirmwareEventFlags::kAlt, "1.01"},
        {kEventDataWheelStep, -1, AFirmwareEventFlags::kAlt, "0.0100"},  // held at 0.01
        {kEventDataWheelStep, -1, 0, "0.0100"},
        {kEventDataWheelStep, 1, 0, "0.0200"},
        {kEventDataWheelStep, 1, AFirmwareEventFlags::kAlt, "1.02"}}},
      {"pitch shift",
       [&] { return ShowPitchShiftScreen(nullptr, "", &HeardButtons::Record, nullptr, &heard); },
       {{kEventDataWheelStep, -1, 0, "0.900"},
        {kEventDataWheelStep, -1, 0, "0.800"},
        {kEventDataWheelStep, -1, AFirmwareEventFlags::kAlt, "-0.200"},
        {kEventDataWheelStep, 1, 0, "-0.100"},
        {kEventDataWheelStep, 1, 0, "0.00"},
        {kEventDataWheelStep, 1, AFirmwareEventFlags::kAlt, "1.00"},
        {kEventDataWheelStep, 1, AFirmwareEventFlags::kAlt, "2.00"},
        {kEventDataWheelStep, 1, AFirmwareEventFlags::kAlt, "3.00"},
        {kEventDataWheelStep, 1, AFirmwareEventFlags::kAlt, "4.00"},
        {kEventDataWheelStep, 1, AFirmwareEventFlags::kAlt, "5.00"},
        {kEventDataWheelStep, 1, AFirmwareEventFlags::kAlt, "6.00"},
        {kEventDataWheelStep, 1, AFirmwareEventFlags::kAlt, "7.00"},
        {kEventDataWheelStep, 1, AFirmwareEventFlags::kAlt, "8.00"},
        {kEventDataWheelStep, 1, AFirmwareEventFlags::kAlt, "9.00"},
        {kEventDataWheelStep, 1, AFirmwareEventFlags::kAlt, "10.0"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Reset per case, so each case's callback list counts only its own steps.
    heard = HeardButtons();
    ASSERT_TRUE(c.show());
    ASampleOperationDialog* dialog = Top();
    ASSERT_NE(dialog, nullptr);
    for (const Step& s : c.steps) {
      EXPECT_TRUE(firmware.Dispatch(Wheel(s.type, s.step, s.flags)));
      EXPECT_EQ(dialog->GetValueField().GetText(), s.text);
    }
    // Every wheel step, each one moving the value, calls back once with button 4.
    EXPECT_EQ(heard.buttons, std::vector<int>(c.steps.size(), 4));
    // The value reported last matches the value the dialog holds.
    EXPECT_EQ(heard.values.back(), dialog->GetValue());
    // Cancel closes this case's dialog before the next one opens.
    firmware.Dispatch(Event(kEventSoftKey, 2));
  }
}

TEST_F(SampleScreensTest, PitchGoesBelowZeroAndAmplifyStopsAtItsEnds) {
  ASSERT_TRUE(ShowPitchShiftScreen(nullptr, "", &HeardButtons::Record, nullptr, &heard));
  // Ten steps of 0.1 bring the value from 1 down to 0.00; the next one passes below zero.
  for (int i = 0; i < 10; ++i) firmware.Dispatch(Wheel(kEventDataWheelStep, -1));
  EXPECT_EQ(Top()->GetValueField().GetText(), "0.00");
  firmware.Dispatch(Wheel(kEventDataWheelStep, -1));
  EXPECT_EQ(Top()->GetValueField().GetText(), "-0.100");
  EXPECT_FLOAT_EQ(Top()->GetValue(), -0.1f);
  // OK reports the negative value unchanged.
  firmware.Dispatch(Event(kEventSoftKey, 3));
  EXPECT_EQ(heard.buttons.back(), 3);
  EXPECT_FLOAT_EQ(heard.values.back(), -0.1f);

  heard = HeardButtons();
  ASSERT_TRUE(ShowAmplifyScreen(nullptr, "", &HeardButtons::Record, nullptr, &heard));
  // From 0 dB, 30 steps up stop at +24; the 6 extra steps still call back.
  for (int i = 0; i < 30; ++i) firmware.Dispatch(Wheel(kEventDataWheelStep, 1));
  EXPECT_EQ(Top()->GetValueField().GetText(), "+24 dB");
  EXPECT_EQ(heard.buttons.size(), 30u) << "a step at the end still calls back";
  EXPECT_EQ(heard.values.back(), 24.0f);
  // 90 steps down from +24 would reach -66 but stop at -58.
  for (int i = 0; i < 90; ++i) firmware.Dispatch(Wheel(kEventDataWheelStep, -1));
  EXPECT_EQ(Top()->GetValueField().GetText(), "-58 dB");
  EXPECT_EQ(heard.values.back(), -58.0f);
  firmware.Dispatch(Event(kEventSoftKey, 2));
}

TEST_F(SampleScreensTest, KeysCloseWithTheirButtonsAndTheCursorMovesToTheSoftKeys) {
  struct Case {
    const char* name;
    std::function<bool()> show;
    std::vector<AFirmwareEvent> events;
    // Otherwise the button the callback must report as the dialog closes.
    int button;  // 0: still open
  };
  // Here `heard` is both the target and self, so the reported target can be checked against it.
  const auto amplify = [&] { return ShowAmplifyScreen(nullptr, "", &HeardButtons::Record, &heard, &heard); };
  const auto stretch = [&] {
    return ShowTimeStretchScreen(nullptr, "", &HeardButtons::Record, &heard, &heard);
  };
  const auto pitch = [&] { return ShowPitchShiftScreen(nullptr, "", &HeardButtons::Record, &heard, &heard); };
  const Case cases[] = {
      {"soft key 0", amplify, {Event(kEventSoftKey, 0), Event(kEventSoftKey, 1)}, 0},
      {"soft key 3", amplify, {Event(kEventSoftKey, 3)}, 3},
      {"soft key 2", pitch, {Event(kEventSoftKey, 2)}, 2},
      {"enter on the value", stretch, {Event(kEventDataButton)}, 0},
      {"cursor to Cancel, enter", stretch, {Event(kEventCursorStep, 1), Event(kEventDataButton)}, 2},
      {"cursor to OK, enter", pitch, {Event(kEventCursorStep, 5), Event(kEventDataButton)}, 3},
      {"audition on amplify", amplify, {Event(kEventAudition)}, 2},
      {"audition on time stretch", stretch, {Event(kEventAudition)}, 2},
      {"audition on pitch shift", pitch, {Event(kEventAudition)}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    heard = HeardButtons();
    ASSERT_TRUE(c.show());
    ASampleOperationDialog* dialog = Top();
    for (const AFirmwareEvent& e : c.events) firmware.Dispatch(e);
    if (c.button == 0) {
      EXPECT_EQ(Top(), dialog) << "still open";
      EXPECT_TRUE(heard.buttons.empty());
      // The dialog left open is closed with Cancel before the next case opens one.
      firmware.Dispatch(Event(kEventSoftKey, 2));
    } else {
      EXPECT_EQ(Top(), nullptr);
      EXPECT_EQ(heard.buttons, std::vector<int>{c.button});
      // The target handed to Show comes back unchanged to the callback.
      EXPECT_EQ(heard.target, &heard);
    }
  }

  // The cursor: the value field, then the soft keys, and back; the wheel changes nothing off the field.
  ASSERT_TRUE(ShowAmplifyScreen(nullptr, "", &HeardButtons::Record, nullptr, &heard));
  ASampleOperationDialog* dialog = Top();
  // Two steps from the value field land on OK.
  firmware.Dispatch(Event(kEventCursorStep, 2));
  EXPECT_FALSE(dialog->GetValueField().IsSelected());
  EXPECT_TRUE(dialog->GetSoftKey(3)->IsSelected());
  heard = HeardButtons();
  // Off the value field the wheel neither changes the value nor calls back.
  firmware.Dispatch(Wheel(kEventDataWheelStep, 1));
  EXPECT_TRUE(heard.buttons.empty());
  EXPECT_EQ(dialog->GetValue(), 0.0f);
  // Two steps back reach the value field again, with neither Cancel nor OK still selected.
  firmware.Dispatch(Event(kEventCursorStep, -2));
  EXPECT_TRUE(dialog->GetValueField().IsSelected());
  EXPECT_FALSE(dialog->GetSoftKey(3)->IsSelected());
  EXPECT_FALSE(dialog->GetSoftKey(2)->IsSelected());
  // The pitch-shift dialog does not take the audition key itself.
  APitchShiftScreen pitchDialog;
  // Built here and never shown; it returns false for the audition key and does not finish.
  EXPECT_FALSE(pitchDialog.HandleKeyEvent(Event(kEventAudition)));
  EXPECT_FALSE(pitchDialog.IsFinished());
  // Cancel goes to the amplify dialog shown above, which is still on top.
  firmware.Dispatch(Event(kEventSoftKey, 2));
}

TEST_F(SampleScreensTest, ComputerKeysBecomeCursorAndWheelSteps) {
  ASSERT_TRUE(ShowTimeStretchScreen(nullptr, "", &HeardButtons::Record, nullptr, &heard));
  // Cleared so only the three events the keys post below are counted.
  firmware.ClearPosted();
  EXPECT_TRUE(firmware.Dispatch(KeyPress(AKeyCode::kUp)));
  EXPECT_TRUE(firmware.Dispatch(KeyPress(AKeyCode::kTab, AFirmwareEventFlags::kShift)));
  EXPECT_TRUE(firmware.Dispatch(KeyPress(AKeyCode::kTab)));
  // The keys were posted as new events, not acted on yet: Up becomes a wheel step, Shift+Tab a
  // cursor step of -1 and Tab one of +1.
  const std::vector<AFirmwareEvent> posted = firmware.Posted();
  ASSERT_EQ(posted.size(), 3u);
  EXPECT_EQ(posted[0].type, kEventDataWheelStep);
  EXPECT_EQ(posted[1].type, kEventCursorStep);
  EXPECT_EQ(posted[1].IntParam(), -1);
  EXPECT_EQ(posted[2].IntParam(), 1);
  // Running the queue applies them in order: the wheel step moves 1.00 to 1.01 while the value
  // field is current, and the two cursor steps end with Cancel selected.
  firmware.DispatchQueued();
  EXPECT_EQ(Top()->GetValueField().GetText(), "1.01");
  EXPECT_TRUE(Top()->GetSoftKey(2)->IsSelected());
  firmware.Dispatch(Event(kEventSoftKey, 2));
}

// Under ASan: a payload freed twice or never fails the run.
TEST_F(SampleScreensTest, EveryPayloadIsFreedOnceWhetherTheValueChangesOrNot) {
  ASSERT_TRUE(ShowAmplifyScreen(nullptr, "", &HeardButtons::Record, nullptr, &heard));
  // Each wheel type is dispatched once on the value field and once off it, so every payload is
  // freed on both paths.
  for (std::uint32_t type : {kEventDataWheelStep, kEventDataWheelPosition}) {
    EXPECT_TRUE(firmware.Dispatch(Wheel(type, 1)));
    firmware.Dispatch(Event(kEventCursorStep, 1));
    EXPECT_TRUE(firmware.Dispatch(Wheel(type, 1)));  // off the value field: taken, nothing changes
    firmware.Dispatch(Event(kEventCursorStep, -1));
  }
  // Only the two on-field events called back, one per type.
  EXPECT_EQ(heard.buttons.size(), 2u);
  // An event type the dialog leaves: the modal dialog still swallows and frees it.
  AFirmwareEvent pad;
  pad.type = kEventPadDown;
  pad.param = AFirmwareEvent::NewPlainPayload(PadInfo{1, 100});
  // The modal dialog reports even a pad event as taken, and its payload must still be freed.
  EXPECT_TRUE(firmware.Dispatch(pad));
  // OK closes the dialog so the fixture has nothing left to abandon.
  firmware.Dispatch(Event(kEventSoftKey, 3));
}

TEST_F(SampleScreensTest, ADialogHandedToShowStaysTheCallersAndCanBeShownAgain) {
  ATimeStretchScreen dialog;
  for (int round = 0; round < 2; ++round) {
    heard = HeardButtons();
    // The caller's own dialog is shown instead of a new one and becomes the top screen.
    ASSERT_TRUE(ShowTimeStretchScreen(&dialog, "Stretch by", &HeardButtons::Record, nullptr, &heard));
    EXPECT_EQ(Top(), &dialog);
    firmware.Dispatch(Wheel(kEventDataWheelStep, 1));
    firmware.Dispatch(Event(kEventSoftKey, 3));
    EXPECT_EQ(Top(), nullptr);
    EXPECT_TRUE(dialog.IsFinished());
    // After closing, the dialog still reports that it finished and which button closed it.
    EXPECT_EQ(dialog.GetButton(), 3);
    // Each round hears one value change and then OK.
    EXPECT_EQ(heard.buttons, (std::vector<int>{4, 3}));
  }
  // Show does not reset the value between rounds: 1.00 went to 1.01 in the first round and to 1.02
  // in the second.
  EXPECT_FLOAT_EQ(dialog.GetValue(), 1.02f);
  // Abandoned at shut-down: the caller hears Cancel, and the dialog is still the caller's.
  heard = HeardButtons();
  ASSERT_TRUE(ShowTimeStretchScreen(&dialog, "", &HeardButtons::Record, nullptr, &heard));
  // Abandon calls back with Cancel and takes the dialog off the top, and the object stays usable
  // by its owner here.
  dialog.Abandon();
  EXPECT_EQ(heard.buttons, std::vector<int>{2});
  EXPECT_EQ(Top(), nullptr);
}

}  // namespace
