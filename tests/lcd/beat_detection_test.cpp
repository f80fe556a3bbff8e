// The autochop worker's run: the onsets of a chop record's play range, on the task thread, with
// cancellation and the end message.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/ACancelableTask.h"
#include "core/AMessageId.h"
#include "core/ANotificationCenter.h"
#include "documents/AChopData.h"
#include "engine/sound/Sample.h"
#include "engine/sound/SampleData.h"
#include "lcd/screens/ABeatDetectionFunctor.h"
#include "storage/AFilesystem.h"
#include "storage/AHardwareFile.h"
#include "tests/lcd/LcdTestSamples.h"

namespace {

using SoundCore::Sample;

// Exercises ABeatDetectionFunctor, which fills a chop record's frame list with the onsets it finds
// in the sample's play range. Each test builds an in-memory sample of square hits with HitsAt and
// wraps it in a new AChopData. It hands that record to the functor together with a threshold and a
// cutoff, then calls the functor with a task whose cancel flag the run reads. The checks cover
// offsets counted from the range start, stereo summing, a missing record or task, cancellation,
// copies that own their record, and a run on an ATask thread whose end messages EndListener
// counts.
constexpr std::uint32_t kRate = 44100;

// A sample in memory; each test names its own file, because samples of one file share audio.
std::unique_ptr<Sample> MakeNamedSample(const std::string& name, const std::vector<float>& left,
                                        const std::vector<float>& right = {}, std::uint32_t rate = kRate) {
  // The prefix keeps these names apart from the names other test files pass to the same helper.
  return LcdTest::MakeSample("beat-detection-" + name, left, right, rate);
}

// Hits of 1000 frames at the given frames.
std::vector<float> HitsAt(std::uint32_t frames, const std::vector<std::uint32_t>& starts,
                          float level = 1.0f) {
  std::vector<float> audio(frames, 0.0f);
  for (const std::uint32_t start : starts) {
    // Both bounds are checked, so a hit that starts near the end is cut short instead of being
    // written past the buffer: with 80000 frames, a hit at 79500 fills only 500 frames.
    for (std::uint32_t i = start; i < start + 1000 && i < frames; ++i) audio[i] = level;
  }
  return audio;
}

// Adds nothing to ACancelableTask; the tests use only its cancel flag, which stays unset until
// Cancel is called.
class TestTask : public ACancelableTask {};

TEST(BeatDetection, FindsTheOnsetsOfThePlayRangeCountedFromItsStart) {
  const std::vector<std::uint32_t> hits = {2000, 20000, 40000, 60000};
  std::unique_ptr<Sample> sample = MakeNamedSample("range", HitsAt(80000, hits));
  sample->set_range(10000, 70000);  // the first hit lies before the range
  auto* chops = new AChopData(*sample);
  chops->frames = {1, 2, 3};  // replaced by the run
  // 0.3 is the detector's threshold and 150 its cutoff, as the getter checks in the stereo test
  // show.
  ABeatDetectionFunctor functor(chops, 0.3f, 150.0f);
  TestTask task;
  functor(&task);
  EXPECT_FALSE(functor.WasCancelled());
  ASSERT_EQ(functor.GetChopData()->frames.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    // Frames count from the range start, so the hit at 20000 is expected at 10000. The hit at 2000
    // lies before the range, which leaves three onsets.
    const std::uint32_t expected = hits[i + 1] - 10000;
    EXPECT_GE(functor.GetChopData()->frames[i], expected);
    // An onset may be reported up to 255 frames late: for the second hit, anything from 10000 to
    // 10255 passes.
    EXPECT_LT(functor.GetChopData()->frames[i], expected + 256);
  }
}

TEST(BeatDetection, StereoSamplesAreSummedAndTheSettingsReachTheDetector) {
  // 0.2 on each side: only their sum reaches a threshold of 0.3.
  std::unique_ptr<Sample> sample =
      MakeNamedSample("stereo", HitsAt(30000, {1000}, 0.2f), HitsAt(30000, {1000}, 0.2f), 48000);
  ABeatDetectionFunctor functor(new AChopData(*sample), 0.3f, 1000.0f);
  // The detector takes its rate from the sample (48000 here, not kRate) and its threshold and
  // cutoff from the constructor.
  EXPECT_FLOAT_EQ(functor.GetDetector().GetSampleRate(), 48000.0f);
  EXPECT_FLOAT_EQ(functor.GetDetector().GetThreshold(), 0.3f);
  EXPECT_FLOAT_EQ(functor.GetDetector().GetCutoff(), 1000.0f);
  TestTask task;
  functor(&task);
  EXPECT_EQ(functor.GetChopData()->frames.size(), 1u);

  // Same sample with threshold 0.5: the summed level of 0.4 stays below it, so no onset is found.
  ABeatDetectionFunctor higher(new AChopData(*sample), 0.5f, 1000.0f);
  higher(&task);
  EXPECT_TRUE(higher.GetChopData()->frames.empty());
}

TEST(BeatDetection, WithoutChopDataOrTaskNothingHappens) {
  // A default-constructed functor holds no chop record. Running it leaves the record null and the
  // detector at its 44100 default rate.
  ABeatDetectionFunctor empty;
  TestTask task;
  empty(&task);
  EXPECT_EQ(empty.GetChopData(), nullptr);
  EXPECT_FLOAT_EQ(empty.GetDetector().GetSampleRate(), 44100.0f);

  std::unique_ptr<Sample> sample = MakeNamedSample("no-task", HitsAt(5000, {100}));
  auto* chops = new AChopData(*sample);
  chops->frames = {7};
  ABeatDetectionFunctor functor(chops, 0.3f, 150.0f);
  // With a null task the run does nothing, so the frames set beforehand are kept.
  functor(nullptr);
  EXPECT_EQ(functor.GetChopData()->frames, std::vector<std::uint32_t>{7});
}

TEST(BeatDetection, ACancelledRunSaysSoEvenWithNoFrames) {
  TestTask task;
  task.Cancel();
  std::unique_ptr<Sample> sample = MakeNamedSample("cancelled", HitsAt(50000, {100, 20000}));
  ABeatDetectionFunctor functor(new AChopData(*sample), 0.3f, 150.0f);
  // The task was cancelled before the run, so the run reports it and leaves the frames empty even
  // though the sample has two hits.
  functor(&task);
  EXPECT_TRUE(functor.WasCancelled());
  EXPECT_TRUE(functor.GetChopData()->frames.empty());

  // A sample whose play range is empty of frames: no onsets, and the cancel still counts.
  ABeatDetectionFunctor none(new AChopData(*MakeNamedSample("zero", {})), 0.3f, 150.0f);
  none(&task);
  EXPECT_TRUE(none.WasCancelled());
  TestTask running;
  // WasCancelled reflects only the latest run: the same functor run on a task that was not
  // cancelled reports false.
  none(&running);
  EXPECT_FALSE(none.WasCancelled());
  EXPECT_TRUE(none.GetChopData()->frames.empty());
}

TEST(BeatDetection, CopiesOwnTheirOwnChopData) {
  std::unique_ptr<Sample> sample = MakeNamedSample("copies", HitsAt(30000, {500}));
  auto* chops = new AChopData(*sample);
  chops->tag = -1;
  ABeatDetectionFunctor original(chops, 0.3f, 150.0f);
  // Both copy construction and assignment give the new functor its own AChopData and its own
  // Sample object. The audio data pointer and the tag are the same as the original's.
  ABeatDetectionFunctor copy(original);
  ABeatDetectionFunctor assigned;
  assigned = original;
  for (ABeatDetectionFunctor* f : {&copy, &assigned}) {
    ASSERT_NE(f->GetChopData(), nullptr);
    EXPECT_NE(f->GetChopData(), original.GetChopData());
    EXPECT_NE(f->GetChopData()->GetSample(), original.GetChopData()->GetSample());
    EXPECT_EQ(f->GetChopData()->GetSample()->get_data(), sample->get_data()) << "the audio is shared";
    EXPECT_EQ(f->GetChopData()->tag, -1);
  }
  TestTask task;
  // Running the copy fills only the copy's frames; the original's record stays empty.
  copy(&task);
  EXPECT_EQ(copy.GetChopData()->frames.size(), 1u);
  EXPECT_TRUE(original.GetChopData()->frames.empty());
}

// The worker announces its end with 2518 whether or not it was cancelled.
class EndListener : public AListener {
 public:
  // Registers for the autochop end message; the destructor removes this listener from every
  // message it was added to.
  EndListener() { ANotificationCenter::AddListener(kMessageAutochopFinished, this); }
  ~EndListener() override { ANotificationCenter::RemoveListenerEverywhere(this); }
  // Runs on whichever thread broadcasts, so the count changes under the mutex and any waiter is
  // woken.
  void HandleMessage(const ANotification&) override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++ends_;
    changed_.notify_all();
  }
  bool WaitForEnds(int count) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Waits up to ten seconds for the running total to reach count. The total is cumulative, so
    // the second wait in a test asks for 2, not 1; returns false on timeout.
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return ends_ >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int ends_ = 0;
};

TEST(BeatDetection, RunsOnATaskThatAnnouncesItsEnd) {
  EndListener listener;
  std::unique_ptr<Sample> sample = MakeNamedSample("task", HitsAt(100000, {100, 30000, 60000}));
  auto* task = new ATask<ABeatDetectionFunctor>(kMessageAutochopFinished);
  // The functor is assigned before Start, using the copy assignment tested above, so the task
  // thread runs a complete record.
  task->GetFunctor() = ABeatDetectionFunctor(new AChopData(*sample), 0.3f, 150.0f);
  task->Start();
  // The run's result is in place before its end message goes out.
  ASSERT_TRUE(listener.WaitForEnds(1));
  EXPECT_FALSE(task->GetFunctor().WasCancelled());
  EXPECT_EQ(task->GetFunctor().GetChopData()->frames.size(), 3u);
  // Released only after the result has been read.
  task->Release();

  // Released while it runs: cancelled, joined and gone; the end still comes.
  auto* longTask = new ATask<ABeatDetectionFunctor>(kMessageAutochopFinished);
  // Two minutes of audio makes the run long enough for Release to arrive while detection is still
  // going.
  std::unique_ptr<Sample> longSample = MakeNamedSample("long", HitsAt(kRate * 120, {100}));
  longTask->GetFunctor() = ABeatDetectionFunctor(new AChopData(*longSample), 0.3f, 150.0f);
  longTask->Start();
  longTask->Release();
  EXPECT_TRUE(listener.WaitForEnds(2));
}

}  // namespace
