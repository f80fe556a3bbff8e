// The sample mode's document: one sample file that the musician previews, records over, trims and
// processes, with one level of undo and a way back to the state it was opened in.
//
// Design note
// - Edits never touch audio the engine plays: each copies the file to the undo file
//   ("temp/undo.wav" on the User pack), writes the processed audio over the file (Sample::save,
//   which replaces the file only once the new one is complete) and leaves the reload to the
//   caller. A recording becomes a newer version (at most one) that saving folds into the file.
// - The undo and backup exchanges go through a scratch file "tmp" and check every copy: when one
//   fails, both files are put back as they were before it throws. The scratch file is removed.
// - The file operations go through a seam (SetFileOperations) so that a test can fail any copy or
//   write.
// - The start and end points' maximum follows the frame count of the newest version after every
//   load, reload and new version (process-wide: the sample loaded last wins).
// - Firmware thread only. Failures are AFileException: the sample mode shows them behind its
//   operation's text.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/sound/Sample.h"
#include "storage/AHardwareFile.h"

class ASamplePropertyHandler;
namespace SoundCore {
class ASampleOperation;
}

class ASample {
 public:
  using PropertyList = std::vector<ASamplePropertyHandler*>;
  using PropertyIterator = PropertyList::const_iterator;

  // The copies and writes an edit makes; tests replace them to fail one.
  struct FileOperations {
    std::function<bool(const AHardwareFile& source, const AHardwareFile& destination)> copy;
    std::function<bool(SoundCore::Sample& sample, SoundCore::ASampleOperation* operation, int bitDepth)> save;
  };
  // Empty members take the real operations.
  static void SetFileOperations(FileOperations operations);

  static constexpr int kAutoTrimOff = -100;
  static constexpr const char* kNewSampleName = "NewSample";
  static constexpr const char* kScratchPath = "tmp";
  static constexpr const char* kNormalizeFailedText = "The normalize operation failed.\n\n";
  static constexpr const char* kReverseFailedText = "The reverse operation failed.\n\n";
  static constexpr const char* kAmplifyFailedText = "The amplify operation failed.\n\n";
  static constexpr const char* kTrimFailedText = "The trim operation failed.\n\n";
  static constexpr const char* kTimeStretchFailedText = "The time stretch operation failed.\n\n";
  static constexpr const char* kPitchShiftFailedText = "The pitch shift operation failed.\n\n";
  static constexpr const char* kReadOnlyText = "This sample is read-only. Make a copy to perform edits.";
  static constexpr const char* kSavedText = "Sample saved successfully.";
  static constexpr const char* kNotSavedText = "Sample could not be saved.";

  // Loads the file (the loader's AFileException propagates); without a sample the object has
  // none and the point limits stay as they were.
  explicit ASample(const ASampleFile& file);
  ASample(const ASample&) = delete;
  ASample& operator=(const ASample&) = delete;
  ~ASample();

  // --- Queries (newest version unless said otherwise) ---
  SoundCore::SamplePtr GetCurrentSample() const;
  std::uint32_t GetSampleRate() const;
  int GetFrameCount() const;
  int GetStartFrame() const;
  int GetEndFrame() const;
  int GetAutoTrimThreshold() const;
  bool HasLoop() const;
  int GetLoopStart() const;
  int GetLoopEnd() const;
  // Of this object's own file.
  std::string GetName() const;
  std::string GetCategory() const;
  const ASampleFile& GetFile() const { return file_; }
  // "h:m:s.ss" at this object's rate; the length at the current sample's rate, "invalid" without one.
  std::string FormatStartTime() const;
  std::string FormatEndTime() const;
  std::string FormatLength() const;
  // The file is writable and not the scratch "NewSample"; false when its state cannot be read.
  bool IsWritable() const;
  // Modified and not running as a plug-in.
  bool IsDirty() const;
  bool IsModified() const { return modified_; }
  bool HasBackup() const { return hasBackup_; }
  bool HasNewerVersion() const { return newer_ != nullptr; }

  // --- Fields of the record and edit pages ---
  int GetFreakSend() const { return freakSend_; }
  void SetFreakSend(int level) { freakSend_ = level; }
  int GetDelaySend() const { return delaySend_; }
  void SetDelaySend(int level) { delaySend_ = level; }
  int GetVerbSend() const { return verbSend_; }
  void SetVerbSend(int level) { verbSend_ = level; }
  int GetView() const { return view_; }
  void SetView(int view) { view_ = view; }

  // --- Points ---
  void SetStartFrame(int frame);
  void SetEndFrame(int frame);
  // Held within -100..0; -100 turns trimming off (the whole sample), else the first and last
  // frame that reach the level.
  void SetAutoTrimThreshold(int decibels);

  // --- Edits: undo copy, processed write, modified; the caller reloads ---
  void Normalize();
  void Reverse();
  void Amplify(float gain);
  void Trim(int startFrame, int endFrame);
  void TrimToPoints();
  // Each factor must be above 0.
  void TimeStretch(float timeFactor, float pitchFactor);

  // --- Undo and revert ---
  void SaveUndoCopy();
  void UndoLastEdit();
  void MakeBackup();
  void SwapWithBackup();
  void ClearReadOnly();

  // --- Versions and saving ---
  void SetNewVersionFromFile(const ASampleFile& file);
  bool CommitNewestVersion();
  void Reload();
  void Rename(const AHardwareFile& file);
  void SetCategory(const std::string& category);

  // --- Property lists ---
  static PropertyIterator RecordPropertiesBegin();
  static PropertyIterator RecordPropertiesEnd();
  static PropertyIterator EditPropertiesBegin();
  static PropertyIterator EditPropertiesEnd();
  static PropertyIterator FindRecordProperty(const std::string& name);
  static PropertyIterator FindEditProperty(const std::string& name);

 private:
  ASample& Newest() { return newer_ ? *newer_ : *this; }
  const ASample& Newest() const { return newer_ ? *newer_ : *this; }
  // The file this version's audio is written to and read from.
  ASampleFile VersionFile() const;
  void ApplyEdit(SoundCore::ASampleOperation& operation);
  void Exchange(const AHardwareFile& fixed, const AHardwareFile& scratch);
  static void LoadInto(ASample& version, const ASampleFile& file);
  static void UpdatePointLimits(const SoundCore::Sample& sample);

  SoundCore::SamplePtr sample_;
  std::unique_ptr<ASample> newer_;
  bool modified_ = false;
  bool hasBackup_ = false;
  int freakSend_ = 0;
  int delaySend_ = 0;
  int verbSend_ = 0;
  int autoTrimDb_ = kAutoTrimOff;
  int view_ = 0;
  ASampleFile file_;
};
