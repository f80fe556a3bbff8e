// Facts about the light registry and the names of track and pad lights.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/ALedManager.h"
#include "core/ATamboroException.h"

namespace {

// A light without a panel: records what the registry asked of it.
class FakeLight : public ABlinkable {
 public:
  // Records the state the registry asked for: a positive flashMs counts as flashing only while
  // switching on, and any state that is not flashing clears timerMs. For example, SetLit(true,100)
  // leaves the light lit and flashing, while SetLit(false,100) leaves it dark with timer 0.
  void SetLit(bool on, int flashMs) override {
    lit = on;
    flashing = on && flashMs > 0;
    if (!flashing) timerMs = 0;
    calls.push_back("SetLit(" + std::string(on ? "on" : "off") + "," + std::to_string(flashMs) + ")");
  }
  // Ends both the flash and the blink timer but leaves lit alone. The blink test expects this call
  // just before SetLit(off,0).
  void StopFlash() override {
    flashing = false;
    timerMs = 0;
    calls.push_back("StopFlash");
  }
  // A light that is flashing counts as active even when lit is false. AFlashCountsAsLit expects
  // the registry's IsLedLit to agree with this.
  bool IsActive() const override { return lit || flashing; }
  void StartBlinkTimer(int periodMs) override {
    timerMs = periodMs;
    calls.push_back("StartBlinkTimer(" + std::to_string(periodMs) + ")");
  }

  bool lit = false;
  bool flashing = false;
  int timerMs = 0;
  // Each call is logged with its arguments in the order made, so tests can compare the exact
  // sequence.
  std::vector<std::string> calls;
};

// Every test installs a fresh manager as the singleton. TearDown clears it, so
// LedRegistryWithoutInstance sees no instance.
class LedRegistry : public ::testing::Test {
 protected:
  void SetUp() override {
    ALedManager::SetInstance(std::make_unique<ALedManager>());
    leds = ALedManager::Instance();
  }
  void TearDown() override { ALedManager::SetInstance(nullptr); }

  // The registry keeps the raw pointer, so lights live in a std::map, whose nodes keep their
  // addresses as more names are inserted. Adding a name that is already there reuses the same
  // FakeLight.
  FakeLight& Add(const std::string& name) {
    auto& light = lights[name];
    leds->RegisterLed(name, &light);
    return light;
  }

  ALedManager* leds = nullptr;
  // The map iterates in name order, which is why expected names are sorted before comparing. For
  // example, "pad10" comes before "pad2".
  std::map<std::string, FakeLight> lights;
};

struct NameCase {
  const char* call;
  int number;
  std::vector<std::string> switched;
};

TEST_F(LedRegistry, TrackAndPadFunctionsNameTheirLights) {
  for (int t = 1; t <= 8; ++t) Add("track" + std::to_string(t));
  Add("tracks9-16");
  Add("thru");
  for (int p = 0; p < 13; ++p) Add("pad" + std::to_string(p));

  std::vector<std::string> allPads;
  for (int p = 0; p < 13; ++p) allPads.push_back("pad" + std::to_string(p));
  // Track 9 maps to the bank light and track 10 to "thru". Track -1 is expected to light track1
  // through track7 only, leaving track8, the bank and thru dark. Pad -1 lights all thirteen pads.
  const std::vector<NameCase> cases = {
      {"track", 3, {"track3"}},
      {"track", 9, {"tracks9-16"}},
      {"track", 10, {"thru"}},
      {"track", -1, {"track1", "track2", "track3", "track4", "track5", "track6", "track7"}},
      {"pad", 12, {"pad12"}},
      {"pad", -1, allPads},
  };
  for (const auto& c : cases) {
    // Only lit is reset between cases. Without this, the lights from the previous case would still
    // show up in the comparison.
    for (auto& [name, light] : lights) light.lit = false;
    const bool result =
        std::string(c.call) == "track" ? SetTrackLed(c.number, true, -1) : SetPadLed(c.number, true, -1);
    EXPECT_TRUE(result) << c.call << c.number;
    std::vector<std::string> lit;
    for (auto& [name, light] : lights)
      if (light.lit) lit.push_back(name);
    std::vector<std::string> expected = c.switched;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(lit, expected) << c.call << " " << c.number;
  }
}

TEST_F(LedRegistry, BlinkingStartsTheLightsTimerAndStoppingLeavesItDark) {
  FakeLight& play = Add("Pattern");
  EXPECT_TRUE(leds->SetLedBlinking("Pattern", true));
  EXPECT_TRUE(play.lit);
  EXPECT_EQ(play.timerMs, ALedManager::kBlinkPeriodMs);
  EXPECT_TRUE(leds->IsLedLit("Pattern"));

  EXPECT_TRUE(leds->SetLedBlinking("Pattern", false));
  EXPECT_FALSE(play.lit);
  EXPECT_EQ(play.timerMs, 0);
  EXPECT_FALSE(leds->IsLedLit("Pattern"));
  // Turning blinking on sets the light steadily with flashMs 0 and then starts the timer at
  // kBlinkPeriodMs, which is 250. Turning it off stops the flash before going dark.
  EXPECT_EQ(play.calls,
            (std::vector<std::string>{"SetLit(on,0)", "StartBlinkTimer(250)", "StopFlash", "SetLit(off,0)"}));
}

TEST_F(LedRegistry, AFlashCountsAsLit) {
  FakeLight& pad = Add("pad4");
  EXPECT_TRUE(SetPadLed(4, true, 100));
  EXPECT_TRUE(pad.flashing);
  EXPECT_TRUE(leds->IsLedLit("pad4"));
}

TEST_F(LedRegistry, UnknownNamesAreRefusedWithoutEffect) {
  EXPECT_FALSE(leds->SetLed("nothing", true, -1));
  EXPECT_FALSE(leds->SetLedBlinking("nothing", true));
  EXPECT_FALSE(leds->IsLedLit("nothing"));
  EXPECT_FALSE(SetTrackLed(5, true, -1));
}

// The firmware starts its first mode while the panel is still being built: a light that registers
// late shows the last steady or blinking state asked of its name (a flash is over by then).
struct LateLightCase {
  const char* what;
  // Each pair asks for a steady state (-1), a flash (positive ms), or blinking (kBlink), together
  // with on or off. The fields lit and timerMs are the expected state once the light registers.
  std::vector<std::pair<int, bool>> asked;  // (flash ms, or kBlink; lit / blinking)
  bool lit;
  int timerMs;
};
// A value distinct from -1 (steady) and from 0 or positive (flash), used only to choose
// SetLedBlinking.
constexpr int kBlink = -2;

TEST_F(LedRegistry, ALightRegisteredLateShowsTheLastSteadyStateAskedOfItsName) {
  const std::vector<LateLightCase> cases = {
      {"lit", {{-1, true}}, true, 0},
      {"lit then dark", {{-1, true}, {0, false}}, false, 0},
      {"blinking", {{kBlink, true}}, true, ALedManager::kBlinkPeriodMs},
      {"blinking, then lit steadily (a mode that started)", {{kBlink, true}, {-1, true}}, true, 0},
      {"blinking stopped", {{kBlink, true}, {kBlink, false}}, false, 0},
      {"a flash only", {{100, true}}, false, 0},
      {"lit, then a flash", {{-1, true}, {100, true}}, true, 0},
  };
  int n = 0;
  for (const LateLightCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case uses a new name so that state kept for one case cannot reach the next.
    const std::string name = "late" + std::to_string(n++);
    // Every request returns false because no light exists yet. The registry still keeps the last
    // steady or blinking state: in the last case, the flash after a steady lit leaves the light
    // lit.
    for (const auto& [flash, on] : c.asked)
      EXPECT_FALSE(flash == kBlink ? leds->SetLedBlinking(name, on) : leds->SetLed(name, on, flash))
          << "the name has no light yet";
    FakeLight& light = Add(name);
    EXPECT_EQ(light.lit, c.lit);
    EXPECT_FALSE(light.flashing);
    EXPECT_EQ(light.timerMs, c.timerMs);
    EXPECT_EQ(leds->IsLedLit(name), c.lit);
  }
  // What was kept went to its light: one registered after it unregistered starts dark.
  leds->UnregisterLed(&lights["late0"]);
  FakeLight again;
  leds->RegisterLed("late0", &again);
  EXPECT_FALSE(again.lit);
  EXPECT_TRUE(again.calls.empty());
  leds->UnregisterLed(&again);
}

TEST_F(LedRegistry, ATakenNameThrowsAndTheFirstLightStays) {
  FakeLight& first = Add("pad3");
  FakeLight second;
  try {
    // The name is already taken. The test expects the exception text to carry the name in front
    // and the first light to stay bound.
    leds->RegisterLed("pad3", &second);
    FAIL() << "no exception";
  } catch (const ALedIdCollisionException& e) {
    const std::string text = e.what();
    EXPECT_NE(text.find("[Tamboro]: pad3 Led Manager: Id already exists."), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with(" Led Manager: Id already exists.")) << text;
  }
  leds->SetLed("pad3", true, -1);
  EXPECT_TRUE(first.lit);
  EXPECT_FALSE(second.lit);
}

TEST_F(LedRegistry, AnUnregisteredLightIsNoLongerSwitched) {
  FakeLight& light = Add("thru");
  leds->UnregisterLed(&light);
  EXPECT_FALSE(leds->SetLed("thru", true, -1));
  EXPECT_FALSE(light.lit);
  // Unregistering a pointer that is not registered must neither throw nor crash.
  leds->UnregisterLed(&light);  // not there: nothing happens
}

TEST_F(LedRegistry, TrackNineBlinksTheSecondBankLight) {
  FakeLight& bank = Add("tracks9-16");
  EXPECT_TRUE(SetTrackLedBlinking(9, true));
  EXPECT_EQ(bank.timerMs, ALedManager::kBlinkPeriodMs);
}

// This test has no fixture, so Instance is null and the free functions return false.
TEST(LedRegistryWithoutInstance, FunctionsReportThatNothingWasSwitched) {
  EXPECT_EQ(ALedManager::Instance(), nullptr);
  EXPECT_FALSE(SetPadLed(-1, true, -1));
  EXPECT_FALSE(SetTrackLedBlinking(3, true));
}

// Lights come and go on the GUI thread while other threads switch them.
TEST_F(LedRegistry, RegistrationAndSwitchingOnDifferentThreadsAreSafe) {
  std::atomic<bool> stop{false};
  // This loop switches pads 1 and 2, which keep being registered and unregistered. Each panel is
  // destroyed right after its lights unregister, so the test relies on a switch never reaching a
  // light after its UnregisterLed has returned.
  std::thread switcher([&] {
    while (!stop) {
      SetPadLed(-1, true, -1);
      leds->SetLedBlinking("pad1", true);
      leds->IsLedLit("pad2");
    }
  });
  for (int round = 0; round < 200; ++round) {
    std::vector<std::unique_ptr<FakeLight>> panel;
    for (int p = 0; p < 13; ++p) {
      panel.push_back(std::make_unique<FakeLight>());
      leds->RegisterLed("pad" + std::to_string(p), panel.back().get());
    }
    for (auto& light : panel) leds->UnregisterLed(light.get());
  }
  stop = true;
  switcher.join();
}

}  // namespace
