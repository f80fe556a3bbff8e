// How the document flows of the effects mode reach an effect preset (see AEditableObjectController.h).
#pragma once

#include <new>

#include "documents/AEffectPreset.h"
#include "modes/sequencing/AEditableObjectController.h"
#include "modes/sequencing/AEditableObjectTraits.h"
#include "storage/AHardwareFile.h"

template <>
struct AEditableObjectTraits<AEffectPreset> {
  static constexpr const char* kObjectClass = "AEffectPreset";
  static constexpr const char* kControllerClass = "AEffectsModeController";
  static constexpr const char* kNamePromptTitle = "Name your effect preset";
  // A preset saved in place says nothing; a save that failed says so rather than passing in silence.
  static constexpr const char* kSavedText = nullptr;
  static constexpr const char* kNotSavedText = "Effect preset could not be saved.";
  static constexpr const char* kLoadAnotherText = kLoadAnotherItemText;
  static constexpr const char* kLoadFailedText =
      "AEditableObjectController<AEffectPreset>::LoadObject() - Failed to allocate AEffectPreset object.";
  static constexpr const char* kCopyFailedText = "Failed to create copy of current EffectPreset.";

  static constexpr const char* kKindName = "effect preset";

  static AEffectPreset* New(const AHardwareFile& file) { return new (std::nothrow) AEffectPreset(file); }
  // Reading a preset makes its effects and values those of the engine's bus.
  static bool Load(AEffectPreset& preset, const AHardwareFile& file) {
    if (preset.GetFile() != file) preset.SetFile(file);
    return preset.LoadFromOwnFile();
  }
  // The values are captured by the mode before a flow starts: by the time a question is answered
  // the engine's parameters may already belong to the next preset.
  static bool Save(AEffectPreset& preset) { return preset.SaveToOwnFile(); }
  static AHardwareFile GetFile(const AEffectPreset& preset) { return preset.GetFile(); }
  static void SetFile(AEffectPreset& preset, const AHardwareFile& file) { preset.SetFile(file); }
  static bool IsWritable(const AEffectPreset& preset) { return preset.IsWritable(); }
  static void SetWritable(AEffectPreset& preset, bool writable) { preset.SetWritable(writable); }
  static bool NeedsSave(const AEffectPreset& preset) { return preset.IsDirty(); }
};
