// The port maps of the known plug-ins, as the effect pages show them.
#include "engine/audio/EffectPortMaps.h"

#include <algorithm>

namespace SoundCore {
namespace {

constexpr ATempoRole kMs = ATempoRole::Milliseconds;
constexpr ATempoRole kHz = ATempoRole::Hertz;
// An empty value leaves the port's current value untouched, because ApplyPortMap writes the value
// only when the row holds one.
constexpr std::optional<float> kHintValue = std::nullopt;

// Shown under its own name or another, with or without a starting value of its own.
APortMapRow Shown(const char* port, const char* shownName, std::optional<float> value,
                  ATempoRole tempo = ATempoRole::None) {
  // A shown row with an empty shown name keeps the port's own name, since ApplyPortMap renames a
  // port only when the shown name is not empty.
  return {port, shownName, true, value, tempo};
}
// The shown name comes last because most hidden ports keep their own name; a hidden port can still
// be renamed, as the phaser's "Input gain (dB)" becomes "gain".
APortMapRow Hidden(const char* port, std::optional<float> value, const char* shownName = "") {
  return {port, shownName, false, value, ATempoRole::None};
}

}  // namespace

// A linear search for an exact name; the first matching row wins, and null means the map has no
// row for the port. The pointer is into the map's rows, which live in function-local statics.
const APortMapRow* APortMap::Find(const std::string& portName) const {
  const auto it = std::find_if(rows.begin(), rows.end(), [&](const APortMapRow& r) { return r.port == portName; });
  return it == rows.end() ? nullptr : &*it;
}

const APortMap& ReverbPortMap() {
  // The false flag hides every port without a row. For example, "Freeze Mode" is hidden at 0 and
  // "Room Size" is shown as "Size", starting at 0.5.
  static const APortMap map{"freeverb3",
                            false,
                            {Hidden("Freeze Mode", 0.0f), Shown("Room Size", "Size", 0.5f),
                             Shown("Damping", "", 0.5f), Hidden("Wet Level", 1.0f), Hidden("Dry Level", 0.0f),
                             Shown("Width", "", 0.5f)}};
  return map;
}

const APortMap& EchoPortMap() {
  // The right delay and feedback are connected to the left ones by the echo loader; their own
  // values are set to the left starting values as well.
  static const APortMap map{"tap_stereo_echo",
                            false,
                            {Shown("L Delay [ms]", "Delay [ms]", 500.0f, kMs),
                             Shown("L Feedback [%]", "Feedback [%]", 50.0f), Hidden("R/Haas Delay [ms]", 500.0f),
                             Hidden("R/Haas Feedback [%]", 50.0f), Hidden("L Echo Level [dB]", 0.0f),
                             Hidden("R Echo Level [dB]", 0.0f), Hidden("Dry Level [dB]", -70.0f),
                             Hidden("Cross Mode", 0.0f), Hidden("Haas Effect", 0.0f), Hidden("Swap Outputs", 0.0f)}};
  return map;
}

const APortMap& EqualizerPortMap() {
  // Four sections, each switched on with 1 and each showing frequency, bandwidth and gain; the
  // gains keep their own names because their shown names are empty.
  static const APortMap map{
      "Parametric1",
      false,
      {Hidden("Filter", 1.0f),         Hidden("Gain", 0.0f),           Hidden("Section 1", 1.0f),
       Hidden("Section 2", 1.0f),      Hidden("Section 3", 1.0f),      Hidden("Section 4", 1.0f),
       Shown("Frequency 1", "Freq 1", 100.0f),  Shown("Bandwidth 1", "Bandw 1", 0.5f), Shown("Gain 1", "", 0.0f),
       Shown("Frequency 2", "Freq 2", 500.0f),  Shown("Bandwidth 2", "Bandw 2", 1.0f), Shown("Gain 2", "", -15.0f),
       Shown("Frequency 3", "Freq 3", 4000.0f), Shown("Bandwidth 3", "Bandw 3", 1.0f), Shown("Gain 3", "", 15.0f),
       Shown("Frequency 4", "Freq 4", 2000.0f), Shown("Bandwidth 4", "Bandw 4", 1.0f), Shown("Gain 4", "", 0.0f)}};
  return map;
}

// The packaged lookahead limiter: its limit holds the chain's maximum level; it has no choice
// between linear and logarithmic release.
const APortMap& LimiterPortMap() {
  // Only the input gain is shown, starting at 8 dB; the release time is hidden at 0.3 s.
  static const APortMap map{"fastLookaheadLimiter",
                            false,
                            {Shown("Input gain (dB)", "Input Gain", 8.0f), Hidden("Limit (dB)", -1.0f),
                             Hidden("Release time (s)", 0.3f)}};
  return map;
}

const std::vector<APortMap>& Slot2PortMaps() {
  // Looked up by plug-in label. The true flag in the last four maps shows every unlisted port, so
  // their rows only rename, hide or set values. The Mvclpf-1 rows hide two ports while keeping
  // their current values.
  static const std::vector<APortMap> maps = {
      {"tap_reflector",
       false,
       {Shown("Fragment Length [ms]", "Length", 400.0f, kMs), Hidden("Dry Level [dB]", -90.0f),
        Hidden("Wet Level [dB]", 0.0f)}},
      {"tap_vibrato",
       false,
       {Shown("Frequency [Hz]", "Freq", 10.0f, kHz), Shown("Depth [%]", "Depth", 16.0f),
        Hidden("Dry Level [dB]", -90.0f), Hidden("Wet Level [dB]", 0.0f)}},
      {"tap_pitch",
       false,
       {Shown("Semitone Shift", "Semi Shift", 7.0f), Hidden("Rate Shift [%]", 0.0f), Hidden("Dry Level [dB]", -90.0f),
        Hidden("Wet Level [dB]", 0.0f)}},
      {"lpf", false, {Shown("Cutoff Frequency (Hz)", "Cutoff", kHintValue)}},
      {"hpf", false, {Shown("Cutoff Frequency (Hz)", "Cutoff", kHintValue)}},
      {"disintegrator", false, {Shown("Probability", "", 0.5f), Shown("Multiplier", "", kHintValue)}},
      {"Chorus1",
       false,
       {Shown("Delay (ms)", "delay", 5.0f), Shown("Mod Frequency 1 (Hz)", "Frequency", 0.25f, kHz),
        Shown("Mod Amplitude 1 (ms)", "Amplitude", 1.0f)}},
      // The phaser's input gain port is "Input gain (dB)" in the plug-in packages.
      {"Phaser1+LFO",
       false,
       {Hidden("Input gain (dB)", 0.0f, "gain"), Hidden("Sections", 25.0f), Shown("Frequency", "", 2.0f),
        Shown("LFO frequency (Hz)", "LFO Freq", 0.25f, kHz), Shown("Modulation gain", "", 1.0f),
        Hidden("LFO waveform", 0.0f), Shown("Feedback gain", "", 0.0f), Hidden("Output mix", 0.5f)}},
      {"tap_chorusflanger",
       false,
       {Shown("Frequency [Hz]", "Frequency", 0.25f, kHz), Hidden("L/R Phase Shift [deg]", 0.0f, "LR Phase"),
        Shown("Depth [%]", "Depth", 50.0f), Shown("Delay [ms]", "Delay", 2.0f), Hidden("Contour [Hz]", 20.0f, "Contour"),
        Hidden("Dry Level [dB]", -90.0f, "Dry"), Hidden("Wet Level [dB]", 0.0f, "Wet")}},
      {"Mvclpf-1", true, {Hidden("Exp FM gain", kHintValue), Hidden("Resonance gain", kHintValue)}},
      {"Mvchpf-1", true, {Hidden("Exp FM gain", kHintValue)}},
      {"vynil", true, {Shown("Wear", "", 0.0f)}},
      {"valve", true, {Shown("Distortion level", "Level", 0.0f), Shown("Distortion character", "Character", 0.0f)}},
  };
  return maps;
}

const APortMap& Slot2PortMap(const std::string& label) {
  // For a label missing from the table, this map has no rows and shows every port under its own
  // name with its own value.
  static const APortMap everyPortShown{"", true, {}};
  // The first map whose label matches is returned; a duplicate label further down would never be
  // used.
  for (const APortMap& map : Slot2PortMaps()) {
    if (map.label == label) return map;
  }
  return everyPortShown;
}

void ApplyPortMap(const APortMap& map, LadspaFX& effect) {
  for (const auto& port : effect.inputControlPorts) {
    // The lookup uses the port's current name, before any renaming by the row it finds.
    const APortMapRow* row = map.Find(port->name);
    if (!row) {
      // A port without a row only has its exposure changed; its name, value and tempo settings
      // stay as they were.
      port->exposed = map.unnamedPortsShown;
      continue;
    }
    if (!row->shownName.empty()) port->name = row->shownName;
    port->exposed = row->shown;
    if (row->value) port->value = *row->value;
    // The sync mode is set even when the port is not syncable. For example, the vibrato's
    // "Frequency [Hz]" (role Hertz) becomes syncable with Hertz mode, while "Depth [%]" (no role)
    // is not syncable and gets Milliseconds.
    port->tempoSyncable = row->tempo != ATempoRole::None;
    port->syncMode =
        row->tempo == ATempoRole::Hertz ? LadspaControlPort::SyncMode::Hertz : LadspaControlPort::SyncMode::Milliseconds;
  }
}

}  // namespace SoundCore
