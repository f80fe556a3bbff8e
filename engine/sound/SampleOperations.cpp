// The sample edits: trim, amplify, normalize, reverse, and time stretch with pitch shift.
#include "engine/sound/SampleOperations.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/ALog.h"
#include "core/AMessage.h"
#include "core/AMessageId.h"
#include "core/ANotificationCenter.h"

namespace SoundCore {
namespace {

std::atomic<AProgressScreenHook> gProgressScreenHook{nullptr};

// Offline, one thread, formants kept, the best pitch shifting; the rest at RubberBand's defaults.
constexpr RubberBand::RubberBandStretcher::Options kStretchOptions =
    RubberBand::RubberBandStretcher::OptionProcessOffline | RubberBand::RubberBandStretcher::OptionThreadingNever |
    RubberBand::RubberBandStretcher::OptionFormantPreserved | RubberBand::RubberBandStretcher::OptionPitchHighQuality;
static_assert(kStretchOptions == 0x3010000);

// Room for the result beyond the expected length.
constexpr double kCapacityFactor = 1.5;
constexpr double kCapacityMargin = 100.0;
// Studying is the first half of the work, processing the second.
constexpr float kProgressDivisor = 2.0f;
constexpr auto kCompletionWait = std::chrono::milliseconds(10);

// Broadcasts the progress; the gauge never moves back and never passes the end before the end.
class ProgressReport {
 public:
  void Send(float progress) {
    last_ = std::clamp(progress, last_, 1.0f);
    ANotificationCenter::Broadcast(kMessageTimeStretchProgress, new AFloatMessage(last_));
  }

 private:
  float last_ = 0.0f;
};

// The interleaved result, grown when the stretcher delivers more than it was expected to.
class StretchOutput {
 public:
  StretchOutput(std::size_t capacity, int channels)
      : capacity_(capacity), channels_(static_cast<std::size_t>(channels)), data_(new float[capacity * channels_]()) {}

  // Stores `count` frames of the channel arrays at frame `written`, clamped to full scale.
  void Store(const std::vector<std::vector<float>>& arrays, std::size_t written, std::size_t count) {
    if (written + count > capacity_) Grow(std::max(2 * capacity_, written + count));
    for (std::size_t c = 0; c < channels_; ++c) {
      const float* from = arrays[c].data();
      float* to = data_.get() + written * channels_ + c;
      for (std::size_t i = 0; i < count; ++i) to[i * channels_] = std::clamp(from[i], -1.0f, 1.0f);
    }
  }

  std::size_t Capacity() const { return capacity_; }
  std::unique_ptr<float[]> Take() { return std::move(data_); }

 private:
  void Grow(std::size_t capacity) {
    std::unique_ptr<float[]> bigger(new float[capacity * channels_]());
    std::memcpy(bigger.get(), data_.get(), capacity_ * channels_ * sizeof(float));
    data_ = std::move(bigger);
    capacity_ = capacity;
  }

  std::size_t capacity_;
  std::size_t channels_;
  std::unique_ptr<float[]> data_;
};

// Copies `count` frames from frame `position` of the interleaved buffer into the channel arrays.
void Deinterleave(const float* buffer, int channels, std::size_t position, std::size_t count,
                  std::vector<std::vector<float>>& arrays) {
  for (int c = 0; c < channels; ++c) {
    float* to = arrays[static_cast<std::size_t>(c)].data();
    const float* from = buffer + position * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c);
    for (std::size_t i = 0; i < count; ++i) to[i] = from[i * static_cast<std::size_t>(channels)];
  }
}

std::vector<float*> Pointers(std::vector<std::vector<float>>& arrays) {
  std::vector<float*> pointers;
  for (auto& a : arrays) pointers.push_back(a.data());
  return pointers;
}

}  // namespace

void SetProgressScreenHook(AProgressScreenHook hook) { gProgressScreenHook.store(hook); }

// ---- amplify, normalize, trim, reverse ---------------------------------------------------------

void AAmplifyOperation::Apply(float* buffer, std::size_t samples, float gain) {
  for (std::size_t i = 0; i < samples; ++i) buffer[i] *= gain;
}

std::unique_ptr<float[]> AAmplifyOperation::Process(std::unique_ptr<float[]> buffer, int channels,
                                                    std::uint32_t frames) {
  Apply(buffer.get(), static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels), gain_);
  return buffer;
}

std::unique_ptr<float[]> ANormalizeOperation::Process(std::unique_ptr<float[]> buffer, int channels,
                                                      std::uint32_t frames) {
  const std::size_t samples = static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels);
  float peak = 0.0f;
  for (std::size_t i = 0; i < samples; ++i) peak = std::max(peak, std::fabs(buffer[i]));
  // Silence has no level to raise: 1 / 0 would write non-numbers into the file.
  if (peak > 0.0f) AAmplifyOperation::Apply(buffer.get(), samples, 1.0f / peak);
  return buffer;
}

std::unique_ptr<float[]> ATrimOperation::Process(std::unique_ptr<float[]> buffer, int channels,
                                                 std::uint32_t frames) {
  const std::uint32_t end = std::min(end_, frames);
  const std::uint32_t start = std::min(start_, end);
  length_ = end - start;
  const auto width = static_cast<std::size_t>(channels);
  std::unique_ptr<float[]> trimmed(new float[static_cast<std::size_t>(length_) * width]);
  std::memcpy(trimmed.get(), buffer.get() + static_cast<std::size_t>(start) * width,
              static_cast<std::size_t>(length_) * width * sizeof(float));
  return trimmed;
}

std::unique_ptr<float[]> AReverseOperation::Process(std::unique_ptr<float[]> buffer, int channels,
                                                    std::uint32_t frames) {
  const auto width = static_cast<std::size_t>(channels);
  for (std::size_t c = 0; c < width; ++c) {
    // Frame i and frame frames - 1 - i swap; an odd count leaves the middle frame where it is.
    for (std::size_t i = 0, j = frames; i + 1 < j; ++i, --j) {
      std::swap(buffer[i * width + c], buffer[(j - 1) * width + c]);
    }
  }
  return buffer;
}

// ---- time stretch and pitch shift ------------------------------------------------------------

std::unique_ptr<float[]> ATimeStretchOperation::Process(std::unique_ptr<float[]> buffer, int channels,
                                                        std::uint32_t frames) {
  resultFrames_ = frames;
  // Nothing to stretch, or no stretch that means anything: the sample stays as it is.
  if (frames == 0 || channels <= 0 || !(timeRatio_ > 0.0f) || !(pitchScale_ > 0.0f) || !std::isfinite(timeRatio_) ||
      !std::isfinite(pitchScale_)) {
    return buffer;
  }
  const std::size_t n = frames;
  const auto capacity = static_cast<std::size_t>(static_cast<double>(n) * timeRatio_ * kCapacityFactor + kCapacityMargin);
  StretchOutput output(capacity, channels);

  RubberBand::RubberBandStretcher stretcher(kStretchRate, static_cast<std::size_t>(channels), kStretchOptions,
                                            timeRatio_, pitchScale_);
  stretcher.setExpectedInputDuration(n);
  stretcher.setMaxProcessSize(kBlockFrames);

  if (AProgressScreenHook hook = gProgressScreenHook.load()) hook(kProgressTitle, kMessageTimeStretchProgress);
  ProgressReport progress;
  progress.Send(0.0f);

  std::vector<std::vector<float>> inputs(static_cast<std::size_t>(channels), std::vector<float>(kBlockFrames));
  std::vector<float*> inputPointers = Pointers(inputs);
  const float* input = buffer.get();

  // Study pass: the whole sample once.
  float lastProgress = 0.0f;
  for (std::size_t pos = 0; pos < n; pos += kBlockFrames) {
    const std::size_t m = std::min<std::size_t>(kBlockFrames, n - pos);
    Deinterleave(input, channels, pos, m, inputs);
    stretcher.study(inputPointers.data(), m, n - pos <= kBlockFrames);
    lastProgress = static_cast<float>(static_cast<double>(pos + kBlockFrames) / static_cast<double>(n)) /
                   kProgressDivisor;
    progress.Send(lastProgress);
  }
  const float base = lastProgress;

  // Process pass: feed block by block and take what the stretcher has ready.
  std::vector<std::vector<float>> outputs(static_cast<std::size_t>(channels));
  std::vector<float*> outputPointers = Pointers(outputs);
  std::size_t outputSize = 0;
  std::size_t written = 0;
  std::size_t consumed = 0;
  bool finalGiven = false;
  auto retrieve = [&](std::size_t available) {
    if (available > outputSize) {
      for (auto& array : outputs) array.assign(available, 0.0f);
      outputPointers = Pointers(outputs);
      outputSize = available;
    }
    const std::size_t got = stretcher.retrieve(outputPointers.data(), available);
    output.Store(outputs, written, got);
    written += got;
  };
  for (std::size_t pos = 0; pos < n; pos += kBlockFrames) {
    const std::size_t m = std::min<std::size_t>(kBlockFrames, n - pos);
    consumed += m;
    Deinterleave(input, channels, pos, m, inputs);
    finalGiven = n - pos <= kBlockFrames;
    stretcher.process(inputPointers.data(), m, finalGiven);
    const int available = stretcher.available();
    if (available > 0) {
      retrieve(static_cast<std::size_t>(available));
      progress.Send(static_cast<float>(static_cast<double>(consumed) / static_cast<double>(n)) / kProgressDivisor +
                    base);
    }
  }

  // Completion: what the stretcher still holds, until it reports that all is out (-1). Without a
  // final block it has nothing more to give once it has nothing ready.
  for (int available = stretcher.available(); available >= 0; available = stretcher.available()) {
    ALog::Out("(completing) available = " + std::to_string(available));
    if (available == 0) {
      if (!finalGiven) break;
      std::this_thread::sleep_for(kCompletionWait);
      continue;
    }
    if (static_cast<std::size_t>(available) > outputSize) ALog::Out("New avail " + std::to_string(available));
    retrieve(static_cast<std::size_t>(available));
    const auto whole = static_cast<float>(written / output.Capacity());
    progress.Send(base + (1.0f - base) * whole);
  }

  progress.Send(1.0f);
  resultFrames_ = static_cast<std::uint32_t>(written);
  return output.Take();
}

}  // namespace SoundCore
