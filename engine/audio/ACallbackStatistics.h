// Running minimum, maximum and average of a measurement taken once per audio callback.
//
// Written only by the audio thread while a stream runs, reset by the control side while none
// runs; every update is a handful of additions, no allocation.
#pragma once

namespace SoundCore {

struct ACallbackStatistics {
  // The minimum's starting value: larger than any measurement.
  static constexpr double kUnsetMinimum = 999999999999.0;

  double minimum = kUnsetMinimum;
  double maximum = 0.0;
  double average = 0.0;
  double sum = 0.0;
  double count = 0.0;

  void reset() { *this = ACallbackStatistics(); }

  // A value of 0 counts but never becomes the minimum.
  void add(double value) {
    if (value > maximum) maximum = value;
    if (value < minimum && value != 0.0) minimum = value;
    sum += value;
    count += 1.0;
    average = sum / count;
  }
};

}  // namespace SoundCore
