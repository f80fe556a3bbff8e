// Samples: play range, loop points, level search and waveform overview.
#include "engine/sound/Sample.h"

#include <algorithm>
#include <cmath>

namespace SoundCore {
namespace {

constexpr float kDecibelsPerDecade = 20.0f;
constexpr float kOverviewScale = 0.5f;   // a value v shows at v / 2 + 0.5
constexpr float kOverviewCentre = 0.5f;
constexpr std::uint32_t kMinOverviewColumns = 2;

}  // namespace

Sample::Sample(std::uint32_t totalFrames, const ASampleFile& file, SampleDataPtr data)
    : data_(std::move(data)),
      sampleRate_(data_ ? data_->get_sample_rate() : 0),
      file_(file),
      cacheKey_(SampleFileKey::Of(file)),
      totalFrames_(data_ ? std::min(totalFrames, data_->get_frames()) : totalFrames),
      endFrame_(totalFrames_) {
  SampleDataCache& cache = SampleDataCache::Instance();
  if (!cache.AddIfAbsent(file_, data_)) {
    SampleDataPtr cached = cache.Find(file_);
    if (cached != nullptr && cached != data_) {
      data_ = std::move(cached);
      sampleRate_ = data_->get_sample_rate();
      // The range must never reach past the audio actually shared.
      totalFrames_ = data_->get_frames();
      endFrame_ = totalFrames_;
    }
  }
  FollowData();
}

Sample::Sample(const Sample& other)
    : Object(other),
      data_(other.data_),
      sampleRate_(other.sampleRate_),
      file_(other.file_),
      cacheKey_(other.cacheKey_),
      totalFrames_(other.totalFrames_),
      startFrame_(other.startFrame_),
      endFrame_(other.endFrame_) {
  FollowData();
}

void Sample::FollowData() {
  left_ = data_ ? data_->get_data_l() : nullptr;
  right_ = data_ ? data_->get_data_r() : nullptr;
  looping_ = data_ != nullptr && data_->is_loop_enabled();
}

Sample::~Sample() {
  try {
    SampleDataCache::Instance().ReleaseHeldData(cacheKey_, data_.get());
  } catch (...) {
    // A sample going away must never fail; the worst outcome is an entry kept too long.
  }
}

void Sample::set_range(std::uint32_t start, std::uint32_t end) {
  if (start < end && end <= totalFrames_) {
    startFrame_ = start;
    endFrame_ = end;
  }
}

void Sample::set_start_frame(std::uint32_t frame) {
  if (frame < totalFrames_ && std::uint64_t{frame} + 1 <= endFrame_) startFrame_ = frame;
}

bool Sample::set_end_frame(std::uint32_t frame) {
  if (frame <= totalFrames_ && std::uint64_t{frame} >= std::uint64_t{startFrame_} + 1) {
    endFrame_ = frame;
    return true;
  }
  return false;
}

std::uint32_t Sample::get_loop_start() const { return is_looping() ? data_->get_loop_start() : startFrame_; }

std::uint32_t Sample::get_loop_end() const { return is_looping() ? data_->get_loop_end() : endFrame_; }

std::uint32_t Sample::find_first_frame_above(float decibels) const {
  const float* left = get_data_l();
  const float* right = get_data_r();
  if (left == nullptr) return endFrame_;
  const float threshold = std::pow(10.0f, decibels / kDecibelsPerDecade);
  for (std::uint32_t i = 0; i < endFrame_; ++i) {
    if (std::fabs(left[i]) >= threshold || (right != nullptr && std::fabs(right[i]) >= threshold)) return i;
  }
  return endFrame_;
}

std::uint32_t Sample::find_last_frame_above(float decibels) const {
  const float* left = get_data_l();
  const float* right = get_data_r();
  if (left == nullptr) return 0;
  const float threshold = std::pow(10.0f, decibels / kDecibelsPerDecade);
  for (std::uint32_t i = totalFrames_; i-- > 0;) {
    if (std::fabs(left[i]) >= threshold || (right != nullptr && std::fabs(right[i]) >= threshold)) return i;
  }
  return 0;
}

void Sample::build_overview(std::uint32_t columns, std::uint32_t start, std::uint32_t count) {
  if (count == overviewCount_ && start == overviewStart_) return;
  overviewCount_ = count;
  overviewStart_ = start;
  overview_.clear();

  // The display may ask for more than the audio holds; never read past it.
  const float* left = get_data_l();
  if (left == nullptr || start >= totalFrames_ || columns < kMinOverviewColumns) return;
  const std::uint32_t n = std::min(count, totalFrames_ - start);
  if (n == 0) return;
  const float* source = left + start;

  float low = source[0];
  float high = source[0];
  // The walk is in double: a float position stops moving once it passes 2^24 frames (a long
  // mono recording), and the loop would never end.
  const double step = static_cast<double>(n) / static_cast<double>(columns - 1);
  const double increment = (step - std::floor(step)) + 1.0;
  double pos = 0.0;
  double acc = 0.0;
  while (pos < static_cast<double>(n)) {
    if (acc >= step) {
      overview_.emplace_back(low * kOverviewScale + kOverviewCentre, high * kOverviewScale + kOverviewCentre);
      // The next column starts where this one ended so that neighbouring columns join.
      std::swap(low, high);
      acc = 0.0;
    }
    const auto index = static_cast<std::uint32_t>(pos);
    if (index >= n) break;
    const float v = source[index];
    if (v < low) low = v;
    if (v > high) high = v;
    pos += increment;
    acc += increment;
  }
}

}  // namespace SoundCore
