// Facts about hosting one LADSPA plug-in: loading real Debian plug-ins by label, port hints,
// wiring and running audio through them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "AudioTestSupport.h"
#include "engine/audio/LadspaFX.h"
#include "support/TestSupport.h"

namespace {

using AudioTest::DebianPlugin;
using SoundCore::LadspaControlPort;
using SoundCore::LadspaFX;

constexpr unsigned long kPluginRate = 44100;

struct KnownPlugin {
  const char* file;
  const char* label;
  bool hasRunAdding;
  std::size_t inputControls;
};

// Each row loads one plug-in and checks the state a fresh load leaves: label and path recorded, a
// live handle, the run_adding flag taken from the descriptor, and disabled, inactive and at volume
// 1.0. So load instantiates the plug-in but does not activate it.
TEST(LadspaFXLoad, RealDebianPluginsLoadByLabel) {
  const KnownPlugin plugins[] = {
      {"tap_echo.so", "tap_stereo_echo", true, 10},  // tap
      {"vynil_1905.so", "vynil", true, 5},           // swh
      {"cs_chorus.so", "Chorus1", true, 5},          // mcp
      {"cmt.so", "freeverb3", false, 6},             // cmt
      {"filters.so", "Parametric1", false, 18},      // fil
  };
  for (const KnownPlugin& p : plugins) {
    SCOPED_TRACE(p.label);
    auto fx = LadspaFX::load(DebianPlugin(p.file), p.label, kPluginRate);
    ASSERT_TRUE(fx);
    EXPECT_EQ(std::string(fx->descriptor->Label), p.label);
    EXPECT_EQ(fx->label, p.label);
    EXPECT_EQ(fx->libraryPath, DebianPlugin(p.file));
    EXPECT_NE(fx->handle, nullptr);
    EXPECT_EQ(fx->hasRunAdding, p.hasRunAdding);
    // hasRunAdding only records that the plug-in offers run_adding. useRunAdding starts false, so
    // processFX uses the replacing run until a caller switches it on, as
    // RunAddingAddsItsOutputAtTheGainSet does.
    EXPECT_FALSE(fx->useRunAdding);
    EXPECT_FALSE(fx->enabled);
    EXPECT_FALSE(fx->isActive());
    EXPECT_EQ(fx->volume, 1.0f);
    EXPECT_EQ(fx->inputControlPorts.size(), p.inputControls);
    EXPECT_EQ(fx->getSampleRate(), kPluginRate);
  }
}

// Every case must make load return an empty result rather than throw: a missing file, a file that
// exists but is no library, an absent label, a label that differs only in case, and a bare file
// name.
TEST(LadspaFXLoad, MissingLibraryLabelOrEntryPointGivesNothing) {
  TestSupport::TempDir dir;
  // Plain text gives a file that exists but cannot be opened as a library, unlike missing.so,
  // which does not exist at all.
  TestSupport::WriteFile(dir / "text.so", "not a library");
  const struct {
    std::string path;
    std::string label;
  } cases[] = {
      {(dir / "missing.so").string(), "lpf"},
      {(dir / "text.so").string(), "lpf"},
      {DebianPlugin("cmt.so"), "no_such_label"},
      {DebianPlugin("cmt.so"), "Freeverb3"},  // labels compare case-sensitively
      {"cmt.so", "freeverb3"},                // a bare name is never searched for
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + " " + c.label);
    EXPECT_FALSE(LadspaFX::load(c.path, c.label, kPluginRate));
  }
}

// Input control ports keep their descriptor names verbatim and their descriptor order. For this
// plug-in portIndex equals the list position, because its control ports come first in the
// descriptor. It has no output control ports.
TEST(LadspaControlPorts, RealPortsKeepTheirNamesInDescriptorOrder) {
  auto fx = LadspaFX::load(DebianPlugin("tap_echo.so"), "tap_stereo_echo", kPluginRate);
  ASSERT_TRUE(fx);
  const std::vector<std::string> expected = {
      "L Delay [ms]",      "L Feedback [%]", "R/Haas Delay [ms]", "R/Haas Feedback [%]", "L Echo Level [dB]",
      "R Echo Level [dB]", "Dry Level [dB]", "Cross Mode",        "Haas Effect",         "Swap Outputs"};
  std::vector<std::string> names;
  for (const auto& port : fx->inputControlPorts) names.push_back(port->name);
  EXPECT_EQ(names, expected);
  for (std::size_t i = 0; i < fx->inputControlPorts.size(); ++i)
    EXPECT_EQ(fx->inputControlPorts[i]->portIndex, i) << "the control ports come before the audio ports";
  EXPECT_TRUE(fx->outputControlPorts.empty());
}

struct PortCase {
  const char* file;
  const char* label;
  const char* port;
  float lower, upper, value;
  bool isToggle, isInteger;
};

// Linear defaults on real ports: MIDDLE on 20..2000 gives (20 + 2000) / 2 = 1010, and LOW on
// 16..640 gives 0.75 x 16 + 0.25 x 640 = 172. The toggled port gets 0..1 and is also reported as
// integer.
TEST(LadspaControlPorts, RealPortHintsGiveBoundsAndStartingValues) {
  const PortCase cases[] = {
      {"tap_echo.so", "tap_stereo_echo", "L Delay [ms]", 0, 2000, 100, false, false},  // default 100
      {"tap_echo.so", "tap_stereo_echo", "L Feedback [%]", 0, 100, 0, false, false},   // default 0
      {"tap_echo.so", "tap_stereo_echo", "Cross Mode", 0, 1, 0, true, true},  // toggled, bounds 0/0 given
      {"filters.so", "Parametric1", "Frequency 1", 20, 2000, 1010, false, false},  // middle, linear not log
      {"filters.so", "Parametric1", "Bandwidth 1", 0.125f, 8, 1, false, false},    // default 1
      {"cmt.so", "lpf", "Cutoff Frequency (Hz)", 0, 0.5f, 440, false, false},      // sample-rate hint ignored
      {"comb_1190.so", "comb", "Band separation (Hz)", 16, 640, 172, false, false},  // low
      {"cmt.so", "amp_mono", "Gain", 0, 1, 1, false, false},                         // no upper bound: 1
      {"analogue_osc_1416.so", "analogueOsc", "Waveform (1=sin, 2=tri, 3=squ, 4=saw)", 1, 4, 1, false, true},
  };
  for (const PortCase& c : cases) {
    SCOPED_TRACE(std::string(c.label) + " / " + c.port);
    auto fx = LadspaFX::load(DebianPlugin(c.file), c.label, kPluginRate);
    ASSERT_TRUE(fx);
    // An ASSERT inside the loop ends the whole test, so a missing port name also skips the later
    // rows.
    auto it = std::find_if(fx->inputControlPorts.begin(), fx->inputControlPorts.end(),
                           [&](const auto& p) { return p->name == c.port; });
    ASSERT_NE(it, fx->inputControlPorts.end());
    const LadspaControlPort& port = **it;
    EXPECT_FLOAT_EQ(port.lower, c.lower);
    EXPECT_FLOAT_EQ(port.upper, c.upper);
    EXPECT_FLOAT_EQ(port.value, c.value);
    EXPECT_EQ(port.isToggle, c.isToggle);
    EXPECT_EQ(port.isInteger, c.isInteger);
    // Ports start unexposed and not tempo-syncable, whatever their hints say.
    EXPECT_FALSE(port.exposed);
    EXPECT_FALSE(port.tempoSyncable);
  }
}

// Every default of the hint field, on invented ports, so the whole table is covered.
// A descriptor of invented control ports of one direction, for the hint rules alone.
struct ControlPortsDescriptor {
  // All ports share one direction, ORed with LADSPA_PORT_CONTROL. The caller must pass as many
  // hints as names, since PortCount comes from names alone.
  ControlPortsDescriptor(LADSPA_PortDescriptor direction, std::vector<const char*> portNames,
                         std::vector<LADSPA_PortRangeHint> portHints)
      : kinds(portNames.size(), direction | LADSPA_PORT_CONTROL),
        names(std::move(portNames)),
        hints(std::move(portHints)) {
    // The descriptor points into this object's own vectors, so the object is built and used in
    // place, and it must outlive every call that reads the descriptor.
    descriptor.PortCount = names.size();
    descriptor.PortDescriptors = kinds.data();
    descriptor.PortNames = names.data();
    descriptor.PortRangeHints = hints.data();
  }
  std::vector<LADSPA_PortDescriptor> kinds;
  std::vector<const char*> names;
  std::vector<LADSPA_PortRangeHint> hints;
  // Value-initialised, so every descriptor field not set below stays zero.
  LADSPA_Descriptor descriptor{};
};

TEST(LadspaControlPorts, EveryDefaultOfTheHintTable) {
  constexpr int kBoth = LADSPA_HINT_BOUNDED_BELOW | LADSPA_HINT_BOUNDED_ABOVE;
  const struct {
    LADSPA_PortRangeHintDescriptor hint;
    float lowerBound, upperBound;
    float lower, upper, value;
    bool isToggle, isInteger;
  } cases[] = {
      {kBoth, -6, 6, -6, 6, 0, false, false},
      {kBoth | LADSPA_HINT_DEFAULT_MINIMUM, -6, 6, -6, 6, -6, false, false},
      {kBoth | LADSPA_HINT_DEFAULT_LOW, 0, 1, 0, 1, 0.25f, false, false},
      {kBoth | LADSPA_HINT_DEFAULT_MIDDLE, -6, 6, -6, 6, 0, false, false},
      {kBoth | LADSPA_HINT_DEFAULT_HIGH, 0, 1, 0, 1, 0.75f, false, false},
      {kBoth | LADSPA_HINT_DEFAULT_MAXIMUM, -6, 6, -6, 6, 6, false, false},
      {kBoth | LADSPA_HINT_DEFAULT_0, 2, 3, 2, 3, 0, false, false},
      {kBoth | LADSPA_HINT_DEFAULT_1, 2, 3, 2, 3, 1, false, false},
      {kBoth | LADSPA_HINT_DEFAULT_100, 2, 3, 2, 3, 100, false, false},
      {kBoth | LADSPA_HINT_DEFAULT_440, 2, 3, 2, 3, 440, false, false},
      {LADSPA_HINT_DEFAULT_MIDDLE, 5, 9, 0, 1, 0.5f, false, false},  // unbounded: 0 .. 1
      {kBoth | LADSPA_HINT_TOGGLED | LADSPA_HINT_DEFAULT_MAXIMUM, 0, 10, 0, 1, 1, true, true},
      {kBoth | LADSPA_HINT_SAMPLE_RATE | LADSPA_HINT_DEFAULT_MAXIMUM, 0, 0.5f, 0, 0.5f, 0.5f, false, false},
      {kBoth | LADSPA_HINT_LOGARITHMIC | LADSPA_HINT_DEFAULT_MIDDLE, 10, 1000, 10, 1000, 505, false, false},
      {kBoth | LADSPA_HINT_INTEGER | LADSPA_HINT_DEFAULT_MINIMUM, 1, 4, 1, 4, 1, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "hint 0x" << std::hex << c.hint);
    // A single invented input port named "Knob". makeInputControlPort reads port 0 of the bare
    // descriptor, with no library loaded.
    const ControlPortsDescriptor d(LADSPA_PORT_INPUT, {"Knob"}, {{c.hint, c.lowerBound, c.upperBound}});
    auto port = LadspaFX::makeInputControlPort(d.descriptor, 0);
    EXPECT_EQ(port->name, "Knob");
    EXPECT_FLOAT_EQ(port->lower, c.lower);
    EXPECT_FLOAT_EQ(port->upper, c.upper);
    EXPECT_FLOAT_EQ(port->value, c.value);
    EXPECT_EQ(port->isToggle, c.isToggle);
    EXPECT_EQ(port->isInteger, c.isInteger);
  }
}

TEST(LadspaControlPorts, OutputPortsStartInTheMiddleOfTheirBounds) {
  const ControlPortsDescriptor d(
      LADSPA_PORT_OUTPUT, {"Meter", "Latency"},
      {{LADSPA_HINT_BOUNDED_BELOW | LADSPA_HINT_BOUNDED_ABOVE | LADSPA_HINT_DEFAULT_MAXIMUM, -60, 20},
       {LADSPA_HINT_BOUNDED_BELOW, 4, 99}});
  auto meter = LadspaFX::makeOutputControlPort(d.descriptor, 0);
  EXPECT_EQ(meter->name, "Meter");
  EXPECT_FLOAT_EQ(meter->value, -20.0f);
  auto latency = LadspaFX::makeOutputControlPort(d.descriptor, 1);
  EXPECT_FLOAT_EQ(latency->lower, 4.0f);
  EXPECT_FLOAT_EQ(latency->upper, 0.0f);
  EXPECT_FLOAT_EQ(latency->value, 2.0f);

  // A real plug-in's output port is connected and listed apart from the inputs.
  auto tracker = LadspaFX::load(DebianPlugin("cmt.so"), "track_max_peak", kPluginRate);
  ASSERT_TRUE(tracker);
  ASSERT_EQ(tracker->outputControlPorts.size(), 1u);
  EXPECT_EQ(tracker->outputControlPorts[0]->name, "Output");
  // portIndex is the port's index in the descriptor (1), not its position in outputControlPorts
  // (0).
  EXPECT_EQ(tracker->outputControlPorts[0]->portIndex, 1u);
}

// Runs `fx` over `input` block by block (in place on the effect's own buffers) and returns
// the output.
std::vector<float> RunMono(LadspaFX& fx, const std::vector<float>& input, uint32_t block) {
  std::vector<float> output(input.size());
  // Input and output both point at bufferL and the right side is left unwired, so the plug-in runs
  // in place on its own left buffer.
  fx.connectAudioPorts(fx.bufferL, nullptr, fx.bufferL, nullptr);
  // The plug-in is activated once, before the first block, so its filter state carries over
  // between blocks.
  fx.activate();
  for (std::size_t at = 0; at < input.size(); at += block) {
    // The last block may be short: 22050 frames in blocks of 256 gives 86 full blocks (22016
    // frames) and a final block of 34.
    const uint32_t n = static_cast<uint32_t>(std::min<std::size_t>(block, input.size() - at));
    std::copy_n(input.begin() + at, n, fx.bufferL);
    fx.processFX(n);
    std::copy_n(fx.bufferL, n, output.begin() + at);
  }
  return output;
}

// The steady-state gain of `fx` for a sine of `hz`: output RMS over input RMS, ignoring the
// first half while the filter settles.
double SineGain(LadspaFX& fx, double hz, double rate) {
  // Half a second of audio: at 44100 this is 22050 frames, and the RMS ratio uses only the last
  // 11025.
  const std::size_t frames = static_cast<std::size_t>(rate / 2);
  const std::vector<float> in = AudioTest::Sine(hz, rate, frames);
  const std::vector<float> out = RunMono(fx, in, 256);
  const std::size_t half = frames / 2;
  return AudioTest::Rms(out.data() + half, frames - half) / AudioTest::Rms(in.data() + half, frames - half);
}

TEST(LadspaFXRun, LowPassKeepsALowSineAndCutsAHighOneAtEveryRate) {
  for (unsigned long rate : {44100ul, 48000ul, 96000ul}) {
    SCOPED_TRACE(rate);
    // With the cutoff at 200 Hz, a 50 Hz sine must keep at least 95% of its RMS, and a 5000 Hz
    // sine must keep between 2% and 6%. A fresh instance is loaded for each rate and frequency, so
    // no filter state carries over.
    for (const auto& [hz, minGain, maxGain] : {std::tuple{50.0, 0.95, 1.0}, std::tuple{5000.0, 0.02, 0.06}}) {
      SCOPED_TRACE(hz);
      auto lowPass = LadspaFX::load(DebianPlugin("cmt.so"), "lpf", rate);
      ASSERT_TRUE(lowPass);
      lowPass->inputControlPorts[0]->value = 200.0f;  // cutoff in Hz
      const double gain = SineGain(*lowPass, hz, rate);
      EXPECT_GE(gain, minGain);
      EXPECT_LE(gain, maxGain);
    }
  }
}

TEST(LadspaFXRun, AChangedRateSoundsLikeAnInstanceMadeAtThatRate) {
  constexpr unsigned long kNewRate = 96000;
  auto fresh = LadspaFX::load(DebianPlugin("cmt.so"), "lpf", kNewRate);
  auto changed = LadspaFX::load(DebianPlugin("cmt.so"), "lpf", kPluginRate);
  ASSERT_TRUE(fresh && changed);
  fresh->inputControlPorts[0]->value = 300.0f;
  changed->inputControlPorts[0]->value = 300.0f;
  // The instance is wired and active before the rate change, so the change is tested on a running
  // instance.
  changed->connectAudioPorts(changed->bufferL, nullptr, changed->bufferL, nullptr);
  changed->activate();
  ASSERT_TRUE(changed->changeSampleRate(kNewRate));
  EXPECT_EQ(changed->getSampleRate(), kNewRate);
  EXPECT_TRUE(changed->isActive());
  EXPECT_FLOAT_EQ(changed->inputControlPorts[0]->value, 300.0f);

  const std::vector<float> in = AudioTest::Sine(1000.0, kNewRate, 4096);
  // Vector equality is exact, so the changed instance must match the fresh one sample for sample.
  EXPECT_EQ(RunMono(*fresh, in, 512), RunMono(*changed, in, 512));
}

TEST(LadspaFXRun, RunAddingAddsItsOutputAtTheGainSet) {
  auto amp = LadspaFX::load(DebianPlugin("amp_1181.so"), "amp", kPluginRate);  // swh, gain in dB
  ASSERT_TRUE(amp);
  ASSERT_TRUE(amp->hasRunAdding);
  // Zero dB means unity gain, so the amplifier adds its input unchanged.
  amp->inputControlPorts[0]->value = 0.0f;  // unity
  constexpr uint32_t kFrames = 64;
  std::vector<float> in(kFrames, 0.5f);
  std::vector<float> out(kFrames, 0.25f);
  amp->connectAudioPorts(in.data(), nullptr, out.data(), nullptr);
  amp->activate();

  amp->useRunAdding = true;
  // With run_adding, the output keeps its 0.25 and gains 0.5 x 1: 0.75.
  amp->processFX(kFrames);
  EXPECT_FLOAT_EQ(out[0], 0.75f);
  EXPECT_FLOAT_EQ(out[kFrames - 1], 0.75f);

  // At gain 0.5 the output gains 0.5 x 0.5 on top of 0.75, giving 1.0.
  amp->setRunAddingGain(0.5f);
  amp->processFX(kFrames);
  EXPECT_FLOAT_EQ(out[7], 1.0f);

  amp->useRunAdding = false;
  amp->processFX(kFrames);
  EXPECT_FLOAT_EQ(out[7], 0.5f) << "run replaces the output";
}

TEST(LadspaFXRun, AudioPortsBeyondTheFourBuffersStillHaveMemory) {
  // The triple chorus has one input and three outputs; the third never reaches our buffers.
  auto chorus = LadspaFX::load(DebianPlugin("cs_chorus.so"), "TripleChorus", kPluginRate);
  ASSERT_TRUE(chorus);
  chorus->activate();
  // Processing before connectAudioPorts only works if load has already given every audio port some
  // memory.
  chorus->processFX(LadspaFX::kBufferFrames);  // before any wiring: nothing unconnected

  std::vector<float> in = AudioTest::Sine(440.0, kPluginRate, 2048);
  std::vector<float> left(2048, 0.0f), right(2048, 0.0f);
  // Only one input and two outputs are wired here, so the plug-in's third output keeps the memory
  // that load gave it.
  chorus->connectAudioPorts(in.data(), nullptr, left.data(), right.data());
  chorus->processFX(2048);
  EXPECT_GT(AudioTest::Rms(left.data(), 2048), 0.1);
  EXPECT_GT(AudioTest::Rms(right.data(), 2048), 0.1);
}

TEST(LadspaFXRun, AMonoPluginUsesOnlyTheLeftBuffers) {
  auto amp = LadspaFX::load(DebianPlugin("cmt.so"), "amp_mono", kPluginRate);
  ASSERT_TRUE(amp);
  // Gain 2 on the left side: 0.25 becomes 0.5, while the right side must keep its 0.125 untouched.
  amp->inputControlPorts[0]->value = 2.0f;
  std::fill_n(amp->bufferL, 16, 0.25f);
  std::fill_n(amp->bufferR, 16, 0.125f);
  amp->connectAudioPorts(amp->bufferL, amp->bufferR, amp->bufferL, amp->bufferR);
  amp->processFX(16);
  EXPECT_FLOAT_EQ(amp->bufferL[15], 0.5f);
  EXPECT_FLOAT_EQ(amp->bufferR[15], 0.125f);
}

TEST(LadspaFXRun, ABlockNeverRunsPastTheOwnBuffers) {
  auto amp = LadspaFX::load(DebianPlugin("cmt.so"), "amp_mono", kPluginRate);
  ASSERT_TRUE(amp);
  std::vector<float> in(LadspaFX::kBufferFrames + 16, 1.0f);
  std::vector<float> out(LadspaFX::kBufferFrames + 16, -1.0f);
  amp->connectAudioPorts(in.data(), nullptr, out.data(), nullptr);
  // Asking for 16 frames more than kBufferFrames still processes only kBufferFrames. The default
  // gain of 1 copies 1.0 through, and the output beyond that point keeps its -1.
  amp->processFX(LadspaFX::kBufferFrames + 16);
  EXPECT_FLOAT_EQ(out[LadspaFX::kBufferFrames - 1], 1.0f);
  EXPECT_FLOAT_EQ(out[LadspaFX::kBufferFrames], -1.0f);
}

TEST(LadspaFX, VolumeIsClampedToZeroToTwo) {
  auto fx = LadspaFX::load(DebianPlugin("cmt.so"), "amp_mono", kPluginRate);
  ASSERT_TRUE(fx);
  // setVolume clamps to the range 0..2: 2.5 becomes 2, -1 becomes 0, and the boundary value 2.0 is
  // kept.
  for (const auto& [set, stored] : {std::pair{2.5f, 2.0f}, {-1.0f, 0.0f}, {0.7f, 0.7f}, {2.0f, 2.0f}}) {
    fx->setVolume(set);
    EXPECT_FLOAT_EQ(fx->volume, stored) << set;
  }
}

TEST(LadspaFX, ActivationIsTrackedAcrossDeactivation) {
  auto fx = LadspaFX::load(DebianPlugin("tap_echo.so"), "tap_stereo_echo", kPluginRate);
  ASSERT_TRUE(fx);
  // A repeated activate or deactivate leaves the state unchanged; isActive reflects only the most
  // recent call.
  fx->activate();
  fx->activate();
  EXPECT_TRUE(fx->isActive());
  fx->deactivate();
  EXPECT_FALSE(fx->isActive());
  fx->deactivate();
  EXPECT_FALSE(fx->isActive());
}

}  // namespace
