// The MIDI clock follower: its state machine and its delay-locked loop.
#include "core/firmware/AMidiRealtimeConsumer.h"

#include <cmath>
#include <numbers>

#include "core/AMessage.h"
#include "core/AMidiSystem.h"
#include "core/firmware/AFirmware.h"

namespace {

// The status byte is compared with the low byte of the packed message. These are the standard MIDI
// system realtime and song-position status values.
constexpr std::uint32_t kSongPosition = 0xF2;
constexpr std::uint32_t kClock = 0xF8;
constexpr std::uint32_t kStart = 0xFA;
constexpr std::uint32_t kContinue = 0xFB;
constexpr std::uint32_t kStop = 0xFC;
constexpr int kClocksPerQuarter = 24;
constexpr int kClocksPerSixteenth = 6;
constexpr float kMsPerMinute = 60000.0f;

// This is the engine's tempo when the link is connected. Otherwise it is the given value, which
// Restart passes as the tempo already held, so an unconnected link keeps the current estimate.
float EngineTempo(float otherwise) {
  const AFirmwareLinks& links = AFirmware::Instance().Links();
  return links.getBpm ? links.getBpm() : otherwise;
}

// This is the engine resolution used to turn song positions into ticks, or 96 when no link is set.
int EngineTicksPerQuarter() {
  const AFirmwareLinks& links = AFirmware::Instance().Links();
  return links.getTicksPerQuarter ? links.getTicksPerQuarter() : 96;
}

// Realtime events go through the firmware's realtime path. When the firmware does not accept one,
// its payload is freed here.
void Offer(const AFirmwareEvent& event) {
  if (!AFirmware::Instance().SendRealtimeEvent(event)) AFirmwareEvent::FreePayload(event);
}

}  // namespace

void AMidiRealtimeConsumer::Register() {
  state_ = kStopped;
  enabled_.store(false, std::memory_order_release);
}

// Restart runs only when the consumer goes from off to on, and before the flag is published. The
// first clock that ConsumeMidiEvent accepts therefore finds a fresh time and tempo.
void AMidiRealtimeConsumer::SetEnabled(bool enabled) {
  if (enabled && !IsEnabled()) Restart();
  enabled_.store(enabled, std::memory_order_release);
}

// Reseeds the loop. t_ becomes the current MIDI time and tempo_ the engine's tempo, so the next
// period is derived from that tempo.
void AMidiRealtimeConsumer::Restart() {
  t_.store(static_cast<float>(AMidiSystem::Time()), std::memory_order_relaxed);
  tempo_.store(EngineTempo(tempo_.load(std::memory_order_relaxed)), std::memory_order_relaxed);
}

void AMidiRealtimeConsumer::ConsumeMidiEvent(const PmEvent* event) {
  if (event == nullptr || !IsEnabled()) return;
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

// Start is posted as a rewind plus a realtime play request. The next clock then moves
// kStartPending to kRunning. A repeated Start while running does nothing.
void AMidiRealtimeConsumer::OnStart() {
  if (state_ == kRunning) return;
  state_ = kStartPending;
  AFirmware::Instance().PostEvent(AFirmwareEvent{kEventBackToStart});
  Offer(AFirmwareEvent{kEventPlay});
}

// Continue plays from the current place without the rewind. It reseeds the loop at once.
void AMidiRealtimeConsumer::OnContinue() {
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

// A song position is ignored while running. From stopped it goes to kPositioned, otherwise to
// kPendingPositioned, so the next clock is swallowed.
void AMidiRealtimeConsumer::OnSongPosition(const PmEvent& event) {
  const int state = state_;
  if (state == kRunning) return;
  state_ = state == kStopped ? kPositioned : kPendingPositioned;
  const auto message = static_cast<std::uint32_t>(event.message);
  // The 14-bit value is the second data byte times 128 plus the first. Example: second byte 1 and
  // first byte 0 give 128 sixteenths, which at 96 ticks per quarter is 96 x 128 x 6 / 24 = 3072
  // ticks.
  const auto sixteenths = static_cast<float>(((message >> 16) & 0x7F) * 128 + ((message >> 8) & 0x7F));
  // A song position counts sixteenth notes of 6 clocks; a quarter note has 24.
  SendPosition(static_cast<float>(EngineTicksPerQuarter()) * sixteenths * kClocksPerSixteenth /
               kClocksPerQuarter);
}

// Example: 120 bpm gives a period of 60000 / (120 x 24) ≈ 20.83 ms and w_ = 2π / 48 ≈ 0.131. b_ =
// √2·w_ and c_ = w_² are the two gains of a second-order loop.
void AMidiRealtimeConsumer::ComputeCoefficients(float& period) {
  const float tempo = tempo_.load(std::memory_order_relaxed);
  period = kMsPerMinute / (tempo * kClocksPerQuarter);
  w_ = static_cast<float>(2.0 * std::numbers::pi / (0.4 * tempo));
  b_ = 1.4142135f * w_;
  c_ = w_ * w_;
}

// Both positioned states swallow exactly one clock and fall back to the state they came from.
void AMidiRealtimeConsumer::OnClock(PmTimestamp time) {
  switch (state_) {
    case kPositioned:
      state_ = kStopped;
      return;
    case kPendingPositioned:
      state_ = kStartPending;
      return;
    // On the first clock after a start, the loop takes one nominal period as its interval estimate
    // e2_ and predicts the next clock at t + period. Restart then takes the current time as the
    // phase reference.
    case kStartPending: {
      float period = 0.0f;
      ComputeCoefficients(period);
      const float t = t_.load(std::memory_order_relaxed);
      t0_ = t;
      e2_ = period;
      t1_ = t + period;
      Restart();
      state_ = kRunning;
      PostClockStarted();
      return;
    }
    case kRunning: {
      // A negative timestamp means none was given, so the current MIDI time is used instead.
      const float s = static_cast<float>(time >= 0 ? time : AMidiSystem::Time());
      float period = 0.0f;
      ComputeCoefficients(period);
      const float t = t_.load(std::memory_order_relaxed) + period;
      t_.store(t, std::memory_order_relaxed);
      // e is how far the clock came from its predicted time. t1_ moves on by b_·e plus the
      // interval estimate, and e2_ is corrected by c_·e.
      const float e = s - t;
      t0_ = t1_;
      t1_ = t1_ + b_ * e + e2_;
      e2_ = e2_ + c_ * e;
      // Tempo is derived from the filtered interval t1_ − t0_; for example, 20.83 ms per clock
      // gives about 120 bpm. A NaN or a tempo of 1 or below is neither stored nor posted.
      const double tempo = 60000.0 / (24.0 * (static_cast<double>(t1_) - static_cast<double>(t0_)));
      if (!std::isnan(tempo) && tempo > 1.0) {
        tempo_.store(static_cast<float>(tempo), std::memory_order_relaxed);
        PostTempo(static_cast<float>(tempo));
      }
      return;
    }
    default:
      return;
  }
}
