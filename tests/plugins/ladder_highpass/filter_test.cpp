// The sound of the ladder high-pass filter as a host hears it: block-wise cut-off glide, gains,
// run_adding, in-place processing and the frequency response of its small-signal equations.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "LadspaHost.h"

namespace {

using namespace LadderHighpassTest;

constexpr unsigned long kRate = 44100;
// Coefficient of a freshly activated filter, and the octave offset of the cut-off setting.
constexpr double kResetCoefficient = 100000.0;
constexpr double kFrequencyOffsetOctaves = 9.2;
constexpr double kMinCoefficient = 2.0;
constexpr double kFeedback = 0.3;
constexpr double kDbToOctaves = 0.1661;

// The section coefficient w a block glides to: sample rate / 2^(Frequency + 9.2), at least 2.
double BlockTarget(double sampleRate, double frequency) {
  return std::max(kMinCoefficient, sampleRate / std::exp2(frequency + kFrequencyOffsetOctaves));
}

// A small input reaching the silent, reset filter passes each section scaled by 1 - 1/w, so the
// gain of the first output sample tells the coefficient w of that frame.
double CoefficientFromImpulseGain(double gain) { return 1.0 / (1.0 - std::pow(gain, 0.25)); }

// A deterministic, busy test signal.
std::vector<float> Signal(size_t frames) {
  std::vector<float> s(frames);
  for (size_t i = 0; i < frames; ++i)
    s[i] = static_cast<float>(0.4 * std::sin(0.05 * i) + 0.3 * std::sin(1.3 * i + 0.5) +
                              ((i * 7919) % 13) / 40.0);
  return s;
}

class LadderHighpassFilter : public ::testing::Test {
 protected:
  Library library_;
  const LADSPA_Descriptor& filter_ = library_.Filter();
};

TEST_F(LadderHighpassFilter, CallsSplitAtTheFiltersOwnBlocksSoundTheSame) {
  // The filter keeps its whole state between calls: a call cut at its own block boundaries
  // (16 frames, and a last block of 1 to 24 frames) must give the same samples.
  struct Case {
    unsigned long frames;
    std::vector<unsigned long> blocks;
  };
  const Case cases[] = {{40, {16, 24}}, {41, {16, 16, 9}}, {24, {24}}, {25, {16, 9}}, {57, {16, 16, 16, 9}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frames);
    const std::vector<float> in = Signal(c.frames);
    Instance whole(filter_, kRate);
    whole.Control(kFrequency) = 1.5f;
    Instance split(filter_, kRate);
    split.Control(kFrequency) = 1.5f;
    EXPECT_EQ(whole.Render(in, {c.frames}), split.Render(in, c.blocks));
  }
  // A first block of another length glides differently and sounds different.
  const std::vector<float> in = Signal(40);
  Instance whole(filter_, kRate);
  Instance halves(filter_, kRate);
  EXPECT_NE(whole.Render(in, {40}), halves.Render(in, {20, 20}));
}

// The coefficient w glides linearly over a call's first block (16 frames when more than 24
// frames remain, else the whole call) from where it stood to the block target, which is
// sample rate / 2^(Frequency + 9.2) and never below 2. Later blocks start at the target already.
TEST_F(LadderHighpassFilter, FirstBlockOfACallGlidesToTheTarget) {
  struct Case {
    unsigned long sampleRate;
    float startFrequency;  // NAN: straight after activation, where w is 100000
    float frequency;
    unsigned long callFrames;
    unsigned long firstBlock;
  };
  const Case cases[] = {
      {44100, NAN, 0.0f, 40, 16},  // target about 75
      {44100, NAN, 0.0f, 41, 16},
      {44100, NAN, 0.0f, 24, 24},  // a call of up to 24 frames is one block
      {44100, NAN, 0.0f, 25, 16},
      {44100, NAN, 6.0f, 40, 16},  // sample rate / 2^15.2 is below 2: held at 2
      {48000, NAN, -3.0f, 1000, 16},
      {8000, NAN, 4.0f, 17, 17},
      {44100, 0.0f, 3.0f, 40, 16},  // from one setting to another between calls
      {96000, 2.0f, -4.0f, 24, 24},
  };
  constexpr float kImpulse = 0.01f;
  constexpr unsigned long kSettleFrames = 100;
  for (const Case& c : cases) {
    const bool fromReset = std::isnan(c.startFrequency);
    const double start = fromReset ? kResetCoefficient : BlockTarget(c.sampleRate, c.startFrequency);
    const double target = BlockTarget(c.sampleRate, c.frequency);
    Instance instance(filter_, c.sampleRate);
    for (unsigned long frame : {0ul, c.firstBlock / 2, c.firstBlock - 1, c.firstBlock + 3}) {
      if (frame >= c.callFrames) continue;
      SCOPED_TRACE(testing::Message() << c.sampleRate << " Hz, Frequency " << c.startFrequency << " -> "
                                      << c.frequency << ", " << c.callFrames << " frames, frame " << frame);
      instance.Activate();
      if (!fromReset) {
        // Silence at the start setting leaves w at its target and the sections at rest.
        instance.Control(kFrequency) = c.startFrequency;
        std::vector<float> silence(kSettleFrames, 0.0f);
        instance.Run(silence.data(), silence.data(), silence.size());
      }
      instance.Control(kFrequency) = c.frequency;
      std::vector<float> in(c.callFrames, 0.0f), out(c.callFrames);
      in[frame] = kImpulse;
      instance.Run(in.data(), out.data(), c.callFrames);
      const double expected =
          frame < c.firstBlock ? start + (frame + 1) * (target - start) / c.firstBlock : target;
      EXPECT_NEAR(CoefficientFromImpulseGain(out[frame] / kImpulse), expected, 0.01 * expected);
    }
  }
}

TEST_F(LadderHighpassFilter, GainsAreWholeOctavesOf0_1661PerDecibel) {
  struct Case {
    float inputDb;
    float outputDb;
  };
  const Case cases[] = {{0, 0}, {-20, 0}, {0, 15}, {10, -15}, {-60, 6}, {3, 3}};
  constexpr float kImpulse = 0.001f;
  constexpr unsigned long kFrames = 40;
  constexpr unsigned long kFrame = 15;  // w has reached the target here
  const double sectionGain = std::pow(1.0 - 1.0 / BlockTarget(kRate, 0.0), 4);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.inputDb << " dB in, " << c.outputDb << " dB out");
    Instance instance(filter_, kRate);
    instance.Control(kInputGainDb) = c.inputDb;
    instance.Control(kOutputGainDb) = c.outputDb;
    std::vector<float> in(kFrames, 0.0f), out(kFrames);
    in[kFrame] = kImpulse;
    instance.Run(in.data(), out.data(), kFrames);
    const double expected = kImpulse * std::exp2(kDbToOctaves * (c.inputDb + c.outputDb)) * sectionGain;
    EXPECT_NEAR(out[kFrame], expected, 1e-4 * expected);
  }
}

TEST_F(LadderHighpassFilter, AtZeroDecibelsTheSectionsSeeAQuarterOfTheInput) {
  // Each section saturates softly: d = e (1 + e^2) / (w + e^2) for the difference e between its
  // input and its state. Only a loud impulse shows at which level the sections are driven.
  constexpr float kImpulse = 4.0f;
  constexpr unsigned long kFrames = 40;
  constexpr unsigned long kFrame = 15;
  Instance instance(filter_, kRate);
  std::vector<float> in(kFrames, 0.0f), out(kFrames);
  in[kFrame] = kImpulse;
  instance.Run(in.data(), out.data(), kFrames);

  const double w = BlockTarget(kRate, 0.0);
  double y = kImpulse / 4.0;
  for (int section = 0; section < 4; ++section) y -= y * (1 + y * y) / (w + y * y);
  EXPECT_NEAR(out[kFrame], 4.0 * y, 1e-4 * 4.0 * y);
}

TEST_F(LadderHighpassFilter, RunAddingAddsTheOutputScaledByTheRunAddingGain) {
  const std::vector<float> in = Signal(300);
  Instance reference(filter_, kRate);
  const std::vector<float> plain = reference.Render(in, {100});

  struct Case {
    bool setGain;
    float gain;
  };
  // Powers of two keep the scaled sums exact.
  const Case cases[] = {{false, 1.0f}, {true, 0.5f}, {true, -2.0f}, {true, 0.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gain);
    Instance instance(filter_, kRate);
    if (c.setGain) instance.SetRunAddingGain(c.gain);
    std::vector<float> out = Signal(in.size());
    std::vector<float> expected = out;
    for (size_t i = 0; i < in.size(); ++i) expected[i] += c.gain * plain[i];
    for (size_t done = 0; done < in.size(); done += 100)
      instance.RunAdding(in.data() + done, out.data() + done, 100);
    EXPECT_EQ(out, expected);
    // The run-adding gain leaves run alone.
    instance.Activate();
    EXPECT_EQ(instance.Render(in, {100}), plain);
  }
}

TEST_F(LadderHighpassFilter, ExpFmGainChangesNothing) {
  const std::vector<float> in = Signal(500);
  Instance reference(filter_, kRate);
  reference.Control(kFrequency) = -1.0f;
  const std::vector<float> expected = reference.Render(in, {64});
  for (float fm : {2.5f, 10.0f, -4.0f}) {
    Instance instance(filter_, kRate);
    instance.Control(kFrequency) = -1.0f;
    instance.Control(kExpFmGain) = fm;
    EXPECT_EQ(instance.Render(in, {64}), expected) << fm;
  }
}

TEST_F(LadderHighpassFilter, InPlaceProcessingEqualsSeparateBuffers) {
  const std::vector<float> in = Signal(1000);
  const std::vector<unsigned long> calls = {37, 256, 1, 24, 25, 100};
  Instance separate(filter_, kRate);
  const std::vector<float> expected = separate.Render(in, calls);

  Instance inPlace(filter_, kRate);
  std::vector<float> buffer = in;
  size_t done = 0;
  for (size_t c = 0; done < buffer.size(); ++c) {
    const unsigned long n = std::min<unsigned long>(calls[c % calls.size()], buffer.size() - done);
    inPlace.Run(buffer.data() + done, buffer.data() + done, n);
    done += n;
  }
  EXPECT_EQ(buffer, expected);
}

// The small-signal transfer function: four sections H1 = (1 - 1/w)(z - 1) / (z - 1 + 2/w) in
// series (H4), and the ladder's output minus its input fed back, one sample late, at -0.3:
// H = H4 / (1 + 0.3 z^-1 (H4 - 1)).
double ExpectedGainDb(double frequencyHz, double sampleRate, double w) {
  const std::complex<double> z = std::polar(1.0, 2.0 * std::numbers::pi * frequencyHz / sampleRate);
  const std::complex<double> h1 = (1.0 - 1.0 / w) * (z - 1.0) / (z - 1.0 + 2.0 / w);
  const std::complex<double> h4 = h1 * h1 * h1 * h1;
  return 20.0 * std::log10(std::abs(h4 / (1.0 + kFeedback / z * (h4 - 1.0))));
}

// Amplitude of the sinusoid at `frequencyHz` in `signal`, by a least-squares fit of a cosine and
// a sine (exact for a pure tone over any length, unlike a single DFT bin).
double ToneAmplitude(const float* signal, size_t frames, size_t firstFrame, double frequencyHz,
                     double sampleRate) {
  const double omega = 2.0 * std::numbers::pi * frequencyHz / sampleRate;
  double cc = 0, ss = 0, cs = 0, yc = 0, ys = 0;
  for (size_t i = 0; i < frames; ++i) {
    const double c = std::cos(omega * (firstFrame + i)), s = std::sin(omega * (firstFrame + i));
    cc += c * c;
    ss += s * s;
    cs += c * s;
    yc += signal[i] * c;
    ys += signal[i] * s;
  }
  const double det = cc * ss - cs * cs;
  const double a = (yc * ss - ys * cs) / det;
  const double b = (ys * cc - yc * cs) / det;
  return std::hypot(a, b);
}

TEST_F(LadderHighpassFilter, SteadyStateGainFollowsTheSmallSignalTransferFunction) {
  constexpr double kAmplitude = 0.05;  // small enough that the sections' saturation is negligible
  constexpr size_t kSettle = kRate * 3 / 4;
  constexpr size_t kMeasure = kRate / 4;
  constexpr double kToleranceDb = 0.5;
  // Far down the stopband the float rounding noise of the states outweighs the tone.
  constexpr double kQuietestCheckedDb = -80.0;
  const double tones[] = {30, 100, 300, 1000, 3000, 10000, 20000};
  int checked = 0;
  for (float frequency : {-3.0f, 0.0f, 3.0f}) {
    const double w = BlockTarget(kRate, frequency);
    for (double tone : tones) {
      const double expectedDb = ExpectedGainDb(tone, kRate, w);
      if (expectedDb < kQuietestCheckedDb) continue;
      SCOPED_TRACE(testing::Message() << "Frequency " << frequency << ", " << tone << " Hz");
      std::vector<float> in(kSettle + kMeasure);
      for (size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<float>(kAmplitude * std::sin(2.0 * std::numbers::pi * tone * i / kRate));
      Instance instance(filter_, kRate);
      instance.Control(kFrequency) = frequency;
      const std::vector<float> out = instance.Render(in, {512});
      const double gainDb =
          20.0 * std::log10(ToneAmplitude(out.data() + kSettle, kMeasure, kSettle, tone, kRate) / kAmplitude);
      EXPECT_NEAR(gainDb, expectedDb, kToleranceDb);
      ++checked;
    }
  }
  // The check must cover the pass band, the slope and the stop band of every setting.
  EXPECT_GE(checked, 15);
}

TEST_F(LadderHighpassFilter, RemovesDc) {
  constexpr float kDc = 0.5f;
  constexpr size_t kFrames = kRate * 5;
  constexpr size_t kTail = 1000;
  for (float frequency : {-6.0f, -3.0f, 0.0f, 3.0f, 6.0f}) {
    SCOPED_TRACE(frequency);
    Instance instance(filter_, kRate);
    instance.Control(kFrequency) = frequency;
    const std::vector<float> out = instance.Render(std::vector<float>(kFrames, kDc), {256});
    for (size_t i = kFrames - kTail; i < kFrames; ++i) ASSERT_NEAR(out[i], 0.0f, 1e-4f * kDc) << i;
  }
}

}  // namespace
