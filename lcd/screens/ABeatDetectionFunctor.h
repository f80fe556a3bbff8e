// The autochop worker's job: finds the onsets of a chop record's sample and keeps them in its own
// copy of the record.
//
// Design note. The autochop dialog builds one functor per run from a copy of its chop data, the
// sensitivity (threshold) and the frequency (cutoff), assigns it to a fresh ATask and starts the
// task; the worker calls it once with that task. After the end message (2518) the dialog reads
// the result through the task's functor: GetChopData for the onsets, WasCancelled to drop the
// partial list of a run that was cancelled. The functor owns its chop data; a copy or an
// assignment deep-copies the other's. It is used by one thread at a time.
#pragma once

#include <memory>

#include "documents/AChopData.h"
#include "lcd/screens/AOnsetDetector.h"

class ACancelableTask;

class ABeatDetectionFunctor {
 public:
  static constexpr float kDetectorRate = 44100.0f;

  // No chop data: a run does nothing.
  ABeatDetectionFunctor() = default;
  // Takes ownership of the chop data; with a sample, the detector follows its rate, then takes
  // the threshold and the cutoff (Hz).
  ABeatDetectionFunctor(AChopData* chopData, float threshold, float cutoff);
  ABeatDetectionFunctor(const ABeatDetectionFunctor& other);
  ABeatDetectionFunctor& operator=(const ABeatDetectionFunctor& other);
  ~ABeatDetectionFunctor() = default;

  // The worker's run: the onsets of the sample's play range replace the record's frames,
  // counted from its start frame. Nothing without chop data or task.
  void operator()(ACancelableTask* task);

  AChopData* GetChopData() { return chopData_.get(); }
  const AChopData* GetChopData() const { return chopData_.get(); }
  const AOnsetDetector& GetDetector() const { return detector_; }
  // True when the task was cancelled by the end of the run: the frames are then incomplete.
  bool WasCancelled() const { return cancelled_; }

 private:
  AOnsetDetector detector_{kDetectorRate};
  std::unique_ptr<AChopData> chopData_;
  bool cancelled_ = false;
};
