// The sampler's innermost loops, one build per vector instruction set, chosen at load time.
//
// Built with -ffp-contract=off (see this folder's CMakeLists.txt): the AVX-512 build could
// otherwise fuse a multiply and an add, and its results would differ in the last bit from the
// baseline build's.
#include "engine/sound/MixKernels.h"

namespace SoundCore::MixKernels {

// Not under ThreadSanitizer: the loader calls the clones' resolver while it relocates the program,
// before the sanitizer's runtime is up, and the instrumented resolver crashes every test there.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define TAMBORO_MIX_CLONES __attribute__((target_clones("default", "avx2", "avx512f")))
#else
#define TAMBORO_MIX_CLONES
#endif

TAMBORO_MIX_CLONES
void Add(float* __restrict out, const float* __restrict in, float gain, int frames) {
  for (int j = 0; j < frames; ++j) out[j] += in[j] * gain;
}

TAMBORO_MIX_CLONES
void AddLevelled(float* __restrict out, const float* __restrict in, float level, float gain, int frames) {
  for (int j = 0; j < frames; ++j) out[j] += (in[j] * level) * gain;
}

TAMBORO_MIX_CLONES
void AddPair(float* __restrict outLeft, float* __restrict outRight, const float* __restrict inLeft,
             const float* __restrict inRight, float gainLeft, float gainRight, int frames) {
  for (int j = 0; j < frames; ++j) {
    outLeft[j] += inLeft[j] * gainLeft;
    outRight[j] += inRight[j] * gainRight;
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

// The index in 32 bits: the vector units convert doubles to 32-bit integers in every build, and
// gather with 32-bit indexes.
TAMBORO_MIX_CLONES
void InterpolateAt(float* __restrict out, const float* __restrict source, const double* __restrict q,
                   int frames) {
  for (int j = 0; j < frames; ++j) {
    const auto i = static_cast<std::int32_t>(q[j]);
    const auto f = static_cast<float>(q[j] - static_cast<double>(i));
    out[j] = (1.0f - f) * source[i] + f * source[i + 1];
  }
}

TAMBORO_MIX_CLONES
void InterpolatePairAt(float* __restrict outLeft, float* __restrict outRight,
                       const float* __restrict sourceLeft, const float* __restrict sourceRight,
                       const double* __restrict q, int frames) {
  for (int j = 0; j < frames; ++j) {
    const auto i = static_cast<std::int32_t>(q[j]);
    const auto f = static_cast<float>(q[j] - static_cast<double>(i));
    outLeft[j] = (1.0f - f) * sourceLeft[i] + f * sourceLeft[i + 1];
    outRight[j] = (1.0f - f) * sourceRight[i] + f * sourceRight[i + 1];
  }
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
