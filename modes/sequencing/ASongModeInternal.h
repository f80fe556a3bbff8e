// What the song mode's source files share: the storage. Only the song mode's own files include this.
#pragma once

#include "storage/AHardwareFileManager.h"

namespace SongModeInternal {

inline AHardwareFileManager* Files() { return AHardwareFileManager::Instance(); }

}  // namespace SongModeInternal
