// What the kit mode's source files share: the references a sounding note or a question keeps on a
// kit, the storage, and what a page shows of a property whose target is missing. Only the kit mode's
// own files include this.
#pragma once

#include <exception>
#include <string>

#include "documents/ADrumkit.h"
#include "modes/sound/AKitPropertyHandler.h"
#include "storage/AHardwareFile.h"
#include "storage/AHardwareFileManager.h"

namespace KitModeInternal {

inline bool InstrumentPath(const AHardwareFile& file) { return file.GetPath().rfind("instruments", 0) == 0; }

inline AHardwareFileManager* Files() { return AHardwareFileManager::Instance(); }

// The reference a sounding note or a question keeps on a kit.
inline ADrumkit* Retain(ADrumkit* kit) {
  if (kit != nullptr) kit->AddRef();
  return kit;
}

inline void ReleaseKit(ADrumkit* kit) { SoundCore::ARefCountedObject::Release(kit); }

// What a page shows of a property whose target is missing (a pad without the layer): nothing.
inline int ShownValue(const AKitPropertyHandler& property, ADrumkit* kit, int note, int layer) {
  if (kit == nullptr) return 0;
  try {
    return property.GetValue(kit, note, layer);
  } catch (const std::exception&) {
    return 0;
  }
}

inline std::string ShownText(const AKitPropertyHandler& property, ADrumkit* kit, int note, int layer) {
  if (kit == nullptr) return "";
  try {
    return property.GetValueText(kit, note, layer);
  } catch (const std::exception&) {
    return "";
  }
}

}  // namespace KitModeInternal
