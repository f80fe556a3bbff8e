// Facts about the five effect slots: how an installed plug-in is wired, how a mono pair shares
// its controls, and what running the slots does to the master output.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "AudioTestSupport.h"
#include "engine/audio/AudioEngine.h"
#include "engine/audio/Effects.h"
#include "engine/sound/EngineSampleRate.h"
#include "support/TestSupport.h"

namespace {

using AudioTest::DebianPlugin;
using SoundCore::AMasterBuffers;
using SoundCore::AudioEngine;
using SoundCore::Effects;
using SoundCore::LadspaFX;

// The rate at which every helper below loads its instance.
constexpr unsigned long kRate = 44100;
// Frames per processed block. The test at 517 expects frame kBlock untouched, so the buffers must
// be longer than one block.
constexpr uint32_t kBlock = 64;

// cmt's amplifiers (no run_adding) and swh's (with run_adding); gains are set per test.
std::unique_ptr<LadspaFX> MonoAmp(float gain) {
  // Loads cmt's mono amplifier and sets its first control port. Load returns null when loading
  // fails, so the port is touched only on success.
  auto fx = LadspaFX::load(DebianPlugin("cmt.so"), "amp_mono", kRate);
  if (fx) fx->inputControlPorts[0]->value = gain;
  return fx;
}
// Like MonoAmp, but for cmt's stereo amplifier: one instance that handles both channels.
std::unique_ptr<LadspaFX> StereoAmp(float gain) {
  auto fx = LadspaFX::load(DebianPlugin("cmt.so"), "amp_stereo", kRate);
  if (fx) fx->inputControlPorts[0]->value = gain;
  return fx;
}
std::unique_ptr<LadspaFX> AddingAmp() {  // unity gain, adds with run_adding
  // This amplifier has run_adding, so the slot wiring can have it add its output into the master.
  auto fx = LadspaFX::load(DebianPlugin("amp_1181.so"), "amp", kRate);
  // With this control at 0, the test at 517 expects the adding amplifiers to pass samples through
  // unchanged.
  if (fx) fx->inputControlPorts[0]->value = 0.0f;
  return fx;
}

class EffectSlots : public ::testing::Test {
 protected:
  void SetUp() override {
    // Points the master structure at the two vectors. They are members initialised before SetUp,
    // so their data stays valid for the whole test.
    master.masterOutL = masterL.data();
    master.masterOutR = masterR.data();
  }
  // Fills the whole buffer, not just one block, so frames after the block keep a known value.
  void FillMaster(float left, float right) {
    std::fill(masterL.begin(), masterL.end(), left);
    std::fill(masterR.begin(), masterR.end(), right);
  }
  // The budget callback always allows more, so every enabled slot may run. The call returns how
  // many slots ran.
  int RunAll() {
    return effects.processSlots(kBlock, [] { return true; });
  }

  std::vector<float> masterL = std::vector<float>(LadspaFX::kBufferFrames, 0.0f);
  std::vector<float> masterR = std::vector<float>(LadspaFX::kBufferFrames, 0.0f);
  AMasterBuffers master;
  // Declared last, so it is destroyed first, while the master buffers it may be wired to still
  // exist.
  Effects effects;
};

// Without an engine state, every plug-in runs in place on its own buffers. With one, slots 0 and 1
// are sends that add into the master when the plug-in has run_adding, and slot 2 is a send that
// runs in place. Slots 3 and 4 are inserts that read and write the master, even when run_adding
// exists. A right half (channel 1) has only its left buffer, which maps to the master's right
// side.
TEST_F(EffectSlots, AnInstalledPluginIsWiredAsItsSlotAsks) {
  enum Buffer { None, OwnL, OwnR, MasterL, MasterR };
  const struct {
    bool driver;
    bool runAdding;
    int slot, channel;
    Buffer inL, inR, outL, outR;
    bool useRunAdding;
  } cases[] = {
      {false, true, 0, 0, OwnL, OwnR, OwnL, OwnR, false},  // no driver yet: in place on its own buffers
      {false, true, 0, 1, OwnL, None, OwnL, None, false},
      {false, false, 3, 0, OwnL, OwnR, OwnL, OwnR, false},
      {true, true, 0, 0, OwnL, OwnR, MasterL, MasterR, true},  // a send with run_adding adds to the master
      {true, true, 1, 1, OwnL, None, MasterR, None, true},
      {true, false, 2, 0, OwnL, OwnR, OwnL, OwnR, false},  // a send without it runs in place
      {true, false, 2, 1, OwnL, None, OwnL, None, false},
      {true, false, 3, 0, MasterL, MasterR, MasterL, MasterR, false},  // inserts work on the master
      {true, true, 4, 1, MasterR, None, MasterR, None, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "driver " << c.driver << " slot " << c.slot << " channel "
                                    << c.channel);
    // The engine state is attached or detached before installing, so the wiring checked below is
    // computed for this case's state.
    effects.AttachEngineState(c.driver ? &master : nullptr);
    auto fx = c.runAdding ? AddingAmp() : MonoAmp(1.0f);
    ASSERT_TRUE(fx);
    LadspaFX* installed = fx.get();
    // Maps a case's symbolic buffer to the real pointer. None gives nullptr, the expected value of
    // an unused right channel.
    auto buffer = [&](Buffer b) -> float* {
      switch (b) {
        case OwnL:
          return installed->bufferL;
        case OwnR:
          return installed->bufferR;
        case MasterL:
          return masterL.data();
        case MasterR:
          return masterR.data();
        default:
          return nullptr;
      }
    };
    // The slot takes ownership; the raw pointer is kept only for comparisons while the slot holds
    // the instance.
    effects.setLadspaFX(std::move(fx), c.slot, c.channel);
    ASSERT_EQ(effects.getLadspaFX(c.slot, c.channel), installed);
    EXPECT_EQ(installed->getInL(), buffer(c.inL));
    EXPECT_EQ(installed->getInR(), buffer(c.inR));
    EXPECT_EQ(installed->getOutL(), buffer(c.outL));
    EXPECT_EQ(installed->getOutR(), buffer(c.outR));
    EXPECT_EQ(installed->useRunAdding, c.useRunAdding);
    EXPECT_TRUE(installed->isActive()) << "a plug-in is activated before it can run";
    // Installation activates the plug-in but leaves it disabled.
    EXPECT_FALSE(installed->enabled);
    // Emptying the slot gives the next case an empty slot to install into.
    effects.setLadspaFX(nullptr, c.slot, c.channel);
    EXPECT_EQ(effects.getLadspaFX(c.slot, c.channel), nullptr);
  }
}

TEST_F(EffectSlots, AStereoEffectReplacesAMonoPair) {
  effects.setLadspaFX(MonoAmp(1.0f), 2, 0);
  effects.setLadspaFX(MonoAmp(1.0f), 2, 1);
  ASSERT_NE(effects.getLadspaFX(2, 1), nullptr);
  auto stereo = StereoAmp(1.0f);
  LadspaFX* installed = stereo.get();
  // Without a channel, one instance is installed for both channels and the right half is cleared.
  effects.setLadspaFX(std::move(stereo), 2);
  EXPECT_EQ(effects.getLadspaFX(2, 0), installed);
  EXPECT_EQ(effects.getLadspaFX(2, 1), nullptr);
}

TEST_F(EffectSlots, BothHalvesOfAMonoPairFollowTheLeftControls) {
  effects.setLadspaFX(MonoAmp(1.0f), 0, 0);
  effects.setLadspaFX(MonoAmp(1.0f), 0, 1);
  LadspaFX* left = effects.getLadspaFX(0, 0);
  LadspaFX* right = effects.getLadspaFX(0, 1);
  // From here on, the right instance reads the left instance's control ports instead of its own.
  effects.LinkChannelControls(0);
  left->inputControlPorts[0]->value = 3.0f;
  std::fill_n(right->bufferL, kBlock, 0.5f);
  // 0.5 through the left gain of 3 gives 1.5, though the right's own gain is still 1.
  right->processFX(kBlock);
  EXPECT_FLOAT_EQ(right->bufferL[0], 1.5f);

  // The link survives a new instance of the plug-in at another rate.
  effects.changeSampleRate(48000);
  EXPECT_EQ(right->getSampleRate(), 48000u);
  left->inputControlPorts[0]->value = 4.0f;
  std::fill_n(right->bufferL, kBlock, 0.5f);
  right->processFX(kBlock);
  // 0.5 times the new left gain of 4 gives 2.0.
  EXPECT_FLOAT_EQ(right->bufferL[0], 2.0f);

  // A stereo effect has nothing to link.
  effects.setLadspaFX(StereoAmp(1.0f), 1);
  // Linking a stereo slot or an empty slot must be harmless; nothing further is checked.
  effects.LinkChannelControls(1);
  effects.LinkChannelControls(4);  // empty slot
}

TEST_F(EffectSlots, AMonoPairIsInstalledLinkedInOneStep) {
  auto left = MonoAmp(3.0f);
  auto right = MonoAmp(1.0f);
  LadspaFX* installedLeft = left.get();
  LadspaFX* installedRight = right.get();
  // SlotSerial is static and kept per slot index. Its value before the install shows that
  // installing the pair changes it.
  const uint64_t serial = Effects::SlotSerial(0);
  effects.setLadspaFXPair(std::move(left), std::move(right), 0);
  EXPECT_EQ(effects.getLadspaFX(0, 0), installedLeft);
  EXPECT_EQ(effects.getLadspaFX(0, 1), installedRight);
  EXPECT_NE(Effects::SlotSerial(0), serial) << "holders of the old left ports can tell";
  // The right half is active at once, with no separate link step.
  EXPECT_TRUE(installedRight->isActive());
  std::fill_n(installedRight->bufferL, kBlock, 0.5f);
  installedRight->processFX(kBlock);
  EXPECT_FLOAT_EQ(installedRight->bufferL[0], 1.5f) << "the right half already plays with the left gain";
}

TEST_F(EffectSlots, ARightHalfNeverReadsTheControlsOfAReplacedLeftHalf) {
  effects.setLadspaFXPair(MonoAmp(3.0f), MonoAmp(1.0f), 0);
  LadspaFX* right = effects.getLadspaFX(0, 1);
  // Only the left half changes: the old one, whose ports the right half read, is deleted.
  effects.setLadspaFX(MonoAmp(2.0f), 0, 0);
  std::fill_n(right->bufferL, kBlock, 0.5f);
  right->processFX(kBlock);  // reads freed memory (ASan) if it still follows the old left
  EXPECT_FLOAT_EQ(right->bufferL[0], 0.5f) << "it plays with its own controls until linked again";
  // Once relinked, it follows the new left gain of 2, so 0.5 gives 1.0.
  effects.LinkChannelControls(0);
  std::fill_n(right->bufferL, kBlock, 0.5f);
  right->processFX(kBlock);
  EXPECT_FLOAT_EQ(right->bufferL[0], 1.0f);
}

TEST_F(EffectSlots, SendsAddToTheMasterOnceAndInsertsWorkOnIt) {
  effects.AttachEngineState(&master);
  // Slot 0: a stereo send that runs in place; the engine adds its output.
  effects.setLadspaFX(StereoAmp(2.0f), 0);
  // Slot 1: a mono pair that adds into the master itself.
  effects.setLadspaFX(AddingAmp(), 1, 0);
  effects.setLadspaFX(AddingAmp(), 1, 1);
  // Links the pair so both halves use the left's control.
  effects.LinkChannelControls(1);
  // Slot 3: an insert halving the master.
  effects.setLadspaFX(StereoAmp(0.5f), 3);
  // Installed slots start disabled; only these three run.
  for (int slot : {0, 1, 3}) effects.getLadspaFX(slot)->enabled = true;

  LadspaFX* send0 = effects.getLadspaFX(0);
  std::fill_n(send0->bufferL, kBlock, 0.25f);
  std::fill_n(send0->bufferR, kBlock, 0.5f);
  std::fill_n(effects.getLadspaFX(1, 0)->bufferL, kBlock, 0.125f);
  std::fill_n(effects.getLadspaFX(1, 1)->bufferL, kBlock, 0.0625f);
  FillMaster(0.1f, 0.2f);

  // Three slots ran; slot 1 counts once though it holds two instances.
  EXPECT_EQ(RunAll(), 3);
  EXPECT_FLOAT_EQ(masterL[0], (0.1f + 0.5f + 0.125f) * 0.5f);
  EXPECT_FLOAT_EQ(masterR[kBlock - 1], (0.2f + 1.0f + 0.0625f) * 0.5f);
  EXPECT_FLOAT_EQ(masterL[kBlock], 0.1f) << "nothing beyond the block";
}

// Disabled slots and a slot with an empty left half run nothing, so RunAll returns 0.
TEST_F(EffectSlots, DisabledOrEmptySlotsLeaveTheMasterAlone) {
  effects.AttachEngineState(&master);
  effects.setLadspaFX(StereoAmp(2.0f), 0);
  effects.setLadspaFX(StereoAmp(0.5f), 3);
  effects.setLadspaFX(MonoAmp(0.5f), 4, 1);  // a right instance alone never runs
  effects.getLadspaFX(4, 1)->enabled = true;
  // Input on the disabled send shows that none of it reaches the master.
  std::fill_n(effects.getLadspaFX(0)->bufferL, kBlock, 1.0f);
  FillMaster(0.25f, 0.25f);
  EXPECT_EQ(RunAll(), 0);
  EXPECT_FLOAT_EQ(masterL[0], 0.25f);
  EXPECT_FLOAT_EQ(masterR[0], 0.25f);
}

// While another thread holds the engine lock, the block's effects are skipped rather than waited
// for.
TEST_F(EffectSlots, ABusyEngineLockSkipsTheBlocksEffects) {
  effects.AttachEngineState(&master);
  effects.setLadspaFX(StereoAmp(0.5f), 3);
  effects.getLadspaFX(3)->enabled = true;
  FillMaster(1.0f, 1.0f);

  // locked tells the main thread that the lock is held; release keeps it held until the checks are
  // done.
  std::promise<void> locked, release;
  std::thread holder([&] {
    AudioEngine::Instance()->lock("test holder");
    locked.set_value();
    release.get_future().wait();
    AudioEngine::Instance()->unlock();
  });
  locked.get_future().wait();
  // LockBusy is the single-slot result when the lock cannot be taken.
  EXPECT_EQ(effects.processSlot(3, kBlock), Effects::SlotRun::LockBusy);
  EXPECT_EQ(RunAll(), 0);
  EXPECT_FLOAT_EQ(masterL[0], 1.0f);
  release.set_value();
  holder.join();

  // Once the lock is free, the insert runs and halves 1.0 to 0.5.
  EXPECT_EQ(RunAll(), 1);
  EXPECT_FLOAT_EQ(masterL[0], 0.5f);
}

// Every slot operation that takes the engine lock gives it back: another thread can take it after.
TEST_F(EffectSlots, EverySlotOperationLeavesTheEngineLockFreeForOtherThreads) {
  effects.AttachEngineState(&master);
  const struct {
    const char* what;
    std::function<void()> call;
  } calls[] = {
      {"a stereo effect", [&] { effects.setLadspaFX(StereoAmp(0.5f), 3); }},
      {"a mono half", [&] { effects.setLadspaFX(MonoAmp(0.5f), 0, 1); }},
      {"an empty slot", [&] { effects.setLadspaFX(nullptr, 4); }},
      {"an empty half", [&] { effects.setLadspaFX(nullptr, 0, 0); }},
      {"a rate change", [&] { effects.changeSampleRate(48000); }},
      {"one slot's block", [&] { effects.getLadspaFX(3)->enabled = true, effects.processSlot(3, kBlock); }},
      {"every slot's block", [&] { RunAll(); }},
  };
  // The calls run in order on shared state: the first installs slot 3, which the block calls later
  // enable and run.
  for (const auto& c : calls) {
    c.call();
    // Checking after each call means a failure names the operation that kept the lock.
    EXPECT_TRUE(AudioTest::EngineLockIsFree()) << c.what << " left the engine lock held";
  }
}

TEST_F(EffectSlots, AnExhaustedBudgetSkipsTheRemainingSlots) {
  effects.AttachEngineState(&master);
  effects.setLadspaFX(StereoAmp(0.5f), 3);
  effects.setLadspaFX(StereoAmp(0.5f), 4);
  effects.getLadspaFX(3)->enabled = true;
  effects.getLadspaFX(4)->enabled = true;
  FillMaster(1.0f, 1.0f);
  int asked = 0;
  // The budget says yes only four times. That is enough for slot 3 but not for slot 4, so one slot
  // runs.
  EXPECT_EQ(effects.processSlots(kBlock, [&] { return ++asked <= 4; }), 1);
  EXPECT_FLOAT_EQ(masterL[0], 0.5f) << "slot 3 ran, slot 4 did not";
}

// An audio block takes slot 2's instance inside an AudioBlockScope, and a control thread replaces
// the slot meanwhile. The old instance must stay usable until the block ends.
TEST_F(EffectSlots, AReplacedEffectOutlivesTheAudioBlockThatUsesIt) {
  effects.setLadspaFX(StereoAmp(1.0f), 2);
  LadspaFX* old = effects.getLadspaFX(2);
  std::promise<void> inBlock, swapped;
  std::thread audio([&] {
    // The scope lives for the whole lambda, so the replacement happens while a block is open.
    Effects::AudioBlockScope block(effects);
    LadspaFX* used = effects.getLadspaFX(2);
    inBlock.set_value();
    swapped.get_future().wait();
    // The sampler would still mix its send into the instance it took at the block's start.
    std::fill_n(used->bufferL, kBlock, 0.5f);
  });
  // The replacement starts only after the audio thread has taken its pointer.
  inBlock.get_future().wait();
  std::thread control([&] { effects.setLadspaFX(StereoAmp(1.0f), 2); });
  // The new instance is visible in the slot before the audio thread writes to the old one.
  ASSERT_TRUE(TestSupport::WaitFor([&] { return effects.getLadspaFX(2) != old; }));
  swapped.set_value();
  audio.join();
  control.join();
  // The slot keeps the replacement after the block has ended.
  EXPECT_NE(effects.getLadspaFX(2), nullptr);
}

TEST_F(EffectSlots, InstancesAreMadeAtTheEnginesRate) {
  // The engine's rate is put back at once, so the rest of the test runs at the previous rate.
  const float before = SoundCore::GetEngineSampleRate();
  SoundCore::SetEngineSampleRate(48000.0f);
  // getSampleRate is static and reports the engine's rate.
  EXPECT_EQ(Effects::getSampleRate(), 48000u);
  SoundCore::SetEngineSampleRate(before);

  effects.AttachEngineState(&master);
  effects.setLadspaFX(StereoAmp(1.0f), 3);
  effects.setLadspaFX(MonoAmp(1.0f), 0, 0);
  // Rebuilds both the stereo insert and the mono left half at 96000.
  effects.changeSampleRate(96000);
  EXPECT_EQ(effects.getLadspaFX(3)->getSampleRate(), 96000u);
  EXPECT_EQ(effects.getLadspaFX(0)->getSampleRate(), 96000u);
  EXPECT_EQ(effects.getLadspaFX(3)->getOutL(), masterL.data()) << "the wiring stays";
}

}  // namespace
