// Sample mode's files: choosing and loading samples from the list, the question about unsaved
// changes before another loads, the document flows' hooks, and the browse child.
#include <memory>
#include <string>

#include "core/ALog.h"
#include "core/AMessageId.h"
#include "core/ANotificationCenter.h"
#include "core/ATamboroException.h"
#include "engine/sound/Sample.h"
#include "lcd/AConfirmationScreen.h"
#include "lcd/screens/ASampleScreens.h"
#include "modes/sequencing/ABrowseModeController.h"
#include "modes/sequencing/AEditableObjectFlows.h"
#include "modes/sound/ASampleModeController.h"
#include "modes/sound/ASampleModeInternal.h"
#include "storage/AHardwareFileManager.h"
#include "storage/StorageMessages.h"

using namespace SampleModeInternal;

// ---------------------------------------------------------------------------------------------------
// Choosing and loading samples

ASample* ASampleModeController::LoadSampleFile(const AHardwareFile& file) {
  if (file.GetPath().empty()) return nullptr;
  try {
    if (ASample* loaded = LoadObject(file)) return loaded;
  } catch (const SoundCore::ADamagedSampleException& error) {
    // The loader told the user which file it is and what is wrong with it.
    ALog::Err(error.what());
    return nullptr;
  } catch (const AFileException& error) {
    ALog::Err(error.what());
  }
  // The exception's text is the log's: the alert says in its own words whether the file is missing
  // or damaged, or that its pack is gone.
  std::string reason;
  try {
    (void)EditableObjectFlows::IsOnDisk(file);
  } catch (const ATamboroException&) {
    reason = "The storage of " + file.GetFileName() + " is not available.";
  }
  ShowLoadFailure(file, reason);
  return nullptr;
}

void ASampleModeController::TakeListFile(int position) {
  AHardwareFile file = list_ ? list_->GetCurrentFile() : AHardwareFile();
  if (position == 0 && list_ && position < list_->GetCount(AFileListView::Range::WholeView) &&
      !file.GetPath().empty()) {
    listFile_ = file;
    return;
  }
  if (AHardwareFileManager* files = Files()) listFile_ = files->GetNewSampleFile();
}

void ASampleModeController::LoadListFile() {
  ASample* loaded = LoadSampleFile(listFile_);
  if (loaded == nullptr) return;
  SetCurrentObject(loaded);
  CurrentObjectChanged(loaded);
}

bool ASampleModeController::LoadWithQuestion(const AHardwareFile& file) {
  ASample* current = GetCurrentObject();
  if (current != nullptr && ObjectIsDirty(current)) {
    ShowConfirmation(kLoadNewText, EditableObjectFlows::kNo, EditableObjectFlows::kYes, &OnLoadNewAnswer,
                     this, current);
    return true;
  }
  ASample* loaded = LoadSampleFile(file);
  // A file that cannot be read leaves the sample there was: nothing is lost for it, and nothing
  // loads that file later.
  if (loaded == nullptr) {
    if (current != nullptr && file == listFile_) listFile_ = current->GetFile();
    return false;
  }
  SetCurrentObject(loaded);
  CurrentObjectChanged(loaded);
  return true;
}

void ASampleModeController::OnLoadNewAnswer(bool answer, void* controller, void* object) {
  if (controller == nullptr || object == nullptr || !EditableObjectFlows::IsLiveController(controller))
    return;
  auto* self = dynamic_cast<ASampleModeController*>(static_cast<AModeController*>(controller));
  auto* sample = static_cast<ASample*>(object);
  if (self == nullptr || sample != self->GetCurrentObject()) return;
  if (!answer) {
    self->DiscardChanges(sample);
    self->LoadListFile();
    return;
  }
  if (sample->IsWritable() && sample->GetFile().IsMounted()) {
    // A save that fails keeps the sample and asks again rather than dropping the work.
    if (!self->ShowSaveResult(sample)) {
      ShowConfirmation(kLoadNewText, EditableObjectFlows::kNo, EditableObjectFlows::kYes, &OnLoadNewAnswer,
                       self, sample);
      return;
    }
    self->LoadListFile();
    return;
  }
  // A read-only or scratch sample: a copy with its recorded or processed audio is named while the
  // next sample loads; cancelling the name asks the question again about the copy.
  self->PromptReplacedCopyName(self->CopyObject(sample));
  self->LoadListFile();
}

void ASampleModeController::OpenSampleFile(const AHardwareFile& file) {
  requestedFile_ = file;
  AHardwareFileManager* files = Files();
  if (files != nullptr && file == files->GetNewSampleFile()) {
    TakeListFile(-1);
    LoadListFile();
  } else {
    if (list_) list_->SelectFile(file);
    listFile_ = file;
    LoadWithQuestion(listFile_);
    ReloadPreview(false);
  }
  if (IsActive()) ShowRecordScreen();
}

bool ASampleModeController::ChooseSampleFile(const AHardwareFile& file) {
  const bool held = list_ && list_->SelectFile(file);
  // A file the list does not hold (another folder of a pack) is still the one the user chose.
  listFile_ = held ? list_->GetCurrentFile() : file;
  LoadWithQuestion(listFile_);
  ReloadPreview(false);
  ANotificationCenter::Broadcast(kMessageDocumentFileChanged, new AFileMessage(file));
  return held;
}

void ASampleModeController::LoadCursorFile() {
  TakeListFile(0);
  LoadWithQuestion(listFile_);
  ReloadPreview(false);
}

void ASampleModeController::RefreshSampleList() {
  if (!list_) return;
  list_->Refresh();
  ASample* current = GetCurrentObject();
  if (current == nullptr || IsScratch(current) || ObjectIsDirty(current)) return;
  AHardwareFileManager* files = Files();
  if (files != nullptr && current->GetFile() == files->GetEmptySampleFile()) return;
  std::unique_ptr<AFileListView> probe = list_->Clone();
  if (probe->SelectFile(current->GetFile())) return;
  LoadCursorFile();
}

void ASampleModeController::CurrentObjectChanged(ASample* sample) {
  ReloadPreview(true);
  if (sample == nullptr) return;
  try {
    sample->MakeBackup();
  } catch (const AFileException& error) {
    ALog::Err(error.what());
  }
}

void ASampleModeController::CurrentObjectRemoved(ASample*) {
  // The flows took the file out of the list already; the cursor stands on its neighbour.
  LoadCursorFile();
}

void ASampleModeController::RefreshObjectPaths(ASample*) { RefreshSampleList(); }

void ASampleModeController::DiscardChanges(ASample* sample) {
  if (sample == nullptr) return;
  try {
    sample->SwapWithBackup();
  } catch (const AFileException& error) {
    ALog::Err(error.what());
  }
}

// ---------------------------------------------------------------------------------------------------
// Browse child

void ASampleModeController::LoadBrowsedFile(const AHardwareFile& file) {
  ChooseSampleFile(file);
  ReloadPreview(true);
}

void ASampleModeController::EditBrowsedFile(const AHardwareFile& file) {
  ChooseSampleFile(file);
  ShowEditScreen();
}

void ASampleModeController::OpenFileMenu(const AHardwareFile& file) {
  ChooseSampleFile(file);
  RenameSample();
}

bool ASampleModeController::AttachBrowseChild(AModeController* child) {
  auto* browse = dynamic_cast<ABrowseModeController*>(child);
  if (browse == nullptr) return false;
  browse->Activate();
  browse->Configure("BROWSE SAMPLES", ASampleScreen::kModeIcon, true);
  if (list_) {
    // Every category, the cursor staying on the current file.
    list_->SetCategoryFilter(AFileListView::kAnyCategory);
    if (!listFile_.GetPath().empty()) list_->SelectFile(listFile_);
    browse->SetFolder(*list_);
  }
  return true;
}
