// Facts about the engine's built-in clock: beats, bars, tick codes, count-in and pending signatures.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "engine/audio/AEngineMetronome.h"

namespace {

constexpr int kQuarter = AEngineClock::kQuarterNoteUnit;
constexpr int kHalf = 1;
constexpr int kEighth = 3;

// Advances the clock n ticks and returns the last code.
int TickTimes(AEngineMetronome& clock, int n) {
  int code = 0;
  for (int i = 0; i < n; ++i) code = clock.Tick();
  return code;
}

TEST(EngineClock, NewClockStandsAtTheFirstBeatOfFourFour) {
  AEngineMetronome clock(4, kQuarter);
  EXPECT_EQ(clock.GetTicksPerBeat(), 96);
  EXPECT_EQ(clock.GetTicksPerQuarter(), 96);
  EXPECT_EQ(clock.GetBeat(), 1);
  EXPECT_EQ(clock.GetTicksLeft(), 96);
  EXPECT_EQ(clock.GetBeatsPerBar(), 4);
  EXPECT_EQ(clock.GetBeatUnit(), kQuarter);
  EXPECT_EQ(clock.GetCountInState(), 0);
}

struct SignatureCase {
  const char* name;
  int beatsPerBar;
  int beatUnit;
  int ticksPerQuarter;
  int ticksPerBeat;
};

// The ten time signatures the device offers, at the resolutions the settings offer.
TEST(EngineClock, TicksPerBeatFollowTheBeatUnitAndResolution) {
  const std::vector<SignatureCase> cases = {
      {"2/2", 2, kHalf, 96, 192},     {"2/4", 2, kQuarter, 96, 96},   {"3/4", 3, kQuarter, 96, 96},
      {"4/4", 4, kQuarter, 96, 96},   {"5/4", 5, kQuarter, 96, 96},   {"7/4", 7, kQuarter, 96, 96},
      {"6/8", 6, kEighth, 96, 48},    {"7/8", 7, kEighth, 96, 48},    {"9/8", 9, kEighth, 96, 48},
      {"12/8", 12, kEighth, 96, 48},  {"4/4 at 24", 4, kQuarter, 24, 24}, {"6/8 at 24", 6, kEighth, 24, 12},
      {"2/2 at 960", 2, kHalf, 960, 1920}, {"whole at 48", 1, 0, 48, 192}, {"64th at 120", 4, 6, 120, 7},
      {"32nd at 48", 4, 5, 48, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AEngineMetronome clock(c.beatsPerBar, c.beatUnit);
    clock.SetTicksPerQuarter(c.ticksPerQuarter);
    clock.SetBeatUnit(c.beatUnit);  // stopped: applies the new resolution at once
    EXPECT_EQ(clock.GetTicksPerBeat(), c.ticksPerBeat);
    // One bar later the clock is at the first beat again.
    EXPECT_EQ(TickTimes(clock, c.ticksPerBeat * c.beatsPerBar), 1);
  }
}

TEST(EngineClock, TickCodesAcrossOneBarOfFourFour) {
  AEngineMetronome clock(4, kQuarter);
  std::map<int, int> codeAtTick;
  for (int tick = 1; tick <= 4 * 96; ++tick) codeAtTick[tick] = clock.Tick();

  const std::vector<std::pair<int, int>> expected = {
      {1, -7},  {3, -7},  {6, -6},  {8, -5},  {12, -4}, {16, -3}, {24, -2}, {32, -1},
      {36, -4}, {48, 0},  {64, -1}, {72, -2}, {80, -3}, {90, -6}, {95, -7}, {96, 2},
      {120, -2}, {144, 0}, {192, 3}, {240, 0}, {288, 4}, {336, 0}, {383, -7}, {384, 1},
  };
  for (const auto& [tick, code] : expected) EXPECT_EQ(codeAtTick[tick], code) << "tick " << tick;

  // Exactly one beat code per beat, and the eighths between them.
  std::map<int, int> count;
  for (const auto& [tick, code] : codeAtTick) ++count[code];
  EXPECT_EQ(count[1] + count[2] + count[3] + count[4], 4);
  EXPECT_EQ(count[0], 4);
}

TEST(EngineClock, SixtyFourthGridAtOneHundredTwentyTicksUsesSevenTicks) {
  AEngineMetronome clock(4, kQuarter);
  clock.SetTicksPerQuarter(120);
  clock.SetBeatUnit(kQuarter);
  // 120 ticks left at the beat; after 1 tick 119 remain, after 8 ticks 112 = 16 x 7.
  EXPECT_EQ(TickTimes(clock, 8), -6);
  EXPECT_EQ(TickTimes(clock, 1), -7);
}

TEST(EngineClock, TickPositionIsCountedFromOne) {
  AEngineMetronome clock(4, kQuarter);
  for (int tick : {0, 1}) {
    clock.SetTickPosition(tick);
    EXPECT_EQ(clock.GetBeat(), 1);
    EXPECT_EQ(clock.GetTicksLeft(), 96);
  }
  clock.SetTickPosition(97);
  EXPECT_EQ(clock.GetBeat(), 2);
  EXPECT_EQ(clock.GetTicksLeft(), 96);

  clock.SetTickPosition(4 * 96 + 48 + 1);  // the middle of the next bar's first beat
  EXPECT_EQ(clock.GetBeat(), 1);
  EXPECT_EQ(clock.GetTicksLeft(), 48);
  EXPECT_EQ(clock.GetCountInState(), 4 * 96 + 48);
  EXPECT_EQ(TickTimes(clock, 48), 2);
}

TEST(EngineClock, OneBarOfCountInThenTicksPlayedCountFromZero) {
  AEngineMetronome clock(4, kQuarter);
  clock.SetCountInBars(1);  // 384 ticks
  TickTimes(clock, 382);
  EXPECT_EQ(clock.GetCountInState(), -1);
  clock.Tick();
  EXPECT_EQ(clock.GetCountInState(), 0);
  clock.Tick();
  EXPECT_EQ(clock.GetCountInState(), 0);
  for (int played = 1; played <= 3; ++played) {
    clock.Tick();
    EXPECT_EQ(clock.GetCountInState(), played);
  }
}

TEST(EngineClock, CountInLengthFollowsTheSignatureInEffect) {
  AEngineMetronome clock(6, kEighth);  // 6 x 48 ticks a bar
  clock.SetCountInBars(2);
  TickTimes(clock, 2 * 6 * 48 - 2);
  EXPECT_EQ(clock.GetCountInState(), -1);
  clock.Tick();
  EXPECT_EQ(clock.GetCountInState(), 0);
}

// A count-in starts at a bar line, where pending values take effect: it lasts the bars the clock
// will run, not the ones it ran last.
TEST(EngineClock, CountInLengthFollowsTheSignatureAndResolutionStillPending) {
  AEngineMetronome clock(4, kQuarter);
  clock.SetTicksPerQuarter(48);
  clock.SetBeatsPerBar(3);
  ASSERT_EQ(clock.GetTicksPerBeat(), 96) << "still pending";
  clock.SetCountInBars(1);  // 3 x 48 ticks
  TickTimes(clock, 3 * 48 - 2);
  EXPECT_EQ(clock.GetCountInState(), -1);
  clock.Tick();
  EXPECT_EQ(clock.GetCountInState(), 0);
}

// The setter runs at some point inside the first bar; the case says whether it is accepted
// and when the new signature changes how many ticks a beat or a bar has.
struct PendingCase {
  const char* name;
  bool running;
  bool allowChange;
  int newBeatsPerBar;  // 0: unchanged
  int newBeatUnit;     // -1: unchanged
  int reportedBeatsPerBar;
  int reportedBeatUnit;
  int ticksPerBeatAtOnce;     // right after the setter
  int firstBarTicks;          // ticks from the setter's bar start to the next bar line
  int ticksPerBeatAfterBar;   // once the next bar has started
  int secondBarTicks;
};

TEST(EngineClock, SignatureChangesWaitForTheBarLine) {
  const std::vector<PendingCase> cases = {
      {"beats per bar while stopped", false, false, 3, -1, 3, kQuarter, 96, 4 * 96, 96, 3 * 96},
      {"beat unit while stopped", false, false, 0, kEighth, 4, kEighth, 48, 48 + 48 + 3 * 48, 48, 4 * 48},
      {"refused while running", true, false, 3, kEighth, 4, kQuarter, 96, 4 * 96, 96, 4 * 96},
      {"allowed while running", true, true, 3, kEighth, 3, kEighth, 96, 4 * 96, 48, 3 * 48},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AEngineMetronome clock(4, kQuarter);
    if (c.running) clock.Start(c.allowChange);
    // Half a beat into the bar: nothing may change the bar already begun.
    TickTimes(clock, 48);
    if (c.newBeatsPerBar != 0) clock.SetBeatsPerBar(c.newBeatsPerBar);
    if (c.newBeatUnit >= 0) clock.SetBeatUnit(c.newBeatUnit);
    EXPECT_EQ(clock.GetBeatsPerBar(), c.reportedBeatsPerBar);
    EXPECT_EQ(clock.GetBeatUnit(), c.reportedBeatUnit);
    EXPECT_EQ(clock.GetTicksPerBeat(), c.ticksPerBeatAtOnce);

    // Count the rest of this bar and the whole next one by their bar-start codes.
    int first = 48 + 1;
    while (clock.Tick() != 1) ++first;
    EXPECT_EQ(first, c.firstBarTicks);
    int second = 1;
    while (clock.Tick() != 1) ++second;
    EXPECT_EQ(second, c.secondBarTicks);
    EXPECT_EQ(clock.GetTicksPerBeat(), c.ticksPerBeatAfterBar);
  }
}

TEST(EngineClock, ResolutionChangeTakesEffectAtTheBarLine) {
  AEngineMetronome clock(4, kQuarter);
  clock.Start(false);
  TickTimes(clock, 10);
  clock.SetTicksPerQuarter(48);  // accepted even while running, but only from the bar line
  EXPECT_EQ(clock.GetTicksPerQuarter(), 48);
  EXPECT_EQ(clock.GetTicksPerBeat(), 96);
  EXPECT_EQ(TickTimes(clock, 4 * 96 - 10), 1);
  EXPECT_EQ(TickTimes(clock, 48), 2);
  EXPECT_EQ(clock.GetTicksPerBeat(), 48);
}

TEST(EngineClock, StopKeepsTheAllowFlagOfTheLastStart) {
  AEngineMetronome clock(4, kQuarter);
  clock.Start(true);
  clock.Stop();
  EXPECT_TRUE(clock.IsSignatureChangeAllowed());
  clock.Start(false);
  EXPECT_FALSE(clock.IsSignatureChangeAllowed());
}

}  // namespace
