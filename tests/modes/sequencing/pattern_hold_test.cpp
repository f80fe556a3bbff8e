// Pad HOLD in Pattern mode as the program runs it: the panel's pads on their own thread, the HOLD
// and roll keys through the firmware thread.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

#include "FactoryFirmwareTest.h"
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

}  // namespace
