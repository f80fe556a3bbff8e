// The mode table, the effect-bus names, the mode lights and the controllers' factories.
#include "firmware/AModeTable.h"

#include <array>
#include <map>
#include <mutex>

#include "core/ALedManager.h"
#include "firmware/AModeController.h"

namespace {

// The effect-bus names: the same texts the effects engine and the settings file use.
constexpr char kDelay[] = "delay";
constexpr char kReverb[] = "reverb";
constexpr char kFreak[] = "freak";
constexpr char kCompEq[] = "compEq";

// Index order differs from mode-id order: index 0 is "freak" (mode 13), while "delay" is mode 11.
// The entries point at the same arrays as the effect rows of kRows.
constexpr std::array<const char*, AModeTable::kEffectBusCount> kBusNamesByIndex = {kFreak, kDelay, kReverb,
                                                                                   kCompEq};

// Each row's name is also the name of its light. Browse and Browse Samples share
// AttachBrowseChild, and Instrument and Kit share AttachKitChild. The four effect rows share
// kEventEffectBusButton, so a lookup by event stops at the delay row, which comes first of them.
constexpr std::array<AModeTableEntry, AModeTable::kRowCount> kRows = {{
    {"Browse", kModeBrowse, kEventBrowseButton, &AModeController::AttachBrowseChild},
    {"Browse Samples", kModeBrowseSamples, kEventBrowseSamplesButton, &AModeController::AttachBrowseChild},
    {"Export", kModeExport, kEventExportButton, &AModeController::AttachExportChild},
    {"Instrument", kModeInstrument, kEventInstrumentButton, &AModeController::AttachKitChild},
    {"Kit", kModeKit, kEventKitButton, &AModeController::AttachKitChild},
    {"Jamm", kModeJamm, kEventJammButton, &AModeController::AttachJammChild},
    {"Pattern", kModePattern, kEventPatternButton, &AModeController::AttachPatternChild},
    {"Sample", kModeSample, kEventSampleButton, &AModeController::AttachSampleChild},
    {"Song", kModeSong, kEventSongButton, &AModeController::AttachSongChild},
    {"System", kModeSystem, kEventSystemButton, &AModeController::AttachSystemChild},
    {"Volume", kModeVolume, kEventVolumeButton, &AModeController::AttachVolumeChild},
    {kDelay, kModeDelayBus, kEventEffectBusButton, &AModeController::AttachEffectsChild},
    {kReverb, kModeReverbBus, kEventEffectBusButton, &AModeController::AttachEffectsChild},
    {kFreak, kModeFreakBus, kEventEffectBusButton, &AModeController::AttachEffectsChild},
    {kCompEq, kModeCompEqBus, kEventEffectBusButton, &AModeController::AttachEffectsChild},
}};

// Every mode's factory, keyed by the mode id it was registered under; mutex guards byMode on each
// read and write.
struct Factories {
  std::mutex mutex;
  std::map<int, AModeFactory> byMode;
};

// Browse and Browse Samples open the same controller.
int FactoryModeFor(int modeId) { return modeId == kModeBrowseSamples ? kModeBrowse : modeId; }

// A function-local static is built on its first call, so a factory registered during another
// file's static initialisation still finds the map ready.
Factories& TheFactories() {
  static Factories factories;
  return factories;
}

}  // namespace

namespace AModeTable {

// at() throws std::out_of_range outside 0 to 14; a negative index becomes a huge size_t and throws
// too.
const AModeTableEntry& Row(int index) { return kRows.at(static_cast<std::size_t>(index)); }

const AModeTableEntry* FindRow(int modeId) {
  for (const auto& row : kRows) {
    if (row.modeId == modeId) return &row;
  }
  return nullptr;
}

// Stored under the id exactly as given, while HasFactory and Create look Browse Samples (10) up
// under Browse (8). Assigning through operator[] replaces an earlier factory; erasing an id that
// has none does nothing.
void RegisterFactory(int modeId, AModeFactory factory) {
  Factories& f = TheFactories();
  const std::lock_guard<std::mutex> lock(f.mutex);
  if (factory) {
    f.byMode[modeId] = std::move(factory);
  } else {
    f.byMode.erase(modeId);
  }
}

bool HasFactory(int modeId) {
  Factories& f = TheFactories();
  const std::lock_guard<std::mutex> lock(f.mutex);
  return f.byMode.count(FactoryModeFor(modeId)) != 0;
}

// The factory is copied under the lock and called after the lock is released, so a factory that
// itself registers or creates does not block on the non-recursive mutex. Exceptions from the
// factory reach the caller.
AModeController* Create(const AModeRequest& request) {
  AModeFactory factory;
  {
    Factories& f = TheFactories();
    const std::lock_guard<std::mutex> lock(f.mutex);
    const auto it = f.byMode.find(FactoryModeFor(request.modeId));
    if (it == f.byMode.end()) return nullptr;
    factory = it->second;
  }
  return factory(request);
}

}  // namespace AModeTable

// Linear scan of kRows; an event type that matches no row gives kModeNone.
int ModeIdForEvent(const AFirmwareEvent& event) {
  for (const auto& row : kRows) {
    if (row.buttonEvent == event.type) return row.modeId;
  }
  return kModeNone;
}

const char* GetEffectBusName(int index) {
  if (index < 0 || index >= AModeTable::kEffectBusCount) return nullptr;
  return kBusNamesByIndex[static_cast<std::size_t>(index)];
}

// Compares text, not pointers, so any string with the same characters matches; the match is
// case-sensitive, so "Delay" gives kModeNone.
int EffectBusModeId(const std::string& name) {
  if (name == kDelay) return kModeDelayBus;
  if (name == kReverb) return kModeReverbBus;
  if (name == kFreak) return kModeFreakBus;
  if (name == kCompEq) return kModeCompEqBus;
  return kModeNone;
}

// False when the mode has no row (kModeNone, say) or no LED manager exists; mode 11 reads the
// light named "delay".
bool IsModeLedLit(int modeId) {
  const AModeTableEntry* row = AModeTable::FindRow(modeId);
  ALedManager* leds = ALedManager::Instance();
  return row != nullptr && leds != nullptr && leds->IsLedLit(row->name);
}

void SetModeLedBlinking(int modeId, bool on) {
  const AModeTableEntry* row = AModeTable::FindRow(modeId);
  if (ALedManager* leds = ALedManager::Instance(); row != nullptr && leds != nullptr)
    leds->SetLedBlinking(row->name, on);
}

void SetModeLed(int modeId, bool lit) {
  const AModeTableEntry* row = AModeTable::FindRow(modeId);
  if (ALedManager* leds = ALedManager::Instance(); row != nullptr && leds != nullptr)
    leds->SetLed(row->name, lit, 0);
}
