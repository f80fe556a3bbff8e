// The firmware's state between runs: the mode it was in and the effect buses' presets and
// switches, kept in the "AFirmware" element of the settings document.
#include <tinyxml.h>

#include <exception>
#include <string>

#include "core/ALog.h"
#include "core/ATamboroException.h"
#include "firmware/AFirmware.h"
#include "firmware/AModeController.h"
#include "engine/sound/LocalFileMng.h"
#include "storage/AHardwareFileManager.h"

using SoundCore::LocalFileMng;

namespace {

constexpr const char* kLastModeKey = "LastMode";
constexpr const char* kEffectPresetKey = "EffectPreset";
constexpr const char* kEnabledAttribute = "enabled";
constexpr const char* kBusNameKey = "BusName";
constexpr const char* kPresetFileKey = "PresetFile";
// What the state names when no mode controller owned the top screen.
constexpr const char* kNoModeName = "Kit";
// The send effect a first run starts with.
constexpr const char* kFirstFreakEffect = "Phaser";

// The mode button that starts the mode of that name; Kit for every other mode.
std::uint32_t StartModeEventFor(const std::string& modeName) {
  if (modeName == "Pattern") return kEventPatternButton;
  if (modeName == "Song") return kEventSongButton;
  if (modeName == "Instrument") return kEventInstrumentButton;
  if (modeName == "Sample") return kEventSampleButton;
  return kEventKitButton;
}

}  // namespace

std::string AFirmware::GetTopModeName() const {
  const auto lock = LockStack();
  if (auto* controller = dynamic_cast<AModeController*>(GetTopOwner()))
    return controller->GetOutermost()->GetModeName();
  return kNoModeName;
}

bool AFirmware::SaveState(TiXmlElement& element) {
  stateSaved_ = true;
  LocalFileMng::writeXmlString(&element, kLastModeKey,
                               quitModeName_.empty() ? GetTopModeName() : quitModeName_);
  for (const auto& [bus, file] : effectBusPresets_) {
    TiXmlElement preset(kEffectPresetKey);
    preset.SetAttribute(kEnabledAttribute, links_.isBusEnabled && links_.isBusEnabled(bus) ? 1 : 0);
    LocalFileMng::writeXmlString(&preset, kBusNameKey, bus);
    TiXmlElement presetFile(kPresetFileKey);
    AHardwareFile::WriteXml(&presetFile, file);
    preset.InsertEndChild(presetFile);
    element.InsertEndChild(preset);
  }
  return true;
}

bool AFirmware::RestoreState(const TiXmlElement& element) {
  startModeEvent_ = StartModeEventFor(LocalFileMng::readXmlString(&element, kLastModeKey, kNoModeName));
  for (const TiXmlElement* preset = element.FirstChildElement(kEffectPresetKey); preset != nullptr;
       preset = preset->NextSiblingElement(kEffectPresetKey)) {
    const std::string bus = LocalFileMng::readXmlString(preset, kBusNameKey, "");
    if (bus.empty()) continue;
    // One bus that cannot be restored does not keep the program from starting.
    try {
      RestoreEffectBus(*preset, bus);
    } catch (const std::exception& e) {
      ALog::Err("The effect bus \"" + bus + "\" could not be restored: " + e.what());
    }
  }
  return true;
}

void AFirmware::RestoreEffectBus(const TiXmlElement& preset, const std::string& bus) {
  AHardwareFile file;
  AHardwareFile::ReadXml(preset.FirstChildElement(kPresetFileKey), file);
  // A preset file that is gone leaves the bus without a preset; its switch is still restored.
  if (file.Exists()) {
    effectBusPresets_[bus] = file;
    if (links_.loadBusPreset) links_.loadBusPreset(bus, file);
  }
  int enabled = 0;
  preset.QueryIntAttribute(kEnabledAttribute, &enabled);
  const bool isOn = links_.isBusEnabled && links_.isBusEnabled(bus);
  if ((enabled != 0) != isOn && links_.toggleEffectBus) links_.toggleEffectBus(bus);
}

void AFirmware::RestoreSavedState() {
  AHardwareFileManager* files = AHardwareFileManager::Instance();
  if (files == nullptr) return;
  if (files->RestoreFirmwareState([this](const TiXmlElement& element) { return RestoreState(element); }))
    return;
  // A first run (or a state that could not be read): Pattern mode and the default send effect.
  startModeEvent_ = kEventPatternButton;
  EnterStartMode();
  if (links_.selectFreakEffect) links_.selectFreakEffect(kFirstFreakEffect);
}

void AFirmware::EnterStartMode() {
  AHardwareFileManager* files = AHardwareFileManager::Instance();
  if (links_.openSongIfNone && files != nullptr) {
    try {
      links_.openSongIfNone(files->GetDefaultSongFile());
    } catch (const AEngineException&) {
      // No engine: the mode starts without a song.
    }
  }
  PostEvent(AFirmwareEvent{startModeEvent_});
}
