// Facts about the engine's tick loop: queued notes play at the exact frame of their tick, across
// blocks and tempo changes; the metronome clicks on the beats; beats reach the transport and the
// notification center; control events come out in order; the random pitch.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "../sound/HeapCounter.h"
#include "CycleTestSupport.h"
#include "core/AMessageId.h"
#include "core/ANotificationCenter.h"
#include "engine/audio/AEngineEventBroadcaster.h"
#include "engine/audio/AEngineMetronome.h"
#include "engine/audio/AudioEngine.h"
#include "engine/audio/CoreFacade.h"
#include "engine/sound/Sampler.h"

namespace {

using CycleTest::ConstantInstrument;
using CycleTest::DrainPosted;
using CycleTest::OfType;
using CycleTest::Posted;
using CycleTest::Rig;
using SoundCore::EngineState;
using SoundCore::NotePtr;

// Runs blocks until the frame is behind, noting in which block each note was triggered.
struct Triggered {
  long block;
  NotePtr note;
};

std::vector<Triggered> RunAndCollect(Rig& rig, long untilFrame) {
  std::vector<Triggered> triggered;
  for (long block = 0; block * static_cast<long>(rig.frames) < untilFrame; ++block) {
    rig.Block();
    for (const Posted& event : OfType(DrainPosted(), SoundCore::EVENT_NOTEON))
      triggered.push_back({block, event.note});
  }
  return triggered;
}

struct QueueCase {
  float bpm;
  int ticksPerQuarter;
  std::uint32_t blockFrames;
  std::vector<int> ticks;  // queued all at once on tick 0
};

// A note at tick t starts at frame ceil(t x tick size) (reference point 0): in the block that
// holds that frame, at that very frame, whichever block boundaries lie between.
TEST(NoteQueue, AQueuedNotePlaysAtTheFrameOfItsTickAcrossBlocks) {
  const std::vector<QueueCase> cases = {
      {120.0f, 48, 256, {0, 1, 2, 3, 5, 8, 13, 21}},   // 459.375 frames per tick
      {133.0f, 96, 64, {1, 7, 8, 9, 30, 31, 95, 96}},  // 207.2 frames per tick, small blocks
      {96.5f, 24, 1000, {2, 11, 47, 48, 49}},          // an odd block length
      {240.0f, 480, 512, {0, 1, 2, 3, 4, 100, 1000}},  // 22.97 frames: many ticks per block
  };
  for (const QueueCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.bpm) + " bpm, " + std::to_string(c.ticksPerQuarter) +
                 " ticks per quarter, blocks of " + std::to_string(c.blockFrames));
    Rig rig(c.blockFrames, c.bpm, c.ticksPerQuarter);
    const auto instrument = ConstantInstrument();
    rig.transport.onTick = [&](int tick) {
      if (tick != 0) return;
      for (int t : c.ticks) Core::QueueNote(rig.MakeNote(instrument, t));
    };
    rig.Roll();
    const double tickSize = rig.TickSize();
    const long last = static_cast<long>(std::ceil(c.ticks.back() * tickSize));
    const std::vector<Triggered> triggered = RunAndCollect(rig, last + 1);

    ASSERT_EQ(triggered.size(), c.ticks.size());
    for (std::size_t i = 0; i < c.ticks.size(); ++i) {
      const auto expected = static_cast<long>(std::ceil(c.ticks[i] * tickSize));
      EXPECT_EQ(triggered[i].note->get_position(), static_cast<std::uint32_t>(c.ticks[i]));
      EXPECT_EQ(triggered[i].note->get_start_frame(), static_cast<std::uint32_t>(expected))
          << "tick " << c.ticks[i];
      EXPECT_EQ(triggered[i].block, expected / static_cast<long>(c.blockFrames)) << "tick " << c.ticks[i];
    }
  }
}

// The sampler starts the note at that frame: the output is silent before it and sounds from it.
TEST(NoteQueue, TheRenderedNoteBeginsAtItsFrame) {
  Rig rig(256, 120.0f, 48);  // 459.375 frames per tick
  const auto instrument = ConstantInstrument(0.5f);
  rig.transport.onTick = [&](int tick) {
    if (tick == 3) Core::QueueNote(rig.MakeNote(instrument, 3));  // queued in the tick it is due
  };
  rig.Roll();
  rig.Blocks(8);
  EXPECT_EQ(CycleTest::FirstSound(rig.left), 1379);  // ceil(3 x 459.375)
  EXPECT_EQ(CycleTest::FirstSound(rig.right), 1379);
}

// 100 frames per tick, then 50 from the first tick boundary inside the block that finds the new
// tempo pending: ticks begun keep their length.
TEST(NoteQueue, ATempoChangeTakesEffectAtTheNextTickBoundaryInsideTheBlock) {
  Rig rig(256, 110.25f, 240);
  ASSERT_FLOAT_EQ(rig.TickSize(), 100.0f);
  const auto instrument = ConstantInstrument();
  rig.transport.onTick = [&](int tick) {
    if (tick == 0)
      for (int t : {2, 7, 8, 9, 13, 20}) Core::QueueNote(rig.MakeNote(instrument, t));
  };
  rig.Roll();
  std::vector<Triggered> triggered;
  for (long block = 0; block < 6; ++block) {
    if (block == 3) Core::SetBpm(220.5f);  // pending while rolling; block 3 starts at frame 768
    rig.Block();
    for (const Posted& event : OfType(DrainPosted(), SoundCore::EVENT_NOTEON))
      triggered.push_back({block, event.note});
  }
  // Frame 768 lies in tick 7; the next boundary is tick 8 at frame 800, inside block 3.
  EXPECT_EQ(rig.driver->transport.referenceFrame, 800);
  EXPECT_EQ(rig.driver->transport.referenceTick, 8);
  EXPECT_FLOAT_EQ(rig.TickSize(), 50.0f);
  EXPECT_FLOAT_EQ(rig.engine->getSong()->get_bpm(), 220.5f);

  const std::map<std::uint32_t, std::uint32_t> expected = {{2, 200}, {7, 700},   {8, 800},
                                                           {9, 850}, {13, 1050}, {20, 1400}};
  ASSERT_EQ(triggered.size(), expected.size());
  for (const Triggered& t : triggered)
    EXPECT_EQ(t.note->get_start_frame(), expected.at(t.note->get_position()))
        << "tick " << t.note->get_position();
}

TEST(NoteQueue, ATempoWhoseBoundaryLiesBeyondTheBlockWaitsForALaterBlock) {
  Rig rig(16, 110.25f, 240);  // 100 frames per tick, blocks of 16 frames
  rig.Roll();
  rig.Blocks(1);  // frames 0..15: playing
  Core::SetBpm(220.5f);
  rig.Blocks(4);  // up to frame 79: tick 1 begins at 100, beyond these blocks
  EXPECT_FLOAT_EQ(rig.TickSize(), 100.0f);
  EXPECT_FLOAT_EQ(rig.state->pendingBpm, 220.5f);
  rig.Blocks(2);  // the block from 80 ends before frame 100, the block from 96 holds it
  EXPECT_FLOAT_EQ(rig.TickSize(), 50.0f);
  EXPECT_EQ(rig.driver->transport.referenceFrame, 100);
  EXPECT_EQ(rig.state->pendingBpm, SoundCore::AudioEngineState::kNoPendingBpm);
}

// The boundary lies exactly on the next block's first frame: that block applies the tempo, and
// the block that found it pending handles no tick and places no note with the new tick size.
TEST(NoteQueue, ATempoWhoseBoundaryIsTheNextBlocksFirstFrameWaitsForThatBlock) {
  Rig rig(50, 110.25f, 240);  // 100 frames per tick, blocks of 50 frames
  const auto instrument = ConstantInstrument();
  rig.transport.onTick = [&](int tick) {
    if (tick == 0)
      for (int t : {1, 2, 3}) Core::QueueNote(rig.MakeNote(instrument, t));
  };
  rig.Roll();
  std::vector<Triggered> triggered;
  auto block = [&](long index) {
    rig.Block();
    for (const Posted& event : OfType(DrainPosted(), SoundCore::EVENT_NOTEON))
      triggered.push_back({index, event.note});
  };
  block(0);              // frames 0..49: tick 0
  Core::SetBpm(220.5f);  // 50 frames per tick from tick 1, which begins at frame 100
  block(1);              // frames 50..99
  EXPECT_FLOAT_EQ(rig.TickSize(), 100.0f);
  EXPECT_FLOAT_EQ(rig.state->pendingBpm, 220.5f);
  EXPECT_EQ(rig.transport.ticks, std::vector<int>{0});
  EXPECT_TRUE(triggered.empty());

  for (long index = 2; index < 5; ++index) block(index);  // frames 100..249
  EXPECT_EQ(rig.driver->transport.referenceFrame, 100);
  EXPECT_EQ(rig.driver->transport.referenceTick, 1);
  EXPECT_FLOAT_EQ(rig.TickSize(), 50.0f);
  EXPECT_EQ(rig.transport.ticks, (std::vector<int>{0, 1, 2, 3}));
  const std::map<std::uint32_t, std::pair<long, std::uint32_t>> expected = {
      {1, {2, 100}}, {2, {3, 150}}, {3, {4, 200}}};  // tick: block, start frame
  ASSERT_EQ(triggered.size(), expected.size());
  for (const Triggered& t : triggered) {
    const auto& [blockIndex, frame] = expected.at(t.note->get_position());
    EXPECT_EQ(t.block, blockIndex) << "tick " << t.note->get_position();
    EXPECT_EQ(t.note->get_start_frame(), frame) << "tick " << t.note->get_position();
  }
}

// Each tick is handed to the transport once, in order, even when the tick size shrinks.
TEST(NoteQueue, EveryTickReachesTheTransportOnceInOrder) {
  Rig rig(100, 110.25f, 240);  // 100 frames per tick
  rig.Roll();
  rig.Blocks(5);
  Core::SetBpm(441.0f);  // 25 frames per tick from tick 5
  rig.Blocks(5);
  std::vector<int> expected;
  for (int t = 0; t <= 24; ++t) expected.push_back(t);  // ticks 0-4 in 500 frames, 5-24 in the next 500
  EXPECT_EQ(rig.transport.ticks, expected);
}

TEST(NoteQueue, ALateNoteStartsAtTheBlockStartAndANoteAfterTheBlockWaitsForTheNext) {
  Rig rig(256, 110.25f, 240);  // 100 frames per tick
  const auto instrument = ConstantInstrument();
  rig.Roll();
  rig.Blocks(4);  // playing, the transport at frame 1024
  DrainPosted();
  SoundCore::AudioEngineState& state = *rig.state;

  NotePtr late = rig.MakeNote(instrument, 3);    // frame 300: before the block
  NotePtr after = rig.MakeNote(instrument, 13);  // frame 1300: after the block 1024..1279
  late->set_start_frame(0);
  state.dueNotes.push_back(late);
  state.dueNotes.push_back(after);
  SoundCore::audioEngine_processNoteQueue(&state, rig.frames);
  std::vector<Posted> triggered = OfType(DrainPosted(), SoundCore::EVENT_NOTEON);
  ASSERT_EQ(triggered.size(), 1u);
  EXPECT_EQ(triggered[0].note, late);
  EXPECT_EQ(late->get_start_frame(), 0u);  // left alone: the sampler starts it at the block start
  ASSERT_EQ(state.dueNotes.size(), 1u);    // kept, not reported
  EXPECT_EQ(state.dueNotes.front(), after);

  rig.driver->transport.framePosition = 1280;
  SoundCore::audioEngine_processNoteQueue(&state, rig.frames);
  triggered = OfType(DrainPosted(), SoundCore::EVENT_NOTEON);
  ASSERT_EQ(triggered.size(), 1u);
  EXPECT_EQ(triggered[0].note, after);
  EXPECT_EQ(after->get_start_frame(), 1300u);
  EXPECT_TRUE(state.dueNotes.empty());
}

TEST(NoteQueue, NotesWithoutVelocityAreTriggeredButNotReported) {
  Rig rig(256, 120.0f, 48);
  const auto instrument = ConstantInstrument(1.0f, 100000, SoundCore::kTriggerGate);
  rig.transport.onTick = [&](int tick) {
    if (tick == 0) Core::QueueNote(rig.MakeNote(instrument, 0, 0.0f));
  };
  rig.Roll();
  rig.Blocks(2);
  EXPECT_TRUE(OfType(DrainPosted(), SoundCore::EVENT_NOTEON).empty());
  EXPECT_TRUE(rig.state->dueNotes.empty());
}

// Queued out of order, two events are sorted by the next block and reach the sampler in order:
// the later value is the one that stays.
TEST(NoteQueue, ControlEventsQueuedOutOfOrderAreReleasedInOrderFromTheNextBlock) {
  Rig rig(256, 120.0f, 480);  // 45.9 frames per tick: ticks 0-5 in block 0, 6-11 in block 1
  constexpr int kTrack = 2;
  auto event = [&](std::uint32_t position, float value) {
    SoundCore::ControlEventPtr made(rig.engine->AllocControlEvent());
    made->Set(kTrack, SoundCore::kControlPitchOffset, value, position);
    return made;
  };
  rig.transport.onTick = [&](int tick) {
    if (tick != 0) return;
    Core::QueueControlEvent(event(9, 7.0f));
    Core::QueueControlEvent(event(8, 5.0f));
  };
  rig.Roll();
  rig.Blocks(2);
  EXPECT_FLOAT_EQ(SoundCore::AudioEngine::Instance()->GetSampler()->GetTrackPitchOffset(kTrack), 7.0f);
  EXPECT_TRUE(rig.state->controlEventQueue.empty());
}

// Engine events are posted from the audio thread: once their pools are warm, posting and draining
// them calls the heap for neither the message nor its shared count.
TEST(NoteQueue, EngineEventsPassFromTheAudioThreadWithoutTheHeap) {
  Rig rig;
  SoundCore::EventQueue& queue = *SoundCore::EventQueue::Instance();
  const auto round = [&] {
    for (int i = 0; i < 20; ++i) rig.state->postEvent(SoundCore::EVENT_CLOCK_TICK, i);
    while (queue.PopEvent().type != SoundCore::EVENT_NONE) {
    }
  };
  round();  // the count pool grows to what playing needs
  const long before = HeapCounter::allocations;
  round();
  EXPECT_EQ(HeapCounter::allocations - before, 0);
}

// The tick loop runs on the audio thread: notes and control events pass through its queues
// block after block without a call to the heap (silent notes, which post no event).
TEST(NoteQueue, NotesAndControlEventsPassThroughTheQueuesWithoutTheHeap) {
  Rig rig;
  SoundCore::AudioEngineState& state = *rig.state;
  const auto instrument = ConstantInstrument();
  constexpr int kBlocks = 200;
  std::vector<NotePtr> notes;
  std::vector<SoundCore::ControlEventPtr> events;
  for (int i = 0; i < kBlocks; ++i) {
    notes.push_back(rig.MakeNote(instrument, 0, 0.0f));
    events.push_back(SoundCore::ControlEventPtr(rig.engine->AllocControlEvent()));
    events.back()->Set(1, SoundCore::kControlPitchOffset, static_cast<float>(i), 0);
  }
  const long before = HeapCounter::allocations;
  for (int i = 0; i < kBlocks; ++i) {
    Core::QueueNote(notes[i]);
    Core::QueueControlEvent(events[i]);
    SoundCore::audioEngine_updateNoteQueue(&state, rig.frames);
    SoundCore::audioEngine_processNoteQueue(&state, rig.frames);
  }
  EXPECT_EQ(HeapCounter::allocations - before, 0);
  EXPECT_TRUE(state.noteQueue.empty());
  EXPECT_TRUE(state.dueNotes.empty());
  EXPECT_TRUE(state.controlEventQueue.empty());
  EXPECT_TRUE(state.dueControlEvents.empty());
}

TEST(NoteQueue, QueueingIsRefusedOutsideSongReadyAndPlaying) {
  Rig rig;
  const auto instrument = ConstantInstrument();
  const std::unique_ptr<SoundCore::Song> detached(rig.engine->getSong());
  rig.engine->removeSong();  // DriverReady
  ASSERT_EQ(rig.engine->getState(), EngineState::DriverReady);
  Core::QueueNote(rig.MakeNote(instrument, 0));
  Core::QueueControlEvent(SoundCore::ControlEventPtr(rig.engine->AllocControlEvent()));
  EXPECT_TRUE(rig.state->noteQueue.empty());
  EXPECT_TRUE(rig.state->controlEventQueue.empty());
}

// --- Metronome and beats -------------------------------------------------------------------

struct Click {
  float pitch;
  float velocity;
};

// One bar of 4/4 at 48 ticks per quarter (22050 frames per beat), in blocks of 4096 frames.
struct BarRun {
  std::vector<int> tickEvents;  // values of engine event 10
  std::vector<Click> clicks;
};

BarRun PlayOneBar(Rig& rig) {
  BarRun run;
  rig.Roll();
  // Up to the last block that ends before the next bar line.
  for (int block = 0; (block + 1) * 4096 <= 4 * 22050; ++block) {
    rig.Block();
    for (const Posted& event : DrainPosted()) {
      if (event.type == SoundCore::EVENT_CLOCK_TICK) run.tickEvents.push_back(event.value);
      if (event.type == SoundCore::EVENT_NOTEON &&
          event.note->get_instrument() == rig.state->metronomeInstrument)
        run.clicks.push_back({event.note->get_pitch(), event.note->get_velocity()});
    }
  }
  return run;
}

TEST(Metronome, OneBarClicksFourTimesWithTheBarStartHigherAndLouder) {
  Rig rig(4096, 120.0f, 48);
  SoundCore::Preferences::Instance().useMetronome = true;
  Core::SetMetronomeVolume(0.25f);
  const BarRun run = PlayOneBar(rig);
  EXPECT_EQ(run.tickEvents, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(rig.transport.beats, (std::vector<int>{1, 2, 3, 4}));
  ASSERT_EQ(run.clicks.size(), 4u);
  EXPECT_FLOAT_EQ(run.clicks[0].pitch, 3.0f);
  EXPECT_FLOAT_EQ(run.clicks[0].velocity, 1.0f);
  for (std::size_t i = 1; i < 4; ++i) {
    EXPECT_FLOAT_EQ(run.clicks[i].pitch, 0.0f);
    EXPECT_FLOAT_EQ(run.clicks[i].velocity, 0.8f);
  }
  EXPECT_FLOAT_EQ(rig.state->metronomeInstrument->get_volume(), 0.25f);
}

TEST(Metronome, WithTheMetronomeOffTheBeatsAreStillReported) {
  Rig rig(4096, 120.0f, 48);
  const BarRun run = PlayOneBar(rig);
  EXPECT_TRUE(run.clicks.empty());
  EXPECT_EQ(run.tickEvents, (std::vector<int>{1, 2, 3, 4}));
}

// A threshold of -2 reports eighths, eighth triplets and sixteenths (codes 0, -1, -2) without
// clicking them; -3 and finer stay unreported.
TEST(Metronome, AFinerSubdivisionThresholdReportsSubdivisionsWithoutClicks) {
  Rig rig(4096, 120.0f, 48);
  SoundCore::Preferences::Instance().useMetronome = true;
  Core::SetMetronomeSubdivision(-2);
  const BarRun run = PlayOneBar(rig);
  const std::set<int> reported(run.tickEvents.begin(), run.tickEvents.end());
  EXPECT_EQ(reported, (std::set<int>{1, 2, 3, 4, 0, -1, -2}));
  EXPECT_EQ(run.tickEvents, rig.transport.beats);
  // Per beat of 48 ticks: 1 beat, 1 eighth, 2 triplets, 2 sixteenths.
  EXPECT_EQ(run.tickEvents.size(), 4u * 6u);
  EXPECT_EQ(run.clicks.size(), 4u);
}

TEST(Metronome, TheCountInBarClicksAndThenTheClockCountsTicksPlayed) {
  Rig rig(4096, 120.0f, AEngineMetronome::kDefaultTicksPerQuarter);  // the clock's own resolution
  SoundCore::Preferences::Instance().useMetronome = true;
  rig.engine->setCountInBars(1);
  rig.engine->startClock(false);
  rig.engine->setPatternPos();  // counting in: the transport waits at the start
  EXPECT_EQ(Core::GetCountInState(), -1);
  const BarRun countIn = PlayOneBar(rig);
  EXPECT_EQ(countIn.clicks.size(), 4u);
  EXPECT_EQ(countIn.tickEvents, (std::vector<int>{1, 2, 3, 4}));
  const BarRun next = PlayOneBar(rig);
  EXPECT_EQ(next.tickEvents, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_GT(Core::GetCountInState(), 0);
}

// The broadcaster turns the beat events into notification 2400 with the clock code, and the
// triggered notes into 2401 with the note.
TEST(Metronome, BeatsAndTriggeredNotesReachTheNotificationCenter) {
  class Listener : public AListener {
   public:
    Listener() {
      ANotificationCenter::AddListener(kMessageEngineTick, this);
      ANotificationCenter::AddListener(kMessageEngineNotePlayed, this);
    }
    ~Listener() override { ANotificationCenter::RemoveListenerEverywhere(this); }
    void HandleMessage(const ANotification& notification) override {
      if (notification.messageId == kMessageEngineTick)
        beats.push_back(notification.envelope.GetMessageAs<AIntMessage>().GetValue());
      else
        tracks.push_back(notification.envelope.GetMessageAs<ANoteMessage>().GetTrack());
    }
    std::vector<int> beats;
    std::vector<int> tracks;
  } listener;

  Rig rig(4096, 120.0f, 48);
  AEngineEventBroadcaster broadcaster;  // no timer service: the test drains
  const auto instrument = ConstantInstrument();
  rig.transport.onTick = [&](int tick) {
    if (tick != 50) return;
    NotePtr note = rig.MakeNote(instrument, 60);
    note->set_track(5);
    Core::QueueNote(note);
  };
  rig.Roll();
  for (int block = 0; (block + 1) * 4096 <= 4 * 22050; ++block) {
    rig.Block();
    broadcaster.OnTimer(0.0);
  }
  EXPECT_EQ(listener.beats, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(listener.tracks, (std::vector<int>{5}));
}

// --- Random pitch -----------------------------------------------------------------------------

TEST(RandomPitch, TheGaussianIsCentredOnAHalfWithTheAskedDeviationAndAlwaysEnds) {
  Rig rig;
  constexpr int kDraws = 20000;
  double sum = 0.0;
  double squares = 0.0;
  for (int i = 0; i < kDraws; ++i) {
    const double g = SoundCore::audioEngine_gaussian(rig.state, 0.2f);
    sum += g;
    squares += g * g;
  }
  const double mean = sum / kDraws;
  const double deviation = std::sqrt(squares / kDraws - mean * mean);
  EXPECT_NEAR(mean, 0.5, 0.01);
  EXPECT_NEAR(deviation, 0.2, 0.01);
}

TEST(RandomPitch, AFactorOfZeroKeepsThePitchAndAFactorSpreadsIt) {
  Rig rig(256, 110.25f, 240);
  auto steady = ConstantInstrument();
  auto wandering = ConstantInstrument();
  wandering->set_random_pitch_factor(1.0f);
  rig.transport.onTick = [&](int tick) {
    if (tick != 0) return;
    for (int t = 0; t < 20; ++t) {
      Core::QueueNote(rig.MakeNote(steady, t));
      Core::QueueNote(rig.MakeNote(wandering, t));
    }
  };
  rig.Roll();
  std::set<float> steadyPitches;
  std::set<float> wanderingPitches;
  for (int block = 0; block < 8; ++block) {
    rig.Block();
    for (const Posted& event : OfType(DrainPosted(), SoundCore::EVENT_NOTEON))
      (event.note->get_instrument() == steady ? steadyPitches : wanderingPitches)
          .insert(event.note->get_pitch());
  }
  EXPECT_EQ(steadyPitches, (std::set<float>{0.0f}));
  EXPECT_GT(wanderingPitches.size(), 10u);
}

}  // namespace
