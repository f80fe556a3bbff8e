// The effect loaders: the default effect of each fixed slot and the user's choice for slot 2.
#include <cstring>
#include <string>

#include "engine/audio/EffectPortMaps.h"
#include "engine/audio/Effects.h"

namespace SoundCore {
namespace {

// The echo's right delay and feedback follow what the user sets on the left ones.
constexpr const char* kEchoLeftDelay = "L Delay [ms]";
constexpr const char* kEchoLeftFeedback = "L Feedback [%]";
constexpr const char* kEchoRightDelay = "R/Haas Delay [ms]";
constexpr const char* kEchoRightFeedback = "R/Haas Feedback [%]";

constexpr float kLoadedVolume = 1.0f;

// The plug-in's own name of a port (a map may have renamed the port object).
bool HasPluginName(const LadspaFX& effect, const LadspaControlPort& port, const char* name) {
  const LADSPA_Descriptor* d = effect.descriptor;
  return d && port.portIndex < d->PortCount && d->PortNames[port.portIndex] &&
         std::strcmp(d->PortNames[port.portIndex], name) == 0;
}

// Connects the echo's right delay and feedback ports to the left ones. The plug-in lists the left
// ports first; a right port met before its partner keeps its own value.
void FollowLeftEchoControls(LadspaFX& echo) {
  LadspaControlPort* leftDelay = nullptr;
  LadspaControlPort* leftFeedback = nullptr;
  for (const auto& port : echo.inputControlPorts) {
    if (HasPluginName(echo, *port, kEchoLeftDelay)) {
      leftDelay = port.get();
    } else if (HasPluginName(echo, *port, kEchoLeftFeedback)) {
      leftFeedback = port.get();
    } else if (HasPluginName(echo, *port, kEchoRightDelay) && leftDelay) {
      echo.connectControlPort(port->portIndex, &leftDelay->value);
    } else if (HasPluginName(echo, *port, kEchoRightFeedback) && leftFeedback) {
      echo.connectControlPort(port->portIndex, &leftFeedback->value);
    }
  }
}

}  // namespace

template <typename Prepare>
bool Effects::LoadRecord(const LadspaFXInfo& info, int slot, Prepare&& prepare) {
  const bool stereo = info.inputAudioCount >= 2;
  const unsigned long rate = getSampleRate();
  std::unique_ptr<LadspaFX> left = LadspaFX::load(info.filename, info.label, rate);
  std::unique_ptr<LadspaFX> right = stereo ? nullptr : LadspaFX::load(info.filename, info.label, rate);
  // A mono effect with one half missing would play one channel: the slot keeps what it has.
  if (!left || (!stereo && !right)) return false;
  NoteLibraryInUse(info.filename);
  for (LadspaFX* fx : {left.get(), right.get()}) {
    if (!fx) continue;
    fx->enabled = false;
    fx->setVolume(kLoadedVolume);
    prepare(*fx);
  }
  // The audio thread meets the instances only from here on, disabled and prepared.
  if (stereo)
    setLadspaFX(std::move(left), slot);
  else
    setLadspaFXPair(std::move(left), std::move(right), slot);
  return true;
}

void Effects::LoadFixedSlot(int slot, int labelEntry, const APortMap& map) {
  const std::string label = getLabelTableEntry(labelEntry);
  const std::vector<LadspaFXInfo> catalogue = ScanPlugins();
  // A second library offering the plug-in is loaded the same way and replaces the first.
  for (const LadspaFXInfo& info : catalogue) {
    if (info.label != label) continue;
    LoadRecord(info, slot, [&](LadspaFX& fx) {
      ApplyPortMap(map, fx);
      if (slot == kEchoSlot) FollowLeftEchoControls(fx);
    });
  }
}

void Effects::LoadReverb() { LoadFixedSlot(kReverbSlot, kReverbEntry, ReverbPortMap()); }

void Effects::LoadEcho() { LoadFixedSlot(kEchoSlot, kEchoEntry, EchoPortMap()); }

void Effects::LoadLimiter() { LoadFixedSlot(kLimiterSlot, kLimiterEntry, LimiterPortMap()); }

void Effects::LoadEqualizer() {
  const std::string label = getLabelTableEntry(kEqualizerEntry);
  const std::vector<LadspaFXInfo> catalogue = ScanPlugins();
  for (const LadspaFXInfo& info : catalogue) {
    if (info.label != label) continue;
    LoadRecord(info, kEqualizerSlot, [](LadspaFX& fx) { ApplyPortMap(EqualizerPortMap(), fx); });
    return;  // the first one only
  }
}

bool Effects::LoadSlot2Plugin(const std::string& descriptorName) {
  const std::vector<LadspaFXInfo> catalogue = ScanPlugins();
  for (const LadspaFXInfo& info : catalogue) {
    if (info.name != descriptorName) continue;
    return LoadRecord(info, kSelectableSlot, [&](LadspaFX& fx) {
      for (const auto& port : fx.inputControlPorts) port->exposed = false;
      ApplyPortMap(Slot2PortMap(info.label), fx);
    });
  }
  return false;
}

}  // namespace SoundCore
