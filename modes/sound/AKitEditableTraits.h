// How the editable-document flows reach kit and instrument documents.
//
// Kits are shared with pattern tracks and with the notes that sound on them, so the flows never
// delete one: they give their reference up. Whether a kit has unsaved changes is the kit
// controller's to say (it overrides ObjectIsDirty), and so are the texts that follow its mode
// (kit or instrument); the texts here are those of Kit mode.
#pragma once

#include <new>
#include <string>

#include "documents/ADrumkit.h"
#include "modes/sequencing/AEditableObjectController.h"
#include "storage/AHardwareFile.h"

template <>
struct AEditableObjectTraits<ADrumkit> {
  static constexpr const char* kObjectClass = "ADrumkit";
  static constexpr const char* kControllerClass = "AKitModeController";
  static constexpr const char* kNamePromptTitle = "Name your drum kit";
  static constexpr const char* kSavedText = "Kit saved successfully.";
  static constexpr const char* kNotSavedText = "Kit could not be saved.";
  static constexpr const char* kLoadAnotherText =
      "\nLoading new item...\n\n\n\nDo you want to save your changes before loading the new item?";
  static constexpr const char* kCopyFailedText = "Failed to create copy of current kit. Not enough resources";
  // What a copy says about itself: the user's own kit now, whatever the original said.
  static constexpr const char* kCopyInfo = "Created with the Tamboro!";
  static constexpr const char* kKindName = "kit";

  // An empty kit that takes the file; Load reads it.
  static ADrumkit* New(const AHardwareFile& file) {
    auto* kit = new (std::nothrow) ADrumkit();
    if (kit != nullptr) kit->SetFile(file);
    return kit;
  }
  // False, the kit unchanged, when the file cannot be read as a kit.
  static bool Load(ADrumkit& kit, const AHardwareFile& file, std::string* reason = nullptr) {
    const AHardwareFile previous = kit.GetFile();
    kit.SetFile(file);
    if (kit.Reload(reason)) return true;
    kit.SetFile(previous);
    return false;
  }
  // A copy of the kit's pads and settings; the flow gives it its own file.
  static ADrumkit* Copy(const ADrumkit& kit) {
    auto* copy = new (std::nothrow) ADrumkit(kit);
    if (copy != nullptr) copy->SetInfo(kCopyInfo);
    return copy;
  }
  static bool Save(ADrumkit& kit) { return kit.Save(); }
  static AHardwareFile GetFile(const ADrumkit& kit) { return kit.GetFile(); }
  static void SetFile(ADrumkit& kit, const AHardwareFile& file) { kit.SetFile(file); }
  static bool IsWritable(const ADrumkit& kit) { return kit.IsWritable(); }
  static void SetWritable(ADrumkit& kit, bool writable) { kit.SetWritable(writable); }
  // The kit holds no unsaved-changes flag: the kit controller answers through ObjectIsDirty.
  static bool NeedsSave(const ADrumkit&) { return false; }
  static void Dispose(ADrumkit* kit) { SoundCore::ARefCountedObject::Release(kit); }
};
