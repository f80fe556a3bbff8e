// Bar and beat arithmetic, the engine-beat path and the clock's messages.
#include "documents/ABeatClock.h"

#include <algorithm>
#include <climits>

#include "core/AMessage.h"
#include "core/AMessageId.h"
#include "engine/audio/CoreFacade.h"
#include "engine/audio/Engine.h"

namespace {

// These class-wide values are each atomic but are not updated together. A reader may see a new
// ticksPerQuarter before ticksPerBeat follows it.
std::atomic<int> ticksPerQuarter{ABeatClock::kDefaultTicksPerQuarter};
std::atomic<int> ticksPerBeat{ABeatClock::kDefaultTicksPerQuarter};
std::atomic<int> beatsPerBar{ABeatClock::kDefaultBeatsPerBar};
std::atomic<int> beatUnitExponent{ABeatClock::kDefaultBeatUnitExponent};

// The constructor sets this, and the destructor clears it only while it still points at that
// clock.
std::atomic<ABeatClock*> instance{nullptr};

constexpr int kQuarterNotesPerWhole = 4;

// Positions are computed wide and saturated, so absurd bars never overflow.
int Saturate(std::int64_t ticks) {
  return static_cast<int>(std::clamp<std::int64_t>(ticks, INT_MIN, INT_MAX));
}

// This is computed in 64 bits; for example, 4 beats of 96 ticks give 384.
std::int64_t BarLength() { return std::int64_t{beatsPerBar.load()} * ticksPerBeat.load(); }

// Bar b >= 1 starts at (b - 1) bars; a count-in bar b < 0 starts b bars before tick 0.
std::int64_t BarStart(std::int64_t bar) { return (bar >= 1 ? bar - 1 : bar) * BarLength(); }

// Example at 4/4 and 96 ticks per beat: bar 2, beat 3 gives 384 + 2 x 96 = 576, and count-in bar
// −1, beat 1 gives −384.
int TickOf(std::int64_t bar, std::int64_t beat) {
  return Saturate(BarStart(bar) + (beat - 1) * ticksPerBeat.load());
}

}  // namespace

ABeatClock::ABeatClock() : position_(Pack(1, 1)) {
  instance.store(this);
  ANotificationCenter::AddListener(kMessageBeatsPerBar, this);
  ANotificationCenter::AddListener(kMessageBeatUnit, this);
  ANotificationCenter::AddListener(kMessageEngineTick, this);
}

ABeatClock::~ABeatClock() {
  // First of all: no broadcast may reach this clock once its destruction has begun.
  ANotificationCenter::RemoveListenerEverywhere(this);
  ABeatClock* self = this;
  // The compare-exchange leaves a newer clock registered if one replaced this one.
  instance.compare_exchange_strong(self, nullptr);
}

ABeatClock* ABeatClock::Instance() { return instance.load(); }

int ABeatClock::GetTicksPerQuarter() { return ticksPerQuarter.load(); }

int ABeatClock::GetTicksPerBeat() { return ticksPerBeat.load(); }

int ABeatClock::GetBeatsPerBar() { return beatsPerBar.load(); }

int ABeatClock::GetBeatUnitExponent() { return beatUnitExponent.load(); }

void ABeatClock::SetTicksPerQuarter(int ppq) {
  ppq = std::max(1, ppq);
  ticksPerQuarter.store(ppq);
  // Ticks per beat are recomputed from the new resolution and the held exponent; for example, ppq
  // 96 with exponent 3 (eighths) gives 48.
  ticksPerBeat.store(std::max(1, TicksPerBeatFor(beatUnitExponent.load(), ppq)));
  // The engine's clock counts the same ticks. A resolution alone never builds an engine (the
  // facade would make one on first use): a later engine takes the pattern's resolution when
  // the pattern publishes it again.
  if (SoundCore::Engine::InstanceIfAny() != nullptr) Core::SetTicksPerQuarter(ppq);
}

void ABeatClock::SetBeatUnitExponent(int exponent) {
  exponent = std::clamp(exponent, 0, kMaxBeatUnitExponent);
  beatUnitExponent.store(exponent);
  ticksPerBeat.store(std::max(1, TicksPerBeatFor(exponent, ticksPerQuarter.load())));
}

void ABeatClock::SetBeatsPerBar(int beats) {
  // A bar of no beats would make every position divide by zero.
  beatsPerBar.store(std::max(1, beats));
}

int ABeatClock::TicksPerBeatFor(int exponent, int ppq) {
  const unsigned quarters = static_cast<unsigned>(ppq) * kQuarterNotesPerWhole;
  // Example with ppq 96: exponent 0 gives 384, exponent 2 gives 96 and exponent 6 gives 6.
  return static_cast<int>(quarters >> std::clamp(exponent, 0, kMaxBeatUnitExponent));
}

int ABeatClock::TicksForBars(int bars, const ATimeSignature& signature, int ppq) {
  return Saturate(std::int64_t{signature.GetBeatsPerBar()} *
                  TicksPerBeatFor(signature.GetBeatUnitPower(), ppq) * bars);
}

// Division truncates toward zero. At 4/4 and 96, ticks 576 give bar 2, beat 3, and ticks −384 give
// bars −1 and beats 0, so bar −1, beat 1.
ABarBeatPosition ABeatClock::TicksToPosition(int ticks) {
  const std::int64_t beat = ticksPerBeat.load();
  const std::int64_t bars = ticks / BarLength();
  const std::int64_t beats = ticks / beat - bars * beatsPerBar.load();
  ABarBeatPosition p;
  p.bar = static_cast<int>(bars >= 0 ? bars + 1 : bars);
  p.beat = static_cast<int>(beats >= 0 ? beats + 1 : beats);
  p.tick = static_cast<int>(ticks % beat);
  return p;
}

std::uint64_t ABeatClock::Pack(int bar, int beat) {
  // Each half holds raw 32 bits so that negative bars survive, and BarOf and BeatOf cast them back
  // to signed.
  return (std::uint64_t{static_cast<std::uint32_t>(bar)} << 32) | static_cast<std::uint32_t>(beat);
}

int ABeatClock::BarOf(std::uint64_t packed) { return static_cast<std::int32_t>(packed >> 32); }

int ABeatClock::BeatOf(std::uint64_t packed) { return static_cast<std::int32_t>(packed & 0xFFFFFFFFu); }

void ABeatClock::AdvanceBeat(int beat, bool fromEngine) {
  if (beat <= 0) return;
  // A beat not from the engine is only announced; the held position stays.
  if (!fromEngine) {
    ANotificationCenter::Broadcast(kMessageBeat, new AIntMessage(beat));
    return;
  }
  // The loop makes bar and beat change as one atomic value. A failed exchange refreshes held, and
  // the bar is recomputed from it.
  std::uint64_t held = position_.load();
  std::uint64_t next;
  do {
    int bar = BarOf(held);
    // A repeated beat 1 does not advance the bar, and a bar already at INT_MAX stays there.
    if (beat == 1 && BeatOf(held) != 1 && bar < INT_MAX) {
      ++bar;
      if (bar == 0) bar = 1;  // count-in bar -1 is followed by bar 1
    }
    next = Pack(bar, beat);
  } while (!position_.compare_exchange_weak(held, next));
}

ABarBeatPosition ABeatClock::GetPosition() const {
  const std::uint64_t held = position_.load();
  return {BarOf(held), BeatOf(held), 0};
}

int ABeatClock::GetTickPosition() const {
  const std::uint64_t held = position_.load();
  if (BarOf(held) < 1) return 0;
  return TickOf(BarOf(held), BeatOf(held));
}

bool ABeatClock::IsInPreRoll() const { return BarOf(position_.load()) < 0; }

void ABeatClock::Reset() { position_.store(Pack(1, 1)); }

void ABeatClock::SetPreRollBars(int bars) { position_.store(bars <= 0 ? Pack(1, 1) : Pack(-bars, 1)); }

void ABeatClock::SetTickPosition(int ticks) {
  const ABarBeatPosition p = TicksToPosition(ticks);
  position_.store(Pack(p.bar, p.beat));
}

int ABeatClock::NextBarTick() const {
  const std::int64_t bar = BarOf(position_.load());
  // From count-in bar −1 the result is bar 1 at tick 0. Otherwise it is the next bar; for example,
  // from bar −3 it is −768.
  return Saturate(BarStart(bar == -1 ? 1 : bar + 1));
}

int ABeatClock::PreviousBarTick(int minBar) const {
  const std::uint64_t held = position_.load();
  const std::int64_t bar = BarOf(held);
  if (BeatOf(held) != 1) return Saturate(BarStart(bar));
  std::int64_t target = std::max<std::int64_t>(bar - 1, minBar);
  // Bar 0 is never held. Example: from bar 1, beat 1 with minBar −2, the target 0 becomes −1,
  // giving −384.
  if (target == 0) target = minBar == 0 ? 1 : -1;
  return Saturate(BarStart(target));
}

int ABeatClock::NextBeatTick(int limitBar) const {
  const std::uint64_t held = position_.load();
  const std::int64_t bar = BarOf(held);
  const std::int64_t beat = BeatOf(held);
  if (bar == limitBar) return TickOf(bar, beat);
  if (beat + 1 > beatsPerBar.load()) return TickOf(bar + 1, 1);
  return TickOf(bar, beat + 1);
}

int ABeatClock::PreviousBeatTick() const {
  const std::uint64_t held = position_.load();
  const std::int64_t bar = BarOf(held);
  const std::int64_t beat = BeatOf(held);
  if (beat >= 2) return TickOf(bar, beat - 1);
  // From beat 1 of bar 1 or of any count-in bar, the result is tick 0.
  if (bar <= 1) return TickOf(1, 1);
  return TickOf(bar - 1, beatsPerBar.load());
}

void ABeatClock::HandleMessage(const ANotification& notification) {
  switch (notification.messageId) {
    case kMessageEngineTick: {
      const int beat = notification.envelope.GetMessageAs<AIntMessage>().GetValue();
      // A positive engine beat takes AdvanceBeat's non-engine path and goes out as message 2300.
      if (beat > 0) AdvanceBeat(beat, false);
      break;
    }
    case kMessageBeatsPerBar:
      SetBeatsPerBar(notification.envelope.GetMessageAs<AIntMessage>().GetValue());
      break;
    case kMessageBeatUnit:
      SetBeatUnitExponent(notification.envelope.GetMessageAs<AIntMessage>().GetValue());
      break;
    default:
      break;
  }
}

double TickDurationMs(float bpm) {
  constexpr double kMsPerMinute = 60000.0;
  // Example: 96 ticks per beat at 120 bpm gives 60000 / 11520 ≈ 5.21 ms.
  return kMsPerMinute / (static_cast<double>(ABeatClock::GetTicksPerBeat()) * bpm);
}
