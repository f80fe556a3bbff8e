// Facts about the effect loaders with the real Debian plug-ins (and our own LadderHighpass): the
// default chain the engine loads when it is built, the port maps of the fixed slots and of the
// selectable slot 2, the echo's right channel following the left, and mono pairs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "AudioTestSupport.h"
#include "EngineTestSupport.h"
#include "engine/audio/AudioEngine.h"
#include "engine/audio/Effects.h"
#include "engine/audio/Engine.h"
#include "support/TestSupport.h"

namespace {

using SoundCore::Effects;
using SoundCore::LadspaControlPort;
using SoundCore::LadspaFX;

// NaN is used because ExpectPorts skips the value check whenever isnan holds; no real port value
// can be NaN, so it cannot be mistaken for an expected number.
constexpr float kHint = std::numeric_limits<float>::quiet_NaN();  // the value the plug-in's hints give

// None means the port must not be tempo-syncable; Ms and Hz also pick which sync mode the port
// must report.
enum class Tempo { None, Ms, Hz };

// What one input control port looks like after loading, found by the plug-in's own port name.
struct PortFact {
  // The name in the plug-in's descriptor, used to find the port, so a renamed port is still found.
  const char* port;
  // The host-side name the loaded port must carry, which can differ from the plug-in's own name,
  // as with "Room Size" shown as "Size".
  const char* shownName;
  // Compared with the port's exposed flag.
  bool shown;
  float value;  // kHint: not checked here
  Tempo tempo = Tempo::None;
};

// The plug-in's own name of a port of an instance.
std::string PluginPortName(const LadspaFX& fx, const LadspaControlPort& port) {
  // Reads the descriptor's name table at the port's index, so the result ignores any host-side
  // renaming held in port.name.
  return fx.descriptor->PortNames[port.portIndex];
}

// Linear search by descriptor name; returns the first match, or nullptr when no input control port
// has that name.
LadspaControlPort* FindPort(const LadspaFX& fx, const std::string& pluginName) {
  for (const auto& port : fx.inputControlPorts) {
    if (PluginPortName(fx, *port) == pluginName) return port.get();
  }
  return nullptr;
}

// Same search, but on the host-side name, so it finds ports by what the user sees.
LadspaControlPort* FindShownPort(const LadspaFX& fx, const std::string& shownName) {
  for (const auto& port : fx.inputControlPorts) {
    if (port->name == shownName) return port.get();
  }
  return nullptr;
}

// Each fact is looked up by descriptor name, then its shown name, exposed flag, value (unless
// NaN), syncability and sync mode are compared. With everyPortListed, the instance must also have
// exactly as many input control ports as there are facts.
void ExpectPorts(const LadspaFX& fx, const std::vector<PortFact>& facts, bool everyPortListed) {
  for (const PortFact& f : facts) {
    SCOPED_TRACE(f.port);
    const LadspaControlPort* port = FindPort(fx, f.port);
    // An ASSERT in a void helper returns only from ExpectPorts, so a missing port skips the
    // remaining facts of this call but not the rest of the test.
    ASSERT_NE(port, nullptr) << "the plug-in has no such port";
    EXPECT_EQ(port->name, f.shownName);
    EXPECT_EQ(port->exposed, f.shown);
    if (!std::isnan(f.value)) {
      EXPECT_FLOAT_EQ(port->value, f.value);
    }
    // A port is expected to be tempo-syncable exactly when the fact names Ms or Hz; for None the
    // sync mode is not checked at all.
    EXPECT_EQ(port->tempoSyncable, f.tempo != Tempo::None);
    if (f.tempo != Tempo::None) {
      EXPECT_EQ(port->syncMode, f.tempo == Tempo::Hz ? LadspaControlPort::SyncMode::Hertz
                                                     : LadspaControlPort::SyncMode::Milliseconds);
    }
  }
  if (everyPortListed) {
    EXPECT_EQ(fx.inputControlPorts.size(), facts.size());
  }
}

// The label and instance count of each slot of the default chain, and its ports.
struct SlotFact {
  // Passed as the first argument of getLadspaFX.
  int slot;
  const char* label;  // null: the slot stays empty
  // How many of the two channel instances must exist, for example 2 for a mono plug-in loaded as a
  // left/right pair and 1 for a stereo one.
  int instances;
  std::vector<PortFact> ports;
};

// A function-local static, built once on first use and shared by every caller.
const std::vector<SlotFact>& DefaultChain() {
  static const std::vector<SlotFact> chain = {
      {0,
       "freeverb3",
       1,
       {{"Freeze Mode", "Freeze Mode", false, 0.0f},
        {"Room Size", "Size", true, 0.5f},
        {"Damping", "Damping", true, 0.5f},
        {"Wet Level", "Wet Level", false, 1.0f},
        {"Dry Level", "Dry Level", false, 0.0f},
        {"Width", "Width", true, 0.5f}}},
      {1,
       "tap_stereo_echo",
       1,
       {{"L Delay [ms]", "Delay [ms]", true, 500.0f, Tempo::Ms},
        {"L Feedback [%]", "Feedback [%]", true, 50.0f},
        {"R/Haas Delay [ms]", "R/Haas Delay [ms]", false, 500.0f},
        {"R/Haas Feedback [%]", "R/Haas Feedback [%]", false, 50.0f},
        {"L Echo Level [dB]", "L Echo Level [dB]", false, 0.0f},
        {"R Echo Level [dB]", "R Echo Level [dB]", false, 0.0f},
        {"Dry Level [dB]", "Dry Level [dB]", false, -70.0f},
        {"Cross Mode", "Cross Mode", false, 0.0f},
        {"Haas Effect", "Haas Effect", false, 0.0f},
        {"Swap Outputs", "Swap Outputs", false, 0.0f}}},
      // The first chorus, a mono plug-in: a linked pair.
      {2,
       "Chorus1",
       2,
       {{"Delay (ms)", "delay", true, 5.0f},
        {"Mod Frequency 1 (Hz)", "Frequency", true, 0.25f, Tempo::Hz},
        {"Mod Amplitude 1 (ms)", "Amplitude", true, 1.0f},
        {"Mod Frequency 2 (Hz)", "Mod Frequency 2 (Hz)", false, kHint},
        {"Mod Amplitude 2 (ms)", "Mod Amplitude 2 (ms)", false, 0.0f}}},
      {3,
       "Parametric1",
       2,
       {{"Filter", "Filter", false, 1.0f},         {"Gain", "Gain", false, 0.0f},
        {"Section 1", "Section 1", false, 1.0f},   {"Section 2", "Section 2", false, 1.0f},
        {"Section 3", "Section 3", false, 1.0f},   {"Section 4", "Section 4", false, 1.0f},
        {"Frequency 1", "Freq 1", true, 100.0f},   {"Bandwidth 1", "Bandw 1", true, 0.5f},
        {"Gain 1", "Gain 1", true, 0.0f},          {"Frequency 2", "Freq 2", true, 500.0f},
        {"Bandwidth 2", "Bandw 2", true, 1.0f},    {"Gain 2", "Gain 2", true, -15.0f},
        {"Frequency 3", "Freq 3", true, 4000.0f},  {"Bandwidth 3", "Bandw 3", true, 1.0f},
        {"Gain 3", "Gain 3", true, 15.0f},         {"Frequency 4", "Freq 4", true, 2000.0f},
        {"Bandwidth 4", "Bandw 4", true, 1.0f},    {"Gain 4", "Gain 4", true, 0.0f}}},
      // The packaged lookahead limiter: its limit is the chain's maximum level.
      {4,
       "fastLookaheadLimiter",
       1,
       {{"Input gain (dB)", "Input Gain", true, 8.0f},
        {"Limit (dB)", "Limit (dB)", false, -1.0f},
        {"Release time (s)", "Release time (s)", false, 0.3f}}},
  };
  return chain;
}

TEST(EffectLoaders, TheEngineStartsWithTheDefaultChainDisabled) {
  EngineTest::Environment environment("Fake");
  // Called only for its side effect of building the engine, which loads the default chain checked
  // below.
  SoundCore::Engine::Instance();
  Effects& effects = *Effects::Instance();
  // Both singletons must report the same state, so the engine and the audio engine are not out of
  // step after construction.
  EXPECT_EQ(SoundCore::AudioEngine::Instance()->GetEngineState(),
            SoundCore::Engine::Instance()->getAudioEngineState());
  for (const SlotFact& s : DefaultChain()) {
    SCOPED_TRACE(testing::Message() << "slot " << s.slot);
    LadspaFX* left = effects.getLadspaFX(s.slot, 0);
    LadspaFX* right = effects.getLadspaFX(s.slot, 1);
    // For example, Chorus1 in slot 2 needs both instances, 1 + 1 = 2, while freeverb3 in slot 0
    // needs the left one alone.
    EXPECT_EQ((left ? 1 : 0) + (right ? 1 : 0), s.instances);
    if (!s.label) continue;
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(left->label, s.label);
    // The right instance is null for stereo plug-ins and skipped; both halves of a pair must match
    // the same port map.
    for (LadspaFX* fx : {left, right}) {
      if (!fx) continue;
      EXPECT_FALSE(fx->enabled) << "the firmware enables the buses";
      EXPECT_FLOAT_EQ(fx->volume, 1.0f);
      ExpectPorts(*fx, s.ports, true);
    }
  }
}

// A private effects object on the plug-ins of this machine and of our build, with no driver:
// every instance runs in place on its own buffers.
class SlotLoading : public ::testing::Test {
 protected:
  // install_ is declared before effects, so the environment variable is in place before the
  // Effects object is constructed.
  SlotLoading() : install_("TAMBORO_INSTALL_DIR", TAMBORO_RUNTIME_DIR) {}
  // The destructor body runs before members are destroyed, so the audio engine is torn down while
  // effects still exists.
  ~SlotLoading() override { SoundCore::AudioEngine::Destroy(); }

  // Maps a plug-in label to the name LoadSlot2Plugin takes. On a miss it records a non-fatal
  // failure and returns an empty name, which the later test expects LoadSlot2Plugin to refuse.
  std::string NameOfLabel(const std::string& label) {
    for (const auto& info : effects.ScanPlugins()) {
      if (info.label == label) return info.name;
    }
    ADD_FAILURE() << "no plug-in labelled " << label;
    return {};
  }

  TestSupport::ScopedEnv install_;
  Effects effects;
};

TEST_F(SlotLoading, TheEchoRightChannelFollowsTheLeftDelay) {
  effects.LoadEcho();
  // The echo is stereo: slot 1 holds only a left instance.
  LadspaFX* echo = effects.getLadspaFX(1, 0);
  ASSERT_NE(echo, nullptr);
  ASSERT_EQ(effects.getLadspaFX(1, 1), nullptr);
  // The user sets 100 ms; the hidden right delay keeps its own 500 ms port value.
  LadspaControlPort* delay = FindShownPort(*echo, "Delay [ms]");
  ASSERT_NE(delay, nullptr);
  delay->value = 100.0f;
  // Changing the shown delay does not write into the hidden right-delay port.
  EXPECT_FLOAT_EQ(FindPort(*echo, "R/Haas Delay [ms]")->value, 500.0f);

  // Silence in both buffers, so a single impulse at frame 0 is the only input the delay line sees.
  std::fill_n(echo->bufferL, LadspaFX::kBufferFrames, 0.0f);
  std::fill_n(echo->bufferR, LadspaFX::kBufferFrames, 0.0f);
  echo->bufferL[0] = 1.0f;
  echo->bufferR[0] = 1.0f;
  echo->processFX(LadspaFX::kBufferFrames);
  auto firstEcho = [](const float* channel) {
    // The search starts at frame 100 to step past the impulse itself; -1 means no sample in the
    // block exceeded 0.1.
    for (uint32_t i = 100; i < LadspaFX::kBufferFrames; ++i) {
      if (std::fabs(channel[i]) > 0.1f) return static_cast<int>(i);
    }
    return -1;
  };
  // 100 ms at 44.1 kHz; the right delay's own 500 ms would lie beyond the block.
  EXPECT_NEAR(firstEcho(echo->bufferL), 4410, 2);
  EXPECT_NEAR(firstEcho(echo->bufferR), 4410, 2);
}

TEST_F(SlotLoading, TheLimiterHoldsALoudSignalToItsMaximumLevel) {
  effects.LoadLimiter();
  LadspaFX* limiter = effects.getLadspaFX(4, 0);
  ASSERT_NE(limiter, nullptr);
  ASSERT_EQ(effects.getLadspaFX(4, 1), nullptr) << "a stereo plug-in: one instance";
  // Activated before processing so the plug-in starts from its initial state.
  limiter->activate();
  // A full-scale sine, 8 dB louder after the input gain; -1 dB is 0.891.
  const float maxLevel = std::pow(10.0f, -1.0f / 20.0f);
  // Unlimited, the 8 dB input gain would lift the peak to about 10^(8/20) ≈ 2.51.
  const std::vector<float> input = AudioTest::Sine(440.0, 44100.0, LadspaFX::kBufferFrames, 1.0f);
  float peak = 0.0f;
  // Four blocks give the lookahead and release time to act. The peak covers every block and both
  // channels, so any overshoot in the first block also fails the test.
  for (int block = 0; block < 4; ++block) {
    std::copy(input.begin(), input.end(), limiter->bufferL);
    std::copy(input.begin(), input.end(), limiter->bufferR);
    limiter->processFX(LadspaFX::kBufferFrames);
    for (uint32_t i = 0; i < LadspaFX::kBufferFrames; ++i)
      peak = std::max({peak, std::fabs(limiter->bufferL[i]), std::fabs(limiter->bufferR[i])});
  }
  // The allowed window is 0.802 to 0.892: no more than 0.1% above the limit, and no more than 10%
  // below it.
  EXPECT_LE(peak, maxLevel * 1.001f);
  EXPECT_GT(peak, maxLevel * 0.9f) << "the signal passes at the limit, not far below it";
}

TEST_F(SlotLoading, AMonoChorusIsAPairThatFollowsTheLeftControls) {
  const std::string chorus = NameOfLabel("Chorus1");
  const std::vector<float> input = AudioTest::Sine(440.0, 44100.0, LadspaFX::kBufferFrames, 0.5f);
  // Renders a fresh pair, with the left "Frequency" set first; the outputs of both halves.
  auto render = [&](float frequency) {
    EXPECT_TRUE(effects.LoadSlot2Plugin(chorus));
    LadspaFX* left = effects.getLadspaFX(2, 0);
    LadspaFX* right = effects.getLadspaFX(2, 1);
    EXPECT_NE(right, nullptr);
    // On a failed load an empty pair is returned, so the comparisons below still run and fail
    // instead of crashing.
    if (!left || !right) return std::pair<std::vector<float>, std::vector<float>>();
    FindShownPort(*left, "Frequency")->value = frequency;
    // A mono plug-in works on the left buffer only, so each half gets the same input there.
    for (LadspaFX* fx : {left, right}) std::copy(input.begin(), input.end(), fx->bufferL);
    left->processFX(LadspaFX::kBufferFrames);
    right->processFX(LadspaFX::kBufferFrames);
    // The right half's own Frequency port stays at its 0.25 default, so any change in its output
    // must come from the left controls.
    EXPECT_FLOAT_EQ(FindShownPort(*right, "Frequency")->value, 0.25f) << "the right port object is not used";
    return std::make_pair(std::vector<float>(left->bufferL, left->bufferL + LadspaFX::kBufferFrames),
                          std::vector<float>(right->bufferL, right->bufferL + LadspaFX::kBufferFrames));
  };
  // 0.25 Hz is the default; 5.0 Hz gives a clearly different modulation over one block.
  const auto slow = render(0.25f);
  const auto fast = render(5.0f);
  // Identical outputs from identical inputs mean both halves ran with the same control values.
  EXPECT_EQ(fast.first, fast.second) << "both halves play with the left controls";
  EXPECT_NE(fast.second, slow.second) << "the left Frequency changed the right output";
}

// Mono pair to stereo single and back: each load must replace both instances, not just the left
// one.
TEST_F(SlotLoading, StereoAndMonoEffectsReplaceEachOtherWhole) {
  ASSERT_TRUE(effects.LoadSlot2Plugin(NameOfLabel("Chorus1")));
  // The mono chorus fills both instances.
  ASSERT_NE(effects.getLadspaFX(2, 1), nullptr);
  ASSERT_TRUE(effects.LoadSlot2Plugin(NameOfLabel("tap_chorusflanger")));
  EXPECT_EQ(effects.getLadspaFX(2, 0)->label, "tap_chorusflanger");
  EXPECT_EQ(effects.getLadspaFX(2, 1), nullptr) << "no right instance is left from the mono effect";
  ASSERT_TRUE(effects.LoadSlot2Plugin(NameOfLabel("Phaser1+LFO")));
  EXPECT_EQ(effects.getLadspaFX(2, 0)->label, "Phaser1+LFO");
  EXPECT_EQ(effects.getLadspaFX(2, 1)->label, "Phaser1+LFO");
}

TEST_F(SlotLoading, AnUnknownNameLeavesSlot2AsItWas) {
  ASSERT_TRUE(effects.LoadSlot2Plugin(NameOfLabel("tap_pitch")));
  LadspaFX* before = effects.getLadspaFX(2, 0);
  // Both an unknown name and an empty name are refused.
  EXPECT_FALSE(effects.LoadSlot2Plugin("No Such Effect"));
  EXPECT_FALSE(effects.LoadSlot2Plugin(""));
  // The left instance is still the same object, so a failed load neither freed nor rebuilt the
  // current effect.
  EXPECT_EQ(effects.getLadspaFX(2, 0), before);
}

TEST_F(SlotLoading, TheSlot2MapOfEachLabel) {
  struct Case {
    const char* label;
    std::vector<PortFact> ports;
    bool everyPortListed;
  };
  // Each label's expected map after loading into slot 2. Mono labels yield two instances, and both
  // are checked against the same map.
  const Case cases[] = {
      {"foverdrive", {{"Drive level", "Drive level", true, 1.0f}}, true},
      {"tap_pitch",
       {{"Semitone Shift", "Semi Shift", true, 7.0f},
        {"Rate Shift [%]", "Rate Shift [%]", false, 0.0f},
        {"Dry Level [dB]", "Dry Level [dB]", false, -90.0f},
        {"Wet Level [dB]", "Wet Level [dB]", false, 0.0f}},
       true},
      {"tap_reflector",
       {{"Fragment Length [ms]", "Length", true, 400.0f, Tempo::Ms},
        {"Dry Level [dB]", "Dry Level [dB]", false, -90.0f},
        {"Wet Level [dB]", "Wet Level [dB]", false, 0.0f}},
       true},
      {"tap_vibrato",
       {{"Frequency [Hz]", "Freq", true, 10.0f, Tempo::Hz},
        {"Depth [%]", "Depth", true, 16.0f},
        {"Dry Level [dB]", "Dry Level [dB]", false, -90.0f},
        {"Wet Level [dB]", "Wet Level [dB]", false, 0.0f}},
       true},
      {"disintegrator",
       {{"Probability", "Probability", true, 0.5f}, {"Multiplier", "Multiplier", true, 0.0f}},
       true},
      {"lpf", {{"Cutoff Frequency (Hz)", "Cutoff", true, 440.0f}}, true},
      {"hpf", {{"Cutoff Frequency (Hz)", "Cutoff", true, 440.0f}}, true},
      // The packages name the gain port "Input gain (dB)".
      {"Phaser1+LFO",
       {{"Input gain (dB)", "gain", false, 0.0f},
        {"Sections", "Sections", false, 25.0f},
        {"Frequency", "Frequency", true, 2.0f},
        {"LFO frequency (Hz)", "LFO Freq", true, 0.25f, Tempo::Hz},
        {"LFO waveform", "LFO waveform", false, 0.0f},
        {"Modulation gain", "Modulation gain", true, 1.0f},
        {"Feedback gain", "Feedback gain", true, 0.0f},
        {"Output mix", "Output mix", false, 0.5f}},
       true},
      {"tap_chorusflanger",
       {{"Frequency [Hz]", "Frequency", true, 0.25f, Tempo::Hz},
        {"L/R Phase Shift [deg]", "LR Phase", false, 0.0f},
        {"Depth [%]", "Depth", true, 50.0f},
        {"Delay [ms]", "Delay", true, 2.0f},
        {"Contour [Hz]", "Contour", false, 20.0f},
        {"Dry Level [dB]", "Dry", false, -90.0f},
        {"Wet Level [dB]", "Wet", false, 0.0f}},
       true},
      // Our LadderHighpass.
      {"Mvchpf-1",
       {{"Input gain (dB)", "Input gain (dB)", true, kHint},
        {"Frequency", "Frequency", true, kHint},
        {"Exp FM gain", "Exp FM gain", false, kHint},
        {"Output gain (dB)", "Output gain (dB)", true, kHint}},
       true},
      {"vynil",
       {{"Year", "Year", true, 1990.0f},
        {"RPM", "RPM", true, 33.0f},
        {"Surface warping", "Surface warping", true, 0.0f},
        {"Crackle", "Crackle", true, 0.0f},
        {"Wear", "Wear", true, 0.0f}},
       true},
      {"valve",
       {{"Distortion level", "Level", true, 0.0f}, {"Distortion character", "Character", true, 0.0f}}, true},
      {"foldover", {{"Drive", "Drive", true, 0.0f}, {"Skew", "Skew", true, 0.0f}}, true},
      {"valveRect", {{"Sag level", "Sag level", true, 0.0f}, {"Distortion", "Distortion", true, 0.0f}}, true},
      // A plug-in of a fixed slot chosen for slot 2 by its name: every port, names unchanged.
      {"freeverb3",
       {{"Freeze Mode", "Freeze Mode", true, 0.0f},
        {"Room Size", "Room Size", true, 0.5f},
        // The host takes the middle of a logarithmic range arithmetically.
        {"Damping", "Damping", true, 0.5f},
        {"Wet Level", "Wet Level", true, 0.5f},
        {"Dry Level", "Dry Level", true, 1.0f},
        {"Width", "Width", true, 0.5f}},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Loads by name, looked up from the label, because LoadSlot2Plugin takes names, not labels.
    ASSERT_TRUE(effects.LoadSlot2Plugin(NameOfLabel(c.label)));
    for (LadspaFX* fx : {effects.getLadspaFX(2, 0), effects.getLadspaFX(2, 1)}) {
      if (!fx) continue;
      EXPECT_EQ(fx->label, c.label);
      // Like the default chain, a freshly loaded slot-2 effect starts disabled.
      EXPECT_FALSE(fx->enabled);
      ExpectPorts(*fx, c.ports, c.everyPortListed);
    }
  }
}

}  // namespace
