// Tap tempo.
#include "documents/ATempoCalculator.h"

#include <cmath>
#include <cstdlib>

#include "core/AMessageId.h"
#include "core/ANotificationCenter.h"
#include "platform/MonotonicClock.h"

namespace {

constexpr float kMsPerMinute = 60000.0f;
// The share of a new interval in the period.
constexpr float kNewShare = 0.4f;
// The two shares sum to 1, so a steady tap interval converges to that interval as the period.
constexpr float kOldShare = 0.6f;

// The timer service's clock is used when the service exists, so taps share the time-out's time
// base; otherwise the platform clock is used. Either is truncated to whole milliseconds.
std::int32_t TimerNowMs() {
  const APortTimeService* service = APortTimeService::Instance();
  const double now = service != nullptr ? service->NowMs() : Platform::NowMs();
  return static_cast<std::int32_t>(now);
}

}  // namespace

ATempoCalculator::ATempoCalculator() { SetTempo(kDefaultTempo); }

ATempoCalculator::~ATempoCalculator() {
  // Before the members go: the time-out uses them.
  Unregister();
}

void ATempoCalculator::Tap(std::int32_t timeMs, bool startTimeout) {
  // A timeMs of 0 means "now".
  const std::int32_t tap = timeMs != 0 ? timeMs : TimerNowMs();
  // The previous last tap becomes the previous tap; a first tap leaves previousTap_ at kNoTap.
  previousTap_.store(lastTap_.load());
  lastTap_.store(tap);
  if (!startTimeout) return;
  if (APortTimeService* service = APortTimeService::Instance()) service->AddClient(this, kTimeoutMs);
}

float ATempoCalculator::ComputeTempo() {
  // The difference is taken in 64 bits, so two 32-bit times cannot overflow, and the order of the
  // taps does not matter. For example, with period 500 and taps 400 apart, 0.4×400 + 0.6×500 =
  // 460, which gives about 130.4 BPM.
  const std::int64_t interval = std::llabs(std::int64_t{lastTap_.load()} - previousTap_.load());
  if (interval == 0) return 0.0f;
  const float smoothed =
      kNewShare * static_cast<float>(interval) + kOldShare * static_cast<float>(periodMs_.load());
  // A NaN, or a result below 1 ms or beyond 32 bits, returns 0 and keeps the old period.
  if (!(smoothed >= 1.0f) || smoothed > static_cast<float>(INT32_MAX)) return 0.0f;
  const auto period = static_cast<std::int32_t>(smoothed);
  periodMs_.store(period);
  return kMsPerMinute / static_cast<float>(period);
}

void ATempoCalculator::SetTempo(float bpm) {
  if (!(bpm > 0.0f)) return;
  const float period = kMsPerMinute / bpm;
  // Very slow tempos are capped at INT32_MAX milliseconds.
  periodMs_.store(period < static_cast<float>(INT32_MAX) ? static_cast<std::int32_t>(period) : INT32_MAX);
  Unregister();
  ForgetTaps();
}

void ATempoCalculator::OnTimeout() {
  ANotificationCenter::Broadcast(kMessageTapTempoTimeout);
  Unregister();
  ForgetTaps();
}

// The timer callback ignores its time stamp and ends the series.
void ATempoCalculator::OnTimer(double) { OnTimeout(); }

void ATempoCalculator::Unregister() {
  if (APortTimeService* service = APortTimeService::Instance()) service->RemoveClient(this);
}

void ATempoCalculator::ForgetTaps() {
  previousTap_.store(kNoTap);
  lastTap_.store(kNoTap);
}
