// The static mode table (names, mode ids, button events, attach hooks), the effect-bus names, the
// mode lights, and the registration point where each mode's controller is made.
//
// Design note
// - The table is constant. Lookups take the first matching row, so the row order matters.
// - Controllers belong to the modes' own libraries, above the firmware: each registers a factory for
//   its mode id at start-up, before the firmware runs. A mode without a factory is refused like an
//   unknown mode. Factories are read on the firmware thread.
#pragma once

#include <functional>
#include <string>

#include "core/AFirmwareEvent.h"

class AHardwareFile;
class AModeController;

enum AModeId : int {
  kModeSong = 0,
  kModePattern = 1,
  kModeJamm = 2,
  kModeKit = 3,
  kModeInstrument = 4,
  kModeSample = 5,
  kModeExport = 6,
  kModeSystem = 7,
  kModeBrowse = 8,
  kModeVolume = 9,
  kModeBrowseSamples = 10,
  kModeDelayBus = 11,
  kModeReverbBus = 12,
  kModeFreakBus = 13,
  kModeCompEqBus = 14,
  kModeNone = 16,
};

struct AModeTableEntry {
  const char* name;  // also the name of the mode's light
  int modeId;
  std::uint32_t buttonEvent;
  bool (AModeController::*attach)(AModeController* child);
};

// What a factory is asked to make.
struct AModeRequest {
  int modeId = kModeNone;
  // The current controller where the mode's controller takes it (Jamm, Export, Browse, Volume); null
  // for the others.
  AModeController* parent = nullptr;
  // The effect buses: the bus name and the preset file stored for it.
  std::string busName;
  const AHardwareFile* preset = nullptr;
};

// Makes a new, inactive controller; null or an exception when it cannot.
using AModeFactory = std::function<AModeController*(const AModeRequest&)>;

namespace AModeTable {

inline constexpr int kRowCount = 15;
inline constexpr int kEffectBusCount = 4;

const AModeTableEntry& Row(int index);
// The first row of the mode id; null when there is none.
const AModeTableEntry* FindRow(int modeId);

// Registers (or replaces) the factory of a mode; an empty function removes it.
void RegisterFactory(int modeId, AModeFactory factory);
bool HasFactory(int modeId);
// Null when the mode has no factory or the factory made nothing. Browse Samples is made by the
// Browse factory (one controller serves both buttons; the request tells which was pressed).
AModeController* Create(const AModeRequest& request);

}  // namespace AModeTable

// The mode of the first row whose button event is the event's type; every effect-bus event maps to
// the delay bus; 16 for other events.
int ModeIdForEvent(const AFirmwareEvent& event);
// "freak", "delay", "reverb", "compEq" for 0-3; the texts are process-wide constants.
const char* GetEffectBusName(int index);
// 11 "delay", 12 "reverb", 13 "freak", 14 "compEq", 16 anything else.
int EffectBusModeId(const std::string& name);

// The light of the mode's row (only for mode ids that have a row).
bool IsModeLedLit(int modeId);
void SetModeLedBlinking(int modeId, bool on);
void SetModeLed(int modeId, bool lit);
