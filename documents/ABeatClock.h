// The bar and beat clock: the process-wide timing values and the song position as a bar and a beat.
//
// Design note
// - Timing values (ticks per quarter note, ticks per beat, beats per bar, beat-unit exponent) are
//   class-wide: patterns publish them (messages 2005 and 2006, SetTicksPerQuarter) and every timed
//   part reads them. The one instance holds the position: bar (1-based; -n..-1 are count-in bars
//   before bar 1; 0 is never held) and beat (1-based within the bar).
// - The firmware makes the one instance at start-up (Instance() reaches it) and deletes it at
//   shut-down; it subscribes to 2005, 2006 and 2400 for its lifetime.
// - Threads: the transport advances the position from the engine's audio thread
//   (AdvanceBeat(beat, true)); engine beats arrive as message 2400 on the 1 ms timer thread and
//   leave as message 2300 (beat) on that thread; 2005 and 2006 arrive on the firmware thread.
//   The position is one atomic {bar, beat} pair and every value is atomic, so no thread ever
//   waits for another here, and 2300 is broadcast with no lock of the clock held: its listeners
//   may call back into the clock, or wait for a thread that does, without deadlock.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/ANotificationCenter.h"
#include "documents/ATimeSignature.h"

// A position in the song: bar and beat (1-based; negative bars count in) and the tick in the beat.
struct ABarBeatPosition {
  int bar = 1;
  int beat = 1;
  int tick = 0;
  friend bool operator==(const ABarBeatPosition&, const ABarBeatPosition&) = default;
};

class ABeatClock : public AListener {
 public:
  static constexpr int kDefaultTicksPerQuarter = 96;
  static constexpr int kDefaultBeatsPerBar = 4;
  static constexpr int kDefaultBeatUnitExponent = 2;  // quarter notes
  // Beat units from the whole note (0) to the sixty-fourth (6), as the engine's clock knows them.
  static constexpr int kMaxBeatUnitExponent = 6;

  // Bar 1, beat 1; subscribes to 2005, 2006 and 2400 and becomes Instance().
  ABeatClock();
  ABeatClock(const ABeatClock&) = delete;
  ABeatClock& operator=(const ABeatClock&) = delete;
  ~ABeatClock() override;

  // The clock the firmware made; null before start-up and after shut-down.
  static ABeatClock* Instance();

  // --- class-wide timing values ---
  static int GetTicksPerQuarter();
  static int GetTicksPerBeat();
  static int GetBeatsPerBar();
  static int GetBeatUnitExponent();
  // Ticks per beat follow, and the engine's clock when an engine exists. A value below 1 is
  // taken as 1 (a resolution of nothing would divide every position by zero).
  static void SetTicksPerQuarter(int ppq);
  // Ticks per beat follow. Brought into 0..6.
  static void SetBeatUnitExponent(int exponent);
  // At least 1. Message 2005 sets it; a song entry that becomes current while playing sets it
  // at once, ahead of its message.
  static void SetBeatsPerBar(int beats);
  // ppq x 4 / 2^exponent, integer division; the exponent is brought into 0..6.
  static int TicksPerBeatFor(int exponent, int ppq);
  // Ticks of that many bars of the signature at that resolution.
  static int TicksForBars(int bars, const ATimeSignature& signature, int ppq);
  // {bar, beat, tick} of a tick position at the current timing values; negative ticks fall in
  // the count-in bars, tick -(one bar) being bar -1, beat 1.
  static ABarBeatPosition TicksToPosition(int ticks);

  // --- the position ---
  // A beat of 0 or below does nothing. fromEngine (the transport on the audio thread): on beat 1
  // after any other beat the bar advances (from count-in bar -1 straight to bar 1), then the
  // beat is held. Otherwise the position stays and message 2300 carries the beat.
  void AdvanceBeat(int beat, bool fromEngine);
  // {bar, beat, 0}.
  ABarBeatPosition GetPosition() const;
  // 0 during the count-in, else the tick where the held beat starts.
  int GetTickPosition() const;
  bool IsInPreRoll() const;
  void Reset();
  // 0 gives bar 1 beat 1, n gives count-in bar -n beat 1; negative n is taken as 0.
  void SetPreRollBars(int bars);
  void SetTickPosition(int ticks);
  // The start of the next bar (after count-in bar -1 comes bar 1).
  int NextBarTick() const;
  // On beat 1 the start of the previous bar, not before minBar (bar 0 becomes 1 when minBar
  // is 0, else -1); on a later beat the start of the held bar.
  int PreviousBarTick(int minBar) const;
  // The tick of the held position when the bar is limitBar, else of the next beat.
  int NextBeatTick(int limitBar) const;
  // The previous beat; from beat 1 of bar 1 or earlier, the very start.
  int PreviousBeatTick() const;

  // 2400: engine beat above 0 -> 2300; 2005: beats per bar; 2006: beat-unit exponent.
  // A wrong message class in any of them throws AImplementationException.
  void HandleMessage(const ANotification& notification) override;

 private:
  static std::uint64_t Pack(int bar, int beat);
  static int BarOf(std::uint64_t packed);
  static int BeatOf(std::uint64_t packed);

  std::atomic<std::uint64_t> position_;
};

// Milliseconds of one engine tick at a tempo: 60000 / (ticks per beat x bpm).
double TickDurationMs(float bpm);
