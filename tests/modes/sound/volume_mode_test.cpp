// Volume mode over the real system settings: the rows as they scroll, the wheel's steps on each kind
// of level and their texts, a dragged gauge (the only change that announces the input gain), the
// meter on the hand-driven 1 ms timer, and how the mode closes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "SettingsModeTesting.h"
#include "core/ALedManager.h"
#include "core/AMessageId.h"
#include "core/AValueTexts.h"
#include "lcd/widgets/ALcdTouch.h"
#include "support/LogCapture.h"

namespace {

using FirmwareTesting::MessageRecorder;
using SettingsModeTesting::SettingsModeTest;

class VolumeMode : public SettingsModeTest {
 protected:
  // Volume as the child of the current mode, as the Volume button opens it.
  AVolumeModeController& Open() {
    parent_ = OpenParent();
    Press(kEventVolumeButton);
    auto* volume = dynamic_cast<AVolumeModeController*>(Firmware().GetCurrentModeController());
    EXPECT_NE(volume, nullptr);
    return *volume;
  }
  AVolumeModeController* Current() {
    return dynamic_cast<AVolumeModeController*>(Firmware().GetCurrentModeController());
  }
  std::vector<std::string> Labels() {
    std::vector<std::string> labels;
    for (int row = 0; row < 3; ++row)
      labels.push_back(Current()->GetScreen().GetRow(row).GetLabel().GetText());
    return labels;
  }
  std::string Value(int row) { return Current()->GetScreen().GetRow(row).GetValue().GetText(); }
  int SelectedRow() { return Current()->GetScreen().GetRowTable().GetSelectedRow(); }
  // The lights of the two modes, registered before the modes light them.
  void RegisterLights() {
    Light("Pattern");
    volumeLight_ = &Light("Volume");
  }

  AModeController* parent_ = nullptr;
  FirmwareTesting::FakeLight* volumeLight_ = nullptr;
};

TEST_F(VolumeMode, TheVolumeButtonOpensTheInputPageOverTheCurrentMode) {
  RegisterLights();
  Open();
  AVolumeModeController* volume = Current();
  ASSERT_NE(volume, nullptr);
  EXPECT_EQ(parent_->GetChild(), volume);
  EXPECT_EQ(Firmware().GetTopScreen(), &volume->GetScreen());
  EXPECT_EQ(volume->GetScreen().GetHeader().GetTitleText(), "Edit Volumes");
  const std::vector<std::string> keys = {"Scroll Up", "Scroll Down", "", "Exit"};
  for (int key = 0; key < 4; ++key) EXPECT_EQ(volume->GetScreen().GetSoftKeyLabel(key), keys[key]) << key;
  EXPECT_THAT(Labels(), ::testing::ElementsAre("Input Gain", "Input Config", "Input Pan"));
  EXPECT_EQ(SelectedRow(), 0);
  EXPECT_EQ(volume->GetScreen().GetCaption().GetText(), "Input");
  EXPECT_TRUE(volumeLight_->IsActive());
  EXPECT_FALSE(volumeLight_->IsBlinking());
}

TEST_F(VolumeMode, TheSoftKeysScrollTheRowsOverTheSixInputLevels) {
  Open();
  struct Step {
    int key;
    std::vector<std::string> rows;
    int selected;
  };
  const std::vector<Step> steps = {
      {0, {"Input Gain", "Input Config", "Input Pan"}, 0},  // already at the top
      {1, {"Input Gain", "Input Config", "Input Pan"}, 1},
      {1, {"Input Gain", "Input Config", "Input Pan"}, 2},
      {1, {"Input Config", "Input Pan", "Input Freak Send"}, 2},
      {1, {"Input Pan", "Input Freak Send", "Input Delay Send"}, 2},
      {1, {"Input Freak Send", "Input Delay Send", "Input Verb Send"}, 2},
      {1, {"Input Freak Send", "Input Delay Send", "Input Verb Send"}, 2},  // the bottom
      {0, {"Input Freak Send", "Input Delay Send", "Input Verb Send"}, 1},
      {0, {"Input Freak Send", "Input Delay Send", "Input Verb Send"}, 0},
      {0, {"Input Pan", "Input Freak Send", "Input Delay Send"}, 0},
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SoftKey(steps[i].key);
    EXPECT_EQ(Labels(), steps[i].rows) << "step " << i;
    EXPECT_EQ(SelectedRow(), steps[i].selected) << "step " << i;
    EXPECT_EQ(Current()->GetSelectedIndex(), steps[i].selected - 3) << "step " << i;
  }
  // Rows that scrolled in show their settings' values.
  EXPECT_EQ(Value(1), "100");
}

TEST_F(VolumeMode, ACursorPositionBeyondTheRowsIsRefusedWithADebugLine) {
  Open();
  CursorStep(1);
  TestSupport::LogCapture log;
  // The cursor's absolute position 1.0 maps to index 2, which names no row.
  Post(AFirmwareEvent{kEventCursorPosition, 0, AFirmwareEvent::NewPlainPayload(1.0f)});
  EXPECT_THAT(log.Lines(), ::testing::ElementsAre(
                               "Bad index passed to AVolumeModeController::SelectPagePropertyAtIndex: 2"));
  EXPECT_EQ(SelectedRow(), 1);
  EXPECT_EQ(Current()->GetSelectedIndex(), -2);
}

TEST_F(VolumeMode, TheWheelStepsTheInputGainInWholeDecibels) {
  Open();
  Settings().SetInputGain(1.0f);
  Wheel(1.0f);
  EXPECT_NEAR(Settings().GetInputGain(), std::pow(10.0, 1.0 / 20.0), 1e-6);
  EXPECT_EQ(Value(0), "+1 dB");
  // Shift makes steps of six.
  Wheel(-1.0f, kEventDataWheelStep, AFirmwareEventFlags::kShift);
  EXPECT_EQ(Value(0), "-5 dB");
  Wheel(-100.0f, kEventDataWheelStep, AFirmwareEventFlags::kShift);
  for (int i = 0; i < 12; ++i) Wheel(-1.0f, kEventDataWheelStep, AFirmwareEventFlags::kShift);
  EXPECT_EQ(Value(0), "-60 dB");  // held at the bottom of the range
}

TEST_F(VolumeMode, AGainOfZeroIsMinusInfinityAndTheWheelLeavesItAtTheBottom) {
  const AVolumeProperty& gain = *AVolumePage::Input().Find("Input Gain");
  for (float none : {0.0f, -0.5f, std::nanf("")}) {
    Settings().SetInputGain(none);
    EXPECT_EQ(gain.GetValue(Settings()), AVolumeProperty::kMinusInfinity) << none;
    EXPECT_EQ(gain.GetValueText(Settings()), "-inf.") << none;
    EXPECT_EQ(gain.GetPosition(Settings()), 0.0f) << none;
  }
  Open();
  Settings().SetInputGain(0.0f);
  Wheel(1.0f);
  EXPECT_EQ(Value(0), "-60 dB");
  EXPECT_NEAR(Settings().GetInputGain(), 0.001, 1e-6);
}

TEST_F(VolumeMode, EachLevelShowsItsValueAndHoldsItsRange) {
  struct Case {
    const char* name;
    std::function<void(ASystemSettings&)> set;
    std::string text;
    float position;
  };
  const std::vector<Case> cases = {
      {"Input Gain", [](ASystemSettings& s) { s.SetInputGain(1.0f); }, "0 dB", 60.0f / 78.0f},
      {"Input Gain", [](ASystemSettings& s) { s.SetInputGain(8.0f); }, "+18 dB", 1.0f},
      {"Input Gain", [](ASystemSettings& s) { s.SetInputGain(1e-5f); }, "-100 dB", 0.0f},
      {"Input Gain", [](ASystemSettings& s) { s.SetInputGain(1e-6f); }, "-inf.", 0.0f},
      {"Input Config", [](ASystemSettings& s) { s.SetInputConfiguration(0); }, "Stereo", 0.0f},
      {"Input Config", [](ASystemSettings& s) { s.SetInputConfiguration(3); }, "Mono L+R", 1.0f},
      {"Input Config", [](ASystemSettings& s) { s.SetInputConfiguration(4); }, "bad value", 1.0f},
      {"Input Pan", [](ASystemSettings& s) { s.SetInputPan(-5.0f); }, "L5", 65.0f / 140.0f},
      {"Input Pan", [](ASystemSettings& s) { s.SetInputPan(0.5f); }, "0", 0.5f},
      {"Input Pan", [](ASystemSettings& s) { s.SetInputPan(70.0f); }, "R70", 1.0f},
      {"Input Freak Send", [](ASystemSettings& s) { s.SetInputFreakSend(64); }, "64", 64.0f / 127.0f},
      {"Input Verb Send", [](ASystemSettings& s) { s.SetInputVerbSend(0); }, "0", 0.0f},
  };
  for (const Case& c : cases) {
    const AVolumeProperty* property = AVolumePage::Input().Find(c.name);
    ASSERT_NE(property, nullptr) << c.name;
    c.set(Settings());
    EXPECT_EQ(property->GetValueText(Settings()), c.text) << c.name;
    EXPECT_NEAR(property->GetPosition(Settings()), c.position, 1e-6) << c.name << " " << c.text;
  }
  // The unused row's placeholder has no range: its gauge stands at 0, never at a NaN.
  const ANonVolumeProperty& none = ANonVolumeProperty::Instance();
  EXPECT_EQ(none.GetName(), "");
  EXPECT_EQ(none.GetRowIndex(), AVolumeProperty::kNoRow);
  EXPECT_EQ(none.GetPosition(Settings()), 0.0f);
  EXPECT_EQ(none.GetValueText(Settings()), "");
}

TEST_F(VolumeMode, TheWheelMovesEachKindOfLevelByItsOwnRule) {
  struct Case {
    const char* name;
    int cursorSteps;  // from the top of the page
    std::uint32_t type;
    float delta;
    std::function<void(ASystemSettings&)> before;
    std::function<float(const ASystemSettings&)> read;
    float expected;
  };
  const auto config = [](const ASystemSettings& s) { return static_cast<float>(s.GetInputConfiguration()); };
  const auto pan = [](const ASystemSettings& s) { return s.GetInputPan(); };
  const auto delay = [](const ASystemSettings& s) { return static_cast<float>(s.GetInputDelaySend()); };
  const std::vector<Case> cases = {
      {"config up", 1, kEventDataWheelStep, 1.0f, [](ASystemSettings& s) { s.SetInputConfiguration(2); },
       config, 3},
      {"config held at 3", 1, kEventDataWheelStep, 1.0f,
       [](ASystemSettings& s) { s.SetInputConfiguration(3); }, config, 3},
      {"pan steps", 2, kEventDataWheelStep, -3.0f, [](ASystemSettings& s) { s.SetInputPan(0.0f); }, pan, -3},
      {"pan held by its setter", 2, kEventDataWheelStep, 5.0f,
       [](ASystemSettings& s) { s.SetInputPan(68.0f); }, pan, 70},
      // A turn to a position moves by a fraction of the range, at least one step.
      {"pan fraction", 2, kEventDataWheelPosition, 0.0001f, [](ASystemSettings& s) { s.SetInputPan(0.0f); },
       pan, 1},
      {"send fraction", 4, kEventDataWheelPosition, 0.5f, [](ASystemSettings& s) { s.SetInputDelaySend(0); },
       delay, 64},
      {"send step", 4, kEventDataWheelStep, -7.0f, [](ASystemSettings& s) { s.SetInputDelaySend(100); },
       delay, 93},
  };
  for (const Case& c : cases) {
    Open();
    for (int i = 0; i < c.cursorSteps; ++i) CursorStep(1);
    c.before(Settings());
    Wheel(c.delta, c.type);
    EXPECT_FLOAT_EQ(c.read(Settings()), c.expected) << c.name;
    SoftKey(3);
    ASSERT_EQ(parent_->GetChild(), nullptr) << c.name;
    parent_->RequestClose(1);
    RunQueued();
  }
}

TEST_F(VolumeMode, OnlyAGaugeMovedOnTheLcdAnnouncesTheInputGain) {
  Open();
  Settings().SetInputGain(1.0f);
  MessageRecorder messages({kMessageVolumePageChanged});
  Wheel(1.0f);
  EXPECT_EQ(messages.Count(kMessageVolumePageChanged), 0);

  // A press on the middle of the gain row's gauge, as the LCD component hands it on (GUI thread).
  const AScreenGauge& gauge = Current()->GetScreen().GetRow(0).GetGauge();
  const ALcdRect bounds = gauge.GetBounds();
  ALcdTouch touch(Firmware());
  touch.MouseDown({bounds.x + bounds.width / 2, bounds.y + bounds.height / 2});
  touch.MouseUp({bounds.x + bounds.width / 2, bounds.y + bounds.height / 2});
  // Nothing changes until the firmware thread takes the move.
  EXPECT_EQ(Value(0), "+1 dB");
  RunQueued();
  EXPECT_EQ(messages.Count(kMessageVolumePageChanged), 1);
  // Half way along the gauge is half way between -60 and +18 dB.
  const int level = AVolumePage::Input().Find("Input Gain")->GetValue(Settings());
  EXPECT_NEAR(level, -21, 3);
  EXPECT_EQ(Value(0), FormatVolumeDecibels(level));

  // Another row's gauge changes its own setting and announces nothing.
  messages.Clear();
  Settings().SetInputFreakSend(0);
  // Two gauges moved before the firmware thread comes round: both moves count.
  Current()->HandleScreenControl(1.0f, 0.5f, "Input Pan");
  Current()->HandleScreenControl(0.5f, 0.5f, "Input Freak Send");
  Current()->HandleScreenControl(0.5f, 0.0f, "No Such Row");
  RunQueued();
  EXPECT_FLOAT_EQ(Settings().GetInputPan(), 70.0f);
  EXPECT_EQ(Settings().GetInputFreakSend(), 64);
  EXPECT_EQ(Value(2), "R70");
  EXPECT_EQ(messages.Count(kMessageVolumePageChanged), 0);
}

TEST_F(VolumeMode, TheMeterFollowsTheEngineEveryTenthOfASecondThroughTheFirmwareThread) {
  parent_ = OpenParent();
  // The gain that stands at a fraction of the Input page's meter range, -60..-9 dB.
  const auto at = [](float fraction) {
    return static_cast<float>(std::pow(10.0, (-60.0 + 51.0 * fraction) / 20.0));
  };
  AVolumeModeController::Levels engine{at(0.25f), at(0.5f), at(0.75f), at(1.0f)};
  int reads = 0;
  auto* volume = new AVolumeModeController(parent_, [&] {
    ++reads;
    return engine;
  });
  ASSERT_TRUE(parent_->AttachChild(volume));
  RunQueued();
  const ALevelMeter& meter = volume->GetScreen().GetMeter();
  EXPECT_EQ(meter.GetLeftLevel(), 0.0f);

  Tick(99);
  EXPECT_EQ(reads, 0);
  EXPECT_EQ(Firmware().GetQueuedEventCount(), 0u);
  Tick(1);
  EXPECT_EQ(reads, 1);
  EXPECT_EQ(Firmware().GetQueuedEventCount(), 1u);
  // The timer thread never wrote the page: the levels arrive with the refresh it posted.
  EXPECT_EQ(meter.GetLeftLevel(), 0.0f);
  RunQueued();
  EXPECT_NEAR(meter.GetLeftLevel(), 0.25f, 1e-4);
  EXPECT_NEAR(meter.GetRightLevel(), 0.5f, 1e-4);
  EXPECT_NEAR(meter.GetLeftPeak(), 0.75f, 1e-4);
  EXPECT_NEAR(meter.GetRightPeak(), 1.0f, 1e-4);

  engine = {at(0.1f), at(0.1f), at(0.2f), at(0.2f)};
  Tick(100);
  RunQueued();
  EXPECT_EQ(reads, 2);
  EXPECT_NEAR(meter.GetLeftLevel(), 0.1f, 1e-4);

  // Closed, the mode reads no more.
  SoftKey(3);
  EXPECT_FALSE(APortTimeService::Instance()->HasClient(volume));
  Tick(300);
  EXPECT_EQ(reads, 2);
}

TEST_F(VolumeMode, ExitAndAuditionCloseTheModeAndOtherEventsGoToTheParent) {
  for (std::uint32_t closing :
       {static_cast<std::uint32_t>(kEventSoftKey), static_cast<std::uint32_t>(kEventAudition)}) {
    RegisterLights();
    AVolumeModeController& volume = Open();
    // Not taken: the parent below handles what Volume mode does not.
    EXPECT_FALSE(volume.HandleControlEvent(AFirmwareEvent{kEventPlay}));
    EXPECT_FALSE(volume.HandleControlEvent(AFirmwareEvent{kEventRefresh}));
    EXPECT_TRUE(volume.HandleControlEvent(AFirmwareEvent{kEventSoftKey, 0, AFirmwareEvent::ParamFromInt(2)}));
    if (closing == kEventSoftKey) {
      SoftKey(3);
    } else {
      Post(AFirmwareEvent{kEventAudition});
    }
    EXPECT_EQ(parent_->GetChild(), nullptr) << closing;
    EXPECT_EQ(Firmware().GetCurrentModeController(), parent_) << closing;
    EXPECT_FALSE(volumeLight_->IsActive()) << closing;
    parent_->RequestClose(1);
    RunQueued();
  }
}

TEST_F(VolumeMode, WithoutAModeOpenVolumeStandsAloneAndClosesItself) {
  Press(kEventVolumeButton);
  ASSERT_NE(Current(), nullptr);
  EXPECT_EQ(Current()->GetParent(), nullptr);
  SoftKey(3);
  EXPECT_EQ(Firmware().GetCurrentModeController(), nullptr);
  EXPECT_EQ(Firmware().GetTopScreen(), nullptr);
}

}  // namespace
