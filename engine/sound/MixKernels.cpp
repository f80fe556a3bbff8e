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

TAMBORO_MIX_CLONES
void Interpolate(float* __restrict out, const float* __restrict source, const std::int64_t* __restrict index,
                 const float* __restrict fraction, int frames) {
  for (int j = 0; j < frames; ++j) {
    const float f = fraction[j];
    out[j] = (1.0f - f) * source[index[j]] + f * source[index[j] + 1];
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
