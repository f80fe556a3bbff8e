// The transport against the engine: the medium's ticks, looping and stopping at the end, seeks,
// count-in, click and lights, at several resolutions and signatures, and a medium swapped while
// the engine plays.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/AActiveTransport.h"
#include "core/AFirmwareEventSink.h"
#include "core/ALedManager.h"
#include "core/AMessage.h"
#include "core/AMessageId.h"
#include "core/ANotificationCenter.h"
#include "documents/ABeatClock.h"
#include "documents/ATransport.h"
#include "engine/audio/AEngineTransport.h"
#include "engine/audio/AudioEngine.h"
#include "engine/audio/AudioEngineState.h"
#include "engine/audio/AudioOutput.h"
#include "engine/audio/CoreFacade.h"
#include "engine/audio/Engine.h"
#include "engine/audio/EngineTestSupport.h"
#include "engine/audio/EventQueue.h"
#include "engine/audio/FakeDriver.h"
#include "engine/sound/Preferences.h"
#include "engine/sound/Sampler.h"
#include "engine/sound/Song.h"
#include "support/TestSupport.h"
#include "TransportTestSupport.h"

namespace {

using namespace TransportTesting;

// A medium that records what the transport asks of it.
class RecordingMedium : public ATransportMedia {
 public:
  using ATransportMedia::Tick;
  // One record per call, compared as a whole, so a test can check position, range and schedule
  // tick in a single expectation.
  struct TickCall {
    int position;
    int range;
    int scheduleTick;
    bool operator==(const TickCall&) const = default;
  };

  // The range is recorded but left unchanged, so the transport's own value for it is what the test
  // sees.
  void Tick(int position, int& range, int scheduleTick, bool) override {
    ticks.push_back({position, range, scheduleTick});
  }
  void AllNotesOff() override {}
  int GetLengthBars(bool) override { return lengthBars; }
  // The length in ticks follows the beat clock's current signature, so each case's resolution and
  // bar size change it without the medium knowing them.
  int GetLengthTicks(bool) override {
    return lengthBars * ABeatClock::GetBeatsPerBar() * ABeatClock::GetTicksPerBeat();
  }
  int GetSegmentLengthTicks(bool useCache) override { return GetLengthTicks(useCache); }
  int GetTicksPerBeat(bool) override { return ABeatClock::GetTicksPerBeat(); }
  int GetPositionTicks() override { return positionTicks; }
  // Each rewind is counted, so the tests can tell when SetMedia or Play sent the medium back to
  // its start.
  void Rewind() override {
    ++rewinds;
    positionTicks = 0;
  }
  int GetPreRollBars() override { return preRollBars; }
  bool ShouldStopAtEnd() override { return stopAtEnd; }
  // Only a true value counts as reaching the end, so endsReached counts loops and not the clearing
  // of the end.
  void SetEndReached(bool reached) override {
    endReached_ = reached;
    if (reached) ++endsReached;
  }
  int GetStepTicks() override { return 24; }

  std::vector<int> Positions() const {
    std::vector<int> positions;
    for (const TickCall& call : ticks) positions.push_back(call.position);
    return positions;
  }

  int lengthBars = 2;
  int positionTicks = 0;
  int preRollBars = 0;
  bool stopAtEnd = false;
  int rewinds = 0;
  int endsReached = 0;
  std::vector<TickCall> ticks;
};


TEST(Transport, AnEngineTickBecomesTheMediumsPositionAndTheRangeToTheNextBeat) {
  TransportRig rig;
  RecordingMedium medium;
  medium.lengthBars = 8;
  rig.transport->SetMedia(&medium);
  rig.transport->Play(false);
  ASSERT_TRUE(rig.transport->IsPlaying());
  // At 96 ticks a beat and 384 a bar, 960 = 2 * 384 + 2 * 96, which is bar 3, beat 3.
  rig.clock->SetTickPosition(960);  // bar 3, beat 3
  ASSERT_EQ(rig.clock->GetPosition(), (ABarBeatPosition{3, 3, 0}));
  const int scheduled = rig.transport->GetScheduleTick();
  medium.ticks.clear();
  // 1000 % 96 = 40, so 56 ticks remain to the beat at 1056. That is the range passed on, and the
  // schedule moves on by the same 56.
  rig.transport->OnEngineTick(1000);
  ASSERT_EQ(medium.ticks.size(), 1u);
  EXPECT_EQ(medium.ticks[0], (RecordingMedium::TickCall{1000, 56, scheduled}));
  EXPECT_EQ(rig.transport->GetScheduleTick(), scheduled + 56);

  // While held, engine ticks reach no medium.
  rig.transport->SetHold(true);
  rig.transport->OnEngineTick(1001);
  EXPECT_EQ(medium.ticks.size(), 1u) << "holding feeds nothing";
}

// Resolutions and signatures: the medium sees every tick once, in order, and loops at its end
// in step with the engine's beats.
TEST(Transport, TheMediumLoopsAtItsEndInStepWithTheEnginesBeats) {
  const struct {
    int ppq;
    int beatsPerBar;
    int exponent;
    int ticksPerBeat;
  } cases[] = {{96, 4, 2, 96}, {48, 4, 2, 48}, {48, 6, 3, 24}};
  for (const auto& c : cases) {
    SCOPED_TRACE("ppq " + std::to_string(c.ppq) + ", " + std::to_string(c.beatsPerBar) + " beats");
    TransportRig rig(c.ppq, c.beatsPerBar, c.exponent);
    ASSERT_EQ(ABeatClock::GetTicksPerBeat(), c.ticksPerBeat);
    RecordingMedium medium;
    medium.lengthBars = 2;
    // Two bars of the signature, for example 2 * 6 * 24 = 288 ticks.
    const int length = 2 * c.beatsPerBar * c.ticksPerBeat;
    rig.transport->SetMedia(&medium);
    rig.transport->Play(false);
    ASSERT_TRUE(
        rig.BlocksUntil([&] { return medium.ticks.size() >= static_cast<std::size_t>(length + 10); }));

    std::vector<int> expected;
    for (int tick = 0; tick < static_cast<int>(medium.ticks.size()); ++tick)
      expected.push_back(tick % length);
    EXPECT_EQ(medium.Positions(), expected);
    EXPECT_EQ(medium.endsReached, 1);
    EXPECT_TRUE(medium.IsAtEnd());
    // Each call's range reaches the next beat, and the schedule follows the ranges.
    for (std::size_t i = 0; i + 1 < medium.ticks.size(); ++i) {
      EXPECT_EQ(medium.ticks[i].range, c.ticksPerBeat - medium.ticks[i].position % c.ticksPerBeat) << i;
      EXPECT_EQ(medium.ticks[i + 1].scheduleTick, medium.ticks[i].scheduleTick + medium.ticks[i].range) << i;
    }
    // The engine's beats: 1 .. beats per bar, over and over.
    std::vector<int> beats;
    // Codes below 1 are skipped, and only the beat numbers are checked.
    for (int code : rig.beats) {
      if (code >= 1) beats.push_back(code);
    }
    ASSERT_GE(beats.size(), static_cast<std::size_t>(2 * c.beatsPerBar));
    for (std::size_t i = 0; i < beats.size(); ++i)
      EXPECT_EQ(beats[i], static_cast<int>(i % c.beatsPerBar) + 1) << i;
    EXPECT_EQ(rig.clock->GetPosition().bar, 1) << "the clock went back to bar 1";
    // A looping medium never posts the reached-end event.
    EXPECT_EQ(PostedCount(kEventTransportReachedEnd), 0);
  }
}

// The "Beat Indicator" setting picks the light that flashes for half a beat on every beat.
int gBeatIndicator = 2;
// This is handed to the transport as its settings reader, so changing gBeatIndicator before each
// rig picks the case.
int ReadBeatIndicator() { return gBeatIndicator; }

TEST(Transport, TheBeatIndicatorSettingFlashesItsLightForHalfABeat) {
  const struct {
    int indicator;
    const char* play;
    const char* tempo;
  } cases[] = {{0, "flash 250", "dark"}, {1, "lit", "flash 250"}, {2, "lit", "dark"}};
  for (const auto& c : cases) {
    SCOPED_TRACE("indicator " + std::to_string(c.indicator));
    gBeatIndicator = c.indicator;
    ATransport::SetSettingsReaders(nullptr, &ReadBeatIndicator);
    TransportRig rig;
    Core::SetBpm(120.0f);
    RecordingMedium medium;
    medium.lengthBars = 4;
    rig.transport->SetMedia(&medium);
    rig.transport->Play(false);
    // The first beat after bar 1 beat 1 has reached the transport through the clock.
    ASSERT_TRUE(rig.BlocksUntil([&] { return rig.clock->GetPosition().beat >= 2; }));
    EXPECT_EQ(rig.Light("Play"), c.play);
    EXPECT_EQ(rig.Light("Tempo"), c.tempo);
  }
  // Resetting the readers keeps later tests from seeing the last case's setting.
  ATransport::SetSettingsReaders(nullptr, nullptr);
}

TEST(Transport, AMediumThatStopsAtItsEndStopsTheEngineAndSaysSoOnce) {
  TransportRig rig;
  RecordingMedium medium;
  // One bar at the default 96 ticks a quarter in 4/4 is 384 ticks, so the last position fed is
  // 383.
  medium.lengthBars = 1;
  medium.stopAtEnd = true;
  rig.transport->SetMedia(&medium);
  rig.transport->Play(false);
  ASSERT_TRUE(rig.BlocksUntil([&] { return !rig.transport->IsPlaying(); }));
  EXPECT_EQ(PostedCount(kEventTransportReachedEnd), 1);
  EXPECT_EQ(medium.endsReached, 0) << "it stops instead of looping";
  EXPECT_FALSE(medium.IsAtEnd()) << "stopping clears the end";
  const std::vector<int> positions = medium.Positions();
  ASSERT_FALSE(positions.empty());
  EXPECT_EQ(*std::max_element(positions.begin(), positions.end()), 383);
  EXPECT_EQ(rig.Light("Play"), "dark");
  EXPECT_EQ(rig.Light("Stop"), "flash 250");
  // Fifty more blocks show that the engine stays stopped and the end is not announced a second
  // time.
  for (int i = 0; i < 50; ++i) rig.Block();
  EXPECT_EQ(rig.engine->getState(), SoundCore::EngineState::SongReady);
  EXPECT_EQ(PostedCount(kEventTransportReachedEnd), 1);
}

TEST(Transport, PlayingFromPastTheEndStartsAtTheBeginning) {
  TransportRig rig;
  RecordingMedium medium;
  medium.lengthBars = 2;
  rig.transport->SetMedia(&medium);
  // SetMedia rewinds the medium once by itself.
  EXPECT_EQ(medium.rewinds, 1) << "a new medium starts at its beginning";
  // 768 is two bars of 384, the whole length, so the position is at or past the end.
  medium.positionTicks = 768;
  rig.transport->Play(false);
  EXPECT_EQ(medium.rewinds, 2);
  EXPECT_EQ(rig.transport->GetScheduleTick(), 0);
  ASSERT_TRUE(rig.BlocksUntil([&] { return !medium.ticks.empty(); }));
  EXPECT_EQ(medium.ticks.front().position, 0);

  // An empty medium does not play, but the engine is told to.
  rig.transport->Stop(false);
  rig.Block();
  RecordingMedium empty;
  empty.lengthBars = 0;
  rig.transport->SetMedia(&empty);
  rig.transport->Play(false);
  EXPECT_FALSE(rig.transport->IsPlaying());
}

TEST(Transport, SeeksMoveByBarsAndStopAtTheEnd) {
  TransportRig rig;
  RecordingMedium medium;
  medium.lengthBars = 4;
  rig.transport->SetMedia(&medium);

  // 384 is the start of bar 2, so a seek forward lands on bar 3 at 768.
  rig.clock->SetTickPosition(384);  // bar 2
  EXPECT_EQ(rig.transport->SeekForward(), 768);
  EXPECT_EQ(rig.clock->GetPosition(), (ABarBeatPosition{3, 1, 0}));
  EXPECT_EQ(rig.Light("SeekForward"), "flash 250");
  // This is 1248 ticks, inside bar 4 of 4. A seek forward from the last bar wraps to 0, and the
  // Stop light flashes.
  rig.clock->SetTickPosition(3 * 384 + 96);  // bar 4, beat 2: the last bar
  EXPECT_EQ(rig.transport->SeekForward(), 0);
  EXPECT_EQ(rig.clock->GetPosition(), (ABarBeatPosition{1, 1, 0}));
  EXPECT_EQ(rig.Light("Stop"), "flash 250");

  rig.transport->SeekBack();
  EXPECT_EQ(rig.transport->GetScheduleTick(), 0) << "bar 1 beat 1 unarmed: the start";
  EXPECT_EQ(rig.Light("SeekBack"), "flash 250");
  // 864 ticks is bar 3, beat 2. From inside a bar, SeekBack goes to that bar's start (768); from a
  // bar's first beat, it goes to the previous bar (384).
  rig.clock->SetTickPosition(2 * 384 + 96);  // bar 3 beat 2: back to the bar's start
  rig.transport->SeekBack();
  EXPECT_EQ(rig.transport->GetScheduleTick(), 768);
  rig.transport->SeekBack();  // bar 3 beat 1: the previous bar
  EXPECT_EQ(rig.transport->GetScheduleTick(), 384);

  // With one pre-roll bar and arming, the start becomes the count-in at bar -1. SeekBack there
  // goes to -384 and stays at bar -1.
  medium.preRollBars = 1;
  rig.transport->SeekToBeginning();
  EXPECT_EQ(rig.Light("SeekBeginning"), "flash 250");
  rig.transport->SetRecordArmed(true);
  EXPECT_EQ(rig.clock->GetPosition(), (ABarBeatPosition{-1, 1, 0})) << "armed at the start: the count-in";
  rig.transport->SeekBack();
  EXPECT_EQ(rig.transport->GetScheduleTick(), -384);
  EXPECT_EQ(rig.clock->GetPosition(), (ABarBeatPosition{-1, 1, 0}));
}

TEST(Transport, WithoutAMediumTheSeeksMoveTheClocksOnly) {
  TransportRig rig;
  // With no medium, Locate still moves both the clock and the schedule tick.
  rig.transport->Locate(384);
  EXPECT_EQ(rig.clock->GetPosition(), (ABarBeatPosition{2, 1, 0}));
  EXPECT_EQ(rig.transport->GetScheduleTick(), 384);
  rig.transport->SeekToBeginning();
  EXPECT_EQ(rig.clock->GetPosition(), (ABarBeatPosition{1, 1, 0}));
  EXPECT_EQ(rig.transport->GetScheduleTick(), 0);
  // Without a medium a seek forward wraps at once, as over a single bar.
  EXPECT_EQ(rig.transport->SeekForward(), 0) << "a medium of one bar";
  rig.transport->Play(false);
  EXPECT_FALSE(rig.transport->IsPlaying());
}

TEST(Transport, ArmedRecordingCountsInAtTheSignaturesOwnBarLength) {
  const struct {
    int ppq;
    int beatsPerBar;
    int exponent;
    int barTicks;
  } cases[] = {{96, 4, 2, 384}, {48, 6, 3, 144}};
  for (const auto& c : cases) {
    SCOPED_TRACE("ppq " + std::to_string(c.ppq) + ", " + std::to_string(c.beatsPerBar) + " beats");
    TransportRig rig(c.ppq, c.beatsPerBar, c.exponent);
    RecordingMedium medium;
    medium.lengthBars = 1;
    medium.preRollBars = 1;
    rig.transport->SetMedia(&medium);
    rig.transport->SetRecordArmed(true);
    EXPECT_EQ(rig.Light("Record"), "blinking");
    EXPECT_TRUE(rig.clock->IsInPreRoll());
    rig.transport->Play(false);
    // Play shifts the count-in back by exactly one bar of the current signature.
    EXPECT_EQ(rig.transport->GetCountInOffset(), -c.barTicks);
    EXPECT_EQ(rig.Light("Record"), "lit");
    EXPECT_EQ(rig.Light("Play"), "lit");
    ASSERT_TRUE(rig.BlocksUntil([&] { return !medium.ticks.empty(); }));
    EXPECT_FALSE(rig.clock->IsInPreRoll());
    EXPECT_EQ(medium.ticks.front().position, 0);
    // The medium's first tick comes after the count-in bar, so its schedule tick equals the bar
    // length while its position is 0.
    EXPECT_EQ(medium.ticks.front().scheduleTick, c.barTicks) << "the count-in's beats moved the schedule on";
    EXPECT_EQ(rig.beats.front(), 1);
    // The engine counted in exactly one bar of this signature.
    ASSERT_TRUE(rig.BlocksUntil([&] { return medium.ticks.size() > static_cast<std::size_t>(c.barTicks); }));
    // The medium is one bar long, so the call at index barTicks is the first one after the loop.
    EXPECT_EQ(medium.ticks[static_cast<std::size_t>(c.barTicks)].position, 0) << "looped after one bar";
    const int recordTick = rig.transport->GetRecordTick();
    EXPECT_GE(recordTick, 0);
    EXPECT_LE(recordTick, 2 * c.barTicks);
  }
}

// A note played while the transport rolls sounds on the next frame the engine plays; recorded, it
// belongs to that frame's tick, also when the frame begins a tick (at the first tempo every block
// starts on a tick line: 1024 frames are four ticks of 256) and when that tick starts the medium's
// next loop.
TEST(Transport, WhilePlayingTheTickPositionIsTheTickOfTheNextFramePlayed) {
  const struct {
    float bpm;
    int blocks;
  } cases[] = {{static_cast<float>(SoundCore::FakeDriver::kSampleRate) * 60.0f / (96.0f * 256.0f), 100},
               {120.0f, 100}};
  for (const auto& c : cases) {
    SCOPED_TRACE("bpm " + std::to_string(c.bpm));
    TransportRig rig;
    Core::SetBpm(c.bpm);
    RecordingMedium medium;
    medium.lengthBars = 1;  // 384 ticks: the first tempo loops on a block's first frame
    rig.transport->SetMedia(&medium);
    rig.transport->Play(false);
    const SoundCore::TransportInfo& transport = rig.state->audioDriver.load()->transport;
    const double tickSize = transport.tickSize.load();
    ASSERT_GT(tickSize, 0.0);
    for (int block = 0; block < c.blocks; ++block) {
      const auto frame = static_cast<double>(transport.framePosition.load());
      // The tick that the next frame played falls in, wrapped at the one-bar loop.
      const int heard = static_cast<int>(frame / tickSize) % 384;
      ASSERT_EQ(rig.transport->GetTickPosition(), heard) << "at frame " << frame;
      rig.Block();
    }
  }
}

TEST(Transport, TheClickFollowsTheClickModeAndArming) {
  TransportRig rig;
  RecordingMedium medium;
  rig.transport->SetMedia(&medium);
  const struct {
    int mode;
    bool armed;
    bool click;
  } cases[] = {{0, false, false}, {0, true, false}, {1, false, false},
               {1, true, true},   {2, false, true}, {2, true, true}};
  for (const auto& c : cases) {
    rig.transport->SetRecordArmed(c.armed);
    medium.SetClickMode(c.mode);  // broadcasts 2303, which the transport hears
    EXPECT_EQ(rig.Metronome(), c.click) << "mode " << c.mode << (c.armed ? " armed" : "");
    // The mode is set with the opposite arming, then arming is restored, so the result must come
    // from arming re-reading the medium's mode.
    medium.SetClickMode(ATransportMedia::kClickOff);
    rig.transport->SetRecordArmed(!c.armed);
    medium.SetClickMode(c.mode);
    rig.transport->SetRecordArmed(c.armed);  // arming looks at the medium's mode again
    EXPECT_EQ(rig.Metronome(), c.click) << "mode " << c.mode << (c.armed ? " armed" : "") << " after arming";
  }
  for (const auto& [value, volume] :
       std::vector<std::pair<int, float>>{{127, 1.0f}, {0, 0.0f}, {64, 64.0f / 127.0f}}) {
    ANotificationCenter::Broadcast(kMessageClickVolume, new AIntMessage(value));
    EXPECT_NEAR(SoundCore::Preferences::Instance().metronomeVolume.load(), volume, 1e-6f) << value;
  }
  // A click-volume message that is not an integer message throws.
  EXPECT_THROW(ANotificationCenter::Broadcast(kMessageClickVolume, new AFloatMessage(1.0f)),
               AImplementationException);
}

TEST(Transport, TempoFactorsReachTheMediumAndANewMediumStartsAtOne) {
  TransportRig rig;
  RecordingMedium first;
  first.SetTempoFactor(0.5f);
  rig.transport->SetMedia(&first);
  // SetMedia sets the new medium's factor to 1, whatever the medium held before.
  EXPECT_FLOAT_EQ(first.GetTempoFactor(), 1.0f);
  rig.transport->SetTempoFactor(2.0f);
  EXPECT_FLOAT_EQ(first.GetTempoFactor(), 2.0f);
  // A factor of 0 is ignored, and the medium keeps 2.
  rig.transport->SetTempoFactor(0.0f);
  EXPECT_FLOAT_EQ(first.GetTempoFactor(), 2.0f);
  RecordingMedium second;
  rig.transport->SetMedia(&second);
  EXPECT_FLOAT_EQ(second.GetTempoFactor(), 1.0f);
}

TEST(Transport, ANewMediumPlaysOnFromItsStartAndDisarms) {
  TransportRig rig;
  RecordingMedium first;
  rig.transport->SetMedia(&first);
  rig.transport->SetRecordArmed(true);
  rig.transport->Play(false);
  rig.Block();
  RecordingMedium second;
  // The engine's next block must leave Playing for the wait in SetMedia: run blocks meanwhile.
  std::atomic<bool> swapped{false};
  // SetMedia runs on another thread because it waits for an engine block. The main thread supplies
  // those blocks until the swap returns.
  std::thread swap([&] {
    rig.transport->SetMedia(&second);
    swapped = true;
  });
  ASSERT_TRUE(TestSupport::WaitFor([&] {
    rig.Block();
    return swapped.load();
  }));
  swap.join();
  EXPECT_TRUE(rig.transport->IsPlaying());
  EXPECT_FALSE(rig.transport->IsRecordArmed());
  EXPECT_EQ(rig.Light("Record"), "dark");
  first.ticks.clear();
  ASSERT_TRUE(rig.BlocksUntil([&] { return !second.ticks.empty(); }));
  EXPECT_EQ(second.ticks.front().position, 0);
  // Once swapped, the old medium gets no more ticks, and the new one starts from position 0.
  EXPECT_TRUE(first.ticks.empty());
}

TEST(Transport, TheClocksResolutionReachesAnEngineThatExistsAndBuildsNone) {
  ASSERT_EQ(SoundCore::Engine::InstanceIfAny(), nullptr);
  ABeatClock::SetTicksPerQuarter(48);
  // Setting the resolution with no engine does not create one.
  EXPECT_EQ(SoundCore::Engine::InstanceIfAny(), nullptr);
  {
    TransportRig rig(96);
    EXPECT_EQ(Core::GetTicksPerQuarter(), 96);
    ABeatClock::SetTicksPerQuarter(120);
    EXPECT_EQ(Core::GetTicksPerQuarter(), 120);
    EXPECT_EQ(rig.engine->getClock()->GetTicksPerQuarter(), 120);
  }
  // The default is restored so that later tests start from the usual resolution.
  ABeatClock::SetTicksPerQuarter(ABeatClock::kDefaultTicksPerQuarter);
}

TEST(Transport, ATransportDeletedWhileActiveIsMadeInactiveFirst) {
  TransportRig rig;
  ASSERT_EQ(GetActiveTransport(), rig.transport.get());
  // Destroying the active transport clears the active pointer. The block afterwards then runs with
  // no transport.
  rig.transport.reset();
  EXPECT_EQ(GetActiveTransport(), nullptr);
  rig.Block();
}

// A medium that counts its ticks, safe to read from another thread.
class CountingMedium : public RecordingMedium {
 public:
  void Tick(int, int&, int, bool) override { ++count; }
  // The count is atomic because the fake driver's audio thread ticks the medium while the test
  // thread reads it.
  std::atomic<int> count{0};
};

// With the fake driver's own audio thread: swapping media while the engine plays never stops
// the blocks, and a medium deleted right after the swap is never touched again (AddressSanitizer).
TEST(Transport, SwappingMediaWhileTheEnginePlaysNeverStallsTheAudioThread) {
  Core::SetStandalone();
  SoundCore::Preferences::Instance().bufferSize = 256;
  EngineTest::Environment environment("Fake");
  SoundCore::Engine* engine = SoundCore::Engine::Instance();
  engine->setSong(new SoundCore::Song("", "", 120.0f, 0.0f));
  auto clock = std::make_unique<ABeatClock>();
  // The clock exists before the resolution is set, so the engine's clock gets the resolution and
  // the tempo gets its tick size.
  ABeatClock::SetTicksPerQuarter(96);  // and the engine's clock: the tempo gets its tick size
  auto transport = std::make_unique<ATransport>();
  SoundCore::SetTransportCalls(ATransport::EngineCalls());
  SetActiveTransport(transport.get());

  auto medium = std::make_unique<CountingMedium>();
  transport->SetMedia(medium.get());
  transport->Play(false);
  ASSERT_TRUE(TestSupport::WaitFor([&] { return medium->count.load() > 10; }));
  for (int i = 0; i < 20; ++i) {
    auto next = std::make_unique<CountingMedium>();
    transport->SetMedia(next.get());
    // The previous medium is destroyed right after SetMedia returns, while the audio thread keeps
    // running.
    medium = std::move(next);  // the old medium is deleted at once
    const std::int64_t frames = engine->getRealtimeFrames();
    // 1024 frames is four blocks of the 256-frame buffer set above, so the blocks keep coming
    // after each swap.
    ASSERT_TRUE(TestSupport::WaitFor([&] { return engine->getRealtimeFrames() > frames + 1024; }))
        << "the blocks go on after swap " << i;
    ASSERT_TRUE(TestSupport::WaitFor([&] { return medium->count.load() > 0; })) << "the new medium plays";
  }
  // The transport is stopped and destroyed before the clock, and the engine's transport calls are
  // cleared last, so no call reaches a destroyed transport.
  transport->Stop(true);
  transport.reset();
  clock.reset();
  SoundCore::SetTransportCalls({});
}

}  // namespace
