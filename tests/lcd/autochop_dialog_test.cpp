// The autochop dialog on the test firmware's screen stack, with real detection runs on task threads:
// layout and first state, onsets reaching the chop data and the waveform, chop banks and slices played
// from the pads, how it ends (OK, Cancel, the audition key, OK with no onsets, OK during a run), restarts
// in quick succession, closing during a run, and the selection that taps, cursor and wheel share.
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/AFirmwareEvent.h"
#include "core/AKeyCodes.h"
#include "engine/audio/CoreFacade.h"
#include "lcd/AConfirmationScreen.h"
#include "lcd/AImageRegistry.h"
#include "lcd/screens/AAutochopDialog.h"
#include "support/TestSupport.h"
#include "tests/lcd/LcdTestFirmware.h"
#include "tests/lcd/LcdTestSamples.h"
#include "tests/lcd/LcdTestSupport.h"

namespace {

using LcdTest::Event;
using LcdTest::Key;
using LcdTest::WheelStep;
using LcdTest::WithPayload;
using LcdTest::TestFirmware;

// Hit length and spacing in frames, shared by Hits and by the tests' expected onset frames.
constexpr std::uint32_t kHitLength = 500;
constexpr std::uint32_t kHitSpacing = 3000;

// Hits of kHitLength frames every kHitSpacing frames, the first at frame 1000: one onset each.
std::vector<float> Hits(int count, float level = 0.8f) {
  // 1000 silent frames before the first hit and 2000 after the last: three hits make 1000 + 9000 +
  // 2000 = 12000 frames, with hits starting at 1000, 4000 and 7000.
  std::vector<float> audio(1000 + static_cast<std::size_t>(count) * kHitSpacing + 2000, 0.0f);
  for (int hit = 0; hit < count; ++hit)
    for (std::uint32_t i = 0; i < kHitLength; ++i) audio[1000 + hit * kHitSpacing + i] = level;
  return audio;
}

// Installed as Core's engine finder for every test, so lookups of the audio engine return null.
SoundCore::Engine* NoEngine() { return nullptr; }

// Passed as the dialog's answer callback with itself as the argument: calls counts the answers,
// while ok and chopData keep the last one.
struct ChopAnswer {
  int calls = 0;
  bool ok = false;
  void* argument = nullptr;
  AChopData* chopData = nullptr;
  static void Record(bool ok, void* argument, AChopData* chopData) {
    auto* self = static_cast<ChopAnswer*>(argument);
    ++self->calls;
    self->ok = ok;
    self->argument = argument;
    self->chopData = chopData;
  }
};

// A pad-down event for that pad at velocity 127.
AFirmwareEvent Pad(int pad) {
  return WithPayload(kEventPadDown, AFirmwareEvent::NewPlainPayload(PadInfo{static_cast<std::uint16_t>(pad), 127}));
}

class AutochopDialogTest : public LcdTest::CanvasTest {
 protected:
  AutochopDialogTest() { Core::SetEngineFinderForTesting(&NoEngine); }
  // Dispatches queued events first, then empties the stack: modal dialogs are abandoned and other
  // screens popped. Whatever that queued is dispatched before the engine finder is restored.
  ~AutochopDialogTest() override {
    firmware.DispatchQueued();
    while (AFirmwareEventHandler* owner = firmware.GetTopOwner()) {
      if (auto* dialog = dynamic_cast<AModalDialog*>(owner))
        dialog->Abandon();
      else
        firmware.PopScreen();
    }
    firmware.DispatchQueued();
    Core::SetEngineFinderForTesting(nullptr);
  }

  // A chop record over the audio, its play range starting at startFrame; the dialog shown over it.
  AAutochopDialog* Show(const std::string& name, const std::vector<float>& left, const std::vector<float>& right = {},
                        std::uint32_t startFrame = 0) {
    // The file name is prefixed so autochop samples share no audio with other tests' samples.
    std::unique_ptr<SoundCore::Sample> sample = LcdTest::MakeSample("autochop-" + name, left, right);
    // A start frame shifts the play range: onsets are counted from it, while audition frames are
    // absolute, as the banks test shows with 200.
    if (startFrame > 0) sample->set_start_frame(startFrame);
    chopData = std::make_unique<AChopData>(*sample);
    // Null when the dialog is refused (no chop data) or something else ends up on top.
    if (!ShowAutochopDialog(&ChopAnswer::Record, &answer, chopData.get())) return nullptr;
    return Top();
  }
  // Null once the dialog has gone, as the endings test checks.
  AAutochopDialog* Top() const { return dynamic_cast<AAutochopDialog*>(firmware.GetTopOwner()); }

  // Dispatches the firmware's events until the dialog has taken its run's result.
  ::testing::AssertionResult DetectionEnds(AAutochopDialog* dialog) {
    // Each poll dispatches queued events, since the run's result is taken through them; a run that
    // outlasts WaitFor's limit fails the assertion.
    const bool ended = TestSupport::WaitFor([&] {
      firmware.DispatchQueued();
      return !dialog->IsDetecting();
    });
    return ended ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "the detection never ended";
  }
  // Dispatched straight away, not through the queue; events the dialog queues itself still need
  // DispatchQueued.
  void Send(const AFirmwareEvent& event) { firmware.Dispatch(event); }
  // The band the waveform highlights for the frames of the play range, in LCD pixels.
  static std::pair<int, int> Band(AAutochopDialog* dialog, std::uint32_t first, std::uint32_t second) {
    AWaveDisplay& wave = dialog->GetWaveform();
    // FrameToX is relative to the waveform, so the waveform's left edge is added.
    return {wave.GetBounds().x + wave.FrameToX(first), wave.GetBounds().x + wave.FrameToX(second)};
  }

  juce::ScopedJuceInitialiser_GUI juce_;
  AImageRegistry registry_;
  TestFirmware firmware;
  ChopAnswer answer;
  // The callback owns the chop data once called; the test keeps it alive throughout.
  std::unique_ptr<AChopData> chopData;
};

// The dialog is built directly, off the stack. Sensitivity starts at 0.3 and is the selected row
// and current control, frequency starts at 0, the bank ranges 0 to 8, and soft keys 2 and 3 read
// Cancel and OK as labels only.
TEST_F(AutochopDialogTest, AFreshDialogLaysOutItsControlsAndSelectsTheSensitivity) {
  AAutochopDialog dialog;
  EXPECT_EQ(dialog.GetHeader().GetTitleText(), " AUTOCHOP");
  EXPECT_EQ(dialog.GetBankControl().GetBounds(), (ALcdRect{44, 32, 38, 23}));
  EXPECT_EQ(dialog.GetSensitivityGauge().GetBounds(), (ALcdRect{155, 32, 133, 23}));
  EXPECT_EQ(dialog.GetFrequencyGauge().GetBounds(), (ALcdRect{363, 32, 134, 23}));
  EXPECT_EQ(dialog.GetWaveform().GetBounds(), (ALcdRect{2, 60, 496, 173}));
  EXPECT_EQ(dialog.GetBankControl().GetRange(), (std::pair<int, int>{0, 8}));
  EXPECT_FLOAT_EQ(static_cast<float>(dialog.GetSensitivityGauge().GetValue()), 0.3f);
  EXPECT_FLOAT_EQ(static_cast<float>(dialog.GetFrequencyGauge().GetValue()), 0.0f);
  EXPECT_EQ(dialog.GetBankControl().GetName(), " Chop  Bank");
  EXPECT_EQ(dialog.GetSensitivityGauge().GetName(), " Sensitivity");
  EXPECT_EQ(dialog.GetFrequencyGauge().GetName(), " Frequency");
  EXPECT_EQ(dialog.GetWaveform().GetViewMode(), AWaveDisplay::kViewRange);
  const std::vector<std::string> labels = {"", "", "Cancel", "OK"};
  for (unsigned key = 0; key < 4; ++key) {
    EXPECT_EQ(dialog.GetSoftKeyLabel(static_cast<int>(key)), labels[key]);
    EXPECT_TRUE(dialog.GetSoftKey(key)->IsLabelOnly());
    EXPECT_FALSE(dialog.GetSoftKey(key)->IsSelected());
  }
  EXPECT_EQ(dialog.GetSelectedRow(), AAutochopDialog::kSensitivityRow);
  EXPECT_TRUE(dialog.GetSensitivityGauge().IsSelected());
  EXPECT_FALSE(dialog.GetBankControl().IsSelected());
  EXPECT_EQ(dialog.GetCurrentOfOrder(), &dialog.GetSensitivityGauge());
  EXPECT_TRUE(ANotificationCenter::IsListening(2518, &dialog));
}

// Null chop data is refused before anything is pushed, and the callback is never called.
TEST_F(AutochopDialogTest, WithoutChopDataNothingIsShown) {
  EXPECT_FALSE(ShowAutochopDialog(&ChopAnswer::Record, &answer, nullptr));
  EXPECT_TRUE(firmware.IsEmpty());
  EXPECT_EQ(answer.calls, 0);
}

// Stereo hits at two levels; the checks allow each onset up to 256 frames after its hit starts,
// for example hit 2 in [7000, 7256).
TEST_F(AutochopDialogTest, TheOnsetsReachTheChopDataAndTheWaveform) {
  AAutochopDialog* dialog = Show("onsets", Hits(5), Hits(5, 0.7f));
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(DetectionEnds(dialog));
  ASSERT_EQ(chopData->frames.size(), 5u);
  for (std::size_t hit = 0; hit < 5; ++hit) {
    EXPECT_GE(chopData->frames[hit], 1000 + hit * kHitSpacing);
    EXPECT_LT(chopData->frames[hit], 1000 + hit * kHitSpacing + 256);
  }
  // Drawn: the markers in the waveform, which covers the upper band of the soft keys.
  LcdTest::FillStray(canvas);
  firmware.Paint(canvas);
  // All 500 x 240 pixels changed from the stray colour, so the dialog covers the whole screen.
  EXPECT_EQ(LcdTest::CountNot(canvas, LcdTest::kStrayColour), 500 * 240);
  LcdTest::ExpectMatchesReference(canvas, "autochop_dialog");
  EXPECT_TRUE(LcdTest::IsPalette(canvas, 0, 100, AAutochopDialog::kBackgroundColour)) << "background left of the wave";
  EXPECT_TRUE(LcdTest::IsPalette(canvas, 250, 59, AAutochopDialog::kBackgroundColour)) << "background under the boxes";
  // The marker sits at FrameToX plus the waveform's left edge of 2, and is checked there or one
  // pixel to the right.
  const int marker = dialog->GetWaveform().FrameToX(chopData->frames[2]) + 2;
  EXPECT_TRUE(LcdTest::IsPalette(canvas, marker, 120, AWaveDisplay::kChopColour) ||
              LcdTest::IsPalette(canvas, marker + 1, 120, AWaveDisplay::kChopColour))
      << "chop marker";
  EXPECT_TRUE(LcdTest::IsPalette(canvas, 100, 195, LcdColour::kSlateBlue)) << "wave over the soft keys' upper band";
}

// Slice k runs from onset k-1 to onset k, slice 0 from the start and the last slice to the end,
// and pad p of bank b plays slice 12b + p. Bank 2, pad 1 is slice 25, the last of 25 onsets; pad 2
// would be slice 26 and changes nothing.
TEST_F(AutochopDialogTest, TwentyFiveOnsetsMakeThreeBanksAndPadOneOfTheLastPlaysToTheEnd) {
  const std::vector<float> audio = Hits(25);
  AAutochopDialog* dialog = Show("banks", audio, {}, 200);
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(DetectionEnds(dialog));
  ASSERT_EQ(chopData->frames.size(), 25u);
  for (int i = 0; i < 5; ++i) Send(Event(kEventBankUp));
  EXPECT_EQ(dialog->GetChopBank(), 2) << "25 / 12 = 2 is the last bank";
  EXPECT_DOUBLE_EQ(dialog->GetBankControl().GetValue(), 2.0);
  Send(Event(kEventBankDown));
  EXPECT_EQ(dialog->GetChopBank(), 1) << "bank down (36) lowers the bank";
  Send(Event(kEventBankUp));

  // The play range leaves out the 200 frames before its start, so the last slice ends at
  // audio.size() - 200 in waveform frames and at audio.size() in the audition sample.
  const std::uint32_t frames = static_cast<std::uint32_t>(audio.size()) - 200;
  Send(Pad(1));
  EXPECT_EQ(dialog->GetWaveform().GetHighlight(), Band(dialog, chopData->frames[24], frames));
  ASSERT_NE(dialog->GetAuditionSample(), nullptr);
  EXPECT_EQ(dialog->GetAuditionSample()->get_start_frame(), chopData->frames[24] + 200);
  EXPECT_EQ(dialog->GetAuditionSample()->get_end_frame(), audio.size());

  Send(Pad(2));
  EXPECT_EQ(dialog->GetWaveform().GetHighlight(), Band(dialog, chopData->frames[24], frames)) << "no 27th slice";

  // Back to bank 0: pad 0 is slice 0 from frame 0 to the first onset, pad 5 the slice between
  // onsets 4 and 5, with audition frames offset by 200.
  Send(Event(kEventBankDown));
  Send(Event(kEventBankDown));
  Send(Pad(0));
  EXPECT_EQ(dialog->GetWaveform().GetHighlight(), Band(dialog, 0, chopData->frames[0]));
  EXPECT_EQ(dialog->GetAuditionSample()->get_start_frame(), 200u);
  Send(Pad(5));
  EXPECT_EQ(dialog->GetWaveform().GetHighlight(), Band(dialog, chopData->frames[4], chopData->frames[5]));
  EXPECT_EQ(dialog->GetAuditionSample()->get_start_frame(), chopData->frames[4] + 200);
  EXPECT_EQ(dialog->GetAuditionSample()->get_end_frame(), chopData->frames[5] + 200);
}

// 110 onsets allow bank 9 (110 / 12 = 9). The control stops at its maximum of 8, while pad 1 plays
// slice 9 x 12 + 1 = 109, which starts at onset 108.
TEST_F(AutochopDialogTest, BeyondBankEightThePadsPlayTheHigherBankWhileTheNumberStaysAtEight) {
  AAutochopDialog* dialog = Show("many", Hits(110));
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(DetectionEnds(dialog));
  ASSERT_EQ(chopData->frames.size(), 110u);
  for (int i = 0; i < 12; ++i) Send(Event(kEventBankUp));
  EXPECT_EQ(dialog->GetChopBank(), 9);
  EXPECT_DOUBLE_EQ(dialog->GetBankControl().GetValue(), 8.0);
  Send(Pad(1));
  EXPECT_EQ(dialog->GetWaveform().GetHighlight().first, Band(dialog, chopData->frames[108], 0).first);
}

// Each case shows a fresh dialog and waits for its run. Only OK with onsets answers true; OK
// without onsets answers false and leaves a confirmation alert on the stack.
TEST_F(AutochopDialogTest, HowTheDialogEnds) {
  struct Case {
    const char* name;
    AFirmwareEvent event;
    bool onsets;
    bool ok;
    bool alert;
  };
  const std::vector<Case> cases = {
      {"OK with onsets", Event(kEventSoftKey, 3), true, true, false},
      {"Cancel", Event(kEventSoftKey, 2), true, false, false},
      {"audition key", Event(kEventAudition), true, false, false},
      {"OK without onsets", Event(kEventSoftKey, 3), false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    answer = ChopAnswer();
    // A constant 0.01 has no hits, so its run finds no onsets.
    AAutochopDialog* dialog = Show(std::string("end-") + c.name, c.onsets ? Hits(3) : std::vector<float>(20000, 0.01f));
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(DetectionEnds(dialog));
    Send(c.event);
    EXPECT_EQ(answer.calls, 1);
    EXPECT_EQ(answer.ok, c.ok);
    EXPECT_EQ(answer.chopData, chopData.get());
    EXPECT_EQ(Top(), nullptr) << "the dialog has gone";
    auto* alert = dynamic_cast<AConfirmationScreen*>(firmware.GetTopOwner());
    ASSERT_EQ(alert != nullptr, c.alert);
    if (alert != nullptr) {
      EXPECT_EQ(alert->GetMessage(), "No chops were detected in this sample.");
      EXPECT_EQ(alert->GetSoftKeyLabel(3), "OK");
      EXPECT_EQ(alert->GetSoftKeyLabel(2), "");
      Send(Event(kEventSoftKey, 3));
      EXPECT_TRUE(firmware.IsEmpty()) << "the alert goes with its OK";
    }
  }
}

// Enter acts only on a soft-key row. The cursor moves from row to row: +1 goes from sensitivity to
// frequency, -2 to the bank and +3 to the Cancel soft key. Stop does not answer, and enter on
// Cancel answers false.
TEST_F(AutochopDialogTest, EnterOnASoftKeyRowEndsTheDialogAndTheCursorWalksTheRows) {
  AAutochopDialog* dialog = Show("enter", Hits(2));
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(DetectionEnds(dialog));
  Send(Event(kEventDataButton));
  EXPECT_EQ(answer.calls, 0) << "enter on a control row does nothing";
  Send(Event(kEventCursorStep, 1));
  EXPECT_EQ(dialog->GetSelectedRow(), AAutochopDialog::kFrequencyRow);
  EXPECT_TRUE(dialog->GetFrequencyGauge().IsSelected());
  EXPECT_FALSE(dialog->GetSensitivityGauge().IsSelected());
  Send(Event(kEventCursorStep, -2));
  EXPECT_EQ(dialog->GetSelectedRow(), AAutochopDialog::kBankRow);
  EXPECT_TRUE(dialog->GetBankControl().IsSelected());
  Send(Event(kEventCursorStep, 3));
  EXPECT_EQ(dialog->GetSelectedRow(), 2);
  EXPECT_TRUE(dialog->GetSoftKey(2)->IsSelected());
  EXPECT_FALSE(dialog->GetBankControl().IsSelected());
  // The computer's Tab keys walk the rows as the cursor does, through the firmware's queue.
  Send(Key(AKeyCode::kTab, AFirmwareEventFlags::kShift));
  firmware.DispatchQueued();
  EXPECT_EQ(dialog->GetSelectedRow(), AAutochopDialog::kFrequencyRow);
  EXPECT_FALSE(dialog->GetSoftKey(2)->IsSelected());
  EXPECT_TRUE(dialog->GetFrequencyGauge().IsSelected());
  // The absolute cursor steps by floor(3 x position): 0.7 is two rows on.
  Send(WithPayload(kEventCursorPosition, AFirmwareEvent::NewPlainPayload(0.7f)));
  EXPECT_EQ(dialog->GetSelectedRow(), 3);
  Send(Event(kEventCursorStep, -1));
  Send(Event(kEventStop));
  EXPECT_EQ(answer.calls, 0) << "stop only silences the slices";
  Send(Event(kEventDataButton));
  EXPECT_EQ(answer.calls, 1);
  EXPECT_FALSE(answer.ok);
}

// A tap on a row selects it and makes its control the wheel's target; gauge changes restart
// detection, bank changes do not.
TEST_F(AutochopDialogTest, ATapMovesTheWheelToTheTappedControl) {
  AAutochopDialog* dialog = Show("tap", Hits(4));
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(DetectionEnds(dialog));
  Send(Event(kEventLcdTap, AAutochopDialog::kFrequencyRow));
  EXPECT_EQ(dialog->GetSelectedRow(), AAutochopDialog::kFrequencyRow);
  EXPECT_EQ(dialog->GetCurrentOfOrder(), &dialog->GetFrequencyGauge());
  Send(WheelStep(2.0f));
  EXPECT_NEAR(dialog->GetFrequencyGauge().GetValue(), 0.1, 1e-6) << "two steps of 0.05 on the tapped gauge";
  EXPECT_NEAR(dialog->GetSensitivityGauge().GetValue(), 0.3, 1e-6);
  EXPECT_TRUE(dialog->IsDetecting()) << "a gauge change starts the detection again";
  ASSERT_TRUE(DetectionEnds(dialog));
  EXPECT_EQ(chopData->frames.size(), 4u);

  Send(Event(kEventLcdTap, AAutochopDialog::kBankRow));
  Send(WheelStep(1.0f));
  EXPECT_DOUBLE_EQ(dialog->GetBankControl().GetValue(), 1.0) << "one whole step on the bank";
  EXPECT_EQ(dialog->GetChopBank(), 0) << "the number alone changes";
  EXPECT_FALSE(dialog->IsDetecting()) << "the bank starts no detection";
  EXPECT_EQ(chopData->frames.size(), 4u);

  // With the wrap flag the step is a drag: the whole range per unit.
  Send(Event(kEventLcdTap, AAutochopDialog::kSensitivityRow));
  // From 0.3, half a unit of drag is half the 0..1 range, giving 0.8; one more unit would pass 1.0
  // and is clamped.
  Send(WheelStep(0.5f, AFirmwareEventFlags::kWrapSelection));
  EXPECT_NEAR(dialog->GetSensitivityGauge().GetValue(), 0.8, 1e-6);
  Send(WheelStep(1.0f, AFirmwareEventFlags::kWrapSelection));
  EXPECT_NEAR(dialog->GetSensitivityGauge().GetValue(), 1.0, 1e-6) << "clamped to the range";
  ASSERT_TRUE(DetectionEnds(dialog));

  // A control dragged on the LCD reports on the GUI thread; the restart waits for the firmware thread.
  dialog->HandleScreenControl(0.6f, 0.0f, AAutochopDialog::kSensitivityName);
  EXPECT_NEAR(dialog->GetSensitivityGauge().GetValue(), 0.6, 1e-6);
  EXPECT_FALSE(dialog->IsDetecting());
  firmware.DispatchQueued();
  EXPECT_TRUE(dialog->IsDetecting());
  ASSERT_TRUE(DetectionEnds(dialog));
  // Values from the LCD go to the control by name: the bank name sets the bank control to 3, and
  // an unknown name changes nothing.
  dialog->HandleScreenControl(3.0f, 0.0f, AAutochopDialog::kBankName);
  EXPECT_DOUBLE_EQ(dialog->GetBankControl().GetValue(), 3.0);
  dialog->HandleScreenControl(0.9f, 0.0f, "Start.WaveDisplay");
  EXPECT_NEAR(dialog->GetSensitivityGauge().GetValue(), 0.6, 1e-6);
}

// OK answers at once and true, with all 400 onsets already in the chop data, so the answer waited
// for the run.
TEST_F(AutochopDialogTest, OkDuringARunWaitsForItsOnsets) {
  // About half a minute of audio: the run is still going when "OK" comes.
  AAutochopDialog* dialog = Show("ok-during-run", Hits(400), Hits(400, 0.5f));
  ASSERT_NE(dialog, nullptr);
  Send(Event(kEventSoftKey, 3));
  EXPECT_EQ(answer.calls, 1);
  EXPECT_TRUE(answer.ok);
  EXPECT_EQ(chopData->frames.size(), 400u);
  EXPECT_EQ(firmware.GetTopOwner(), nullptr) << "no alert";
}

// Twenty steps of alternately +1 and -1 leave 0.3. Eight steps of 0.05 then reach 0.7, above hits
// of 0.5, and -8 returns to 0.3, where all 200 hits are found again.
TEST_F(AutochopDialogTest, QuickRestartsKeepOnlyTheLastRunsOnsets) {
  AAutochopDialog* dialog = Show("restarts", Hits(200, 0.5f));
  ASSERT_NE(dialog, nullptr);
  // Each step restarts; the runs replaced are cancelled, their threads ended and their results dropped.
  for (int i = 0; i < 20; ++i) Send(WheelStep(i % 2 == 0 ? 1.0f : -1.0f));
  Send(WheelStep(8.0f));
  EXPECT_NEAR(dialog->GetSensitivityGauge().GetValue(), 0.7, 1e-6);
  ASSERT_TRUE(DetectionEnds(dialog));
  EXPECT_TRUE(chopData->frames.empty()) << "hits of 0.5 stay below a threshold of 0.7";
  Send(WheelStep(-8.0f));
  ASSERT_TRUE(DetectionEnds(dialog));
  EXPECT_EQ(chopData->frames.size(), 200u);
}

// In each of five rounds, Cancel while the run is going answers false exactly once.
TEST_F(AutochopDialogTest, ClosingDuringARunEndsTheRunFirst) {
  for (int round = 0; round < 5; ++round) {
    answer = ChopAnswer();
    ASSERT_NE(Show("close-" + std::to_string(round), Hits(300), Hits(300)), nullptr);
    Send(Event(kEventSoftKey, 2));
    EXPECT_EQ(answer.calls, 1);
    EXPECT_FALSE(answer.ok);
  }
  // A dialog destroyed by its owner while it runs (the firmware's shut-down path).
  chopData = std::make_unique<AChopData>(*LcdTest::MakeSample("close-destroyed", Hits(300)));
  // Built outside the firmware's stack and given the sample and chop data directly, so reset
  // destroys it while its run is going.
  auto dialog = std::make_unique<AAutochopDialog>();
  dialog->SetSample(chopData->GetSample());
  dialog->SetChopData(chopData.get());
  dialog->StartDetection();
  EXPECT_TRUE(dialog->IsDetecting());
  dialog.reset();
  // Dispatches whatever was queued around the destroyed dialog before the fixture's teardown.
  firmware.DispatchQueued();
}

}  // namespace
