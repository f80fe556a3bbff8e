// The engine's own random numbers: 15-bit values (0 .. 32767) from a small linear congruential
// generator, the same on every platform.
//
// The random pitch draws its Gaussian values from uniform numbers scaled by 32767; the C library's
// rand() answers up to 2^31 - 1 on Linux, which would keep those values far outside -1 .. 1 and
// the Gaussian loop spinning on the audio thread. One generator lives in the engine state; it is
// seeded at engine start-up and then used only on the audio thread (no lock).
#pragma once

#include <cstdint>

namespace SoundCore {

class ARandom15 {
 public:
  static constexpr std::uint32_t kMax = 32767;

  explicit ARandom15(std::uint32_t seed = 1) : fState(seed) {}

  void Seed(std::uint32_t seed) { fState = seed; }

  // The next value, 0 .. kMax.
  std::uint32_t Next() {
    fState = fState * kMultiplier + kIncrement;
    return (fState >> kDroppedBits) & kMax;
  }

 private:
  // The constants of the C standard's portable example generator; its low bits are weak, so
  // the value comes from the upper half of the state.
  static constexpr std::uint32_t kMultiplier = 1103515245u;
  static constexpr std::uint32_t kIncrement = 12345u;
  static constexpr unsigned kDroppedBits = 16;

  std::uint32_t fState;
};

}  // namespace SoundCore
