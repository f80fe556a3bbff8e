// Facts about the engine's processing cycle: a busy engine lock gives a silent block, the effect
// slots and the overload report follow the time budget, the meters, the transport's start and
// stop, the frame counter, pad notes, and failures that never leave the audio thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "AudioTestSupport.h"
#include "CycleTestSupport.h"
#include "engine/audio/AudioEngine.h"
#include "engine/audio/CoreFacade.h"
#include "engine/audio/Effects.h"
#include "engine/audio/LadspaFX.h"
#include "engine/audio/TimeOfDay.h"
#include "engine/sound/Sampler.h"
#include "support/LogCapture.h"

namespace {

using CycleTest::ConstantInstrument;
using CycleTest::DrainPosted;
using CycleTest::EngineLockHolder;
using CycleTest::EngineSampler;
using CycleTest::FirstSound;
using CycleTest::OfType;
using CycleTest::Posted;
using CycleTest::Rig;
using CycleTest::StandInKit;
using SoundCore::EngineState;
using SoundCore::LadspaFX;

std::size_t PlayingNotes() {
  SoundCore::Sampler* sampler = EngineSampler();
  sampler->lock("test");
  const std::size_t count = sampler->PlayingNotesLocked().size();
  sampler->unlock();
  return count;
}

// A block clock that is late by a chosen amount: the block's first reading is the rig's standing
// time, every later reading of the same block is exactly that much later. The later readings do not
// read the true time again: on a loaded machine (two cores, sanitizers) the block's real work
// would add to the lateness and push a case over the budget.
std::atomic<int> gClockReadings{0};
std::atomic<double> gLateByMs{0.0};
std::atomic<double> gBlockStartMs{0.0};

double LateClock() {
  if (gClockReadings++ == 0) {
    // Far ahead of the real clock, which the sampler's voice budget reads: it never runs out
    // however long the machine keeps the block waiting.
    gBlockStartMs = CycleTest::StandingClock();
    return gBlockStartMs.load();
  }
  return gBlockStartMs.load() + gLateByMs.load();
}

class ScopedLateClock {
 public:
  ScopedLateClock() { SoundCore::audioEngine_setClockForTesting(&LateClock); }
  ~ScopedLateClock() { SoundCore::audioEngine_setClockForTesting(nullptr); }
  ScopedLateClock(const ScopedLateClock&) = delete;
  ScopedLateClock& operator=(const ScopedLateClock&) = delete;

  // One block whose work seems to take lateByMs.
  void Block(Rig& rig, double lateByMs) {
    gClockReadings = 0;
    gLateByMs = lateByMs;
    rig.Block();
  }
};

// cmt's stereo amplifier in insert slot 3: it doubles the master in place when it runs.
void InstallDoublingInsert() {
  auto amp =
      LadspaFX::load(AudioTest::DebianPlugin("cmt.so"), "amp_stereo", SoundCore::Effects::getSampleRate());
  ASSERT_NE(amp, nullptr);
  amp->inputControlPorts[0]->value = 2.0f;
  amp->enabled = true;
  SoundCore::Effects::Instance()->setLadspaFX(std::move(amp), 3);
}

// --- Engine lock -----------------------------------------------------------------------------

TEST(ProcessingCycle, ABusyEngineLockGivesASilentBlockAndLeavesTheSequencerAlone) {
  Rig rig;
  Core::NoteOn(ConstantInstrument(0.5f), 1.0f, 0.0f, -1, 0, nullptr);
  rig.Roll();
  rig.Block();
  ASSERT_EQ(rig.engine->getState(), EngineState::Playing);
  ASSERT_NE(FirstSound(rig.left), -1);
  const int lastTick = rig.state->lastTick;
  const std::uint32_t position = rig.driver->transport.framePosition;
  {
    EngineLockHolder firmware("test: a control thread");
    std::fill_n(rig.driver->getOutL(), rig.frames, 1.0f);
    std::fill_n(rig.driver->getOutR(), rig.frames, 1.0f);
    rig.left.clear();
    rig.Block();
    // Cleared and nothing rendered, although a note is sounding; the engine counts the block.
    EXPECT_EQ(FirstSound(rig.left), -1);
    EXPECT_EQ(rig.state->GetStatistics().busyBlocks, 1u);
    EXPECT_EQ(rig.state->lastTick, lastTick);
    EXPECT_EQ(rig.driver->transport.framePosition, position);
  }
  rig.left.clear();
  rig.Block();
  EXPECT_EQ(FirstSound(rig.left), 0);
}

// --- Time budget -----------------------------------------------------------------------------

// At 44.1 kHz a 256-frame block may take 11.6 ms; from 95 % of that on the slots are skipped,
// except within the transport's first 44100 frames.
TEST(ProcessingCycle, EffectSlotsAreSkippedOnceTheBlockHasUsedItsBudget) {
  const struct {
    std::uint32_t position;
    double lateByMs;
    bool slotRuns;
  } cases[] = {
      {50000, 0.0, true},    {50000, 10.5, true},                          // below 95 % (11.03 ms)
      {50000, 11.1, false},  {50000, 100.0, false}, {44100, 100.0, true},  // still settling
      {44101, 100.0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.position) + " frames, " + std::to_string(c.lateByMs) + " ms late");
    Rig rig;  // SongReady: the effects run, the transport stands where it is put
    InstallDoublingInsert();
    ScopedLateClock clock;
    Core::NoteOn(ConstantInstrument(0.25f), 1.0f, 0.0f, -1, 0, nullptr);
    rig.driver->transport.framePosition = c.position;
    clock.Block(rig, c.lateByMs);
    const float rendered = EngineSampler()->GetOutputLeft()[10];
    ASSERT_GT(rendered, 0.0f);
    EXPECT_FLOAT_EQ(rig.left[10], c.slotRuns ? 2.0f * rendered : rendered);
    // The engine counts what it skipped.
    EXPECT_EQ(rig.state->GetStatistics().effectSlotsSkipped, c.slotRuns ? 0u : 1u);
  }
}

TEST(ProcessingCycle, ABlockThatUsesNinetyFivePercentOfItsBudgetIsReportedAsAnOverload) {
  const struct {
    double lateByMs;
    bool overload;
  } cases[] = {{0.0, false}, {10.5, false}, {11.1, true}, {50.0, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.lateByMs) + " ms late");
    Rig rig;
    ScopedLateClock clock;
    DrainPosted();
    clock.Block(rig, c.lateByMs);
    const std::vector<Posted> overloads = OfType(DrainPosted(), SoundCore::EVENT_XRUN);
    ASSERT_EQ(overloads.size(), c.overload ? 1u : 0u);
    if (c.overload) {
      EXPECT_EQ(overloads[0].value, -1);
    }
    const SoundCore::AEngineStatistics counted = rig.state->GetStatistics();
    EXPECT_EQ(counted.blocks, 1u);
    EXPECT_EQ(counted.overloads, c.overload ? 1u : 0u);
  }
}

// Overloads blink a light while they happen; what the engine counted is written out when its
// driver stops, so a run of the program leaves the figures in its output.
TEST(ProcessingCycle, StoppingTheDriverWritesWhatTheBlocksCounted) {
  Rig rig;
  ScopedLateClock clock;
  clock.Block(rig, 0.0);
  clock.Block(rig, 50.0);  // over its budget, and the effect slots are skipped
  clock.Block(rig, 30.0);
  {
    EngineLockHolder firmware("test: a control thread");
    clock.Block(rig, 0.0);  // left silent
  }
  TestSupport::LogCapture log(ALog::Stream::Out);
  SoundCore::audioEngine_stopAudioDrivers(rig.state);
  const std::vector<std::string> lines = log.Lines();
  // The silent block is not one of the blocks rendered; no effect slot is switched on.
  const std::string expected =
      "Audio engine: 3 blocks, 2 over their time budget, 1 left silent while the engine was busy, 0 effect slots "
      "skipped";
  EXPECT_EQ(std::count(lines.begin(), lines.end(), expected), 1) << ::testing::PrintToString(lines);
}

// --- Meters ----------------------------------------------------------------------------------

// One loud block of 441 frames, then silence: the level falls to 1 % in 750 ms, the peak holds
// for exactly one second (44100 frames from the frame that set it) and then falls to 1 % in
// another second.
TEST(ProcessingCycle, TheMetersHoldThePeakForOneSecondAndReleaseTheLevel) {
  Rig rig(441);
  Core::NoteOn(ConstantInstrument(0.5f, 441), 1.0f, 0.0f, -1, 0, nullptr);
  rig.Block();
  const float loud = rig.left[0];
  ASSERT_GT(loud, 0.0f);
  ASSERT_EQ(*std::max_element(rig.left.begin(), rig.left.end()), loud);
  EXPECT_EQ(Core::GetPeakLevelL(), loud);
  EXPECT_EQ(Core::GetPeakLevelR(), rig.right[0]);
  const float level = Core::GetLevelL();
  EXPECT_NEAR(level, loud, loud * 1e-6);

  rig.Blocks(75);  // 33075 silent frames: 750 ms
  EXPECT_NEAR(Core::GetLevelL(), 0.01f * level, 0.01f * level * 0.01f);
  EXPECT_NEAR(Core::GetLevelR(), 0.01f * level, 0.01f * level * 0.01f);
  rig.Blocks(24);  // frames up to 44099
  EXPECT_EQ(Core::GetPeakLevelL(), loud);
  rig.Blocks(1);  // frame 44100 is the last of the hold, 44101 the first of the fall
  EXPECT_LT(Core::GetPeakLevelL(), loud);
  rig.Blocks(99);  // frames up to 88199: 44099 frames of fall
  EXPECT_NEAR(Core::GetPeakLevelL(), 0.01f * loud, 0.01f * loud * 0.01f);
  EXPECT_NEAR(Core::GetPeakLevelR(), 0.01f * loud, 0.01f * loud * 0.01f);
}

// The meters by their equations, one frame at a time: the readings the engine's meters must give.
struct MeterModel {
  static constexpr double kFramesPerMs = 44.1;
  const float attack = std::exp(std::log(0.01f) / (1.0f * kFramesPerMs));
  const float release = std::exp(std::log(0.01f) / (750.0f * kFramesPerMs));
  const float peakDecay = std::exp(std::log(0.01f) / (1000.0f * kFramesPerMs));
  const int holdFrames = 44100;
  float level = 0.0f;
  float peak = 0.0f;
  int hold = 0;

  void Step(float sample) {
    const float a = std::fabs(sample);
    level = (level - a) * (a > level ? attack : release) + a;
    if (a > peak) {
      peak = a;
      hold = 0;
    } else if (hold == holdFrames) {
      peak = (peak - a) * peakDecay + a;
    } else {
      ++hold;
    }
  }
};

// A playing signal takes every way through the meters: fast rises and slow releases of the level,
// peaks set at four places within the meters' runs of eight frames, held for their second and
// running out within a run, falls, and rises during a fall. After every block each reading equals
// the one worked out frame by frame; the engine may sum in another order, so a reading may differ
// in its last bits, far below what a peak that falls one frame early or late changes (about 1e-4).
TEST(ProcessingCycle, TheMetersFollowEveryFrameOfAPlayingSignal) {
  constexpr int kSegment = 55125;  // 1.25 s: a peak's hold runs out before the next rises above it
  std::vector<float> left(4 * kSegment);
  std::vector<float> right(left.size());
  for (int segment = 0; segment < 4; ++segment) {
    for (int i = 0; i < kSegment; ++i) {
      const float decay = std::exp(-static_cast<float>(i % 11025) / 2000.0f);
      left[segment * kSegment + i] = 0.3f * decay * std::sin(0.07f * static_cast<float>(i));
      const float phase = 0.31f * static_cast<float>(i) + std::sin(0.011f * static_cast<float>(i));
      right[segment * kSegment + i] = 0.2f * decay * std::sin(phase);
    }
    left[segment * kSegment + 1000 + 3 * segment] = 0.9f - 0.01f * segment;  // frames 0, 3, 6, 1 of eight
    right[segment * kSegment + 3000 + 3 * segment] = -0.8f;
  }
  for (const std::uint32_t blockFrames : {64u, 441u}) {
    Rig rig(blockFrames);
    Core::NoteOn(CycleTest::SampleInstrument(left, right), 1.0f, 0.0f, -1, 0, nullptr);
    MeterModel l;
    MeterModel r;
    const auto relative = [](float engine, float model) {
      return std::fabs(static_cast<double>(engine) - model) / std::max(model, 1e-30f);
    };
    for (std::size_t frame = 0; frame < left.size() + 44100;) {
      rig.Block();
      for (; frame < rig.left.size(); ++frame) {
        l.Step(rig.left[frame]);
        r.Step(rig.right[frame]);
      }
      const std::pair<float, float> readings[] = {{Core::GetLevelL(), l.level},
                                                  {Core::GetLevelR(), r.level},
                                                  {Core::GetPeakLevelL(), l.peak},
                                                  {Core::GetPeakLevelR(), r.peak}};
      for (const auto& [engine, model] : readings)
        ASSERT_LT(relative(engine, model), 3e-5)
            << blockFrames << "-frame blocks, block ending at frame " << frame;
    }
  }
}

// The panel's meter rests while everything is silent and wakes on the engine's word.
TEST(ProcessingCycle, TheMetersRiseFromSilenceIsAnnouncedOnceAndAgainOnlyAfterSilence) {
  Rig rig(441);
  DrainPosted();
  const auto announced = [] { return OfType(DrainPosted(), SoundCore::EVENT_SOUND_STARTED).size(); };
  rig.Blocks(10);
  EXPECT_EQ(announced(), 0u) << "silence";
  EXPECT_FALSE(Core::IsOutputAudible());
  Core::NoteOn(ConstantInstrument(0.5f, 441), 1.0f, 0.0f, -1, 0, nullptr);
  rig.Block();
  EXPECT_EQ(announced(), 1u) << "the first sound";
  EXPECT_TRUE(Core::IsOutputAudible());
  Core::NoteOn(ConstantInstrument(0.5f, 441), 1.0f, 0.0f, -1, 0, nullptr);
  rig.Blocks(2);
  EXPECT_EQ(announced(), 0u) << "sound while the meters still read it";
  rig.Blocks(500);  // the peak's hold and its fall of 40 dB a second to below -120 dB
  EXPECT_FALSE(Core::IsOutputAudible());
  EXPECT_EQ(announced(), 0u);
  Core::NoteOn(ConstantInstrument(0.5f, 441), 1.0f, 0.0f, -1, 0, nullptr);
  rig.Block();
  EXPECT_EQ(announced(), 1u) << "a sound after silence";
}

// A broken plug-in can put infinities or NaNs on the master bus for a block. The meters show
// such a block as an overload and recover from it as from any loud block; they never keep a value
// that is not a number (the front panel turns the level into segments).
TEST(ProcessingCycle, ABlockThatIsNotANumberLeavesTheMetersFinite) {
  for (const float broken : {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
    Rig rig(441);
    Core::NoteOn(ConstantInstrument(broken, 441), 1.0f, 0.0f, -1, 0, nullptr);
    rig.Block();
    ASSERT_FALSE(std::isfinite(rig.left[0])) << broken;
    for (const float value : {Core::GetPeakLevelL(), Core::GetPeakLevelR(), Core::GetLevelL(), Core::GetLevelR()}) {
      EXPECT_TRUE(std::isfinite(value)) << broken;
      EXPECT_GT(value, 1.0f) << broken << ": the broken block reads as an overload";
    }
    rig.Blocks(300);  // three seconds of silence
    for (const float value : {Core::GetPeakLevelL(), Core::GetPeakLevelR(), Core::GetLevelL(), Core::GetLevelR()})
      EXPECT_LT(value, 0.001f) << broken;
  }
}

TEST(ProcessingCycle, WithoutASongTheMetersStayAtRest) {
  Rig rig;
  const std::unique_ptr<SoundCore::Song> detached(rig.engine->getSong());
  rig.engine->removeSong();
  Core::NoteOn(ConstantInstrument(0.5f), 1.0f, 0.0f, -1, 0, nullptr);
  rig.Block();
  EXPECT_NE(FirstSound(rig.left), -1);  // live notes sound in every state
  EXPECT_EQ(Core::GetPeakLevelL(), 0.0f);
  EXPECT_EQ(Core::GetLevelL(), 0.0f);
}

// --- Transport ---------------------------------------------------------------------------------

TEST(ProcessingCycle, TheTransportStartsAndStopsPlaybackAtTheNextBlock) {
  Rig rig;
  rig.Roll();
  DrainPosted();
  rig.Block();
  EXPECT_EQ(rig.engine->getState(), EngineState::Playing);
  const std::vector<Posted> started = OfType(DrainPosted(), SoundCore::EVENT_STATE);
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].value, static_cast<int>(EngineState::Playing));
  rig.Block();
  EXPECT_EQ(rig.driver->transport.framePosition, 2 * rig.frames);  // the engine moves it on
  EXPECT_EQ(rig.state->realtimeFrames, rig.frames);                // where the block began

  Core::NoteOn(ConstantInstrument(0.5f), 1.0f, 0.0f, -1, 0, nullptr);
  rig.state->noteQueue.push(rig.MakeNote(ConstantInstrument(), 100000));
  rig.Stand();
  rig.Block();
  EXPECT_EQ(rig.engine->getState(), EngineState::SongReady);
  EXPECT_TRUE(rig.state->noteQueue.empty());
  EXPECT_EQ(PlayingNotes(), 0u);
  rig.Block();
  EXPECT_EQ(rig.driver->transport.framePosition, 2 * rig.frames);  // standing
}

TEST(ProcessingCycle, TheSongTakesTheTransportsTempoWhileRollingAndWhileStanding) {
  Rig rig;
  rig.driver->transport.bpm = 100.0f;
  rig.Block();
  EXPECT_FLOAT_EQ(rig.engine->getSong()->get_bpm(), 100.0f);
  rig.Roll();
  rig.driver->transport.bpm = 90.0f;
  rig.Block();
  EXPECT_FLOAT_EQ(rig.engine->getSong()->get_bpm(), 90.0f);
}

// The frame counter has 64 bits: past 2^32 frames (some 27 hours at 44.1 kHz) it goes on
// counting and the ticks follow it.
TEST(ProcessingCycle, TheFrameCounterGoesOnPastTwoToTheThirtySecond) {
  Rig rig;
  rig.Roll();
  rig.Block();
  constexpr std::uint64_t kNearTheEnd = std::uint64_t{std::numeric_limits<std::uint32_t>::max()} - 99;
  rig.driver->transport.framePosition = kNearTheEnd;
  rig.Block();
  EXPECT_EQ(rig.driver->transport.framePosition, kNearTheEnd + rig.frames);
  EXPECT_EQ(rig.state->realtimeFrames, static_cast<std::int64_t>(kNearTheEnd));
  const auto lastFrame = static_cast<std::int64_t>(kNearTheEnd + rig.frames - 1);
  EXPECT_EQ(rig.state->lastTick, static_cast<int>(static_cast<double>(lastFrame) / rig.TickSize()));
}

// A device change takes the driver from the engine while a block is under way (the control
// thread then waits for that block to end before it deletes the driver): the rest of the block
// must finish with the driver it began with.
TEST(ProcessingCycle, ABlockWhoseDriverIsTakenAwayMidwayEndsWithTheDriverItBeganWith) {
  Rig rig;
  rig.Roll();
  rig.Block();
  ASSERT_EQ(rig.engine->getState(), EngineState::Playing);
  rig.transport.onTick = [&](int) { rig.state->audioDriver = nullptr; };
  rig.Block();
  rig.transport.onTick = nullptr;
  rig.state->audioDriver = rig.driver;
  EXPECT_EQ(rig.driver->transport.framePosition, 2 * rig.frames);
}

// --- Pad notes ---------------------------------------------------------------------------------

// A pad played on the firmware thread is in the sampler at once and sounds in the next block,
// from the frame offset on, whether the engine plays or not.
TEST(ProcessingCycle, APadNoteSoundsInTheNextBlock) {
  for (const bool playing : {false, true}) {
    for (const int offset : {0, 1, 100, 255}) {
      SCOPED_TRACE(std::string(playing ? "playing" : "stopped") + ", offset " + std::to_string(offset));
      Rig rig;
      if (playing) {
        rig.Roll();
        rig.Blocks(3);
      }
      StandInKit kit;
      kit.list->insert(ConstantInstrument(0.5f), 36);
      ASSERT_TRUE(Core::PlayKitNoteOnTrack(&kit, 36, 1.0f, 3, offset, nullptr));
      EXPECT_EQ(PlayingNotes(), 1u);
      const std::size_t blockStart = rig.left.size();
      rig.Block();
      EXPECT_EQ(FirstSound(rig.left, blockStart), static_cast<long>(blockStart) + offset);
    }
  }
}

// A note panned hard to one side reaches only that side's output of the driver, block after block.
TEST(ProcessingCycle, TheLeftAndRightOutputsStayApart) {
  const struct {
    const char* side;
    float panL;
    float panR;
  } sides[] = {{"left", 0.5f, 0.0f}, {"right", 0.0f, 0.5f}};
  for (const auto& side : sides) {
    SCOPED_TRACE(side.side);
    Rig rig;
    const auto instrument = ConstantInstrument(0.5f);
    rig.transport.onTick = [&](int tick) {
      if (tick != 1) return;
      SoundCore::Note* note = rig.engine->AllocNote(instrument, nullptr, 1, 1.0f, side.panL, side.panR,
                                                    SoundCore::Note::kOpenLength, 0.0f);
      Core::QueueNote(SoundCore::ShareNote(note));
    };
    rig.Roll();
    rig.Blocks(8);
    const std::vector<float>& heard = side.panL > 0.0f ? rig.left : rig.right;
    const std::vector<float>& silent = side.panL > 0.0f ? rig.right : rig.left;
    EXPECT_GT(FirstSound(heard), 0);
    EXPECT_EQ(FirstSound(silent), -1);
  }
}

// --- Failures stay on the audio thread -----------------------------------------------------------

std::vector<int> ErrorCodes() {
  std::vector<int> codes;
  for (const Posted& event : OfType(DrainPosted(), SoundCore::EVENT_ERROR)) codes.push_back(event.value);
  return codes;
}

// A transport that fails in its tick loses that tick's notes; the block goes on, and the user
// hears of it once per run of failing blocks.
TEST(ProcessingCycle, AFailingTransportIsReportedOncePerRunOfBadBlocks) {
  Rig rig(256, 110.25f, 240);  // 100 frames per tick
  bool failing = true;
  rig.transport.onTick = [&](int) {
    if (failing) throw std::bad_alloc();
  };
  rig.Roll();
  rig.Blocks(3);
  EXPECT_EQ(ErrorCodes(), (std::vector<int>{SoundCore::kErrorNotePoolExhausted}));
  EXPECT_EQ(rig.transport.ticks.size(), 8u);  // ticks 0..7 all reached it
  failing = false;
  rig.Blocks(1);
  failing = true;
  rig.Blocks(2);
  EXPECT_EQ(ErrorCodes(), (std::vector<int>{SoundCore::kErrorNotePoolExhausted}));
  rig.transport.onTick = [](int) { throw 7; };
  rig.Blocks(1);
  rig.transport.onTick = nullptr;
  rig.Blocks(1);
  rig.transport.onTick = [](int) { throw 7; };
  rig.Blocks(1);
  EXPECT_EQ(ErrorCodes(), (std::vector<int>{SoundCore::kErrorBlockFailed}));
}

// With every note of the pool taken, the clicks are dropped, not the block; each click lost
// after a good block is told again.
TEST(ProcessingCycle, AnExhaustedNotePoolDropsTheClick) {
  Rig rig(4096, 120.0f, 48);
  SoundCore::Preferences::Instance().useMetronome = true;
  std::vector<SoundCore::NotePtr> held;
  try {
    for (;;) held.push_back(rig.MakeNote(nullptr, 0));
  } catch (const std::bad_alloc&) {
  }
  ASSERT_EQ(held.size(), SoundCore::kNotePoolCapacity);
  rig.Roll();
  rig.Blocks(6);  // two beats
  std::vector<Posted> events = DrainPosted();
  EXPECT_TRUE(OfType(events, SoundCore::EVENT_NOTEON).empty());
  EXPECT_EQ(OfType(events, SoundCore::EVENT_CLOCK_TICK).size(), 2u);
  std::vector<Posted> errors = OfType(events, SoundCore::EVENT_ERROR);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].value, SoundCore::kErrorNotePoolExhausted);
}

// --- Effect slots and their buffers ------------------------------------------------------------

// cmt's mono amplifier in send slot 0 runs in place on its own buffer; whatever the buffer held
// before the block is gone, so only this block's sends reach the master.
// cmt's mono amplifier at gain 1, in a send slot, its buffers full of an earlier block's 1.0.
LadspaFX* InstallStaleSend(int slot, bool enabled) {
  auto amp =
      LadspaFX::load(AudioTest::DebianPlugin("cmt.so"), "amp_mono", SoundCore::Effects::getSampleRate());
  if (amp == nullptr) return nullptr;
  amp->inputControlPorts[0]->value = 1.0f;
  amp->enabled = enabled;
  LadspaFX* send = amp.get();
  SoundCore::Effects::Instance()->setLadspaFX(std::move(amp), slot, 0);
  std::fill_n(send->bufferL, LadspaFX::kBufferFrames, 1.0f);
  std::fill_n(send->bufferR, LadspaFX::kBufferFrames, 1.0f);
  return send;
}

// The block's second clock reading (the effect pass's time check before slot 0) turns this on.
std::atomic<int> gEnablingReadings{0};
std::atomic<LadspaFX*> gEnabledByClock{nullptr};

double EnablingClock() {
  if (gEnablingReadings++ == 1) {
    if (LadspaFX* fx = gEnabledByClock.load()) fx->enabled = true;
  }
  return CycleTest::StandingClock();
}

// Whether a send bus was on when the block began or was turned on while it ran (after the
// sampler had been told which buses are on), its effect runs on silence, never on what its buffers
// held from an earlier block.
TEST(ProcessingCycle, TheSendBuffersStartEveryBlockFromSilence) {
  for (const bool enabledDuringTheBlock : {false, true}) {
    SCOPED_TRACE(enabledDuringTheBlock ? "enabled while the block runs" : "enabled before the block");
    Rig rig;
    ASSERT_NE(InstallStaleSend(0, true), nullptr);
    LadspaFX* late = InstallStaleSend(1, !enabledDuringTheBlock);
    ASSERT_NE(late, nullptr);
    // Past the first second, where the effect pass reads the clock before each slot.
    rig.driver->transport.framePosition = 50000;
    gEnablingReadings = 0;
    gEnabledByClock = enabledDuringTheBlock ? late : nullptr;
    SoundCore::audioEngine_setClockForTesting(&EnablingClock);
    rig.Block();
    SoundCore::audioEngine_setClockForTesting(&CycleTest::StandingClock);
    gEnabledByClock = nullptr;
    EXPECT_TRUE(late->enabled.load());
    EXPECT_EQ(FirstSound(rig.left), -1);
    EXPECT_EQ(FirstSound(rig.right), -1);
  }
}

TEST(ProcessingCycle, NewDriverBuffersAreWiredToTheInsertSlotsWithTheNextBlock) {
  Rig rig;
  InstallDoublingInsert();
  LadspaFX* insert = SoundCore::Effects::Instance()->getLadspaFX(3);
  rig.Block();
  EXPECT_EQ(insert->getInL(), rig.driver->getOutL());
  ASSERT_EQ(rig.driver->init(512), 0);  // new buffers
  rig.Block();
  EXPECT_EQ(insert->getInL(), rig.driver->getOutL());
  EXPECT_EQ(insert->getOutR(), rig.driver->getOutR());
  EXPECT_TRUE(insert->isActive());
}

}  // namespace
