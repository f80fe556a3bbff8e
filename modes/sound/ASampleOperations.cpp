// Sample mode's processing (reverse, normalize, amplify, time stretch, pitch shift, undo), its part in
// the document flows (save, duplicate, rename, delete) and autochop.
#include <functional>
#include <memory>

#include "core/ALog.h"
#include "core/AMessageId.h"
#include "core/ANotificationCenter.h"
#include "core/ATamboroException.h"
#include "core/AUtilities.h"
#include "firmware/AFirmware.h"
#include "documents/AChopData.h"
#include "documents/ADrumkit.h"
#include "engine/sound/ARefCountedObject.h"
#include "lcd/AConfirmationScreen.h"
#include "lcd/screens/AAutochopDialog.h"
#include "lcd/screens/ACategorizedSaveScreen.h"
#include "lcd/screens/ASampleOperationDialogs.h"
#include "lcd/screens/ASampleScreens.h"
#include "modes/sequencing/AEditableObjectFlows.h"
#include "modes/sound/ASampleModeController.h"
#include "storage/AHardwareFileManager.h"

namespace {

constexpr const char* kNamePromptTitle = "Name your sample";
// The drumkits folder that autochop proposes, written with backslash separators.
constexpr const char* kAutochopKitFolder = "\\drumkits\\";

// The live Sample mode controller behind a callback's target; null when it has gone.
ASampleModeController* Live(void* controller) {
  // The live check comes before the cast, so a controller that has gone is never touched.
  // dynamic_cast gives null for a controller of another kind.
  if (controller == nullptr || !EditableObjectFlows::IsLiveController(controller)) return nullptr;
  return dynamic_cast<ASampleModeController*>(static_cast<AModeController*>(controller));
}

void Alert(const std::string& text) {
  // Alert for static callbacks, which have no controller to call ShowAlert on.
  ShowConfirmation(text, "", EditableObjectFlows::kOk, nullptr, nullptr, nullptr);
}

// The kit file autochop proposes for the sample: the drumkits folder of the sample's pack.
AHardwareFile ProposedKitFile(const ASample& sample) {
  // Path is the drumkits folder, the sample's display name, kAutochopSuffix, a dot and the kit
  // extension, on the sample's own filesystem. For example, a sample shown as "Kick" proposes
  // \drumkits\Kick followed by the suffix and extension.
  const AHardwareFile& file = sample.GetFile();
  return AHardwareFile(std::string(kAutochopKitFolder) + file.GetDisplayName() +
                           ASampleModeController::kAutochopSuffix + "." + ADrumkit::FileExtension(),
                       file.GetFilesystem());
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Processing

void ASampleModeController::RunOperation(const char* failurePrefix, void (*operation)(ASample&)) {
  // A missing sample does nothing and a read-only one is alerted. A failed operation shows the
  // prefix and reason, and the preview re-reads the file even after a failure.
  ASample* sample = GetCurrentObject();
  if (sample == nullptr) return;
  if (!IsEditableOrScratch(sample)) {
    ShowAlert(kReadOnlyText);
    return;
  }
  try {
    operation(*sample);
  } catch (const AFileException& error) {
    ShowAlert(std::string(failurePrefix) + error.what());
  }
  ReloadPreview(true);
}

void ASampleModeController::ReverseSample() {
  // A lambda without captures converts to the plain function pointer RunOperation takes.
  RunOperation(ASample::kReverseFailedText, [](ASample& sample) { sample.Reverse(); });
}

void ASampleModeController::NormalizeSample() {
  RunOperation(ASample::kNormalizeFailedText, [](ASample& sample) { sample.Normalize(); });
}

void ASampleModeController::AmplifySample() {
  ASample* sample = GetCurrentObject();
  if (!IsEditableOrScratch(sample)) return;
  // Unlike RunOperation, a read-only sample returns here without an alert. The sample is passed as
  // the argument so the callback can check that it is still current.
  auto* dialog = new AAmplifyScreen();
  dialog->SetValueFieldId(-3);
  dialog->SetDeletesItself(true);
  // Closed, it deletes itself; one that could not be shown is still ours.
  if (!ShowAmplifyScreen(dialog, kAmplifyPrompt, &OnAmplify, this, sample)) delete dialog;
}

void ASampleModeController::TimeStretchSample() {
  ASample* sample = GetCurrentObject();
  if (!IsEditableOrScratch(sample)) return;
  auto* dialog = new ATimeStretchScreen();
  dialog->SetValueFieldId(-4);
  dialog->SetDeletesItself(true);
  // Closed, it deletes itself; one that could not be shown is still ours.
  if (!ShowTimeStretchScreen(dialog, kTimeStretchPrompt, &OnTimeStretch, this, sample)) delete dialog;
}

void ASampleModeController::PitchShiftSample() {
  ASample* sample = GetCurrentObject();
  if (!IsEditableOrScratch(sample)) return;
  auto* dialog = new APitchShiftScreen();
  dialog->SetValueFieldId(-5);
  dialog->SetDeletesItself(true);
  // Closed, it deletes itself; one that could not be shown is still ours.
  if (!ShowPitchShiftScreen(dialog, kPitchShiftPrompt, &OnPitchShift, this, sample)) delete dialog;
}

void ASampleModeController::OnAmplify(int button, float value, void* target, void* argument) {
  // A dialog that outlives a load or the controller does nothing. Decibels are truncated to int
  // before conversion, so 3.7 dB becomes 3 dB. Changed sets only the preview gain; cancel and OK
  // put it back to 1 before anything else.
  ASampleModeController* self = Live(target);
  if (self == nullptr || argument != self->GetCurrentObject()) return;
  const auto gain = static_cast<float>(DecibelsToGain(static_cast<int>(value)));
  switch (button) {
    case ASampleOperationDialog::kChangedButton:
      // Play auditions the louder or softer sample before it is written.
      self->preview_->set_gain(gain);
      return;
    case ASampleOperationDialog::kCancelButton:
      self->preview_->set_gain(1.0f);
      return;
    case ASampleOperationDialog::kOkButton: {
      self->preview_->set_gain(1.0f);
      ASample* sample = self->GetCurrentObject();
      if (!self->IsEditableOrScratch(sample)) {
        self->ShowAlert(kReadOnlyText);
        return;
      }
      try {
        sample->Amplify(gain);
      } catch (const AFileException& error) {
        self->ShowAlert(std::string(ASample::kAmplifyFailedText) + error.what());
      }
      self->ReloadPreview(true);
      return;
    }
    default:
      return;
  }
}

void ASampleModeController::OnTimeStretch(int button, float value, void* target, void* argument) {
  // Only OK acts: the value is the time factor, and pitch stays 1.
  if (button == ASampleOperationDialog::kOkButton)
    Stretch(target, argument, value, 1.0f, ASample::kTimeStretchFailedText);
}

void ASampleModeController::OnPitchShift(int button, float value, void* target, void* argument) {
  // Only OK acts: semitones become a rate factor, and time stays 1. Both paths go through
  // TimeStretch.
  if (button == ASampleOperationDialog::kOkButton)
    Stretch(target, argument, 1.0f, SemitonesToRateFactor(value), ASample::kPitchShiftFailedText);
}

void ASampleModeController::Stretch(void* target, void* argument, float time, float pitch,
                                    const char* failurePrefix) {
  // The same guards as amplify, but a read-only sample shows kReadOnlyDialogText. The preview
  // re-reads the file after a failure too.
  ASampleModeController* self = Live(target);
  if (self == nullptr || argument != self->GetCurrentObject()) return;
  ASample* sample = self->GetCurrentObject();
  if (!self->IsEditableOrScratch(sample)) {
    self->ShowAlert(kReadOnlyDialogText);
    return;
  }
  try {
    sample->TimeStretch(time, pitch);
  } catch (const AFileException& error) {
    self->ShowAlert(std::string(failurePrefix) + error.what());
  }
  self->ReloadPreview(true);
}

void ASampleModeController::UndoEdit() {
  // A failed undo is only logged, never alerted, and the preview reloads regardless.
  if (ASample* sample = GetCurrentObject()) {
    try {
      sample->UndoLastEdit();
    } catch (const AFileException& error) {
      ALog::Err(error.what());
    }
  }
  ReloadPreview(true);
}

// ---------------------------------------------------------------------------------------------------
// Document flows

bool ASampleModeController::SaveSample() {
  ASample* sample = GetCurrentObject();
  if (sample == nullptr) return false;
  // A writable sample saves under its own flow. Any other sample is saved as a named copy.
  if (sample->IsWritable()) return SaveObject(sample, &OnSampleNamed, kNamePrompt);
  return DuplicateSample();
}

bool ASampleModeController::DuplicateSample() {
  ASample* sample = GetCurrentObject();
  if (sample == nullptr) return false;
  // True means the name prompt opened, not that anything was saved.
  ASample* copy = CopyObject(sample);
  if (copy == nullptr) return false;
  PromptObjectName(copy, &OnSampleNamed, kNamePromptTitle);
  return true;
}

void ASampleModeController::OnSampleNamed(const std::string& name, const std::string& group,
                                          const AFilesystem& location, void* controller, void* sample) {
  // A cancel drops the unsaved copy; a saved copy becomes the current sample.
  OnSaveName(name, group, location, controller, sample);
}

void ASampleModeController::RenameSample() {
  ASample* sample = GetCurrentObject();
  if (sample == nullptr) return;
  // The scratch sample is named through a copy: renaming it would take the template away.
  if (sample->IsWritable()) {
    // A writable sample is renamed in place through OnRenameName; any other sample goes through a
    // named copy.
    PromptObjectName(sample, &OnRenameName, kNamePromptTitle);
    return;
  }
  DuplicateSample();
}

void ASampleModeController::DeleteSample() {
  ASample* sample = GetCurrentObject();
  // Deleting is refused for a sample opened as a requested file, on the trim screen, or without a
  // screen. A read-only sample gets an alert instead. The question reads the prefix, the base name
  // and "?".
  if (sample == nullptr || !requestedFile_.GetPath().empty()) return;
  if (currentScreen_ == nullptr || currentScreen_ == static_cast<ASampleScreen*>(trimScreen_)) return;
  if (!sample->IsWritable()) {
    Alert(EditableObjectFlows::kCannotDelete);
    return;
  }
  ShowConfirmation(EditableObjectFlows::kDeletePrefix + sample->GetFile().GetBaseName() + "?",
                   EditableObjectFlows::kNo, EditableObjectFlows::kYes, &OnDeleteAnswer, this, sample);
}

void ASampleModeController::OnDeleteAnswer(bool answer, void* controller, void* sample) {
  ASampleModeController* self = Live(controller);
  // No, a controller that has gone, or a sample that is no longer current, ends here. The
  // long-operation broadcasts bracket the deletion.
  if (!answer || self == nullptr || sample != self->GetCurrentObject()) return;
  ANotificationCenter::Broadcast(kMessageLongOperationStarts);
  DiscardObject(true, controller, sample);
  ANotificationCenter::Broadcast(kMessageLongOperationEnded);
}

// ---------------------------------------------------------------------------------------------------
// Autochop

void ASampleModeController::Autochop() {
  ASample* sample = GetCurrentObject();
  if (sample == nullptr) return;
  const SoundCore::SamplePtr engineSample = sample->GetCurrentSample();
  if (!engineSample) return;
  // The chop data travels through every callback as their argument. Each path that ends deletes
  // it, and each screen that fails to show is deleted right here.
  auto* data = new AChopData(*engineSample);
  data->tag = -1;
  // A sample with unsaved changes must be saved under a name before chopping.
  if (ObjectIsDirty(sample)) {
    if (!ShowConfirmation(kAutochopSaveFirstText, "", EditableObjectFlows::kOk, &OnAutochopSaveAnswer, this,
                          data))
      delete data;
    return;
  }
  if (!ShowAutochopDialog(&OnAutochopDialogClosed, this, data)) delete data;
}

void ASampleModeController::OnAutochopSaveAnswer(bool answer, void* controller, void* data) {
  auto* chops = static_cast<AChopData*>(data);
  ASampleModeController* self = Live(controller);
  ASample* sample = self != nullptr ? self->GetCurrentObject() : nullptr;
  // Anything but OK, or a gone controller or sample, frees the chops. Otherwise the name screen
  // opens on the sample's file.
  if (!answer || sample == nullptr || chops == nullptr) {
    delete chops;
    return;
  }
  if (!ShowSaveScreen(nullptr, sample->GetFile(), &OnAutochopSampleNamed, self, chops, kNamePromptTitle))
    delete chops;
}

void ASampleModeController::OnAutochopSampleNamed(const std::string& name, const std::string& group,
                                                  const AFilesystem& location, void* controller, void* data) {
  auto* chops = static_cast<AChopData*>(data);
  ASampleModeController* self = Live(controller);
  ASample* sample = self != nullptr ? self->GetCurrentObject() : nullptr;
  // A null location means the name screen was cancelled.
  if (sample == nullptr || chops == nullptr || location.IsNull()) {
    delete chops;
    return;
  }
  const AHardwareFile previous = sample->GetFile();
  AHardwareFile target;
  bool exists = true;
  try {
    if (!EditableObjectFlows::IsAcceptableName(name) || !EditableObjectFlows::IsAcceptableGroup(group))
      throw AFileException("Not a name for a file: " + name);
    target = EditableObjectFlows::FormTargetFile(previous, name, group, location);
    exists = EditableObjectFlows::IsOnDisk(target);
  } catch (const AFileException& error) {
    ALog::Err(error.what());
    Alert(kAutochopSampleFailedText);
    delete chops;
    return;
  }
  // An existing name loops back through OnAutochopSaveAnswer, which opens the name screen again.
  if (exists) {
    // Nothing of that name is replaced unasked: after "OK" the name screen opens again.
    if (!ShowConfirmation(EditableObjectFlows::kNameExists, "", EditableObjectFlows::kOk,
                          &OnAutochopSaveAnswer, self, chops))
      delete chops;
    return;
  }
  // The sample takes the new file, then commits. A failed commit renames it back, so it keeps its
  // old file.
  sample->Rename(target);
  bool saved = false;
  try {
    saved = sample->CommitNewestVersion();
  } catch (const AFileException& error) {
    ALog::Err(error.what());
  }
  if (!saved) {
    sample->Rename(previous);
    Alert(kAutochopSampleFailedText);
    delete chops;
    return;
  }
  // The saved file joins the list, the backup is refreshed so later discards return to this saved
  // state, and the chops take the sample's engine sample before the dialog reopens.
  if (self->list_) self->list_->AddFile(sample->GetFile());
  try {
    sample->MakeBackup();
  } catch (const AFileException& error) {
    ALog::Err(error.what());
  }
  self->ReloadPreview(false);
  if (const SoundCore::SamplePtr engineSample = sample->GetCurrentSample()) chops->SetSample(*engineSample);
  if (!ShowAutochopDialog(&OnAutochopDialogClosed, self, chops)) delete chops;
}

void ASampleModeController::OnAutochopDialogClosed(bool accepted, void* target, AChopData* data) {
  // Anything but acceptance, or a gone controller or sample, frees the data. Otherwise the kit
  // name screen opens on the proposed kit file.
  ASampleModeController* self = Live(target);
  ASample* sample = self != nullptr ? self->GetCurrentObject() : nullptr;
  if (!accepted || sample == nullptr || data == nullptr) {
    delete data;
    return;
  }
  if (!ShowSaveScreen(nullptr, ProposedKitFile(*sample), &AutochopSaveComplete, self, data, kNamePromptTitle))
    delete data;
}

void ASampleModeController::AutochopSaveComplete(const std::string& name, const std::string& group,
                                                 const AFilesystem& location, void* controller, void* data) {
  // Missing data or controller is a calling error and throws before ownership is taken.
  if (data == nullptr) throw AImplementationException("AutochopSaveComplete callback needs autochop data.");
  if (controller == nullptr)
    throw AImplementationException(
        "AutochopSaveComplete callback needs a mode controller passed as object parameter.");
  // From here the unique_ptr owns the chops, so every return frees them.
  std::unique_ptr<AChopData> chops(static_cast<AChopData*>(data));
  ASampleModeController* self = Live(controller);
  ASample* sample = self != nullptr ? self->GetCurrentObject() : nullptr;
  if (location.IsNull() || sample == nullptr) return;
  AHardwareFileManager* files = AHardwareFileManager::Instance();
  if (files == nullptr) return;

  AHardwareFile target;
  bool exists = true;
  try {
    if (!EditableObjectFlows::IsAcceptableName(name) || !EditableObjectFlows::IsAcceptableGroup(group))
      throw AFileException("Not a name for a file: " + name);
    // The target is formed from a reference in the drumkits folder on the chosen location, and the
    // kit extension is forced on it.
    AHardwareFile reference(std::string(kAutochopKitFolder) + name + "." + ADrumkit::FileExtension(),
                            location);
    target = EditableObjectFlows::FormTargetFile(reference, name, group, location);
    target.SetExtension(ADrumkit::FileExtension());
    exists = EditableObjectFlows::IsOnDisk(target);
  } catch (const AFileException& error) {
    ALog::Err(error.what());
    Alert(kAutochopFailedText);
    return;
  }
  if (exists) {
    // The alert, then the kit's name screen again on the same chops.
    OnAutochopDialogClosed(true, controller, chops.release());
    Alert(EditableObjectFlows::kNameExists);
    return;
  }

  std::string reason;
  // The kit starts from the new-kit file, and a null kit throws. hold releases its reference on
  // every path through AReleaseReference.
  ADrumkit* kit = ADrumkit::Load(files->GetNewKitFile(), 0, nullptr, nullptr, nullptr, &reason);
  if (kit == nullptr) throw AAllocationException("Failed to allocate new drumkit for autochop result.");
  std::unique_ptr<ADrumkit, SoundCore::AReleaseReference> hold(kit);
  // The index of the last chop, or -1 without frames, in which case chopping is skipped.
  const int lastChop = static_cast<int>(chops->frames.size()) - 1;
  // Note 0's instrument gets the whole sample as layer 0. With 5 frames, lastChop is 4, and min(5,
  // kMaskedNotes - 1) is passed to ChopToLayers.
  SoundCore::InstrumentPtr instrument = kit->KitInstrumentForNote(0, true);
  auto layer = std::make_shared<SoundCore::InstrumentLayer>(chops->GetSample());
  layer->set_sample_file(chops->GetSample()->get_file());
  instrument->set_layer(layer, 0);
  if (lastChop >= 0)
    kit->ChopToLayers(0, 0, *chops, 0, 1, std::min(lastChop + 1, ADrumkit::kMaskedNotes - 1));
  // The kit is made writable and given its target file before Save writes it.
  kit->SetWritable(true);
  kit->SetFile(target);
  if (!kit->Save(&reason)) {
    // A kit that was not written is not put in the kit list.
    Alert(std::string(kAutochopFailedText) + (reason.empty() ? "" : "\n\n" + reason));
    return;
  }
  // Reached only after a successful save, so only a written kit joins the kit list.
  if (std::unique_ptr<AFileListView> kits = files->GetKitList()) kits->AddFile(kit->GetFile());
}
