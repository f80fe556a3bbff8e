// Export mode's name prompt and the hand-over to the finishing task.
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "core/ALog.h"
#include "core/AMessage.h"
#include "core/AMessageId.h"
#include "firmware/AFirmware.h"
#include "lcd/AConfirmationScreen.h"
#include "lcd/screens/ACategorizedSaveScreen.h"
#include "modes/sequencing/AEditableObjectFlows.h"
#include "modes/sequencing/AExportModeController.h"
#include "storage/AFileList.h"
#include "storage/AHardwareFileManager.h"

namespace {

// Deletes a take's file from disk and from the shared sample list; never throws.
void DeleteTake(const AHardwareFile& file) {
  if (file.GetPath().empty()) return;
  try {
    file.Delete();
    if (AHardwareFileManager* files = AHardwareFileManager::Instance()) {
      if (std::unique_ptr<AFileListView> list = files->GetSampleList()) list->RemoveFile(file);
    }
  } catch (const std::exception& e) {
    ALog::Err(std::string("Export: an unfinished take could not be deleted: ") + e.what());
  }
}

}  // namespace
// --- naming and finishing ------------------------------------------------------------------------

void AExportModeController::PromptForName(const AHardwareFile& initialFile) {
  naming_ = true;
  promptFile_ = initialFile;
  HandOver(promptAction_, promptToken_, &AExportModeController::ShowNamePage);
  AFirmware::Instance().PostEvent(
      AFirmwareEvent{kEventPassesDialogs, 0, AFirmwareEvent::ParamFromInt(promptToken_)});
}

void AExportModeController::ShowNamePage() {
  ShowSaveScreen(nullptr, promptFile_, &AExportModeController::OnNameChosen, this, nullptr, kNamePrompt);
}

void AExportModeController::OnNameChosen(const std::string& name, const std::string& category,
                                         const AFilesystem& location, void* target, void*) {
  // A controller that left in the meantime (a forced quit) is not reached.
  if (target == nullptr || !EditableObjectFlows::IsLiveController(target)) return;
  static_cast<AExportModeController*>(target)->NameChosen(name, category, location);
}

void AExportModeController::OnRetryName(bool, void* target, void*) {
  if (target == nullptr || !EditableObjectFlows::IsLiveController(target)) return;
  auto* self = static_cast<AExportModeController*>(target);
  self->PromptForName(self->promptFile_);
}

void AExportModeController::NameChosen(const std::string& name, const std::string& category,
                                       const AFilesystem& location) {
  if (!location.IsNull()) {
    // A name that cannot name a file, or any final file that exists already: asked again, nothing
    // written.
    const char* refusal = nullptr;
    if (!EditableObjectFlows::IsAcceptableName(name) || !EditableObjectFlows::IsAcceptableGroup(category)) {
      refusal = kBadNameText;
    } else {
      const int mode = exportMode_.load();
      const std::vector<AExportItem> items = GetItems();
      auto taken = [&](const AHardwareFile& temporary, const AExportItem* item) {
        const AHardwareFile final = FinalExportFile(ExportTakeLabel(name, mode, item), category, location);
        return final != temporary && final.Exists();
      };
      bool exists = false;
      if (mode == kExportMixdown || mode == kExportLive) {
        exists = taken(currentFile_, nullptr);
      } else {
        for (const AExportItem& item : items) exists = exists || taken(item.file, &item);
      }
      if (exists) refusal = kNameExistsText;
    }
    if (refusal != nullptr) {
      if (!ShowConfirmation(refusal, "", kOk, &AExportModeController::OnRetryName, this, nullptr))
        PromptForName(promptFile_);
      return;
    }
  }
  naming_ = false;
  StartFinishing(name, category, location);
}

void AExportModeController::StartFinishing(const std::string& name, const std::string& category,
                                           const AFilesystem& location) {
  ANotificationCenter::AddListener(kMessageExportTaskFinished, this);
  task_->GetFunctor() = AFinishExport(currentFile_, GetItems(), name, category, location, exportMode_.load());
  finishing_ = true;
  HandOver(finishedAction_, finishToken_, &AExportModeController::FinishingEnded);
  task_->Start();
  // The controller's own wait screen: it closes it itself before it tells of a failure, whose
  // alert would otherwise sit above it and take the closing event.
  waitScreen_.SetUp(kFinishingText, kEventExportFinished);
  waitScreen_.Show();
  AFirmware::BroadcastQueueDrained();
}

void AExportModeController::HandleMessage(const ANotification& notification) {
  switch (notification.messageId) {
    case kMessageBeat:
    case kMessageTransportPositionChanged:
      UpdateProgress();
      break;
    case kMessageExportTaskFinished: {
      const ACancelableTask* task = nullptr;
      if (notification.envelope.GetMessageKind() == kMessageKindTask)
        task = notification.envelope.GetMessageAs<ATaskMessage>().GetTask();
      // Only this controller's own task: its result is read once the hand-over arrives. Everything
      // else runs on the firmware thread.
      if (task != task_) break;
      AFirmware::Instance().PostEvent(
          AFirmwareEvent{kEventPassesDialogs, 0, AFirmwareEvent::ParamFromInt(finishToken_)});
      break;
    }
    default:
      break;
  }
}
void AExportModeController::FinishingEnded() {
  finishing_ = false;
  const AFinishExport& done = task_->GetFunctor();
  exportSucceeded_ = done.GetResult();
  currentFile_ = done.GetFile();
  std::string failures;
  for (const AFinishExport::Failure& failure : done.GetFailures()) {
    failures += "\n" + failure.target + " could not be saved.";
    if (!failure.temporary.empty()) failures += " The take is kept as " + failure.temporary + ".";
  }
  ClearItems();
  try {
    if (HasRequester()) requester_->RewindForExport();
  } catch (const std::exception& e) {
    // The wait screen closes and the controller leaves all the same.
    ALog::Err(std::string("Export: the document was not rewound: ") + e.what());
  }
  running_ = false;
  UpdateProgress();
  ANotificationCenter::RemoveListener(kMessageExportTaskFinished, this);
  waitScreen_.Close();
  AFirmware::Instance().PostEvent(AFirmwareEvent{kEventExportFinished});
  if (!failures.empty())
    ShowConfirmation("The export failed." + failures, "", kOk, nullptr, nullptr, nullptr);
  if (leaveWhenFinished_) Leave();
}

void AExportModeController::DeletePartialTakes() {
  const int mode = exportMode_.load();
  if (mode == kExportMixdown || mode == kExportLive) {
    DeleteTake(currentFile_);
  } else {
    for (const AExportItem& item : GetItems()) DeleteTake(item.file);
  }
  ClearItems();
  currentFile_ = AHardwareFile();
}
