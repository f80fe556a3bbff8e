// Tap tempo: the smoothed period, the time-out after two seconds, and taps that would divide by zero.
#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <memory>

#include "core/AMessageId.h"
#include "core/ANotificationCenter.h"
#include "core/APortTimeService.h"
#include "documents/ABeatClock.h"
#include "documents/ATempoCalculator.h"

namespace {

// A timer source whose ticks and clock the test drives.
class ManualTimerSource : public ATimerSource {
 public:
  // The interval argument is ignored, so time moves only through Tick. The callback and its user
  // data are kept so that Tick can call them the way the service's timer would.
  int Start(int, Callback callback, void* userData) override {
    callback_ = callback;
    userData_ = userData;
    started_ = true;
    return APortTimeService::kNoError;
  }
  void Stop() override { started_ = false; }
  bool IsStarted() const override { return started_; }
  double NowMs() const override { return now; }

  // One millisecond passes.
  void Tick() {
    // The clock advances before the callback runs, so a handler that reads NowMs sees the new
    // millisecond.
    now = now + 1.0;
    // After Stop the clock still advances but nothing is called back. The time-out test relies on
    // this to see that the calculator has left the timer.
    if (started_) callback_(0, userData_);
  }

  // This is public so a test can set the clock directly, as the time-out test does with 5000
  // before its first tap.
  std::atomic<double> now{0.0};

 private:
  Callback callback_ = nullptr;
  void* userData_ = nullptr;
  std::atomic<bool> started_{false};
};

class TimeoutCounter : public AListener {
 public:
  // The counter registers for the tap-tempo time-out only, so count is the number of time-outs
  // posted while this fixture lives.
  TimeoutCounter() { ANotificationCenter::AddListener(kMessageTapTempoTimeout, this); }
  // Unregistering on destruction keeps the notification center from calling a counter that no
  // longer exists.
  ~TimeoutCounter() override { ANotificationCenter::RemoveListenerEverywhere(this); }
  void HandleMessage(const ANotification&) override { ++count; }
  std::atomic<int> count{0};
};

class TapTempo : public ::testing::Test {
 protected:
  // The service takes ownership of the source. timer is a plain pointer into it and is valid only
  // while that service instance is installed.
  TapTempo() {
    auto source = std::make_unique<ManualTimerSource>();
    timer = source.get();
    APortTimeService::SetInstance(std::make_unique<APortTimeService>(std::move(source)));
  }
  // Clearing the service means the next test installs its own timer and clock.
  ~TapTempo() override { APortTimeService::SetInstance(nullptr); }

  void Wait(int ms) {
    // Each tick is one millisecond, delivered synchronously, so a time-out fires inside the Wait
    // call that crosses it.
    for (int i = 0; i < ms; ++i) timer->Tick();
  }

  ManualTimerSource* timer = nullptr;
  TimeoutCounter timeouts;
};

TEST_F(TapTempo, TheTempoFollowsTheTapsWithSmoothing) {
  // The expected periods are 0.4 times the tap interval plus 0.6 times the previous period,
  // truncated to whole milliseconds. From 500 (120 bpm), an interval of 400 gives 160 + 300 = 460.
  // The reversed taps 3000 then 2700 give 0.4 * 300 + 300 = 420. At 240 bpm, an interval of 10
  // gives 4 + 150 = 154.
  const struct {
    float startTempo;
    int first;
    int second;
    int period;
    float tempo;
  } cases[] = {
      {120.0f, 1000, 1500, 500, 120.0f},
      {120.0f, 2000, 2400, 460, 60000.0f / 460.0f},  // 130.43
      {120.0f, 3000, 2700, 420, 60000.0f / 420.0f},  // taps out of order: the interval's size counts
      {90.0f, 100, 1100, 799, 60000.0f / 799.0f},    // from a period of 666: 400 + 399.6
      {240.0f, 10, 20, 154, 60000.0f / 154.0f},
  };
  for (const auto& c : cases) {
    ATempoCalculator calculator;
    calculator.SetTempo(c.startTempo);
    EXPECT_FALSE(calculator.HasPreviousTap());
    calculator.Tap(c.first, false);
    // A single tap is not enough: HasPreviousTap turns true only with the second tap.
    EXPECT_FALSE(calculator.HasPreviousTap());
    calculator.Tap(c.second, false);
    ASSERT_TRUE(calculator.HasPreviousTap());
    EXPECT_FLOAT_EQ(calculator.ComputeTempo(), c.tempo) << c.first << " " << c.second;
    EXPECT_EQ(calculator.GetPeriodMs(), c.period);
  }
}

TEST_F(TapTempo, ANewTempoForgetsTheTapsAndSetsThePeriod) {
  ATempoCalculator calculator;
  // The default period is 500 ms, that is 60000 / 120 bpm.
  EXPECT_EQ(calculator.GetPeriodMs(), 500);
  calculator.Tap(1000, false);
  calculator.Tap(1400, false);
  calculator.SetTempo(90.0f);
  // 60000 / 90 is 666.67, truncated to 666.
  EXPECT_EQ(calculator.GetPeriodMs(), 666);
  EXPECT_FALSE(calculator.HasPreviousTap());
  calculator.Tap(2000, false);
  EXPECT_FALSE(calculator.HasPreviousTap()) << "the next tempo needs two new taps";

  // Zero, negative and NaN tempos each leave the period as it was.
  for (float ignored : {0.0f, -30.0f, std::numeric_limits<float>::quiet_NaN()}) {
    calculator.SetTempo(ignored);
    EXPECT_EQ(calculator.GetPeriodMs(), 666) << ignored;
  }
}

TEST_F(TapTempo, TwoSecondsWithoutATapEndTheSeriesOnce) {
  ATempoCalculator calculator;
  timer->now = 5000.0;
  calculator.Tap(0, true);  // the time comes from the timer service's clock
  Wait(1999);
  EXPECT_EQ(timeouts.count, 0);
  // This tap comes at 6999 ms, 1999 after the first. 0.4 * 1999 + 0.6 * 500 = 1099.6, which
  // truncates to 1099, so the tempo is 60000 / 1099.
  calculator.Tap(0, true);  // a second tap starts the countdown again
  ASSERT_TRUE(calculator.HasPreviousTap());
  EXPECT_FLOAT_EQ(calculator.ComputeTempo(), 60000.0f / static_cast<int>(0.4f * 1999 + 0.6f * 500));
  Wait(1999);
  EXPECT_EQ(timeouts.count, 0);
  // The 2000th millisecond after the last tap posts exactly one time-out and clears the series.
  Wait(1);
  EXPECT_EQ(timeouts.count, 1);
  EXPECT_FALSE(calculator.HasPreviousTap());
  Wait(5000);
  EXPECT_EQ(timeouts.count, 1) << "the calculator left the timer";
  calculator.Tap(0, true);
  EXPECT_FALSE(calculator.HasPreviousTap()) << "a tap after the time-out starts a new series";
  calculator.SetTempo(100.0f);
  Wait(3000);
  EXPECT_EQ(timeouts.count, 1) << "a new tempo cancels the time-out";
}

TEST_F(TapTempo, TapsThatWouldDivideByZeroGiveNoTempo) {
  ATempoCalculator calculator;
  calculator.Tap(700, false);
  calculator.Tap(700, false);
  EXPECT_EQ(calculator.ComputeTempo(), 0.0f) << "two taps at once";
  EXPECT_EQ(calculator.GetPeriodMs(), 500);

  // 60000 / 1e9 ms truncates to a period of 0.
  calculator.SetTempo(1e9f);  // a period below one millisecond
  EXPECT_EQ(calculator.GetPeriodMs(), 0);
  calculator.Tap(1, false);
  calculator.Tap(2, false);
  EXPECT_EQ(calculator.ComputeTempo(), 0.0f) << "a period of 0";
}

TEST(TickDuration, OneTickLastsAMinuteOverTicksPerMinute) {
  ABeatClock::SetTicksPerQuarter(96);
  ABeatClock::SetBeatUnitExponent(2);
  // At 96 ticks a quarter, a quarter-note beat (exponent 2) and 120 bpm, there are 11520 ticks a
  // minute, and 60000 / 11520 = 5.2083 ms.
  EXPECT_NEAR(TickDurationMs(120.0f), 5.2083, 1e-4);
}

}  // namespace
