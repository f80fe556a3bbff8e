// The bar and beat clock: signatures, positions after engine beats, count-in, tick arithmetic,
// its messages, and the beat message sent without any lock of the clock held.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/AMessage.h"
#include "core/AMessageId.h"
#include "core/ANotificationCenter.h"
#include "core/ATamboroException.h"
#include "documents/ABeatClock.h"
#include "documents/ATimeSignature.h"
#include "support/TestSupport.h"

namespace {

// Collects the values of the beat messages it hears.
class BeatRecorder : public AListener {
 public:
  // Listens to the beat message alone; the destructor unregisters it from every message, so a
  // recorder that leaves scope gets no later broadcast.
  BeatRecorder() { ANotificationCenter::AddListener(kMessageBeat, this); }
  ~BeatRecorder() override { ANotificationCenter::RemoveListenerEverywhere(this); }
  void HandleMessage(const ANotification& n) override {
    // Each beat message is read as an AIntMessage, and its values are kept in the order they
    // arrive.
    beats.push_back(n.envelope.GetMessageAs<AIntMessage>().GetValue());
  }
  std::vector<int> beats;
};

// A signature published the way a pattern does it: resolution, then 2005 and 2006.
void Publish(const ATimeSignature& signature, int ppq) {
  // Ticks per beat come from the resolution and the unit together, e.g. 6/8 at 96 per quarter
  // gives 96 × 4 / 8 = 48.
  ABeatClock::SetTicksPerQuarter(ppq);
  ANotificationCenter::Broadcast(kMessageBeatsPerBar, new AIntMessage(signature.GetBeatsPerBar()));
  ANotificationCenter::Broadcast(kMessageBeatUnit, new AIntMessage(signature.GetBeatUnitPower()));
}

class BeatClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The signature and resolution are static and outlive the clock, so both setting up and
    // tearing down restore the defaults: a test starts from them even after one that failed
    // midway.
    Publish(ATimeSignature(ATimeSignature::kDefaultIndex), ABeatClock::kDefaultTicksPerQuarter);
  }
  void TearDown() override {
    Publish(ATimeSignature(ATimeSignature::kDefaultIndex), ABeatClock::kDefaultTicksPerQuarter);
  }

  // n engine beats as the transport hands them over: 1, 2, .., beats per bar, 1, ...
  void EngineBeats(int n, int first = 1) {
    // Beat numbers wrap at the bar length, so in 4/4 EngineBeats(6) hands over 1, 2, 3, 4, 1, 2
    // and EngineBeats(3, 2) hands over 2, 3, 4; true is the path that moves the position without
    // sending a beat message.
    const int perBar = ABeatClock::GetBeatsPerBar();
    for (int i = 0; i < n; ++i) clock.AdvanceBeat((first - 1 + i) % perBar + 1, true);
  }

  ABeatClock clock;
};

}  // namespace

TEST(TimeSignature, TableOfNamesBeatsAndUnits) {
  const struct {
    const char* name;
    int beats;
    int power;
  } table[] = {{"2/2", 2, 1}, {"2/4", 2, 2}, {"3/4", 3, 2}, {"4/4", 4, 2}, {"5/4", 5, 2},
               {"7/4", 7, 2}, {"6/8", 6, 3}, {"7/8", 7, 3}, {"9/8", 9, 3}, {"12/8", 12, 3}};
  ASSERT_EQ(ATimeSignature::GetNamesEnd() - ATimeSignature::GetNamesBegin(), 10);
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    const ATimeSignature signature(i);
    EXPECT_EQ(std::string(ATimeSignature::GetNamesBegin()[i]), table[i].name);
    EXPECT_EQ(signature.GetBeatsPerBar(), table[i].beats);
    EXPECT_EQ(signature.GetBeatUnitPower(), table[i].power);
  }
  EXPECT_EQ(ATimeSignature().GetIndex(), 3) << "a new pattern is in 4/4";
  // Out-of-range indexes are clamped to the table's ends: -4 reads as index 0 and 42 as the last
  // entry, 12/8.
  EXPECT_EQ(ATimeSignature(-4).GetIndex(), 0);
  EXPECT_EQ(ATimeSignature(42).GetBeatsPerBar(), 12) << "a bad index from a file never reads past the table";
}

TEST_F(BeatClockTest, TicksPerBeatFollowTheSignatureAndResolution) {
  const struct {
    int signature;
    int ppq;
    int ticksPerBeat;
    int ticksForTwoBars;
  } table[] = {
      {3, 96, 96, 768}, {6, 96, 48, 576},    {0, 96, 192, 768},
      {9, 24, 12, 288}, {2, 480, 480, 2880}, {8, 960, 480, 8640},
  };
  // Ticks per beat are the resolution × 4 / unit, and two bars are 2 × beats × ticks per beat: 9/8
  // at 960 gives 480 and 2 × 9 × 480 = 8640.
  for (const auto& row : table) {
    SCOPED_TRACE(row.signature);
    const ATimeSignature signature(row.signature);
    EXPECT_EQ(ABeatClock::TicksPerBeatFor(signature.GetBeatUnitPower(), row.ppq), row.ticksPerBeat);
    EXPECT_EQ(ABeatClock::TicksForBars(2, signature, row.ppq), row.ticksForTwoBars);
    Publish(signature, row.ppq);
    EXPECT_EQ(ABeatClock::GetTicksPerQuarter(), row.ppq);
    EXPECT_EQ(ABeatClock::GetTicksPerBeat(), row.ticksPerBeat);
    EXPECT_EQ(ABeatClock::GetBeatsPerBar(), signature.GetBeatsPerBar());
  }
}

TEST_F(BeatClockTest, PositionAfterEngineBeats) {
  const struct {
    int signature;
    int ppq;
    int beats;
    ABarBeatPosition expected;
    int tick;
  } table[] = {
      {3, 96, 1, {1, 1, 0}, 0},    {3, 96, 4, {1, 4, 0}, 288},  {3, 96, 6, {2, 2, 0}, 480},
      {3, 96, 9, {3, 1, 0}, 768},  {6, 96, 7, {2, 1, 0}, 288},  {0, 96, 5, {3, 1, 0}, 768},
      {9, 24, 13, {2, 1, 0}, 144}, {2, 96, 10, {4, 1, 0}, 864}, {5, 48, 15, {3, 1, 0}, 672},
  };
  // The first beat marks tick 0, so n beats put the tick n - 1 beats in: 3/4 at 96 with 10 beats
  // is 9 × 96 = 864, bar 4 beat 1.
  for (const auto& row : table) {
    SCOPED_TRACE(testing::Message() << "signature " << row.signature << ", " << row.beats << " beats");
    Publish(ATimeSignature(row.signature), row.ppq);
    clock.Reset();
    EngineBeats(row.beats);
    EXPECT_EQ(clock.GetPosition(), row.expected);
    EXPECT_EQ(clock.GetTickPosition(), row.tick);
    // TicksToPosition reads the published signature, so it must invert the clock's position for
    // every row.
    EXPECT_EQ(ABeatClock::TicksToPosition(row.tick), row.expected) << "ticks back to the same position";
  }
}

TEST_F(BeatClockTest, CountInRunsThroughNegativeBarsStraightToBarOne) {
  BeatRecorder recorder;
  // The first engine beat lands on the count-in's start, bar -2 beat 1, instead of moving on, so
  // four beats reach beat 4.
  clock.SetPreRollBars(2);
  EXPECT_EQ(clock.GetPosition(), (ABarBeatPosition{-2, 1, 0}));
  EXPECT_TRUE(clock.IsInPreRoll());
  EXPECT_EQ(clock.GetTickPosition(), 0) << "no tick position while counting in";

  EngineBeats(4);
  EXPECT_EQ(clock.GetPosition(), (ABarBeatPosition{-2, 4, 0}));
  EngineBeats(1);
  EXPECT_EQ(clock.GetPosition(), (ABarBeatPosition{-1, 1, 0}));
  // Beats 2 to 4 of bar -1 and then a downbeat: nine beats in all take the clock from bar -2 to
  // bar 1.
  EngineBeats(3, 2);
  EngineBeats(1);
  EXPECT_EQ(clock.GetPosition(), (ABarBeatPosition{1, 1, 0})) << "never bar 0";
  EXPECT_FALSE(clock.IsInPreRoll());
  EXPECT_TRUE(recorder.beats.empty()) << "the engine path moves the position silently";

  // A count-in of zero or fewer bars leaves the position at bar 1 beat 1.
  clock.SetPreRollBars(0);
  EXPECT_EQ(clock.GetPosition(), (ABarBeatPosition{1, 1, 0}));
  clock.SetPreRollBars(-3);
  EXPECT_EQ(clock.GetPosition(), (ABarBeatPosition{1, 1, 0}));
}

TEST_F(BeatClockTest, BeatsOfZeroOrBelowChangeNothingAndSendNothing) {
  BeatRecorder recorder;
  // Three beats put the clock at beat 3; beats of zero or below, INT_MIN included, are then
  // ignored on the silent path, the announcing path and the engine tick message alike.
  EngineBeats(3);
  for (int beat : {0, -1, -7, INT_MIN}) {
    clock.AdvanceBeat(beat, true);
    clock.AdvanceBeat(beat, false);
    ANotificationCenter::Broadcast(kMessageEngineTick, new AIntMessage(beat));
  }
  EXPECT_EQ(clock.GetPosition(), (ABarBeatPosition{1, 3, 0}));
  EXPECT_TRUE(recorder.beats.empty());
}

TEST_F(BeatClockTest, EngineBeatMessagesBecomeBeatMessagesAndLeaveThePosition) {
  BeatRecorder recorder;
  for (int beat : {1, 2, 3, 4, 1}) ANotificationCenter::Broadcast(kMessageEngineTick, new AIntMessage(beat));
  // With false the beat is announced but the position is not moved; the engine tick messages
  // likewise only produce beat messages.
  clock.AdvanceBeat(3, false);
  EXPECT_EQ(recorder.beats, (std::vector<int>{1, 2, 3, 4, 1, 3}));
  EXPECT_EQ(clock.GetPosition(), (ABarBeatPosition{1, 1, 0}));
}

TEST_F(BeatClockTest, TheSignatureMessagesMustCarryAnInt) {
  // A float payload and a missing payload both throw for each id, and the defaults checked after
  // show that no rejected message changed the signature.
  for (int id : {kMessageEngineTick, kMessageBeatsPerBar, kMessageBeatUnit}) {
    SCOPED_TRACE(id);
    EXPECT_THROW(ANotificationCenter::Broadcast(id, new AFloatMessage(2.0f)), AImplementationException);
    EXPECT_THROW(ANotificationCenter::Broadcast(id), AImplementationException);
  }
  EXPECT_EQ(ABeatClock::GetBeatsPerBar(), 4);
  EXPECT_EQ(ABeatClock::GetTicksPerBeat(), 96);
}

TEST_F(BeatClockTest, NonsenseTimingValuesNeverDivideByZero) {
  // Zero beats, an exponent of 40 and zero resolution are clamped, so the getters stay at least 1
  // and the conversions below must return rather than divide by zero.
  ANotificationCenter::Broadcast(kMessageBeatsPerBar, new AIntMessage(0));
  ANotificationCenter::Broadcast(kMessageBeatUnit, new AIntMessage(40));
  ABeatClock::SetTicksPerQuarter(0);
  EXPECT_GE(ABeatClock::GetBeatsPerBar(), 1);
  EXPECT_GE(ABeatClock::GetTicksPerBeat(), 1);
  EXPECT_EQ(ABeatClock::GetBeatUnitExponent(), ABeatClock::kMaxBeatUnitExponent);
  clock.SetTickPosition(12345);
  EXPECT_GT(clock.GetTickPosition(), 0);
  (void)ABeatClock::TicksToPosition(INT_MIN);
  (void)ABeatClock::TicksToPosition(INT_MAX);
}

TEST_F(BeatClockTest, TicksToPositionOfTheCountInAndOfLaterBars) {
  // A bar of 4/4 at 96 is 384 ticks: 864 is two bars and a beat, negative ticks count back into
  // count-in bars with no bar 0, and 100 is beat 2 plus 4 ticks.
  EXPECT_EQ(ABeatClock::TicksToPosition(864), (ABarBeatPosition{3, 2, 0}));
  EXPECT_EQ(ABeatClock::TicksToPosition(-384), (ABarBeatPosition{-1, 1, 0}));
  EXPECT_EQ(ABeatClock::TicksToPosition(-768), (ABarBeatPosition{-2, 1, 0}));
  EXPECT_EQ(ABeatClock::TicksToPosition(100), (ABarBeatPosition{1, 2, 4}));
  // The 50 ticks past the beat are dropped: position and tick position both land on the beat's
  // start.
  clock.SetTickPosition(864 + 50);
  EXPECT_EQ(clock.GetPosition(), (ABarBeatPosition{3, 2, 0}));
  EXPECT_EQ(clock.GetTickPosition(), 864);
}

TEST_F(BeatClockTest, BarAndBeatSteps) {
  const struct {
    ABarBeatPosition at;
    int minBar;
    int previousBar;
    int nextBar;
    int previousBeat;
  } table[] = {
      {{1, 1}, 0, 0, 384, 0},      {{1, 3}, 0, 0, 384, 96},   {{2, 1}, 0, 0, 768, 288},
      {{3, 2}, 0, 768, 1152, 768}, {{-1, 1}, -2, -768, 0, 0}, {{-2, 1}, -2, -768, -384, 0},
      {{1, 1}, -2, -384, 384, 0},
  };
  // PreviousBarTick goes to the current bar's start, or to the bar before when on a downbeat,
  // never below minBar: bar 3 beat 2 gives 768, bar 2 beat 1 gives 0, bar 1 with minBar -2 gives
  // -384.
  for (const auto& row : table) {
    SCOPED_TRACE(testing::Message() << "bar " << row.at.bar << " beat " << row.at.beat);
    // Zeroing first clears a count-in left by an earlier row, which the assert checks for the
    // bar-1 row after one.
    clock.SetTickPosition(0);
    if (row.at.bar < 0) {
      clock.SetPreRollBars(-row.at.bar);
    } else {
      // In 4/4 at 96, bar 3 beat 2 is ((3 - 1) × 4 + 1) × 96 = 864.
      clock.SetTickPosition(((row.at.bar - 1) * 4 + row.at.beat - 1) * 96);
    }
    ASSERT_EQ(clock.GetPosition(), (ABarBeatPosition{row.at.bar, row.at.beat, 0}));
    EXPECT_EQ(clock.PreviousBarTick(row.minBar), row.previousBar);
    EXPECT_EQ(clock.NextBarTick(), row.nextBar);
    EXPECT_EQ(clock.PreviousBeatTick(), row.previousBeat);
  }

  clock.SetTickPosition(3 * 96);  // bar 1 beat 4
  EXPECT_EQ(clock.NextBeatTick(2), 384) << "the last beat goes on to the next bar";
  EXPECT_EQ(clock.NextBeatTick(1), 288) << "at the limit bar the position stays";
  // From beat 2 a far limit moves exactly one beat.
  clock.SetTickPosition(96);
  EXPECT_EQ(clock.NextBeatTick(5), 192);
}

// From every beat of a bar: the next beat of the bar, and from its last beat the next bar's first;
// in the limit bar the held position.
TEST_F(BeatClockTest, NextBeatTickFromEveryBeatOfABar) {
  const struct {
    int signature;
    int ticksPerBeat;
  } signatures[] = {{3, 96} /* 4/4 */, {2, 96} /* 3/4 */, {6, 48} /* 6/8 */};
  for (const auto& row : signatures) {
    const ATimeSignature signature(row.signature);
    SCOPED_TRACE(signature.GetBeatsPerBar());
    Publish(signature, 96);
    // Bar 2 starts one bar in: for 6/8 at 96 that is 6 × 48 = 288 ticks, with a beat every 48.
    const int barTicks = signature.GetBeatsPerBar() * row.ticksPerBeat;
    for (int beat = 1; beat <= signature.GetBeatsPerBar(); ++beat) {
      SCOPED_TRACE(testing::Message() << "beat " << beat);
      const int held = barTicks + (beat - 1) * row.ticksPerBeat;  // bar 2
      clock.SetTickPosition(held);
      ASSERT_EQ(clock.GetPosition(), (ABarBeatPosition{2, beat, 0}));
      // A limit of 5 lets the last beat run into bar 3; a limit of 2 holds every beat of bar 2.
      EXPECT_EQ(clock.NextBeatTick(5), held + row.ticksPerBeat);
      EXPECT_EQ(clock.NextBeatTick(2), held);
    }
  }
}

TEST_F(BeatClockTest, TickDurationAtATempo) {
  // A tick lasts a minute over ticks per minute: at 120 BPM and 96 ticks per beat, 60000 / 11520 ≈
  // 5.21 ms; in 6/8 the published 48 ticks per beat count.
  EXPECT_NEAR(TickDurationMs(120.0f), 60000.0 / (96 * 120), 1e-9);
  Publish(ATimeSignature(6), 96);  // 6/8: 48 ticks per beat
  EXPECT_NEAR(TickDurationMs(90.0f), 60000.0 / (48 * 90), 1e-9);
  Publish(ATimeSignature(3), 960);
  EXPECT_NEAR(TickDurationMs(60.0f), 60000.0 / (960 * 60), 1e-9);
}

TEST_F(BeatClockTest, InstanceIsTheLiveClock) {
  // The instance is the newest clock; once that one is destroyed it is null, not the fixture's
  // older clock.
  EXPECT_EQ(ABeatClock::Instance(), &clock);
  {
    auto other = std::make_unique<ABeatClock>();
    EXPECT_EQ(ABeatClock::Instance(), other.get());
  }
  EXPECT_EQ(ABeatClock::Instance(), nullptr);
}

// The engine's audio thread advances the clock while the timer thread's beat message is being
// delivered; a beat listener that waits for such a thread must not find the clock locked.
TEST_F(BeatClockTest, BeatListenersRunWithoutAnyLockOfTheClockHeld) {
  struct WaitsForTheAudioThread : AListener {
    explicit WaitsForTheAudioThread(ABeatClock& c) : clock(c) {
      ANotificationCenter::AddListener(kMessageBeat, this);
    }
    ~WaitsForTheAudioThread() override { ANotificationCenter::RemoveListenerEverywhere(this); }
    // During delivery this advances the clock on a second thread and waits up to 10 s; were the
    // clock locked while delivering, the thread would block and finished would stay false.
    void HandleMessage(const ANotification&) override {
      auto done = std::make_shared<std::atomic<bool>>(false);
      ABeatClock* target = &clock;
      std::thread audio([done, target] {
        target->AdvanceBeat(2, true);
        done->store(true);
      });
      finished = TestSupport::WaitFor([&] { return done->load(); }, std::chrono::seconds(10));
      if (finished) {
        audio.join();
      } else {
        audio.detach();  // the clock is leaked below so that the stuck thread never sees it die
      }
    }
    ABeatClock& clock;
    bool finished = false;
  };

  // Allocated by hand so that after a timeout the detached thread's clock is never freed; it is
  // deleted only once the thread has finished.
  auto* leakedOnFailure = new ABeatClock();
  bool finished = false;
  {
    WaitsForTheAudioThread listener(*leakedOnFailure);
    ANotificationCenter::Broadcast(kMessageEngineTick, new AIntMessage(1));
    finished = listener.finished;
  }
  EXPECT_TRUE(finished);
  if (finished) {
    // The thread's AdvanceBeat(2, true) moves a fresh clock to bar 1 beat 2; the engine tick
    // message itself leaves the position alone.
    EXPECT_EQ(leakedOnFailure->GetPosition(), (ABarBeatPosition{1, 2, 0}));
    delete leakedOnFailure;
  }
}
