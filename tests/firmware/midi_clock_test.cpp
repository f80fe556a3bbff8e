// Facts about MIDI clock: the follower's transport states and its tempo loop, and the master's
// clock interval, song position, Continue and thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "MidiTestSupport.h"
#include "firmware/AMidiClockMaster.h"
#include "firmware/AMidiRealtimeConsumer.h"
#include "documents/ABeatClock.h"

namespace {

using MidiTesting::EventRecorder;
using MidiTesting::MidiFirmwareTest;
using Lines = std::vector<std::string>;

// --- The follower ------------------------------------------------------------------------------

class ClockFollower : public MidiFirmwareTest {
 protected:
  // Hands the follower one message at the time stamp (PortTime is there too).
  void Send(int status, PmTimestamp time = 0, int data1 = 0, int data2 = 0) {
    midi_->SetTime(time);
    const PmEvent event{TestSupport::MidiTestBackend::Message(status, data1, data2), time};
    follower.ConsumeMidiEvent(&event);
  }

  // Clocks at a tempo, stamped in whole milliseconds as PortMidi's are; the tempo after each.
  // The tempos posted meanwhile are added to `posted`.
  std::vector<float> FollowClocks(double& at, double tempo, int clocks, std::vector<float>& posted,
                                  EventRecorder& recorder) {
    std::vector<float> tempos;
    for (int i = 0; i < clocks; ++i) {
      at += 60000.0 / (tempo * 24.0);
      Send(0xF8, static_cast<PmTimestamp>(std::lround(at)));
      tempos.push_back(follower.GetTempo());
    }
    for (const std::string& line : recorder.TakeLines()) {
      float value = 0.0f;
      if (std::sscanf(line.c_str(), "queue 90 %f", &value) == 1) posted.push_back(value);
    }
    return tempos;
  }

  AMidiRealtimeConsumer follower;
};

TEST_F(ClockFollower, TheTransportStates) {
  struct Step {
    int status;
    int data1;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
    Lines events;
    int state;
  };
  const int kClock = 0xF8, kStart = 0xFA, kContinue = 0xFB, kStop = 0xFC, kPosition = 0xF2;
  const std::vector<Case> cases = {
      {"start, then the first clock starts the run",
       {{kStart, 0}, {kClock, 0}},
       {"offer 0 param 0 flags 0", "offer 17 param 0 flags 0", "queue 5 param 0 flags 0"},
       4},
      {"start and continue while running do nothing",
       {{kStart, 0}, {kClock, 0}, {kStart, 0}, {kContinue, 0}, {kPosition, 8}},
       {"offer 0 param 0 flags 0", "offer 17 param 0 flags 0", "queue 5 param 0 flags 0"},
       4},
      {"a song position while stopped, then a clock", {{kPosition, 40}, {kClock, 0}}, {"offer 8 960"}, 0},
      {"a song position after start waits one clock more",
       {{kStart, 0}, {kPosition, 40}, {kClock, 0}, {kClock, 0}},
       {"offer 0 param 0 flags 0", "offer 8 960", "offer 17 param 0 flags 0", "queue 5 param 0 flags 0"},
       4},
      {"continue", {{kContinue, 0}}, {"offer 0 param 0 flags 0"}, 2},
      {"stop while stopped does nothing", {{kStop, 0}, {kClock, 0}}, {}, 0},
      {"stop from a song position",
       {{kPosition, 4}, {kStop, 0}},
       {"offer 8 96", "offer 1 param 0 flags 0"},
       0},
      {"stop while running",
       {{kStart, 0}, {kClock, 0}, {kStop, 0}},
       {"offer 0 param 0 flags 0", "offer 17 param 0 flags 0", "offer 1 param 0 flags 0",
        "queue 5 param 0 flags 0"},
       0},
  };
  for (const Case& c : cases) {
    EventRecorder recorder(Firmware());
    follower.Register();
    follower.SetEnabled(true);
    PmTimestamp time = 1000;
    for (const Step& s : c.steps) {
      Send(s.status, time, s.data1);
      time += 20;  // 125 BPM clocks; the engine says 120
    }
    EXPECT_EQ(recorder.Lines(), c.events) << c.what;
    EXPECT_EQ(follower.GetState(), c.state) << c.what;
    follower.SetEnabled(false);
  }
  EXPECT_EQ(APayloadPool::InUse(), 0u);
}

TEST_F(ClockFollower, WhileDisabledNothingHappens) {
  EventRecorder recorder(Firmware());
  follower.Register();
  for (int status : {0xFA, 0xF8, 0xF8, 0xF2, 0xFC, 0xFB}) Send(status, 5);
  EXPECT_EQ(recorder.Lines(), Lines{});
  EXPECT_EQ(follower.GetState(), AMidiRealtimeConsumer::kStopped);
  follower.SetEnabled(true);
  Send(0xFB, 6);
  follower.SetEnabled(false);
  Send(0xFC, 7);
  EXPECT_EQ(follower.GetState(), AMidiRealtimeConsumer::kStartPending) << "kept while disabled";
}

TEST_F(ClockFollower, AtAnExactTempoEveryClockPostsThatTempo) {
  EventRecorder recorder(Firmware());
  bpm = 125.0f;  // 20 ms a clock: exact in whole milliseconds
  follower.Register();
  follower.SetEnabled(true);
  Send(0xFA, 1000);
  Send(0xF8, 1000);  // starts the run: no tempo yet
  recorder.TakeLines();
  double at = 1000.0;
  std::vector<float> posted;
  for (float tempo : FollowClocks(at, 125.0, 24, posted, recorder)) EXPECT_NEAR(tempo, 125.0f, 0.001f);
  ASSERT_EQ(posted.size(), 24u) << "every clock posts the tempo";
  for (float tempo : posted) EXPECT_NEAR(tempo, 125.0f, 0.001f);
}

TEST_F(ClockFollower, TheTempoFollowsAStep) {
  EventRecorder recorder(Firmware());
  follower.Register();
  follower.SetEnabled(true);
  Send(0xFA, 1000);
  Send(0xF8, 1000);
  double at = 1000.0;
  std::vector<float> posted;
  // Whole-millisecond stamps of 20.833 ms clocks keep the tempo within a little of 120.
  for (float tempo : FollowClocks(at, 120.0, 48, posted, recorder)) EXPECT_NEAR(tempo, 120.0f, 1.0f);
  // Stepping to 125 overshoots to about 126.2 some 16 clocks later, and is within 0.05 of 125
  // after about 40 clocks.
  const std::vector<float> step = FollowClocks(at, 125.0, 80, posted, recorder);
  const auto peak = std::max_element(step.begin(), step.end());
  EXPECT_NEAR(*peak, 126.2f, 0.1f);
  EXPECT_NEAR(static_cast<double>(peak - step.begin()) + 1, 16.0, 3.0);
  EXPECT_NEAR(step[39], 125.0f, 0.05f);
  for (std::size_t i = 40; i < step.size(); ++i) EXPECT_NEAR(step[i], 125.0f, 0.1f) << i;
  EXPECT_NEAR(step.back(), 125.0f, 0.05f);
  EXPECT_EQ(posted.size(), 128u);
  EXPECT_EQ(APayloadPool::InUse(), 0u);
}

TEST_F(ClockFollower, TheTempoHoldsAfterHoursOfUptime) {
  // PortTime counts milliseconds since the program started: a session in its second day has
  // stamps in the tens of millions, where a float can no longer tell 20.833 ms steps apart.
  for (double start : {3.0e6, 4.0e7, 1.5e8}) {
    EventRecorder recorder(Firmware());
    follower.Register();
    follower.SetEnabled(true);
    const auto first = static_cast<PmTimestamp>(start);
    Send(0xFA, first);
    Send(0xF8, first);
    recorder.TakeLines();
    double at = start;
    std::vector<float> posted;
    const std::vector<float> tempos = FollowClocks(at, 120.0, 96, posted, recorder);
    for (std::size_t i = 0; i < tempos.size(); ++i) EXPECT_NEAR(tempos[i], 120.0f, 1.0f) << start << " " << i;
    ASSERT_EQ(posted.size(), 96u) << start;
    for (float tempo : posted) ASSERT_TRUE(std::isfinite(tempo)) << start;
    follower.SetEnabled(false);
  }
  EXPECT_EQ(APayloadPool::InUse(), 0u);
}

TEST_F(ClockFollower, TwoClocksAtOneTimeGiveNoTempo) {
  EventRecorder recorder(Firmware());
  follower.Register();
  follower.SetEnabled(true);
  Send(0xFA, 1000);
  Send(0xF8, 1000);
  Send(0xF8, 1021);
  recorder.TakeLines();
  const float before = follower.GetTempo();
  // A clock far too early drives the loop's period through zero; such a tempo is neither kept nor
  // posted.
  for (int i = 0; i < 3; ++i) Send(0xF8, -100000);
  for (const std::string& line : recorder.TakeLines()) {
    float value = 0.0f;
    if (std::sscanf(line.c_str(), "queue 90 %f", &value) == 1) {
      EXPECT_TRUE(std::isfinite(value) && value > 1.0f) << line;
    }
  }
  EXPECT_TRUE(std::isfinite(follower.GetTempo()) && follower.GetTempo() > 1.0f) << before;
}

// --- The master ----------------------------------------------------------------------------------

class ClockMaster : public MidiFirmwareTest {
 protected:
  ClockMaster() {
    EXPECT_EQ(Output().OpenDevice("Synth"), 0);
    ASystemSettings::Instance()->SetMidiClockOut(1);
    midi_->SetTime(1000);
  }
  ~ClockMaster() override { ABeatClock::SetTicksPerQuarter(ABeatClock::kDefaultTicksPerQuarter); }

  Lines Written() {
    Lines lines;
    for (const auto& m : midi_->TakeWritten()) {
      char text[48];
      std::snprintf(text, sizeof text, "%02x %u %u @%d", m.Status(), m.Data1(), m.Data2(), m.when);
      lines.push_back(text);
    }
    return lines;
  }
};

TEST_F(ClockMaster, TheIntervalIsAClocksTicksAtTheTempo) {
  struct Case {
    int ticksPerQuarter;
    float bpm;
    double interval;
  };
  for (const Case& c : std::vector<Case>{{96, 120.0f, 20.8333},
                                         {480, 120.0f, 20.8333},
                                         {96, 90.0f, 27.7778},
                                         {480, 140.0f, 17.8571},
                                         {24, 60.0f, 41.6667},
                                         {192, 180.0f, 13.8889}}) {
    ticksPerQuarter = c.ticksPerQuarter;
    ABeatClock::SetTicksPerQuarter(c.ticksPerQuarter);
    bpm = c.bpm;
    EXPECT_NEAR(AMidiClockMaster::ClockIntervalMs(), c.interval, 1e-3) << c.ticksPerQuarter << " " << c.bpm;
  }
  ticksPerQuarter = 12;  // below a clock's worth of ticks
  EXPECT_NEAR(AMidiClockMaster::ClockIntervalMs(), 20.8333, 1e-3) << "never a clock without pause";
}

TEST_F(ClockMaster, TransportMessagesGoAtOnce) {
  AMidiClockMaster::SendStart();
  AMidiClockMaster::SendStop();
  AMidiClockMaster::SendSongPosition(1000);   // quarter 10
  AMidiClockMaster::SendSongPosition(48000);  // sixteenth 2000
  AMidiClockMaster::SendSongPosition(-5);
  ticksPerQuarter = 480;
  AMidiClockMaster::SendSongPosition(1000);  // quarter 2: the rest of a quarter is dropped
  EXPECT_EQ(Written(),
            (Lines{"fa 0 0 @0", "fc 0 0 @0", "f2 40 0 @0", "f2 80 15 @0", "f2 0 0 @0", "f2 8 0 @0"}));
}

TEST_F(ClockMaster, ContinueFollowsItsSongPositionOnTheNextTick) {
  MidiTesting::ScopedManualTimer timer;
  AMidiClockMaster::SendContinue(960);
  EXPECT_EQ(Written(), Lines{"f2 40 0 @0"});
  timer.Tick();
  EXPECT_EQ(Written(), Lines{"fb 0 0 @0"});
  timer.Tick();
  EXPECT_EQ(Written(), Lines{}) << "once";
}

// At shut-down the clock master goes before the timer service: a Continue still waiting for its
// tick is dropped with the master, not left to the timer (nor leaked when the timer goes too).
TEST_F(ClockMaster, AContinueStillWaitingGoesWithTheMaster) {
  MidiTesting::ScopedManualTimer timer;
  {
    AMidiClockMaster master;
    AMidiClockMaster::SendContinue(960);
    EXPECT_EQ(Written(), Lines{"f2 40 0 @0"});
  }
  timer.Tick();
  EXPECT_EQ(Written(), Lines{}) << "dropped";
}

TEST_F(ClockMaster, NothingIsSentWhileClockOutIsOff) {
  ASystemSettings::Instance()->SetMidiClockOut(0);
  MidiTesting::ScopedManualTimer timer;
  AMidiClockMaster::SendStart();
  AMidiClockMaster::SendContinue(96);
  timer.Tick();
  AMidiClockMaster master;
  master.SetRunning(true);
  ASSERT_TRUE(TestSupport::WaitFor([&] { return master.GetClockTurns() >= 3; }));
  EXPECT_EQ(Written(), Lines{});
  master.SetRunning(false);
}

TEST_F(ClockMaster, TheThreadSendsEachClockOneIntervalAhead) {
  AMidiClockMaster master;
  master.SetRunning(true);
  master.SetRunning(true);  // once
  EXPECT_TRUE(master.IsRunning());
  ASSERT_TRUE(TestSupport::WaitFor([&] { return midi_->Written().size() >= 3; }));
  master.SetRunning(false);
  EXPECT_FALSE(master.IsRunning());
  EXPECT_FALSE(master.isThreadRunning());
  const auto clocks = midi_->TakeWritten();
  // PortTime stands at 1000 here: the first clock is handed over stamped 20.833 ms (as 20) ahead;
  // later ones less by as much as the thread woke late for the one before. On a loaded machine
  // that can be more than an interval: such a clock is stamped in the past and goes out at once.
  ASSERT_FALSE(clocks.empty());
  EXPECT_EQ(clocks[0].when, 1020);
  for (const auto& clock : clocks) {
    EXPECT_EQ(clock.Status(), 0xF8u);
    EXPECT_LE(clock.when, 1020);
  }
  const long turns = master.GetClockTurns();
  EXPECT_EQ(master.GetClockTurns(), turns) << "stopped";
}

}  // namespace
