// The program's start for the sequencing modes' tests: a firmware of its own on a private HOME with
// the build's factory content and the fake driver, the start mode (Pattern) opened on the first
// factory pattern, and a quit as the program does it.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "core/ALedManager.h"
#include "firmware/AEngineFacadeLinks.h"
#include "firmware/AFirmware.h"
#include "firmware/AModeTable.h"
#include "firmware/FirmwareTestDoubles.h"
#include "engine/audio/CoreFacade.h"
#include "engine/sound/Preferences.h"
#include "lcd/AConfirmationScreen.h"
#include "lcd/screens/ACategorizedSaveScreen.h"
#include "lcd/screens/APatternScreen.h"
#include "lcd/screens/ASaveLocationMixin.h"
#include "modes/sequencing/APatternModeController.h"
#include "modes/sequencing/ASequencingModes.h"
#include "support/TestSupport.h"

namespace SequencingTesting {

// The flags of a pad press made while the Mute or the Delete button is held.
inline constexpr std::uint32_t kMuteHeldFlag = 0x10;
inline constexpr std::uint32_t kDeleteHeldFlag = 0x100;

class FactoryFirmwareTest : public ::testing::Test {
 protected:
  FactoryFirmwareTest()
      : home_("HOME", (temp_ / "home").string()),
        xdgConfig_("XDG_CONFIG_HOME", (temp_ / "home/.config").string()),
        install_("TAMBORO_INSTALL_DIR", TAMBORO_RUNTIME_DIR) {
    std::filesystem::create_directories(temp_ / "home");
    // The standalone program (as it says before its firmware starts), on the fake driver.
    Core::SetStandalone();
    SoundCore::Preferences::Instance().audioDriverName = "Fake";
    AModeTable::RegisterFactory(kModePattern, nullptr);
    Modes::RegisterSequencingModes();
  }
  ~FactoryFirmwareTest() override {
    StopFirmware();
    for (int mode : {kModePattern, kModeJamm, kModeExport}) AModeTable::RegisterFactory(mode, nullptr);
    ALedManager::SetInstance(nullptr);
  }

  // Starts the firmware and opens the start mode, as the front panel does once its window exists,
  // until the pattern controller has its pattern. The named lights are registered as soon as the
  // light registry exists. AfterInit runs once every service has started and before the firmware
  // thread handles any event: a first run (every start on a fresh HOME) posts its start mode during
  // the start-up, and the thread takes it as soon as it runs, reading the packs into the file lists
  // and the last pattern from the settings. What AfterInit writes must be there by then.
  void OpenStartMode(const std::vector<std::string>& lights = {}) {
    firmware_ = std::make_unique<AFirmware>();
    ConnectEngineFacade(firmware_->Links());
    quits_ = 0;
    firmware_->Links().quitApplication = [this] { ++quits_; };
    afterInitRan_ = false;
    firmware_->SetServiceTrace([this, lights](const std::string& service, bool created) {
      if (!created) return;
      if (service == "LED registry") {
        for (const std::string& name : lights) {
          auto light = std::make_unique<FirmwareTesting::FakeLight>();
          ALedManager::Instance()->RegisterLed(name, light.get());
          lights_[name] = std::move(light);
        }
      } else if (service == "devices") {  // the last step before the firmware thread starts
        afterInitRan_ = true;
        EXPECT_FALSE(firmware_->IsFirmwareThreadRunning())
            << "AfterInit ran after the firmware thread started";
        AfterInit();
      }
    });
    ASSERT_TRUE(firmware_->Init()) << firmware_->GetStartUpFailure();
    ASSERT_TRUE(afterInitRan_) << "the start-up no longer reports its devices step";
    if (HasFatalFailure()) return;  // an assertion of AfterInit
    firmware_->EnterStartMode();
    ASSERT_TRUE(WaitOnFirmwareThread(
        [this] { return Controller() != nullptr && Controller()->GetCurrentPattern() != nullptr; }));
  }
  virtual void AfterInit() {}

  // The firmware thread handles events in order: once a roll key posted now reaches the pattern
  // controller, everything posted before it is done. A wait screen of the start (loading a kit's
  // samples) swallows the keys posted while it shows, as on the device: the key is pressed again.
  virtual bool Settled() {
    // While an event swaps the controller's screens (Edit, Audition), no screen of it is on the
    // stack for a moment and the current mode reads as none.
    APatternModeController* controller = nullptr;
    if (!TestSupport::WaitFor([&] { return (controller = Controller()) != nullptr; })) return false;
    bool rolled = false;
    for (int attempt = 0; attempt < 50 && !rolled; ++attempt) {
      Post(kEventKey8Down);
      rolled = TestSupport::WaitFor([controller] { return controller->IsRollEnabled(); },
                                    std::chrono::milliseconds(200));
    }
    if (!rolled) return false;
    Post(kEventKey8Up);
    return TestSupport::WaitFor([this, controller] {
      return !controller->IsRollEnabled() && firmware_->GetQueuedEventCount() == 0 &&
             firmware_->GetTopScreen() == controller->GetCurrentScreen();
    });
  }

  // Runs `read` on the firmware thread between two events and gives back what it returned (nothing
  // when the firmware thread did not come to it in time). Screens, patterns and the controllers are
  // built and replaced there: a test reads them there, or after Settled() while nothing else runs.
  template <typename Read>
  std::optional<std::invoke_result_t<Read&>> OnFirmwareThread(Read read) {
    std::optional<std::invoke_result_t<Read&>> result;
    if (!firmware_ || !firmwareCall_.Run(*firmware_, [&] { result = read(); })) return std::nullopt;
    return result;
  }
  // Waits until the condition, read on the firmware thread, holds.
  bool WaitOnFirmwareThread(const std::function<bool()>& condition,
                            std::chrono::milliseconds timeout = TestSupport::kThreadWaitTimeout) {
    return TestSupport::WaitFor([&] { return OnFirmwareThread(condition).value_or(false); }, timeout);
  }

  // Waits for the queue only (a dialog on top takes the roll key).
  bool Drained() {
    return TestSupport::WaitFor([this] { return firmware_->GetQueuedEventCount() == 0; });
  }

  // Quits as the program does: the state is saved and the modes close (forced: no save question).
  // Alerts and name screens still up are answered first, unless the test says otherwise.
  void StopFirmware() {
    if (!firmware_) return;
    for (int screen = 0; screen < 10 && answerDialogsAtQuit_; ++screen) {
      AScreen* top = firmware_->GetTopScreen();
      if (auto* alert = dynamic_cast<AConfirmationScreen*>(top)) {
        Post(kEventSoftKey, static_cast<std::int32_t>(AnswerKey(*alert)));
      } else if (dynamic_cast<ACategorizedSaveScreen*>(top) != nullptr) {
        Post(kEventSoftKey, ASaveLocationMixin::kCancelKey);
      } else {
        break;
      }
      Drained();
    }
    firmware_->RequestShutdown(1);
    EXPECT_TRUE(TestSupport::WaitFor([this] { return quits_.load() > 0; }));
    firmware_->Shutdown();
    firmware_.reset();
    lights_.clear();
  }
  // The key that answers an alert still up at the quit.
  virtual unsigned AnswerKey(const AConfirmationScreen&) { return AConfirmationScreen::kYesKey; }

  APatternModeController* Controller() {
    if (!firmware_ || firmware_->GetCurrentModeId() != kModePattern) return nullptr;
    return dynamic_cast<APatternModeController*>(firmware_->GetCurrentModeController());
  }

  void Post(std::uint32_t type, std::int32_t param = 0, std::uint32_t flags = 0) {
    AFirmwareEvent event;
    event.type = type;
    event.param = AFirmwareEvent::ParamFromInt(param);
    event.flags = flags;
    firmware_->PostEvent(event);
  }
  // Posts the event and waits until the firmware thread has handled it.
  void Press(std::uint32_t type, std::int32_t param = 0, std::uint32_t flags = 0) {
    Post(type, param, flags);
    ASSERT_TRUE(Settled());
  }

  bool LightLit(const std::string& name) { return lights_.count(name) != 0 && lights_[name]->IsActive(); }

  TestSupport::TempDir temp_;
  std::unique_ptr<AFirmware> firmware_;
  std::atomic<int> quits_{0};
  bool answerDialogsAtQuit_ = true;

 private:
  bool afterInitRan_ = false;
  TestSupport::ScopedEnv home_;
  TestSupport::ScopedEnv xdgConfig_;
  TestSupport::ScopedEnv install_;
  std::map<std::string, std::unique_ptr<FirmwareTesting::FakeLight>> lights_;
  FirmwareTesting::FirmwareThreadCall firmwareCall_;
};

}  // namespace SequencingTesting
