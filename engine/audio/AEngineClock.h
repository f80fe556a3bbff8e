// The engine's musical clock: counts ticks into beats and bars and answers each tick with a code.
//
// The engine advances the clock once per sequencer tick on the audio thread (inside its hold
// of the engine lock); the firmware starts, stops, positions and re-signs it through the
// engine facade on its own thread. Implementations therefore keep every field safe to write
// from one thread while the other ticks.
//
// Tick codes: 1 .. beats per bar when the tick reaches the start of that beat, otherwise the
// finest grid the position lies on: 0 eighths, -1 eighth triplets, -2 sixteenths, -3 sixteenth
// triplets, -4 thirty-seconds, -5 thirty-second triplets, -6 sixty-fourths, -7 none. A coarser
// grid has the higher code, so callers pick clicks or events with one comparison.
#pragma once

class AEngineClock {
 public:
  // The code of a tick that lies on no subdivision the clock knows.
  static constexpr int kNoSubdivision = -7;
  // Beat units are indexes into the note values whole .. sixty-fourth (kQuarterNoteUnit = quarter).
  static constexpr int kBeatUnitCount = 7;
  static constexpr int kQuarterNoteUnit = 2;

  AEngineClock() = default;
  AEngineClock(const AEngineClock&) = delete;
  AEngineClock& operator=(const AEngineClock&) = delete;
  virtual ~AEngineClock() = default;

  virtual void Start(bool allowSignatureChange) = 0;
  virtual bool IsSignatureChangeAllowed() const = 0;
  virtual void Stop() = 0;
  // Advances one tick and returns its code (see above).
  virtual int Tick() = 0;
  // Places the clock at a tick counted from 1 (0 and 1 both mean the very start).
  virtual void SetTickPosition(int tick) = 0;
  virtual void SetBeatsPerBar(int beatsPerBar) = 0;
  virtual int GetBeatsPerBar() const = 0;
  virtual void SetBeatUnit(int unitIndex) = 0;
  virtual int GetBeatUnit() const = 0;
  virtual int GetTicksPerBeat() const = 0;
  virtual void SetTicksPerQuarter(int ticksPerQuarter) = 0;
  virtual int GetTicksPerQuarter() const = 0;
  // -1 while two or more count-in ticks remain, 0 on the last one, afterwards the ticks played.
  virtual int GetCountInState() const = 0;
  virtual void SetCountInBars(int bars) = 0;
};
