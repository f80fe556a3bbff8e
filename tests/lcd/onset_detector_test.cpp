// The onset detector finds each hit once, shortly after it starts, and nothing between hits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "lcd/screens/AOnsetDetector.h"

namespace {

constexpr float kDetectorRate = 44100.0f;
// At the default 150 Hz the two filters take a few dozen frames (more for soft hits) to lift the
// envelope over the threshold; at 1000 Hz a few frames.
constexpr std::uint32_t kDefaultLatency = 256;

struct Pulse {
  std::uint32_t start;
  std::uint32_t length;
  float level;
};

std::vector<float> Pulses(std::uint32_t frames, const std::vector<Pulse>& pulses) {
  std::vector<float> audio(frames, 0.0f);
  for (const Pulse& p : pulses) {
    for (std::uint32_t i = p.start; i < p.start + p.length && i < frames; ++i) audio[i] = p.level;
  }
  return audio;
}

std::vector<std::uint32_t> Detect(const std::vector<float>& left, const std::vector<float>* right = nullptr,
                                  float cutoff = AOnsetDetector::kDefaultCutoff) {
  AOnsetDetector detector(kDetectorRate);
  detector.SetCutoff(cutoff);
  std::vector<std::uint32_t> onsets;
  EXPECT_TRUE(detector.FindOnsets(left.data(), right ? right->data() : nullptr,
                                  static_cast<std::uint32_t>(left.size()), onsets));
  return onsets;
}

TEST(OnsetDetector, StartsWithTheDefaultsAndTheirCoefficients) {
  AOnsetDetector detector(kDetectorRate);
  EXPECT_FLOAT_EQ(detector.GetThreshold(), 0.3f);
  EXPECT_FLOAT_EQ(detector.GetCutoff(), 150.0f);
  EXPECT_FLOAT_EQ(detector.GetCoefficient(), 1.0f / (44100.0f * 0.0010610329f));
  EXPECT_FLOAT_EQ(detector.GetRelease(), std::exp(-1.0f / (44100.0f * 0.02f)));
  EXPECT_FLOAT_EQ(detector.GetEnvelope(), 0.0f);
  EXPECT_FALSE(detector.IsTriggered());
}

TEST(OnsetDetector, CutoffAndRateRecomputeTheCoefficients) {
  struct Case {
    float rate, cutoff;
  };
  for (const Case c :
       {Case{44100.0f, 150.0f}, Case{44100.0f, 1000.0f}, Case{48000.0f, 150.0f}, Case{96000.0f, 575.0f}}) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, corner " << c.cutoff);
    AOnsetDetector detector(kDetectorRate);
    detector.SetCutoff(c.cutoff);
    detector.SetSampleRate(c.rate);
    const float rc = 1.0f / (c.cutoff * 6.2831853f);
    EXPECT_FLOAT_EQ(detector.GetCoefficient(), 1.0f / (c.rate * rc));
    EXPECT_FLOAT_EQ(detector.GetRelease(), std::exp(-1.0f / (c.rate * 0.02f)));
  }
}

TEST(OnsetDetector, FindsEachPulseOnceShortlyAfterItsStart) {
  // Hits far enough apart for the envelope to fall well below half the threshold between them;
  // negative levels count by their magnitude.
  for (const float level : {1.0f, 0.6f, 0.4f, -0.8f}) {
    SCOPED_TRACE(testing::Message() << "level " << level);
    const std::vector<Pulse> pulses = {{1000, 2000, level}, {30000, 500, level}, {61234, 4000, level}};
    const std::vector<std::uint32_t> onsets = Detect(Pulses(90000, pulses));
    ASSERT_EQ(onsets.size(), pulses.size());
    for (std::size_t i = 0; i < pulses.size(); ++i) {
      EXPECT_GE(onsets[i], pulses[i].start);
      EXPECT_LT(onsets[i], pulses[i].start + kDefaultLatency);
    }
  }
}

TEST(OnsetDetector, QuietAudioHasNoOnsets) {
  EXPECT_TRUE(Detect(Pulses(20000, {{1000, 5000, 0.29f}})).empty());
  EXPECT_TRUE(Detect(std::vector<float>(20000, 0.0f)).empty());
}

TEST(OnsetDetector, ASecondHitBeforeTheEnvelopeFallsBelowHalfTheThresholdIsNotAnOnset) {
  // 300 frames after the first pulse ends the envelope is still far above 0.15.
  const std::vector<std::uint32_t> onsets = Detect(Pulses(40000, {{1000, 2000, 1.0f}, {3300, 2000, 1.0f}}));
  ASSERT_EQ(onsets.size(), 1u);
  EXPECT_LT(onsets[0], 1000u + kDefaultLatency);

  // The trigger holds between the threshold and half of it, and lets go below.
  AOnsetDetector detector(kDetectorRate);
  detector.SetThreshold(0.3f);
  bool sawOnset = false;
  std::uint32_t frame = 0;
  for (; !detector.IsTriggered() && frame < 2000; ++frame) sawOnset = detector.Process(1.0f) || sawOnset;
  EXPECT_TRUE(sawOnset);
  while (detector.GetEnvelope() >= 0.15f && frame < 100000) {
    EXPECT_TRUE(detector.IsTriggered());
    EXPECT_FALSE(detector.Process(0.0f));
    ++frame;
  }
  EXPECT_FALSE(detector.IsTriggered());
}

TEST(OnsetDetector, StereoFramesAreSummedAndClampedMonoFramesAreNot) {
  // 0.8 + 0.7 is fed as 1.0: same onsets and the same envelope, bit for bit.
  const std::vector<Pulse> hits = {{500, 3000, 1.0f}, {40000, 3000, 1.0f}};
  const std::vector<float> mono = Pulses(60000, hits);
  const std::vector<float> left = Pulses(60000, {{500, 3000, 0.8f}, {40000, 3000, 0.8f}});
  const std::vector<float> right = Pulses(60000, {{500, 3000, 0.7f}, {40000, 3000, 0.7f}});

  AOnsetDetector stereoDetector(kDetectorRate), monoDetector(kDetectorRate);
  std::vector<std::uint32_t> stereoOnsets, monoOnsets;
  stereoDetector.FindOnsets(left.data(), right.data(), 2000, stereoOnsets);
  monoDetector.FindOnsets(mono.data(), nullptr, 2000, monoOnsets);
  EXPECT_EQ(stereoDetector.GetEnvelope(), monoDetector.GetEnvelope());
  EXPECT_EQ(Detect(left, &right), Detect(mono));
  EXPECT_EQ(Detect(left, &right).size(), 2u);

  // A mono value of 1.5 is fed as it is: the envelope climbs past 1.
  const std::vector<float> loud(20000, 1.5f);
  AOnsetDetector loudDetector(kDetectorRate);
  std::vector<std::uint32_t> onsets;
  loudDetector.FindOnsets(loud.data(), nullptr, 20000, onsets);
  EXPECT_GT(loudDetector.GetEnvelope(), 1.4f);
  EXPECT_EQ(onsets.size(), 1u);
}

TEST(OnsetDetector, AHigherCornerAnswersSooner) {
  const std::vector<float> audio = Pulses(20000, {{1000, 3000, 0.5f}});
  const std::vector<std::uint32_t> at150 = Detect(audio, nullptr, 150.0f);
  const std::vector<std::uint32_t> at1000 = Detect(audio, nullptr, 1000.0f);
  ASSERT_EQ(at150.size(), 1u);
  ASSERT_EQ(at1000.size(), 1u);
  EXPECT_LT(at1000[0], at150[0]);
  EXPECT_LT(at1000[0], 1000u + 32u);
}

TEST(OnsetDetector, AZeroLengthSampleHasNoOnsets) {
  AOnsetDetector detector(kDetectorRate);
  std::vector<std::uint32_t> onsets = {7, 9};
  EXPECT_TRUE(detector.FindOnsets(nullptr, nullptr, 0, onsets));
  EXPECT_TRUE(onsets.empty());
  // A cancel that came before the run still says so at its end.
  EXPECT_FALSE(detector.FindOnsetsUnless(nullptr, nullptr, 0, onsets, [] { return true; }));
}

TEST(OnsetDetector, ARunIsClearedAndResetBeforeItStarts) {
  const std::vector<float> audio = Pulses(10000, {{100, 2000, 1.0f}});
  AOnsetDetector detector(kDetectorRate);
  std::vector<std::uint32_t> first, second;
  detector.FindOnsets(audio.data(), nullptr, 1000, first);  // ends while triggered
  detector.FindOnsets(audio.data(), nullptr, 10000, second);
  EXPECT_EQ(first.size(), 1u);
  EXPECT_EQ(second, first);
}

TEST(OnsetDetector, CancellationIsCheckedEvery512Frames) {
  // A hit in every block of 2048 frames; the check says "cancelled" from its fourth call, so the
  // run stops after 3 x 512 frames and keeps only what it found there.
  std::vector<Pulse> pulses;
  for (std::uint32_t start = 0; start < 20000; start += 4000) pulses.push_back({start + 100, 1000, 1.0f});
  const std::vector<float> audio = Pulses(20000, pulses);
  AOnsetDetector detector(kDetectorRate);
  std::vector<std::uint32_t> onsets;
  int checks = 0;
  EXPECT_FALSE(detector.FindOnsetsUnless(audio.data(), nullptr, 20000, onsets, [&] { return ++checks > 3; }));
  EXPECT_EQ(checks, 4);
  ASSERT_EQ(onsets.size(), 1u);
  EXPECT_LT(onsets[0], 3u * 512u);

  // Uncancelled, the check runs once per started block and once at the end.
  checks = 0;
  EXPECT_TRUE(detector.FindOnsetsUnless(audio.data(), nullptr, 20000, onsets, [&] {
    ++checks;
    return false;
  }));
  EXPECT_EQ(checks, (20000 + 511) / 512 + 1);
  EXPECT_EQ(onsets.size(), pulses.size());
}

}  // namespace
