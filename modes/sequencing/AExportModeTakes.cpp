// Export mode's take loop: the takes one after the other, their ends, a stop, and the watch on the
// engine's writer while a take runs.
#include <string>

#include "core/ALog.h"
#include "engine/audio/CoreFacade.h"
#include "firmware/AFirmware.h"
#include "firmware/ASystemSettings.h"
#include "modes/sequencing/AExportModeController.h"
#include "storage/AHardwareFileManager.h"

int AExportModeController::SettingsBitDepth() {
  const ASystemSettings* settings = ASystemSettings::Instance();
  return settings != nullptr ? settings->GetExportBitDepth() : 16;
}

void AExportModeController::CountItems() {
  int total = 0;
  const int mode = exportMode_.load();
  if (mode == kExportMixdown || mode == kExportLive) {
    total = 1;
  } else if (requester_ != nullptr) {
    for (int track = 0; track < kTracks; ++track) {
      if (!requester_->TrackHasData(track)) continue;
      if (mode == kExportPads && requester_->TrackHasDrumKit(track)) {
        for (int pad = 0; pad < kPadsPerTrack; ++pad) {
          if (requester_->PadHasData(track, pad)) ++total;
        }
      } else {
        ++total;
      }
    }
  }
  itemTotal_ = total;
}

bool AExportModeController::HandlePlay() {
  if (running_.load() && armed_ && !naming_ && !finishing_) {
    // The export starts again: what the interrupted one wrote is partial.
    StopTake();
    DeletePartialTakes();
    SetRunning(false);
  }
  if (naming_ || finishing_) return armed_;
  currentTrack_ = 0;
  currentPad_ = 0;
  ClearItems();
  CountItems();
  return StartNextItem();
}

bool AExportModeController::StartNextItem() {
  if (!armed_ || requester_ == nullptr) {
    if (requester_ != nullptr) SetStopAtEnd(false);
    return false;
  }
  StartItem();
  return true;
}

void AExportModeController::StartItem() {
  const int mode = exportMode_.load();
  const std::string name = GetDocumentFile().GetBaseName();
  AHardwareFileManager* files = AHardwareFileManager::Instance();
  if (files == nullptr) throw AFileException::MissingPack("User", AFilesystem::kUserId);

  if (mode == kExportMixdown || mode == kExportLive) {
    currentFile_ = files->GetExportFile(name);
  } else {
    while (currentTrack_ < kTracks && !requester_->TrackHasData(currentTrack_)) ++currentTrack_;
    if (currentTrack_ >= kTracks) {
      AdvanceItem();
      return;
    }
    for (int track = 0; track < kTracks; ++track) SetTrackSolo(track, false);
    SetTrackSolo(currentTrack_, true);
    std::string label = name + "Track" + std::to_string(currentTrack_ + 1);
    int pad = -1;
    const bool byPad = mode == kExportPads && requester_->TrackHasDrumKit(currentTrack_);
    if (byPad) {
      while (currentPad_ < kPadsPerTrack && !requester_->PadHasData(currentTrack_, currentPad_))
        ++currentPad_;
      if (currentPad_ >= kPadsPerTrack) {
        AdvanceItem();
        return;
      }
      ClearPadSolos();
      SetPadSolo(currentTrack_, currentPad_, true);
      label += "Pad" + std::to_string(currentPad_);
      pad = currentPad_;
    }
    currentFile_ = files->GetExportFile(label);
    AppendItem(AExportItem{currentFile_, currentTrack_ + 1, pad});
    if (mode == kExportPads && !byPad) {
      // Taken whole: the next AdvanceItem brings the pad search of the next track to pad 0.
      ++currentTrack_;
      currentPad_ = -1;
    }
  }

  exportSucceeded_ = false;
  if (mode != kExportLive) requester_->RewindForExport();
  Core::StartExport(currentFile_.GetFullPath(), static_cast<int>(GetDocumentLengthFrames()),
                    mode == kExportLive, 0, SettingsBitDepth());
  SetRunning(true);
  if (ExportFailed()) {
    // The file could not be made (or there is no sound card to record from): nothing plays.
    AbandonExport();
    return;
  }
  GetDocumentHost().PlayForExport();
  SetStopAtEnd(mode != kExportLive);
  Core::StartExportWriting();
  UpdateProgress();
}

void AExportModeController::HandleDocumentEnd() {
  // The transport has ended the engine's export: a take that could not be saved ends the export.
  if (ExportFailed()) {
    AbandonExport();
    return;
  }
  requester_->RestoreTracksAfterExport();
  const int mode = exportMode_.load();
  if (mode == kExportMixdown || mode == kExportLive) {
    SetRunning(false);
    PromptForName(currentFile_);
  } else {
    AdvanceItem();
  }
}

void AExportModeController::AdvanceItem() {
  const int mode = exportMode_.load();
  if (mode != kExportTracks && currentPad_ < kPadsPerTrack && mode == kExportPads) ++currentPad_;
  if (mode == kExportTracks || currentPad_ >= kPadsPerTrack) {
    ++currentTrack_;
    currentPad_ = 0;
  }
  if (currentTrack_ < kTracks) {
    StartNextItem();
    return;
  }
  SetRunning(false);
  UpdateProgress();
  PromptForName(MakeInitialFile());
}

AHardwareFile AExportModeController::MakeInitialFile() {
  const std::string base = requester_->GetExportObjectFile().GetBaseName();
  AHardwareFileManager* files = AHardwareFileManager::Instance();
  if (files == nullptr) return AHardwareFile();
  // The category's file is formed, not moved: the export file does not exist yet.
  return files->GetExportFile(base).WithCategory(base);
}

bool AExportModeController::HandleStop() {
  if (!running_.load() || !armed_ || naming_ || finishing_) return false;
  if (exportMode_.load() != kExportLive) return true;
  const bool written = StopTake();
  SetRunning(false);
  if (written) {
    PromptForName(currentFile_);
  } else {
    AbandonExport();
  }
  return true;
}

void AExportModeController::StopRequester() {
  if (requester_ != nullptr) GetDocumentHost().StopForExport();
}

bool AExportModeController::ExportFailed() {
  return Core::GetExportStatus() == SoundCore::ExportStatus::Failed;
}

bool AExportModeController::StopTake() {
  // A render whose writer gave up runs no block that could end the playback the requester waits
  // for: the engine's export ends first.
  if (ExportFailed()) Core::StopExport();
  StopRequester();
  Core::StopExport();
  return !ExportFailed();
}

void AExportModeController::AbandonExport() {
  if (running_.load()) {
    SetRunning(false);
    StopTake();
  }
  if (HasRequester()) {
    requester_->RestoreTracksAfterExport();
    SetStopAtEnd(false);
  }
  DeletePartialTakes();
  try {
    if (HasRequester()) requester_->RewindForExport();
  } catch (const std::exception& e) {
    ALog::Err(std::string("Export: the document was not rewound: ") + e.what());
  }
  UpdateProgress();
}

void AExportModeController::SetRunning(bool running) {
  if (running) failurePosted_ = false;
  running_ = running;
  APortTimeService* timer = APortTimeService::Instance();
  if (timer == nullptr) return;
  if (!running) {
    timer->RemoveClient(this);
    return;
  }
  try {
    timer->AddClient(this, kFailureWatchMs);
  } catch (const std::exception& e) {
    // The take still ends at its stop or the document's end, where a failure is seen as well.
    ALog::Err(std::string("Export: the writer is not watched: ") + e.what());
  }
}

void AExportModeController::OnTimer(double) {
  if (!running_.load() || !ExportFailed() || failurePosted_.exchange(true)) return;
  AFirmware::Instance().PostEvent(
      AFirmwareEvent{kEventPassesDialogs, 0, AFirmwareEvent::ParamFromInt(failureToken_)});
}
