// Rounding and integer powers.
#include "core/ANumericHelpers.h"

#include <climits>
#include <cmath>
#include <cstdint>

int RoundHalfAwayFromZero(double x) {
  const double rounded = x >= 0.0 ? std::trunc(x + 0.5) : std::trunc(x - 0.5);
  // Converting a value outside the int range (or NaN) would be undefined behaviour.
  if (std::isnan(rounded)) return 0;
  if (rounded >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (rounded <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(rounded);
}

float PowInt(float base, int exponent) {
  float result = 1.0f;
  float square = base;
  // The magnitude in 64 bits: negating INT_MIN in int would overflow.
  std::uint64_t m = exponent < 0 ? static_cast<std::uint64_t>(-static_cast<std::int64_t>(exponent))
                                 : static_cast<std::uint64_t>(exponent);
  do {
    if (m & 1u) result *= square;
    m >>= 1;
    square *= square;
  } while (m != 0);
  return exponent < 0 ? 1.0f / result : result;
}
