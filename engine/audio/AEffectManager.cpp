// The effect manager: slot names, the offered effects, slot 2's choice, slot switches and the
// parameters of each slot.
#include "engine/audio/AEffectManager.h"

#include <algorithm>
#include <utility>

#include "core/AEnvelope.h"
#include "core/AMessage.h"
#include "core/AMessageId.h"
#include "engine/audio/Effects.h"

namespace EffectsApi {
namespace {

using SoundCore::Effects;

// Label-table entries and what the catalogue does with them.
constexpr int kFirstSlot2ChoiceEntry = 4;
// Entries from kFirstSlot2ChoiceEntry through this one set slot 2's name. They are also offered
// under their descriptor Name even when they are not in kNamedEntries.
constexpr int kLastSlot2DefaultEntry = 8;

// Offered under their descriptor Name.
constexpr int kNamedEntries[] = {9, 13, 16, 17, 18, 19, 20};

// Offered under a display name of their own.
struct DisplayName {
  // The label-table entry index, matched against the entry that BuildEffectCatalogueLocked finds
  // for a plug-in's label.
  int entry;
  const char* name;
};
constexpr DisplayName kDisplayNames[] = {
    {11, "Chorus"}, {12, "Phaser"}, {14, "MVC Moog Low Pass"}, {15, "MVC Moog High Pass"}};

// The descriptor name of the lookahead limiter that slot 4 held before the packaged one.
constexpr const char* kEarlierLimiterName = "Foo Lookahead Limiter";

// Every engine access in this file goes through this dereference, so Effects::Instance() has to
// return an object before any manager method runs.
Effects& EngineEffects() { return *Effects::Instance(); }

// Valid slots are 0 through kSlotCount - 1. For example, -1 and 5 are both rejected.
bool IsSlot(int slot) { return slot >= 0 && slot < AEffectManager::kSlotCount; }

}  // namespace

AEffectManager& AEffectManager::Instance() {
  // Kept to the end of the process: the effects mode and presets may hold its parameters.
  static AEffectManager* manager = new AEffectManager();
  return *manager;
}

AEffectManager::AEffectManager() {
  BuildEffectCatalogue();
  // Runs after the catalogue is built, so slot 2 starts as kFirstSlot2Name whatever the catalogue
  // scan assigned to fSlot2Name.
  fSlot2Name = kFirstSlot2Name;
  ANotificationCenter::AddListener(kMessageTempo, this);
}

AEffectManager::~AEffectManager() {
  // Stops tempo messages first, so HandleMessage cannot rebuild lists while the loop below
  // detaches and drops them.
  ANotificationCenter::RemoveListenerEverywhere(this);
  std::lock_guard<std::recursive_mutex> lock(fMutex);
  for (int slot = 0; slot < kSlotCount; ++slot) ClearSlotPropertiesLocked(slot);
}

std::string AEffectManager::GetSlot0EffectName() const {
  std::lock_guard<std::recursive_mutex> lock(fMutex);
  return fSlot0Name;
}
std::string AEffectManager::GetSlot1EffectName() const {
  std::lock_guard<std::recursive_mutex> lock(fMutex);
  return fSlot1Name;
}
std::string AEffectManager::GetSlot2EffectName() const {
  std::lock_guard<std::recursive_mutex> lock(fMutex);
  return fSlot2Name;
}
std::string AEffectManager::GetSlot3EffectName() const {
  std::lock_guard<std::recursive_mutex> lock(fMutex);
  return fSlot3Name;
}
std::string AEffectManager::GetSlot4EffectName() const {
  std::lock_guard<std::recursive_mutex> lock(fMutex);
  return fSlot4Name;
}

std::vector<std::string> AEffectManager::BuildEffectCatalogue() {
  std::lock_guard<std::recursive_mutex> lock(fMutex);
  return BuildEffectCatalogueLocked();
}

std::vector<std::string> AEffectManager::BuildEffectCatalogueLocked() {
  // The list is cached once it is non-empty. If the plug-in scan offered nothing, the next call
  // scans again.
  if (!fDisplayNames.empty()) return fDisplayNames;
  Effects& effects = EngineEffects();
  const std::vector<SoundCore::LadspaFXInfo> catalogue = effects.ScanPlugins();
  std::map<std::string, int> entryOfLabel;
  // Maps each label to its table entry. For a duplicate label, emplace keeps the lowest entry.
  for (int entry = 0; entry < Effects::kLabelTableSize; ++entry) {
    if (entry == Effects::kChorusNameEntry) continue;  // a descriptor Name, not a label
    entryOfLabel.emplace(effects.getLabelTableEntry(entry), entry);
  }

  // Records whose label is not in the table are skipped. When several records match the same
  // fixed-slot entry, the last one in catalogue order names the slot.
  for (const SoundCore::LadspaFXInfo& record : catalogue) {
    const auto found = entryOfLabel.find(record.label);
    if (found == entryOfLabel.end()) continue;
    const int entry = found->second;
    if (entry == Effects::kReverbEntry) fSlot0Name = record.name;
    if (entry == Effects::kEchoEntry) fSlot1Name = record.name;
    if (entry == Effects::kEqualizerEntry) fSlot3Name = record.name;
    if (entry == Effects::kLimiterEntry) fSlot4Name = record.name;
    if (entry >= kFirstSlot2ChoiceEntry && entry <= kLastSlot2DefaultEntry) fSlot2Name = record.name;

    // Display-name entries are offered only under their own name, and fPluginNames remembers the
    // descriptor Name behind it. For example, entry 11 adds "Chorus" and maps "Chorus" to that
    // record's name.
    const auto display = std::find_if(std::begin(kDisplayNames), std::end(kDisplayNames),
                                      [&](const DisplayName& d) { return d.entry == entry; });
    if (display != std::end(kDisplayNames)) {
      fDisplayNames.push_back(display->name);
      fPluginNames[display->name] = record.name;
      continue;
    }
    const bool named = std::find(std::begin(kNamedEntries), std::end(kNamedEntries), entry) != std::end(kNamedEntries);
    // Other entries are offered only when they are at most kLastSlot2DefaultEntry or listed in
    // kNamedEntries. For example, entry 10 is not offered.
    if (entry <= kLastSlot2DefaultEntry || named) fDisplayNames.push_back(record.name);
  }
  return fDisplayNames;
}

int AEffectManager::SlotForEffectName(const std::string& name) const {
  std::lock_guard<std::recursive_mutex> lock(fMutex);
  // The fixed slots are checked in the order 0, 1, 3, 4. A name that matches none of them,
  // including one naming slot 2's effect, falls through to kSelectableSlot.
  if (name == fSlot0Name) return 0;
  if (name == fSlot1Name) return 1;
  if (name == fSlot3Name) return 3;
  if (name == fSlot4Name) return 4;
  return kSelectableSlot;
}

std::string AEffectManager::EffectNameForStoredName(const std::string& name) const {
  std::lock_guard<std::recursive_mutex> lock(fMutex);
  // Only an exact match is translated, and only while slot 4 has a name. Every other name is
  // returned unchanged.
  if (name == kEarlierLimiterName && !fSlot4Name.empty()) return fSlot4Name;
  return name;
}

// The caller holds fMutex and passes a slot already checked by IsSlot; the index is not checked
// here.
AEffectManager::PropertyList& AEffectManager::SlotPropertiesLocked(int slot) {
  PropertyList& list = fSlotProperties[static_cast<std::size_t>(slot)];
  const std::uint64_t serial = Effects::SlotSerial(slot);
  // The slot's left instance was replaced since the list was built: its ports are gone.
  if (!list.empty() && fPropertySerials[static_cast<std::size_t>(slot)] != serial) ClearSlotPropertiesLocked(slot);
  // An empty slot, or one with no exposed ports, leaves the list empty, so every call tries to
  // build it again.
  if (list.empty()) {
    // The serial is recorded before the build, so a list built from this instance is not cleared
    // again on the next call.
    fPropertySerials[static_cast<std::size_t>(slot)] = serial;
    if (SoundCore::LadspaFX* left = EngineEffects().getLadspaFX(slot, 0)) {
      // The right instance of a mono pair follows the left one's values and gets none.
      for (const auto& port : left->inputControlPorts) {
        if (port->exposed) list.push_back(std::make_shared<AEffectProperty>(port.get(), slot));
      }
    }
  }
  return list;
}

// The result is a copy of the list of shared pointers, so the caller and the manager share the
// same property objects.
AEffectManager::PropertyList AEffectManager::CreateSlotProperties(int slot) {
  if (!IsSlot(slot)) return {};
  std::lock_guard<std::recursive_mutex> lock(fMutex);
  return SlotPropertiesLocked(slot);
}

void AEffectManager::ClearSlotProperties(int slot) {
  if (!IsSlot(slot)) return;
  std::lock_guard<std::recursive_mutex> lock(fMutex);
  ClearSlotPropertiesLocked(slot);
}

void AEffectManager::ClearSlotPropertiesLocked(int slot) {
  PropertyList& list = fSlotProperties[static_cast<std::size_t>(slot)];
  // Each property is detached before the manager drops its reference. A holder that keeps one past
  // this point still reaches no port.
  for (const auto& property : list) property->Detach();
  list.clear();
}

bool AEffectManager::SelectFreakEffect(const std::string& name) {
  std::lock_guard<std::recursive_mutex> lock(fMutex);
  // Choosing the current name succeeds at once, without reloading or touching the parameters.
  if (fSlot2Name == name) return true;
  Effects& effects = EngineEffects();
  // A display name such as "Chorus" is turned into its descriptor Name. Any other name passes
  // through as given.
  const std::string pluginName = PluginNameForDisplayName(name);
  const std::vector<SoundCore::LadspaFXInfo>& catalogue = effects.ScanPlugins();
  const bool catalogued = std::any_of(catalogue.begin(), catalogue.end(),
                                      [&](const SoundCore::LadspaFXInfo& r) { return r.name == pluginName; });
  // An unknown name keeps the effect that plays, and the name that says so.
  if (!catalogued) return false;

  // Read before the old instances are replaced, because the new ones load disabled.
  const bool wasEnabled = IsSlotEnabled(kSelectableSlot);
  // Parameters are detached before LoadSlot2Plugin replaces the instances their ports belong to.
  ClearSlotPropertiesLocked(kSelectableSlot);
  if (!effects.LoadSlot2Plugin(pluginName)) return false;
  // Stores the name as given, so GetSlot2EffectName returns the display name rather than the
  // descriptor Name.
  fSlot2Name = name;
  // The new instances are loaded disabled.
  if (wasEnabled) SetSlotEnabled(kSelectableSlot, true);
  return true;
}

bool AEffectManager::IsSlotEnabled(int slot) const {
  if (!IsSlot(slot)) return false;
  const SoundCore::LadspaFX* left = EngineEffects().getLadspaFX(slot, 0);
  // An empty slot reads as disabled. The right instance is not consulted.
  return left && left->enabled.load();
}

void AEffectManager::SetSlotEnabled(int slot, bool on) {
  if (!IsSlot(slot)) return;
  Effects& effects = EngineEffects();
  SoundCore::LadspaFX* left = effects.getLadspaFX(slot, 0);
  if (!left) return;
  left->enabled = on;
  // Only a slot with a right instance has one to switch. A slot without a left instance is left
  // untouched.
  if (SoundCore::LadspaFX* right = effects.getLadspaFX(slot, 1)) right->enabled = on;
}

std::string AEffectManager::PluginNameForDisplayName(const std::string& name) const {
  std::lock_guard<std::recursive_mutex> lock(fMutex);
  const auto it = fPluginNames.find(name);
  // Names that are not display names, including descriptor Names, come back unchanged.
  return it == fPluginNames.end() ? name : it->second;
}

void AEffectManager::HandleMessage(const ANotification& notification) {
  if (notification.messageId != kMessageTempo) return;
  const float bpm = notification.envelope.GetMessageAs<AFloatMessage>().GetValue();
  std::lock_guard<std::recursive_mutex> lock(fMutex);
  for (int slot = 0; slot < kSlotCount; ++slot) {
    // SlotPropertiesLocked builds any missing list first, so a tempo message also creates
    // parameters for slots that had none yet.
    for (const auto& property : SlotPropertiesLocked(slot)) property->OnTempoChanged(bpm);
  }
}

}  // namespace EffectsApi
