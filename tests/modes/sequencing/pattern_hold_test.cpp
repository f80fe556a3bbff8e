// Pad HOLD in Pattern mode as the program runs it: the panel's pads on their own thread, the HOLD
// and roll keys through the firmware thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include "FactoryFirmwareTest.h"
#include "core/ALedManager.h"
#include "firmware/AFirmware.h"
#include "firmware/AMidiInput.h"
#include "modes/sequencing/AHoldStateHelper.h"

namespace {

using TestSupport::WaitFor;

class PatternHold : public SequencingTesting::FactoryFirmwareTest {
 protected:
  // A pad as the panel sends it, handled on the calling thread.
  void Pad(std::uint16_t pad, std::uint16_t velocity, std::uint32_t type) {
    AFirmwareEvent event{type, 0, AFirmwareEvent::NewPlainPayload(PadInfo{pad, velocity}), 0, 0};
    if (!firmware_->SendRealtimeEvent(event)) AFirmwareEvent::FreePayload(event);
  }
  // One repeat of a rolling pad, as the roll sends it: its note off and note on, flagged as a repeat.
  void Repeat(std::uint32_t note) {
    for (const std::uint32_t type : {kEventNoteOff, kEventNoteOn}) {
      const AMidiPayload record{kPadStatus, note, 100, 0, 0};
      AFirmwareEvent event{type, 0, AFirmwareEvent::NewPlainPayload(record), 0, kRepeatFlag};
      if (!firmware_->SendRealtimeEvent(event)) AFirmwareEvent::FreePayload(event);
    }
  }
  // The start mode on the factory pattern, loaded (a pad on a pattern not loaded yet only asks for
  // it to load), with the roll on: every pad takes part in HOLD.
  APatternModeController* StartRolling() {
    OpenStartMode({AHoldStateHelper::kHoldLed});
    if (HasFatalFailure() || !Settled()) return nullptr;
    APatternModeController* controller = Controller();
    if (!WaitFor([&] { return controller->GetCurrentPattern()->IsLoaded(); })) return nullptr;
    Post(kEventKey8Down);
    return WaitFor([&] { return controller->IsRollEnabled(); }) ? controller : nullptr;
  }
  static constexpr std::uint32_t kPadStatus = 0xFFFF;
  static constexpr std::uint32_t kRepeatFlag = 0x8;
};

// A pad held down while it rolls is still down for HOLD after the roll has repeated it: 9 latches
// it, and 9 again (no pad down) turns HOLD off.
TEST_F(PatternHold, HoldLatchesAPadThatHasRolledForAWhile) {
  ASSERT_NE(StartRolling(), nullptr);
  Pad(0, 100, kEventPadDown);
  Repeat(0);
  Repeat(0);
  Post(kEventKey9Down);
  EXPECT_TRUE(WaitFor([&] { return LightLit(AHoldStateHelper::kHoldLed); })) << "HOLD latched nothing";
  Pad(0, 0, kEventPadUp);
  Post(kEventKey8Up);
  Post(kEventKey9Down);
  EXPECT_TRUE(WaitFor([&] { return !LightLit(AHoldStateHelper::kHoldLed); })) << "HOLD stayed on";
  EXPECT_TRUE(Settled());
}

// HOLD off clears the latches on the firmware thread; the pads go on being played from the panel's
// thread, which needs the controller's lock for each press. A press that cannot get the lock in
// the patience means HOLD off kept it: the test then ends the process rather than hang on it.
TEST_F(PatternHold, AfterHoldOffThePadsPlayFromThePanelsThreadAgain) {
  APatternModeController* controller = StartRolling();
  ASSERT_NE(controller, nullptr);

  // A pad held down while rolling is latched by HOLD and keeps sounding after it is let go.
  Pad(0, 100, kEventPadDown);
  Post(kEventKey9Down);
  ASSERT_TRUE(WaitFor([&] { return LightLit(AHoldStateHelper::kHoldLed); })) << "HOLD latched the pad";
  Pad(0, 0, kEventPadUp);
  Post(kEventKey8Up);
  ASSERT_TRUE(WaitFor([&] { return !controller->IsRollEnabled(); }));

  // HOLD off.
  Post(kEventKey9Down);
  ASSERT_TRUE(WaitFor([&] { return !LightLit(AHoldStateHelper::kHoldLed); })) << "the latch is gone";

  std::promise<void> pressed;
  std::future<void> done = pressed.get_future();
  std::thread panel([&] {
    for (std::uint16_t pad = 0; pad < 3; ++pad) {
      Pad(pad, 90, kEventPadDown);
      Pad(pad, 0, kEventPadUp);
    }
    pressed.set_value();
  });
  if (done.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << "a pad pressed after HOLD off waits for the pattern controller's lock";
    std::fflush(stdout);
    std::_Exit(EXIT_FAILURE);
  }
  panel.join();
  EXPECT_TRUE(Settled()) << "the firmware thread goes on too";
  EXPECT_FALSE(LightLit(AHoldStateHelper::kHoldLed));
}

// A pad light that, once armed, holds the next call into it until the test opens it (or the patience
// runs out): the panel's lights being switched slowly, as a test can make them.
class GateLight : public ABlinkable {
 public:
  static constexpr std::chrono::seconds kPatience{3};

  void Arm() {
    const std::lock_guard<std::mutex> lock(mutex_);
    armed_ = true;
    entered_ = opened_ = gaveUp_ = false;
  }
  // Whether a call came into the armed light.
  bool WaitEntered() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, TestSupport::kThreadWaitTimeout, [this] { return entered_; });
  }
  // Lets the held call go on; false when it had already stopped waiting.
  bool Open() {
    const std::lock_guard<std::mutex> lock(mutex_);
    opened_ = true;
    changed_.notify_all();
    return !gaveUp_;
  }

  void SetLit(bool on, int) override {
    Hold();
    lit_ = on;
  }
  void StopFlash() override { Hold(); }
  bool IsActive() const override { return lit_; }
  void StartBlinkTimer(int) override { Hold(); }

 private:
  void Hold() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!armed_) return;
    armed_ = false;
    entered_ = true;
    changed_.notify_all();
    gaveUp_ = !changed_.wait_for(lock, kPatience, [this] { return opened_; });
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  bool armed_ = false, entered_ = false, opened_ = false, gaveUp_ = false;
  std::atomic<bool> lit_{false};
};

// The gate light stands for "pad0" while the test runs (the registry must not call it afterwards).
class GateLightRegistration {
 public:
  explicit GateLightRegistration(GateLight& light) : light_(light) {
    ALedManager::Instance()->RegisterLed("pad0", &light_);
  }
  ~GateLightRegistration() {
    if (ALedManager* leds = ALedManager::Instance()) leds->UnregisterLed(&light_);
  }
  GateLightRegistration(const GateLightRegistration&) = delete;
  GateLightRegistration& operator=(const GateLightRegistration&) = delete;

 private:
  GateLight& light_;
};

// HOLD off gives the controller's lock back before the pad lights are switched: a pad pressed on the
// panel's thread while the lights are still being switched plays at once. Other threads switch lights
// under the controller's lock as well (a played note's flash, the track light's timer), and one of
// them caught behind the held light keeps the lock for as long: the press is tried on a few HOLD
// offs. Kept across the switching, the lock holds up the press every time.
TEST_F(PatternHold, APadPlaysWhileHoldOffIsStillSwitchingThePadLights) {
  APatternModeController* controller = StartRolling();
  ASSERT_NE(controller, nullptr);
  Post(kEventKey8Up);
  ASSERT_TRUE(WaitFor([&] { return !controller->IsRollEnabled(); }));
  GateLight gate;
  const GateLightRegistration registration(gate);

  bool playedInTime = false;
  for (int attempt = 0; attempt < 3 && !playedInTime; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt + 1));
    // A rolling pad of bank 1 latched by HOLD; then bank 2, whose pads the flashes of that pad's
    // notes do not light.
    Post(kEventKey8Down);
    ASSERT_TRUE(WaitFor([&] { return controller->IsRollEnabled(); }));
    Pad(1, 100, kEventPadDown);
    Post(kEventKey9Down);
    ASSERT_TRUE(WaitFor([&] { return LightLit(AHoldStateHelper::kHoldLed); })) << "HOLD latched the pad";
    Pad(1, 0, kEventPadUp);
    Post(kEventKey8Up);
    Post(kEventBankUp);
    ASSERT_TRUE(Settled());
    ASSERT_EQ(controller->GetBank(), 1);

    gate.Arm();
    Post(kEventKey9Down);  // HOLD off
    ASSERT_TRUE(gate.WaitEntered()) << "HOLD off switched no pad light";
    Pad(0, 90, kEventPadDown);  // returns once the press has played
    playedInTime = gate.Open();

    ASSERT_TRUE(WaitFor([&] { return !LightLit(AHoldStateHelper::kHoldLed); })) << "HOLD stayed on";
    Pad(0, 0, kEventPadUp);
    Post(kEventBankDown);
    ASSERT_TRUE(Settled());
  }
  EXPECT_TRUE(playedInTime) << "a pad pressed while HOLD off switched the pad lights waited for them";
}

}  // namespace
