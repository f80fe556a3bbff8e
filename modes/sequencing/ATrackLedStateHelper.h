// A one-shot timer per track light: some time after the selected track changed, the pattern
// controller shows that light's mute and solo state again.
//
// Design note. The helper only calls its target on the timer thread; the target (the pattern
// controller) reads the mute states and drops the helper under its own lock, or hands the work
// over to the firmware thread. The target may delete the helper inside that call.
#pragma once

#include "core/APortTimeService.h"

class ATrackLedStateHelper;

// What the helper asks of the pattern controller.
class ATrackLedStateTarget {
 public:
  // Shows the track light's mute and solo state again and deletes the helper (timer thread).
  virtual void OnTrackLedTimer(ATrackLedStateHelper* helper, int trackLed) = 0;

 protected:
  ~ATrackLedStateTarget() = default;
};

class ATrackLedStateHelper : public APortTimeClient {
 public:
  // The pattern controller's track-light period.
  static constexpr int kPeriodMs = 1000;

  // trackLed is 1..8. Not registered yet: the controller registers it (Start).
  ATrackLedStateHelper(ATrackLedStateTarget* target, int trackLed);
  ~ATrackLedStateHelper() override;
  ATrackLedStateHelper(const ATrackLedStateHelper&) = delete;
  ATrackLedStateHelper& operator=(const ATrackLedStateHelper&) = delete;

  // Registers with the timer service for one call after the period.
  void Start(int periodMs = kPeriodMs);
  void OnTimer(double timeStampMs) override;
  int GetTrackLed() const { return trackLed_; }

 private:
  ATrackLedStateTarget* target_;
  int trackLed_;
};
