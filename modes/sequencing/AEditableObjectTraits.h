// How the song and pattern modes' document flows reach their documents (see AEditableObjectController.h).
#pragma once

#include <new>
#include <string>

#include "documents/APattern.h"
#include "documents/ASong.h"
#include "modes/sequencing/AEditableObjectController.h"
#include "storage/AHardwareFile.h"

// Both specializations share this question text.
inline constexpr const char* kLoadAnotherItemText =
    "\nLoading another item...\n\n\n\nDo you want to save your changes before loading the new item?";

template <>
struct AEditableObjectTraits<ASong> {
  static constexpr const char* kObjectClass = "ASong";
  static constexpr const char* kControllerClass = "ASongModeController";
  static constexpr const char* kNamePromptTitle = "Name your song";
  static constexpr const char* kSavedText = "Song saved successfully.";
  static constexpr const char* kNotSavedText = "Song could not be saved.";
  static constexpr const char* kLoadAnotherText = kLoadAnotherItemText;

  static constexpr const char* kKindName = "song";

  // The nothrow form of new returns null when allocation fails instead of throwing, so callers
  // must check the result.
  static ASong* New(const AHardwareFile& file) { return new (std::nothrow) ASong(file); }
  static bool Load(ASong& song, const AHardwareFile& file, std::string* reason = nullptr) {
    // The file is stored on the song before it is read, so the song keeps the new file even when
    // Load returns false.
    song.SetFile(file);
    return song.Load(reason);
  }
  // The song is saved with false, while the pattern below passes true.
  static bool Save(ASong& song) { return song.Save(false); }
  static AHardwareFile GetFile(const ASong& song) { return song.GetFile(); }
  static void SetFile(ASong& song, const AHardwareFile& file) { song.SetFile(file); }
  static bool IsWritable(const ASong& song) { return song.IsWritable(); }
  static void SetWritable(ASong& song, bool writable) { song.SetWritable(writable); }
  static bool NeedsSave(const ASong& song) { return song.NeedsSave(); }
};

template <>
struct AEditableObjectTraits<APattern> {
  static constexpr const char* kObjectClass = "APattern";
  static constexpr const char* kControllerClass = "APatternModeController";
  static constexpr const char* kNamePromptTitle = "Name your pattern";
  // Only the pattern specialization defines this text; the song one has no kLoadFailedText.
  static constexpr const char* kLoadFailedText =
      "AEditableObjectController<APattern>::LoadObject() - Failed to allocate pattern object. Not enough resources";
  static constexpr const char* kSavedText = "Pattern saved successfully.";
  static constexpr const char* kNotSavedText = "Pattern could not be saved.";
  static constexpr const char* kLoadAnotherText = kLoadAnotherItemText;

  static constexpr const char* kKindName = "pattern";

  static APattern* New(const AHardwareFile& file) { return new (std::nothrow) APattern(file); }
  static bool Load(APattern& pattern, const AHardwareFile& file, std::string* reason = nullptr) {
    // Unlike the song, the file is handed straight to the pattern's own loader, with no separate
    // SetFile call here.
    return pattern.LoadFromFile(file, reason);
  }
  // A pattern that was writable stays writable after it is saved.
  static bool Save(APattern& pattern) { return pattern.Save(true); }
  static AHardwareFile GetFile(const APattern& pattern) { return pattern.GetFile(); }
  // The second argument is passed as false for every file set through these traits.
  static void SetFile(APattern& pattern, const AHardwareFile& file) { pattern.SetFile(file, false); }
  static bool IsWritable(const APattern& pattern) { return pattern.IsWritable(); }
  static void SetWritable(APattern& pattern, bool writable) { pattern.SetWritable(writable); }
  static bool NeedsSave(const APattern& pattern) { return pattern.NeedsSave(); }
};
