// Recording in Sample mode end to end, with no sound card: "New", Record, Play, blocks of the known
// input, Stop; the take read back from disk against what the input monitor passed to the output.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "SampleModeFixture.h"
#include "core/AUtilities.h"

namespace {

using namespace SampleModeTest;

// One parametrized take; the settings are applied before Sample mode opens.
struct TakeCase {
  int bitDepth;      // "Bit Depth": 16 or 24
  int recordConfig;  // "Rec Config": 0 stereo, 1 mono
  int inputGainDb;   // "Inp. Gain"
};

class SampleRecording : public SampleMode, public ::testing::WithParamInterface<TakeCase> {};

TEST_P(SampleRecording, ATakeHoldsTheMonitoredInputAtTheChosenDepthAndChannels) {
  const TakeCase& take = GetParam();
  // Set before Open so that the record page picks them up.
  settings_.bitDepth = take.bitDepth;
  settings_.recordConfiguration = take.recordConfig;
  ASampleModeController& mode = Open();
  ASSERT_EQ(mode.GetCurrentScreenIndex(), ASampleModeController::kAuditionScreen);
  EXPECT_FALSE(firmware_.IsThruOn());

  Press("New");
  ASSERT_EQ(mode.GetCurrentScreenIndex(), ASampleModeController::kRecordScreen);
  EXPECT_TRUE(firmware_.IsThruOn()) << "the record page switches thru on";
  // The controller remembers that it turned thru on, which lets Stop turn it off again.
  EXPECT_TRUE(mode.TurnedThruOn());
  (*ASample::FindRecordProperty("Inp. Gain"))->SetValue(mode.GetCurrentObject(), take.inputGainDb);
  // The frame count before the take, so undo can be checked against it.
  const int framesBefore = mode.GetCurrentObject()->GetFrameCount();

  Post(kEventRecord);
  ASSERT_TRUE(mode.IsArmed());
  Post(kEventPlay);
  ASSERT_TRUE(mode.IsRecording());
  constexpr int kBlocks = 12;
  Blocks(kBlocks);
  // After 12 blocks the progress shown should be 12 × kBlock frames.
  RecordTick();
  const long shown = mode.GetShownProgress();
  EXPECT_EQ(shown, kBlocks * static_cast<long>(kBlock)) << "the progress the record page showed";
  auto* page = dynamic_cast<ARecordSampleScreen*>(mode.GetCurrentScreen());
  ASSERT_NE(page, nullptr);
  // The record page's length field shows those frames formatted at kRate.
  EXPECT_EQ(page->GetLengthValue().GetText(), FormatSampleTime(shown, kRate));
  Post(kEventStop);
  EXPECT_FALSE(mode.IsRecording());
  EXPECT_FALSE(firmware_.IsThruOn()) << "thru goes off with the take it was turned on for";

  const Wav wav = ReadWav(TakeFile());
  ASSERT_TRUE(wav.valid);
  EXPECT_EQ(wav.bits, take.bitDepth);
  EXPECT_EQ(wav.channels, take.recordConfig == 1 ? 1 : 2);
  ASSERT_EQ(wav.frames, shown);
  EXPECT_EQ(mode.GetCurrentObject()->GetFrameCount(), shown) << "the take is the sample's newest version";

  // One least significant bit, 2^-23 for 24-bit and 2^-15 for 16-bit; each recorded value must be
  // within it of the monitored output.
  const double lsb = 1.0 / (take.bitDepth == 24 ? 8388608.0 : 32768.0);
  double loudest = 0.0;
  for (sf_count_t i = 0; i < wav.frames; ++i) {
    // Index of frame i's first channel in the interleaved samples.
    const std::size_t at = static_cast<std::size_t>(i) * static_cast<std::size_t>(wav.channels);
    const double left = outL_[static_cast<std::size_t>(i)];
    const double right = outR_[static_cast<std::size_t>(i)];
    if (wav.channels == 2) {
      ASSERT_NEAR(wav.samples[at], left, lsb) << "frame " << i;
      ASSERT_NEAR(wav.samples[at + 1], right, lsb) << "frame " << i;
    } else {
      ASSERT_NEAR(wav.samples[at], left + right, lsb) << "frame " << i;  // the writer sums to mono
    }
    loudest = std::max(loudest, std::abs(static_cast<double>(wav.samples[at])));
  }
  if (take.inputGainDb == -60) {
    // Exactly zero, because −60 dB on the input must leave nothing above the quantization floor.
    EXPECT_EQ(loudest, 0.0) << "an input gain of -60 dB records silence";
  } else {
    // The monitor passes the input itself: each side is its sine, scaled alike on every frame.
    ASSERT_GT(loudest, 0.1);
    if (wav.channels == 2) {
      // Takes the gain from frame 11, where the 1 kHz sine is not zero, then requires every left
      // output frame to match that same scale times the sine within 1e-5.
      const double scale = outL_[11] / (kLeftAmplitude * std::sin(2.0 * M_PI * 1000.0 * 11 / kRate));
      for (std::size_t i = 0; i < outL_.size(); ++i)
        ASSERT_NEAR(outL_[i],
                    scale * kLeftAmplitude * std::sin(2.0 * M_PI * 1000.0 * static_cast<double>(i) / kRate),
                    1e-5);
    }
  }

  // Undo swaps the take out and back in.
  Post(kEventUndo);
  // The first undo brings back the pre-take length, and the second puts the take back.
  EXPECT_EQ(mode.GetCurrentObject()->GetFrameCount(), framesBefore);
  Post(kEventUndo);
  EXPECT_EQ(mode.GetCurrentObject()->GetFrameCount(), shown);

  // Leaving asks about the unsaved take.
  EXPECT_FALSE(mode.RequestClose(0));
  EXPECT_EQ(QuestionText(), "\nExiting...\n\n\n\nDo you want to save your sample?|No|Yes");
}

INSTANTIATE_TEST_SUITE_P(Takes, SampleRecording,
                         ::testing::Values(TakeCase{16, 0, 0}, TakeCase{24, 0, 0}, TakeCase{16, 1, 0},
                                           TakeCase{24, 0, -60}),
                         [](const ::testing::TestParamInfo<TakeCase>& info) {
                           const TakeCase& c = info.param;
                           // Builds test names such as "16BitStereoGain0" and
                           // "24BitStereoGainMinus60" from each case.
                           return std::to_string(c.bitDepth) + "Bit" +
                                  (c.recordConfig == 1 ? "Mono" : "Stereo") +
                                  (c.inputGainDb == -60 ? "GainMinus60" : "Gain0");
                         });

}  // namespace
