// Facts about the sample edits: what each one writes into the saved WAV file, and how the time
// stretch reports its progress.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <numeric>
#include <string>
#include <vector>

#include "SoundFixture.h"
#include "core/AMessage.h"
#include "core/AMessageId.h"
#include "core/ANotificationCenter.h"
#include "engine/sound/Sample.h"
#include "engine/sound/SampleData.h"
#include "engine/sound/SampleOperations.h"
#include "support/TestSupport.h"

namespace {

using SoundCore::AAmplifyOperation;
using SoundCore::ANormalizeOperation;
using SoundCore::AReverseOperation;
using SoundCore::ASampleData;
using SoundCore::ASampleOperation;
using SoundCore::ATimeStretchOperation;
using SoundCore::ATrimOperation;
using SoundCore::Sample;
using SoundTesting::ReadSound;
using SoundTesting::SoundContent;

// Every sample made here uses this rate, and Sine and Tone use it for their phase: at 44100, a
// 220.5 Hz tone repeats every 44100 / 220.5 = 200 frames, the period the stretch test expects.
constexpr std::uint32_t kRate = 44100;

// Frame i of channel c: a value no other frame of the sample has.
float Ramp(int channel, std::uint32_t i) { return (channel == 0 ? 0.001f : -0.001f) * static_cast<float>(i + 1); }

std::vector<float> Sine(double hz, std::uint32_t frames, float amplitude) {
  // Frame i holds amplitude · sin(2π · hz · i / kRate). At 220 Hz one cycle is about 200.45
  // frames.
  std::vector<float> s(frames);
  for (std::uint32_t i = 0; i < frames; ++i)
    s[i] = amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * i / kRate));
  return s;
}

// A tone rich in harmonics (a pure sine loses its level when its formant is kept an octave up),
// peaking at about `peak`.
std::vector<float> Tone(double hz, std::uint32_t frames, float peak) {
  std::vector<float> s(frames);
  for (std::uint32_t i = 0; i < frames; ++i) {
    double v = 0.0;
    // Harmonics 1 to 12, each at 1/k of the fundamental. The largest value of this sum is about
    // 1.85, so dividing by it scales the result to the requested peak.
    for (int k = 1; k <= 12; ++k) v += std::sin(2.0 * std::numbers::pi * hz * k * i / kRate) / k;
    s[i] = static_cast<float>(peak * v / 1.85);
  }
  return s;
}

// The period in frames of channel 0: the lag of the strongest autocorrelation in the middle.
int Period(const std::vector<float>& interleaved, int channels) {
  const std::size_t frames = interleaved.size() / static_cast<std::size_t>(channels);
  // The window starts half way through the sample to stay clear of any edge effects at the ends.
  const std::size_t start = frames / 2;
  const std::size_t length = 4096;
  auto at = [&](std::size_t i) { return static_cast<double>(interleaved[i * static_cast<std::size_t>(channels)]); };
  // Normalised correlations lie in [-1, 1], so starting at -2 lets the first lag checked always
  // win.
  double best = -2.0;
  int bestLag = 0;
  // Lags from 20 to 599 are tried. The loop stops early where the shifted window would pass the
  // last frame. With too few frames no lag fits and 0 is returned. For 44100 frames, 22050 + 4096
  // + 599 < 44100, so every lag is checked.
  for (int lag = 20; lag < 600 && start + length + lag < frames; ++lag) {
    double product = 0.0, a = 0.0, b = 0.0;
    for (std::size_t i = start; i < start + length; ++i) {
      product += at(i) * at(i + lag);
      a += at(i) * at(i);
      b += at(i + lag) * at(i + lag);
    }
    // The 1e-12 keeps the division finite when the window is silent.
    const double r = product / std::sqrt(a * b + 1e-12);
    if (r > best) {
      best = r;
      bestLag = lag;
    }
  }
  return bestLag;
}

// Every value of message 2517, in order.
class ProgressListener : public AListener {
 public:
  // The listener subscribes on construction and unsubscribes from everything on destruction, so
  // each listener collects only while it is in scope.
  ProgressListener() { ANotificationCenter::AddListener(kMessageTimeStretchProgress, this); }
  ~ProgressListener() override { ANotificationCenter::RemoveListenerEverywhere(this); }
  void HandleMessage(const ANotification& notification) override {
    // Values are appended in the order the notifications arrive.
    values.push_back(notification.envelope.GetMessageAs<AFloatMessage>().GetValue());
  }
  std::vector<float> values;
};

// What the progress-screen hook was asked to show, and how many progress values came before.
struct ShownScreen {
  std::string title;
  int messageId = 0;
  std::size_t valuesBefore = 0;
};
// The hook is a plain function, so what it sees is kept in globals. gListener lets it count the
// progress values that arrived before the screen was asked for.
ShownScreen gShown;
ProgressListener* gListener = nullptr;
void RecordScreen(const std::string& title, int messageId) {
  // valuesBefore is 0 when no listener is set.
  gShown = {title, messageId, gListener ? gListener->values.size() : 0};
}

class SampleOperations : public SoundTesting::SoundFilesTest {
 protected:
  // A sample in memory whose file is "samples/<name>.wav" of the user pack.
  std::unique_ptr<Sample> MakeSample(const std::string& name, std::vector<float> left, std::vector<float> right = {}) {
    // The frame count comes from the left channel. Right may be left empty for a mono sample.
    const auto frames = static_cast<std::uint32_t>(left.size());
    return std::make_unique<Sample>(
        frames, UserFile("samples\\" + name + ".wav"),
        std::make_shared<ASampleData>(frames, kRate, TestSupport::SampleBuffer(left),
                                      TestSupport::SampleBuffer(right), false, 0, frames));
  }
  // Saves through the edit and reads the file back.
  SoundContent SaveAndRead(Sample& sample, ASampleOperation& operation, int bitDepth) {
    // EXPECT rather than ASSERT, so the file is still read back when the save reports failure.
    EXPECT_TRUE(sample.save(&operation, bitDepth));
    std::string path = sample.get_file().GetPath();
    // The sample's path uses backslashes; it is turned into a relative path with '/' before being
    // joined to UserRoot.
    std::replace(path.begin(), path.end(), '\\', '/');
    return ReadSound(UserRoot() / path);
  }
  static std::vector<float> Channel(int channel, std::uint32_t frames) {
    std::vector<float> values(frames);
    // Ramp gives each frame its own value, so any misplaced frame is caught. For example, frame 10
    // is 0.011 on the left and -0.011 on the right.
    for (std::uint32_t i = 0; i < frames; ++i) values[i] = Ramp(channel, i);
    return values;
  }
};

TEST_F(SampleOperations, TrimKeepsTheFramesOfItsRangeOfAStereoSample) {
  auto sample = MakeSample("trim", Channel(0, 100), Channel(1, 100));
  // The range is 10 to 20 with 20 not kept: 10 frames remain, and saved frame i is original frame
  // 10 + i.
  ATrimOperation trim(10, 20);
  const SoundContent saved = SaveAndRead(*sample, trim, 24);
  EXPECT_EQ(trim.GetNewFrameCount(), 10);
  ASSERT_EQ(saved.info.frames, 10);
  ASSERT_EQ(saved.info.channels, 2);
  for (std::uint32_t i = 0; i < 10; ++i) {
    // Interleaved layout: left at 2i, right at 2i + 1. The 1e-6 tolerance is well above the 24-bit
    // step of 2^-23.
    EXPECT_NEAR(saved.interleaved[2 * i], Ramp(0, 10 + i), 1e-6f) << i;
    EXPECT_NEAR(saved.interleaved[2 * i + 1], Ramp(1, 10 + i), 1e-6f) << i;
  }
}

TEST_F(SampleOperations, ReverseOfAnOddLengthLeavesTheMiddleFrameInPlace) {
  auto sample = MakeSample("reverse", Channel(0, 7), Channel(1, 7));
  AReverseOperation reverse;
  const SoundContent saved = SaveAndRead(*sample, reverse, 24);
  EXPECT_EQ(reverse.GetNewFrameCount(), ASampleOperation::kUnchangedFrameCount);
  ASSERT_EQ(saved.info.frames, 7);
  for (std::uint32_t i = 0; i < 7; ++i) {
    // Frame i becomes frame 6 - i, so frame 3 maps onto itself.
    EXPECT_NEAR(saved.interleaved[2 * i], Ramp(0, 6 - i), 1e-6f) << i;
    EXPECT_NEAR(saved.interleaved[2 * i + 1], Ramp(1, 6 - i), 1e-6f) << i;
  }
}

TEST_F(SampleOperations, AmplifiedAndNormalizedValuesAsTheFileReadsThem) {
  struct Case {
    const char* name;
    std::vector<float> values;
    std::unique_ptr<ASampleOperation> operation;
    int bitDepth;
    std::vector<float> expected;
    float tolerance;
  };
  std::vector<Case> cases;
  // Beyond full scale the writer clips: a wrapped value would read negative.
  cases.push_back({"amplify", {0.75f, -0.75f, 0.25f}, std::make_unique<AAmplifyOperation>(2.0f), 16,
                   {32767.0f / 32768.0f, -1.0f, 0.5f}, 1e-4f});
  // The peak is 0.25, so the gain is 4. 0.25 goes to full scale, which 24 bits store as 1 -
  // 1/8388608. -0.125 becomes -0.5 and 0.0625 becomes 0.25.
  cases.push_back({"normalize", {0.25f, -0.125f, 0.0625f}, std::make_unique<ANormalizeOperation>(), 24,
                   {1.0f - 1.0f / 8388608.0f, -0.5f, 0.25f}, 2e-7f});
  // The peak is |-0.2|, so the gain is 5: 0.1 becomes 0.5 and -0.2 becomes -1.0, which 24 bits
  // hold exactly.
  cases.push_back({"negative peak", {0.1f, -0.2f}, std::make_unique<ANormalizeOperation>(), 24,
                   {0.5f, -1.0f}, 2e-7f});
  // Silence has nothing to raise: it stays silence, never a non-number.
  cases.push_back({"silence", {0.0f, 0.0f, 0.0f}, std::make_unique<ANormalizeOperation>(), 16, {0.0f, 0.0f, 0.0f}, 0.0f});
  // Each Case owns its operation through a unique_ptr, so the loop takes the cases by non-const
  // reference.
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto sample = MakeSample(c.name, c.values);
    const SoundContent saved = SaveAndRead(*sample, *c.operation, c.bitDepth);
    ASSERT_EQ(saved.interleaved.size(), c.expected.size());
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
      // This catches the 0/0 that normalizing silence could produce.
      EXPECT_FALSE(std::isnan(saved.interleaved[i]));
      EXPECT_NEAR(saved.interleaved[i], c.expected[i], c.tolerance) << i;
    }
  }
}

TEST_F(SampleOperations, AmplifyAndNormalizeChangeTheBufferWithoutClamping) {
  auto buffer = std::make_unique<float[]>(2);
  buffer[0] = 0.75f;
  buffer[1] = -0.25f;
  AAmplifyOperation amplify(2.0f);
  // Process is called as one channel of two frames, then as two channels of one frame. Either way
  // it touches the same two floats.
  buffer = amplify.Process(std::move(buffer), 1, 2);
  EXPECT_FLOAT_EQ(buffer[0], 1.5f);
  EXPECT_FLOAT_EQ(buffer[1], -0.5f);
  ANormalizeOperation normalize;
  buffer[0] = 0.25f;
  buffer = normalize.Process(std::move(buffer), 2, 1);
  // The buffer is now {0.25, -0.5}. The peak is 0.5, so the gain is 2.
  EXPECT_FLOAT_EQ(buffer[0], 0.5f);  // the peak is the -0.5
  EXPECT_FLOAT_EQ(buffer[1], -1.0f);
}

TEST_F(SampleOperations, StretchAndPitchShiftKeepTheExpectedLengthWithinFullScale) {
  struct Case {
    const char* name;
    float ratio;
    float pitch;
    double expectedFrames;
    int expectedPeriod;  // frames; the tone's own is 200 (220.5 Hz)
  };
  // A ratio of 2 doubles the length while keeping the 200-frame period. A pitch of 2 keeps the
  // length and halves the period to 100.
  const Case cases[] = {
      {"stretch", 2.0f, 1.0f, 88200.0, 200},
      {"pitch", 1.0f, 2.0f, 44100.0, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // At full scale: the stretcher's overshoot passes it and must be clamped.
    auto sample = MakeSample(c.name, Tone(220.5, 44100, 1.0f), Tone(220.5, 44100, 0.8f));
    ATimeStretchOperation stretch(c.ratio, c.pitch);
    const SoundContent saved = SaveAndRead(*sample, stretch, 24);
    // The count the edit reports must match what was written to the file.
    EXPECT_EQ(stretch.GetNewFrameCount(), saved.info.frames);
    EXPECT_NEAR(static_cast<double>(saved.info.frames), c.expectedFrames, 0.01 * c.expectedFrames);
    // The loudest absolute value over both channels.
    const float loudest = std::accumulate(saved.interleaved.begin(), saved.interleaved.end(), 0.0f,
                                          [](float m, float x) { return std::max(m, std::fabs(x)); });
    EXPECT_LE(loudest, 1.0f);
    EXPECT_GT(loudest, 0.5f) << "the tone is still there";
    // Period reads channel 0 of the stereo data and must land within 2 frames.
    EXPECT_NEAR(Period(saved.interleaved, 2), c.expectedPeriod, 2);
  }
}

TEST_F(SampleOperations, AStretchedSquareWaveIsClampedToFullScale) {
  // Stretching a full-scale square wave rings far beyond full scale: the result must not.
  const std::uint32_t frames = 20000;
  auto buffer = std::make_unique<float[]>(frames);
  // The square wave flips sign every 100 frames between ±0.99, a 200-frame period.
  for (std::uint32_t i = 0; i < frames; ++i) buffer[i] = (i / 100) % 2 ? 0.99f : -0.99f;
  ATimeStretchOperation stretch(2.0f, 1.0f);
  buffer = stretch.Process(std::move(buffer), 1, frames);
  const auto count = static_cast<std::size_t>(stretch.GetNewFrameCount());
  ASSERT_GT(count, frames);
  const float loudest = std::accumulate(buffer.get(), buffer.get() + count, 0.0f,
                                        [](float m, float x) { return std::max(m, std::fabs(x)); });
  EXPECT_LE(loudest, 1.0f);
  // At least the input level: the ringing is clamped, not scaled down.
  EXPECT_GE(loudest, 0.99f);
}

TEST_F(SampleOperations, TheStretchShowsItsScreenAndReportsProgressFromZeroToExactlyOne) {
  ProgressListener listener;
  gListener = &listener;
  gShown = {};
  // The hook is set before processing and cleared right after, so later tests never call
  // RecordScreen.
  SoundCore::SetProgressScreenHook(&RecordScreen);
  ATimeStretchOperation stretch(1.5f, 1.0f);
  const std::uint32_t frames = 30000;
  std::vector<float> tone = Sine(220.0, frames, 0.5f);
  auto buffer = std::make_unique<float[]>(frames);
  std::copy(tone.begin(), tone.end(), buffer.get());
  buffer = stretch.Process(std::move(buffer), 1, frames);
  SoundCore::SetProgressScreenHook(nullptr);
  gListener = nullptr;

  EXPECT_EQ(gShown.title, "Time/pitch change");
  EXPECT_EQ(gShown.messageId, 2517);
  EXPECT_EQ(gShown.valuesBefore, 0u) << "the screen is shown before the first progress value";
  const std::vector<float>& p = listener.values;
  // At least three values: the first, one in between, and the last.
  ASSERT_GE(p.size(), 3u);
  EXPECT_EQ(p.front(), 0.0f);
  EXPECT_EQ(p.back(), 1.0f);
  EXPECT_TRUE(std::is_sorted(p.begin(), p.end())) << "the gauge never moves back";
  EXPECT_TRUE(std::any_of(p.begin(), p.end(), [](float v) { return v > 0.45f && v < 0.6f; }))
      << "studying ends about half way";
  // 1.5 × 30000 = 45000 frames, within 450.
  EXPECT_NEAR(static_cast<double>(stretch.GetNewFrameCount()), 1.5 * frames, 0.01 * 1.5 * frames);
}

TEST_F(SampleOperations, NothingToStretchComesBackAtOnceUnchanged) {
  struct Case {
    const char* name;
    float ratio;
    float pitch;
    std::uint32_t frames;
  };
  // Inputs with nothing to do: no frames, a ratio that is zero, negative or NaN, and a pitch of
  // zero.
  const Case cases[] = {
      {"no frames", 2.0f, 1.0f, 0},
      {"ratio 0", 0.0f, 1.0f, 64},
      {"negative ratio", -1.0f, 1.0f, 64},
      {"pitch 0", 1.0f, 0.0f, 64},
      {"ratio not a number", std::nanf(""), 1.0f, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgressListener listener;
    // At least one float is allocated, so buffer[0] can be written even when there are no frames.
    auto buffer = std::make_unique<float[]>(std::max<std::uint32_t>(c.frames, 1));
    buffer[0] = 0.25f;
    float* const original = buffer.get();
    ATimeStretchOperation stretch(c.ratio, c.pitch);
    buffer = stretch.Process(std::move(buffer), 1, c.frames);
    // The same block comes back, so nothing was reallocated or copied.
    EXPECT_EQ(buffer.get(), original);
    EXPECT_EQ(buffer[0], 0.25f);
    EXPECT_EQ(stretch.GetNewFrameCount(), c.frames);
    // No progress values means no progress messages were sent.
    EXPECT_TRUE(listener.values.empty());
  }
}

}  // namespace
