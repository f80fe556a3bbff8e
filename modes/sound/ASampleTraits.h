// How Sample mode's document flows reach the edited sample (see AEditableObjectController.h).
#pragma once

#include <exception>
#include <memory>
#include <new>

#include "documents/ASample.h"
#include "modes/sequencing/AEditableObjectController.h"
#include "storage/AHardwareFile.h"

template <>
struct AEditableObjectTraits<ASample> {
  static constexpr const char* kObjectClass = "ASample";
  static constexpr const char* kControllerClass = "ASampleModeController";
  static constexpr const char* kNamePromptTitle = "Name your sample";
  static constexpr const char* kSavedText = ASample::kSavedText;
  static constexpr const char* kNotSavedText = ASample::kNotSavedText;
  static constexpr const char* kLoadAnotherText =
      "\nLoading new item...\n\n\n\nDo you want to save your changes before loading the new item?";
  static constexpr const char* kLoadFailedText =
      "AEditableObjectController<ASample>::LoadObject() - Failed to allocate sample object.";

  // Reads the file at once (an edited sample has no unread state); AFileException propagates.
  static constexpr const char* kKindName = "sample";

  static ASample* New(const AHardwareFile& file) { return new (std::nothrow) ASample(ASampleFile(file)); }
  static bool Load(ASample& sample, const AHardwareFile&) { return sample.GetCurrentSample() != nullptr; }
  // Folds the newest version (a take, the processed audio) into the sample's file.
  static bool Save(ASample& sample) { return sample.CommitNewestVersion(); }
  static AHardwareFile GetFile(const ASample& sample) { return sample.GetFile(); }
  // The sample keeps the "wav" extension; nothing on disk moves.
  static void SetFile(ASample& sample, const AHardwareFile& file) { sample.Rename(file); }
  // Writable on disk (the owner-write bit) and not the scratch "NewSample".
  static bool IsWritable(const ASample& sample) { return sample.IsWritable(); }
  // A copy lives in memory until it is saved: nothing to change on disk.
  static void SetWritable(ASample&, bool) {}
  static bool NeedsSave(const ASample& sample) { return sample.IsDirty(); }

  // The sample's own copy: read again from the source's file, with the source's newer version
  // (a take, processed audio) and its points. The caller gives it its own file.
  static ASample* Copy(const ASample& source) {
    std::unique_ptr<ASample> copy(new (std::nothrow) ASample(source.GetFile()));
    if (!copy) return nullptr;
    if (source.HasNewerVersion()) {
      if (const SoundCore::SamplePtr newest = source.GetCurrentSample())
        copy->SetNewVersionFromFile(newest->get_file());
    }
    copy->SetEndFrame(source.GetEndFrame());
    copy->SetStartFrame(source.GetStartFrame());
    return copy.release();
  }
};
