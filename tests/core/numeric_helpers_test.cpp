// Rounding halves away from zero and integer powers by squaring.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

#include "core/ANumericHelpers.h"

namespace {

// Each case pairs an input with the int it must round to. Halves go away from zero on both sides
// (2.5 gives 3, -2.5 gives -3, -0.5 gives -1). Inputs beyond int's range clamp to INT_MAX or
// INT_MIN, and NaN gives 0.
TEST(NumericHelpers, RoundingTakesHalvesAwayFromZero) {
  const struct {
    double x;
    int rounded;
  } cases[] = {{2.5, 3},
               {-2.5, -3},
               {2.49, 2},
               {-0.5, -1},
               {0.0, 0},
               {0.49999, 0},
               {-2.51, -3},
               {126.5, 127},
               {1e12, INT_MAX},
               {-1e12, INT_MIN},
               {std::numeric_limits<double>::quiet_NaN(), 0}};
  // Streaming c.x names the input of a failing case in the message.
  for (const auto& c : cases) EXPECT_EQ(RoundHalfAwayFromZero(c.x), c.rounded) << c.x;
}

// A negative exponent yields the reciprocal (2^-2 is 0.25, 0.5^-10 is 1024). Exponent 0 yields 1
// even for base 0, an odd exponent keeps a negative base's sign, and INT_MIN with base 1 yields 1.
TEST(NumericHelpers, IntegerPowersMatchRepeatedMultiplication) {
  const struct {
    float base;
    int exponent;
    float power;
  } cases[] = {{2.0f, 3, 8.0f},      {2.0f, -2, 0.25f},    {7.5f, 0, 1.0f},  {0.0f, 0, 1.0f},
               {-3.0f, 3, -27.0f},   {-3.0f, 2, 9.0f},     {10.0f, 5, 1e5f}, {2.0f, 30, 1073741824.0f},
               {0.5f, -10, 1024.0f}, {1.0f, INT_MIN, 1.0f}};
  for (const auto& c : cases)
    EXPECT_FLOAT_EQ(PowInt(c.base, c.exponent), c.power) << c.base << "^" << c.exponent;
  // Checks every exponent from -6 to 12 against std::pow within an absolute 1e-5.
  for (int exponent = -6; exponent <= 12; ++exponent)
    EXPECT_NEAR(PowInt(1.1f, exponent), std::pow(1.1f, static_cast<float>(exponent)), 1e-5f) << exponent;
}

}  // namespace
