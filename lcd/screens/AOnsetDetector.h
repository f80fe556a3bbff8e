// Finds note onsets in audio: a two-pole low-pass, a peak envelope and a threshold with hysteresis.
//
// Design note. The autochop dialog's worker feeds a sample through one detector frame by frame
// (FindOnsets) and turns the frames that report an onset into slice boundaries. All arithmetic is
// single precision, so the same audio cuts at the same frames whatever machine runs it. The object
// is plain state: one thread uses it at a time, and a run starts with Reset.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

class ACancelableTask;

class AOnsetDetector {
 public:
  static constexpr float kDefaultThreshold = 0.3f;
  static constexpr float kDefaultCutoff = 150.0f;
  // The envelope falls back with this time constant (seconds) once the input drops.
  static constexpr float kReleaseSeconds = 0.02f;
  // The trigger lets go below this fraction of the threshold, so one hit is not counted twice.
  static constexpr float kHysteresis = 0.5f;
  // FindOnsets looks at the cancel flag every so many frames.
  static constexpr std::uint32_t kCancelCheckFrames = 512;

  explicit AOnsetDetector(float sampleRate);

  // Recomputes the low-pass and release coefficients for the rate.
  void SetSampleRate(float sampleRate);
  // Corner frequency of the low-pass in Hz; recomputes the coefficients.
  void SetCutoff(float cutoff);
  // Envelope level that triggers an onset.
  void SetThreshold(float threshold) { threshold_ = threshold; }
  // Clears the filters, the envelope and the trigger, as at the start of a sample.
  void Reset();

  // Takes one input value; true when an onset begins at it.
  bool Process(float x) {
    lowPass1_ = (x - lowPass1_) * coefficient_ + lowPass1_;
    lowPass2_ = (lowPass1_ - lowPass2_) * coefficient_ + lowPass2_;
    const float m = std::fabs(lowPass2_);
    if (m > envelope_) {
      envelope_ = m;  // instant attack
    } else {
      envelope_ = (1.0f - release_) * m + release_ * envelope_;
    }
    if (!triggered_ && envelope_ > threshold_) triggered_ = true;
    if (triggered_ && envelope_ < threshold_ * kHysteresis) triggered_ = false;
    onset_ = triggered_ && !wasTriggered_;
    wasTriggered_ = triggered_;
    return onset_;
  }

  // Feeds frameCount frames (left + right clamped to -1..1 when right is given, left unchanged
  // otherwise) after a Reset and appends the index of every onset frame to onsets (cleared first).
  // With a task, its cancel flag is checked every kCancelCheckFrames frames and the run stops when
  // it is set. Returns false when the run was cancelled (also when the flag is set at the end).
  bool FindOnsets(const float* left, const float* right, std::uint32_t frameCount,
                  std::vector<std::uint32_t>& onsets, const ACancelableTask* task = nullptr);

  // FindOnsets with any cancel check: cancelled() is asked before every kCancelCheckFrames frames
  // and once at the end.
  template <typename CancelCheck>
  bool FindOnsetsUnless(const float* left, const float* right, std::uint32_t frameCount,
                        std::vector<std::uint32_t>& onsets, CancelCheck&& cancelled) {
    Reset();
    onsets.clear();
    // Blocks between checks keep the per-frame loop free of the flag's atomic load.
    for (std::uint32_t blockStart = 0; blockStart < frameCount; blockStart += kCancelCheckFrames) {
      if (cancelled()) return false;
      const std::uint32_t blockEnd =
          frameCount - blockStart > kCancelCheckFrames ? blockStart + kCancelCheckFrames : frameCount;
      if (right != nullptr) {
        for (std::uint32_t i = blockStart; i < blockEnd; ++i) {
          if (Process(std::clamp(left[i] + right[i], -1.0f, 1.0f))) onsets.push_back(i);
        }
      } else {
        for (std::uint32_t i = blockStart; i < blockEnd; ++i) {
          if (Process(left[i])) onsets.push_back(i);
        }
      }
    }
    return !cancelled();
  }

  float GetSampleRate() const { return sampleRate_; }
  float GetCutoff() const { return cutoff_; }
  float GetThreshold() const { return threshold_; }
  float GetCoefficient() const { return coefficient_; }
  float GetRelease() const { return release_; }
  float GetEnvelope() const { return envelope_; }
  bool IsTriggered() const { return triggered_; }

 private:
  void UpdateCoefficients();

  float sampleRate_;
  float coefficient_ = 0.0f;
  float lowPass1_ = 0.0f;
  float lowPass2_ = 0.0f;
  float release_ = 0.0f;
  float envelope_ = 0.0f;
  bool triggered_ = false;
  bool wasTriggered_ = false;
  bool onset_ = false;
  float threshold_ = kDefaultThreshold;
  float cutoff_ = kDefaultCutoff;
  float rc_ = 0.0010610329f;  // 1 / (2 pi x 150 Hz)
};
