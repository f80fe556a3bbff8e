// The per-voice filters: the layer low-pass, the track biquad's response at the engine's own
// sample rate, its parameter maps, glide and behaviour for degenerate settings.
#include <cmath>
#include <complex>
#include <vector>

#include <gtest/gtest.h>

#include "engine/sound/EngineSampleRate.h"
#include "engine/sound/Filter.h"

using SoundCore::BiquadFilter;
using SoundCore::FilterType;
using SoundCore::LayerFilterSettings;
using SoundCore::StereoBiquadFilter;

namespace {

constexpr double kPi = 3.14159265358979323846;

// The 0..1 mixer input that maps to the cutoff in Hz.
float CutoffInput(float hz) { return std::sqrt(hz / BiquadFilter::kMaxCutoff); }

// The cookbook's magnitude response, in double precision with exact sine and cosine.
double ReferenceGain(FilterType type, double f0, double q, double gainDb, double rate, double f) {
  // Normalised angular frequency of the cutoff, in radians per sample.
  const double w0 = 2.0 * kPi * f0 / rate;
  const double sn = std::sin(w0), cs = std::cos(w0);
  const double alpha = sn / (2.0 * q);
  // For +9 dB, a is about 1.679. A peaking filter's gain at f0 is a², that is 10^(9/20) ≈ 2.818.
  const double a = std::pow(10.0, gainDb / 40.0);
  // This shelf term is shared by the shelf numerators and denominators.
  const double t = 2.0 * std::sqrt(a) * alpha;
  // These denominator defaults serve the four pass and notch types; the shelf and peaking cases
  // overwrite them.
  double b0 = 1, b1 = 0, b2 = 0, a0 = 1 + alpha, a1 = -2 * cs, a2 = 1 - alpha;
  switch (type) {
    case SoundCore::kFilterLowPass: b0 = (1 - cs) / 2; b1 = 1 - cs; b2 = b0; break;
    case SoundCore::kFilterHighPass: b0 = (1 + cs) / 2; b1 = -(1 + cs); b2 = b0; break;
    case SoundCore::kFilterBandPass: b0 = sn / 2; b1 = 0; b2 = -sn / 2; break;
    case SoundCore::kFilterNotch: b0 = 1; b1 = -2 * cs; b2 = 1; break;
    case SoundCore::kFilterHighShelf:
      b0 = a * ((a + 1) + (a - 1) * cs + t); b1 = -2 * a * ((a - 1) + (a + 1) * cs);
      b2 = a * ((a + 1) + (a - 1) * cs - t); a0 = (a + 1) - (a - 1) * cs + t;
      a1 = 2 * ((a - 1) - (a + 1) * cs); a2 = (a + 1) - (a - 1) * cs - t;
      break;
    case SoundCore::kFilterLowShelf:
      b0 = a * ((a + 1) - (a - 1) * cs + t); b1 = 2 * a * ((a - 1) - (a + 1) * cs);
      b2 = a * ((a + 1) - (a - 1) * cs - t); a0 = (a + 1) + (a - 1) * cs + t;
      a1 = -2 * ((a - 1) + (a + 1) * cs); a2 = (a + 1) + (a - 1) * cs - t;
      break;
    case SoundCore::kFilterPeaking:
      b0 = 1 + alpha * a; b1 = -2 * cs; b2 = 1 - alpha * a;
      a0 = 1 + alpha / a; a1 = -2 * cs; a2 = 1 - alpha / a;
      break;
    // Any type not listed, such as off, is taken as unity gain.
    default: return 1.0;
  }
  // This evaluates H(z) on the unit circle at z⁻¹ = e^(−jω). Since a0 stays in the denominator,
  // the ratio needs no normalising.
  const std::complex<double> z1 = std::polar(1.0, -2.0 * kPi * f / rate);
  const std::complex<double> z2 = z1 * z1;
  return std::abs(b0 + b1 * z1 + b2 * z2) / std::abs(a0 + a1 * z1 + a2 * z2);
}

// The amplitude of 0.5 gives an RMS of about 0.354 over whole periods.
std::vector<float> SineAtRate(double f, double rate, int frames) {
  std::vector<float> buffer(frames);
  for (int i = 0; i < frames; ++i) buffer[i] = static_cast<float>(0.5 * std::sin(2.0 * kPi * f * i / rate));
  return buffer;
}

double Rms(const float* buffer, int frames) {
  double sum = 0.0;
  for (int i = 0; i < frames; ++i) sum += double(buffer[i]) * buffer[i];
  return std::sqrt(sum / frames);
}

// Tests that change the engine's rate put back the rate in force before any driver.
class VoiceFilter : public ::testing::Test {
 protected:
  // Restoring the default matters because a later test expects 44100 Hz as the rate before any
  // driver sets one.
  void TearDown() override { SoundCore::SetEngineSampleRate(SoundCore::kDefaultEngineSampleRate); }
};

// Renders a sine through the filter in odd-sized blocks and measures the settled gain.
double MeasuredGain(StereoBiquadFilter& filter, double f, double rate) {
  // The settle span lets the filter's start-up transient die away before measuring. Blocks of 333
  // frames are not a multiple of 64, so block edges fall off any 64-frame grid, and the final
  // block is only 134 frames (32768 − 98·333).
  constexpr int kSettle = 16384;
  constexpr int kMeasure = 16384;
  constexpr int kBlock = 333;
  std::vector<float> left = SineAtRate(f, rate, kSettle + kMeasure);
  std::vector<float> right = left;
  // The input level is taken before filtering, because process overwrites both buffers in place.
  const double inputRms = Rms(left.data() + kSettle, kMeasure);
  for (int done = 0; done < kSettle + kMeasure; done += kBlock) {
    const int n = std::min(kBlock, kSettle + kMeasure - done);
    filter.process(left.data() + done, right.data() + done, n);
  }
  // Both channels carry the same sine, so their outputs must agree to 1e-6; any difference means
  // one channel is filtered differently.
  EXPECT_NEAR(Rms(right.data() + kSettle, kMeasure), Rms(left.data() + kSettle, kMeasure), 1e-6);
  // Once settled, output RMS over input RMS is the filter's magnitude at f.
  return Rms(left.data() + kSettle, kMeasure) / inputRms;
}

}  // namespace

TEST_F(VoiceFilter, EveryBiquadTypeAnswersTheCookbookResponseAtTheEngineRate) {
  struct Case {
    FilterType type;
    // Amounts map linearly per ParameterMaps: 0.2 gives Q = 0.5 + 0.2·9.5 = 2.4, and 0.8 gives
    // (0.8 − 0.5)·30 = +9 dB. The gain types are checked against Q 0.5, the value map_q(0) gives.
    float amount;     // resonance input for types 1-4, gain input for 5-7
    double q;         // what the amount maps to
    double gainDb;
  };
  const Case cases[] = {
      {SoundCore::kFilterLowPass, 0.2f, 2.4, 0.0},   {SoundCore::kFilterHighPass, 0.2f, 2.4, 0.0},
      {SoundCore::kFilterBandPass, 0.2f, 2.4, 0.0},  {SoundCore::kFilterNotch, 0.2f, 2.4, 0.0},
      {SoundCore::kFilterHighShelf, 0.8f, 0.5, 9.0}, {SoundCore::kFilterLowShelf, 0.8f, 0.5, 9.0},
      {SoundCore::kFilterPeaking, 0.8f, 0.5, 9.0},
  };
  constexpr double kCutoff = 1000.0;
  for (const double rate : {44100.0, 48000.0, 96000.0}) {
    // The rate is set before each filter is made, since a new filter takes the engine rate when
    // constructed.
    SoundCore::SetEngineSampleRate(static_cast<float>(rate));
    for (const Case& c : cases) {
      // Probes two octaves below, at, and two octaves above the cutoff.
      for (const double f : {250.0, 1000.0, 4000.0}) {
        StereoBiquadFilter filter;
        filter.set_type(c.type);
        filter.set_cutoff_and_amount(CutoffInput(kCutoff), c.amount);
        const double expected = ReferenceGain(c.type, kCutoff, c.q, c.gainDb, rate, f);
        // Tolerance is 3% relative, with a 0.025 floor, so near-zero expectations such as a notch
        // at its own frequency are not held to a vanishing bound.
        EXPECT_NEAR(MeasuredGain(filter, f, rate), expected, std::max(0.03 * expected, 0.025))
            << "type " << c.type << " at " << f << " Hz, rate " << rate;
      }
    }
  }
}

TEST_F(VoiceFilter, ResponseAnchorsAtTheCutoff) {
  // Independent of any reference: a resonant low-pass peaks at Q, a notch removes its
  // frequency, a peaking filter lifts it by its gain (+9 dB), at both common rates.
  for (const double rate : {44100.0, 48000.0}) {
    // This sets the rate on the filter itself rather than on the engine.
    auto make = [rate](FilterType type, float amount) {
      StereoBiquadFilter filter;
      filter.set_sample_rate(static_cast<float>(rate));
      filter.set_type(type);
      filter.set_cutoff_and_amount(CutoffInput(1000.0f), amount);
      return filter;
    };
    StereoBiquadFilter lowPass = make(SoundCore::kFilterLowPass, 0.2f);
    StereoBiquadFilter notch = make(SoundCore::kFilterNotch, 0.2f);
    StereoBiquadFilter peaking = make(SoundCore::kFilterPeaking, 0.8f);
    // A cookbook low-pass has magnitude Q at its cutoff, so amount 0.2 should read 2.4.
    EXPECT_NEAR(MeasuredGain(lowPass, 1000.0, rate), 2.4, 0.05) << rate;
    EXPECT_LT(MeasuredGain(notch, 1000.0, rate), 0.02) << rate;
    EXPECT_NEAR(MeasuredGain(peaking, 1000.0, rate), std::pow(10.0, 9.0 / 20.0), 0.05) << rate;
  }
}

TEST_F(VoiceFilter, FiltersTakeTheEngineRateWhenMadeAndFortyFourPointOneBeforeAnyDriver) {
  EXPECT_FLOAT_EQ(SoundCore::GetEngineSampleRate(), 44100.0f);
  EXPECT_FLOAT_EQ(BiquadFilter().get_sample_rate(), 44100.0f);
  SoundCore::SetEngineSampleRate(48000.0f);
  EXPECT_FLOAT_EQ(BiquadFilter().get_sample_rate(), 48000.0f);
  // A rate of zero is ignored, so the earlier 48000 stays in force.
  SoundCore::SetEngineSampleRate(0.0f);
  EXPECT_FLOAT_EQ(SoundCore::GetEngineSampleRate(), 48000.0f);
}

TEST_F(VoiceFilter, ParameterMaps) {
  EXPECT_FLOAT_EQ(BiquadFilter::map_cutoff(0.0f), 80.0f);
  EXPECT_FLOAT_EQ(BiquadFilter::map_cutoff(0.5f), 5000.0f);
  EXPECT_FLOAT_EQ(BiquadFilter::map_cutoff(1.0f), 20000.0f);
  EXPECT_FLOAT_EQ(BiquadFilter::map_q(0.0f), 0.5f);
  EXPECT_FLOAT_EQ(BiquadFilter::map_q(1.0f), 10.0f);
  EXPECT_FLOAT_EQ(BiquadFilter::map_gain(0.5f), 0.0f);
  EXPECT_FLOAT_EQ(BiquadFilter::map_gain(1.0f), 15.0f);
}

// The outputs start at wrong values, so each call must overwrite both sine and cosine.
TEST_F(VoiceFilter, FastSineAndCosine) {
  float sn = 1.0f, cs = 0.0f;
  BiquadFilter::fast_sin_cos(0.0f, sn, cs);
  EXPECT_FLOAT_EQ(sn, 0.0f);
  EXPECT_FLOAT_EQ(cs, 1.0f);
  BiquadFilter::fast_sin_cos(3.1415927f, sn, cs);
  EXPECT_NEAR(sn, 0.0f, 1e-3);
  EXPECT_NEAR(cs, -1.0f, 1e-3);
  // Twenty-five angles from −3 to 3 rad must each stay within 2e-3 of the library sine and cosine.
  for (float w = -3.0f; w <= 3.0f; w += 0.25f) {
    BiquadFilter::fast_sin_cos(w, sn, cs);
    EXPECT_NEAR(sn, std::sin(w), 2e-3) << w;
    EXPECT_NEAR(cs, std::cos(w), 2e-3) << w;
  }
}

// No type is set here. Even with cutoff and modulation applied, the output must be bit-identical,
// because EXPECT_EQ compares the float vectors exactly.
TEST_F(VoiceFilter, TypeOffLeavesTheSignalUntouched) {
  StereoBiquadFilter filter;
  filter.set_cutoff_and_amount(0.1f, 1.0f);
  filter.set_modulation(0.5f, 0.0f, 0.0f);
  std::vector<float> left = SineAtRate(440.0, 44100.0, 512), right = SineAtRate(660.0, 44100.0, 512);
  const std::vector<float> leftIn = left, rightIn = right;
  filter.process(left.data(), right.data(), 512);
  EXPECT_EQ(left, leftIn);
  EXPECT_EQ(right, rightIn);
}

TEST_F(VoiceFilter, CutoffGlidesFivePercentEverySixtyFourFrames) {
  StereoBiquadFilter filter;
  filter.set_type(SoundCore::kFilterLowPass);
  filter.set_cutoff_and_amount(CutoffInput(1000.0f), 0.0f);
  filter.set_modulation(0.0f, 0.0f, 0.0f);  // the first modulation snaps to 1000 Hz
  EXPECT_NEAR(filter.left().get_current_cutoff(), 1000.0f, 0.01f);
  filter.set_modulation(CutoffInput(1000.0f), 0.0f, 0.0f);  // target 2000 Hz
  EXPECT_NEAR(filter.left().get_target_cutoff(), 2000.0f, 0.01f);
  EXPECT_NEAR(filter.left().get_current_cutoff(), 1000.0f, 0.01f);

  std::vector<float> left(128, 0.0f), right(128, 0.0f);
  // 40 + 24 frames complete one 64-frame step. The cutoff moves 5% of the remaining distance: 1000
  // + 0.05·(2000 − 1000) = 1050.
  filter.process(left.data(), right.data(), 40);  // pieces end on the 64-frame grid
  filter.process(left.data(), right.data(), 24);
  EXPECT_NEAR(filter.left().get_current_cutoff(), 1050.0f, 0.01f);
  EXPECT_NEAR(filter.right().get_current_cutoff(), 1050.0f, 0.01f);
  // With a null right buffer the left glide still advances: 1050 + 0.05·950 = 1097.5.
  filter.process(left.data(), nullptr, 64);
  EXPECT_NEAR(filter.left().get_current_cutoff(), 1097.5f, 0.01f);
}

TEST_F(VoiceFilter, CutoffModulationNeverTakesTheTargetAboveTwentyKilohertz) {
  StereoBiquadFilter filter;
  filter.set_type(SoundCore::kFilterLowPass);
  filter.set_cutoff_and_amount(CutoffInput(15000.0f), 0.0f);
  // 15000 Hz plus full modulation is capped at 20000 Hz. The current cutoff equals the target
  // because the first modulation snaps.
  filter.set_modulation(1.0f, 0.0f, 0.0f);
  EXPECT_FLOAT_EQ(filter.left().get_target_cutoff(), 20000.0f);
  EXPECT_FLOAT_EQ(filter.left().get_current_cutoff(), 20000.0f);
}

TEST_F(VoiceFilter, DegenerateSettingsNeverYieldNaN) {
  struct Case {
    FilterType type;
    bool setCutoff;
    float cutoff, amount;
  };
  std::vector<Case> cases;
  for (int type = SoundCore::kFilterLowPass; type <= SoundCore::kFilterPeaking; ++type) {
    const auto t = static_cast<FilterType>(type);
    // Each type gets a type-only setup, both extremes, and the lowest cutoff with the highest
    // amount.
    cases.push_back({t, false, 0.0f, 0.0f});  // a type set before its cutoff and amount
    cases.push_back({t, true, 0.0f, 0.0f});
    cases.push_back({t, true, 1.0f, 1.0f});
    cases.push_back({t, true, 0.0f, 1.0f});
  }
  for (const Case& c : cases) {
    StereoBiquadFilter filter;
    filter.set_type(c.type);
    if (c.setCutoff) filter.set_cutoff_and_amount(c.cutoff, c.amount);
    // A 100 Hz sine and a 15000 Hz sine probe both ends of the band at once.
    std::vector<float> left = SineAtRate(100.0, 44100.0, 4096), right = SineAtRate(15000.0, 44100.0, 4096);
    filter.process(left.data(), right.data(), 4096);
    for (int i = 0; i < 4096; ++i) {
      // ASSERT stops at the first non-finite frame rather than reporting thousands.
      ASSERT_TRUE(std::isfinite(left[i]) && std::isfinite(right[i]))
          << "type " << c.type << " cutoff " << c.cutoff << " amount " << c.amount << " frame " << i;
    }
  }
}

TEST_F(VoiceFilter, LayerLowPassWideOpenPassesItsInputAndOtherwiseSmooths) {
  LayerFilterSettings open;
  // A default-made layer filter counts as open and must pass its input within 1e-6.
  EXPECT_TRUE(open.IsOpen());
  std::vector<float> left = SineAtRate(5000.0, 44100.0, 256), right = SineAtRate(300.0, 44100.0, 256);
  const std::vector<float> leftIn = left, rightIn = right;
  open.process(left.data(), right.data(), 256);
  for (int i = 0; i < 256; ++i) {
    EXPECT_NEAR(left[i], leftIn[i], 1e-6f);
    EXPECT_NEAR(right[i], rightIn[i], 1e-6f);
  }

  LayerFilterSettings closed(0.1f, 0.0f);
  EXPECT_FALSE(closed.IsOpen());
  // A second argument of 0.1 makes the filter not open even when the first argument is 1.0.
  EXPECT_FALSE(LayerFilterSettings(1.0f, 0.1f).IsOpen());
  // The one-buffer overload filters left alone. Here left still holds the 5000 Hz sine, whose
  // second-half RMS must fall below half.
  closed.process(left.data(), 256);
  EXPECT_LT(Rms(left.data() + 128, 128), 0.5 * Rms(leftIn.data() + 128, 128));

  // A copy starts at rest; an assignment carries the running state along.
  LayerFilterSettings copied(closed);
  // The copy starts from zero even though closed has already run.
  EXPECT_FLOAT_EQ(copied.leftOutput, 0.0f);
  LayerFilterSettings assigned;
  assigned = closed;
  // Assignment, unlike copying, carries the running output across.
  EXPECT_FLOAT_EQ(assigned.leftOutput, closed.leftOutput);
}
