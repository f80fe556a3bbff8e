// Facts about the input monitor: what a sound card's input becomes in the sampler's outputs and
// effect sends for each channel configuration and pan, with the gain and send levels, and how
// the facade's settings reach it.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "EngineTestSupport.h"
#include "FakePortAudio.h"
#include "engine/audio/AudioEngine.h"
#include "engine/audio/CoreFacade.h"
#include "engine/audio/Engine.h"
#include "engine/audio/PortAudioDriver.h"
#include "engine/audio/TimeOfDay.h"
#include "engine/sound/Preferences.h"
#include "engine/sound/Sampler.h"

namespace {

using AudioTest::FakePortAudio;
using SoundCore::PortAudioDriver;
using SoundCore::Sampler;

constexpr unsigned kFrames = 64;
constexpr float kInLeft = 0.5f;
constexpr float kInRight = 0.25f;

// A sampler fed by a sound card with a stereo input, block by block as the engine's cycle feeds
// it: the card's input buffers in, the sampler's outputs back to the card.
class MonitoredCard {
 public:
  MonitoredCard() : driver_(&Process, this, &api_) {
    api_.runsItself = false;
    sampler.set_audio_output(&driver_);
    for (int slot = 0; slot < 3; ++slot) {
      SoundCore::SamplerSendSlot& send = block.sends[static_cast<std::size_t>(slot)];
      send.left = sends[slot][0].data();
      send.right = sends[slot][1].data();
    }
  }
  ~MonitoredCard() {
    api_.StartDevice();
    driver_.disconnect();
  }
  MonitoredCard(const MonitoredCard&) = delete;
  MonitoredCard& operator=(const MonitoredCard&) = delete;

  bool Open() { return driver_.connectDevices("Interface", "Interface") == 0; }

  // One callback with constant input on each side; the card's output.
  std::vector<std::vector<float>> Play(float left = kInLeft, float right = kInRight) {
    for (auto& slot : sends)
      for (auto& side : slot) std::fill(side.begin(), side.end(), 0.0f);
    return api_.Pump(kFrames, {std::vector<float>(kFrames, left), std::vector<float>(kFrames, right)});
  }

  float* CardInputLeft() { return driver_.getInL(); }

  Sampler sampler;
  SoundCore::SamplerBlockInfo block;
  std::vector<float> sends[3][2] = {{std::vector<float>(kFrames), std::vector<float>(kFrames)},
                                    {std::vector<float>(kFrames), std::vector<float>(kFrames)},
                                    {std::vector<float>(kFrames), std::vector<float>(kFrames)}};

 private:
  static int Process(uint32_t frames, void* argument) {
    auto* self = static_cast<MonitoredCard*>(argument);
    self->sampler.SetInputBuffers(self->driver_.getInL(), self->driver_.getInR());
    self->sampler.process(frames, SoundCore::GetTimeOfDayMs(), 1000.0, nullptr, self->block);
    std::copy_n(self->sampler.GetOutputLeft(), frames, self->driver_.getOutL());
    std::copy_n(self->sampler.GetOutputRight(), frames, self->driver_.getOutR());
    return 0;
  }

  FakePortAudio api_{{{"Interface", 2, 2, 0}}, 0, 0};
  PortAudioDriver driver_;
};

class InputMonitor : public ::testing::Test {
 protected:
  void SetUp() override {
    SoundCore::Preferences::Instance().bufferSize = kFrames;
    ASSERT_TRUE(card.Open());
    card.sampler.SetInputMonitoring(true);
  }
  void TearDown() override {
    SoundCore::Preferences::Instance().bufferSize = SoundCore::Preferences::kDefaultBufferSize;
  }
  MonitoredCard card;
};

TEST_F(InputMonitor, EachConfigurationAndPanGivesItsDryGains) {
  // PanSin(1 - p) x PanSqrt(1 - p) and PanSin(p) x PanSqrt(p); for the summed input
  // PanSin(0.5 - p/2) x PanSqrt(1 - p) and PanSin(p/2) x PanSqrt(p), on the 128-entry tables.
  constexpr float kFull = 1.0f;
  constexpr float kCentre = 0.49493f;  // sin(63/127 x pi/2) x sqrt(63/127)
  constexpr float kHalfSine = 0.70271f;
  constexpr float kSummedCentre = 0.26349f;  // sin(31/127 x pi/2) x sqrt(63/127)
  const struct {
    int configuration;
    float pan;
    float gainLeft, gainRight;
    float sourceLeft, sourceRight;
  } cases[] = {
      {0, 0.0f, kFull, 0.0f, kInLeft, kInRight},
      {0, 0.5f, kCentre, kCentre, kInLeft, kInRight},
      {0, 1.0f, 0.0f, kFull, kInLeft, kInRight},
      {1, 0.0f, kFull, 0.0f, kInLeft, kInLeft},
      {1, 0.5f, kCentre, kCentre, kInLeft, kInLeft},
      {1, 1.0f, 0.0f, kFull, kInLeft, kInLeft},
      {2, 0.0f, kFull, 0.0f, kInRight, kInRight},
      {2, 0.5f, kCentre, kCentre, kInRight, kInRight},
      {2, 1.0f, 0.0f, kFull, kInRight, kInRight},
      {3, 0.0f, kHalfSine, 0.0f, kInLeft + kInRight, kInLeft + kInRight},
      {3, 0.5f, kSummedCentre, kSummedCentre, kInLeft + kInRight, kInLeft + kInRight},
      {3, 1.0f, 0.0f, kHalfSine, kInLeft + kInRight, kInLeft + kInRight},
      {7, 0.5f, kCentre, kCentre, kInLeft, kInRight},  // anything else is stereo
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "configuration " << c.configuration << ", pan " << c.pan);
    card.sampler.SetInputConfiguration(c.configuration);
    card.sampler.SetInputPan(c.pan);
    const auto out = card.Play();
    ASSERT_EQ(out.size(), 2u);
    for (unsigned i : {0u, kFrames - 1}) {
      EXPECT_NEAR(out[0][i], c.gainLeft * c.sourceLeft, 1e-4f);
      EXPECT_NEAR(out[1][i], c.gainRight * c.sourceRight, 1e-4f);
    }
    if (c.configuration == 3) {
      EXPECT_FLOAT_EQ(card.CardInputLeft()[0], kInLeft + kInRight) << "summed in the card's own input copy";
    }
  }
}

TEST_F(InputMonitor, GainOutputLevelAndSendsScaleTheInput) {
  card.sampler.SetInputPan(0.0f);  // the pan shapes only the dry pair
  card.sampler.SetInputGain(2.0f);
  card.sampler.SetInputMonitorLevel(0.5f);
  card.sampler.SetInputSendLevel(0, 0.5f);
  card.sampler.SetInputSendLevel(1, 0.25f);
  card.sampler.SetInputSendLevel(3, 0.9f);  // no such send: ignored
  EXPECT_EQ(card.sampler.GetInputSendLevel(3), 0.0f);
  EXPECT_EQ(card.sampler.GetInputSendLevel(2), 1.0f);
  card.block.sends[0] = {true, 1.0f, card.block.sends[0].left, card.block.sends[0].right};
  card.block.sends[1] = {true, 0.5f, card.block.sends[1].left, card.block.sends[1].right};
  const auto out = card.Play();
  EXPECT_NEAR(out[0][0], 0.5f * 2.0f * kInLeft, 1e-6f);
  EXPECT_NEAR(out[1][0], 0.0f, 1e-6f);
  // send level x the slot's volume x the input gain, on both sides
  EXPECT_NEAR(card.sends[0][0][0], 0.5f * 1.0f * 2.0f * kInLeft, 1e-6f);
  EXPECT_NEAR(card.sends[0][1][0], 0.5f * 1.0f * 2.0f * kInRight, 1e-6f);
  EXPECT_NEAR(card.sends[1][0][0], 0.25f * 0.5f * 2.0f * kInLeft, 1e-6f);
  EXPECT_NEAR(card.sends[1][1][0], 0.25f * 0.5f * 2.0f * kInRight, 1e-6f);
  EXPECT_EQ(card.sends[2][0][0], 0.0f) << "an inactive slot gets nothing";

  // The selectable slot, while it runs, takes the dry path's place.
  card.block.sends[2] = {true, 1.0f, card.block.sends[2].left, card.block.sends[2].right};
  const auto throughSlot2 = card.Play();
  EXPECT_EQ(throughSlot2[0][0], 0.0f);
  EXPECT_EQ(throughSlot2[1][0], 0.0f);
  EXPECT_NEAR(card.sends[2][0][0], 1.0f * 2.0f * kInLeft, 1e-6f);
}

TEST_F(InputMonitor, NothingIsHeardWhileMonitoringIsOff) {
  card.sampler.SetInputMonitoring(false);
  card.block.sends[0].active = true;
  const auto out = card.Play();
  EXPECT_EQ(out[0][0], 0.0f);
  EXPECT_EQ(out[1][kFrames - 1], 0.0f);
  EXPECT_EQ(card.sends[0][0][0], 0.0f);
}

TEST(InputMonitorSettings, TheFacadeSetsTheEnginesSampler) {
  EngineTest::Environment environment("Fake");
  Sampler* sampler = SoundCore::AudioEngine::Instance()->GetSampler();
  EXPECT_FALSE(sampler->IsInputMonitoring());
  Core::SetInputMonitoring(true);
  Core::SetInputGain(0.75f);
  Core::SetInputConfiguration(3);
  Core::SetInputPan(0.25f);
  Core::SetInputSendLevel(0, 0.1f);
  Core::SetInputSendLevel(1, 0.2f);
  Core::SetInputSendLevel(2, 0.3f);
  Core::SetInputSendLevel(-1, 0.4f);
  EXPECT_TRUE(sampler->IsInputMonitoring());
  EXPECT_EQ(Core::GetInputGain(), 0.75f);
  EXPECT_EQ(sampler->GetInputConfiguration(), 3);
  EXPECT_EQ(sampler->GetInputPan(), 0.25f);
  EXPECT_EQ(sampler->GetInputSendLevel(0), 0.1f);
  EXPECT_EQ(sampler->GetInputSendLevel(1), 0.2f);
  EXPECT_EQ(sampler->GetInputSendLevel(2), 0.3f);
  Core::SetInputMonitoring(false);
  EXPECT_FALSE(sampler->IsInputMonitoring());
}

}  // namespace
