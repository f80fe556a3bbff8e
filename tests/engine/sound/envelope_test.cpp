// The note envelope: the level at chosen frames through attack, decay, sustain and release.
#include <vector>

#include <gtest/gtest.h>

#include "engine/sound/ADSR.h"

using SoundCore::ADSR;

namespace {

// Steps the envelope frame by frame and records every level.
std::vector<float> StepFrames(ADSR& env, int frames) {
  std::vector<float> levels;
  for (int i = 0; i < frames; ++i) levels.push_back(env.get_value(1.0f));
  return levels;
}

}  // namespace

TEST(Envelope, StepsThroughAttackDecayAndSustain) {
  ADSR env(4.0f, 4.0f, 0.5f, 4.0f);
  const std::vector<float> levels = StepFrames(env, 12);
  // The attack of 4 frames yields 0, 1/4 .. 1.0 and then enters decay; decay falls to sustain.
  const float expected[] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f, 1.0f, 0.875f, 0.75f, 0.625f, 0.5f, 0.5f, 0.5f};
  for (int i = 0; i < 12; ++i) EXPECT_FLOAT_EQ(levels[i], expected[i]) << "frame " << i;
  EXPECT_EQ(env.get_state(), SoundCore::kAdsrSustain);
}

TEST(Envelope, ReleaseFallsFromTheLevelItStartedAtToIdle) {
  ADSR env(4.0f, 4.0f, 0.5f, 4.0f);
  StepFrames(env, 12);
  EXPECT_FLOAT_EQ(env.release(0.0f), 0.5f);
  const std::vector<float> levels = StepFrames(env, 7);
  const float expected[] = {0.5f, 0.375f, 0.25f, 0.125f, 0.0f, 0.0f, 0.0f};
  for (int i = 0; i < 7; ++i) EXPECT_FLOAT_EQ(levels[i], expected[i]) << "release frame " << i;
  EXPECT_TRUE(env.is_idle());
}

TEST(Envelope, ZeroStagesAndZeroSustain) {
  struct Case {
    float attack, decay, sustain;
    std::vector<float> levels;
  };
  const Case cases[] = {
      {0.0f, 0.0f, 0.7f, {1.0f, 0.7f, 0.7f, 0.7f}},          // no attack: full level at once
      {2.0f, 0.0f, 0.3f, {0.0f, 0.5f, 1.0f, 0.3f, 0.3f}},   // no decay: sustain level at once
      {0.0f, 2.0f, 0.0f, {1.0f, 1.0f, 0.5f, 0.0f, 0.0f, 0.0f}},  // sustain 0: silent after decay
  };
  for (const Case& c : cases) {
    ADSR env(c.attack, c.decay, c.sustain, 1000.0f);
    const std::vector<float> levels = StepFrames(env, static_cast<int>(c.levels.size()));
    for (size_t i = 0; i < levels.size(); ++i)
      EXPECT_FLOAT_EQ(levels[i], c.levels[i]) << "A" << c.attack << " D" << c.decay << " frame " << i;
  }
}

TEST(Envelope, ReleaseAnswersByState) {
  ADSR idle(0.0f, 0.0f, 1.0f, 0.0f);
  idle.release(0.0f);
  StepFrames(idle, 2);
  ASSERT_TRUE(idle.is_idle());
  EXPECT_FLOAT_EQ(idle.release(0.0f), 0.0f);
  EXPECT_TRUE(idle.is_idle());

  ADSR releasing(0.0f, 0.0f, 1.0f, 100.0f);
  StepFrames(releasing, 3);
  releasing.release(0.0f);
  StepFrames(releasing, 10);
  EXPECT_FLOAT_EQ(releasing.release(0.0f), 1.0f);
  EXPECT_EQ(releasing.get_state(), SoundCore::kAdsrRelease);
  EXPECT_FLOAT_EQ(releasing.get_ticks(), 10.0f);  // the running release was not restarted
}

TEST(Envelope, ScheduledReleaseKeepsTheFirstScheduleAndFiresAfterItsStep) {
  ADSR env(0.0f, 0.0f, 0.8f, 4.0f);
  StepFrames(env, 10);  // frame counter 10, in sustain
  EXPECT_FLOAT_EQ(env.release(3.0f), 0.8f);
  EXPECT_FLOAT_EQ(env.release(500.0f), 0.8f);  // an earlier schedule stands
  EXPECT_FLOAT_EQ(env.get_scheduled_release(), 13.0f);

  const std::vector<float> levels = StepFrames(env, 6);
  // Frames 10 to 12 hold the sustain; the step of frame 12 brings the counter to 13 and still
  // returns the sustain level, then the release runs from 0.8.
  const float expected[] = {0.8f, 0.8f, 0.8f, 0.8f, 0.6f, 0.4f};
  for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(levels[i], expected[i]) << "frame " << 10 + i;
  EXPECT_FLOAT_EQ(env.get_scheduled_release(), 0.0f);
}

TEST(Envelope, CopyTakesParametersAndRunningState) {
  ADSR env(10.0f, 20.0f, 0.4f, 30.0f);
  StepFrames(env, 5);
  ADSR copy(env);
  EXPECT_FLOAT_EQ(copy.get_value(1.0f), env.get_value(1.0f));
  EXPECT_FLOAT_EQ(copy.get_release(), 30.0f);

  ADSR restarted(env);
  restarted.restart();
  EXPECT_EQ(restarted.get_state(), SoundCore::kAdsrAttack);
  EXPECT_FLOAT_EQ(restarted.get_value(1.0f), 0.0f);
  EXPECT_FLOAT_EQ(restarted.get_frame_counter(), 1.0f);
}

TEST(Envelope, AReleaseScheduledPast2To24FramesFiresOnItsFrame) {
  // A long held note (a looped pad) reaches 2^24 frames after about 6 min 20 s at 44.1 kHz,
  // where whole-frame steps can no longer be counted in single precision.
  constexpr double kTwoTo24 = 16777216.0;
  struct Case {
    const char* name;
    double heldFrames;  // stepped before the release is scheduled
    float delay;
  };
  const Case cases[] = {
      {"scheduled before 2^24, due after it", kTwoTo24 - 100.0, 250.0f},
      {"scheduled just past 2^24, one frame ahead", kTwoTo24 + 1.0, 1.0f},
      {"scheduled past 2^24, an odd distance ahead", kTwoTo24 + 12345.0, 777.0f},
      {"scheduled past 2^25", 2.0 * kTwoTo24 + 3.0, 5.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ADSR env(0.0f, 0.0f, 0.8f, 4.0f);
    // Held in sustain: the sampler steps a steady envelope a piece at a time, then per frame.
    double stepped = 0.0;
    while (stepped + 4096.0 <= c.heldFrames) {
      env.get_value(4096.0f);
      stepped += 4096.0;
    }
    while (stepped < c.heldFrames) {
      env.get_value(1.0f);
      stepped += 1.0;
    }
    EXPECT_DOUBLE_EQ(env.get_frame_counter(), c.heldFrames);
    env.release(c.delay);
    // The step that brings the counter to the scheduled frame still holds the sustain level;
    // the release runs from the next one.
    const int due = static_cast<int>(c.delay);
    const std::vector<float> levels = StepFrames(env, due + 2);
    for (int i = 0; i < due; ++i) ASSERT_FLOAT_EQ(levels[i], 0.8f) << "frame " << i << " after scheduling";
    EXPECT_FLOAT_EQ(levels[due], 0.8f);
    EXPECT_FLOAT_EQ(levels[due + 1], 0.6f);
    EXPECT_EQ(env.get_state(), SoundCore::kAdsrRelease);
  }
}
