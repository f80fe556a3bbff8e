// A firmware of its own for the Volume and System modes: the process's system settings over a real
// settings file in a temporary HOME, a timer service whose ticks the test gives, a stand-in Pattern
// mode to be the parent, and the two modes registered as the program registers them.
#pragma once

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/APortTimeService.h"
#include "firmware/ASystemSettings.h"
#include "firmware/FirmwareTestDoubles.h"
#include "lcd/AImageRegistry.h"
#include "lcd/AModalDialog.h"
#include "lcd/ManualTimerSource.h"
#include "modes/sound/ASystemModeController.h"
#include "modes/sound/AVolumeModeController.h"
#include "storage/AHardwareFileManager.h"

namespace SettingsModeTesting {

class SettingsModeTest : public FirmwareTesting::FirmwareTest {
 protected:
  SettingsModeTest() : factories_(world_, {kModePattern}) {
    StartStorage();
    ASystemSettings::SetInstance(std::make_unique<ASystemSettings>());
    APortTimeService::SetInstance(
        std::make_unique<APortTimeService>(std::make_unique<LcdTest::ManualTimerSource>(clock_)));
    Modes::RegisterVolumeMode();
    Modes::RegisterSystemMode();
  }
  ~SettingsModeTest() override {
    RunQueued();
    while (AModeController* c = Firmware().GetCurrentModeController()) c->RequestClose(1);
    for (int left = 8; left > 0; --left) {
      auto* dialog = dynamic_cast<AModalDialog*>(Firmware().GetTopOwner());
      if (dialog == nullptr) break;
      dialog->Abandon();
      RunQueued();
    }
    RunQueued();
    AModeTable::RegisterFactory(kModeVolume, nullptr);
    AModeTable::RegisterFactory(kModeSystem, nullptr);
    APortTimeService::SetInstance(nullptr);
    ASystemSettings::SetInstance(nullptr);
    AHardwareFileManager::SetInstance(nullptr);
  }

  static void StartStorage() {
    AHardwareFileManager::SetInstance(std::make_unique<AHardwareFileManager>());
    AHardwareFileManager::Instance()->OpenSettingsDocument();
  }

  ASystemSettings& Settings() { return *ASystemSettings::Instance(); }

  // Pattern mode (a stand-in) as the current mode, which children attach to.
  AModeController* OpenParent() {
    Firmware().HandleModeEvent(AFirmwareEvent{kEventPatternButton});
    return Firmware().GetCurrentModeController();
  }
  // A mode button as the panel sends it, dispatched at once.
  void Press(std::uint32_t button) { Post(AFirmwareEvent{button}); }
  void Post(const AFirmwareEvent& event) {
    Firmware().PostEvent(event);
    RunQueued();
  }
  void SoftKey(int key) { Post(AFirmwareEvent{kEventSoftKey, 0, AFirmwareEvent::ParamFromInt(key)}); }
  void CursorStep(int step) { Post(AFirmwareEvent{kEventCursorStep, 0, AFirmwareEvent::ParamFromInt(step)}); }
  // A wheel step (event 45) or turn to a position (event 44).
  void Wheel(float delta, std::uint32_t type = kEventDataWheelStep, std::uint32_t flags = 0) {
    Post(AFirmwareEvent{type, 0, AFirmwareEvent::NewPlainPayload(DataInfo{0.0f, delta}), 0, flags});
  }
  // Milliseconds of the 1 ms timer, on the test thread.
  void Tick(int milliseconds) {
    for (int i = 0; i < milliseconds; ++i) {
      now_ += 1.0;
      APortTimeService::Instance()->Tick(now_);
    }
  }
  // Takes every queued event of a type off the queue without dispatching it; how many there were.
  int TakeQueued(std::uint32_t type) {
    std::vector<AFirmwareEvent> others;
    int count = 0;
    AFirmwareEvent event;
    while (Firmware().TakeQueuedEvent(event)) {
      if (event.type == type) {
        ++count;
        AFirmwareEvent::FreePayload(event);
      } else {
        others.push_back(event);
      }
    }
    for (const AFirmwareEvent& e : others) Firmware().PostEvent(e);
    return count;
  }

  juce::ScopedJuceInitialiser_GUI juce_;
  AImageRegistry registry_;
  FirmwareTesting::World world_;
  FirmwareTesting::ScopedFactories factories_;
  std::shared_ptr<LcdTest::ManualTimerSource::Clock> clock_ =
      std::make_shared<LcdTest::ManualTimerSource::Clock>();
  double now_ = 0.0;
};

}  // namespace SettingsModeTesting
