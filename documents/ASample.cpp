// The edited sample: points, edits written through the engine's save, undo and backup exchanges,
// versions and saving.
#include "documents/ASample.h"

#include <cmath>
#include <exception>
#include <new>
#include <utility>

#include "core/ALog.h"
#include "core/ATamboroException.h"
#include "core/AUtilities.h"
#include "documents/ASamplePropertyHandler.h"
#include "documents/ASampleSettings.h"
#include "engine/sound/SampleData.h"
#include "engine/sound/SampleOperations.h"
#include "platform/FileAttributes.h"
#include "storage/AHardwareFileManager.h"

namespace {

// A function-local static that SetFileOperations overwrites. An empty copy or save function falls
// back to the file's own CopyTo or the sample's own save.
ASample::FileOperations& Operations() {
  static ASample::FileOperations operations;
  return operations;
}

bool CopyFile(const AHardwareFile& source, const AHardwareFile& destination) {
  const auto& copy = Operations().copy;
  return copy ? copy(source, destination) : source.CopyTo(destination);
}

bool SaveSample(SoundCore::Sample& sample, SoundCore::ASampleOperation* operation) {
  // Only the 24-bit setting saves at 24 bits; every other depth saves at 16.
  const int bitDepth = ASampleSettings::Current().GetSamplingBitDepth();
  const int saveDepth =
      bitDepth == SoundCore::Sample::kSaveBitDepth24 ? SoundCore::Sample::kSaveBitDepth24 : 16;
  const auto& save = Operations().save;
  return save ? save(sample, operation, saveDepth) : sample.save(operation, saveDepth);
}

// One copy of an exchange or an edit: true when it was made. A failure keeps its exception (a pack
// that is not mounted) or becomes one that names both files, for the caller to throw once it has
// put things back.
bool TryCopy(const AHardwareFile& source, const AHardwareFile& destination, std::exception_ptr& failure) {
  // A copy that returns false becomes an AFileException naming both paths. Running out of memory
  // is reported with the source path. Any other exception is kept unchanged in failure.
  try {
    if (CopyFile(source, destination)) return true;
    failure = std::make_exception_ptr(
        AFileException("Could not copy " + source.GetPath() + " to " + destination.GetPath()));
  } catch (const std::bad_alloc&) {
    failure = std::make_exception_ptr(AFileException("Out of memory while copying " + source.GetPath()));
  } catch (...) {
    failure = std::current_exception();
  }
  return false;
}

// Rethrows only when done is false. The failure passed in must be the one TryCopy just filled.
void Require(bool done, std::exception_ptr& failure) {
  if (!done) std::rethrow_exception(failure);
}

// Errors are logged and swallowed, so the cleanup steps that call this go on after a failure.
void ClearReadOnlyQuietly(const AHardwareFile& file) {
  try {
    Platform::ClearReadOnly(file.GetFullPath());
  } catch (const ATamboroException& error) {
    ALog::Err(error.what());
  }
}

void RemoveQuietly(const AHardwareFile& file) {
  try {
    file.Delete();
  } catch (const ATamboroException& error) {
    ALog::Err(error.what());
  }
}

// Throws when there is no file manager instance, before any file is touched.
AHardwareFileManager& Manager() {
  AHardwareFileManager* manager = AHardwareFileManager::Instance();
  if (manager == nullptr) throw AFileException("The storage is not running.");
  return *manager;
}

void RequirePositive(float factor, const char* what) {
  // The negated comparison rejects zero, negatives and NaN; isfinite rejects infinity.
  if (!(factor > 0.0f) || !std::isfinite(factor))
    throw AFileException(std::string("The ") + what + " factor must be above 0.");
}

ASample::PropertyList ListOf(std::initializer_list<const char*> names) {
  ASample::PropertyList list;
  // Looks up each name once; the list holds what FindSampleProperty returns, in the given order.
  for (const char* name : names) list.push_back(FindSampleProperty(name));
  return list;
}

// Kept for the run, as the table they point into.
const ASample::PropertyList& RecordProperties() {
  // Built on the first call and shared by every ASample afterwards.
  static const ASample::PropertyList list =
      ListOf({"Inp. Gain", "Bit Depth", "Freak Send", "Delay Send", "Verb Send", "Rec Config"});
  return list;
}

const ASample::PropertyList& EditProperties() {
  static const ASample::PropertyList list = ListOf({"Start Point", "End Point", "Auto Trim", "View"});
  return list;
}

ASample::PropertyIterator FindIn(const ASample::PropertyList& list, const std::string& name) {
  // A linear search by name; the list's end when no property matches.
  for (auto it = list.begin(); it != list.end(); ++it)
    if ((*it)->GetName() == name) return it;
  return list.end();
}

}  // namespace

void ASample::SetFileOperations(FileOperations operations) { Operations() = std::move(operations); }

// The input send levels come from the current settings. A file that does not load leaves sample_
// null: the point limits stay unset and the queries return 0.
ASample::ASample(const ASampleFile& file) : file_(file) {
  const ASampleSettings& settings = ASampleSettings::Current();
  freakSend_ = settings.GetInputFreakSend();
  delaySend_ = settings.GetInputDelaySend();
  verbSend_ = settings.GetInputVerbSend();
  sample_ = SoundCore::Sample::load(file_);
  if (sample_) UpdatePointLimits(*sample_);
}

ASample::~ASample() = default;

// --- Queries ----------------------------------------------------------------------------------

SoundCore::SamplePtr ASample::GetCurrentSample() const { return Newest().sample_; }

std::uint32_t ASample::GetSampleRate() const {
  const SoundCore::SamplePtr& sample = Newest().sample_;
  return sample ? sample->get_sample_rate() : 0;
}

int ASample::GetFrameCount() const {
  const SoundCore::SamplePtr& sample = Newest().sample_;
  return sample ? static_cast<int>(sample->get_total_frames()) : 0;
}

int ASample::GetStartFrame() const {
  const SoundCore::SamplePtr& sample = Newest().sample_;
  return sample ? static_cast<int>(sample->get_start_frame()) : 0;
}

int ASample::GetEndFrame() const {
  const SoundCore::SamplePtr& sample = Newest().sample_;
  return sample ? static_cast<int>(sample->get_end_frame()) : 0;
}

int ASample::GetAutoTrimThreshold() const { return Newest().autoTrimDb_; }

bool ASample::HasLoop() const {
  const SoundCore::SamplePtr& sample = Newest().sample_;
  return sample && sample->is_looping();
}

int ASample::GetLoopStart() const {
  const SoundCore::SamplePtr& sample = Newest().sample_;
  return sample ? static_cast<int>(sample->get_loop_start()) : 0;
}

int ASample::GetLoopEnd() const {
  const SoundCore::SamplePtr& sample = Newest().sample_;
  return sample ? static_cast<int>(sample->get_loop_end()) : 0;
}

std::string ASample::GetName() const { return file_.GetDisplayName(); }

std::string ASample::GetCategory() const { return file_.GetCategory(); }

std::string ASample::FormatStartTime() const {
  // The rate comes from this object's own sample_, not from Newest(); it is 0 without one.
  return FormatSampleTime(GetStartFrame(), sample_ ? static_cast<int>(sample_->get_sample_rate()) : 0);
}

std::string ASample::FormatEndTime() const {
  return FormatSampleTime(GetEndFrame(), sample_ ? static_cast<int>(sample_->get_sample_rate()) : 0);
}

std::string ASample::FormatLength() const {
  if (!GetCurrentSample()) return "invalid";
  return FormatSampleTime(GetFrameCount(), static_cast<int>(GetSampleRate()));
}

bool ASample::IsWritable() const {
  // A sample still under the new-sample name never takes edits.
  if (GetName() == kNewSampleName) return false;
  try {
    return file_.IsWritable();
  } catch (const ATamboroException&) {
    return false;  // a file that is gone, or on a pack that is not mounted, takes no edits
  }
}

// In plug-in mode a sample never reports itself dirty.
bool ASample::IsDirty() const { return modified_ && !ASampleSettings::Current().IsPlugIn(); }

// --- Points -----------------------------------------------------------------------------------

void ASample::SetStartFrame(int frame) {
  const SoundCore::SamplePtr& sample = Newest().sample_;
  // A negative frame, or having no sample, leaves the point unchanged.
  if (sample && frame >= 0) sample->set_start_frame(static_cast<std::uint32_t>(frame));
}

void ASample::SetEndFrame(int frame) {
  const SoundCore::SamplePtr& sample = Newest().sample_;
  if (sample && frame >= 0) sample->set_end_frame(static_cast<std::uint32_t>(frame));
}

void ASample::SetAutoTrimThreshold(int decibels) {
  ASample& version = Newest();
  // The threshold is clamped between kAutoTrimOff and 0: for example, 5 becomes 0.
  version.autoTrimDb_ = decibels < kAutoTrimOff ? kAutoTrimOff : decibels > 0 ? 0 : decibels;
  SoundCore::Sample* sample = version.sample_.get();
  if (sample == nullptr) return;
  if (version.autoTrimDb_ == kAutoTrimOff) {
    // Turning auto trim off restores the full range of the sample.
    sample->set_range(0, sample->get_total_frames());
    return;
  }
  const auto level = static_cast<float>(version.autoTrimDb_);
  // Both at once: a new start beyond the old end would be refused on its own.
  sample->set_range(sample->find_first_frame_above(level), sample->find_last_frame_above(level));
}

// --- Edits ------------------------------------------------------------------------------------

ASampleFile ASample::VersionFile() const { return sample_ ? sample_->get_file() : file_; }

// Copies the sample file into the undo file, then saves the edit through the operation. On any
// failure the undo file is put back as it was. modified_ is set only after a successful save.
void ASample::ApplyEdit(SoundCore::ASampleOperation& operation) {
  ASample& version = Newest();
  if (!version.sample_) throw AFileException("There is no sample to edit.");
  const ASampleFile file = version.VersionFile();
  const AHardwareFile undo = Manager().GetUndoSampleFile();
  // The scratch file lives on the undo file's filesystem.
  const AHardwareFile scratch(kScratchPath, undo.GetFilesystem());
  std::exception_ptr failure;

  // The previous undo copy waits in the scratch file until the edit is written, so that a failed
  // edit leaves the undo file as it was too.
  const bool hadUndo = undo.Exists();
  // A failure here throws before any file has changed.
  if (hadUndo) Require(TryCopy(undo, scratch, failure), failure);
  // Restores the previous undo copy from scratch, or deletes the undo file if there was none.
  // Scratch is removed only when that works, so a failed restore leaves the old undo copy in
  // scratch.
  const auto putUndoBack = [&] {
    std::exception_ptr ignored;
    if (hadUndo ? TryCopy(scratch, undo, ignored) : undo.Delete()) RemoveQuietly(scratch);
  };

  // If this copy fails, only the scratch copy made above needs removing.
  if (!TryCopy(file, undo, failure)) {
    if (hadUndo) RemoveQuietly(scratch);
    std::rethrow_exception(failure);
  }
  bool saved = false;
  try {
    saved = SaveSample(*version.sample_, &operation);
  } catch (const std::bad_alloc&) {
    saved = false;
  } catch (...) {
    // Any other exception is rethrown unchanged, after the undo file has been restored.
    putUndoBack();
    throw;
  }
  if (!saved) {
    putUndoBack();
    throw AFileException("Could not write the edited sample " + file.GetPath());
  }
  if (hadUndo) RemoveQuietly(scratch);
  version.modified_ = true;
}

void ASample::Normalize() {
  SoundCore::ANormalizeOperation operation;
  ApplyEdit(operation);
}

void ASample::Reverse() {
  SoundCore::AReverseOperation operation;
  ApplyEdit(operation);
}

void ASample::Amplify(float gain) {
  SoundCore::AAmplifyOperation operation(gain);
  ApplyEdit(operation);
}

void ASample::Trim(int startFrame, int endFrame) {
  // An empty or negative range is refused before any file is copied.
  if (startFrame < 0 || endFrame <= startFrame) throw AFileException("The trim range is empty.");
  SoundCore::ATrimOperation operation(static_cast<std::uint32_t>(startFrame),
                                      static_cast<std::uint32_t>(endFrame));
  ApplyEdit(operation);
}

void ASample::TrimToPoints() { Trim(GetStartFrame(), GetEndFrame()); }

void ASample::TimeStretch(float timeFactor, float pitchFactor) {
  RequirePositive(timeFactor, "time");
  RequirePositive(pitchFactor, "pitch");
  SoundCore::ATimeStretchOperation operation(timeFactor, pitchFactor);
  ApplyEdit(operation);
}

// --- Undo and revert --------------------------------------------------------------------------

void ASample::SaveUndoCopy() {
  std::exception_ptr failure;
  // Overwrites the undo file directly, with no scratch copy to fall back on.
  Require(TryCopy(Newest().VersionFile(), Manager().GetUndoSampleFile(), failure), failure);
}

// Swaps the content of the version's file and fixed in three copies through scratch: file to
// scratch, fixed to file, scratch to fixed. A failed first copy changes nothing.
void ASample::Exchange(const AHardwareFile& fixed, const AHardwareFile& scratch) {
  const ASampleFile file = Newest().VersionFile();
  std::exception_ptr failure;
  Require(TryCopy(file, scratch, failure), failure);
  if (!TryCopy(fixed, file, failure)) {
    // The file may now hold part of fixed's content; only the scratch copy is cleaned up before
    // rethrowing.
    RemoveQuietly(scratch);
    std::rethrow_exception(failure);
  }
  if (!TryCopy(scratch, fixed, failure)) {
    // The file holds the fixed file's content now: its own waits in the scratch file. Put it back;
    // should that fail too, the scratch file stays, the only copy of it.
    std::exception_ptr ignored;
    if (TryCopy(scratch, file, ignored)) {
      RemoveQuietly(scratch);
      std::rethrow_exception(failure);
    }
    throw AFileException("Could not exchange " + file.GetPath() + " with " + fixed.GetPath() +
                         "; its previous content is kept in " + scratch.GetPath());
  }
  RemoveQuietly(scratch);
  // The file now holds content copied from fixed, so its read-only mark is cleared.
  ClearReadOnlyQuietly(file);
}

void ASample::UndoLastEdit() {
  // Nothing has been edited, so the undo file holds nothing to exchange.
  if (!Newest().modified_) return;
  const ASampleFile file = Newest().VersionFile();
  Exchange(Manager().GetUndoSampleFile(), AHardwareFile(kScratchPath, file.GetFilesystem()));
}

void ASample::MakeBackup() {
  std::exception_ptr failure;
  Require(TryCopy(Newest().VersionFile(), Manager().GetBackupSampleFile(), failure), failure);
  // Set only once the copy has succeeded, since Require throws first otherwise.
  Newest().hasBackup_ = true;
}

void ASample::SwapWithBackup() {
  ASample& version = Newest();
  if (!version.hasBackup_) return;
  // With a newer version, scratch goes on that version's own filesystem; otherwise on the user
  // filesystem.
  const AFilesystem scratchPack =
      newer_ ? version.VersionFile().GetFilesystem() : Manager().GetUserFilesystem();
  Exchange(Manager().GetBackupSampleFile(), AHardwareFile(kScratchPath, scratchPack));
  // Each swap flips modified_, so swapping twice returns it to where it started.
  version.modified_ = !version.modified_;
}

void ASample::ClearReadOnly() { file_.MakeWritable(); }

// --- Versions and saving ----------------------------------------------------------------------

void ASample::UpdatePointLimits(const SoundCore::Sample& sample) {
  SetSamplePointLimits(static_cast<int>(sample.get_total_frames()));
}

void ASample::SetNewVersionFromFile(const ASampleFile& file) {
  SoundCore::SampleDataCache::Instance().Release(file);
  // Made before the old one goes: a recording that cannot be read keeps the version there was.
  auto version = std::make_unique<ASample>(file);
  newer_ = std::move(version);
  // Both objects are marked, so IsDirty on this one reports the pending recording.
  newer_->modified_ = true;
  modified_ = true;
}

bool ASample::CommitNewestVersion() {
  if (newer_) {
    // A newer version whose file did not load cannot be committed.
    if (!newer_->sample_) return false;
    // The recording is saved under this object's file, replacing what that file held.
    newer_->sample_->set_file(file_);
    // A recording that could not be written stays the newer version: it is not lost.
    if (!SaveSample(*newer_->sample_, nullptr)) return false;
    file_ = newer_->sample_->get_file();
    newer_.reset();
  } else {
    if (!sample_) return false;
    // A file without a category is moved into the user category before saving. A name already
    // taken there gets a unique name instead.
    if (!file_.HasCategory()) {
      AHardwareFile target = file_.WithCategory(AHardwareFile::GetUserCategoryName());
      // Another sample of that name may be in "USER" already: it keeps its file.
      if (target != file_ && !IsFileMissing(target)) target = MakeUniqueFile(target, "");
      file_.MoveTo(target);
    }
    sample_->set_file(file_);
    if (!SaveSample(*sample_, nullptr)) return false;
    file_ = sample_->get_file();
  }
  // The save wrote a WAV file, and the reference follows it; the reload reads it from there.
  if (sample_) sample_->set_file(file_);
  ClearReadOnlyQuietly(file_);
  // Reload can throw after a successful save; modified_ then stays true.
  Reload();
  modified_ = false;
  return true;
}

void ASample::Reload() {
  ASample& version = Newest();
  const ASampleFile file = version.VersionFile();
  SoundCore::SampleDataCache::Instance().Release(file);
  std::unique_ptr<SoundCore::Sample> loaded = SoundCore::Sample::load(file);
  // A failed load throws before the version's sample is replaced, so the old one stays.
  if (!loaded) throw AFileException("Failed to reload " + file.GetFullPath());
  version.sample_ = std::move(loaded);
  UpdatePointLimits(*version.sample_);
}

void ASample::Rename(const AHardwareFile& file) {
  ASampleFile renamed(file);
  // Any other extension gets the recording extension added, not replaced.
  if (renamed.GetExtension() != GetRecordingFileExtension())
    renamed.AppendExtension(GetRecordingFileExtension());
  if (!renamed.HasCategory()) {
    // A name without a category takes the current file's category, or the user category when the
    // current file has none.
    const std::string category =
        file_.HasCategory() ? file_.GetCategory() : AHardwareFile::GetUserCategoryName();
    renamed = ASampleFile(renamed.WithCategory(category));
  }
  file_ = renamed;
}

void ASample::SetCategory(const std::string& category) { file_ = ASampleFile(file_.WithCategory(category)); }

// --- Property lists -----------------------------------------------------------------------------

ASample::PropertyIterator ASample::RecordPropertiesBegin() { return RecordProperties().begin(); }
ASample::PropertyIterator ASample::RecordPropertiesEnd() { return RecordProperties().end(); }
ASample::PropertyIterator ASample::EditPropertiesBegin() { return EditProperties().begin(); }
ASample::PropertyIterator ASample::EditPropertiesEnd() { return EditProperties().end(); }

// Returns the record list's end when no property has that name.
ASample::PropertyIterator ASample::FindRecordProperty(const std::string& name) {
  return FindIn(RecordProperties(), name);
}

ASample::PropertyIterator ASample::FindEditProperty(const std::string& name) {
  return FindIn(EditProperties(), name);
}
