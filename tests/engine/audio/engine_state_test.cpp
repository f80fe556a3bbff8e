// Facts about the engine's working state: its life, every state transition and the refused ones.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "EngineTestSupport.h"
#include "engine/audio/AudioEngine.h"
#include "engine/audio/AudioOutput.h"
#include "engine/audio/EngineError.h"
#include "engine/audio/Effects.h"
#include "engine/audio/FakeDriver.h"
#include "engine/sound/NoteStorage.h"
#include "engine/sound/Sampler.h"
#include "engine/sound/Song.h"
#include "support/TestSupport.h"

namespace {

using EngineTest::DrainNumberEvents;
using EngineTest::Environment;
using EngineTest::Event;
using SoundCore::AudioEngineState;
using SoundCore::Engine;
using SoundCore::EngineState;
using SoundCore::Song;

constexpr int kStateEvent = SoundCore::EVENT_STATE;

int StateValue(EngineState state) { return static_cast<int>(state); }

Song* NewSong() { return new Song("", "", 120.0f, 0.0f); }

TEST(EngineState, ConstructionEndsDriverReadyAfterTwoStateEvents) {
  Environment environment("Fake");
  Engine* engine = Engine::Instance();
  EXPECT_EQ(engine->getState(), EngineState::DriverReady);
  EXPECT_EQ(DrainNumberEvents(),
            (std::vector<Event>{{kStateEvent, StateValue(EngineState::Initialised), {}},
                                {kStateEvent, StateValue(EngineState::DriverReady), {}}}));
  AudioEngineState* state = engine->getAudioEngineState();
  EXPECT_EQ(state->owner, engine);
  EXPECT_EQ(state->metronomeSubdivision, AudioEngineState::kDefaultMetronomeSubdivision);
  EXPECT_EQ(state->lastTick, -1);
  EXPECT_EQ(state->pendingBpm, AudioEngineState::kNoPendingBpm);
  ASSERT_NE(state->playingPatterns, nullptr);
  ASSERT_NE(state->nextPatterns, nullptr);
}

TEST(EngineState, ASecondEngineIsRefusedAndTheFirstKeepsWorking) {
  Environment environment("Fake");
  Engine* engine = Engine::Instance();
  try {
    Engine second;
    FAIL() << "a second engine was built";
  } catch (const SoundCore::EngineError& error) {
    EXPECT_STREQ(error.what(), "Sound engine is already running");
  }
  EXPECT_EQ(Engine::Instance(), engine);
  EXPECT_EQ(engine->getState(), EngineState::DriverReady);
  // Still the engine of the notes: its pools answer.
  SoundCore::Note* note = engine->AllocNote(nullptr, nullptr, 0, 1.0f, 0.5f, 0.5f, -1, 0.0f);
  EXPECT_TRUE(engine->OwnsNote(note));
  delete note;
}

TEST(EngineState, InstanceBuildsOneEngineUntilItIsDestroyed) {
  Environment environment("Fake");
  Engine* first = Engine::Instance();
  EXPECT_EQ(Engine::Instance(), first);
  Engine::DestroyInstance();
  Engine* second = Engine::Instance();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->getState(), EngineState::DriverReady);
  EXPECT_EQ(Engine::Instance(), second);
}

// Brings a fresh engine into a state; songs set here belong to the engine.
void Reach(Engine* engine, EngineState target) {
  AudioEngineState* state = engine->getAudioEngineState();
  switch (target) {
    case EngineState::Uninitialised:
      SoundCore::audioEngine_stopAudioDrivers(state);
      SoundCore::audioEngine_destroy(state);
      break;
    case EngineState::Initialised:
      SoundCore::audioEngine_stopAudioDrivers(state);
      break;
    case EngineState::DriverReady:
      break;
    case EngineState::SongReady:
      engine->setSong(NewSong());
      break;
    case EngineState::Playing:
      engine->setSong(NewSong());
      SoundCore::audioEngine_start(state, true);
      break;
  }
  ASSERT_EQ(engine->getState(), target);
}

struct Transition {
  const char* act;
  EngineState from;
  EngineState to;
  std::vector<Event> events;  // engine events with a number that the act posts
};

// Every operation of the state table from every state: made where the table allows, refused
// without a change and without an event everywhere else.
TEST(EngineState, EveryTransitionAndEveryRefusal) {
  using enum EngineState;
  const Event changed4{4, -1, {}}, changed2{2, -1, {}}, changed5{5, -1, {}};
  auto stateEvent = [](EngineState s) { return Event{kStateEvent, StateValue(s), {}}; };

  const std::map<std::string, std::function<void(Engine*)>> acts = {
      {"init", [](Engine* e) { SoundCore::audioEngine_init(e->getAudioEngineState()); }},
      {"destroy", [](Engine* e) { SoundCore::audioEngine_destroy(e->getAudioEngineState()); }},
      {"start drivers",
       [](Engine* e) {
         SoundCore::audioEngine_startAudioDrivers(e->getAudioEngineState(), "default", "default");
       }},
      {"stop drivers", [](Engine* e) { SoundCore::audioEngine_stopAudioDrivers(e->getAudioEngineState()); }},
      {"set song",
       [](Engine* e) {
         Song* old = e->getSong();
         e->setSong(NewSong());
         delete old;
       }},
      {"remove song",
       [](Engine* e) {
         Song* old = e->getSong();
         e->removeSong();
         if (e->getSong() == nullptr) delete old;
       }},
      {"start", [](Engine* e) { SoundCore::audioEngine_start(e->getAudioEngineState(), true); }},
      {"stop", [](Engine* e) { SoundCore::audioEngine_stop(e->getAudioEngineState(), true); }},
  };

  const std::vector<Transition> table = {
      {"init", Uninitialised, Initialised, {stateEvent(Initialised)}},
      {"init", Initialised, Initialised, {}},
      {"init", DriverReady, DriverReady, {}},
      {"init", SongReady, SongReady, {}},
      {"init", Playing, Playing, {}},
      {"destroy", Uninitialised, Uninitialised, {}},
      {"destroy", Initialised, Uninitialised, {stateEvent(Uninitialised)}},
      {"destroy", DriverReady, DriverReady, {}},
      {"destroy", SongReady, SongReady, {}},
      {"destroy", Playing, Playing, {}},
      {"start drivers", Uninitialised, Uninitialised, {}},
      {"start drivers", Initialised, DriverReady, {stateEvent(DriverReady)}},
      {"start drivers", DriverReady, DriverReady, {}},
      {"start drivers", SongReady, SongReady, {}},
      {"start drivers", Playing, Playing, {}},
      {"stop drivers", Uninitialised, Uninitialised, {}},
      {"stop drivers", Initialised, Initialised, {}},
      {"stop drivers", DriverReady, Initialised, {stateEvent(Initialised)}},
      {"stop drivers", SongReady, Initialised, {stateEvent(Initialised)}},
      // Playback stops first (dropping the undelivered events), then the driver goes.
      {"stop drivers", Playing, Initialised, {stateEvent(Initialised)}},
      // Without a driver the song is kept for the next driver start; the state stays.
      {"set song", Initialised, Initialised, {changed4, changed2, changed5}},
      {"set song", DriverReady, SongReady, {changed4, changed2, changed5}},
      {"set song", SongReady, SongReady, {changed4, changed2, changed5}},
      {"set song", Playing, SongReady, {changed4, changed2, changed5}},
      {"remove song", Uninitialised, Uninitialised, {}},
      {"remove song", Initialised, Initialised, {}},
      {"remove song", DriverReady, DriverReady, {}},
      {"remove song", SongReady, DriverReady, {}},
      {"remove song", Playing, DriverReady, {}},
      {"start", Uninitialised, Uninitialised, {}},
      {"start", Initialised, Initialised, {}},
      {"start", DriverReady, DriverReady, {}},
      {"start", SongReady, Playing, {stateEvent(Playing)}},
      {"start", Playing, Playing, {}},
      {"stop", Uninitialised, Uninitialised, {}},
      {"stop", Initialised, Initialised, {}},
      {"stop", DriverReady, DriverReady, {}},
      {"stop", SongReady, SongReady, {}},
      {"stop", Playing, SongReady, {}},
  };

  for (const Transition& t : table) {
    SCOPED_TRACE(std::string(t.act) + " from state " + std::to_string(StateValue(t.from)));
    Environment environment("Fake");
    Engine* engine = Engine::Instance();
    Reach(engine, t.from);
    DrainNumberEvents();
    acts.at(t.act)(engine);
    EXPECT_EQ(engine->getState(), t.to);
    EXPECT_EQ(DrainNumberEvents(), t.events);
    // Leave an engine that its destructor can take down from any state.
    if (engine->getState() == Uninitialised) SoundCore::audioEngine_init(engine->getAudioEngineState());
  }
}

TEST(EngineState, DriverStartWithASongEndsSongReadyAtTheSongsTempo) {
  Environment environment("Fake");
  Engine* engine = Engine::Instance();
  AudioEngineState* state = engine->getAudioEngineState();
  SoundCore::audioEngine_stopAudioDrivers(state);
  Song* song = new Song("", "", 97.0f, 0.0f);
  engine->setSong(song);
  DrainNumberEvents();
  EXPECT_EQ(SoundCore::audioEngine_startAudioDrivers(state, "default", "default"), 0);
  EXPECT_EQ(engine->getState(), EngineState::SongReady);
  EXPECT_EQ(DrainNumberEvents(), (std::vector<Event>{{kStateEvent, StateValue(EngineState::SongReady), {}}}));
  EXPECT_FLOAT_EQ(state->audioDriver.load()->transport.bpm, 97.0f);
}

TEST(EngineState, StoppedDriversLeaveTheMasterOnTheZeroedSilenceBuffer) {
  Environment environment("Fake");
  AudioEngineState* state = Engine::Instance()->getAudioEngineState();
  state->silenceBuffer[7] = 0.25f;  // what a stray write would leave
  SoundCore::audioEngine_stopAudioDrivers(state);
  EXPECT_EQ(state->audioDriver.load(), nullptr);
  EXPECT_EQ(state->masterOutL.load(), state->silenceBuffer.data());
  EXPECT_EQ(state->masterOutR.load(), state->silenceBuffer.data());
  state->reset();
  EXPECT_EQ(state->silenceBuffer[7], 0.0f);
  EXPECT_EQ(state->getState(), EngineState::Uninitialised);
  SoundCore::audioEngine_init(state);  // back to a state the destructor takes down
}

TEST(EngineState, StoppingPlaybackDropsQueuedNotesAndAPendingTempo) {
  Environment environment("Fake");
  Engine* engine = Engine::Instance();
  AudioEngineState* state = engine->getAudioEngineState();
  engine->setSong(NewSong());
  SoundCore::audioEngine_start(state, true);
  SoundCore::NotePtr note(engine->AllocNote(nullptr, nullptr, 48, 1.0f, 0.5f, 0.5f, -1, 0.0f),
                          SoundCore::ADeleteNote{});
  engine->queueNote(note);
  state->dueNotes.push_back(note);
  state->pendingBpm = 140.0f;
  SoundCore::audioEngine_stop(state, true);
  EXPECT_TRUE(state->noteQueue.empty());
  EXPECT_TRUE(state->dueNotes.empty());
  EXPECT_EQ(state->pendingBpm, AudioEngineState::kNoPendingBpm);
  EXPECT_EQ(note.use_count(), 1);
}

TEST(EngineState, TheNotePoolHoldsTwoHundredFiftySixNotes) {
  Environment environment("Fake");
  Engine* engine = Engine::Instance();
  std::vector<SoundCore::NotePtr> held;
  for (int i = 0; i < 256; ++i)
    held.emplace_back(engine->AllocNote(nullptr, nullptr, i, 1.0f, 0.5f, 0.5f, -1, 0.0f),
                      SoundCore::ADeleteNote{});
  EXPECT_THROW(engine->AllocNote(nullptr, nullptr, 0, 1.0f, 0.5f, 0.5f, -1, 0.0f), std::bad_alloc);
  held.pop_back();  // its slot goes back to the pool
  SoundCore::NotePtr again(engine->AllocNote(nullptr, nullptr, 0, 1.0f, 0.5f, 0.5f, -1, 0.0f),
                           SoundCore::ADeleteNote{});
  EXPECT_TRUE(engine->OwnsNote(again.get()));
}

}  // namespace

namespace {

// What the sampler still holds when the engine goes came from the engine's pools: it must go
// back before the pools do (AddressSanitizer reports a pool slot freed to the heap).
TEST(EngineState, DestroyingTheEngineTakesBackWhatTheSamplerHolds) {
  Environment environment("Fake");
  Engine* engine = Engine::Instance();
  SoundCore::Sampler* sampler = SoundCore::AudioEngine::Instance()->GetSampler();
  auto instrument = std::make_shared<SoundCore::Instrument>("36", "kick", nullptr);
  sampler->note_on(SoundCore::NotePtr(engine->AllocNote(instrument, nullptr, 0, 1.0f, 0.5f, 0.5f, -1, 0.0f),
                                      SoundCore::ADeleteNote{}));
  sampler->AddControlEvent(SoundCore::ControlEventPtr(engine->AllocControlEvent()));
  engine->setSong(NewSong());
  SoundCore::audioEngine_start(engine->getAudioEngineState(), true);
  Engine::DestroyInstance();
  EXPECT_EQ(SoundCore::GetNotePool(), nullptr);
  EXPECT_EQ(SoundCore::GetControlEventPool(), nullptr);
}

}  // namespace

// A block under way while the engine is taken down. The engine waits a while for the block to end
// (a stuck one is given up on) before it lets go of its state; a file-writing fake driver's loop runs
// until the drivers stop. The test's clock holds the block under way at its start for longer than
// that wait, until the engine has let go of its state (or a few seconds have passed). Such a block
// then read the state through the engine and found none (a crash at quit, seen on a loaded
// machine): the engine now stops its drivers, which ends the block under way, before it lets go.
namespace HeldBlock {
std::atomic<bool> armed{false};
std::atomic<bool> held{false};
std::atomic<bool> stateWentMeanwhile{false};

double Clock() {
  if (armed.exchange(false)) {
    held = true;
    Engine* engine = Engine::InstanceIfAny();
    const auto until = std::chrono::steady_clock::now() + SoundCore::AAudioBlockCounter::kBlockEndTimeout +
                       std::chrono::seconds(1);
    while (engine != nullptr && std::chrono::steady_clock::now() < until) {
      if (engine->getAudioEngineState() == nullptr) {
        stateWentMeanwhile = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
  return static_cast<double>(std::chrono::duration_cast<std::chrono::microseconds>(
                                 std::chrono::steady_clock::now().time_since_epoch())
                                 .count()) /
         1000.0;
}
}  // namespace HeldBlock

TEST(EngineState, ABlockUnderWayWhenTheEngineIsTakenDownEndsBeforeTheEngineLetsGoOfItsState) {
  Environment environment("Fake");
  // Writing a file, as the program's fake driver does: the loop runs from the start to the end,
  // whatever the transport does.
  SoundCore::Preferences::Instance().fakeDriverOutputFile = (environment.home.path() / "heard.wav").string();
  AudioEngineState* state = Engine::Instance()->getAudioEngineState();
  ASSERT_NE(dynamic_cast<SoundCore::FakeDriver*>(state->audioDriver.load()), nullptr);
  ASSERT_TRUE(TestSupport::WaitFor([state] { return state->GetStatistics().blocks >= 2; }))
      << "the fake driver rendered no blocks";
  SoundCore::audioEngine_setClockForTesting(&HeldBlock::Clock);
  HeldBlock::armed = true;
  ASSERT_TRUE(TestSupport::WaitFor([] { return HeldBlock::held.load(); })) << "no block began";
  Engine::DestroyInstance();
  SoundCore::audioEngine_setClockForTesting(nullptr);
  SoundCore::Preferences::Instance().fakeDriverOutputFile.clear();
  EXPECT_FALSE(HeldBlock::stateWentMeanwhile) << "the engine let go of its state while a block was under way";
}
