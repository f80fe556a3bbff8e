// The autochop run over a chop record's sample.
#include "lcd/screens/ABeatDetectionFunctor.h"

#include <cstdint>

#include "core/ACancelableTask.h"
#include "engine/sound/Sample.h"

// Without chop data or a sample the detector keeps its kDetectorRate of 44100 and whatever
// threshold and cutoff it starts with, and the threshold and cutoff arguments go unused.
ABeatDetectionFunctor::ABeatDetectionFunctor(AChopData* chopData, float threshold, float cutoff)
    : chopData_(chopData) {
  if (chopData_ != nullptr && chopData_->GetSample() != nullptr) {
    detector_.SetSampleRate(static_cast<float>(chopData_->GetSample()->get_sample_rate()));
    detector_.SetThreshold(threshold);
    detector_.SetCutoff(cutoff);
  }
}

// A deep copy, so the copy owns an AChopData of its own and a run writing onsets into it leaves
// the copied functor's record as it was.
ABeatDetectionFunctor::ABeatDetectionFunctor(const ABeatDetectionFunctor& other)
    : detector_(other.detector_),
      chopData_(other.chopData_ != nullptr ? std::make_unique<AChopData>(*other.chopData_) : nullptr),
      cancelled_(other.cancelled_) {}

ABeatDetectionFunctor& ABeatDetectionFunctor::operator=(const ABeatDetectionFunctor& other) {
  // Self-assignment returns early; otherwise the record held before is released when chopData_
  // takes the fresh copy.
  if (this == &other) return *this;
  detector_ = other.detector_;
  chopData_ = other.chopData_ != nullptr ? std::make_unique<AChopData>(*other.chopData_) : nullptr;
  cancelled_ = other.cancelled_;
  return *this;
}

void ABeatDetectionFunctor::operator()(ACancelableTask* task) {
  if (chopData_ == nullptr || task == nullptr) return;
  const SoundCore::SamplePtr& sample = chopData_->GetSample();
  std::uint32_t frames = 0;
  const float* left = nullptr;
  const float* right = nullptr;
  // With no left-channel data, frames stays 0 and both channel pointers stay null, and the
  // detector is still called on that empty range.
  if (sample != nullptr && sample->get_data_l() != nullptr) {
    frames = sample->get_frames();
    // Both channels are offset by the start frame, so the onsets found are counted from the play
    // range's start and not from the buffer's.
    left = sample->get_data_l() + sample->get_start_frame();
    if (sample->get_data_r() != nullptr) right = sample->get_data_r() + sample->get_start_frame();
  }
  // FindOnsets fills the record's frames; a false return is stored as cancelled, which the dialog
  // reads through WasCancelled to drop the partial list.
  cancelled_ = !detector_.FindOnsets(left, right, frames, chopData_->frames, task);
}
