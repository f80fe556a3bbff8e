// Facts about the engine object: ticks and frames, tempo changes, locating, notes and their triggers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "engine/audio/AudioEngine.h"
#include "engine/audio/AudioOutput.h"
#include "engine/sound/EngineSampleRate.h"
#include "engine/sound/Sampler.h"
#include "engine/sound/Song.h"

namespace {

using EngineTest::Driver;
using EngineTest::Environment;
using SoundCore::AudioOutput;
using SoundCore::Engine;
using SoundCore::EngineState;
using SoundCore::NotePtr;
using SoundCore::Song;
using SoundCore::TransportInfo;

// A driver without a thread or a device whose rate and buffer the test chooses.
constexpr const char* kQuietDriver = "APluginDriver";

// An engine with a song of the tempo and resolution, its driver at the rate.
Engine* EngineAt(unsigned rate, float bpm, int ticksPerQuarter) {
  // setSong gives the engine the song's own resolution (see the resolution test below), so
  // setTicksPerQuarter comes after it for its value to hold. For 48000 Hz, 600 bpm and 48 ticks
  // per quarter the tick is 48000 x 60 / 600 / 48 = 100 frames.
  Engine* engine = Engine::Instance();
  engine->setSampleRate(rate);
  engine->setSong(new Song("", "", bpm, 0.0f));
  engine->setTicksPerQuarter(ticksPerQuarter);  // applies the song's tempo for the resolution
  return engine;
}

struct ConversionCase {
  unsigned rate;
  float bpm;
  int ticksPerQuarter;
};

// tick size = rate x 60 / bpm / ticks per quarter; tick t starts at t x tick size and every
// frame from there to the next start belongs to t.
TEST(EngineObject, TicksAndFramesAtSeveralTemposAndRates) {
  // 44100 Hz at 120 bpm and 48 ticks gives 459.375 frames per tick, 22050 Hz at 60 bpm and 960
  // ticks gives 22.96875, so fractional tick sizes are covered as well as whole ones.
  const std::vector<ConversionCase> cases = {
      {44100, 120.0f, 48}, {44100, 93.5f, 96},   {48000, 120.0f, 24},
      {48000, 600.0f, 48}, {96000, 133.0f, 192}, {22050, 60.0f, 960},
  };
  for (const ConversionCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.bpm) + " bpm, " +
                 std::to_string(c.ticksPerQuarter) + " ticks per quarter");
    // A fresh engine per case, so no tempo or position carries over from the case before.
    Environment environment(kQuietDriver);
    Engine* engine = EngineAt(c.rate, c.bpm, c.ticksPerQuarter);
    TransportInfo& transport = Driver(engine)->transport;
    const double tickSize = static_cast<double>(c.rate) * 60.0 / c.bpm / c.ticksPerQuarter;
    // tickSize is a float, so it is compared within a millionth of its own size.
    EXPECT_NEAR(transport.tickSize, tickSize, tickSize * 1e-6);
    for (int tick : {0, 1, 2, 7, 48, 97, 1000, 123457}) {
      const double frame = engine->getFrameForTick(tick);
      // The allowed error grows with the frame but is at least 1e-6, which matters for tick 0.
      EXPECT_NEAR(frame, tick * tickSize, 1e-6 * std::max(1.0, tick * tickSize)) << "tick " << tick;
      // The tick's first whole frame belongs to it, the frame before to the tick before.
      const auto first = static_cast<uint32_t>(std::ceil(frame));
      // For tick 1 at 459.375 frames per tick the first whole frame is 460, and frame 459 still
      // belongs to tick 0.
      Driver(engine)->locate(first);
      EXPECT_EQ(engine->getTickPosition(false), tick) << "tick " << tick;
      // Tick 0 starts at frame 0, which has no frame before it.
      if (first > 0) {
        Driver(engine)->locate(first - 1);
        EXPECT_EQ(engine->getTickPosition(false), tick - 1) << "tick " << tick;
      }
    }
  }
}

TEST(EngineObject, TickPositionAtBlockStartAndBlockEnd) {
  Environment environment(kQuietDriver);
  Engine* engine = EngineAt(48000, 600.0f, 48);  // 100 frames per tick
  AudioOutput* driver = Driver(engine);
  ASSERT_FLOAT_EQ(driver->transport.tickSize, 100.0f);
  driver->setBufferSize(512);
  driver->locate(0);
  EXPECT_EQ(engine->getTickPosition(false), 0);
  // At frame 0 with a 512-frame block, the block ends at frame 512, which lies in tick 5 (frames
  // 500 to 599).
  EXPECT_EQ(engine->getTickPosition(true), 5);
  driver->locate(250);
  // Frame 250 lies in tick 2, which spans frames 200 to 299.
  EXPECT_EQ(engine->getTickPosition(false), 2);
  // Frames before the reference point belong to the tick before it.
  driver->transport.referenceFrame = 1000;
  driver->transport.referenceTick = 10;
  // Frame 250 lies before the reference frame 1000, so it counts as the tick before referenceTick,
  // 9, not as tick 2 counted from frame 0.
  EXPECT_EQ(engine->getTickPosition(false), 9);
  // Ticks after the reference count from it: 1000 + (12 - 10) x 100 = 1200.
  EXPECT_DOUBLE_EQ(engine->getFrameForTick(12), 1200.0);
  EXPECT_DOUBLE_EQ(engine->getFrameForTick(9), 250.0);  // before the reference tick: now
}

// A fresh engine has no song, so its tick size is 0 and both positions report -1.
TEST(EngineObject, WithoutATempoNoTickHasBeenReached) {
  Environment environment(kQuietDriver);
  Engine* engine = Engine::Instance();
  ASSERT_EQ(Driver(engine)->transport.tickSize, 0.0f);
  EXPECT_EQ(engine->getTickPosition(false), -1);
  EXPECT_EQ(engine->getTickPosition(true), -1);
}

TEST(EngineObject, LocatingUsesTheOffsetOnceAndMarksTheTickHandled) {
  Environment environment(kQuietDriver);
  Engine* engine = EngineAt(48000, 600.0f, 48);  // 100 frames per tick
  AudioOutput* driver = Driver(engine);
  SoundCore::AudioEngineState* state = engine->getAudioEngineState();

  // The 300-frame offset is used by the next setPatternPos only.
  engine->setLocateFrameOffset(300);
  engine->setPatternPos();
  EXPECT_EQ(driver->transport.framePosition, 300u);
  // Located from tick 0, no tick counts as handled yet.
  EXPECT_EQ(state->lastTick, -1);
  engine->setPatternPos();
  // The second call finds the offset used up and locates to tick 0, frame 0.
  EXPECT_EQ(driver->transport.framePosition, 0u);

  engine->setTickPosition(6);  // five ticks played
  engine->setPatternPos();
  EXPECT_EQ(driver->transport.framePosition, 600u);
  // Tick 6 is frame 6 x 100 = 600, and the tick before it, 5, is marked handled.
  EXPECT_EQ(state->lastTick, 5);

  // Counting in: the transport waits at the start.
  engine->setCountInBars(1);
  // With a count-in bar the transport is put at frame 0 and no tick is marked handled.
  engine->setPatternPos();
  EXPECT_EQ(driver->transport.framePosition, 0u);
  EXPECT_EQ(state->lastTick, -1);
}

TEST(EngineObject, StartTransportLocatesOnlyInPatternMode) {
  Environment environment(kQuietDriver);
  Engine* engine = EngineAt(48000, 600.0f, 48);
  AudioOutput* driver = Driver(engine);
  engine->setTickPosition(4);
  driver->locate(12345);
  // In song mode StartTransport rolls from where the driver stands, frame 12345, and does not use
  // the tick position.
  engine->getSong()->set_mode(Song::kSongMode);
  engine->StartTransport();
  EXPECT_EQ(driver->transport.status, TransportInfo::ROLLING);
  EXPECT_EQ(driver->transport.framePosition, 12345u);

  engine->StopTransport();
  EXPECT_TRUE(engine->isStopped());
  engine->getSong()->set_mode(Song::kPatternMode);
  // In pattern mode it locates first: tick 4 x 100 frames = frame 400.
  engine->StartTransport();
  EXPECT_EQ(driver->transport.framePosition, 400u);
  EXPECT_FALSE(engine->isStopped());
}

TEST(EngineObject, WithoutASongTheTransportAndTempoStayAsTheyAre) {
  Environment environment(kQuietDriver);
  Engine* engine = Engine::Instance();
  // Without a song StartTransport leaves the transport stopped.
  engine->StartTransport();
  EXPECT_TRUE(engine->isStopped());
  // The tempo is dropped, not queued: getBPM keeps the default and nothing is pending.
  engine->setBPM(90.0f);
  EXPECT_FLOAT_EQ(engine->getBPM(), TransportInfo::kDefaultBpm);
  EXPECT_EQ(engine->getAudioEngineState()->pendingBpm, SoundCore::AudioEngineState::kNoPendingBpm);
  // The resolution reaches only the clock.
  engine->setTicksPerQuarter(24);
  // Without a song the resolution is kept by the engine and the clock alone.
  EXPECT_EQ(engine->getTicksPerQuarter(), 24);
  EXPECT_EQ(engine->getClock()->GetTicksPerQuarter(), 24);
}

TEST(EngineObject, TheSongsResolutionIsTheEnginesOnceThereIsASong) {
  Environment environment(kQuietDriver);
  Engine* engine = Engine::Instance();
  // The song brings its own resolution, which the clock follows (96 here).
  engine->setSong(new Song("", "", 120.0f, 0.0f));
  EXPECT_EQ(engine->getTicksPerQuarter(), Song::kInitialResolution);
  EXPECT_EQ(engine->getClock()->GetTicksPerQuarter(), 96);
  // Once there is a song a new resolution is written into it and gives a new tick size: 44100 x 60
  // / 120 / 48 = 459.375 frames.
  engine->setTicksPerQuarter(48);
  EXPECT_EQ(engine->getTicksPerQuarter(), 48);
  EXPECT_EQ(engine->getSong()->get_resolution(), 48);
  EXPECT_FLOAT_EQ(Driver(engine)->transport.tickSize, 44100.0f * 60.0f / 120.0f / 48.0f);
}

TEST(EngineObject, ATempoWaitsWhileTheTransportRollsAndAppliesAtOnceWhileItStands) {
  Environment environment(kQuietDriver);
  Engine* engine = EngineAt(48000, 600.0f, 48);
  AudioOutput* driver = Driver(engine);
  SoundCore::AudioEngineState* state = engine->getAudioEngineState();

  // Standing, 300 bpm gives 48000 x 60 / 300 / 48 = 200 frames per tick, and the song's tempo
  // follows.
  engine->setBPM(300.0f);  // stopped: at once, from tick 0
  EXPECT_FLOAT_EQ(driver->transport.tickSize, 200.0f);
  EXPECT_FLOAT_EQ(engine->getBPM(), 300.0f);
  EXPECT_FLOAT_EQ(engine->getSong()->get_bpm(), 300.0f);
  EXPECT_EQ(state->pendingBpm, SoundCore::AudioEngineState::kNoPendingBpm);

  driver->play();
  engine->setBPM(600.0f);  // rolling: the audio thread applies it at a tick boundary
  EXPECT_FLOAT_EQ(driver->transport.tickSize, 200.0f);
  // The new tempo waits in pendingBpm while the tick size keeps the old 200 frames.
  EXPECT_FLOAT_EQ(state->pendingBpm, 600.0f);
}

TEST(EngineObject, ATempoThatIsNotAPositiveNumberLeavesTheRunningTempo) {
  // Zero, a negative tempo, infinity and NaN: each is refused both standing and rolling.
  const float refused[] = {0.0f, -90.0f, std::numeric_limits<float>::infinity(),
                           std::numeric_limits<float>::quiet_NaN()};
  for (const float bpm : refused) {
    SCOPED_TRACE(bpm);
    Environment environment(kQuietDriver);
    Engine* engine = EngineAt(48000, 600.0f, 48);
    AudioOutput* driver = Driver(engine);
    SoundCore::AudioEngineState* state = engine->getAudioEngineState();
    engine->setBPM(bpm);  // standing: would apply at once
    // The tick size stays at 100 frames, the one from 600 bpm.
    EXPECT_FLOAT_EQ(driver->transport.tickSize, 100.0f);
    EXPECT_FLOAT_EQ(engine->getBPM(), 600.0f);
    driver->play();
    engine->setBPM(bpm);  // rolling: would wait for a tick boundary
    // A refused tempo is not queued for the audio thread either.
    EXPECT_EQ(state->pendingBpm, SoundCore::AudioEngineState::kNoPendingBpm);
    // applyTempo reports the refusal with false and leaves the tick size as it was.
    EXPECT_FALSE(engine->applyTempo(bpm));
    EXPECT_FLOAT_EQ(driver->transport.tickSize, 100.0f);
  }
}

// A place in a block and the outcome applyTempo is expected to give there.
struct BoundaryCase {
  const char* name;
  uint32_t framePosition;
  uint32_t blockLength;
  bool applied;
  int64_t referenceFrame;  // afterwards
  int32_t referenceTick;
};

// While playing, a new tick length starts at the first tick boundary at or after the current
// frame, if that boundary lies inside the current block.
TEST(EngineObject, APlayingTempoChangeStartsAtTheNextTickBoundaryInTheBlock) {
  // At 100 frames per tick: from 250 the next boundary is 300, tick 3, inside a 512-frame block
  // but not a 32-frame one (250 to 281), where the reference stays at frame 0, tick 0; a boundary
  // at the current frame counts even in a 1-frame block; from 301 the next is 400, tick 4, inside
  // 128 frames.
  const std::vector<BoundaryCase> cases = {
      {"boundary 50 frames ahead", 250, 512, true, 300, 3},
      {"boundary beyond a short block", 250, 32, false, 0, 0},
      {"on a boundary", 300, 1, true, 300, 3},
      {"one frame past a boundary", 301, 128, true, 400, 4},
  };
  for (const BoundaryCase& c : cases) {
    SCOPED_TRACE(c.name);
    Environment environment(kQuietDriver);
    Engine* engine = EngineAt(48000, 600.0f, 48);  // 100 frames per tick
    AudioOutput* driver = Driver(engine);
    SoundCore::AudioEngineState* state = engine->getAudioEngineState();
    // Playback is started through the engine state so the engine is Playing before the block is
    // set up.
    SoundCore::audioEngine_start(state, true);
    ASSERT_EQ(engine->getState(), EngineState::Playing);
    driver->setBufferSize(c.blockLength);
    driver->transport.framePosition = c.framePosition;

    // When applied, the reference point moves to the boundary where the new tick size begins.
    EXPECT_EQ(engine->applyTempo(300.0f), c.applied);
    EXPECT_EQ(driver->transport.referenceFrame.load(), c.referenceFrame);
    EXPECT_EQ(driver->transport.referenceTick.load(), c.referenceTick);
    EXPECT_FLOAT_EQ(driver->transport.tickSize, c.applied ? 200.0f : 100.0f);
    if (c.applied) {
      // The ticks after the boundary have the new length.
      EXPECT_DOUBLE_EQ(engine->getFrameForTick(c.referenceTick + 2),
                       static_cast<double>(c.referenceFrame) + 400.0);
    }
  }
}

TEST(EngineObject, APendingTempoIsKeptUntilItCanBeApplied) {
  Environment environment(kQuietDriver);
  Engine* engine = EngineAt(48000, 600.0f, 48);
  AudioOutput* driver = Driver(engine);
  SoundCore::AudioEngineState* state = engine->getAudioEngineState();
  SoundCore::audioEngine_start(state, true);
  driver->setBufferSize(32);
  driver->transport.framePosition = 250;
  // Set by hand, as setBPM does while the transport rolls.
  state->pendingBpm = 300.0f;
  // From 250 a 32-frame block ends before the boundary at 300, so the tempo stays pending.
  engine->applyPendingTempo();
  EXPECT_FLOAT_EQ(state->pendingBpm, 300.0f);
  driver->transport.framePosition = 290;  // the boundary at 300 is now inside the block
  engine->applyPendingTempo();
  // Applied at the boundary, the pending value is cleared and a tick is 200 frames.
  EXPECT_EQ(state->pendingBpm, SoundCore::AudioEngineState::kNoPendingBpm);
  EXPECT_FLOAT_EQ(driver->transport.tickSize, 200.0f);
}

TEST(EngineObject, ANewSampleRateGivesANewTickSize) {
  Environment environment(kQuietDriver);
  Engine* engine = EngineAt(44100, 120.0f, 48);
  // The tick size follows the new rate: 96000 x 60 / 120 / 48 = 1000 frames.
  engine->setSampleRate(96000);
  EXPECT_FLOAT_EQ(Driver(engine)->transport.tickSize, 96000.0f * 60.0f / 120.0f / 48.0f);
}

// Without a driver that has a rate (the null driver), ticks keep the last rate that sounded.
TEST(EngineObject, TheNullDriverNeverGivesATickSizeOfZero) {
  Environment environment("Oss");
  Engine* engine = Engine::Instance();
  // The null driver reports a rate of 0.
  ASSERT_EQ(engine->getSampleRate(), 0u);
  engine->setSong(new Song("", "", 120.0f, 0.0f));
  engine->setTicksPerQuarter(48);
  // Instead of a tick size of 0, the default engine rate is used to work it out.
  EXPECT_FLOAT_EQ(Driver(engine)->transport.tickSize,
                  SoundCore::kDefaultEngineSampleRate * 60.0f / 120.0f / 48.0f);
  Driver(engine)->transport.framePosition = 1000;
  EXPECT_EQ(engine->getTickPosition(false), 2);
}

TEST(EngineObject, NotesAreQueuedOnlyWithASong) {
  Environment environment(kQuietDriver);
  Engine* engine = Engine::Instance();
  SoundCore::AudioEngineState* state = engine->getAudioEngineState();
  auto note = [&](int position) {
    // Notes come from the engine's pool, and ADeleteNote hands each back to it when its last owner
    // lets go.
    return NotePtr(engine->AllocNote(nullptr, nullptr, position, 1.0f, 0.5f, 0.5f, -1, 0.0f),
                   SoundCore::ADeleteNote{});
  };
  engine->queueNote(note(5));
  auto event = std::shared_ptr<SoundCore::AControlEvent>(engine->AllocControlEvent());
  engine->queueControlEvent(event);
  // Without a song both the note and the control event are dropped, not kept for later.
  EXPECT_TRUE(state->noteQueue.empty());
  EXPECT_TRUE(state->controlEventQueue.empty());

  engine->setSong(new Song("", "", 120.0f, 0.0f));
  // The positions are out of order and one comes twice.
  for (int position : {48, 12, 96, 12}) engine->queueNote(note(position));
  engine->queueControlEvent(event);
  // Only one event: the same event queued before the song was not kept.
  EXPECT_EQ(state->controlEventQueue.size(), 1u);
  std::vector<uint32_t> order;
  while (!state->noteQueue.empty()) {
    order.push_back(state->noteQueue.top()->get_position());
    state->noteQueue.pop();
  }
  // The queue hands out the earliest position first and keeps both notes at 12.
  EXPECT_EQ(order, (std::vector<uint32_t>{12, 12, 48, 96}));
}

TEST(EngineObject, ClearingOneTracksControlEventsKeepsTheOthersInOrder) {
  Environment environment(kQuietDriver);
  Engine* engine = Engine::Instance();
  engine->setSong(new Song("", "", 120.0f, 0.0f));
  SoundCore::AudioEngineState* state = engine->getAudioEngineState();
  auto event = [&](int track, uint32_t position) {
    SoundCore::ControlEventPtr made(engine->AllocControlEvent());
    made->Set(track, SoundCore::kControlPitchOffset, 1.0f, position);
    return made;
  };
  // Track 3 has two events, at positions 1 and 3, among events of other tracks.
  for (auto [track, position] : std::vector<std::pair<int, uint32_t>>{{1, 0}, {3, 1}, {2, 2}, {3, 3}})
    engine->queueControlEvent(event(track, position));
  // Events already due go straight into the due list, one of them on track 3.
  state->dueControlEvents.push_back(event(3, 9));
  state->dueControlEvents.push_back(event(4, 10));

  // Clearing a track takes its events from both the queue and the due list; the others keep their
  // order.
  engine->clearControlEventsOnTrack(3);
  std::vector<int> left;
  for (const auto& e : state->controlEventQueue) left.push_back(e->GetTrack());
  EXPECT_EQ(left, (std::vector<int>{1, 2}));
  ASSERT_EQ(state->dueControlEvents.size(), 1u);
  EXPECT_EQ(state->dueControlEvents.front()->GetTrack(), 4);

  // clearControlEvents empties both lists, whatever the track.
  engine->clearControlEvents();
  EXPECT_TRUE(state->controlEventQueue.empty());
  EXPECT_TRUE(state->dueControlEvents.empty());
}

TEST(EngineObject, EventMessagesComeFromTheEnginesPools) {
  Environment environment(kQuietDriver);
  Engine* engine = Engine::Instance();
  EngineTest::DrainEvents();
  std::vector<AEnvelope> held;
  // 48 messages take every slot of the pool, so the next request throws std::bad_alloc.
  for (int i = 0; i < 48; ++i) held.emplace_back(engine->AllocRtIntMessage(i));
  EXPECT_THROW(engine->AllocRtIntMessage(48), std::bad_alloc);
  // Releasing the envelopes gives their slots back, so a new message can be made.
  held.clear();
  AEnvelope message(engine->AllocRtIntMessage(7));
  EXPECT_EQ(message.GetMessageAs<AIntMessage>().GetValue(), 7);

  // The length 96 becomes the message's duration, and the note's track becomes its track.
  NotePtr note(engine->AllocNote(nullptr, nullptr, 0, 1.0f, 0.5f, 0.5f, 96, 0.0f), SoundCore::ADeleteNote{});
  note->set_track(3);
  AEnvelope noteMessage(engine->AllocNoteMessage(note));
  EXPECT_EQ(noteMessage.GetMessageAs<ANoteMessage>().GetTrack(), 3);
  EXPECT_EQ(noteMessage.GetMessageAs<ANoteMessage>().GetDuration(), 96);
}

// --- Triggering notes by trigger mode ------------------------------------------------

struct TriggerCase {
  const char* name;
  int triggerMode;
  float velocity;
  int length;
  // Whether the note already sounding on the instrument is in its release phase afterwards.
  bool releasesTheSoundingNote;
  // Whether the new note is among the sampler's playing notes afterwards.
  bool startsTheNote;
};

TEST(EngineObject, TriggerNoteFollowsTheInstrumentsTriggerMode) {
  using namespace SoundCore;
  // Velocity 0 acts as a note-off: no such row starts a note, and in the gate modes it releases
  // the sounding note unless it has a length. Retrigger releases the old note while starting the
  // new one, one shot leaves it sounding, and mode 4 does nothing.
  const std::vector<TriggerCase> cases = {
      {"retrigger", kTriggerRetrigger, 1.0f, -1, true, true},
      {"retrigger, velocity 0", kTriggerRetrigger, 0.0f, -1, false, false},
      {"one shot", kTriggerOneShot, 1.0f, -1, false, true},
      {"one shot, velocity 0", kTriggerOneShot, 0.0f, -1, false, false},
      {"gate", kTriggerGate, 0.7f, -1, true, true},
      {"gate, note-off", kTriggerGate, 0.0f, -1, true, false},
      {"gate, note-off of a note with a length", kTriggerGate, 0.0f, 96, false, false},
      {"one-shot gate", kTriggerOneShotGate, 1.0f, 96, true, true},
      {"one-shot gate, note-off", kTriggerOneShotGate, 0.0f, -1, true, false},
      {"one-shot gate, note-off with a length", kTriggerOneShotGate, 0.0f, 96, false, false},
      {"unknown mode", 4, 1.0f, -1, false, false},
  };
  for (const TriggerCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh sampler and instrument per case, so no note from an earlier case is still sounding.
    Sampler sampler;
    auto instrument = std::make_shared<Instrument>("36", "kick", nullptr);
    instrument->set_trigger_mode(c.triggerMode);
    auto note = [&](float velocity, int length) {
      auto made = std::make_shared<Note>();
      made->init(instrument, nullptr, 0, velocity, 0.5f, 0.5f, length, 0.0f);
      made->set_track(2);
      return made;
    };
    // The sounding note and the new one share the instrument and track 2.
    const NotePtr sounding = note(1.0f, -1);
    sampler.note_on(sounding);
    const NotePtr other = note(c.velocity, c.length);

    Engine::triggerNote(other, &sampler);

    // The list of playing notes is read while the sampler's lock is held.
    sampler.lock("test");
    const std::vector<NotePtr> playing = sampler.PlayingNotesLocked();
    sampler.unlock();
    EXPECT_EQ(sounding->get_adsr().get_state() == kAdsrRelease, c.releasesTheSoundingNote);
    const bool started = std::find(playing.begin(), playing.end(), other) != playing.end();
    EXPECT_EQ(started, c.startsTheNote);
  }
}

TEST(EngineObject, TriggerNoteIgnoresWhatItCannotPlay) {
  SoundCore::Sampler sampler;
  // A note without an instrument, a null note and a null sampler: each call returns without
  // starting anything.
  auto lonely = std::make_shared<SoundCore::Note>();  // no instrument
  SoundCore::Engine::triggerNote(lonely, &sampler);
  SoundCore::Engine::triggerNote(nullptr, &sampler);
  SoundCore::Engine::triggerNote(lonely, nullptr);
  sampler.lock("test");
  EXPECT_TRUE(sampler.PlayingNotesLocked().empty());
  sampler.unlock();
}

}  // namespace
