// Saving files so that a crash or a full disk never leaves a half-written file behind.
//
// Every save writes a temporary file in the target's own folder (named ".<name>.tmp<n>",
// hidden from the file lists), flushes it to the disk and renames it over the target, so
// the target holds either the old or the new content. A failed save removes its temporary
// file and reports false with a text for the user. Safe from any thread (not the audio
// callback: these calls block on the disk).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// Removes the temporary files that saves into the folder left behind when their process ended
// during the save (a crash, kill -9): files of this user named ".<name>.tmp<pid>-<n>" whose
// process no longer runs. Nobody else's files, and no temporary of a save still under way, are
// touched. Every save calls it for its own folder, and the file manager at start-up for every
// folder of the packs (AHardwareFileManager::WaitForLeftoverRemoval); returns how many were
// removed.
int RemoveStaleTemporaries(const std::filesystem::path& folder);

// Writes the bytes to the target atomically; an existing target keeps its permissions.
bool SaveFileAtomically(const std::filesystem::path& target, std::string_view bytes, std::string* error = nullptr);

// Copies the source onto the target atomically (an existing target is replaced) and checks
// that the copy has the source's size.
bool CopyFileAtomically(const std::filesystem::path& source, const std::filesystem::path& target,
                        std::string* error = nullptr);

// Test seam, in builds with the tests only (elsewhere it has no effect): while on, every save
// fails where its complete temporary file is flushed to the disk, as on a full disk (ENOSPC),
// and goes the way of any failed save: false, the target untouched, the temporary removed.
void FailAtomicSavesAtFlushForTesting(bool on);

// For writers that must open the file themselves (a sound-file library): write to
// GetTempPath(), then Commit(). Without a successful Commit the temporary file is removed
// when the object goes.
class AAtomicFileWrite {
 public:
  explicit AAtomicFileWrite(std::filesystem::path target);
  ~AAtomicFileWrite();
  AAtomicFileWrite(const AAtomicFileWrite&) = delete;
  AAtomicFileWrite& operator=(const AAtomicFileWrite&) = delete;

  // Empty when no temporary file could be created beside the target (see GetError).
  const std::filesystem::path& GetTempPath() const { return temp_; }
  // Flushes the temporary file to the disk and renames it over the target.
  bool Commit();
  const std::string& GetError() const { return error_; }

 private:
  std::filesystem::path target_;
  std::filesystem::path temp_;
  std::string error_;
  bool committed_ = false;
};
