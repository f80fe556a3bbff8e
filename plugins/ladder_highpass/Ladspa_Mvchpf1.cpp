// The sound of the ladder high-pass filter: gains, block-wise cut-off glide and the four sections.
#include "plugins/ladder_highpass/Ladspa_Mvchpf1.h"

#include "plugins/ladder_highpass/FastExp2.h"

namespace {

using LadderHighpassMath::FastExp2;

// dB to the exponent of two: 1 / (20 log10 2), rounded as the filter has always used it.
constexpr double kDbToOctaves = 0.1661;
// The sections are driven at a quarter of the input level and the output is scaled back up by
// four, so that the soft saturation of each section starts at a comfortable level.
constexpr float kInputScale = 0.25f;
constexpr float kOutputScale = 4.0f;
// The 0 dB frequency setting puts the coefficient at sample rate / 2^9.2.
constexpr double kFrequencyOffsetOctaves = 9.2;
// Below 2 the sections would be unstable (the one-pole gain 1/w must not exceed 1/2).
constexpr float kMinCoefficient = 2.0f;
constexpr double kFeedback = 0.3;
// Keeps the section states out of the denormal range when the input falls silent.
constexpr double kAntiDenormal = 1e-10;
// The cut-off is recomputed every block; a call's last block takes up to 24 frames rather than
// leaving a tiny remainder block.
constexpr unsigned long kBlockFrames = 16;
constexpr unsigned long kLongestLastBlock = 24;

// One section: a soft-saturating one-pole low-pass state `s`; the section's high-pass output is
// what remains of `y` once the low-pass part is taken away.
inline void Section(float& s, float& y, float w) {
  float d = static_cast<float>((y - s) + kAntiDenormal);
  const float d2 = d * d;
  d = d * (1.0f + d2) / (w + d2);
  s = s + d;
  y = y - s;
  s = s + d;
}

}  // namespace

void Ladspa_Mvchpf1::SetPortPointer(unsigned long port, LADSPA_Data* data) {
  // A host passing a port number we do not have must not make us write past the port table.
  if (port < kMvchpf1PortCount) ports_[port] = data;
}

void Ladspa_Mvchpf1::Reset(bool /*activating*/) {
  s1_ = s2_ = s3_ = s4_ = 0.0f;
  y_ = 0.0f;
  w_ = kResetCoefficient;
}

void Ladspa_Mvchpf1::Process(unsigned long frames, bool add) {
  const float inputGain =
      FastExp2(static_cast<float>(kDbToOctaves * *ports_[kMvchpf1InputGain])) * kInputScale;
  float outputGain = FastExp2(static_cast<float>(kDbToOctaves * *ports_[kMvchpf1OutputGain])) * kOutputScale;
  if (add) outputGain *= runAddingGain_;

  const float* in = ports_[kMvchpf1Input];
  float* out = ports_[kMvchpf1Output];
  float s1 = s1_, s2 = s2_, s3 = s3_, s4 = s4_;
  float w = w_;
  float y = y_;

  while (frames > 0) {
    const unsigned long k = frames > kLongestLastBlock ? kBlockFrames : frames;
    // "Exp FM gain" has no modulation input to scale, so it contributes nothing; it is not even
    // read, so that an odd value there can never reach the sound.
    const float octaves = static_cast<float>(*ports_[kMvchpf1Frequency] + kFrequencyOffsetOctaves);
    float t = sampleRate_ / FastExp2(octaves);
    if (t < kMinCoefficient) t = kMinCoefficient;
    const float dw = (t - w) / static_cast<float>(k);

    for (unsigned long i = 0; i < k; ++i) {
      w += dw;
      // Read before writing: input and output may be the same buffer.
      const float x = static_cast<float>(*in++ * inputGain - kFeedback * y);
      y = x;
      Section(s1, y, w);
      Section(s2, y, w);
      Section(s3, y, w);
      Section(s4, y, w);
      if (add)
        *out++ += outputGain * y;
      else
        *out++ = outputGain * y;
      y -= x;
    }
    frames -= k;
  }

  s1_ = s1;
  s2_ = s2;
  s3_ = s3;
  s4_ = s4;
  w_ = w;
  y_ = y;
}
