// The regions of an autochopped sample: onset frames over one sample, spread over notes by
// ADrumkit::ChopToLayers.
//
// The autochop dialog fills the frames; its creator sets the tag (the sample mode -1, the kit
// mode a value of its own selection) and the owner deletes it. The sample is a copy of its own
// that shares the decoded audio. Used on the firmware and autochop task threads, one at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/sound/Sample.h"

class AChopData {
 public:
  // No frames; the sample is a new copy of the given one. The tag is the creator's to set.
  explicit AChopData(const SoundCore::Sample& sample);
  // A new sample copy; frames and tag copied.
  AChopData(const AChopData& other);
  AChopData& operator=(const AChopData&) = delete;
  ~AChopData() = default;

  SoundCore::SamplePtr& GetSample() { return sample_; }
  const SoundCore::SamplePtr& GetSample() const { return sample_; }
  // Holds a new copy of the sample in place of the old one.
  void SetSample(const SoundCore::Sample& sample);

  // The onsets in ascending order, counted from the sample's start frame.
  std::vector<std::uint32_t> frames;
  int tag = 0;

 private:
  SoundCore::SamplePtr sample_;
};
