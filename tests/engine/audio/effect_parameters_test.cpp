// Facts about the firmware's view of the effects: parameters within their port ranges, tempo sync
// and the "Sync" parameter, the effect manager's names and catalogue, slot 2's choice (also while
// the engine renders), and parameters kept by a holder after their effect has gone.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CycleTestSupport.h"
#include "EngineTestSupport.h"
#include "core/AMessage.h"
#include "core/AMessageId.h"
#include "core/ANotificationCenter.h"
#include "core/ATamboroException.h"
#include "engine/audio/AEffectManager.h"
#include "engine/audio/AEffectProperty.h"
#include "engine/audio/CoreFacade.h"
#include "engine/audio/Effects.h"
#include "engine/audio/Engine.h"

namespace {

using EffectsApi::AEffectManager;
using EffectsApi::AEffectProperty;
using EffectsApi::ATempoSyncProperty;
using SoundCore::LadspaControlPort;

// Non-finite inputs for the clamping cases; each must end at a finite value inside the port's
// range or the sync range.
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Builds a tempo-syncable port named like the echo's delay. The property under test keeps a
// pointer to it, so tests read port.value directly to see what the property wrote. Each test
// declares the port before the property, so the port is destroyed after it.
LadspaControlPort MakePort(LadspaControlPort::SyncMode mode, float lower, float upper, float value) {
  LadspaControlPort port;
  port.name = "Delay [ms]";
  port.lower = lower;
  port.upper = upper;
  port.value = value;
  port.tempoSyncable = true;
  port.syncMode = mode;
  return port;
}

// The tests check values right after this call, so they rely on every listener having retuned
// before Broadcast returns.
void BroadcastTempo(float bpm) { ANotificationCenter::Broadcast(kMessageTempo, new AFloatMessage(bpm)); }

// Wraps any payload in a tempo notification, so a test can hand a property or the manager a tempo
// message of the wrong type through HandleMessage.
ANotification TempoNotification(AMessage* payload) { return {kMessageTempo, AEnvelope(payload)}; }

// Keeps the properties' order, so comparing with a vector checks both which ports are shown and in
// what sequence.
std::vector<std::string> Names(const AEffectManager::PropertyList& properties) {
  std::vector<std::string> names;
  for (const auto& p : properties) names.push_back(p->GetName());
  return names;
}

// At 120 bpm a beat is 60000 / 120 = 500 ms. Index 2 gives 250 ms. Index 4 gives 125 ms, shown on
// a Hertz port as the rate 1000 / 125 = 8 Hz. Index 8 gives 31.25 ms, a sixteenth of the beat. At
// 90 bpm, index 1 is a whole beat of 666.67 ms, cut to 500 where the port's upper bound is 500.
TEST(EffectProperty, ATempoFollowsTheNoteLengthOnItsPort) {
  struct Case {
    float bpm;
    int index;
    LadspaControlPort::SyncMode mode;
    float upper;
    float expected;
  };
  const Case cases[] = {
      {120.0f, 2, LadspaControlPort::SyncMode::Milliseconds, 2000.0f, 250.0f},  // half a beat
      {120.0f, 4, LadspaControlPort::SyncMode::Hertz, 30.0f, 8.0f},             // a quarter beat as a rate
      {90.0f, 1, LadspaControlPort::SyncMode::Milliseconds, 2000.0f, 666.6667f},
      {90.0f, 1, LadspaControlPort::SyncMode::Milliseconds, 500.0f, 500.0f},  // longer than the port allows
      {120.0f, 8, LadspaControlPort::SyncMode::Milliseconds, 2000.0f, 31.25f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bpm << " bpm, index " << c.index << ", upper " << c.upper);
    // The starting value 1 is overwritten once sync is on and a tempo arrives.
    LadspaControlPort port = MakePort(c.mode, 0.0f, c.upper, 1.0f);
    AEffectProperty property(&port);
    property.SetSyncIndex(c.index);
    BroadcastTempo(c.bpm);  // the property listens to the tempo itself
    // The tolerance covers the rounded 666.6667 of the 90 bpm case.
    EXPECT_NEAR(port.value, c.expected, 0.01f);
    EXPECT_FLOAT_EQ(property.GetValue(), port.value);
    // The property keeps the tempo it last retuned with; later index changes reuse it.
    EXPECT_EQ(property.GetLastBpm(), c.bpm);
  }
}

TEST(EffectProperty, SyncStartsFromTheLastTempoAndLeavesTheValueWhenTurnedOff) {
  LadspaControlPort port = MakePort(LadspaControlPort::SyncMode::Milliseconds, 0.0f, 2000.0f, 700.0f);
  AEffectProperty property(&port);
  BroadcastTempo(60.0f);  // sync is off: nothing changes, not even the tempo kept
  EXPECT_FLOAT_EQ(port.value, 700.0f);
  // 120 is the starting tempo: the 60 bpm broadcast above was not kept because sync was off.
  EXPECT_EQ(property.GetLastBpm(), 120.0f);
  property.SetSyncIndex(2);  // before any tempo it counts with 120
  EXPECT_FLOAT_EQ(port.value, 250.0f);
  BroadcastTempo(100.0f);
  // At 100 bpm a beat is 600 ms, and half of it is 300.
  EXPECT_FLOAT_EQ(port.value, 300.0f);
  // Index 0 turns sync off and leaves the last synced value on the port.
  property.SetSyncIndex(0);
  EXPECT_FALSE(property.IsSyncEnabled());
  EXPECT_FLOAT_EQ(port.value, 300.0f);
  BroadcastTempo(200.0f);
  EXPECT_FLOAT_EQ(port.value, 300.0f);
  property.SetSyncIndex(1);  // the tempo of the last retuning
  // One beat at 100 bpm is 600 ms, so the 200 bpm broadcast made while sync was off was not used.
  EXPECT_FLOAT_EQ(port.value, 600.0f);
}

// ATempoSyncProperty exposes the wrapped property's sync index as an integer parameter from 0 to
// 8, and shares ownership of that property through the shared_ptr.
TEST(EffectProperty, TheSyncParameterChoosesTheNoteLength) {
  LadspaControlPort port = MakePort(LadspaControlPort::SyncMode::Milliseconds, 0.0f, 2000.0f, 700.0f);
  auto delay = std::make_shared<AEffectProperty>(&port);
  ATempoSyncProperty sync(delay);
  EXPECT_EQ(sync.GetName(), "Sync");
  EXPECT_EQ(sync.GetMinimum(), 0.0f);
  EXPECT_EQ(sync.GetMaximum(), 8.0f);
  EXPECT_TRUE(sync.IsInteger());
  EXPECT_FALSE(sync.IsTempoSyncable());
  const struct {
    float value;
    int index;
  } cases[] = {{3.2f, 3}, {8.7f, 8}, {9.0f, 8}, {kInf, 8}, {kNaN, 8}, {-1.0f, 0}, {2.0f, 2}, {-kInf, 0}};
  // Fractions are cut toward zero (3.2 gives 3, 8.7 gives 8). Values above 8, infinity and NaN all
  // give 8, and negatives down to minus infinity give 0.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    sync.SetValue(c.value);
    EXPECT_EQ(delay->GetSyncIndex(), c.index);
    // The Sync value reads back as the index actually stored, not as the value that was set.
    EXPECT_EQ(sync.GetValue(), static_cast<float>(c.index));
    // Index 0 means sync is off; any other index turns it on.
    EXPECT_EQ(delay->IsSyncEnabled(), c.index != 0);
  }
  sync.SetValue(2.0f);
  // At 60 bpm a beat is 1000 ms, and index 2 halves it to 500 ms.
  sync.OnTempoChanged(60.0f);  // passed on to the wrapped property
  EXPECT_FLOAT_EQ(port.value, 500.0f);
}

// The port runs from -10 to 10 and is marked integer. Out-of-range values are clamped, while NaN
// and both infinities all end at the minimum of -10, +inf included.
TEST(EffectProperty, ValuesStayWithinThePortAndNeverBecomeNonNumbers) {
  LadspaControlPort port = MakePort(LadspaControlPort::SyncMode::Milliseconds, -10.0f, 10.0f, 1.0f);
  port.isInteger = true;
  AEffectProperty property(&port);
  EXPECT_EQ(property.GetName(), "Delay [ms]");
  EXPECT_EQ(property.GetMinimum(), -10.0f);
  EXPECT_EQ(property.GetMaximum(), 10.0f);
  EXPECT_TRUE(property.IsInteger());
  const struct {
    float set;
    float expected;
  } cases[] = {{5.0f, 5.0f}, {25.0f, 10.0f}, {-25.0f, -10.0f}, {kNaN, -10.0f}, {kInf, -10.0f}, {-kInf, -10.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.set);
    property.SetValue(c.set);
    EXPECT_EQ(port.value, c.expected);
    EXPECT_EQ(property.GetValue(), c.expected);
  }
  // A tempo of 0 would ask for an infinite period.
  property.SetSyncIndex(1);
  // The port is also set directly, so the check below shows whether the zero tempo wrote anything.
  port.value = 3.0f;
  property.SetValue(3.0f);
  // 60000 / 0 would be infinite, so the property must leave the port at 3.
  property.OnTempoChanged(0.0f);
  EXPECT_EQ(port.value, 3.0f);

  // A property without a port is what remains once its effect is gone. SetValue has no effect, and
  // the property reports an empty name, value 0, a range of 0 to 1 and no flags.
  AEffectProperty none(nullptr);
  none.SetValue(0.5f);
  EXPECT_EQ(none.GetName(), "");
  EXPECT_EQ(none.GetValue(), 0.0f);
  EXPECT_EQ(none.GetMinimum(), 0.0f);
  EXPECT_EQ(none.GetMaximum(), 1.0f);
  EXPECT_FALSE(none.IsInteger() || none.IsToggle() || none.IsTempoSyncable());
}

// A tempo message must carry a float payload; an int payload raises AImplementationException with
// the envelope's type error text.
TEST(EffectProperty, ATempoMessageWithoutATempoIsAnImplementationFault) {
  LadspaControlPort port = MakePort(LadspaControlPort::SyncMode::Milliseconds, 0.0f, 2000.0f, 700.0f);
  AEffectProperty property(&port);
  try {
    property.HandleMessage(TempoNotification(new AIntMessage(120)));
    FAIL() << "no exception";
  } catch (const AImplementationException& e) {
    EXPECT_NE(std::string(e.what()).find("Envelope did not contain requested type."), std::string::npos);
  }
}

// --- The manager on the engine's default chain ---------------------------------------------

class EffectManager : public ::testing::Test {
 protected:
  // environment_ is a member, so it is constructed before this body runs. The engine singleton is
  // then created inside the Fake environment, and the tests below see its default chain.
  EffectManager() : environment_("Fake") { SoundCore::Engine::Instance(); }

  EngineTest::Environment environment_;
};

// Slots 0, 1, 3 and 4 hold fixed plug-ins. Slot 2 is the interchangeable one, named here by its
// plug-in.
TEST_F(EffectManager, SlotNamesAndTheOfferedEffectsComeFromThePlugInsFound) {
  AEffectManager manager;
  EXPECT_EQ(manager.GetSlot0EffectName(), "Freeverb (Version 3)");
  EXPECT_EQ(manager.GetSlot1EffectName(), "TAP Stereo Echo");
  EXPECT_EQ(manager.GetSlot2EffectName(), "Chorus1");
  EXPECT_EQ(manager.GetSlot3EffectName(), "4-band parametric filter");
  EXPECT_EQ(manager.GetSlot4EffectName(), "Fast Lookahead limiter");

  const std::vector<std::string> offered = manager.BuildEffectCatalogue();
  for (const char* name : {"Freeverb (Version 3)", "TAP Stereo Echo", "4-band parametric filter", "TAP Reflector",
                           "TAP Vibrato", "TAP Pitch Shifter", "Simple Low Pass Filter", "Disintegrator", "Chorus",
                           "Phaser", "TAP Chorus/Flanger", "MVC Moog High Pass", "VyNil (Vinyl Effect)",
                           "Fast overdrive", "Valve saturation", "Foldover distortion", "Valve rectifier"}) {
    // Only membership is checked, not order or the absence of other entries.
    EXPECT_NE(std::find(offered.begin(), offered.end(), name), offered.end()) << name;
  }
  // The packaged low-pass ladder has audio inputs for its controls and is never catalogued.
  EXPECT_EQ(std::find(offered.begin(), offered.end(), "MVC Moog Low Pass"), offered.end());
  EXPECT_EQ(manager.BuildEffectCatalogue(), offered) << "built once";

  // A catalogue name can differ from its plug-in name; where they are the same, the name maps to
  // itself.
  EXPECT_EQ(manager.PluginNameForDisplayName("Phaser"), "Phaser1 with LFO");
  EXPECT_EQ(manager.PluginNameForDisplayName("Chorus"), "Chorus1 - Based on CSound orchestra by Sean Costello");
  EXPECT_EQ(manager.PluginNameForDisplayName("Fast overdrive"), "Fast overdrive");

  EXPECT_EQ(manager.SlotForEffectName("Freeverb (Version 3)"), 0);
  EXPECT_EQ(manager.SlotForEffectName("TAP Stereo Echo"), 1);
  EXPECT_EQ(manager.SlotForEffectName("4-band parametric filter"), 3);
  EXPECT_EQ(manager.SlotForEffectName("Fast Lookahead limiter"), 4);
  // Any name that is not one of the four fixed slots' effects, the empty name included, maps to
  // slot 2.
  EXPECT_EQ(manager.SlotForEffectName(""), 2) << "no fixed slot is empty";
  EXPECT_EQ(manager.SlotForEffectName("Fast overdrive"), 2);
}

TEST_F(EffectManager, SlotsAreSwitchedWithBothHalves) {
  AEffectManager manager;
  manager.SetSlotEnabled(4, true);  // a stereo plug-in: one instance
  EXPECT_TRUE(manager.IsSlotEnabled(4));
  manager.SetSlotEnabled(4, false);
  EXPECT_FALSE(manager.IsSlotEnabled(4));
  manager.SetSlotEnabled(2, true);
  EXPECT_TRUE(manager.IsSlotEnabled(2));
  SoundCore::Effects& effects = *SoundCore::Effects::Instance();
  // Slot 2 holds a mono pair by default, so enabling the slot turns on its right instance too.
  EXPECT_TRUE(effects.getLadspaFX(2, 1)->enabled);
  manager.SetSlotEnabled(2, false);
  EXPECT_FALSE(effects.getLadspaFX(2, 0)->enabled || effects.getLadspaFX(2, 1)->enabled);
  // A slot number past the last slot reports off.
  EXPECT_FALSE(manager.IsSlotEnabled(7));
}

TEST_F(EffectManager, EachSlotOffersItsShownPortsOnce) {
  AEffectManager manager;
  EXPECT_EQ(Names(manager.CreateSlotProperties(0)), (std::vector<std::string>{"Size", "Damping", "Width"}));
  const auto echo = manager.CreateSlotProperties(1);
  EXPECT_EQ(Names(echo), (std::vector<std::string>{"Delay [ms]", "Feedback [%]"}));
  EXPECT_TRUE(echo[0]->IsTempoSyncable());
  // Equality of vector<shared_ptr> compares pointers, so a second call hands back the same
  // property objects.
  EXPECT_EQ(manager.CreateSlotProperties(1), echo) << "the same parameters again";
  EXPECT_EQ(Names(manager.CreateSlotProperties(2)), (std::vector<std::string>{"delay", "Frequency", "Amplitude"}));
  // Slot 3's filter shows 12 parameters; only the count is checked.
  EXPECT_EQ(manager.CreateSlotProperties(3).size(), 12u);
  EXPECT_EQ(Names(manager.CreateSlotProperties(4)), std::vector<std::string>{"Input Gain"});
  // Slot 5 is past the last slot and gives an empty list.
  EXPECT_TRUE(manager.CreateSlotProperties(5).empty());

  // A tempo broadcast retunes every synced parameter of every slot.
  echo[0]->SetSyncIndex(2);
  // Index 2 at 100 bpm is half of a 600 ms beat: 300 ms.
  BroadcastTempo(100.0f);
  EXPECT_FLOAT_EQ(echo[0]->GetValue(), 300.0f);
  // The manager also listens to tempo messages, and a string payload raises the same fault.
  EXPECT_THROW(manager.HandleMessage(TempoNotification(new AStringMessage("fast"))), AImplementationException);
}

TEST_F(EffectManager, ChoosingAnotherEffectForSlot2KeepsItOnAndLeavesOldParametersHarmless) {
  AEffectManager manager;
  // The slot is enabled first so the checks below can tell that switching keeps it on.
  manager.SetSlotEnabled(2, true);
  const auto chorus = manager.CreateSlotProperties(2);
  // ASSERT stops the test here, since chorus[0] and chorus[1] are read below.
  ASSERT_FALSE(chorus.empty());

  EXPECT_TRUE(manager.SelectFreakEffect("Phaser"));
  EXPECT_EQ(manager.GetSlot2EffectName(), "Phaser");
  SoundCore::Effects& effects = *SoundCore::Effects::Instance();
  // The new instance carries the plug-in's own label, not its catalogue name.
  EXPECT_EQ(effects.getLadspaFX(2, 0)->label, "Phaser1+LFO");
  EXPECT_TRUE(manager.IsSlotEnabled(2));
  // The phaser is also installed as a pair, and its right instance comes up enabled.
  EXPECT_TRUE(effects.getLadspaFX(2, 1)->enabled);
  const auto phaser = manager.CreateSlotProperties(2);
  EXPECT_EQ(Names(phaser), (std::vector<std::string>{"Frequency", "LFO Freq", "Modulation gain", "Feedback gain"}));

  // The chorus's instances are gone: its parameters, still held, reach no port.
  EXPECT_EQ(chorus[0]->GetName(), "");
  // Calls on orphaned properties must do nothing harmful. The only visible result is the null-port
  // defaults, such as the maximum of 1.
  chorus[1]->SetValue(3.0f);
  chorus[1]->SetSyncIndex(4);
  BroadcastTempo(90.0f);
  EXPECT_EQ(chorus[1]->GetMaximum(), 1.0f);

  EXPECT_TRUE(manager.SelectFreakEffect("Phaser"));
  EXPECT_EQ(manager.CreateSlotProperties(2), phaser) << "the same choice reloads nothing";

  // This pointer shows that a failed selection leaves the running instance in place.
  SoundCore::LadspaFX* playing = effects.getLadspaFX(2, 0);
  EXPECT_FALSE(manager.SelectFreakEffect("No Such Effect"));
  EXPECT_EQ(manager.GetSlot2EffectName(), "Phaser");
  EXPECT_EQ(effects.getLadspaFX(2, 0), playing);
  EXPECT_EQ(manager.CreateSlotProperties(2), phaser);

  EXPECT_TRUE(manager.SelectFreakEffect("TAP Chorus/Flanger"));
  // TAP Chorus/Flanger fills slot 2 with a single instance, so the right half is empty while the
  // slot still reports enabled.
  EXPECT_EQ(effects.getLadspaFX(2, 1), nullptr);
  EXPECT_TRUE(manager.IsSlotEnabled(2));
}

TEST_F(EffectManager, ParametersOutliveTheEffectsTheyCameFrom) {
  std::shared_ptr<AEffectProperty> delay;
  {
    // The manager is destroyed at the end of this block, while the shared_ptr keeps the property
    // itself alive.
    AEffectManager manager;
    delay = manager.CreateSlotProperties(1).at(0);
  }
  SoundCore::Engine::DestroyInstance();  // every instance goes with the engine
  // Each call reaches a property whose port is gone and must behave like a property built with no
  // port.
  delay->SetValue(100.0f);
  delay->SetSyncIndex(2);
  BroadcastTempo(100.0f);
  EXPECT_EQ(delay->GetName(), "");
}

TEST(EffectSwitching, Slot2SwitchesWhileTheEngineRendersAndPadsSendIntoIt) {
  // All five slots are enabled, so slot 2 is switched inside a full running chain.
  CycleTest::Rig rig;
  AEffectManager manager;
  for (int slot = 0; slot < 5; ++slot) manager.SetSlotEnabled(slot, true);
  ASSERT_TRUE(Core::Play(false));
  // The engine reaches Playing only after Play returns, so the test polls for that state.
  ASSERT_TRUE(TestSupport::WaitFor([] { return Core::GetEngine()->getState() == SoundCore::EngineState::Playing; }));

  // Pads on another thread, their sends feeding slot 2 (default freak send) as it changes.
  SoundCore::InstrumentPtr pad = CycleTest::ConstantInstrument(0.3f, 2000, SoundCore::kTriggerRetrigger);
  // The flag is atomic because the pad thread reads it while this thread sets it.
  std::atomic<bool> done{false};
  std::thread pads([&] {
    while (!done) {
      try {
        // Each note sends into slot 2 while the main thread replaces the effect there.
        Core::NoteOn(pad, 1.0f, 0.0f, 1, 0, nullptr);
      } catch (const std::bad_alloc&) {
        // every voice taken for a moment
      }
      std::this_thread::yield();
    }
  });
  // The choices mix effects installed as a pair, such as Chorus and Phaser, with TAP
  // Chorus/Flanger, which fills the slot with one instance.
  const char* const choices[] = {"Chorus", "TAP Chorus/Flanger", "Phaser", "VyNil (Vinyl Effect)"};
  // 200 switches, 50 per effect; each must succeed and keep the slot on.
  for (int i = 0; i < 200; ++i) {
    ASSERT_TRUE(manager.SelectFreakEffect(choices[i % 4])) << i;
    EXPECT_TRUE(manager.IsSlotEnabled(2));
  }
  // The pad thread is stopped and joined before the engine stops.
  done = true;
  pads.join();
  EXPECT_TRUE(Core::Stop());
  EXPECT_EQ(Core::WaitWhilePlaying(), SoundCore::EngineState::SongReady);
  // A finite peak shows that no NaN or infinity reached the master output during the switches.
  EXPECT_TRUE(std::isfinite(Core::GetPeakLevelL()));
}

}  // namespace
