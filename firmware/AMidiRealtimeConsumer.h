// The MIDI clock follower: incoming Start, Continue, Stop and Song Position become transport
// events, and the timing clock (24 per quarter note) drives a second-order delay-locked loop whose
// filtered clock period gives the tempo, posted after every clock.
//
// Design note
// - States: 0 stopped, 1 stopped with a song position, 2 start pending (the next clock starts the
//   run), 3 a song position while pending or positioned, 4 running (each clock updates the tempo).
// - The loop's bandwidth scales with the tempo: w = 2 pi / (0.4 T) per clock. Its error is
//   measured against a nominal clock grid that advances one nominal period per clock and starts at
//   the time the run starts. A tempo that is not a finite number or not above 1 BPM (two clocks with
//   the same time stamp) is neither posted nor kept.
// - Runs on the timer thread (the MIDI input calls it); SetEnabled comes from the firmware or GUI
//   thread and writes the start values before the flag. While disabled every message is ignored
//   and the state kept. Payloads come from the payload pool.
#pragma once

#include <atomic>

#include "firmware/AMidiInputConsumer.h"

class AMidiRealtimeConsumer : public AMidiInputConsumer {
 public:
  enum State { kStopped = 0, kPositioned = 1, kStartPending = 2, kPendingPositioned = 3, kRunning = 4 };
  static constexpr float kInitialTempo = 120.0f;

  AMidiRealtimeConsumer() = default;
  ~AMidiRealtimeConsumer() override = default;

  // State 0, disabled.
  void Register();
  // Switching on from off starts from PortTime's clock now and the engine's tempo.
  void SetEnabled(bool enabled);
  bool IsEnabled() const { return enabled_.load(std::memory_order_acquire); }
  int GetState() const { return state_; }
  float GetTempo() const { return tempo_; }

  void ConsumeMidiEvent(const PmEvent* event) override;

  // Offers event 8 with the position in ticks.
  void SendPosition(float ticks);
  // Offers event 17.
  void PostClockStarted();
  // Queues event 90 with the tempo.
  void PostTempo(float bpm);

 private:
  void OnSongPosition(const PmEvent& event);
  void OnClock(PmTimestamp time);
  void OnStart();
  void OnContinue();
  void OnStop();
  void Restart();
  void ComputeCoefficients(double& period);

  std::atomic<int> state_{kStopped};
  std::atomic<bool> enabled_{false};
  // Written by SetEnabled and by the timer thread.
  std::atomic<float> tempo_{kInitialTempo};
  // Times are PortTime milliseconds since the program started: tens of millions after a day, where
  // a float no longer holds a clock period to the millisecond. The loop keeps them in double.
  std::atomic<double> t_{0.0};
  // The loop, timer thread only.
  double t0_ = 0.0;
  double t1_ = 0.0;
  double e2_ = 0.0;
  double w_ = 0.0;
  double b_ = 0.0;
  double c_ = 0.0;
};
