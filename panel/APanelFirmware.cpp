// The front panel's link to the real firmware, engine facade, storage and settings.
#include "panel/APanelFirmware.h"

#include "core/ATamboroException.h"
#include "firmware/AFirmware.h"
#include "firmware/ASystemSettings.h"
#include "engine/audio/CoreFacade.h"
#include "storage/AHardwareFileManager.h"

namespace {

// The meter asks every 50 ms; without an engine there is nothing to show.
template <class Read>
float LevelOrSilence(Read read) {
  // Only AEngineException is turned into 0.0; any other exception still reaches the caller.
  try {
    return read();
  } catch (const AEngineException&) {
    return 0.0f;
  }
}

}  // namespace

// This and the calls below forward to AFirmware::Instance() with no checks of their own.
bool AFirmwarePanelLink::PostEvent(const AFirmwareEvent& event) {
  return AFirmware::Instance().PostEvent(event);
}

bool AFirmwarePanelLink::SendRealtimeEvent(const AFirmwareEvent& event) {
  return AFirmware::Instance().SendRealtimeEvent(event);
}

void AFirmwarePanelLink::PostCursorStep(int step) { AFirmware::Instance().PostCursorStep(step); }

juce::Image* AFirmwarePanelLink::LockLcdImage() { return AFirmware::Instance().LockLcdImage(); }

void AFirmwarePanelLink::UnlockLcdImage() { AFirmware::Instance().UnlockLcdImage(); }

void AFirmwarePanelLink::PaintLcd() { AFirmware::Instance().PaintLcd(); }

// The firmware object itself is returned as the screen stack.
AScreenManager& AFirmwarePanelLink::Screens() { return AFirmware::Instance(); }

std::vector<std::string> AFirmwarePanelLink::GetInitializationErrors() const {
  return AFirmware::Instance().GetInitializationErrors();
}

int AFirmwarePanelLink::GetCurrentModeId() const { return AFirmware::Instance().GetCurrentModeId(); }

bool AFirmwarePanelLink::IsTopModeEditing() const { return AFirmware::Instance().IsTopModeEditing(); }

bool AFirmwarePanelLink::IsCurrentModeEditing() const { return AFirmware::Instance().IsCurrentModeEditing(); }

void AFirmwarePanelLink::EnterStartMode() { AFirmware::Instance().EnterStartMode(); }

bool AFirmwarePanelLink::IsBusEnabled(const std::string& busName) const {
  const auto& isBusEnabled = AFirmware::Instance().Links().isBusEnabled;
  // The bus query is an optional callable in the firmware's links; while it is empty, every bus
  // reads as off.
  return isBusEnabled ? isBusEnabled(busName) : false;
}

float AFirmwarePanelLink::GetMasterVolume() const {
  const ASystemSettings* settings = ASystemSettings::Instance();
  // Without system settings the volume reads as unity gain (1.0), and SetMasterVolume below does
  // nothing.
  return settings != nullptr ? settings->GetMasterVolume() : 1.0f;
}

void AFirmwarePanelLink::SetMasterVolume(float gain) {
  if (ASystemSettings* settings = ASystemSettings::Instance()) settings->SetMasterVolume(gain);
}

bool AFirmwarePanelLink::IsPlugIn() const {
  const ASystemSettings* settings = ASystemSettings::Instance();
  return settings != nullptr && settings->IsPlugIn();
}

float AFirmwarePanelLink::GetPeakLevelL() const {
  // Each level read goes through LevelOrSilence, so a missing engine shows as 0.0 on the meter.
  return LevelOrSilence([] { return Core::GetPeakLevelL(); });
}
float AFirmwarePanelLink::GetPeakLevelR() const {
  return LevelOrSilence([] { return Core::GetPeakLevelR(); });
}
float AFirmwarePanelLink::GetLevelL() const {
  return LevelOrSilence([] { return Core::GetLevelL(); });
}
float AFirmwarePanelLink::GetLevelR() const {
  return LevelOrSilence([] { return Core::GetLevelR(); });
}
bool AFirmwarePanelLink::IsOutputAudible() const {
  // Handled like LevelOrSilence, but the fallback is false.
  try {
    return Core::IsOutputAudible();
  } catch (const AEngineException&) {
    return false;
  }
}

AHardwareFile AFirmwarePanelLink::ResolvePath(const std::string& diskPath) const {
  const AHardwareFileManager* files = AHardwareFileManager::Instance();
  // Without a file manager every path resolves to the empty reference, just like a path outside
  // every pack.
  return files != nullptr ? files->ResolvePath(diskPath) : AHardwareFile();
}

std::vector<AFilesystem> AFirmwarePanelLink::GetMountedPacks() const {
  std::vector<AFilesystem> packs;
  if (const AHardwareFileManager* files = AHardwareFileManager::Instance()) {
    AHardwareFileManager::MountTable table;
    // The table's entries are converted into AFilesystem values one by one; without a file manager
    // the list stays empty.
    files->CopyMountTable(table);
    packs.assign(table.begin(), table.end());
  }
  return packs;
}

bool OfferRealtime(APanelFirmware& firmware, const AFirmwareEvent& event) {
  // On true the receiver owns the payload, so it must not be freed here.
  if (firmware.SendRealtimeEvent(event)) return true;
  // Nobody took it: the payload is still ours.
  AFirmwareEvent::FreePayload(event);
  return false;
}
