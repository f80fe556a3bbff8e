// What the transport plays: a pattern or a song, seen through the operations the transport needs.
//
// Design note. The transport calls the medium from the audio thread for every engine tick
// (Tick) and beat (GetSegmentLengthTicks, ShouldStopAtEnd, SetEndReached), from the 1 ms timer
// thread for the end of the medium (IsAtEnd, GetLengthTicks) and from the firmware thread for
// everything else. The base keeps the tempo factor, the click mode and the end flag; they are
// atomic words because those threads read them.
#pragma once

#include <atomic>

class ATransportMedia {
 public:
  // Click modes.
  static constexpr int kClickOff = 0;
  static constexpr int kClickWhileArmed = 1;
  static constexpr int kClickAlways = 2;

  ATransportMedia() = default;
  ATransportMedia(const ATransportMedia& other);
  ATransportMedia& operator=(const ATransportMedia& other);
  virtual ~ATransportMedia() = default;

  // Handles the medium at position (ticks within the medium). range comes in as the ticks to
  // the next beat and goes out as the ticks the medium covered from position (0 when nothing is
  // due there); what it schedules starts at engine tick scheduleTick. Derived classes that
  // override it bring the three-argument form back with `using ATransportMedia::Tick;`.
  virtual void Tick(int position, int& range, int scheduleTick, bool noQuantize) = 0;
  // Silences what the medium started.
  virtual void AllNotesOff() = 0;
  virtual int GetLengthBars(bool useCache) = 0;
  virtual int GetLengthTicks(bool useCache) = 0;
  // Ticks of the part that plays now (a pattern: its length; a song: the current entry's).
  virtual int GetSegmentLengthTicks(bool useCache) = 0;
  virtual int GetTicksPerBeat(bool useCache) = 0;
  // The medium's own play position.
  virtual int GetPositionTicks() = 0;
  // Back to the medium's start.
  virtual void Rewind() = 0;
  // Count-in bars when recording.
  virtual int GetPreRollBars() = 0;
  // True when playing must stop at the end instead of looping.
  virtual bool ShouldStopAtEnd() = 0;
  // Told when the clock passed the end of the segment.
  virtual void SetEndReached(bool reached) = 0;
  virtual int GetStepTicks() = 0;
  virtual bool IsAtEnd();
  virtual void SetTempoFactor(float factor);
  // 0..1.
  virtual double GetClickVolume();

  // Slot 1 without noQuantize.
  void Tick(int position, int& range, int scheduleTick) { Tick(position, range, scheduleTick, false); }
  // Stores the mode and broadcasts message 2303 with it.
  void SetClickMode(int mode);
  int GetClickMode() const { return clickMode_.load(); }
  float GetTempoFactor() const { return tempoFactor_.load(); }
  // The end flag goes down (the tick is not used).
  void ClearEndReached(int tick);

 protected:
  std::atomic<float> tempoFactor_{1.0f};
  std::atomic<int> clickMode_{kClickWhileArmed};
  std::atomic<bool> endReached_{false};
};
