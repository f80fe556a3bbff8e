// The export's finishing task: the takes get their final names (or are all deleted) on the task's
// own thread, and the shared sample list follows.
#include <exception>
#include <memory>
#include <utility>

#include "core/ALog.h"
#include "core/AMessageId.h"
#include "core/ANotificationCenter.h"
#include "modes/sequencing/AExportModeController.h"
#include "storage/AFileList.h"
#include "storage/AHardwareFileManager.h"

namespace {

// The dot is part of this constant, so FinalExportFile appends it directly after the label.
constexpr const char* kWavExtension = ".wav";

// A storage step that fails on this thread is told to the user later: nothing may escape the task.
template <typename Step>
bool Try(const char* what, Step step) {
  // Returns true only when the step ran without throwing. Any exception, standard or not, is
  // logged and turned into false.
  try {
    step();
    return true;
  } catch (const std::exception& e) {
    ALog::Err(std::string("Export: ") + what + ": " + e.what());
  } catch (...) {
    ALog::Err(std::string("Export: ") + what + ".");
  }
  return false;
}

void Forget(const AHardwareFile& file, AFileListView* list) {
  Try("a take could not be deleted", [&] {
    file.Delete();
    // The list entry is removed only when Delete did not throw; if it throws, the lambda stops and
    // the list is left as it was.
    if (list != nullptr) list->RemoveFile(file);
  });
}

}  // namespace

AHardwareFile FinalExportFile(const std::string& label, const std::string& category,
                              const AFilesystem& destination) {
  // Example: label "MixTrack3" gives kSamplesFolder + "MixTrack3.wav" on the destination, then
  // placed in the category's folder.
  return AHardwareFile(std::string(kSamplesFolder) + label + kWavExtension, destination)
      .WithCategory(category);
}

std::string ExportTakeLabel(const std::string& name, int exportMode, const AExportItem* item) {
  // Mixdown and Live, or a null item, keep the typed name as it is.
  if (item == nullptr || (exportMode != kExportTracks && exportMode != kExportPads)) return name;
  std::string label = name + "Track" + std::to_string(item->track);
  // Example: name "Mix", Pads mode, track 3, pad 5 gives "MixTrack3Pad5". With pad -1, or in
  // Tracks mode, it gives "MixTrack3".
  if (exportMode == kExportPads && item->pad != -1) label += "Pad" + std::to_string(item->pad);
  return label;
}

AExportModeController::AFinishExport::AFinishExport(const AHardwareFile& file, std::vector<AExportItem> items,
                                                    std::string name, std::string category,
                                                    const AFilesystem& destination, int exportMode)
    : items_(std::move(items)),
      file_(file),
      destination_(destination),
      name_(std::move(name)),
      category_(std::move(category)),
      exportMode_(exportMode) {}

bool AExportModeController::AFinishExport::PlaceTake(const AHardwareFile& temporary,
                                                     const AHardwareFile& target, AFileListView* list) {
  bool placed = false;
  // When the target is the temporary file itself, nothing is copied or deleted.
  if (target == temporary) {
    placed = true;
  } else {
    // If CopyTo throws, placed stays false. A missing temporary file fails without a copy being
    // tried.
    Try("a take could not be copied", [&] { placed = temporary.Exists() && temporary.CopyTo(target); });
    // The temporary file is deleted only after a successful copy; on failure it stays on disk, and
    // its name goes into the failure record.
    if (placed) Forget(temporary, list);
  }
  if (!placed) {
    failures_.push_back(
        Failure{target.GetFileName(), temporary.Exists() ? temporary.GetFileName() : std::string()});
    return false;
  }
  // A failed list update is logged but does not turn the placed take into a failure.
  if (list != nullptr) Try("the sample list could not be updated", [&] { list->AddFile(target); });
  return true;
}

void AExportModeController::AFinishExport::operator()(ACancelableTask* task) {
  result_ = false;
  // Both are reset, so running the same object again starts from a clean result.
  failures_.clear();
  Try("the start was not announced", [] { ANotificationCenter::Broadcast(kMessageLongOperationStarts); });
  std::unique_ptr<AFileListView> list;
  Try("the sample list could not be read", [&] {
    // The list stays null without a file manager. Every later use checks for null.
    if (AHardwareFileManager* files = AHardwareFileManager::Instance()) list = files->GetSampleList();
  });
  const bool wholeTakes = exportMode_ == kExportMixdown || exportMode_ == kExportLive;

  if (destination_.IsNull()) {
    // No storage chosen: every take goes.
    if (wholeTakes) {
      Forget(file_, list.get());
    } else {
      for (const AExportItem& item : items_) {
        // Cancelling stops the loop, so the remaining takes stay on disk.
        if (task != nullptr && task->IsCancelled()) break;
        Forget(item.file, list.get());
      }
    }
    file_ = AHardwareFile();
    result_ = false;
  } else if (wholeTakes) {
    const AHardwareFile target = FinalExportFile(name_, category_, destination_);
    result_ = PlaceTake(file_, target, list.get());
    // On failure, file_ keeps the temporary file, which stays on disk.
    if (result_) file_ = target;
  } else {
    AHardwareFile lastPlaced;
    for (const AExportItem& item : items_) {
      if (task != nullptr && task->IsCancelled()) break;
      const AHardwareFile target =
          FinalExportFile(ExportTakeLabel(name_, exportMode_, &item), category_, destination_);
      // A failed take clears lastPlaced, so file_ moves only when the last take handled was
      // placed.
      lastPlaced = PlaceTake(item.file, target, list.get()) ? target : AHardwareFile();
    }
    // A cancelled run with no failures so far still counts as a success.
    result_ = failures_.empty();
    // The last take under its final name: its temporary file is gone (Sample mode opens this one).
    if (!lastPlaced.GetPath().empty()) file_ = lastPlaced;
  }

  Try("the end was not announced", [] { ANotificationCenter::Broadcast(kMessageLongOperationEnded); });
  // The list is released inside Try, so an exception from its destructor cannot escape the task.
  Try("the sample list could not be released", [&] { list.reset(); });
}
