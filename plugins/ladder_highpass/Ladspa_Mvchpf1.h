// The ladder high-pass filter instance: four one-pole high-pass sections in a feedback loop.
#pragma once

#include <ladspa.h>

#include "plugins/ladder_highpass/LadspaPlugin.h"

// Port numbers, in the order the descriptor lists them.
enum Mvchpf1Port : unsigned long {
  kMvchpf1Input = 0,
  kMvchpf1Output = 1,
  kMvchpf1InputGain = 2,
  kMvchpf1Frequency = 3,
  kMvchpf1ExpFmGain = 4,
  kMvchpf1OutputGain = 5,
  kMvchpf1PortCount = 6
};

class Ladspa_Mvchpf1 final : public LadspaPlugin {
 public:
  explicit Ladspa_Mvchpf1(float sampleRate) : LadspaPlugin(sampleRate) {}

  void SetPortPointer(unsigned long port, LADSPA_Data* data) override;
  void Reset(bool activating) override;
  void Process(unsigned long frames, bool add) override;

 private:
  // Far above any block target, so that a freshly reset filter starts wide open (cut-off near
  // 0 Hz) and glides to the requested cut-off over its first block instead of jumping there.
  static constexpr float kResetCoefficient = 100000.0f;

  LADSPA_Data* ports_[kMvchpf1PortCount] = {};
  float s1_ = 0.0f;
  float s2_ = 0.0f;
  float s3_ = 0.0f;
  float s4_ = 0.0f;
  float w_ = kResetCoefficient;
  float y_ = 0.0f;
};
