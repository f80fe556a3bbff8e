// A rhythmic grid that moves tick positions onto its lines: the quantization of a pattern track
// and the grid a note repeat starts on.
//
// A plain value (resolution index, strength, swing). The grid is measured in ticks of a
// resolution in ticks per quarter note: the bar and beat clock's by default, or one the caller
// gives (a pattern track quantizes with its own pattern's resolution, which the clock follows
// while that pattern plays). Safe on any thread; never allocates.
#pragma once

#include <cstdint>

class AQuantizeSetting {
 public:
  // 0 off; 1..8 are 1/4, 1/8, 1/12, 1/16, 1/24, 1/32, 1/48 and 1/64 notes.
  static constexpr std::uint32_t kOff = 0;
  static constexpr std::uint32_t kMaxResolution = 8;

  AQuantizeSetting() = default;
  AQuantizeSetting(std::uint32_t resolution, float strength, float swing)
      : resolution_(resolution), strength_(strength), swing_(swing) {}

  void Set(std::uint32_t resolution, float strength, float swing);
  std::uint32_t GetResolution() const { return resolution_; }
  float GetStrength() const { return strength_; }
  float GetSwing() const { return swing_; }
  void SetSwing(float swing) { swing_ = swing; }

  // One step of the resolution in quarter notes; the triplets are the four-digit decimals
  // 0.3333, 0.1666 and 0.0833. 0 for an index outside 0..8.
  static float GetBeatFraction(std::uint32_t resolution);

  // The step in ticks at the clock's resolution (or at ticksPerQuarter): the truncated
  // single-precision product of the resolution and the beat fraction.
  int GetStepTicks() const;
  int GetStepTicks(int ticksPerQuarter) const;

  // The tick moved towards the nearer grid line by the strength (backwards on a tie; with
  // forward, always to the next line), then later by swing x half a step when it lies on an odd
  // line. Unchanged when quantization is off or the step is shorter than one tick.
  std::uint32_t Quantize(std::uint32_t tick, bool forward) const;
  std::uint32_t Quantize(std::uint32_t tick, bool forward, int ticksPerQuarter) const;

 private:
  std::uint32_t resolution_ = kOff;
  float strength_ = 1.0f;
  float swing_ = 0.0f;
};
