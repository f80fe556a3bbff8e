// The MIDI clock follower: its state machine and its delay-locked loop.
#include "firmware/AMidiRealtimeConsumer.h"

#include <cmath>
#include <numbers>

#include "core/AMessage.h"
#include "core/AMidiSystem.h"
#include "firmware/AFirmware.h"

namespace {

constexpr std::uint32_t kSongPosition = 0xF2;
constexpr std::uint32_t kClock = 0xF8;
constexpr std::uint32_t kStart = 0xFA;
constexpr std::uint32_t kContinue = 0xFB;
constexpr std::uint32_t kStop = 0xFC;
constexpr int kClocksPerQuarter = 24;
constexpr int kClocksPerSixteenth = 6;
constexpr double kMsPerMinute = 60000.0;

// Restart passes the current tempo as the fallback, so without a tempo link the loop keeps the
// tempo it already has.
float EngineTempo(float otherwise) {
  const AFirmwareLinks& links = AFirmware::Instance().Links();
  return links.getBpm ? links.getBpm() : otherwise;
}

int EngineTicksPerQuarter() {
  const AFirmwareLinks& links = AFirmware::Instance().Links();
  // Without a link, a quarter note counts as 96 ticks.
  return links.getTicksPerQuarter ? links.getTicksPerQuarter() : 96;
}

void Offer(const AFirmwareEvent& event) {
  // A false return means nobody took the offer, so the payload is freed here; on true it is left
  // alone.
  if (!AFirmware::Instance().SendRealtimeEvent(event)) AFirmwareEvent::FreePayload(event);
}

}  // namespace

void AMidiRealtimeConsumer::Register() {
  state_ = kStopped;
  enabled_.store(false, std::memory_order_release);
}

void AMidiRealtimeConsumer::SetEnabled(bool enabled) {
  // Restart runs only on the off-to-on edge, and before the release store of the flag, so a timer
  // thread that reads the flag with acquire also sees the new grid start and tempo.
  if (enabled && !IsEnabled()) Restart();
  enabled_.store(enabled, std::memory_order_release);
}

void AMidiRealtimeConsumer::Restart() {
  // t_ is the start of the nominal clock grid that OnClock advances one period per clock.
  t_.store(static_cast<double>(AMidiSystem::Time()), std::memory_order_relaxed);
  tempo_.store(EngineTempo(tempo_.load(std::memory_order_relaxed)), std::memory_order_relaxed);
}

void AMidiRealtimeConsumer::ConsumeMidiEvent(const PmEvent* event) {
  if (event == nullptr || !IsEnabled()) return;
  // PortMidi keeps the status byte in the low byte of message, so the mask picks out the system
  // message type; channel messages and other system types fall to default and are dropped.
  switch (static_cast<std::uint32_t>(event->message) & 0xFF) {
    case kSongPosition:
      OnSongPosition(*event);
      break;
    case kClock:
      OnClock(event->timestamp);
      break;
    case kStart:
      OnStart();
      break;
    case kContinue:
      OnContinue();
      break;
    case kStop:
      OnStop();
      break;
    default:
      break;
  }
}

void AMidiRealtimeConsumer::SendPosition(float ticks) {
  Offer(AFirmwareEvent{kEventSongPosition, 0, AFirmwareEvent::MessageParam(new APooledFloatMessage(ticks))});
}

void AMidiRealtimeConsumer::PostClockStarted() { Offer(AFirmwareEvent{kEventMidiClockStarted}); }

void AMidiRealtimeConsumer::PostTempo(float bpm) {
  AFirmware::Instance().PostEvent(
      AFirmwareEvent{kEventMidiClockTempo, 0, AFirmwareEvent::MessageParam(new APooledFloatMessage(bpm))});
}

void AMidiRealtimeConsumer::OnStart() {
  // A Start while running is ignored; otherwise the transport is sent back to the start through
  // the queue, play is offered at once, and the run itself begins with the next clock.
  if (state_ == kRunning) return;
  state_ = kStartPending;
  AFirmware::Instance().PostEvent(AFirmwareEvent{kEventBackToStart});
  Offer(AFirmwareEvent{kEventPlay});
}

void AMidiRealtimeConsumer::OnContinue() {
  // Unlike Start, Continue keeps the position and moves the grid start to now.
  if (state_ == kRunning) return;
  state_ = kStartPending;
  Offer(AFirmwareEvent{kEventPlay});
  Restart();
}

void AMidiRealtimeConsumer::OnStop() {
  if (state_ == kStopped) return;
  state_ = kStopped;
  Offer(AFirmwareEvent{kEventStop});
}

void AMidiRealtimeConsumer::OnSongPosition(const PmEvent& event) {
  const int state = state_;
  // A song position while running is ignored; the new state remembers whether a start was pending.
  if (state == kRunning) return;
  state_ = state == kStopped ? kPositioned : kPendingPositioned;
  const auto message = static_cast<std::uint32_t>(event.message);
  // Two 7-bit data bytes make a 14-bit count, MSB from bits 16-22 and LSB from bits 8-14: MSB 2
  // and LSB 16 give 272 sixteenths, which is 96 × 272 × 6 / 24 = 6528 ticks at 96 ticks per
  // quarter.
  const auto sixteenths = static_cast<float>(((message >> 16) & 0x7F) * 128 + ((message >> 8) & 0x7F));
  // A song position counts sixteenth notes of 6 clocks; a quarter note has 24.
  SendPosition(static_cast<float>(EngineTicksPerQuarter()) * sixteenths * kClocksPerSixteenth /
               kClocksPerQuarter);
}

void AMidiRealtimeConsumer::ComputeCoefficients(double& period) {
  const double tempo = tempo_.load(std::memory_order_relaxed);
  // At 120 BPM: period = 60000 / 2880 ≈ 20.83 ms, w = 2π / 48 ≈ 0.1309, b ≈ 0.1851, c ≈ 0.01713.
  period = kMsPerMinute / (tempo * kClocksPerQuarter);
  w_ = 2.0 * std::numbers::pi / (0.4 * tempo);
  b_ = std::numbers::sqrt2 * w_;
  c_ = w_ * w_;
}

void AMidiRealtimeConsumer::OnClock(PmTimestamp time) {
  switch (state_) {
    // The first clock after a song position only returns to the state it came from, without
    // starting anything.
    case kPositioned:
      state_ = kStopped;
      return;
    case kPendingPositioned:
      state_ = kStartPending;
      return;
    case kStartPending: {
      double period = 0.0;
      ComputeCoefficients(period);
      // This clock's time stamp is not used: the loop is seeded from the grid start, with e2_ at
      // the nominal period and t1_ one period ahead, and Restart then moves the grid to now and
      // rereads the engine's tempo.
      const double t = t_.load(std::memory_order_relaxed);
      t0_ = t;
      e2_ = period;
      t1_ = t + period;
      Restart();
      state_ = kRunning;
      PostClockStarted();
      return;
    }
    case kRunning: {
      // A negative time stamp counts as absent, and PortTime's clock now is used instead.
      const auto s = static_cast<double>(time >= 0 ? time : AMidiSystem::Time());
      double period = 0.0;
      ComputeCoefficients(period);
      const double t = t_.load(std::memory_order_relaxed) + period;
      t_.store(t, std::memory_order_relaxed);
      // e is how late (positive) or early the clock arrives against the grid, after the grid has
      // advanced one nominal period.
      const double e = s - t;
      t0_ = t1_;
      // t1_ is the predicted time of the next clock and e2_ the filtered period. At 120 BPM a
      // clock 1 ms late moves t1_ by e2_ + 0.185 ms and adds 0.017 ms to e2_.
      t1_ = t1_ + b_ * e + e2_;
      e2_ = e2_ + c_ * e;
      // The tempo comes from the filtered period t1_ − t0_: 20.83 ms per clock gives 60000 / (24 ×
      // 20.83) ≈ 120 BPM.
      const double tempo = kMsPerMinute / (kClocksPerQuarter * (t1_ - t0_));
      // Two clocks at one time make the period 0 and the tempo infinite: neither is a tempo.
      if (std::isfinite(tempo) && tempo > 1.0) {
        tempo_.store(static_cast<float>(tempo), std::memory_order_relaxed);
        PostTempo(static_cast<float>(tempo));
      }
      return;
    }
    default:
      return;
  }
}
