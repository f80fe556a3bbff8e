// Two small numeric helpers that the front panel, the modes and the voice filter share.
//
// Pure functions, safe from any thread (the audio thread included): no allocation, no state.
#pragma once

// The nearest integer, halves away from zero (2.5 gives 3, -2.5 gives -3). Values beyond the
// int range saturate, NaN gives 0.
int RoundHalfAwayFromZero(double x);

// base raised to an integer exponent by repeated squaring; 1 / base^|exponent| for a negative
// exponent, 1.0 for exponent 0.
float PowInt(float base, int exponent);
