// Kit mode's child modes: browsing kits or the selected pad's samples, the quick pattern made on the
// kit, the Sample mode child whose sample lands on the selected pad, and the files a browser hands back.
#include <new>
#include <string>

#include "core/ATamboroException.h"
#include "documents/APattern.h"
#include "engine/audio/CoreFacade.h"
#include "firmware/AModeTable.h"
#include "lcd/AConfirmationScreen.h"
#include "modes/sequencing/ABrowseModeController.h"
#include "modes/sequencing/APatternModeController.h"
#include "modes/sound/AKitModeController.h"
#include "modes/sound/AKitModeInternal.h"
#include "modes/sound/ASampleModeController.h"

using namespace KitModeInternal;

bool AKitModeController::CanHostChildMode(int modeId) {
  if (GetChild() != nullptr) return false;
  if (AModeController::CanHostChildMode(modeId)) return true;
  // Pattern (quick creation), Sample and Browse, only as the outermost mode.
  return (modeId == kModePattern || modeId == kModeSample || modeId == kModeBrowse) && GetParent() == nullptr;
}

bool AKitModeController::AttachBrowseChild(AModeController* child) {
  auto* browse = dynamic_cast<ABrowseModeController*>(child);
  ADrumkit* kit = AcquireKit();
  const bool hasKit = kit != nullptr;
  ReleaseKit(kit);
  if (browse == nullptr || !hasKit) return false;
  browse->Activate();
  if (submode_ == kEditPage && (selectedIndex_ == kSampleRow || selectedIndex_ == kGroupRow)) {
    browse->Configure("BROWSE SAMPLES", "SampleMode", false);
    if (sampleList_ != nullptr) browse->SetFolder(*sampleList_);
    if (selectedIndex_ == kGroupRow) browse->SelectCategoryRow();
    return true;
  }
  // A pattern track's kit is edited in place: no other kit may be loaded over it.
  if (!givenFile_.GetPath().empty()) return false;
  browse->Configure(instrumentMode_ ? "BROWSE INSTRUMENTS" : "BROWSE KITS",
                    instrumentMode_ ? "InstrumentMode" : "KitMode", true);
  if (kitList_ != nullptr) browse->SetFolder(*kitList_);
  return true;
}
bool AKitModeController::AttachPatternChild(AModeController* child) {
  auto* pattern = dynamic_cast<APatternModeController*>(child);
  ADrumkit* kit = AcquireKit();
  const bool hasKit = kit != nullptr;
  ReleaseKit(kit);
  if (pattern == nullptr || !hasKit) return false;
  if (!Core::IsPlugIn() && dirty_) {
    ShowConfirmation(kQuickCreateText, EditableObjectFlows::kNo, EditableObjectFlows::kYes,
                     &OnQuickCreateAnswer, this, pattern);
  } else {
    QuickCreatePattern(pattern);
  }
  return true;
}

void AKitModeController::OnQuickCreateAnswer(bool answer, void* target, void* argument) {
  if (!EditableObjectFlows::IsLiveController(target)) return;
  auto* self = static_cast<AKitModeController*>(target);
  if (argument == nullptr || self->GetChild() != argument) return;
  auto* child = static_cast<APatternModeController*>(argument);
  ADrumkit* current = self->GetCurrentObject();
  if (answer && current != nullptr) {
    if (current->IsWritable()) {
      self->SaveKit();
    } else {
      // The factory kit stays as it is: the pattern is made once the copy is named (or cancelled).
      self->quickPatternChild_ = child;
      self->PromptObjectName(self->CopyObject(current), &OnQuickCreateCopyName, self->GetNamePromptTitle());
      return;
    }
  }
  self->QuickCreatePattern(child);
}

void AKitModeController::OnQuickCreateCopyName(const std::string& name, const std::string& group,
                                               const AFilesystem& location, void* controller, void* object) {
  if (!EditableObjectFlows::IsLiveController(controller) || object == nullptr) return;
  auto* self = static_cast<AKitModeController*>(controller);
  auto* copy = static_cast<ADrumkit*>(object);
  if (!location.IsNull()) {
    // A bad or taken name asks again with this callback, so the waiting pattern is not made early.
    if (!EditableObjectFlows::IsAcceptableName(name) || !EditableObjectFlows::IsAcceptableGroup(group)) {
      self->PromptObjectName(copy, &OnQuickCreateCopyName, EditableObjectFlows::kChooseNewName);
      return;
    }
    if (EditableObjectFlows::FormTargetFile(self->GetObjectFile(copy), name, group, location).Exists()) {
      ShowConfirmation(EditableObjectFlows::kNameExists, "", EditableObjectFlows::kOk,
                       &OnQuickCreateNameExistsAnswer, self, copy);
      return;
    }
  }
  // Saves the copy and makes it the current kit, or drops it when the name was cancelled.
  OnSaveName(name, group, location, controller, object);
  APatternModeController* child = self->quickPatternChild_;
  self->quickPatternChild_ = nullptr;
  if (child != nullptr && self->GetChild() == child) self->QuickCreatePattern(child);
}

void AKitModeController::OnQuickCreateNameExistsAnswer(bool, void* target, void* argument) {
  if (!EditableObjectFlows::IsLiveController(target) || argument == nullptr) return;
  auto* self = static_cast<AKitModeController*>(target);
  self->PromptObjectName(static_cast<ADrumkit*>(argument), &OnQuickCreateCopyName,
                         EditableObjectFlows::kChooseNewName);
}

void AKitModeController::QuickCreatePattern(APatternModeController* child) {
  AHardwareFileManager* files = Files();
  auto* pattern =
      new (std::nothrow) APattern(files != nullptr ? files->GetNewPatternFile() : AHardwareFile());
  if (pattern == nullptr)
    throw AAllocationException("Could not create the quick pattern. Not enough resources");
  pattern->SetWritable(true);
  pattern->SetActive(true);
  if (ADrumkit* kit = AcquireKit()) {
    pattern->EnsureLoaded();
    pattern->SetTrackKit(0, kit);
    ReleaseKit(kit);
  }
  child->AdoptPattern(pattern);
  child->Activate();
}
bool AKitModeController::AttachSampleChild(AModeController* child) {
  auto* sample = dynamic_cast<ASampleModeController*>(child);
  ADrumkit* kit = AcquireKit();
  const bool hasKit = kit != nullptr;
  const bool occupied =
      hasKit && AKitPropertyHandler::SampleOf(kit, selectedNote_, selectedLayer_) != nullptr;
  ReleaseKit(kit);
  if (sample == nullptr || !hasKit) return false;
  if (occupied) {
    ShowConfirmation(kReplaceSampleText, EditableObjectFlows::kNo, EditableObjectFlows::kYes,
                     &OnReplaceSampleAnswer, this, sample);
  } else {
    OpenSampleChild(sample);
  }
  return true;
}

void AKitModeController::OnReplaceSampleAnswer(bool answer, void* target, void* argument) {
  if (!EditableObjectFlows::IsLiveController(target)) return;
  auto* self = static_cast<AKitModeController*>(target);
  // The child is still ours only while it is still attached.
  if (argument == nullptr || self->GetChild() != argument) return;
  if (answer) {
    self->OpenSampleChild(static_cast<ASampleModeController*>(argument));
    return;
  }
  SetModeLed(kModeSample, false);
  // Never activated: it leaves at once rather than staying attached without a page.
  self->CloseChild();
}

void AKitModeController::OpenSampleChild(ASampleModeController* child) {
  sampleChild_ = child;
  child->Activate();
  if (AHardwareFileManager* files = Files()) child->OpenSampleFile(files->GetNewSampleFile());
}

void AKitModeController::ClearChild() {
  if (sampleChild_ != nullptr) {
    AHardwareFile file = sampleChild_->GetObjectFile(sampleChild_->GetCurrentObject());
    // The blank sample the child opened with is no sample of the user's, but a take recorded into it
    // and saved on leaving is: a named copy, which never became the child's current sample.
    bool blank = Files() != nullptr && file == Files()->GetNewSampleFile();
    if ((blank || file.GetPath().empty()) && !sampleChild_->GetLastSavedFile().GetPath().empty()) {
      file = sampleChild_->GetLastSavedFile();
      blank = false;
    }
    sampleChild_ = nullptr;
    if (!file.GetPath().empty() && !blank) AssignSampleToPad(selectedPad_, file);
  }
  AEditableObjectController<ADrumkit>::ClearChild();
}

void AKitModeController::LoadBrowsedFile(const AHardwareFile& file) {
  if (submode_ == kEditPage && (selectedIndex_ == kGroupRow || selectedIndex_ == kSampleRow)) {
    AssignSampleToPad(selectedPad_, file);
  } else if (kitList_ != nullptr && kitList_->SelectFile(file)) {
    LoadListKit(0);
  }
}

void AKitModeController::EditBrowsedFile(const AHardwareFile& file) {
  if (kitList_ != nullptr && kitList_->SelectFile(file)) LoadListKit(0);
  EnterEdit();
}

void AKitModeController::OpenFileMenu(const AHardwareFile& file) {
  if (kitList_ != nullptr && kitList_->SelectFile(file)) LoadListKit(0);
  RenameKit();
}
