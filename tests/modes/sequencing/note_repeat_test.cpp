// Note repeat: the intervals and grid delays of each tempo and resolution, and what the repeats
// send tick by tick on a hand-driven timer.
#include <gtest/gtest.h>

#include <array>
#include <limits>

#include "RollTestSupport.h"
#include "modes/sequencing/ARollTiming.h"

namespace {

using namespace RollTesting;

// The expected table matches a quarter note of 60000 / bpm ms divided by 1, 1, 2, 3, 4, 6, 8, 12
// or 16 for resolutions 0 to 8, with the fraction dropped: at 90 BPM a quarter is 666.7 ms, and
// resolution 4 gives 666.7 / 4 = 166.7, expected as 166.
TEST(RollTiming, IntervalOfEachTempoAndResolution) {
  struct Row {
    double bpm;
    std::array<int, 9> intervals;  // resolutions 0..8
  };
  const Row rows[] = {
      {60, {1000, 1000, 500, 333, 250, 166, 125, 83, 62}},
      {90, {666, 666, 333, 222, 166, 111, 83, 55, 41}},
      {120, {500, 500, 250, 166, 125, 83, 62, 41, 31}},
      {174, {344, 344, 172, 114, 86, 57, 43, 28, 21}},
      {240, {250, 250, 125, 83, 62, 41, 31, 20, 15}},
  };
  for (const Row& row : rows) {
    for (int resolution = 0; resolution <= 8; ++resolution) {
      SCOPED_TRACE(testing::Message() << row.bpm << " BPM, resolution " << resolution);
      ARollTimingRequest request;
      request.bpm = row.bpm;
      request.resolutionIndex = resolution;
      const ARollTiming timing = ComputeRollTiming(request);
      EXPECT_EQ(timing.intervalMs, row.intervals[static_cast<std::size_t>(resolution)]);
      EXPECT_EQ(timing.delayMs, 0) << "stopped: the repeat starts at once";
    }
  }
}

// Each case has an interval that drops to zero, a tempo that is zero, negative or NaN, a nonzero
// fixedIntervalMs, or a resolution past 8. The first three kinds expect 125. A fixedIntervalMs of
// 125 is expected back whatever the tempo and resolution.
TEST(RollTiming, UnusableIntervalsBecome125AndKitModeIsFixed) {
  struct Case {
    double bpm;
    int resolution;
    int fixed;
    int interval;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Resolution 9 at 120 BPM expects 31. That is the resolution 8 value, 500 / 16 = 31.25 with the
  // fraction dropped.
  const Case cases[] = {
      {100000.0, 8, 0, 125},  // 0.0375 ms
      {60000.0, 8, 0, 125},   // 0.0625 ms
      {0.0, 4, 0, 125},       {-120.0, 4, 0, 125}, {nan, 4, 0, 125},
      {120.0, 4, 125, 125},   // Kit mode whatever the tempo
      {30.0, 1, 125, 125},    {120.0, 9, 0, 31},   // beyond the last resolution: the last
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bpm << " BPM, resolution " << c.resolution << ", fixed " << c.fixed);
    ARollTimingRequest request;
    request.bpm = c.bpm;
    request.resolutionIndex = c.resolution;
    request.fixedIntervalMs = c.fixed;
    EXPECT_EQ(ComputeRollTiming(request).intervalMs, c.interval);
  }
}

// The delay is the tick distance to the next grid line, turned into ms through the quarter length
// and ticks per quarter, with the fraction dropped. It is 0 when stopped, when already on the
// line, or with a ppq of 0.
TEST(RollTiming, WhilePlayingTheRepeatWaitsForTheNextGridLine) {
  struct Case {
    double bpm;
    int ppq;
    double current, next;
    bool playing;
    int delay;
  };
  const Case cases[] = {
      {120, 96, 10, 24, true, 72},        // 500 / 96 x 14 = 72.9
      {120, 480, 100, 120, true, 20},     // 500 / 480 x 20 = 20.8
      {90, 96, 0, 0, true, 0},            // on the grid line: at once
      {120, 96, 10, 24, false, 0},        // stopped: at once
      {120, 0, 10, 24, true, 0},          // no PPQ to convert with
      {174, 96, 95.5, 96, true, 1},       // 344.8 / 96 x 0.5 = 1.79
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bpm << " BPM, ppq " << c.ppq << ", tick " << c.current << " -> " << c.next);
    ARollTimingRequest request;
    request.bpm = c.bpm;
    request.resolutionIndex = 4;
    request.playing = c.playing;
    request.ticksPerQuarter = c.ppq;
    request.currentTick = c.current;
    request.nextGridTick = c.next;
    EXPECT_EQ(ComputeRollTiming(request).delayMs, c.delay);
  }
}

// Each test offers the fixture's taker in the constructor and withdraws it in the destructor, so a
// test that withdraws it early must offer it again before it ends.
class NoteRepeat : public RollFixture {
 protected:
  NoteRepeat() { Offer(&taker); }
  ~NoteRepeat() override { Withdraw(); }

  // Ticks the timer up to and including tick `until`, each tick stamped with its number.
  void TickUntil(int until) {
    // The clock is set before each Tick, so every event taken during that tick is stamped with the
    // tick number. The expectations therefore compare ms intervals directly with tick numbers.
    for (; tick_ < until;) {
      ++tick_;
      taker.SetClock(tick_);
      timer.Tick();
    }
  }
  // The ticks at which notes on of the note were taken.
  std::vector<double> NoteOnTicks(int note) const {
    std::vector<double> ticks;
    for (const Taken& t : taker.Events())
      if (t.type == kEventNoteOn && t.note == note) ticks.push_back(t.atMs);
    return ticks;
  }

  MidiTesting::ScopedManualTimer timer;
  RepeatTaker taker;
  // tick_ keeps counting across the parts of one test, so a later part starts where the earlier
  // one stopped, not at zero.
  int tick_ = 0;
};

TEST_F(NoteRepeat, ARepeatSendsNoteOffThenNoteOnEveryIntervalFlaggedAsARepeat) {
  ARollingNoteHandler handler;
  handler.SetRollEnabled(true);
  handler.StartRollingNote(NoteOn(36, 90), 125);
  handler.StartRollingNote(NoteOn(36, 50), 10);  // already repeats: the first interval stays
  // Because the 125 ms interval is kept, ticks 125, 250 and 375 each send a note off and then a
  // note on, six events in all. The 10 ms start would have sent far more.
  TickUntil(375);
  const auto events = taker.Events();
  ASSERT_EQ(events.size(), 6u);
  for (std::size_t i = 0; i < events.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(events[i].type, i % 2 == 0 ? kEventNoteOff : kEventNoteOn);
    EXPECT_EQ(events[i].flags, ARollingNote::kRepeatFlag);
    EXPECT_EQ(events[i].note, 36);
    // i / 2 pairs each off with its on: events 0 and 1 fall at 125, 2 and 3 at 250, and 4 and 5 at
    // 375.
    EXPECT_EQ(events[i].atMs, 125.0 * static_cast<double>(i / 2 + 1));
  }
  handler.StopRollingNote(36);
  TickUntil(1000);
  EXPECT_EQ(taker.Events().size(), 6u);
  EXPECT_FALSE(handler.IsRolling(36));
  // Once the note is stopped, no payload from its repeats is left in use.
  EXPECT_EQ(APayloadPool::InUse(), 0u);
}

// The interval of a tempo reaches the timer as that many ticks between note ons, every time.
TEST_F(NoteRepeat, TheRepeatOfATempoKeepsItsIntervalInTimerTicks) {
  struct Case {
    double bpm;
    int resolution;
    int interval;
  };
  for (const Case& c : {Case{120, 4, 125}, Case{174, 6, 43}}) {
    SCOPED_TRACE(testing::Message() << c.bpm << " BPM");
    ARollTimingRequest request;
    request.bpm = c.bpm;
    request.resolutionIndex = c.resolution;
    const int interval = ComputeRollTiming(request).intervalMs;
    ASSERT_EQ(interval, c.interval);
    taker.Clear();
    // start is read in each case because tick_ carries on from the previous case's run.
    const int start = tick_;
    {
      ARollingNoteHandler handler;
      handler.SetRollEnabled(true);
      handler.StartRollingNote(NoteOn(36), interval);
      // The handler's scope ends after exactly 22 intervals, so the repeat is gone before its note
      // ons are read. 174 BPM at resolution 6 gives 344.8 / 8 = 43.1, expected as 43.
      TickUntil(start + 22 * interval);
    }
    const auto onsets = NoteOnTicks(36);
    ASSERT_EQ(onsets.size(), 22u);
    for (std::size_t i = 0; i < onsets.size(); ++i)
      EXPECT_EQ(onsets[i], start + static_cast<double>((i + 1) * interval)) << "note on " << i;
  }
}

TEST_F(NoteRepeat, AScheduledRepeatLandsOnTheGridLineThenRunsAtItsInterval) {
  ARollingNoteHandler handler;
  handler.SetRollEnabled(true);
  ARollTimingRequest request;
  request.bpm = 120;
  request.resolutionIndex = 4;
  request.playing = true;
  request.ticksPerQuarter = 96;
  request.currentTick = 10;
  request.nextGridTick = 24;
  // These are the inputs of the first grid-delay case, so delayMs is 72 and intervalMs is 125. The
  // note ons then fall at 72, 197 and 322.
  const ARollTiming timing = ComputeRollTiming(request);
  handler.ScheduleRollingNote(NoteOn(40), timing.intervalMs, timing.delayMs);
  EXPECT_TRUE(handler.IsScheduled(40));
  TickUntil(72 + 125 * 2);
  EXPECT_EQ(NoteOnTicks(40), (std::vector<double>{72, 72 + 125, 72 + 250}));
  EXPECT_TRUE(handler.IsRolling(40));
  EXPECT_FALSE(handler.IsScheduled(40));
}

TEST_F(NoteRepeat, TwoScheduledPadsStartTogetherWhenTheFirstIsDue) {
  ARollingNoteHandler handler;
  handler.SetRollEnabled(true);
  // Note 42 has no delay, so it rolls at once and first sends at 100. Note 36 sends when it comes
  // due at 30. Note 38, due at 80, starts together with 36 and first sends one 50 ms interval
  // later, at 80, so 36 and 38 meet again at 130 and 230.
  handler.ScheduleRollingNote(NoteOn(36), 100, 30);
  handler.ScheduleRollingNote(NoteOn(38), 50, 80);
  handler.ScheduleRollingNote(NoteOn(42), 100, 0);  // no delay: at once
  EXPECT_TRUE(handler.IsRolling(42));
  TickUntil(29);
  EXPECT_EQ(handler.GetScheduledCount(), 2u);
  TickUntil(30);
  EXPECT_EQ(handler.GetScheduledCount(), 0u);
  EXPECT_EQ(handler.GetRollingCount(), 3u);
  TickUntil(230);
  EXPECT_EQ(NoteOnTicks(36), (std::vector<double>{30, 130, 230}));
  EXPECT_EQ(NoteOnTicks(38), (std::vector<double>{80, 130, 180, 230})) << "pad 38 began with pad 36";
  EXPECT_EQ(NoteOnTicks(42), (std::vector<double>{100, 200}));
}

TEST_F(NoteRepeat, CancellingAndStoppingEachAffectOnlyTheirNote) {
  ARollingNoteHandler handler;
  handler.SetRollEnabled(true);
  handler.ScheduleRollingNote(NoteOn(36), 100, 30);
  handler.ScheduleRollingNote(NoteOn(38), 100, 30);
  // Note 38 now repeats every 20 ms from tick 0 and also has a scheduled repeat due at 30.
  handler.StartRollingNote(NoteOn(38), 20);
  handler.CancelScheduledRollingNote(36);
  handler.StopRollingNote(50);                // nothing repeats there
  handler.CancelScheduledRollingNote(200);    // beyond the notes
  TickUntil(30);
  EXPECT_TRUE(NoteOnTicks(36).empty());
  // 38 already repeated every 20 ms: its scheduled repeat sent once and went.
  EXPECT_EQ(NoteOnTicks(38), (std::vector<double>{20, 30}));
  EXPECT_EQ(handler.GetScheduledCount(), 0u);
  TickUntil(60);
  // The repeat started at 0 keeps its own 20 ms spacing, sending at 40 and 60, and the scheduled
  // one sent at 30 does not shift it.
  EXPECT_EQ(NoteOnTicks(38), (std::vector<double>{20, 30, 40, 60}));
}

TEST_F(NoteRepeat, RollOffStopsEveryRepeatAtOnceAndTheLightFollows) {
  FirmwareTesting::FakeLight& light = Light("roll");
  ARollingNoteHandler handler;
  handler.SetRollEnabled(true);
  EXPECT_TRUE(light.IsActive());
  handler.StartRollingNote(NoteOn(36), 10);
  handler.StartRollingNote(NoteOn(37), 15);
  handler.ScheduleRollingNote(NoteOn(38), 10, 500);
  // By tick 20, notes 36 and 37 have sent and 38 is still 480 ticks from due. Both the rolling and
  // the scheduled lists are therefore non-empty when roll goes off.
  TickUntil(20);
  const std::size_t before = taker.Events().size();
  handler.SetRollEnabled(false);
  EXPECT_FALSE(light.IsActive());
  EXPECT_EQ(handler.GetRollingCount() + handler.GetScheduledCount(), 0u);
  TickUntil(1000);
  EXPECT_EQ(taker.Events().size(), before);
}

TEST_F(NoteRepeat, ARepeatNobodyTakesIsFreedByTheSender) {
  // With no taker, the repeats of note 36, one per tick for 50 ticks, are offered to nobody. The
  // pool count at 0 shows that no untaken payload stays in use.
  Withdraw();
  {
    ARollingNoteHandler handler;
    handler.StartRollingNote(NoteOn(36), 1);
    TickUntil(50);
    EXPECT_EQ(APayloadPool::InUse(), 0u);
  }
  // Offering again keeps the destructor's Withdraw paired with an Offer.
  Offer(&taker);
}

TEST_F(NoteRepeat, ACopiedRepeatRegistersItselfAndTheHandlerLetsGoOfEverything) {
  {
    ARollingNote original(NoteOn(36), 40);
    // The copy registers as a client of its own, so both notes send at tick 40 and two note ons
    // are taken.
    ARollingNote copy(original);
    EXPECT_TRUE(APortTimeService::Instance()->HasClient(&original));
    EXPECT_TRUE(APortTimeService::Instance()->HasClient(&copy));
    TickUntil(40);
    EXPECT_EQ(NoteOnTicks(36).size(), 2u);
  }
  taker.Clear();
  {
    ARollingNoteHandler handler;
    // Every note from 0 to kNoteCount - 1 is both rolling and scheduled, which fills both lists to
    // 128. The scheduled repeats are due at 7, so they would send within the 20 ticks after the
    // scope if the destruction had left them registered.
    for (int note = 0; note < ARollingNoteHandler::kNoteCount; ++note) {
      handler.StartRollingNote(NoteOn(note), 5);
      handler.ScheduleRollingNote(NoteOn(note), 5, 7);
    }
    EXPECT_EQ(handler.GetRollingCount(), 128u);
    EXPECT_EQ(handler.GetScheduledCount(), 128u);
  }
  TickUntil(tick_ + 20);
  EXPECT_TRUE(taker.Events().empty()) << "the handler's destruction unregistered every repeat";
}

}  // namespace
