// The autochop result.
#include "documents/AChopData.h"

#include <memory>

AChopData::AChopData(const SoundCore::Sample& sample)
    : sample_(std::make_shared<SoundCore::Sample>(sample)) {}

// A null sample stays null; any other is copied into a new Sample, so the two objects never hold
// the same one.
AChopData::AChopData(const AChopData& other)
    : frames(other.frames),
      tag(other.tag),
      sample_(other.sample_ != nullptr ? std::make_shared<SoundCore::Sample>(*other.sample_) : nullptr) {}

void AChopData::SetSample(const SoundCore::Sample& sample) {
  sample_ = std::make_shared<SoundCore::Sample>(sample);
}
