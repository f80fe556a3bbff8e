// The port maps of the effect loaders: per known plug-in, the short names the effect pages show,
// the starting values, which control ports are offered as effect parameters and which follow
// the tempo.
//
// Design note. A map is plain data (tables in EffectPortMaps.cpp) so that the loaders, the
// effect parameter interface and the tests read one source. Rows name a plug-in's port exactly
// as its descriptor does (case-sensitive) and apply to input control ports only; a port no row
// names keeps its name and its value from the range hints, and is shown or hidden as the map's
// `unnamedPortsShown` says. Applying a map touches only the port objects of an instance that no
// audio block runs yet (a loader applies it before installing the instance).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/audio/LadspaFX.h"

namespace SoundCore {

// How a port follows the tempo: not at all, as a period in milliseconds, or as a rate in Hz.
enum class ATempoRole { None, Milliseconds, Hertz };

struct APortMapRow {
  std::string port;       // the plug-in's port name
  std::string shownName;  // empty: the port's own name
  bool shown = false;
  std::optional<float> value;  // none: the value from the range hints
  ATempoRole tempo = ATempoRole::None;
};

struct APortMap {
  std::string label;  // the plug-in label the map is for; empty for the every-port-shown map
  bool unnamedPortsShown = false;
  std::vector<APortMapRow> rows;

  // The row for a port name, or null.
  const APortMapRow* Find(const std::string& portName) const;
};

// The maps of the fixed slots: the reverb (slot 0), the echo (slot 1), the equaliser (slot 3)
// and the limiter (slot 4).
const APortMap& ReverbPortMap();
const APortMap& EchoPortMap();
const APortMap& EqualizerPortMap();
const APortMap& LimiterPortMap();

// The map of the selectable slot for a plug-in label; a label without a map of its own gets
// the map that shows every port under its own name.
const APortMap& Slot2PortMap(const std::string& label);
// Every slot-2 map that names its label, in the order of the label table.
const std::vector<APortMap>& Slot2PortMaps();

// Applies a map to every input control port of an instance, in port order: name, visibility,
// starting value and tempo role.
void ApplyPortMap(const APortMap& map, LadspaFX& effect);

}  // namespace SoundCore
