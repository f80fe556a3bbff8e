// Tap tempo: turns taps of the tempo key into a tempo.
//
// Design note. The pattern mode taps (Tap) and, once a previous tap exists, asks for the
// tempo (ComputeTempo); a tempo above 0 that differs from the pattern's is adopted and given
// back through SetTempo, which forgets both taps so the next tempo needs two new ones. The
// period follows the taps with first-order smoothing: each interval moves it 40 % of the way
// from the last tempo's period. Two seconds without a tap end the series: the calculator
// broadcasts message 2001 from the 1 ms timer thread and forgets the taps.
//
// Threads: Tap, HasPreviousTap, ComputeTempo and SetTempo on the firmware thread; the time-out
// on the timer thread. The taps are atomic words; registration goes through the timer
// service's lock.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/APortTimeService.h"

class ATempoCalculator : public APortTimeClient {
 public:
  static constexpr std::int32_t kNoTap = -1;
  static constexpr int kTimeoutMs = 2000;
  static constexpr float kDefaultTempo = 120.0f;

  // SetTempo(120): a period of 500 ms, no taps, no time-out.
  ATempoCalculator();
  ~ATempoCalculator() override;
  ATempoCalculator(const ATempoCalculator&) = delete;
  ATempoCalculator& operator=(const ATempoCalculator&) = delete;

  // A tap at timeMs (the timer service's clock when 0). With startTimeout the 2000 ms
  // time-out starts again.
  void Tap(std::int32_t timeMs, bool startTimeout);
  bool HasPreviousTap() const { return previousTap_.load() != kNoTap; }
  // The smoothed tempo in BPM after the last two taps. 0 (which callers ignore) for two taps
  // at the same time or a period that would be 0: nothing is divided by zero, the period stays.
  float ComputeTempo();
  // The period of the tempo, the time-out cancelled, both taps forgotten. A tempo of 0 or below
  // (or not a number) is ignored.
  void SetTempo(float bpm);
  std::int32_t GetPeriodMs() const { return periodMs_.load(); }

  // The time-out: message 2001, the calculator unregistered and the taps forgotten.
  void OnTimeout();
  void OnTimer(double timeStampMs) override;

 private:
  void Unregister();
  void ForgetTaps();

  std::atomic<std::int32_t> previousTap_{kNoTap};
  std::atomic<std::int32_t> lastTap_{kNoTap};
  std::atomic<std::int32_t> periodMs_{0};
};
