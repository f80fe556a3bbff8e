// The drum and instrument sounds of the factory pack, synthesized from a few building blocks:
// swept oscillators, filtered noise, inharmonic metal and hand-clap bursts.
//
// Every sound is a SoundRecipe; Render gives its frames for one velocity layer (0 = softest of
// the layer count), softer layers quieter and darker. Noise comes from a fixed-seed generator,
// so every build writes the same files.
#pragma once

#include <vector>

namespace FactorySynth {

inline constexpr int kSampleRate = 44100;

enum class Wave { Sine, Triangle, Square };
enum class NoiseFilter { None, LowPass, HighPass, BandPass };

// An oscillator whose pitch falls from startHz to endHz (exponentially, over sweepSeconds).
struct Tone {
  double level = 0.0;
  double startHz = 0.0;
  double endHz = 0.0;
  double sweepSeconds = 0.01;
  double decaySeconds = 0.1;
  Wave wave = Wave::Sine;
};

struct Noise {
  double level = 0.0;
  double attackSeconds = 0.0;
  double decaySeconds = 0.1;
  NoiseFilter filter = NoiseFilter::None;
  double cutoffHz = 1000.0;
  double resonance = 0.7;
  // Hand claps: the noise starts again this many times, gapSeconds apart, before its decay.
  int bursts = 1;
  double gapSeconds = 0.0;
};

// Six square waves at inharmonic ratios of baseHz, high-passed: cymbals, hats, bells.
struct Metal {
  double level = 0.0;
  double baseHz = 0.0;
  double decaySeconds = 0.1;
  double highPassHz = 6000.0;
};

struct SoundRecipe {
  const char* name = "";
  double seconds = 0.5;
  Tone tones[2];
  Noise noise;
  Metal metal;
  // A short bright transient at the start (the beater).
  double click = 0.0;
  int layers = 2;
};

// The frames of one velocity layer, peak-limited to ±1.
std::vector<float> Render(const SoundRecipe& sound, int layer);

// The loudest of all layers of the sound comes to the peak; the others keep their ratio.
std::vector<std::vector<float>> RenderLayers(const SoundRecipe& sound, double peak);

}  // namespace FactorySynth
