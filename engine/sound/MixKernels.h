// The sampler's innermost loops: adding scaled voice pieces into output buffers, scaling work
// buffers and interpolating resampled frames.
//
// Each loop is built several times, for the baseline x86-64 instruction set and for wider
// vector units (AVX2, AVX-512); the one the processor has is chosen once, when the program is
// loaded, so the same binary runs everywhere and uses what it finds. Every build computes
// bit-identical results: each output value is the same sequence of single-precision operations
// (no fused multiply-add), only more of them at once.
#pragma once

#include <cstdint>

namespace SoundCore::MixKernels {

// out[j] += in[j] × gain
void Add(float* out, const float* in, float gain, int frames);
// out[j] += (in[j] × level) × gain
void AddLevelled(float* out, const float* in, float level, float gain, int frames);
// Both sides of a pair at once (inLeft and inRight may be the same buffer, for a mono voice):
// outLeft[j] += inLeft[j] × gainLeft, outRight[j] += inRight[j] × gainRight.
void AddPair(float* outLeft, float* outRight, const float* inLeft, const float* inRight, float gainLeft,
             float gainRight, int frames);
// One AddPair, to be run later with others (AddPairs).
struct PairMix {
  float* outLeft;
  float* outRight;
  const float* inLeft;
  const float* inRight;
  float gainLeft;
  float gainRight;
  int frames;
};
// AddPair for each mix in turn, in their order: the same results as the calls one by one.
void AddPairs(const PairMix* mixes, int count);
// The same after the level: out[j] += (in[j] × level) × gain on each side.
void AddPairLevelled(float* outLeft, float* outRight, const float* inLeft, const float* inRight, float level,
                     float gainLeft, float gainRight, int frames);
// buffer[j] ×= factors[j]
void Scale(float* buffer, const float* factors, int frames);
// buffer[j] ×= factor
void ScaleBy(float* buffer, float factor, int frames);
// out[j] = (1 − f) × source[i] + f × source[i + 1] at positions given relative to the source:
// frame j reads at q[j], index i = trunc(q[j]) and fraction f = q[j] − i. Every index and its
// right neighbour must lie inside the source, and q[j] below 2^31; the source holds
// sourceFrames frames (the loops may read any of them). The stereo form reads both channels at
// the same positions.
void InterpolateAt(float* out, const float* source, const double* q, int frames, std::int64_t sourceFrames);
void InterpolatePairAt(float* outLeft, float* outRight, const float* sourceLeft, const float* sourceRight,
                       const double* q, int frames, std::int64_t sourceFrames);

// The instruction set the loops run with on this processor: "avx512f", "avx2" or "baseline".
const char* InstructionSet();

}  // namespace SoundCore::MixKernels
