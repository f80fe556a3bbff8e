// Onset detection: the filter, envelope and trigger, and the scan over a sample's frames.
#include "lcd/screens/AOnsetDetector.h"

#include <cmath>

#include "core/ACancelableTask.h"

namespace {
// 2π in single precision, used to turn the cutoff in Hz into an RC time constant.
constexpr float kTwoPi = 6.28318530717958647692f;
}

AOnsetDetector::AOnsetDetector(float sampleRate) : sampleRate_(sampleRate) { UpdateCoefficients(); }

void AOnsetDetector::SetSampleRate(float sampleRate) {
  sampleRate_ = sampleRate;
  UpdateCoefficients();
}

void AOnsetDetector::SetCutoff(float cutoff) {
  cutoff_ = cutoff;
  // RC = 1 / (2π·cutoff). At 150 Hz this gives about 0.00106 s, the value rc_ starts with.
  rc_ = 1.0f / (cutoff * kTwoPi);
  UpdateCoefficients();
}

void AOnsetDetector::UpdateCoefficients() {
  // At 48 kHz and 150 Hz, coefficient = 1 / (48000 × 0.00106) ≈ 0.0196 and release = exp(-1 / 960)
  // ≈ 0.999, so the envelope decays very slowly from frame to frame.
  coefficient_ = 1.0f / (sampleRate_ * rc_);
  release_ = std::exp(-1.0f / (sampleRate_ * kReleaseSeconds));
}

void AOnsetDetector::Reset() {
  // Only the running state is cleared; the threshold, cutoff and rate stay.
  lowPass1_ = 0.0f;
  lowPass2_ = 0.0f;
  envelope_ = 0.0f;
  triggered_ = false;
  wasTriggered_ = false;
}

bool AOnsetDetector::FindOnsets(const float* left, const float* right, std::uint32_t frameCount,
                                std::vector<std::uint32_t>& onsets, const ACancelableTask* task) {
  // A null task never reports cancelled, so without a task the run always returns true.
  return FindOnsetsUnless(left, right, frameCount, onsets,
                          [task] { return task != nullptr && task->IsCancelled(); });
}
