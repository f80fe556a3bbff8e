// The sampler's innermost loops, one build per vector instruction set, chosen at load time.
//
// Built with -ffp-contract=off (see this folder's CMakeLists.txt): the AVX-512 build could
// otherwise fuse a multiply and an add, and its results would differ in the last bit from the
// baseline build's.
#include "engine/sound/MixKernels.h"

#include "engine/sound/VectorClones.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace SoundCore::MixKernels {

#define TAMBORO_MIX_CLONES TAMBORO_CLONES("default", "avx2", "avx512f")

TAMBORO_MIX_CLONES
void Add(float* __restrict out, const float* __restrict in, float gain, int frames) {
  for (int j = 0; j < frames; ++j) out[j] += in[j] * gain;
}

TAMBORO_MIX_CLONES
void AddLevelled(float* __restrict out, const float* __restrict in, float level, float gain, int frames) {
  for (int j = 0; j < frames; ++j) out[j] += (in[j] * level) * gain;
}

namespace {
// AddPair's loop, built into each caller's own instruction set.
[[gnu::always_inline]] inline void AddPairLoop(float* __restrict outLeft, float* __restrict outRight,
                                               const float* __restrict inLeft,
                                               const float* __restrict inRight, float gainLeft,
                                               float gainRight, int frames) {
  for (int j = 0; j < frames; ++j) {
    outLeft[j] += inLeft[j] * gainLeft;
    outRight[j] += inRight[j] * gainRight;
  }
}
}  // namespace

TAMBORO_MIX_CLONES
void AddPair(float* __restrict outLeft, float* __restrict outRight, const float* __restrict inLeft,
             const float* __restrict inRight, float gainLeft, float gainRight, int frames) {
  AddPairLoop(outLeft, outRight, inLeft, inRight, gainLeft, gainRight, frames);
}

TAMBORO_MIX_CLONES
void AddPairs(const PairMix* mixes, int count) {
  for (int k = 0; k < count; ++k) {
    const PairMix& m = mixes[k];
    AddPairLoop(m.outLeft, m.outRight, m.inLeft, m.inRight, m.gainLeft, m.gainRight, m.frames);
  }
}

TAMBORO_MIX_CLONES
void AddPairLevelled(float* __restrict outLeft, float* __restrict outRight, const float* __restrict inLeft,
                     const float* __restrict inRight, float level, float gainLeft, float gainRight,
                     int frames) {
  for (int j = 0; j < frames; ++j) {
    outLeft[j] += (inLeft[j] * level) * gainLeft;
    outRight[j] += (inRight[j] * level) * gainRight;
  }
}

TAMBORO_MIX_CLONES
void Scale(float* __restrict buffer, const float* __restrict factors, int frames) {
  for (int j = 0; j < frames; ++j) buffer[j] *= factors[j];
}

TAMBORO_MIX_CLONES
void ScaleBy(float* __restrict buffer, float factor, int frames) {
  for (int j = 0; j < frames; ++j) buffer[j] *= factor;
}

namespace {

// One frame: index and fraction as the resampling path defines them.
inline void InterpolateFrame(float* const* outs, const float* const* sources, int channels, const double* q,
                             int j) {
  const auto i = static_cast<std::int32_t>(q[j]);
  const auto f = static_cast<float>(q[j] - static_cast<double>(i));
  for (int c = 0; c < channels; ++c) outs[c][j] = (1.0f - f) * sources[c][i] + f * sources[c][i + 1];
}

// The index in 32 bits: the vector units convert doubles to 32-bit integers in every build.
TAMBORO_MIX_CLONES
void InterpolatePortable(float* __restrict out, const float* __restrict source, const double* __restrict q,
                         int frames) {
  for (int j = 0; j < frames; ++j) {
    const auto i = static_cast<std::int32_t>(q[j]);
    const auto f = static_cast<float>(q[j] - static_cast<double>(i));
    out[j] = (1.0f - f) * source[i] + f * source[i + 1];
  }
}

#if defined(__x86_64__) && defined(__GNUC__)
#define TAMBORO_MIX_WINDOWS 1

// Eight frames at a time. Their sixteen reads mostly lie within sixteen frames from the first
// index on (steps up to almost two frames): two plain loads of that window and lane shuffles
// pick them, far cheaper than gathering each. Wider steps, and windows that would reach past the
// source's end, gather.
__attribute__((target("avx2"))) void InterpolateWindows(float* const* outs, const float* const* sources,
                                                        int channels, const double* q, int frames,
                                                        std::int64_t sourceFrames) {
  const __m256 one = _mm256_set1_ps(1.0f);
  const __m256i seven = _mm256_set1_epi32(7);
  const __m256i unit = _mm256_set1_epi32(1);
  int j = 0;
  for (; j + 8 <= frames; j += 8) {
    const __m256d q0 = _mm256_loadu_pd(q + j);
    const __m256d q1 = _mm256_loadu_pd(q + j + 4);
    const __m128i i0 = _mm256_cvttpd_epi32(q0);
    const __m128i i1 = _mm256_cvttpd_epi32(q1);
    const __m128 f0 = _mm256_cvtpd_ps(_mm256_sub_pd(q0, _mm256_cvtepi32_pd(i0)));
    const __m128 f1 = _mm256_cvtpd_ps(_mm256_sub_pd(q1, _mm256_cvtepi32_pd(i1)));
    const __m256 f = _mm256_set_m128(f1, f0);
    const __m256 g = _mm256_sub_ps(one, f);
    const __m256i index = _mm256_set_m128i(i1, i0);
    const int first = _mm_cvtsi128_si32(i0);
    const int last = _mm_extract_epi32(i1, 3);
    if (last + 1 - first < 16 && first + 16 <= sourceFrames) {
      const __m256i at = _mm256_sub_epi32(index, _mm256_set1_epi32(first));
      const __m256i next = _mm256_add_epi32(at, unit);
      const __m256 atHigh = _mm256_castsi256_ps(_mm256_cmpgt_epi32(at, seven));
      const __m256 nextHigh = _mm256_castsi256_ps(_mm256_cmpgt_epi32(next, seven));
      for (int c = 0; c < channels; ++c) {
        const __m256 low = _mm256_loadu_ps(sources[c] + first);
        const __m256 high = _mm256_loadu_ps(sources[c] + first + 8);
        const __m256 a =
            _mm256_blendv_ps(_mm256_permutevar8x32_ps(low, at), _mm256_permutevar8x32_ps(high, at), atHigh);
        const __m256 b = _mm256_blendv_ps(_mm256_permutevar8x32_ps(low, next),
                                          _mm256_permutevar8x32_ps(high, next), nextHigh);
        _mm256_storeu_ps(outs[c] + j, _mm256_add_ps(_mm256_mul_ps(g, a), _mm256_mul_ps(f, b)));
      }
    } else {
      for (int c = 0; c < channels; ++c) {
        const __m256 a = _mm256_i32gather_ps(sources[c], index, 4);
        const __m256 b = _mm256_i32gather_ps(sources[c] + 1, index, 4);
        _mm256_storeu_ps(outs[c] + j, _mm256_add_ps(_mm256_mul_ps(g, a), _mm256_mul_ps(f, b)));
      }
    }
  }
  for (; j < frames; ++j) InterpolateFrame(outs, sources, channels, q, j);
}

// Sixteen frames at a time with the AVX-512 registers, as InterpolateWindows does eight: their
// thirty-two reads mostly lie within thirty-two frames from the first index on (steps up to two
// frames), and one two-source lane permute picks sixteen of them out of that window. Returns the
// frames done, a multiple of sixteen; the rest is left to the eight-frame loop.
__attribute__((target("avx512f"))) int InterpolateWideWindows(float* const* outs, const float* const* sources,
                                                              int channels, const double* q, int frames,
                                                              std::int64_t sourceFrames) {
  const __m512 one = _mm512_set1_ps(1.0f);
  const __m512i unit = _mm512_set1_epi32(1);
  int j = 0;
  for (; j + 16 <= frames; j += 16) {
    const __m512d q0 = _mm512_loadu_pd(q + j);
    const __m512d q1 = _mm512_loadu_pd(q + j + 8);
    const __m256i i0 = _mm512_cvttpd_epi32(q0);
    const __m256i i1 = _mm512_cvttpd_epi32(q1);
    const __m256 f0 = _mm512_cvtpd_ps(_mm512_sub_pd(q0, _mm512_cvtepi32_pd(i0)));
    const __m256 f1 = _mm512_cvtpd_ps(_mm512_sub_pd(q1, _mm512_cvtepi32_pd(i1)));
    const __m512 f = _mm512_castpd_ps(
        _mm512_insertf64x4(_mm512_castpd256_pd512(_mm256_castps_pd(f0)), _mm256_castps_pd(f1), 1));
    const __m512 g = _mm512_sub_ps(one, f);
    const __m512i index = _mm512_inserti64x4(_mm512_castsi256_si512(i0), i1, 1);
    const int first = _mm256_cvtsi256_si32(i0);
    const int last = _mm256_extract_epi32(i1, 7);
    if (last + 1 - first < 32 && first + 32 <= sourceFrames) {
      const __m512i at = _mm512_sub_epi32(index, _mm512_set1_epi32(first));
      const __m512i next = _mm512_add_epi32(at, unit);
      for (int c = 0; c < channels; ++c) {
        const __m512 low = _mm512_loadu_ps(sources[c] + first);
        const __m512 high = _mm512_loadu_ps(sources[c] + first + 16);
        const __m512 a = _mm512_permutex2var_ps(low, at, high);
        const __m512 b = _mm512_permutex2var_ps(low, next, high);
        _mm512_storeu_ps(outs[c] + j, _mm512_add_ps(_mm512_mul_ps(g, a), _mm512_mul_ps(f, b)));
      }
    } else {
      for (int c = 0; c < channels; ++c) {
        const __m512 a = _mm512_i32gather_ps(index, sources[c], 4);
        const __m512 b = _mm512_i32gather_ps(index, sources[c] + 1, 4);
        _mm512_storeu_ps(outs[c] + j, _mm512_add_ps(_mm512_mul_ps(g, a), _mm512_mul_ps(f, b)));
      }
    }
  }
  return j;
}

bool HasWindows() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

bool HasWideWindows() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f");
}

const bool gWindows = HasWindows();
const bool gWideWindows = HasWideWindows();
#endif

void InterpolateChannels(float* const* outs, const float* const* sources, int channels, const double* q,
                         int frames, std::int64_t sourceFrames) {
#ifdef TAMBORO_MIX_WINDOWS
  if (gWindows) {
    const int done =
        gWideWindows ? InterpolateWideWindows(outs, sources, channels, q, frames, sourceFrames) : 0;
    if (done == frames) return;
    float* restOuts[2] = {outs[0] + done, channels == 2 ? outs[1] + done : nullptr};
    InterpolateWindows(restOuts, sources, channels, q + done, frames - done, sourceFrames);
    return;
  }
#endif
  (void)sourceFrames;
  for (int c = 0; c < channels; ++c) InterpolatePortable(outs[c], sources[c], q, frames);
}

}  // namespace

void InterpolateAt(float* out, const float* source, const double* q, int frames, std::int64_t sourceFrames) {
  float* outs[1] = {out};
  const float* sources[1] = {source};
  InterpolateChannels(outs, sources, 1, q, frames, sourceFrames);
}

void InterpolatePairAt(float* outLeft, float* outRight, const float* sourceLeft, const float* sourceRight,
                       const double* q, int frames, std::int64_t sourceFrames) {
  float* outs[2] = {outLeft, outRight};
  const float* sources[2] = {sourceLeft, sourceRight};
  InterpolateChannels(outs, sources, 2, q, frames, sourceFrames);
}

const char* InstructionSet() {
#if defined(__x86_64__) && defined(__GNUC__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f")) return "avx512f";
  if (__builtin_cpu_supports("avx2")) return "avx2";
#endif
  return "baseline";
}

}  // namespace SoundCore::MixKernels
