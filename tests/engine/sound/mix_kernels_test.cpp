// The resampling kernels: every frame equals linear interpolation as the resampling path defines
// it, bit for bit, whichever way the loops read the source (windows of frames, gathers, single
// frames), and no loop reads past the frames it is given (the sources are sized exactly, so the
// address sanitizer sees any read beyond them).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/sound/MixKernels.h"

namespace {

float Interpolated(const std::vector<float>& source, double q) {
  const auto i = static_cast<std::int32_t>(q);
  const auto f = static_cast<float>(q - static_cast<double>(i));
  return (1.0f - f) * source[i] + f * source[i + 1];
}

std::vector<float> Noise(std::size_t frames, std::uint32_t seed) {
  std::vector<float> v(frames);
  for (float& x : v) {
    seed = seed * 1664525u + 1013904223u;
    x = static_cast<float>(seed >> 8) / static_cast<float>(1u << 24) - 0.5f;
  }
  return v;
}

TEST(MixKernels, InterpolationIsLinearInterpolationAtEveryPositionBitForBit) {
  struct Case {
    const char* name;
    double start;
    double step;
    int frames;
  };
  // Steps below one frame, around the widest a window holds (just under two) and beyond it; runs
  // that end on the source's last frame pair, and lengths that are no multiple of a vector.
  const Case cases[] = {
      {"octave down", 0.25, 0.5, 203},
      {"slightly up", 3.7, 1.0594630943593, 256},
      {"a fifth up", 10.0, 1.4983070768767, 150},
      {"just under two", 0.0, 1.96, 129},
      {"an octave up", 1.5, 2.0, 147},
      {"far up", 0.3, 7.3, 41},
      {"to the very end", 20.0, 0.9999, 277},
      {"a few frames", 5.5, 0.75, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> q(c.frames);
    for (int j = 0; j < c.frames; ++j) q[j] = c.start + static_cast<double>(j) * c.step;
    // Exactly the frames the last position reads, its right neighbour included.
    const auto sourceFrames = static_cast<std::size_t>(q.back()) + 2;
    const std::vector<float> left = Noise(sourceFrames, 1), right = Noise(sourceFrames, 2);
    std::vector<float> mono(c.frames), outLeft(c.frames), outRight(c.frames);
    const auto held = static_cast<std::int64_t>(sourceFrames);
    SoundCore::MixKernels::InterpolateAt(mono.data(), left.data(), q.data(), c.frames, held);
    SoundCore::MixKernels::InterpolatePairAt(outLeft.data(), outRight.data(), left.data(), right.data(),
                                             q.data(), c.frames, held);
    for (int j = 0; j < c.frames; ++j) {
      const float expectedLeft = Interpolated(left, q[j]);
      ASSERT_EQ(mono[j], expectedLeft) << j;
      ASSERT_EQ(outLeft[j], expectedLeft) << j;
      ASSERT_EQ(outRight[j], Interpolated(right, q[j])) << j;
    }
  }
}

}  // namespace
