// The firmware's view of the engine's five effect slots: which effect each slot holds, which
// effects the selectable slot 2 offers, switching slot 2, enabling slots, and the parameters of
// each slot's effect.
//
// Design note. One process-wide manager (Instance, created on first use and kept to the end of
// the process; tests may build their own). It reads the effect slots of SoundCore::Effects and
// never touches a plug-in's audio. The catalogue of offered effects is built once from the
// plug-in catalogue: the plug-ins the system knows by label, a few under a display name of
// their own ("Chorus", "Phaser", "MVC Moog Low Pass", "MVC Moog High Pass"). The names of the
// fixed slots are those of the plug-ins found for them ("" for one that is missing).
//
// Parameters are handed out as shared pointers, one per shown input control port of a slot's
// left instance, built on the first request and kept until the slot's effect changes. When
// slot 2 gets another effect the old parameters are detached before the old instances go: a
// holder that still has one reaches no port (see AEffectProperty.h). The manager also notices a
// slot whose left instance changed behind its back (SoundCore::Effects::SlotSerial) and builds
// that slot's parameters anew.
//
// Threads: the firmware thread calls it; the tempo message (2007) arrives on the thread that
// broadcasts it. One recursive mutex guards the names and lists; it is taken before the engine
// lock (through the effect loaders) and never while a lock of the engine is held.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/ANotificationCenter.h"
#include "engine/audio/AEffectProperty.h"

namespace EffectsApi {

class AEffectManager : public AListener {
 public:
  static constexpr int kSlotCount = 5;
  static constexpr int kSelectableSlot = 2;
  static constexpr const char* kFirstSlot2Name = "Chorus1";

  using PropertyList = std::vector<std::shared_ptr<AEffectProperty>>;

  // The manager, created on first use.
  static AEffectManager& Instance();

  // Builds the catalogue of offered effects from the engine's plug-in catalogue, names slot 2
  // "Chorus1" and listens to the tempo message.
  AEffectManager();
  ~AEffectManager() override;
  AEffectManager(const AEffectManager&) = delete;
  AEffectManager& operator=(const AEffectManager&) = delete;

  std::string GetSlot0EffectName() const;
  std::string GetSlot1EffectName() const;
  std::string GetSlot2EffectName() const;
  std::string GetSlot3EffectName() const;
  std::string GetSlot4EffectName() const;

  // The names of the effects that can be chosen (built once, while the plug-in catalogue is
  // not empty).
  std::vector<std::string> BuildEffectCatalogue();
  // 0, 1, 3 or 4 for the name of that fixed slot's effect (the first one that matches), else 2.
  int SlotForEffectName(const std::string& name) const;
  // The name under which the effects now run an effect a stored preset names: the lookahead
  // limiter earlier chains named is slot 4's limiter; any other name stands as it is.
  std::string EffectNameForStoredName(const std::string& name) const;

  // The slot's parameters, built on the first request from the left instance's shown input
  // control ports in port order; empty for an empty slot or a slot outside 0..4.
  PropertyList CreateSlotProperties(int slot);
  // Detaches and drops the slot's parameters.
  void ClearSlotProperties(int slot);

  // Puts the effect with this display name (or descriptor Name) into slot 2, keeping the slot
  // enabled when it was. True when slot 2 now holds it (at once for the current name); false,
  // with slot 2 and its name unchanged, when no catalogued plug-in has the name or it cannot be
  // loaded.
  bool SelectFreakEffect(const std::string& name);

  // The left instance's enabled flag (false for an empty slot); setting changes both instances.
  bool IsSlotEnabled(int slot) const;
  void SetSlotEnabled(int slot, bool on);

  // The descriptor Name behind a display name, or the name itself.
  std::string PluginNameForDisplayName(const std::string& name) const;

  // Message 2007: every parameter of every slot retunes to the new tempo.
  void HandleMessage(const ANotification& notification) override;

 private:
  std::vector<std::string> BuildEffectCatalogueLocked();
  PropertyList& SlotPropertiesLocked(int slot);
  void ClearSlotPropertiesLocked(int slot);

  mutable std::recursive_mutex fMutex;
  std::string fSlot0Name;
  std::string fSlot1Name;
  std::string fSlot3Name;
  std::string fSlot4Name;
  std::string fSlot2Name;
  std::vector<std::string> fDisplayNames;
  std::map<std::string, std::string> fPluginNames;
  std::array<PropertyList, kSlotCount> fSlotProperties;
  // The serial of the left instance each list was built from.
  std::array<std::uint64_t, kSlotCount> fPropertySerials{};
};

}  // namespace EffectsApi
