// Decoded sample audio and the cache that shares it between samples of one file.
#include "engine/sound/SampleData.h"

#include <algorithm>

namespace SoundCore {
namespace {

// The cache, the entry's own reference and the one a release takes for its test: a count of
// this or less means the releasing side was the last user besides the cache.
constexpr long kLastUserReferenceCount = 3;

bool SignChangesAt(const float* left, const float* right, std::int64_t i) {
  return left[i] * left[i + 1] < 0.0f || right[i] * right[i + 1] < 0.0f;
}

std::string LowerAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

ASampleData::ASampleData(std::uint32_t frames, std::uint32_t sampleRate, std::unique_ptr<float[]> left,
                         std::unique_ptr<float[]> right, bool loopEnabled, std::uint32_t loopStart,
                         std::uint32_t loopEnd)
    : frames_(frames),
      sampleRate_(sampleRate),
      left_(std::move(left)),
      right_(std::move(right)),
      loopStart_(loopStart),
      loopEnd_(loopEnd),
      loopEnabled_(loopEnabled) {
  // A loop read from a file may point past the audio; the player would read beyond it.
  loopEnd_ = std::min(loopEnd_, frames_);
  loopStart_ = std::min(loopStart_, loopEnd_);
  if (loopEnabled_ && loopStart_ >= loopEnd_) loopEnabled_ = false;
  if (left_ != nullptr) {
    const float* r = right_ != nullptr ? right_.get() : left_.get();
    loopStart_ = find_zero_crossing(loopStart_, left_.get(), r, frames_);
    loopEnd_ = find_zero_crossing(loopEnd_, left_.get(), r, frames_);
  }
  // Both points may land on the same crossing; an empty loop would never come round.
  if (loopEnabled_ && loopStart_ >= loopEnd_) loopEnabled_ = false;
}

std::uint32_t ASampleData::find_zero_crossing(std::uint32_t p, const float* left, const float* right,
                                              std::uint32_t frames) {
  const std::int64_t last = std::int64_t{frames} - 1;
  const std::int64_t start = p;

  std::int64_t up = start;
  std::int64_t i = start;
  bool found = false;
  while (0 < i && i < last) {
    if (SignChangesAt(left, right, i)) {
      up = i;
      found = true;
      break;
    }
    ++i;
  }
  if (!found && i == last) up = last;

  std::int64_t down = start;
  i = start;
  while (0 < i && i < last) {
    if (SignChangesAt(left, right, i)) {
      down = i;
      break;
    }
    --i;
  }

  if (i != 0) return static_cast<std::uint32_t>(up - start >= start - down ? down : up);
  return static_cast<std::uint32_t>(up - start >= start ? 0 : up);
}

SampleFileKey SampleFileKey::Of(const AHardwareFile& file) {
  return SampleFileKey{file.GetFilesystem().GetFilesystemId(), LowerAscii(file.GetPath())};
}

SampleDataCache& SampleDataCache::Instance() {
  static SampleDataCache* const instance = new SampleDataCache();
  return *instance;
}

bool SampleDataCache::AddIfAbsent(const AHardwareFile& file, const SampleDataPtr& data) {
  std::lock_guard<std::mutex> guard(lock_);
  return entries_.emplace(SampleFileKey::Of(file), data).second;
}

SampleDataPtr SampleDataCache::Find(const AHardwareFile& file) const {
  std::lock_guard<std::mutex> guard(lock_);
  const auto it = entries_.find(SampleFileKey::Of(file));
  return it == entries_.end() ? SampleDataPtr() : it->second;
}

void SampleDataCache::Release(const AHardwareFile& file) {
  std::lock_guard<std::mutex> guard(lock_);
  ReleaseLocked(SampleFileKey::Of(file), nullptr);
}

void SampleDataCache::ReleaseHeldData(const SampleFileKey& key, const ASampleData* heldData) {
  std::lock_guard<std::mutex> guard(lock_);
  ReleaseLocked(key, heldData);
}

void SampleDataCache::ReleaseLocked(const SampleFileKey& key, const ASampleData* heldData) {
  const auto it = entries_.find(key);
  if (it == entries_.end()) return;
  const SampleDataPtr test = it->second;
  if (test == nullptr) {
    entries_.erase(it);
    return;
  }
  if (heldData != nullptr && test.get() != heldData) return;
  if (test.use_count() <= kLastUserReferenceCount) entries_.erase(it);
}

std::size_t SampleDataCache::GetEntryCount() const {
  std::lock_guard<std::mutex> guard(lock_);
  return entries_.size();
}

}  // namespace SoundCore
