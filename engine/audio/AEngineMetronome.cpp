// The engine's built-in clock: bar and beat counting, pending signatures, count-in.
#include "engine/audio/AEngineMetronome.h"

#include <algorithm>
#include <array>

namespace {

// Quarter notes per beat for each beat unit: whole, half, quarter ... sixty-fourth note.
constexpr std::array<float, AEngineClock::kBeatUnitCount> kQuarterNotesPerBeat = {4.0f,  2.0f,   1.0f,   0.5f,
                                                                                   0.25f, 0.125f, 0.0625f};

// The subdivisions of a quarter note tested for a tick, coarsest first; the n-th gives code -n.
constexpr std::array<int, 7> kSubdivisionsOfQuarter = {2, 3, 4, 6, 8, 12, 16};

}  // namespace

int AEngineMetronome::TicksPerBeatFor(int ticksPerQuarter, int unitIndex) {
  // A unit outside the table would read past it; the nearest note value is the sane reading.
  const int unit = std::clamp(unitIndex, 0, kBeatUnitCount - 1);
  const int ticks = static_cast<int>(static_cast<float>(ticksPerQuarter) * kQuarterNotesPerBeat[unit]);
  // Every position computation divides by it: a resolution too coarse for the unit still
  // gives one tick per beat instead of a division by zero.
  return std::max(ticks, 1);
}

AEngineMetronome::AEngineMetronome(int beatsPerBar, int beatUnit)
    : pendingBeatsPerBar_(beatsPerBar), pendingBeatUnit_(beatUnit) {
  ApplyPending();
  Recompute();
}

void AEngineMetronome::Start(bool allowSignatureChange) {
  signatureChangeAllowed_ = allowSignatureChange;
  running_ = 1;
}

bool AEngineMetronome::IsSignatureChangeAllowed() const { return signatureChangeAllowed_; }

void AEngineMetronome::Stop() { running_ = 0; }

bool AEngineMetronome::AcceptsSignatureChange() const {
  return running_.load() == 0 || signatureChangeAllowed_.load();
}

void AEngineMetronome::SetBeatsPerBar(int beatsPerBar) {
  if (!AcceptsSignatureChange()) return;
  pendingBeatsPerBar_ = beatsPerBar;
  dirty_.store(true, std::memory_order_release);
}

void AEngineMetronome::SetBeatUnit(int unitIndex) {
  if (!AcceptsSignatureChange()) return;
  pendingBeatUnit_ = unitIndex;
  dirty_.store(true, std::memory_order_release);
  if (running_.load() == 0) ApplyPending();
}

void AEngineMetronome::SetTicksPerQuarter(int ticksPerQuarter) {
  ticksPerQuarter_ = ticksPerQuarter;
  dirty_.store(true, std::memory_order_release);
}

int AEngineMetronome::GetBeatsPerBar() const { return pendingBeatsPerBar_; }
int AEngineMetronome::GetBeatUnit() const { return pendingBeatUnit_; }
int AEngineMetronome::GetTicksPerBeat() const { return ticksPerBeat_; }
int AEngineMetronome::GetTicksPerQuarter() const { return ticksPerQuarter_; }

void AEngineMetronome::ApplyPending() {
  if (!dirty_.exchange(false, std::memory_order_acquire)) return;
  // A bar needs at least one beat: every bar computation divides by its length.
  beatsPerBar_ = std::max(pendingBeatsPerBar_.load(), 1);
  beatUnit_ = pendingBeatUnit_.load();
  const int ticksPerBeat = TicksPerBeatFor(ticksPerQuarter_, beatUnit_);
  ticksPerBeat_ = ticksPerBeat;
  ticksLeft_ = ticksPerBeat;
}

void AEngineMetronome::Recompute() {
  const int p = position_;
  const int ticksPerBeat = ticksPerBeat_;
  const int beatsPerBar = beatsPerBar_;
  const int bar = p / (ticksPerBeat * beatsPerBar);
  beat_ = p / ticksPerBeat - bar * beatsPerBar + 1;
  const int r = p % ticksPerBeat;
  ticksLeft_ = r != 0 ? ticksPerBeat - r : ticksPerBeat;
  ticksPlayed_ = p;
}

void AEngineMetronome::SetTickPosition(int tick) {
  // Callers count ticks from 1; the clock counts from 0.
  position_ = tick >= 1 ? tick - 1 : tick;
  Recompute();
}

void AEngineMetronome::SetCountInBars(int bars) {
  // The count-in starts at a bar line, where a pending signature or resolution takes effect:
  // its length is that of the bars the clock will run, not of the ones it ran last.
  const int beatsPerBar = std::max(pendingBeatsPerBar_.load(), 1);
  countInTicks_ = bars * beatsPerBar * TicksPerBeatFor(ticksPerQuarter_, pendingBeatUnit_);
}

int AEngineMetronome::GetCountInState() const {
  const int countIn = countInTicks_;
  if (countIn >= 2) return -1;
  if (countIn == 1) return 0;
  return std::max(ticksPlayed_.load(), 0);
}

int AEngineMetronome::SubdivisionCode(int ticksLeft) const {
  const int ticksPerQuarter = ticksPerQuarter_;
  for (std::size_t i = 0; i < kSubdivisionsOfQuarter.size(); ++i) {
    const int gridTicks = ticksPerQuarter / kSubdivisionsOfQuarter[i];
    // A resolution finer than the grid cannot land on it (and must not divide by zero).
    if (gridTicks != 0 && ticksLeft % gridTicks == 0) return -static_cast<int>(i);
  }
  return kNoSubdivision;
}

int AEngineMetronome::Tick() {
  // New signatures and resolutions start at a bar line, never inside a bar.
  if (ticksLeft_ == ticksPerBeat_ && beat_ == 1 && dirty_.load(std::memory_order_acquire)) ApplyPending();

  int code;
  const int ticksLeft = ticksLeft_ - 1;
  if (ticksLeft <= 0) {
    const int next = beat_ + 1;
    beat_ = next > beatsPerBar_ ? 1 : next;
    ticksLeft_ = ticksPerBeat_.load();
    code = beat_;
  } else {
    ticksLeft_ = ticksLeft;
    code = SubdivisionCode(ticksLeft);
  }

  if (countInTicks_ <= 0) {
    ++ticksPlayed_;
  } else {
    --countInTicks_;
  }
  return code;
}
