// System mode over the real system settings and settings file: the rows as the cursor scrolls them,
// wheel changes that apply at once, the settings file written when the mode is left, the soft keys,
// and that no event reaches the modes below.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SettingsModeTesting.h"
#include "lcd/screens/AAboutScreen.h"

namespace {

using SettingsModeTesting::SettingsModeTest;

// Fixture that opens System mode as the child of the parent mode and reads it back through
// whichever controller is current, so every helper follows the mode after it scrolls or closes.
class SystemMode : public SettingsModeTest {
 protected:
  // The System light is registered before the button press so the test can later see the mode
  // light it. parent_ is kept so tests can check the child link and close the parent at the end of
  // a pass.
  ASystemModeController& Open() {
    Light("System");
    parent_ = OpenParent();
    Press(kEventSystemButton);
    auto* system = Current();
    EXPECT_NE(system, nullptr);
    return *system;
  }
  // Null whenever the current controller is not System mode, for example after leaving it, so
  // helpers that chain through it need the mode still open.
  ASystemModeController* Current() {
    return dynamic_cast<ASystemModeController*>(Firmware().GetCurrentModeController());
  }
  // Reads the six visible rows by their place on screen, not by their setting, so the result
  // changes as the list scrolls.
  std::vector<std::string> Labels() {
    std::vector<std::string> labels;
    for (int row = 0; row < 6; ++row)
      labels.push_back(Current()->GetScreen().GetRow(row).GetLabel().GetText());
    return labels;
  }
  std::string Value(int row) { return Current()->GetScreen().GetRow(row).GetValue().GetText(); }
  int SelectedRow() { return Current()->GetScreen().GetRowTable().GetSelectedRow(); }
  // Moves the cursor onto the row of that setting: down the list, else up.
  void SelectSetting(const std::string& name) {
    // Tries up to twelve moves downward and then up to twelve upward, comparing the label of the
    // selected visible row each time. The list holds ten settings and the cursor stops at either
    // end, so extra steps do no harm. Whatever the start, one of the two passes reaches any
    // setting in the list.
    for (int step : {1, -1}) {
      for (int moves = 0; moves < 12; ++moves) {
        if (Labels()[static_cast<std::size_t>(SelectedRow())] == name) return;
        CursorStep(step);
      }
    }
    // Records the failure without stopping the test, which then carries on from wherever the
    // cursor stopped.
    ADD_FAILURE() << name << " not reached";
  }

  AModeController* parent_ = nullptr;
};

TEST_F(SystemMode, TheSystemButtonShowsTheFirstSixSettingsWithTheFirstSelected) {
  Open();
  ASystemModeController* system = Current();
  ASSERT_NE(system, nullptr);
  EXPECT_EQ(parent_->GetChild(), system);
  EXPECT_EQ(Firmware().GetTopScreen(), &system->GetScreen());
  EXPECT_THAT(Labels(), ::testing::ElementsAre("Receive Multi-Timbral ", "MIDI In Channel", "MIDI Root Note",
                                               "Send Clock", "Slave To MIDI Clock", "Latency"));
  EXPECT_EQ(Value(1), "Omni");
  EXPECT_EQ(SelectedRow(), 0);
  // With six rows shown and row 0 selected, the controller reports -6, which is the selected row
  // minus the number of visible rows.
  EXPECT_EQ(system->GetSelectedIndex(), -6);
  // Only About and Exit carry labels. Every key is disabled and label only, yet the later tests
  // show that About and Exit still act on soft-key events.
  const std::vector<std::string> keys = {"About", "", "", "Exit"};
  for (unsigned key = 0; key < 4; ++key) {
    const AScreenButton* button = system->GetScreen().GetSoftKey(key);
    EXPECT_EQ(system->GetScreen().GetSoftKeyLabel(static_cast<int>(key)), keys[key]);
    EXPECT_FALSE(button->IsEnabled()) << key;
    EXPECT_TRUE(button->IsLabelOnly()) << key;
    EXPECT_EQ(button->GetDialValue(), 0.0f) << key;
  }
  EXPECT_TRUE(Light("System").IsActive());
  EXPECT_FALSE(Light("System").IsBlinking());
  EXPECT_FALSE(system->CanHostChildMode(kModeVolume));
  EXPECT_FALSE(system->CanHostChildMode(kModeBrowse));
}

TEST_F(SystemMode, TheCursorScrollsOnePropertyAtATimeDownToBeatIndicator) {
  Open();
  struct Step {
    int step;
    const char* first;
    const char* last;
    int selected;
  };
  // The first five downward steps move the selection within the first six rows. After that, each
  // step scrolls the window by one while the selection stays on row 5. Beat Indicator is the tenth
  // setting, so the next step down changes nothing, and a step up only moves the selection to row
  // 4.
  const std::vector<Step> steps = {
      {-1, "Receive Multi-Timbral ", "Latency", 0},  // already at the top
      {1, "Receive Multi-Timbral ", "Latency", 1},      {1, "Receive Multi-Timbral ", "Latency", 2},
      {1, "Receive Multi-Timbral ", "Latency", 3},      {1, "Receive Multi-Timbral ", "Latency", 4},
      {1, "Receive Multi-Timbral ", "Latency", 5},      {1, "MIDI In Channel", "New Pattern PPQ", 5},
      {1, "MIDI Root Note", "Pitch Bend Range", 5},     {1, "Send Clock", "Pitch Bend Mode", 5},
      {1, "Slave To MIDI Clock", "Beat Indicator", 5},  {1, "Slave To MIDI Clock", "Beat Indicator", 5},
      {-1, "Slave To MIDI Clock", "Beat Indicator", 4},
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    CursorStep(steps[i].step);
    EXPECT_EQ(Labels().front(), steps[i].first) << "step " << i;
    EXPECT_EQ(Labels().back(), steps[i].last) << "step " << i;
    EXPECT_EQ(SelectedRow(), steps[i].selected) << "step " << i;
  }
  // An offset of 4 puts the fifth setting at the top: 4 + 6 = 10 settings in all.
  EXPECT_EQ(Current()->GetScrollOffset(), 4);
  EXPECT_EQ(Value(5), "Off");
  // Up past the first visible row scrolls back.
  for (int i = 0; i < 5; ++i) CursorStep(-1);
  EXPECT_EQ(Labels().front(), "Send Clock");
  EXPECT_EQ(SelectedRow(), 0);
}

TEST_F(SystemMode, TheWheelChangesTheSelectedSettingAtOnceAndItsRowFollows) {
  Open();
  SelectSetting("Beat Indicator");
  // The default of 2 is a precondition both for the three downward steps below and for the loop in
  // the leaving test.
  ASSERT_EQ(Settings().GetBeatIndicator(), 2);
  Wheel(-1.0f);
  EXPECT_EQ(Settings().GetBeatIndicator(), 1);
  EXPECT_EQ(Value(SelectedRow()), "Tempo");
  Wheel(-1.0f);
  Wheel(-1.0f);
  EXPECT_EQ(Settings().GetBeatIndicator(), 0);  // held at the first choice
  EXPECT_EQ(Value(SelectedRow()), "Play");

  SelectSetting("Pitch Bend Range");
  // The Shift flag makes a single step move by twelve.
  Wheel(1.0f, kEventDataWheelStep, AFirmwareEventFlags::kShift);  // twelve at a time
  EXPECT_EQ(Settings().GetPitchBendRange(), 24);
  EXPECT_EQ(Value(SelectedRow()), "24");
}

TEST_F(SystemMode, LeavingWritesTheSettingsFile) {
  for (std::uint32_t leave :
       {static_cast<std::uint32_t>(kEventSoftKey), static_cast<std::uint32_t>(kEventAudition)}) {
    Open();
    SelectSetting("Beat Indicator");
    // Each way of leaving writes a different value, so the second pass cannot pass on the file the
    // first pass wrote.
    const int chosen = leave == kEventSoftKey ? 1 : 0;
    while (Settings().GetBeatIndicator() > chosen) Wheel(-1.0f);
    if (leave == kEventSoftKey) {
      SoftKey(ASystemModeController::kExitKey);
    } else {
      Post(AFirmwareEvent{kEventAudition});
    }
    EXPECT_EQ(Firmware().GetCurrentModeController(), parent_) << leave;
    EXPECT_EQ(parent_->GetChild(), nullptr) << leave;
    EXPECT_FALSE(Light("System").IsActive()) << leave;

    // Read back from the file by a storage and settings that start afresh.
    AHardwareFileManager::SetInstance(nullptr);
    StartStorage();
    ASystemSettings fromFile;
    EXPECT_EQ(fromFile.GetBeatIndicator(), chosen) << leave;
    // Restores the default so the next pass's wheel loop has room to move, then closes the parent;
    // RunQueued carries out the queued close.
    Settings().SetBeatIndicator(2);
    parent_->RequestClose(1);
    RunQueued();
  }
}

TEST_F(SystemMode, AboutShowsTheAboutPageAndTheUnlabelledKeysDoNothing) {
  Open();
  SoftKey(1);
  SoftKey(2);
  EXPECT_EQ(Firmware().GetTopScreen(), &Current()->GetScreen());
  SoftKey(ASystemModeController::kAboutKey);
  auto* about = dynamic_cast<AAboutScreen*>(Firmware().GetTopScreen());
  ASSERT_NE(about, nullptr);
  // Soft key 3 on the about page is its OK, which brings System mode's own screen back to the top.
  SoftKey(3);  // the about page's "OK"
  EXPECT_NE(Current(), nullptr);
  EXPECT_EQ(Firmware().GetTopScreen(), &Current()->GetScreen());
}

TEST_F(SystemMode, EveryEventIsTakenSoNothingReachesTheModeBelow) {
  ASystemModeController& system = Open();
  const std::vector<AFirmwareEvent> events = {
      AFirmwareEvent{kEventPlay},
      AFirmwareEvent{kEventKeyPress, 0, static_cast<std::uintptr_t>(' ')},
      AFirmwareEvent{kEventLcdTap, 0, AFirmwareEvent::ParamFromInt(-3)},
      AFirmwareEvent{kEventLcdTap, 0, AFirmwareEvent::ParamFromInt(3)},
      AFirmwareEvent{kEventKeyboardStateChanged},
      AFirmwareEvent{kEventPadDown, 0, AFirmwareEvent::NewPlainPayload(PadInfo{3, 100})},
      AFirmwareEvent{kEventMasterLevel, 0, AFirmwareEvent::NewPlainPayload(0.5f)},
      AFirmwareEvent{kEventSave},
      AFirmwareEvent{kEventRefresh},
      AFirmwareEvent{kEventCursorButton},
      AFirmwareEvent{kEventDataButton},
  };
  // Each event in the list, including taps, keys and a pad press, is taken and returns true.
  for (const AFirmwareEvent& event : events) EXPECT_TRUE(system.HandleEvent(event)) << event.type;
  // Neither a tap nor a key did anything: the first row is still selected and nothing was posted.
  EXPECT_EQ(SelectedRow(), 0);
  EXPECT_EQ(Firmware().GetQueuedEventCount(), 0u);
  // The news that a controller left is for the firmware, which may be waiting for it.
  EXPECT_FALSE(system.HandleEvent(AFirmwareEvent{kEventModeControllerLeft}));
}

TEST_F(SystemMode, TheDocumentFlowsAreNeverReachedForTheSettings) {
  ASystemModeController& system = Open();
  EXPECT_EQ(system.GetCurrentObject(), nullptr);
  EXPECT_EQ(system.GetSavePromptText(), "");
  EXPECT_THROW(system.CopyObject(&Settings()), AImplementationException);
  EXPECT_THROW(system.ObjectIsDirty(&Settings()), AImplementationException);
  // A null object is not dirty and throws nothing, unlike the settings object above.
  EXPECT_FALSE(system.ObjectIsDirty(nullptr));
}

}  // namespace
