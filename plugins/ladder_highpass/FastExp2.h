// The cheap power of two behind every gain and the cut-off of the ladder high-pass filter.
#pragma once

#include <cmath>

namespace LadderHighpassMath {

// 2^x from the integer part (exact, by ldexp) and a fourth-order polynomial for the fraction,
// good to about 1e-6 relative: plenty for gains and cut-off, and far cheaper than exp2 when
// called once per block. The polynomial is evaluated in double precision on purpose: the
// filter's responses are defined by exactly this rounding.
inline float FastExp2(float x) {
  static constexpr double kC1 = 0.693;
  static constexpr double kC2 = 0.2416;
  static constexpr double kC3 = 0.0517;
  static constexpr double kC4 = 0.0137;
  const float p = std::floor(x);
  const int i = static_cast<int>(p);
  const float d = x - static_cast<float>(i);
  const double r = 1.0 + d * (kC1 + d * (kC2 + d * (kC3 + d * kC4)));
  return static_cast<float>(std::ldexp(r, i));
}

}  // namespace LadderHighpassMath
