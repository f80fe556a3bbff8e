// The layer low-pass and the track biquad of a voice.
#include "engine/sound/Filter.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>

#include "engine/sound/EngineSampleRate.h"

namespace SoundCore {
namespace {

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kHalfPi = 1.5707964f;
// Parabolic sine: 4/π and 4/π², then the refinement weight.
constexpr float kParabolaLinear = 1.2732395f;
constexpr float kParabolaSquare = 0.40528473f;
constexpr float kRefinement = 0.225f;
// A = 10^(dB / 40).
constexpr double kShelfExponentPerDb = 0.025;
// The fast square root's exponent correction.
constexpr std::int32_t kSqrtMagic = 0x1FC00000;
// Each glide moves the current cutoff 5% of the way to the target. For example, current 1000 and
// target 2000 give 0.05·2000 + 0.95·1000 = 1050.
constexpr float kGlideTargetShare = 0.05f;
constexpr float kGlideKeepShare = 0.95f;
constexpr float kQSlope = 9.5f;
constexpr float kGainSpanDb = 30.0f;

// Approximates sin on [-π, π] with a parabola, then blends in p·|p| to reduce its error. At ω =
// π/2, p = 1.2732·1.5708 − 0.40528·2.4674 ≈ 1.0, and the refinement leaves 1.0. Inputs outside
// that range are not wrapped here; fast_sin_cos does that.
float ParabolicSine(float omega) {
  const float p = omega >= 0.0f ? kParabolaLinear * omega - kParabolaSquare * omega * omega
                                : kParabolaLinear * omega + kParabolaSquare * omega * omega;
  return kRefinement * (p * std::fabs(p) - p) + p;
}

// Shifting the bit pattern right halves the exponent, and the constant restores the bias. For
// example, 4.0 (0x40800000) becomes 0x20400000 + 0x1FC00000 = 0x40000000, which is 2.0. Results
// are approximate and meant for positive inputs only.
float FastSqrt(float value) {
  const std::int32_t bits = std::bit_cast<std::int32_t>(value);
  return std::bit_cast<float>((bits >> 1) + kSqrtMagic);
}

}  // namespace

// ---- layer low-pass ----

namespace {

// One channel of the layer low-pass: its coefficients and states held in locals while a
// buffer runs through it.
struct LowPassRun {
  // c and r stay fixed for a run; y is the output state and s the velocity state, both carried
  // across buffers.
  const float c, r;
  float y, s;

  // s decays by r and gathers the gap between input and output scaled by c; y then moves by c·s. r
  // therefore sets how long the output rings past the input.
  float Step(float x) {
    s = r * s + (x - y) * c;
    y = y + c * s;
    return y;
  }
};

}  // namespace

// The mono path uses and updates only the left states; the right states are left as they were.
void LayerFilterSettings::process(float* left, int frames) {
  LowPassRun run{cutoff, resonance, leftOutput, leftVelocity};
  for (int i = 0; i < frames; ++i) left[i] = run.Step(left[i]);
  // Storing the states back lets the next buffer continue the recursion without a click.
  leftOutput = run.y;
  leftVelocity = run.s;
}

void LayerFilterSettings::process(float* left, float* right, int frames) {
  // Both channels in one loop: their recursions are independent, so the processor overlaps them.
  LowPassRun runLeft{cutoff, resonance, leftOutput, leftVelocity};
  LowPassRun runRight{cutoff, resonance, rightOutput, rightVelocity};
  for (int i = 0; i < frames; ++i) {
    left[i] = runLeft.Step(left[i]);
    right[i] = runRight.Step(right[i]);
  }
  leftOutput = runLeft.y;
  leftVelocity = runLeft.s;
  rightOutput = runRight.y;
  rightVelocity = runRight.s;
}

// ---- biquad ----

float BiquadFilter::map_cutoff(float x) { return std::clamp(x * x * kMaxCutoff, kMinCutoff, kMaxCutoff); }

float BiquadFilter::map_q(float y) { return std::clamp(kQSlope * y + kMinQ, kMinQ, kMaxQ); }

float BiquadFilter::map_gain(float z) {
  return std::clamp(kGainSpanDb * z - kMaxGainDb, -kMaxGainDb, kMaxGainDb);
}

// The rate is read once here; a later change to the engine rate reaches the filter only through
// set_sample_rate.
BiquadFilter::BiquadFilter() : sampleRate_(GetEngineSampleRate()), samplePeriod_(1.0f / sampleRate_) {}

void BiquadFilter::set_type(FilterType type) {
  type_ = type;
  update_coefficients();
}

void BiquadFilter::set_cutoff_and_amount(float cutoffInput, float amountInput) {
  // The current cutoff jumps straight to the new base, without modulation; update_coefficients
  // then sets the target including modulation, and glide moves toward it.
  currentCutoff_ = map_cutoff(cutoffInput);
  switch (type_) {
    case kFilterLowPass:
    case kFilterHighPass:
    case kFilterBandPass:
    case kFilterNotch:
      cutoff_ = map_cutoff(cutoffInput);
      q_ = map_q(amountInput);
      // These types leave gain unused, so it is pinned to the midpoint mapping. The shelf and peak
      // types below instead pin q to its lowest mapping and let the amount drive the gain.
      gain_ = map_gain(0.5f);
      break;
    case kFilterHighShelf:
    case kFilterLowShelf:
    case kFilterPeaking:
      cutoff_ = map_cutoff(cutoffInput);
      q_ = map_q(0.0f);
      gain_ = map_gain(amountInput);
      break;
    // For the off type the base settings stay as they were, but currentCutoff_ has already been
    // changed above.
    default:
      break;
  }
  update_coefficients();
}

void BiquadFilter::set_modulation(float cutoffInput, float qInput, float gainInput, bool snap) {
  const float cm = cutoffInput * cutoffInput * kMaxCutoff;
  // If base plus modulation would pass the maximum, the modulation itself is set to the maximum;
  // update_coefficients then limits it to kMaxCutoff − cutoff_.
  cutoffModulation_ = cutoff_ + cm > kMaxCutoff ? kMaxCutoff : cm;
  const float qm = kQSlope * qInput + kMinQ;
  qModulation_ = q_ + qm > kMaxQ ? kMaxQ : qm;
  const float gm = kGainSpanDb * gainInput - kMaxGainDb;
  gainModulation_ = gain_ + gm > kMaxGainDb ? kMaxGainDb : gm;
  // With snap, the current cutoff jumps to the modulated target instead of gliding to it.
  if (snap) {
    const float limited = cutoff_ + cutoffModulation_ > kMaxCutoff ? kMaxCutoff - cutoff_ : cutoffModulation_;
    currentCutoff_ = cutoff_ + limited;
  }
  update_coefficients();
}

void BiquadFilter::set_sample_rate(float hz) {
  // The negated test also rejects NaN, since any comparison with NaN is false.
  if (!(hz > 0.0f)) return;
  sampleRate_ = hz;
  samplePeriod_ = 1.0f / hz;
  update_coefficients();
}

void BiquadFilter::update_coefficients() {
  // The off type uses identity coefficients, so the output equals the input.
  if (type_ == kFilterOff) {
    b0_ = 1.0f;
    b1_ = b2_ = a1_ = a2_ = 0.0f;
    a0_ = 1.0f;
    return;
  }
  // Limits the modulation so that base plus modulation never exceeds kMaxCutoff; q gets the same
  // treatment against kMaxQ.
  const float cm = cutoff_ + cutoffModulation_ > kMaxCutoff ? kMaxCutoff - cutoff_ : cutoffModulation_;
  const float qm = q_ + qModulation_ > kMaxQ ? kMaxQ - q_ : qModulation_;
  targetCutoff_ = cutoff_ + cm;

  float sn = 0.0f;
  float cs = 1.0f;
  // Uses the gliding currentCutoff_ rather than the target: ω = 2π·f / fs.
  fast_sin_cos(currentCutoff_ * kTwoPi * samplePeriod_, sn, cs);
  const float alpha = sn / ((q_ + qm) * 2.0f);
  // The gain modulation is kept but takes no part here: shelf and peak gains follow the mixer.
  const float a = static_cast<float>(std::pow(10.0, gain_ * kShelfExponentPerDb));
  const float t = 2.0f * FastSqrt(a) * alpha;

  float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a0 = 1.0f, a1 = 0.0f, a2 = 0.0f;
  switch (type_) {
    case kFilterLowPass:
      b0 = (1.0f - cs) / 2.0f;
      b1 = 1.0f - cs;
      b2 = (1.0f - cs) / 2.0f;
      break;
    case kFilterHighPass:
      b0 = (1.0f + cs) / 2.0f;
      b1 = -(1.0f + cs);
      b2 = (1.0f + cs) / 2.0f;
      break;
    case kFilterBandPass:
      b0 = sn / 2.0f;
      b1 = 0.0f;
      b2 = -sn / 2.0f;
      break;
    case kFilterNotch:
      b0 = 1.0f;
      b1 = -2.0f * cs;
      b2 = 1.0f;
      break;
    default:
      break;
  }
  switch (type_) {
    case kFilterLowPass:
    case kFilterHighPass:
    case kFilterBandPass:
    case kFilterNotch:
      a0 = 1.0f + alpha;
      a1 = -2.0f * cs;
      a2 = 1.0f - alpha;
      break;
    case kFilterHighShelf:
      b0 = a * ((a + 1.0f) + (a - 1.0f) * cs + t);
      b1 = -2.0f * a * ((a - 1.0f) + (a + 1.0f) * cs);
      b2 = a * ((a + 1.0f) + (a - 1.0f) * cs - t);
      a0 = (a + 1.0f) - (a - 1.0f) * cs + t;
      a1 = 2.0f * ((a - 1.0f) - (a + 1.0f) * cs);
      a2 = (a + 1.0f) - (a - 1.0f) * cs - t;
      break;
    case kFilterLowShelf:
      b0 = a * ((a + 1.0f) - (a - 1.0f) * cs + t);
      b1 = 2.0f * a * ((a - 1.0f) - (a + 1.0f) * cs);
      b2 = a * ((a + 1.0f) - (a - 1.0f) * cs - t);
      a0 = (a + 1.0f) + (a - 1.0f) * cs + t;
      a1 = -2.0f * ((a - 1.0f) + (a + 1.0f) * cs);
      a2 = (a + 1.0f) + (a - 1.0f) * cs - t;
      break;
    case kFilterPeaking:
      b0 = 1.0f + alpha * a;
      b1 = -2.0f * cs;
      b2 = 1.0f - alpha * a;
      a0 = 1.0f + alpha / a;
      a1 = -2.0f * cs;
      a2 = 1.0f - alpha / a;
      break;
    default:
      break;
  }
  // Dividing by a0 lets Step assume a leading coefficient of 1; a0_ keeps the raw value.
  const float norm = 1.0f / a0;
  b0_ = b0 * norm;
  b1_ = b1 * norm;
  b2_ = b2 * norm;
  a1_ = a1 * norm;
  a2_ = a2 * norm;
  a0_ = a0;
}

void BiquadFilter::glide() {
  // Gliding stops once the current cutoff equals the target; until then, each call recomputes the
  // coefficients.
  if (currentCutoff_ == targetCutoff_) return;
  currentCutoff_ = kGlideTargetShare * targetCutoff_ + kGlideKeepShare * currentCutoff_;
  update_coefficients();
}

namespace {

// One channel's coefficients and history held in locals while a buffer runs through it (the
// buffer might alias the filter's members, which would otherwise be stored and reloaded at
// every frame).
struct BiquadRun {
  const float b0, b1, b2, a1, a2;
  float x1, x2, y1, y2;

  float Step(float x) {
    const float y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
  }
};

}  // namespace

void BiquadFilter::process(float* buffer, int frames) {
  // Copies the coefficients and history into locals; only the history is written back, because the
  // loop leaves the coefficients unchanged.
  BiquadRun run{b0_, b1_, b2_, a1_, a2_, x1_, x2_, y1_, y2_};
  for (int i = 0; i < frames; ++i) buffer[i] = run.Step(buffer[i]);
  x1_ = run.x1;
  x2_ = run.x2;
  y1_ = run.y1;
  y2_ = run.y2;
}

void BiquadFilter::process_stereo(BiquadFilter& leftChannel, BiquadFilter& rightChannel, float* left,
                                  float* right, int frames) {
  // Both channels in one loop: their recursions are independent, so the processor overlaps them.
  BiquadFilter& l = leftChannel;
  BiquadFilter& r = rightChannel;
  BiquadRun runLeft{l.b0_, l.b1_, l.b2_, l.a1_, l.a2_, l.x1_, l.x2_, l.y1_, l.y2_};
  BiquadRun runRight{r.b0_, r.b1_, r.b2_, r.a1_, r.a2_, r.x1_, r.x2_, r.y1_, r.y2_};
  for (int i = 0; i < frames; ++i) {
    left[i] = runLeft.Step(left[i]);
    right[i] = runRight.Step(right[i]);
  }
  // Copies each channel's history back into its filter after the joint loop.
  for (auto [filter, run] : {std::pair{&l, &runLeft}, std::pair{&r, &runRight}}) {
    filter->x1_ = run->x1;
    filter->x2_ = run->x2;
    filter->y1_ = run->y1;
    filter->y2_ = run->y2;
  }
}

// Removes only one period, so ω is brought into [-π, π] only if it starts within [-3π, 3π]. A
// cutoff above fs/2 gives ω > π and is wrapped here.
void BiquadFilter::fast_sin_cos(float omega, float& sine, float& cosine) {
  if (omega < -kPi) {
    omega += kTwoPi;
  } else if (omega > kPi) {
    omega -= kTwoPi;
  }
  sine = ParabolicSine(omega);
  // cos ω = sin(ω + π/2); the shifted angle is wrapped again so ParabolicSine stays in its range.
  float shifted = omega + kHalfPi;
  if (shifted > kPi) shifted -= kTwoPi;
  cosine = ParabolicSine(shifted);
}

// ---- stereo track filter ----

void StereoBiquadFilter::set_type(FilterType type) {
  type_ = type;
  left_.set_type(type);
  right_.set_type(type);
  modulationCurrent_ = false;
}

void StereoBiquadFilter::set_cutoff_and_amount(float cutoffInput, float amountInput) {
  left_.set_cutoff_and_amount(cutoffInput, amountInput);
  right_.set_cutoff_and_amount(cutoffInput, amountInput);
  modulationCurrent_ = false;
}

void StereoBiquadFilter::apply_modulation(float cutoffInput, float qInput, float gainInput) {
  // The first modulation snaps to its target; later ones glide there through process.
  const bool snap = !modulated_;
  left_.set_modulation(cutoffInput, qInput, gainInput, snap);
  right_.set_modulation(cutoffInput, qInput, gainInput, snap);
  modulated_ = true;
  modulationCurrent_ = true;
  lastCutoffInput_ = cutoffInput;
  lastQInput_ = qInput;
  lastGainInput_ = gainInput;
}

void StereoBiquadFilter::set_sample_rate(float hz) {
  left_.set_sample_rate(hz);
  right_.set_sample_rate(hz);
  modulationCurrent_ = false;
}

void StereoBiquadFilter::process(float* left, float* right, int frames) {
  // With the off type the buffers are left untouched.
  if (type_ == kFilterOff) return;
  int done = 0;
  while (done < frames) {
    int piece = frames - done;
    // Once modulated, each buffer is cut at glide-interval boundaries, so glides fall every
    // kGlideInterval frames whatever the buffer size. For an interval of 32 with pieceCounter_ at
    // 20, a 64-frame buffer runs as pieces of 12, 32 and 20.
    if (modulated_) piece = std::min(piece, kGlideInterval - pieceCounter_);
    // A null right buffer means mono: only the left filter runs, and the right filter's history
    // stays as it was.
    if (right != nullptr) {
      BiquadFilter::process_stereo(left_, right_, left + done, right + done, piece);
    } else {
      left_.process(left + done, piece);
    }
    if (modulated_) {
      pieceCounter_ += piece;
      if (pieceCounter_ >= kGlideInterval) {
        // Both filters glide even in mono, so their cutoffs stay equal.
        left_.glide();
        right_.glide();
        pieceCounter_ = 0;
      }
    }
    done += piece;
  }
}

}  // namespace SoundCore
