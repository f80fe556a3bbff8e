// The engine's built-in clock: bars and beats of one time signature at a given resolution.
//
// A member of the engine object for its whole life. A new signature or resolution is held as
// pending and takes effect from a bar line, so a bar in progress keeps its length; while the
// clock is stopped a new beat unit applies at once. Every field is an atomic word: the
// firmware thread may set while the audio thread ticks (the clock takes no lock).
#pragma once

#include <atomic>

#include "engine/audio/AEngineClock.h"

class AEngineMetronome : public AEngineClock {
 public:
  static constexpr int kDefaultTicksPerQuarter = 96;

  AEngineMetronome(int beatsPerBar, int beatUnit);

  void Start(bool allowSignatureChange) override;
  bool IsSignatureChangeAllowed() const override;
  void Stop() override;
  int Tick() override;
  void SetTickPosition(int tick) override;
  void SetBeatsPerBar(int beatsPerBar) override;
  int GetBeatsPerBar() const override;
  void SetBeatUnit(int unitIndex) override;
  int GetBeatUnit() const override;
  int GetTicksPerBeat() const override;
  void SetTicksPerQuarter(int ticksPerQuarter) override;
  int GetTicksPerQuarter() const override;
  int GetCountInState() const override;
  void SetCountInBars(int bars) override;

  // Where the clock stands: beat of the bar (1-based) and ticks to the next beat boundary.
  int GetBeat() const { return beat_.load(); }
  int GetTicksLeft() const { return ticksLeft_.load(); }

  // Ticks of one beat for a resolution and beat unit, as the clock computes them (at least 1).
  static int TicksPerBeatFor(int ticksPerQuarter, int unitIndex);

 private:
  bool AcceptsSignatureChange() const;
  void ApplyPending();
  void Recompute();
  int SubdivisionCode(int ticksLeft) const;

  std::atomic<int> beatsPerBar_{0};
  std::atomic<int> beatUnit_{0};
  std::atomic<int> ticksPerBeat_{1};
  std::atomic<int> pendingBeatsPerBar_{0};
  std::atomic<int> pendingBeatUnit_{0};
  std::atomic<int> running_{0};
  std::atomic<int> position_{0};
  std::atomic<int> beat_{1};
  std::atomic<int> ticksLeft_{1};
  std::atomic<int> countInTicks_{0};
  std::atomic<int> ticksPlayed_{0};
  std::atomic<bool> signatureChangeAllowed_{false};
  std::atomic<int> ticksPerQuarter_{kDefaultTicksPerQuarter};
  std::atomic<bool> dirty_{true};
};
