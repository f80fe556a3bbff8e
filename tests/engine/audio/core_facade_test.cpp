// Facts about the engine facade: which functions wait for the engine lock and under which name,
// which ones never do, the exception when there is no engine, kits, layers, songs, the wait for
// the end of playback and a pad that sounds through the fake driver's own thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "AudioTestSupport.h"
#include "CycleTestSupport.h"
#include "core/ATamboroException.h"
#include "engine/audio/AudioEngine.h"
#include "engine/audio/CoreFacade.h"
#include "engine/sound/Sampler.h"
#include "storage/AHardwareFileManager.h"

namespace {

using CycleTest::ConstantInstrument;
using CycleTest::DrainPosted;
using CycleTest::EngineLockHolder;
using CycleTest::EngineSampler;
using CycleTest::OfType;
using CycleTest::Posted;
using CycleTest::Rig;
using CycleTest::StandInKit;
using SoundCore::EngineState;

// Upper bound on how long a test waits for a call on another thread to finish; a call still
// running after it counts as stuck.
constexpr auto kPatience = std::chrono::seconds(10);

// A control record whose engine event sets the given track's pitch offset to `value` at offset 0,
// so a test can read the result back from the sampler's per-track pitch offset.
class StandInRecord : public Core::AEngineControlRecord {
 public:
  // Allocates from the engine's control-event pool through Engine::Instance, so an engine must
  // already exist when this is called.
  SoundCore::AControlEvent* CreateEngineEvent(int track) const override {
    SoundCore::AControlEvent* event = SoundCore::Engine::Instance()->AllocControlEvent();
    event->Set(track, SoundCore::kControlPitchOffset, value, 0);
    return event;
  }
  // The value the next created event carries; the test changes it between sends (4 for track 3,
  // then 2 for track 5).
  float value = 0.0f;
};

// True when any captured log line contains `part` as a substring, so a check matches a message
// wherever it sits within a line.
bool Contains(const std::vector<std::string>& lines, const std::string& part) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& l) { return l.find(part) != std::string::npos; });
}

// A file of the factory pack, made on the heap as the firmware hands it over.
AHardwareFile* FactoryFile(const std::string& path) {
  // The file is created with new and handed over as a raw pointer; its path is resolved on the
  // filesystem of the default song file.
  return new AHardwareFile(path, AHardwareFileManager::Instance()->GetDefaultSongFile().GetFilesystem());
}

// --- The engine lock ---------------------------------------------------------------------------

struct LockingCall {
  // Matched in the log line "Lock in test: the firmware. Sought by <name>.". Several calls share a
  // name: StopAllNotes and StopNotesOnTrack both wait as "audioEngine_clearNoteQueue".
  const char* holderName;  // the name it waits under
  std::function<void(Rig&)> call;
};

// Each of these changes what the audio thread reads: with the lock held elsewhere it says whom
// it waits for, waits, and finishes once the lock is free.
TEST(CoreFacade, FunctionsThatChangeEngineDataWaitForTheEngineLockUnderTheirName) {
  // Each entry pairs a facade call with the holder name it should log. Entries that return bool
  // also check for success, so a call that gave up instead of waiting would fail.
  const std::vector<LockingCall> calls = {
      {"Core::SetBpm", [](Rig&) { Core::SetBpm(90.0f); }},
      {"Reset control values", [](Rig&) { Core::ResetControlValues(); }},
      {"ClearControlEventsOnTrack", [](Rig&) { Core::ClearControlEventsOnTrack(3); }},
      {"Core::AddLayerToInstrument",
       [](Rig&) { EXPECT_TRUE(Core::AddLayerToInstrument(ConstantInstrument(), 1)); }},
      {"Core::SetLayerSample",
       [](Rig&) {
         auto layer = std::make_shared<SoundCore::InstrumentLayer>(nullptr);
         EXPECT_TRUE(Core::SetLayerSample(layer, AHardwareFileManager::Instance()->GetClickSampleFile()));
       }},
      {"audioEngine_clearNoteQueue", [](Rig&) { Core::StopAllNotes(); }},
      {"audioEngine_clearNoteQueue", [](Rig&) { Core::StopNotesOnTrack(2); }},
      {"Engine::setPatternPos", [](Rig&) { Core::Play(false); }},
      {"audioEngine_removeSong", [](Rig&) { EXPECT_TRUE(Core::OpenSong(FactoryFile("DefaultSong.esong"))); }},
      {"audioEngine_stopAudioDrivers", [](Rig&) { Core::SetAudioDevices("default", "default"); }},
  };
  // Each call gets a fresh Rig and log capture, so one call's queued state or log lines cannot
  // satisfy the next call's checks.
  for (const LockingCall& c : calls) {
    SCOPED_TRACE(c.holderName);
    Rig rig;
    AudioTest::LogCapture log(ALog::Stream::Out);
    // Holds the engine lock from the test thread under this name, so the facade call on the async
    // thread has to block.
    EngineLockHolder firmware("test: the firmware");
    // The call runs on its own thread: on the test thread it would block on the lock the test
    // holds, and the test could never release it.
    std::future<void> done = std::async(std::launch::async, [&] { c.call(rig); });
    const std::string waiting = "Lock in test: the firmware. Sought by " + std::string(c.holderName) + ".";
    // First waits until the waiting message appears, which shows the call reached the lock before
    // the test checks that it has not finished.
    EXPECT_TRUE(TestSupport::WaitFor([&] { return Contains(log.Lines(), waiting); }));
    // A zero-length wait: if the future is still not ready, the call is blocked on the lock rather
    // than already done.
    EXPECT_EQ(done.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    firmware.Release();
    // After the release the call must finish within kPatience, and it must not leave the lock
    // held.
    EXPECT_EQ(done.wait_for(kPatience), std::future_status::ready);
    EXPECT_TRUE(AudioTest::EngineLockIsFree()) << "left the engine lock held";
  }
}

// The audio thread's own users (starting and stopping playback, the block itself) and stopping
// from the firmware give the lock back too.
TEST(CoreFacade, PlaybackAndTheAudioBlockLeaveTheEngineLockFree) {
  Rig rig;
  // After Roll and two blocks the engine must be Playing, so the lock check comes after the blocks
  // that start playback.
  rig.Roll();
  rig.Blocks(2);
  EXPECT_EQ(rig.engine->getState(), EngineState::Playing);
  EXPECT_TRUE(AudioTest::EngineLockIsFree()) << "after the blocks that started playback";
  EXPECT_TRUE(Core::Stop());
  // The blocks after Stop are what move the engine out of Playing, so the state and the lock are
  // checked only after them.
  rig.Stand();
  rig.Blocks(2);
  EXPECT_NE(rig.engine->getState(), EngineState::Playing);
  EXPECT_TRUE(AudioTest::EngineLockIsFree()) << "after stopping";
}

// Live notes, the queue entries the audio thread uses and the getters never wait for it.
TEST(CoreFacade, LiveNotesQueuesAndGettersDoNotWaitForTheEngineLock) {
  Rig rig;
  const auto instrument = ConstantInstrument();
  StandInKit kit;
  kit.list->insert(instrument, 36);
  AudioTest::LogCapture log(ALog::Stream::Out);
  EngineLockHolder firmware("test: the firmware");
  // Every call here runs on another thread while the test holds the lock; if any of them waited
  // for it, the future would not be ready within kPatience.
  std::future<void> done = std::async(std::launch::async, [&] {
    Core::NoteOn(instrument, 1.0f, 0.0f, 1, 0, nullptr);
    EXPECT_TRUE(Core::PlayKitNote(&kit, 36, 0.5f));
    Core::QueueNote(rig.MakeNote(instrument, 10));
    Core::QueueControlEvent(SoundCore::ControlEventPtr(rig.engine->AllocControlEvent()));
    EXPECT_TRUE(Core::IsStopped());
    EXPECT_TRUE(Core::Stop());
    EXPECT_FLOAT_EQ(Core::GetBpm(), 120.0f);
    EXPECT_EQ(Core::GetPeakLevelL(), 0.0f);
    EXPECT_EQ(Core::GetLevelR(), 0.0f);
    Core::SetMetronomeSubdivision(-1);
    Core::SetBeatsPerBar(3);
    Core::SetPitchBend(0.5f);
    EXPECT_EQ(Core::GetCountInState(), 0);
    // With the transport standing, WaitWhilePlaying returns at once with SongReady.
    EXPECT_EQ(Core::WaitWhilePlaying(), EngineState::SongReady);
  });
  ASSERT_EQ(done.wait_for(kPatience), std::future_status::ready);
  // get rethrows any exception raised on the async thread, so a throwing call fails the test here.
  done.get();
  // No "Sought by" line means none of the calls asked for the engine lock.
  EXPECT_FALSE(Contains(log.Lines(), "Sought by"));
  // Exactly the one note and the one control event queued above; NoteOn and PlayKitNote go to the
  // sampler instead and give its two playing notes.
  EXPECT_EQ(rig.state->noteQueue.size(), 1u);
  EXPECT_EQ(rig.state->controlEventQueue.size(), 1u);
  // The sampler's playing-note list is read only while the sampler's own lock is held.
  EngineSampler()->lock("test");
  EXPECT_EQ(EngineSampler()->PlayingNotesLocked().size(), 2u);
  EngineSampler()->unlock();
}

// --- Without an engine -------------------------------------------------------------------------

SoundCore::Engine* NoEngine() { return nullptr; }
// The second way to have no engine: the finder throws instead of returning null. Both cases must
// end in AEngineException.
SoundCore::Engine* FailingEngine() { throw std::runtime_error("no audio at all"); }

// Installs a finder for the facade and removes it at scope end, so later tests get the default
// lookup. It cannot be copied, so exactly one object removes the finder.
class ScopedEngineFinder {
 public:
  explicit ScopedEngineFinder(Core::EngineFinder finder) { Core::SetEngineFinderForTesting(finder); }
  ~ScopedEngineFinder() { Core::SetEngineFinderForTesting(nullptr); }
  ScopedEngineFinder(const ScopedEngineFinder&) = delete;
  ScopedEngineFinder& operator=(const ScopedEngineFinder&) = delete;
};

TEST(CoreFacade, WithoutAnEngineTheEngineFunctionsThrowAndTheOthersGoOn) {
  EngineTest::Environment environment("Fake");
  // Each pass runs the whole body with one of the two failing finders.
  for (const Core::EngineFinder finder : {&NoEngine, &FailingEngine}) {
    ScopedEngineFinder noEngine(finder);
    try {
      Core::GetEngine();
      ADD_FAILURE() << "no exception";
    } catch (const AEngineException& e) {
      // "(<serial>) [Tamboro]: Failed to get engine instance. Sound engine."
      const std::string text = e.what();
      const std::string rest = ") [Tamboro]: Failed to get engine instance. Sound engine.";
      // The message is checked by its shape. close is the index of the first ')'; the first
      // character not a digit from index 1 on must be exactly that ')', and close > 1 rules out
      // "()".
      const std::size_t close = text.find(')');
      ASSERT_NE(close, std::string::npos) << text;
      EXPECT_EQ(text.front(), '(');
      EXPECT_GT(close, 1u);
      EXPECT_EQ(text.find_first_not_of("0123456789", 1), close) << text;
      EXPECT_EQ(text.substr(close), rest);
    }
    const std::vector<std::pair<const char*, std::function<void()>>> throwing = {
        {"GetBpm", [] { Core::GetBpm(); }},
        {"Play", [] { Core::Play(false); }},
        {"Stop", [] { Core::Stop(); }},
        {"SetBpm", [] { Core::SetBpm(100.0f); }},
        {"NoteOn", [] { Core::NoteOn(ConstantInstrument(), 1.0f, 0.0f, -1, 0, nullptr); }},
        {"StopAllNotes", [] { Core::StopAllNotes(); }},
        {"GetPeakLevelL", [] { Core::GetPeakLevelL(); }},
        {"GetSampleRate", [] { Core::GetSampleRate(); }},
    };
    // Each of these calls asks for the engine and so throws; the streamed name identifies which
    // call failed.
    for (const auto& [name, call] : throwing) EXPECT_THROW(call(), AEngineException) << name;

    // From here on the calls must not throw. The two kit-note functions catch the exception, log
    // one line each and return false.
    AudioTest::LogCapture log(ALog::Stream::Out);
    StandInKit kit;
    kit.list->insert(ConstantInstrument(), 36);
    EXPECT_FALSE(Core::PlayKitNote(&kit, 36, 1.0f));
    EXPECT_FALSE(Core::PlayKitNoteOnTrack(&kit, 36, 1.0f, 2, 0, nullptr));
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"exception wtih note on", "exception with note on"}));
    // A null instrument returns before any engine lookup, so this call does not throw even with no
    // engine.
    Core::NoteOn(nullptr, 1.0f, 0.0f, -1, 0, nullptr);  // nothing to play: no engine asked
    // The metronome and export calls go on without an engine; the metronome settings land in
    // Preferences and are checked after the loop.
    Core::SetUseMetronome(true);
    Core::SetMetronomeVolume(0.3f);
    Core::StartExport("out.wav", 0, false, 0, 16);
    Core::StartExportWriting();
    Core::StopExport();
    EXPECT_EQ(Core::GetExportProgress(), 0);
    // Neither failing finder caused an engine to be built.
    EXPECT_EQ(SoundCore::Engine::InstanceIfAny(), nullptr);  // nothing built one
  }
  // Both values were written in each pass. useMetronome is reset afterwards because Preferences is
  // shared with later tests.
  EXPECT_TRUE(SoundCore::Preferences::Instance().useMetronome.load());
  EXPECT_FLOAT_EQ(SoundCore::Preferences::Instance().metronomeVolume.load(), 0.3f);
  SoundCore::Preferences::Instance().useMetronome = false;
}

// --- Notes -------------------------------------------------------------------------------------

// A late call at shut-down (a transport stopped from a destructor, a timer's last tick) would
// otherwise start a second engine, with its driver and threads, that nobody deletes.
TEST(CoreFacade, AfterTheEngineIsDestroyedNoCallBuildsAnotherUntilItIsOpenedAgain) {
  EngineTest::Environment environment("Fake");
  // The destructor reopens even when an ASSERT returns early, so later tests can still build their
  // engine.
  struct Reopen {
    ~Reopen() { Core::AllowNewEngine(); }  // the tests after this one build their engine on first use
  } reopen;
  // Starts from an open state, whatever earlier tests left behind.
  Core::AllowNewEngine();
  SoundCore::Engine* first = Core::GetEngine();
  ASSERT_NE(first, nullptr);
  // A second GetEngine returns the same engine instead of building another.
  EXPECT_EQ(Core::GetEngine(), first);
  Core::DestroyEngine();
  ASSERT_EQ(SoundCore::Engine::InstanceIfAny(), nullptr);

  // After DestroyEngine these calls throw instead of building a new engine.
  EXPECT_THROW(Core::GetEngine(), AEngineException);
  EXPECT_THROW(Core::Stop(), AEngineException);
  EXPECT_THROW(Core::GetBpm(), AEngineException);
  EXPECT_EQ(SoundCore::Engine::InstanceIfAny(), nullptr) << "no engine was built";

  // Only AllowNewEngine lets GetEngine build an engine again.
  Core::AllowNewEngine();  // the next start-up
  SoundCore::Engine* second = Core::GetEngine();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(Core::GetEngine(), second);
}

TEST(CoreFacade, KitNotesNeedAnInstrumentListAndTolerateAMissingInstrument) {
  Rig rig;
  StandInKit kit;
  kit.list->insert(ConstantInstrument(), 36);
  // A note with no instrument in the list still returns true and starts nothing; only a missing
  // kit or a missing list gives false.
  EXPECT_TRUE(Core::PlayKitNote(&kit, 37, 1.0f));  // no instrument there: nothing plays
  EngineSampler()->lock("test");
  EXPECT_TRUE(EngineSampler()->PlayingNotesLocked().empty());
  EngineSampler()->unlock();
  EXPECT_FALSE(Core::PlayKitNote(nullptr, 36, 1.0f));
  // A kit without an instrument list is refused by both kit-note functions.
  kit.list.reset();
  EXPECT_FALSE(Core::PlayKitNote(&kit, 36, 1.0f));
  EXPECT_FALSE(Core::PlayKitNoteOnTrack(&kit, 36, 1.0f, 1, 0, nullptr));
}

TEST(CoreFacade, AnExhaustedNotePoolFailsTheNoteOnAndTheKitNoteSaysSo) {
  Rig rig;
  std::vector<SoundCore::NotePtr> held;
  try {
    // Takes notes until the pool throws bad_alloc, holding each one so none goes back to the pool.
    for (;;) held.push_back(rig.MakeNote(nullptr, 0));
  } catch (const std::bad_alloc&) {
  }
  const auto instrument = ConstantInstrument();
  // NoteOn lets bad_alloc through, while PlayKitNote catches it, logs and returns false.
  EXPECT_THROW(Core::NoteOn(instrument, 1.0f, 0.0f, -1, 0, nullptr), std::bad_alloc);
  StandInKit kit;
  kit.list->insert(instrument, 36);
  AudioTest::LogCapture log(ALog::Stream::Out);
  EXPECT_FALSE(Core::PlayKitNote(&kit, 36, 1.0f));
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"exception wtih note on"}));
  // Dropping the held notes refills the pool, and the same kit note then succeeds.
  held.clear();
  EXPECT_TRUE(Core::PlayKitNote(&kit, 36, 1.0f));
}

// The mixer settings, the track and the velocity reach the note the sampler gets.
TEST(CoreFacade, ANoteOnCarriesTrackVelocityPitchAndTheMixerSettings) {
  // A mixer that halves the velocity, sets the right pan and mutes send 2, so the effect of each
  // setting can be seen on the note.
  class HalfPan : public Core::AEngineMixer {
   public:
    void ApplyToInstrument(SoundCore::Note& note) const override {
      note.set_velocity(note.get_velocity() / 2.0f);
      note.set_pan_r(0.25f);
      note.SetSendScale(2, 0.0f);
    }
  } mixer;
  Rig rig;
  // Velocity 0.8 halved by the mixer gives 0.4; pitch -2, track 7 and frame offset 33 pass through
  // unchanged.
  Core::NoteOn(ConstantInstrument(), 0.8f, -2.0f, 7, 33, &mixer);
  EngineSampler()->lock("test");
  ASSERT_EQ(EngineSampler()->PlayingNotesLocked().size(), 1u);
  const SoundCore::NotePtr note = EngineSampler()->PlayingNotesLocked().front();
  EngineSampler()->unlock();
  EXPECT_EQ(note->get_track(), 7);
  EXPECT_FLOAT_EQ(note->get_velocity(), 0.4f);
  EXPECT_FLOAT_EQ(note->get_pitch(), -2.0f);
  EXPECT_FLOAT_EQ(note->get_pan_r(), 0.25f);
  EXPECT_FLOAT_EQ(note->GetSendScale(2), 0.0f);
  EXPECT_EQ(note->get_frame_offset(), 33u);
}

TEST(CoreFacade, ControlValuesAreSentStraightOrClearedByTrack) {
  Rig rig;
  StandInRecord record;
  record.value = 4.0f;
  // Builds the record's event for track 3; after one block the sampler's pitch offset for track 3
  // reads 4.
  Core::SendControlEvent(record, 3);
  rig.Block();
  EXPECT_FLOAT_EQ(EngineSampler()->GetTrackPitchOffset(3), 4.0f);

  // Queued events carry value 1 at frame offset 500; no block runs before the clear, so none of
  // them is applied.
  auto queued = [&](int track) {
    SoundCore::ControlEventPtr event(rig.engine->AllocControlEvent());
    event->Set(track, SoundCore::kControlPitchOffset, 1.0f, 500);
    return event;
  };
  // With tracks 1, 3, 2, 3 queued, clearing track 3 removes both of its events, keeps 1 and 2 in
  // order, and resets track 3's offset from 4 to 0.
  for (int track : {1, 3, 2, 3}) Core::QueueControlEvent(queued(track));
  Core::ClearControlEventsOnTrack(3);
  ASSERT_EQ(rig.state->controlEventQueue.size(), 2u);
  EXPECT_EQ(rig.state->controlEventQueue[0]->GetTrack(), 1);
  EXPECT_EQ(rig.state->controlEventQueue[1]->GetTrack(), 2);
  EXPECT_FLOAT_EQ(EngineSampler()->GetTrackPitchOffset(3), 0.0f);

  record.value = 2.0f;
  Core::SendControlEvent(record, 5);
  rig.Block();
  // Empties the queue and also resets the value already applied to track 5 back to 0.
  Core::ResetControlValues();
  EXPECT_TRUE(rig.state->controlEventQueue.empty());
  EXPECT_FLOAT_EQ(EngineSampler()->GetTrackPitchOffset(5), 0.0f);
}

TEST(CoreFacade, PitchBendReachesTheSamplerOverTheRange) {
  Rig rig;
  // 1.0 at the default range gives +12, and 0.0 at range 2 gives -2, so the two ends of the bend
  // map to plus and minus the range.
  Core::SetPitchBend(1.0f);
  EXPECT_FLOAT_EQ(EngineSampler()->GetPitchBend(), 12.0f);
  Core::SetPitchBend(0.0f, 2);
  EXPECT_FLOAT_EQ(EngineSampler()->GetPitchBend(), -2.0f);
}

// --- Instruments, layers and kits ----------------------------------------------------------------

TEST(CoreFacade, ALayerIsAddedWithTheEmptySampleOnlyInsideTheSixteenSlots) {
  Rig rig;
  auto instrument = ConstantInstrument();
  auto former = std::make_shared<SoundCore::InstrumentLayer>(nullptr);
  std::weak_ptr<SoundCore::InstrumentLayer> formerSeen = former;
  // Slot 15 is the last valid slot. The local pointer is moved away so only the instrument holds
  // the layer, and formerSeen expires once the layer is replaced.
  instrument->set_layer(std::move(former), 15);

  // Slots 16 and -1 lie outside 0..15, and a null instrument is refused. Adding at 15 replaces the
  // existing layer, which is then destroyed.
  EXPECT_FALSE(Core::AddLayerToInstrument(instrument, 16));
  EXPECT_FALSE(Core::AddLayerToInstrument(instrument, -1));
  EXPECT_FALSE(Core::AddLayerToInstrument(nullptr, 0));
  EXPECT_TRUE(Core::AddLayerToInstrument(instrument, 15));
  EXPECT_TRUE(formerSeen.expired());
  // The new layer holds the empty sample; a slot out of range or never filled gives null.
  const SoundCore::SamplePtr sample = Core::GetLayerSample(instrument, 15);
  ASSERT_NE(sample, nullptr);
  EXPECT_EQ(sample->get_file().GetFileName(), "emptySample.wav");
  EXPECT_EQ(Core::GetLayerSample(instrument, 16), nullptr);
  EXPECT_EQ(Core::GetLayerSample(instrument, 2), nullptr);  // an empty slot
}

TEST(CoreFacade, ALayerSampleThatCannotBeLoadedIsRefusedAndTheLayerKeepsItsOwn) {
  Rig rig;
  auto instrument = ConstantInstrument();
  const SoundCore::InstrumentLayerPtr layer = instrument->get_layer(0);
  const SoundCore::SamplePtr own = layer->get_sample();
  // A sample path that does not exist on the factory filesystem.
  const ASampleFile missing(AHardwareFile(
      "samples\\NoSuchSample.wav", AHardwareFileManager::Instance()->GetDefaultSongFile().GetFilesystem()));
  // A failed load leaves the layer's previous sample in place.
  EXPECT_FALSE(Core::SetLayerSample(layer, missing));
  EXPECT_EQ(layer->get_sample(), own);
  EXPECT_FALSE(Core::SetLayerSample(nullptr, missing));

  const ASampleFile click = AHardwareFileManager::Instance()->GetClickSampleFile();
  EXPECT_TRUE(Core::SetLayerSample(layer, click));
  EXPECT_NE(layer->get_sample(), own);
  EXPECT_EQ(layer->get_sample_file().GetFileName(), "click.wav");
}

TEST(CoreFacade, KitInstrumentsAreFoundRemovedAndTheirFileDeleted) {
  Rig rig;
  StandInKit kit;
  // The instrument on note 38 uses gate triggering; a note without an instrument reports
  // retrigger.
  kit.list->insert(ConstantInstrument(1.0f, 10, SoundCore::kTriggerGate), 38);
  EXPECT_EQ(Core::GetTriggerModeForNote(&kit, 38), SoundCore::kTriggerGate);
  EXPECT_EQ(Core::GetTriggerModeForNote(&kit, 40), SoundCore::kTriggerRetrigger);
  EXPECT_EQ(Core::GetInstrumentTriggerMode(kit.list->get(38)), SoundCore::kTriggerGate);
  EXPECT_TRUE(Core::RemoveInstrument(&kit, 38));
  EXPECT_EQ(kit.list->get(38), nullptr);
  EXPECT_FALSE(Core::RemoveInstrument(nullptr, 38));
  // The kit's deletion counter shows it was asked exactly once.
  Core::DeleteKitFile(&kit);
  EXPECT_EQ(kit.deletions, 1);
  kit.list.reset();
  // Without an instrument list, removing fails.
  EXPECT_FALSE(Core::RemoveInstrument(&kit, 38));
}

// --- Songs, transport and the fake driver's own thread ---------------------------------------------

TEST(CoreFacade, OnlyASongFileOpensASongAndItRollsTheTransport) {
  Rig rig;
  // A pattern file, not a song: OpenSong refuses it, and the unique_ptr still frees it afterwards.
  std::unique_ptr<AHardwareFile> pattern(FactoryFile("patterns\\Beat.qdsn"));
  EXPECT_FALSE(Core::OpenSong(pattern.get()));  // the file stays with the caller
  EXPECT_FALSE(Core::OpenSong(nullptr));

  SoundCore::Song* first = rig.engine->getSong();
  // A new Song replaces the rig's song, at 120 bpm, and the transport starts rolling.
  ASSERT_TRUE(Core::OpenSong(FactoryFile("DefaultSong.esong")));
  SoundCore::Song* song = rig.engine->getSong();
  ASSERT_NE(song, nullptr);
  EXPECT_NE(song, first);
  EXPECT_FLOAT_EQ(song->get_bpm(), 120.0f);
  EXPECT_FALSE(Core::IsStopped());
  // The fake driver renders on its own thread from now on; the next song replaces this one
  // while blocks run.
  EXPECT_TRUE(TestSupport::WaitFor([] { return Core::GetEngine()->getState() == EngineState::Playing; }));
  // Opening another song while the driver thread renders must leave the engine playing again.
  ASSERT_TRUE(Core::OpenSong(FactoryFile("DefaultSong.esong")));
  EXPECT_TRUE(TestSupport::WaitFor([] { return Core::GetEngine()->getState() == EngineState::Playing; }));
  EXPECT_TRUE(Core::Stop());
  // The fake driver's last block shows the engine the standing transport.
  EXPECT_EQ(Core::WaitWhilePlaying(), EngineState::SongReady);
}

TEST(CoreFacade, APadSoundsThroughTheFakeDriversOwnThread) {
  Rig rig;
  // Play starts the transport; blocks then come from the fake driver's thread, so each state is
  // polled with WaitFor.
  ASSERT_TRUE(Core::Play(false));
  ASSERT_TRUE(TestSupport::WaitFor([] { return Core::GetEngine()->getState() == EngineState::Playing; }));
  StandInKit kit;
  kit.list->insert(ConstantInstrument(0.5f), 36);
  // The pad note is played through the kit; both peak meters rising above 0 show that the driver
  // thread rendered it.
  ASSERT_TRUE(Core::PlayKitNote(&kit, 36, 1.0f));
  EXPECT_TRUE(
      TestSupport::WaitFor([] { return Core::GetPeakLevelL() > 0.0f && Core::GetPeakLevelR() > 0.0f; }));
  EXPECT_TRUE(Core::Stop());
  // The fake driver's last block shows the engine the standing transport.
  EXPECT_EQ(Core::WaitWhilePlaying(), EngineState::SongReady);
}

TEST(CoreFacade, WaitingForTheEndOfPlaybackGivesUpWhenNoBlockComes) {
  Rig rig;
  rig.Roll();
  rig.Block();
  ASSERT_EQ(rig.engine->getState(), EngineState::Playing);
  // After Roll and one block the engine is Playing; Stand without another block leaves it there.
  rig.Stand();  // no block follows to stop the engine
  AudioTest::LogCapture log(ALog::Stream::Out);
  // With a 20 ms limit the wait returns the state it last saw, still Playing, and logs that it
  // timed out.
  EXPECT_EQ(Core::WaitWhilePlaying(std::chrono::milliseconds(20)), EngineState::Playing);
  EXPECT_TRUE(Contains(log.Lines(), "WaitWhilePlaying: the engine still plays after 20 ms"));
  // One block lets the engine see the standing transport, so the default wait returns SongReady.
  rig.Block();
  EXPECT_EQ(Core::WaitWhilePlaying(), EngineState::SongReady);
}

TEST(CoreFacade, TheTempoAndTheResolutionReachTheEngine) {
  Rig rig(256, 120.0f, 48);
  Core::SetTicksPerQuarter(96);
  EXPECT_EQ(Core::GetTicksPerQuarter(), 96);
  // The tick size is rate·60/bpm/ticks per quarter: 44100·60/120/96 = 229.6875 frames, doubling to
  // 459.375 at 60 bpm.
  EXPECT_FLOAT_EQ(rig.TickSize(), 44100.0f * 60.0f / 120.0f / 96.0f);
  Core::SetBpm(60.0f);  // standing: at once
  EXPECT_FLOAT_EQ(Core::GetBpm(), 60.0f);
  EXPECT_FLOAT_EQ(rig.TickSize(), 44100.0f * 60.0f / 60.0f / 96.0f);
  EXPECT_EQ(Core::GetSampleRate(), 44100u);
}

TEST(CoreFacade, TheProgramIsAPlugInUntilItSaysItStandsAlone) {
  EngineTest::Environment environment("Fake");
  // A fresh environment starts as a plug-in. SetStandalone switches it and, with no driver chosen
  // by the user, sets the driver name to "Auto".
  EXPECT_TRUE(Core::IsPlugIn());
  Core::SetStandalone();
  EXPECT_FALSE(Core::IsPlugIn());
  EXPECT_EQ(SoundCore::Preferences::Instance().audioDriverName, "Auto");
}

TEST(CoreFacade, AStandAloneStartKeepsTheDriverTheUserFileNamed) {
  EngineTest::Environment environment("Fake");
  SoundCore::Preferences& preferences = SoundCore::Preferences::Instance();
  // With the user's choice flagged, the environment's driver name "Fake" is kept. The flag is
  // cleared afterwards because Preferences is shared with later tests.
  preferences.audioDriverChosenByUser = true;
  Core::SetStandalone();
  EXPECT_EQ(preferences.audioDriverName, "Fake");
  preferences.audioDriverChosenByUser = false;
}

}  // namespace
