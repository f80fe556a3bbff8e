// What the sample mode's source files share: the storage, engine calls that must not stop the mode,
// and the panel's lights. Only the sample mode's own files include this.
#pragma once

#include "core/ALedManager.h"
#include "core/ALog.h"
#include "core/ATamboroException.h"
#include "storage/AHardwareFileManager.h"

namespace SampleModeInternal {

inline AHardwareFileManager* Files() { return AHardwareFileManager::Instance(); }

// Engine calls that must not stop the mode when the engine cannot be had.
template <typename Call>
void OnEngine(Call&& call) {
  try {
    call();
  } catch (const AEngineException& error) {
    ALog::Err(error.what());
  }
}

inline void SetLight(const char* name, bool lit) {
  if (ALedManager* leds = ALedManager::Instance()) leds->SetLed(name, lit, -1);
}

}  // namespace SampleModeInternal
