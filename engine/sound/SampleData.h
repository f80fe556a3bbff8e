// Decoded audio shared by every sample of one file, and the process-wide cache that shares it.
//
// Design note. Decoding a sound file costs time and memory, so the decoded channels of a file
// (an ASampleData) are kept once in SampleDataCache and shared through reference counts by
// every SoundCore::Sample made from that file: kit layers, the sample editor, autochop slices.
// The cache is keyed by the file's identity, its pack and its relative path compared ignoring
// ASCII case (the way file references compare), so two different files never share audio,
// whatever their names. An entry is made by the first sample of a file and removed when its
// last sample goes (or when the sample editor releases it before reloading the file).
// Every cache operation takes the cache's own lock; the data itself is never changed once
// made, so readers on any thread (the audio thread included) need no lock.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>

#include "storage/AHardwareFile.h"

namespace SoundCore {

class ASampleData {
 public:
  // Takes ownership of the channels (right may be null for a mono sample, and both may be null
  // when frames is 0) and moves both loop points to the nearest sign change, whether or not the
  // loop is enabled. Loop points beyond the audio are brought inside it first; a loop that is
  // then empty is disabled.
  ASampleData(std::uint32_t frames, std::uint32_t sampleRate, std::unique_ptr<float[]> left,
              std::unique_ptr<float[]> right, bool loopEnabled, std::uint32_t loopStart,
              std::uint32_t loopEnd);
  virtual ~ASampleData() = default;
  ASampleData(const ASampleData&) = delete;
  ASampleData& operator=(const ASampleData&) = delete;

  std::uint32_t get_frames() const { return frames_; }
  std::uint32_t get_sample_rate() const { return sampleRate_; }
  const float* get_data_l() const { return left_.get(); }
  const float* get_data_r() const { return right_.get(); }  // null for a mono sample
  bool is_stereo() const { return right_ != nullptr; }
  bool is_loop_enabled() const { return loopEnabled_; }
  std::uint32_t get_loop_start() const { return loopStart_; }
  std::uint32_t get_loop_end() const { return loopEnd_; }

  // The frame nearest to p at which either channel changes sign (a product of neighbouring
  // frames below 0), counting the start of the audio as one; ties go downwards. A point at 0,
  // at the last frame or beyond stays where it is. For a mono sample pass left twice.
  static std::uint32_t find_zero_crossing(std::uint32_t p, const float* left, const float* right,
                                          std::uint32_t frames);

 private:
  std::uint32_t frames_;
  std::uint32_t sampleRate_;
  std::unique_ptr<float[]> left_;
  std::unique_ptr<float[]> right_;
  std::uint32_t loopStart_;
  std::uint32_t loopEnd_;
  bool loopEnabled_;
};

using SampleDataPtr = std::shared_ptr<ASampleData>;

// The identity of a sample file as the cache keys it: pack identity and relative path, the path
// compared ignoring ASCII case.
struct SampleFileKey {
  std::string filesystemId;
  std::string path;

  static SampleFileKey Of(const AHardwareFile& file);
  bool operator<(const SampleFileKey& other) const {
    return std::tie(filesystemId, path) < std::tie(other.filesystemId, other.path);
  }
  bool operator==(const SampleFileKey& other) const = default;
};

class SampleDataCache {
 public:
  // The cache, made on first use and kept until the process ends (samples may still be
  // destroyed during static destruction).
  static SampleDataCache& Instance();

  // Stores the data for the file when the file has no entry yet (true); false and no change
  // when it has one.
  bool AddIfAbsent(const AHardwareFile& file, const SampleDataPtr& data);
  // The file's data, or empty.
  SampleDataPtr Find(const AHardwareFile& file) const;
  // Drops the file's entry when no more than one holder besides the cache still uses it, so
  // that the next load decodes the file again.
  void Release(const AHardwareFile& file);
  // The same for a sample that goes: its entry is dropped only while it holds this very data
  // (an entry made after a reload belongs to the samples of the reload).
  void ReleaseHeldData(const SampleFileKey& key, const ASampleData* heldData);

  std::size_t GetEntryCount() const;

 private:
  SampleDataCache() = default;
  void ReleaseLocked(const SampleFileKey& key, const ASampleData* heldData);

  mutable std::mutex lock_;
  std::map<SampleFileKey, SampleDataPtr> entries_;
};

}  // namespace SoundCore
