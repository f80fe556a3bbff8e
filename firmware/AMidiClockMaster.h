// The MIDI clock master: while the setting MidiClockOut is on, a thread of its own sends timing
// clock (0xF8) to every open MIDI output 24 times per quarter note at the engine's tempo, and the
// transport sends Start, Stop, Continue and Song Position Pointer around playback.
//
// Design note
// - The thread hands each clock to PortMidi one interval ahead, stamped with the time it is due,
//   and sleeps to an exact grid of targets: a late wake-up shortens the next wait by its lateness.
//   A tempo or resolution change takes effect from the next clock. The wait sleeps in steps of at
//   most 20 ms and yields for the last 2 ms, so a stop request is seen within 20 ms.
// - Every message goes only while the setting is on (tested at each send); a running thread keeps
//   its timing while it is off. The clock skips its turn while the MIDI devices change (the
//   output's ports are closed then anyway).
// - Start, Stop and Song Position go at once from the firmware thread; Continue follows its Song
//   Position about a millisecond later from the timer thread (AContinueHelper), or at once when
//   there is no timer.
// - SetRunning comes from the firmware and GUI threads.
#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <mutex>

#include "core/APortTimeService.h"

class AMidiClockMaster : public juce::Thread {
 public:
  static constexpr const char* kThreadName = "AMidiClockMaster";
  static constexpr int kClocksPerQuarter = 24;
  static constexpr int kLongestSleepMs = 20;
  static constexpr int kSpinMs = 2;

  AMidiClockMaster();
  // Stops the thread and drops a Continue still waiting for its tick (the timer service, which
  // would have run it, goes next at shut-down).
  ~AMidiClockMaster() override;

  // Starts the thread (below normal priority) or stops it and waits for its end.
  void SetRunning(bool running);
  bool IsRunning() const { return running_; }
  // The clocks the thread has timed since it was made, whether or not they were sent.
  long GetClockTurns() const { return turns_; }

  // Milliseconds between two clocks: (ticks per quarter / 24) ticks at the engine's tempo.
  static double ClockIntervalMs();
  static void SendStart();
  static void SendStop();
  // The position of the tick as whole quarter notes in sixteenths (the rest of a quarter note is
  // dropped); a negative tick counts as 0.
  static void SendSongPosition(int tick);
  // The song position, then Continue on the next timer tick.
  static void SendContinue(int tick);

  void run() override;
  // Waits until the high-resolution millisecond counter reaches the target and returns its
  // reading; returns early (0 when asked before the wait began) when the thread is asked to exit.
  double WaitUntil(double targetMs);

 private:
  std::mutex runMutex_;
  std::atomic<bool> running_{false};
  std::atomic<long> turns_{0};
};

// Sends MIDI Continue on its first timer tick, then deletes itself. While the MIDI output or the
// MIDI system is busy it tries again on the next tick. The helpers still waiting are known, so
// that shut-down can delete them when no tick will come.
class AContinueHelper : public APortTimeClient {
 public:
  AContinueHelper();
  ~AContinueHelper() override;
  void OnTimer(double timeStampMs) override;
  // Deletes every helper still waiting, unsent. Not on the timer thread.
  static void DropPending();
};
