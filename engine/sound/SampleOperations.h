// The sample editor's edits: trim, amplify, normalize, reverse, and time stretch with pitch
// shift. Each works on the whole interleaved buffer Sample::save hands it (see
// ASampleOperation.h) and is used for one save.
//
// Design note. Amplify, normalize and reverse change the buffer in place; trim and the time
// stretch return a new buffer (the old one is freed) with another frame count. Values beyond full
// scale are left to the file writer, which clips them; only the time stretch clamps its output
// to -1 .. 1. The time stretch runs RubberBand offline (studied in full, then processed in blocks
// of 4096 frames) on the saving thread and reports its progress as message 2517 (an
// AFloatMessage 0 .. 1, ending with exactly 1.0), after asking the progress-screen hook to show
// "Time/pitch change".
#pragma once

#include <cstdint>
#include <memory>

#include "engine/sound/ASampleOperation.h"

namespace SoundCore {

// Every sample times the gain; no clamping.
class AAmplifyOperation : public ASampleOperation {
 public:
  explicit AAmplifyOperation(float gain) : gain_(gain) {}
  std::unique_ptr<float[]> Process(std::unique_ptr<float[]> buffer, int channels, std::uint32_t frames) override;
  // The same on a buffer of `samples` values.
  static void Apply(float* buffer, std::size_t samples, float gain);

 private:
  float gain_;
};

// Amplifies so that the largest magnitude becomes 1.0; silence stays as it is.
class ANormalizeOperation : public ASampleOperation {
 public:
  std::unique_ptr<float[]> Process(std::unique_ptr<float[]> buffer, int channels, std::uint32_t frames) override;
};

// Keeps the frames start .. end - 1.
class ATrimOperation : public ASampleOperation {
 public:
  ATrimOperation(std::uint32_t startFrame, std::uint32_t endFrame)
      : start_(startFrame), end_(endFrame), length_(endFrame >= startFrame ? endFrame - startFrame : 0) {}
  // A range reaching past the buffer is cut to it.
  std::unique_ptr<float[]> Process(std::unique_ptr<float[]> buffer, int channels, std::uint32_t frames) override;
  std::int64_t GetNewFrameCount() const override { return length_; }

 private:
  std::uint32_t start_;
  std::uint32_t end_;
  std::uint32_t length_;
};

// Each channel backwards in time.
class AReverseOperation : public ASampleOperation {
 public:
  std::unique_ptr<float[]> Process(std::unique_ptr<float[]> buffer, int channels, std::uint32_t frames) override;
};

// Changes the length by the time ratio and the pitch by the pitch scale (2.0 an octave up).
class ATimeStretchOperation : public ASampleOperation {
 public:
  static constexpr const char* kProgressTitle = "Time/pitch change";
  static constexpr std::uint32_t kBlockFrames = 4096;
  // RubberBand always runs at this rate, whatever the sample's own.
  static constexpr std::size_t kStretchRate = 44100;

  ATimeStretchOperation(float timeRatio, float pitchScale) : timeRatio_(timeRatio), pitchScale_(pitchScale) {}
  // No frames, or a ratio or scale that is not above 0: the buffer comes back unchanged.
  std::unique_ptr<float[]> Process(std::unique_ptr<float[]> buffer, int channels, std::uint32_t frames) override;
  // Valid after Process.
  std::int64_t GetNewFrameCount() const override { return resultFrames_; }
  float GetTimeRatio() const { return timeRatio_; }
  float GetPitchScale() const { return pitchScale_; }

 private:
  float timeRatio_;
  float pitchScale_;
  std::uint32_t resultFrames_ = 0;
};

}  // namespace SoundCore
