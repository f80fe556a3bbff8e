// Synthesis of the factory drum sounds.
#include "factory/DrumSynth.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace FactorySynth {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kClickSeconds = 0.002;
// Ratios of the six metal oscillators to their base (a classic inharmonic set).
constexpr double kMetalRatios[6] = {1.0, 1.4826, 1.8003, 2.5462, 2.6305, 3.8971};

// A fixed-seed generator: the same noise in every build.
class NoiseSource {
 public:
  explicit NoiseSource(std::uint32_t seed) : state_(seed) {}
  double Next() {
    state_ = state_ * 1664525u + 1013904223u;
    // The step wraps modulo 2^32 through unsigned overflow. The top 24 bits run from 0 to 2^24-1,
    // so dividing by 2^23 and subtracting 1 maps them to [-1, 1).
    return static_cast<double>(state_ >> 8) / static_cast<double>(1u << 23) - 1.0;
  }

 private:
  std::uint32_t state_;
};

// A state-variable filter, stable for the cutoffs used here.
class Svf {
 public:
  Svf(double cutoffHz, double resonance) {
    // The cutoff is clamped to a sixth of the rate, 7350 Hz, where f reaches 2·sin(π/6) = 1.0.
    f_ = 2.0 * std::sin(std::numbers::pi * std::min(cutoffHz, kSampleRate / 6.0) / kSampleRate);
    // The resonance floor of 0.5 caps the damping at 2.
    q_ = 1.0 / std::max(resonance, 0.5);
  }
  // The order matters: low uses the previous band, high uses the new low, and band uses the new
  // high.
  void Step(double input) {
    low_ += f_ * band_;
    high_ = input - low_ - q_ * band_;
    band_ += f_ * high_;
  }
  double Low() const { return low_; }
  double High() const { return high_; }
  double Band() const { return band_; }

 private:
  double f_;
  double q_;
  double low_ = 0.0;
  double high_ = 0.0;
  double band_ = 0.0;
};

double Oscillator(Wave wave, double phase) {
  switch (wave) {
    case Wave::Square:
      return std::sin(phase) >= 0.0 ? 1.0 : -1.0;
    case Wave::Triangle:
      return 2.0 / std::numbers::pi * std::asin(std::sin(phase));
    case Wave::Sine:
    default:
      return std::sin(phase);
  }
}

double Decay(double t, double seconds) { return seconds > 0.0 ? std::exp(-t / seconds) : 0.0; }

}  // namespace

std::vector<float> Render(const SoundRecipe& sound, int layer) {
  // The length is truncated, so 0.5 s gives 22050 frames.
  const int frames = static_cast<int>(sound.seconds * kSampleRate);
  // 0 for the softest layer, 1 for the hardest.
  const double hardness = sound.layers > 1 ? static_cast<double>(layer) / (sound.layers - 1) : 1.0;
  const double gain = 0.4 + 0.6 * hardness;
  const double brightness = 0.55 + 0.45 * hardness;

  std::vector<float> out(static_cast<std::size_t>(frames));
  // The seed differs per layer, so each layer has its own noise but the same noise on every run.
  NoiseSource noise(0x5eed1234u + static_cast<std::uint32_t>(layer) * 7919u);
  Svf noiseFilter(sound.noise.cutoffHz * brightness, sound.noise.resonance);
  Svf metalFilter(sound.metal.highPassHz, 0.7);
  Svf clickFilter(3000.0, 0.7);
  double tonePhase[2] = {0.0, 0.0};
  double metalPhase[6] = {};

  for (int i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / kSampleRate;
    double sample = 0.0;

    for (int k = 0; k < 2; ++k) {
      const Tone& tone = sound.tones[k];
      if (tone.level == 0.0) continue;
      // Harder hits sweep from a little higher.
      const double start = tone.startHz * (0.9 + 0.1 * hardness);
      // With sweepSeconds 0, Decay returns 0, so the pitch is endHz from the first frame.
      const double hz = tone.endHz + (start - tone.endHz) * Decay(t, tone.sweepSeconds);
      // The phase is accumulated rather than computed as hz·t, so the sweep has no phase jumps.
      tonePhase[k] += kTwoPi * hz / kSampleRate;
      sample += tone.level * Decay(t, tone.decaySeconds) * Oscillator(tone.wave, tonePhase[k]);
    }

    const Noise& n = sound.noise;
    if (n.level != 0.0) {
      double envelope;
      const double lastBurst = n.gapSeconds * (n.bursts - 1);
      // With 3 bursts 0.01 s apart, lastBurst is 0.02. Before that, the envelope restarts every
      // 0.01 s with a time constant of gap/3; after it, the main decay and attack run from 0.02.
      if (n.bursts > 1 && t < lastBurst) {
        envelope = Decay(std::fmod(t, n.gapSeconds), n.gapSeconds / 3.0);
      } else {
        const double since = t - (n.bursts > 1 ? lastBurst : 0.0);
        envelope = Decay(since, n.decaySeconds);
        if (n.attackSeconds > 0.0 && since < n.attackSeconds) envelope *= since / n.attackSeconds;
      }
      // This draw happens every frame, even with no filter, and the click below draws from the
      // same generator.
      const double raw = noise.Next();
      noiseFilter.Step(raw);
      double filtered;
      switch (n.filter) {
        case NoiseFilter::LowPass:
          filtered = noiseFilter.Low();
          break;
        case NoiseFilter::HighPass:
          filtered = noiseFilter.High();
          break;
        case NoiseFilter::BandPass:
          filtered = noiseFilter.Band();
          break;
        case NoiseFilter::None:
        default:
          filtered = raw;
          break;
      }
      sample += n.level * envelope * filtered;
    }

    const Metal& m = sound.metal;
    if (m.level != 0.0) {
      double sum = 0.0;
      for (int k = 0; k < 6; ++k) {
        metalPhase[k] += kTwoPi * m.baseHz * kMetalRatios[k] / kSampleRate;
        sum += Oscillator(Wave::Square, metalPhase[k]);
      }
      // Averaging the six squares keeps their sum within ±1 before the high-pass.
      metalFilter.Step(sum / 6.0);
      sample += m.level * Decay(t, m.decaySeconds) * metalFilter.High();
    }

    // The click lasts four time constants, 8 ms. Because it is scaled by hardness, the softest
    // layer of a multi-layer sound has none.
    if (sound.click != 0.0 && t < 4.0 * kClickSeconds) {
      clickFilter.Step(noise.Next());
      sample += sound.click * hardness * Decay(t, kClickSeconds) * clickFilter.High();
    }

    // A short fade at the end: no step when the sample stops.
    const double tail = std::min(1.0, static_cast<double>(frames - i) / (0.005 * kSampleRate));
    // tanh keeps the result within ±1 however large gain·sample grows.
    out[static_cast<std::size_t>(i)] = static_cast<float>(std::tanh(gain * sample) * tail);
  }
  return out;
}

std::vector<std::vector<float>> RenderLayers(const SoundRecipe& sound, double peak) {
  std::vector<std::vector<float>> layers;
  float loudest = 0.0f;
  for (int layer = 0; layer < sound.layers; ++layer) {
    layers.push_back(Render(sound, layer));
    for (float v : layers.back()) loudest = std::max(loudest, std::fabs(v));
  }
  // If every layer is silent, scaling is skipped, which avoids dividing by zero. Otherwise, with
  // peak 0.9 and loudest 0.6, every frame is multiplied by 1.5.
  if (loudest > 0.0f) {
    const float scale = static_cast<float>(peak) / loudest;
    for (auto& frames : layers)
      for (float& v : frames) v *= scale;
  }
  return layers;
}

}  // namespace FactorySynth
