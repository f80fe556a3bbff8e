// Facts about the input every mode shares: the data wheel's index and step scaling, the cursor,
// and the computer keyboard played as the device.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "FirmwareTestDoubles.h"
#include "core/AProperty.h"
#include "firmware/AComputerKeyboard.h"

namespace {

using FirmwareTesting::ControllerOptions;
using FirmwareTesting::TestController;
using FirmwareTesting::World;

TEST(DataWheel, IndexFromThePayload) {
  struct Case {
    int current, count;
    DataInfo info;
    bool relative, wrap;
    int expected;
  };
  // Absolute mode takes absolute × count, truncated and held to the last row. Relative mode adds
  // the delta truncated toward zero, then wraps modulo count or clamps to 0 .. count − 1. A count
  // of 0 gives −1, and a NaN step leaves the row unchanged.
  const std::vector<Case> cases = {
      {0, 0, {0.5f, 1.0f}, true, true, -1},   // no rows
      {0, 8, {1.0f, 0.0f}, false, false, 7},  // the end of the wheel is the last row
      {0, 8, {0.0f, 0.0f}, false, false, 0},  // -0.008 truncates to 0
      {0, 8, {0.5f, 0.0f}, false, true, 3},   // 0.499 x 8
      {0, 5, {0.0f, -1.0f}, true, true, 4},   // one step back from the first row wraps
      {0, 5, {0.0f, -1.0f}, true, false, 0},  // or stays
      {4, 5, {0.0f, 1.0f}, true, true, 0},   {4, 5, {0.0f, 1.0f}, true, false, 4},
      {2, 5, {0.0f, 1.9f}, true, false, 3},  // steps truncate toward zero
      {2, 5, {0.0f, -1.9f}, true, false, 1}, {2, 5, {0.0f, -12.0f}, true, true, 0},  // -10 wraps twice
      {2, 5, {0.0f, 1e30f}, true, false, 4},  // a wild step is held at the end
      {2, 5, {0.0f, NAN}, true, false, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AModeController::IndexFromDataWheel(c.current, c.count, &c.info, c.relative, c.wrap),
              c.expected)
        << "current " << c.current << " count " << c.count << " absolute " << c.info.absolute << " delta "
        << c.info.delta << (c.relative ? " relative" : " absolute") << (c.wrap ? " wrap" : "");
  }
}

// A pattern-mode controller whose selected property has a fixed kind and value. It records each
// ApplyDataWheel call and answers with `used`, so a test sees both the scaling and who keeps the
// payload.
class WheelController : public TestController {
 public:
  WheelController(World& world, int kind, float value, bool used)
      : TestController(kModePattern, nullptr, world, ControllerOptions()),
        kind_(kind),
        value_(value),
        used_(used) {}

  // Uses the kind and value set at construction. It passes the incoming `relative` both as the
  // flag to update and as the original mode.
  void ScaleDataWheelDeltaForSelection(DataInfo* info, std::uint32_t flags, std::uint32_t interval,
                                       bool& relative) override {
    ScaleDataWheelDelta(info, flags, interval, relative, kind_, value_, relative);
  }
  bool ApplyDataWheel(DataInfo* info, bool relative, bool wrap) override {
    // Records the delta after scaling, with the final relative and wrap choices.
    applied.push_back({info->delta, relative, wrap});
    return used_;
  }

  struct Applied {
    float delta;
    bool relative, wrap;
  };
  std::vector<Applied> applied;

 private:
  int kind_;
  float value_;
  bool used_;
};

// One scaling case: the kind, the raw delta, the modifier flags, the interval since the last turn
// in milliseconds, and whether the step came in relative. It also holds the property's current
// value, the expected delta and the expected relative flag.
struct ScaleCase {
  int kind;
  float delta;
  std::uint32_t flags;
  std::uint32_t interval;
  bool relative;
  float value;
  float expectedDelta;
  bool expectedRelative;
};

TEST(DataWheel, StepsScaleByThePropertyKind) {
  using namespace APropertyKind;
  const std::uint32_t shift = AFirmwareEventFlags::kShift;
  const std::uint32_t alt = AFirmwareEventFlags::kAlt;
  // The table expects a kFree step to pass unchanged unless Shift or Alt makes it one relative
  // step. Fixed-step kinds give one step, or six, ten or twelve with Shift. kFractional goes to
  // the next whole value: 2.4 up gives 0.6 and down gives −0.4. Its Shift steps are 0.01 relative
  // or 0.1 absolute. An unknown kind (7) is left alone.
  const std::vector<ScaleCase> cases = {
      {kFree, 3.0f, 0, 0, false, 0.0f, 3.0f, false},
      {kFree, 3.0f, shift, 0, false, 0.0f, 1.0f, true},
      {kFreeList, -3.0f, alt, 0, false, 0.0f, -1.0f, true},
      {kStepsOfSix, 3.0f, 0, 0, false, 0.0f, 1.0f, true},
      {kStepsOfSix, 3.0f, shift, 0, false, 0.0f, 6.0f, true},
      {kStepsOfSix, -0.5f, shift, 0, false, 0.0f, -6.0f, true},
      {kStepsOfSix, 0.0f, 0, 0, false, 0.0f, 1.0f, true},  // no direction counts as up
      {kFractional, 3.0f, 0, 0, true, 2.4f, 0.6f, true},   // to the next whole value
      {kFractional, -3.0f, 0, 0, true, 2.4f, -0.4f, true},
      {kFractional, 3.0f, 0, 0, true, 2.0f, 1.0f, true},
      {kFractional, -3.0f, 0, 0, false, 2.0f, -1.0f, false},
      {kFractional, 3.0f, shift, 0, true, 2.4f, 0.01f, true},
      {kFractional, -3.0f, shift, 0, false, 2.4f, -0.1f, false},
      {kFractional, 0.0f, shift, 0, true, 2.4f, -0.01f, true},  // a fine step without direction goes down
      {kAccelerated, 2.0f, 0, 300, false, 0.0f, 0.0002f, false},
      {kAccelerated, 2.0f, 0, 0, false, 0.0f, 0.0002f, false},
      {kAccelerated, 2.0f, 0, 5, false, 0.0f, 2.0f, false},
      {kAccelerated, 2.0f, 0, 250, false, 0.0f, 0.0002f, false},
      {kAccelerated, 2.0f, shift, 5, false, 0.0f, 20.0f, false},
      {kAccelerated, 2.0f, 0, 300, true, 0.0f, 2.0f, true},  // relative steps are not slowed
      {kAccelerated, 2.0f, shift, 300, true, 0.0f, 20.0f, true},
      {kStepsOfTen, -3.0f, 0, 0, false, 0.0f, -1.0f, true},
      {kStepsOfTen, -3.0f, shift, 0, false, 0.0f, -10.0f, true},
      {kStepsOfTwelve, 3.0f, shift, 0, false, 0.0f, 12.0f, true},
      {7, 3.0f, shift, 0, false, 0.0f, 3.0f, false},
  };
  // One World serves every case. The controller is rebuilt per case so each gets its own kind and
  // value.
  World world;
  for (const ScaleCase& c : cases) {
    WheelController controller(world, c.kind, c.value, true);
    DataInfo info{0.0f, c.delta};
    bool relative = c.relative;
    // Calls the scaling function directly with the case's kind and value, not through the
    // override.
    controller.ScaleDataWheelDelta(&info, c.flags, c.interval, relative, c.kind, c.value, c.relative);
    // The tolerance is relative to the expected delta. Values such as 0.0002 are therefore checked
    // to a few parts in a hundred thousand rather than to an absolute 1e-5.
    EXPECT_NEAR(info.delta, c.expectedDelta, std::fabs(c.expectedDelta) * 1e-5f)
        << "kind " << c.kind << " delta " << c.delta << " flags " << c.flags << " interval " << c.interval;
    EXPECT_EQ(relative, c.expectedRelative) << "kind " << c.kind << " delta " << c.delta;
  }
  // Between 10 and 250 ms the factor rises toward whole steps as the turn gets faster.
  WheelController controller(world, kAccelerated, 0.0f, true);
  float previous = 0.0f;
  // Shorter intervals mean a faster turn. Each must scale a unit step to more than the one before,
  // and at 10 ms the step must be whole.
  for (std::uint32_t interval : {250u, 200u, 130u, 70u, 10u}) {
    DataInfo info{0.0f, 1.0f};
    bool relative = false;
    controller.ScaleDataWheelDelta(&info, 0, interval, relative, kAccelerated, 0.0f, false);
    EXPECT_GT(info.delta, previous) << interval;
    previous = info.delta;
  }
  EXPECT_NEAR(previous, 1.0f, 1e-5f);
}

using ModeInput = FirmwareTesting::FirmwareTest;

// HandleDataWheelEvent scales the step for the selection, applies it and returns what
// ApplyDataWheel returned. It frees the payload only when that is true.
TEST_F(ModeInput, TheWheelEventIsScaledAppliedAndItsPayloadFreedWhenUsed) {
  World world;
  for (bool used : {true, false}) {
    // With Shift, a −4 step on a kStepsOfTen property becomes −10 and relative. It does not wrap
    // because the event lacks kWrapSelection.
    WheelController controller(world, APropertyKind::kStepsOfTen, 0.0f, used);
    const AFirmwareEvent step{kEventDataWheelStep, 120,
                              AFirmwareEvent::NewPlainPayload(DataInfo{0.0f, -4.0f}), 0,
                              AFirmwareEventFlags::kShift};
    EXPECT_EQ(controller.HandleDataWheelEvent(step), used);
    if (!used) AFirmwareEvent::FreePayload(step);  // still the caller's (ASan finds a leak or a double free)
    ASSERT_EQ(controller.applied.size(), 1u);
    EXPECT_EQ(controller.applied[0].delta, -10.0f);
    EXPECT_TRUE(controller.applied[0].relative);
    EXPECT_FALSE(controller.applied[0].wrap);
  }
  // An absolute position is applied non-relative and always wraps; a step wraps only when its
  // flags carry kWrapSelection.
  WheelController controller(world, APropertyKind::kFree, 0.0f, true);
  EXPECT_TRUE(controller.HandleDataWheelEvent(
      AFirmwareEvent{kEventDataWheelPosition, 0, AFirmwareEvent::NewPlainPayload(DataInfo{0.3f, 0.0f})}));
  EXPECT_TRUE(controller.HandleDataWheelEvent(
      AFirmwareEvent{kEventDataWheelStep, 0, AFirmwareEvent::NewPlainPayload(DataInfo{0.0f, 1.0f}), 0,
                     AFirmwareEventFlags::kWrapSelection}));
  ASSERT_EQ(controller.applied.size(), 2u);
  EXPECT_FALSE(controller.applied[0].relative);
  EXPECT_TRUE(controller.applied[0].wrap) << "an absolute position wraps";
  EXPECT_TRUE(controller.applied[1].wrap);
  // A cursor event is not a data wheel event: it is refused and nothing is applied. Its empty
  // payload needs no freeing.
  EXPECT_FALSE(controller.HandleDataWheelEvent(AFirmwareEvent{kEventCursorStep}));
}

TEST_F(ModeInput, TheCursorSelectsARow) {
  World world;
  // The expected log pairs the three cursor events in order: two absolute positions, then a step
  // of −2.
  TestController controller(kModePattern, nullptr, world, ControllerOptions());  // rows -4 .. 3
  // trunc(1.05 x 7) - 4 - 1 = 2
  EXPECT_TRUE(controller.HandleCursorEvent(
      AFirmwareEvent{kEventCursorPosition, 0, AFirmwareEvent::NewPlainPayload(0.95f)}));
  EXPECT_TRUE(controller.HandleCursorEvent(
      AFirmwareEvent{kEventCursorPosition, 0, AFirmwareEvent::NewPlainPayload(0.0f)}));
  EXPECT_TRUE(
      controller.HandleCursorEvent(AFirmwareEvent{kEventCursorStep, 0, AFirmwareEvent::ParamFromInt(-2)}));
  // A data wheel event is not the cursor's and is refused.
  EXPECT_FALSE(controller.HandleCursorEvent(AFirmwareEvent{kEventDataWheelStep}));
  EXPECT_EQ(world.GetLog(), (std::vector<std::string>{"select 2", "select -5", "select -2"}));
}

// A computer keyboard whose held keys a test chooses.
class HeldKeys : public AComputerKeyboard {
 public:
  // The keyboard is installed as the one the mode controller reads and is removed when it goes out
  // of scope, so no later test sees its keys.
  HeldKeys() { Install(this); }
  ~HeldKeys() override { Install(nullptr); }
  // A key counts as down exactly while its character is in `keys`.
  bool IsKeyDown(int character) const override { return keys.count(character) != 0; }
  bool IsCtrlDown() const override { return ctrl; }
  bool IsAltDown() const override { return alt; }
  bool IsShiftDown() const override { return shift; }
  std::set<int> keys;
  bool ctrl = false, alt = false, shift = false;
};

TEST(ComputerKeyboard, ModifierKeysBecomeFirmwareFlags) {
  HeldKeys keyboard;
  struct Case {
    bool ctrl, alt, shift;
    std::uint32_t flags;
  };
  // The table expects Ctrl to give 16 and Alt 32, but only while Ctrl or no Shift is held. Ctrl
  // with Shift gives 256 in place of 16. Shift without Ctrl gives 0 even with Alt held.
  for (const Case& c : std::vector<Case>{{false, false, false, 0},
                                         {true, false, false, 16},
                                         {false, true, false, 32},
                                         {true, true, false, 48},
                                         {true, false, true, 256},
                                         {true, true, true, 288},
                                         {false, false, true, 0},
                                         {false, true, true, 0}}) {
    keyboard.ctrl = c.ctrl;
    keyboard.alt = c.alt;
    keyboard.shift = c.shift;
    EXPECT_EQ(AModeController::CurrentModifierFlags(), c.flags) << c.ctrl << c.alt << c.shift;
  }
}

// Records the pad events a controller is offered at once and the events that reach the queue.
class KeyboardTest : public FirmwareTesting::FirmwareTest {
 protected:
  // The controller is active from the start. The destructor runs the queued events first, so every
  // payload is freed before the controller is asked to close.
  KeyboardTest() : controller(new PadController(world)) { controller->Activate(); }
  ~KeyboardTest() override {
    RunQueued();
    controller->RequestClose(1);
  }

  // Takes pad events offered at once (when told to) and every queued pad and key event.
  class PadController : public TestController {
   public:
    explicit PadController(World& world) : TestController(kModeKit, nullptr, world, ControllerOptions()) {}
    // Records pad events only. A refused event keeps its payload with the sender, which frees it.
    bool HandleRealtimeControlEvent(const AFirmwareEvent& e) override {
      if (e.type != kEventPadDown && e.type != kEventPadUp) return false;
      offered.push_back(Describe(e));
      if (!takesRealtime) return false;  // the payload stays with the sender
      AFirmwareEvent::FreePayload(e);
      return true;
    }
    bool HandleControlEvent(const AFirmwareEvent& e) override {
      // Pad events and the key 8 and 9 events (kEventKey8Down .. kEventKey9Up) are recorded and
      // freed; anything else goes to the base controller.
      if (e.type != kEventPadDown && e.type != kEventPadUp &&
          (e.type < kEventKey8Down || e.type > kEventKey9Up))
        return TestController::HandleControlEvent(e);
      queued.push_back(Describe(e));
      AFirmwareEvent::FreePayload(e);
      return true;
    }
    static std::string Describe(const AFirmwareEvent& e) {
      std::string text = std::to_string(e.type);
      // Only pad events carry a PadInfo; for them the line adds pad and velocity after the type.
      if (const PadInfo* pad =
              e.type == kEventPadDown || e.type == kEventPadUp ? e.Payload<PadInfo>() : nullptr)
        text += " " + std::to_string(pad->pad) + " " + std::to_string(pad->velocity);
      return text;
    }
    std::vector<std::string> offered;
    std::vector<std::string> queued;
    bool takesRealtime = true;
  };

  // Runs what was posted so it reaches HandleControlEvent, then returns everything recorded there
  // so far.
  std::vector<std::string> Queued() {
    RunQueued();
    return controller->queued;
  }

  World world;
  HeldKeys keyboard;
  PadController* controller;
};

TEST_F(KeyboardTest, TwoHeldLettersPlayTheirPadsOnePerPoll) {
  // The letters lie like a piano's keys: "a" C (pad 0), "w" C# (pad 1), "s" D (pad 2) ...
  keyboard.keys = {'a', 's'};
  // One pad changes per poll: two held letters need two polls, and a third poll with nothing new
  // returns false. Releasing both takes two more polls.
  EXPECT_TRUE(controller->PollComputerKeyboard());
  EXPECT_TRUE(controller->PollComputerKeyboard());
  EXPECT_FALSE(controller->PollComputerKeyboard()) << "nothing changed";
  keyboard.keys = {};
  EXPECT_TRUE(controller->PollComputerKeyboard());
  EXPECT_TRUE(controller->PollComputerKeyboard());
  EXPECT_EQ(controller->offered, (std::vector<std::string>{"48 0 127", "48 2 127", "49 0 0", "49 2 0"}));
  EXPECT_EQ(Queued(), controller->offered) << "each event also goes through the queue";
  controller->offered.clear();
  keyboard.keys = {'w', 'k'};
  controller->PollComputerKeyboard();
  controller->PollComputerKeyboard();
  // "w" is pad 1 and "k" pad 12, one octave above "a".
  EXPECT_EQ(controller->offered, (std::vector<std::string>{"48 1 127", "48 12 127"}));
}

TEST_F(KeyboardTest, WithCtrlHeldTheLettersPlayNothing) {
  keyboard.keys = {'a'};
  keyboard.ctrl = true;
  // With Ctrl held the poll reports nothing and neither offers nor posts an event.
  EXPECT_FALSE(controller->PollComputerKeyboard());
  EXPECT_TRUE(controller->offered.empty());
  EXPECT_EQ(Firmware().GetQueuedEventCount(), 0u);
  keyboard.ctrl = false;
  keyboard.shift = true;  // Shift alone is no modifier here
  EXPECT_TRUE(controller->PollComputerKeyboard());
}

TEST_F(KeyboardTest, NineAndEightPostTheirKeyEvents) {
  keyboard.keys = {'9'};
  EXPECT_TRUE(controller->PollComputerKeyboard());
  keyboard.keys = {'(', '*'};  // the shifted keys count as the same
  EXPECT_TRUE(controller->PollComputerKeyboard());
  keyboard.keys = {};
  EXPECT_TRUE(controller->PollComputerKeyboard());
  EXPECT_FALSE(controller->PollComputerKeyboard());
  // 67 .. 70 are key 8 down, key 8 up, key 9 down and key 9 up. "(" keeps 9 held while "*" presses
  // 8. The one empty poll releases both keys, 9 before 8, unlike the pads' one change per poll.
  EXPECT_EQ(Queued(), (std::vector<std::string>{"69", "67", "70", "68"}));
  EXPECT_TRUE(controller->offered.empty());
}

TEST_F(KeyboardTest, APadEventNobodyTakesAtOnceIsStillQueuedAndNothingLeaks) {
  controller->takesRealtime = false;  // the offered copy stays with the sender, who frees it
  // The refused offer leaves the payload with the sender. The queued copy reaches
  // HandleControlEvent, which frees it, so each payload is freed exactly once.
  PostPadEvent(12, 90, kEventPadDown, 0);
  EXPECT_EQ(controller->offered, std::vector<std::string>{"48 12 90"});
  EXPECT_EQ(Queued(), std::vector<std::string>{"48 12 90"});
}

}  // namespace
