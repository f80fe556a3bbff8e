// Pad HOLD: latching the pads that are down, releasing a latch, and the "hold" light.
#include <gtest/gtest.h>

#include <memory>

#include "core/ALedManager.h"
#include "firmware/FirmwareTestDoubles.h"
#include "modes/sequencing/AHoldStateHelper.h"

namespace {

using FirmwareTesting::FakeLight;

class HoldState : public ::testing::Test {
 protected:
  HoldState() {
    ALedManager::SetInstance(std::make_unique<ALedManager>());
    ALedManager::Instance()->RegisterLed("hold", &light);
  }
  ~HoldState() override { ALedManager::SetInstance(nullptr); }

  FakeLight light;
  AHoldStateHelper::SoundReference kick = std::make_shared<int>(1);
  AHoldStateHelper::SoundReference snare = std::make_shared<int>(2);
};

TEST_F(HoldState, ToggleHoldInEachState) {
  struct Case {
    bool holdOn;    // pad 1 latched before
    bool padsDown;  // pad 2 down
    bool result;
    bool holdAfter;
    std::size_t latchedAfter;
  };
  const Case cases[] = {
      {true, true, false, true, 2},    // the pad down joins the latches; HOLD stays on
      {true, false, true, false, 1},   // HOLD off; the controller clears the latches
      {false, true, false, true, 1},   // the pad down is latched and HOLD goes on
      {false, false, false, false, 0}, // nothing happens
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "hold " << c.holdOn << ", pad down " << c.padsDown);
    light.SetLit(false, 0);  // the previous case's helper left it showing its latches
    AHoldStateHelper hold;
    if (c.holdOn) {
      ASSERT_TRUE(hold.HandlePadDown(1, kick));
      ASSERT_FALSE(hold.ToggleHold());
      ASSERT_TRUE(hold.HandlePadUp(1, kick)) << "a latched pad sends no note off";
      ASSERT_TRUE(hold.IsHoldOn());
    }
    if (c.padsDown) {
      ASSERT_TRUE(hold.HandlePadDown(2, snare));
    }
    EXPECT_EQ(hold.ToggleHold(), c.result);
    EXPECT_EQ(hold.IsHoldOn(), c.holdAfter);
    EXPECT_EQ(hold.GetHeldPadCount(), c.latchedAfter);
    EXPECT_EQ(hold.IsPadHeld(2), c.padsDown);
    EXPECT_EQ(light.IsActive(), c.latchedAfter > 0);
    if (c.result) {
      hold.ClearHeldPads();
      EXPECT_EQ(hold.GetHeldPadCount(), 0u);
      EXPECT_FALSE(light.IsActive());
    }
  }
}

TEST_F(HoldState, TwoPadsLatchedAndThenReleasedOneByOne) {
  AHoldStateHelper hold;
  EXPECT_TRUE(hold.HandlePadDown(1, kick));
  EXPECT_TRUE(hold.HandlePadDown(2, snare));
  EXPECT_FALSE(light.IsActive()) << "pads down are not latched yet";
  EXPECT_FALSE(hold.ToggleHold());
  EXPECT_TRUE(light.IsActive());
  EXPECT_TRUE(hold.HandlePadUp(1, kick));
  EXPECT_TRUE(hold.HandlePadUp(2, snare));

  // Pressing a latched pad only releases its latch; releasing it then sends its note off.
  EXPECT_FALSE(hold.HandlePadDown(1, kick));
  EXPECT_FALSE(hold.IsPadHeld(1));
  EXPECT_TRUE(hold.IsHoldOn()) << "pad 2 is still latched";
  EXPECT_FALSE(hold.HandlePadUp(1, kick));
  EXPECT_TRUE(light.IsActive());

  EXPECT_FALSE(hold.HandlePadDown(2, snare));
  EXPECT_FALSE(hold.IsHoldOn());
  EXPECT_FALSE(light.IsActive());
  EXPECT_FALSE(hold.HandlePadUp(2, snare));

  // A pad up that was never down changes nothing; a pad beyond the notes is played as usual.
  EXPECT_FALSE(hold.HandlePadUp(7, kick));
  EXPECT_TRUE(hold.HandlePadDown(500, kick));
  EXPECT_FALSE(hold.ToggleHold());
  EXPECT_FALSE(hold.IsHoldOn());
}

TEST_F(HoldState, ThePadUpMustNameTheSameSound) {
  AHoldStateHelper hold;
  EXPECT_TRUE(hold.HandlePadDown(3, kick));
  EXPECT_FALSE(hold.HandlePadUp(3, snare));  // another sound on pad 3: the press stays
  EXPECT_FALSE(hold.ToggleHold());
  EXPECT_TRUE(hold.IsPadHeld(3));
}

TEST_F(HoldState, TheDestructorLeavesTheLightShowingTheLatches) {
  {
    AHoldStateHelper hold;
    hold.HandlePadDown(4, kick);
    hold.ToggleHold();
    light.SetLit(false, 0);
  }
  EXPECT_TRUE(light.IsActive());
}

}  // namespace
