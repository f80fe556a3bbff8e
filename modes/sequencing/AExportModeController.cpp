// Export mode: the take loop, the mode's page, the name prompt and the hand-over to the finishing task.
#include "modes/sequencing/AExportModeController.h"

#include <tinyxml.h>

#include <cmath>
#include <exception>
#include <new>
#include <utility>

#include "core/AEventAction.h"
#include "core/ALedManager.h"
#include "core/ALog.h"
#include "core/AMessage.h"
#include "core/AMessageId.h"
#include "core/ATamboroException.h"
#include "firmware/AFirmware.h"
#include "firmware/AModeTable.h"
#include "firmware/ASystemSettings.h"
#include "documents/APattern.h"
#include "documents/ASong.h"
#include "engine/audio/CoreFacade.h"
#include "lcd/AConfirmationScreen.h"
#include "lcd/AModalDialog.h"
#include "lcd/screens/ACategorizedSaveScreen.h"
#include "modes/sequencing/AEditableObjectFlows.h"
#include "modes/sequencing/ASampleModeOpener.h"
#include "storage/AFileList.h"
#include "storage/AHardwareFileManager.h"

namespace {

constexpr const char* kModeNames[] = {"Mixdown", "Live", "Tracks", "Pads"};
constexpr int kModeCount = 4;
constexpr const char* kBits16 = "16";
constexpr const char* kBits24 = "24";
constexpr int kModeRow = 0;
constexpr int kBitDepthRow = 1;

// The gauge never moves back within a multi-take export: the last value shown, for the process.
std::mutex gProgressMutex;
float gLastShownProgress = 0.0f;

int SettingsBitDepth() {
  const ASystemSettings* settings = ASystemSettings::Instance();
  return settings != nullptr ? settings->GetExportBitDepth() : 16;
}

void SetLight(const char* name, bool lit) {
  if (ALedManager* leds = ALedManager::Instance()) leds->SetLed(name, lit, 0);
}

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

const char* GetExportModeName(int mode) {
  return mode >= 0 && mode < kModeCount ? kModeNames[mode] : kModeNames[kExportMixdown];
}

int ExportModeFromName(const std::string& name) {
  for (int mode = 0; mode < kModeCount; ++mode) {
    if (name == kModeNames[mode]) return mode;
  }
  return kExportMixdown;
}

// --- hand-overs to the firmware thread ---------------------------------------------------------

// Waits among the firmware's own actions (it must reach the controller also when the export page is
// off the stack, after an exit) for the event 79 with its token, then runs the controller's step.
class AExportModeController::AHandOver : public AEventAction {
 public:
  using Step = void (AExportModeController::*)();
  AHandOver(AExportModeController* controller, std::int32_t token, Step step, AHandOver*& pending)
      : AEventAction(kEventPassesDialogs),
        controller_(controller),
        token_(token),
        step_(step),
        pending_(pending) {}

 protected:
  bool Accepts(const AFirmwareEvent& event) override { return event.IntParam() == token_; }
  bool Perform(const AFirmwareEvent&) override {
    pending_ = nullptr;       // this action has left the list already
    (controller_->*step_)();  // may delete the controller
    return true;
  }

 private:
  AExportModeController* controller_;
  std::int32_t token_;
  Step step_;
  AHandOver*& pending_;
};

void AExportModeController::HandOver(AHandOver*& pending, std::int32_t token,
                                     void (AExportModeController::*step)()) {
  if (pending == nullptr) {
    pending = new AHandOver(this, token, step, pending);
    AFirmware::Instance().GetEventActions().Add(pending);
  }
}

// --- construction ---------------------------------------------------------------------------------

AExportModeController::AExportModeController(int requesterModeId, AModeController* requester)
    : AModeController(kModeExport, requester),
      task_(new AFinishTask(kMessageExportTaskFinished)),
      finishToken_(NextDialogEventToken()),
      promptToken_(NextDialogEventToken()),
      failureToken_(NextDialogEventToken()) {
  EditableObjectFlows::RegisterLiveController(this);
  TakeRequester(requesterModeId, requester);
}

AExportModeController::~AExportModeController() {
  EditableObjectFlows::UnregisterLiveController(this);
  ANotificationCenter::RemoveListenerEverywhere(this);
  if (APortTimeService* timer = APortTimeService::Instance()) timer->RemoveClient(this);
  // Cancels a finishing task that still runs and waits for its thread; its end notice may still
  // come on that thread while this waits, and only posts an event.
  task_->Release();
  for (AHandOver* pending : {finishedAction_, promptAction_}) {
    if (pending != nullptr) AFirmware::Instance().GetEventActions().Remove(pending);
  }
  waitScreen_.Close();
}

void AExportModeController::SetRequester(int modeId, AModeController* requester) {
  TakeRequester(modeId, requester);
}

void AExportModeController::TakeRequester(int modeId, AModeController* requester) {
  if (modeId != kModeSong && modeId != kModePattern) return;
  auto* exportable = dynamic_cast<AExportableModeController*>(requester);
  if (exportable == nullptr) return;
  bitDepth16_ = SettingsBitDepth() == 16;
  requesterModeId_ = modeId;
  requesterController_ = requester;
  requester_ = exportable;
  ANotificationCenter::AddListener(kMessageBeat, this);
  ANotificationCenter::AddListener(kMessageTransportPositionChanged, this);
  requester_->PrepareTracksForExport();
  CountItems();
  ClearItems();
}

// --- the requester's document ---------------------------------------------------------------------

AExportDocumentHost& AExportModeController::GetDocumentHost() {
  auto* host = dynamic_cast<AExportDocumentHost*>(requesterController_);
  if ((requesterModeId_ != kModeSong && requesterModeId_ != kModePattern) || host == nullptr)
    throw AImplementationException(kNoPatternController);
  return *host;
}

ATransportMedia* AExportModeController::GetMedia() {
  AExportDocumentHost& host = GetDocumentHost();
  if (ASong* song = host.GetExportSong()) return song;
  return host.GetExportPattern();
}

void AExportModeController::LoadDocument() {
  AExportDocumentHost& host = GetDocumentHost();
  host.LoadExportDocument();
  media_ = GetMedia();
}

bool AExportModeController::DocumentIsEmpty() {
  AExportDocumentHost& host = GetDocumentHost();
  if (ASong* song = host.GetExportSong()) return song->GetLengthTicks(false) == 0;
  APattern* pattern = host.GetExportPattern();
  return pattern == nullptr || !pattern->HasAnyNotes();
}

AHardwareFile AExportModeController::GetDocumentFile() {
  AExportDocumentHost& host = GetDocumentHost();
  if (ASong* song = host.GetExportSong()) return song->GetFile();
  if (APattern* pattern = host.GetExportPattern()) return pattern->GetFile();
  return AHardwareFile();
}

void AExportModeController::SetStopAtEnd(bool stop) {
  if (requester_ == nullptr) return;
  AExportDocumentHost& host = GetDocumentHost();
  if (ASong* song = host.GetExportSong()) song->SetStopAtEnd(stop);
  if (APattern* pattern = host.GetExportPattern()) pattern->SetStopAtEnd(stop);
}

void AExportModeController::SetTrackSolo(int track, bool soloed) {
  AExportDocumentHost& host = GetDocumentHost();
  if (ASong* song = host.GetExportSong()) {
    for (ASong::APatternEntry& entry : song->GetEntries()) entry.pattern.SetTrackSolo(track, soloed);
  } else if (APattern* pattern = host.GetExportPattern()) {
    pattern->SetTrackSolo(track, soloed);
  }
}

void AExportModeController::SetPadSolo(int track, int pad, bool soloed) {
  AExportDocumentHost& host = GetDocumentHost();
  if (ASong* song = host.GetExportSong()) {
    for (ASong::APatternEntry& entry : song->GetEntries()) entry.pattern.SetPadSolo(track, pad, soloed);
  } else if (APattern* pattern = host.GetExportPattern()) {
    pattern->SetPadSolo(track, pad, soloed);
  }
}

void AExportModeController::ClearPadSolos() {
  AExportDocumentHost& host = GetDocumentHost();
  if (ASong* song = host.GetExportSong()) {
    for (ASong::APatternEntry& entry : song->GetEntries()) entry.pattern.ClearPadSolos();
  } else if (APattern* pattern = host.GetExportPattern()) {
    pattern->ClearPadSolos();
  }
}

float AExportModeController::GetDocumentLengthFrames() {
  AExportDocumentHost& host = GetDocumentHost();
  if (ASong* song = host.GetExportSong()) return song->GetLengthFrames(false);
  if (APattern* pattern = host.GetExportPattern()) return pattern->GetLengthFrames(false);
  return 0.0f;
}

// --- activation and the page --------------------------------------------------------------------

void AExportModeController::Activate() {
  AModeController::Activate();
  LoadExportMode();
  AFirmware::Instance().PushScreen(&screen_, this);
  for (unsigned key : {0u, 1u}) {
    screen_.SetSoftKeyEnabled(true, key);
    screen_.SetSoftKeyLabelOnly(false, key);
  }
  screen_.SetSoftKeyLabel(kModeTitle, 0);
  screen_.SetSoftKeyLabel(kBitDepthTitle, 1);
  RefreshScreen();
  SelectPagePropertyAtIndex(kModeRow);
  UpdateProgress();
  if (requester_ != nullptr) LoadDocument();
  SetModeLed(kModeExport, true);
}

void AExportModeController::LoadExportMode() {
  int mode = kExportMixdown;
  if (AHardwareFileManager* files = AHardwareFileManager::Instance()) {
    const AHardwareFileManager::SettingsDocumentAccess access = files->AccessSettingsDocument();
    if (TiXmlDocument* document = access.Document()) {
      if (TiXmlElement* root = document->RootElement()) {
        const TiXmlElement* element = root->FirstChildElement(kSettingsElement);
        const TiXmlElement* stored = element != nullptr ? element->FirstChildElement(kModeElement) : nullptr;
        if (stored != nullptr && stored->GetText() != nullptr) mode = ExportModeFromName(stored->GetText());
      }
    }
  }
  exportMode_ = mode;
}

void AExportModeController::SaveExportMode() {
  AHardwareFileManager* files = AHardwareFileManager::Instance();
  if (files == nullptr) return;
  files->OpenSettingsDocument();
  TiXmlElement element(kSettingsElement);
  TiXmlElement mode(kModeElement);
  mode.InsertEndChild(TiXmlText(GetExportModeName(exportMode_.load())));
  element.InsertEndChild(mode);
  if (!files->SaveSettingsElement(element)) ALog::Out("Export: the export mode was not stored.");
}

void AExportModeController::RefreshScreen() {
  for (int row = 0; row <= 3; ++row) RefreshSoftKey(row);
  if (requester_ != nullptr) {
    const AHardwareFile file = GetDocumentFile();
    screen_.SetSourceName(file.GetBaseName());
    screen_.SetStorageLocation(file.GetFilesystem());
  }
}

void AExportModeController::RefreshSoftKey(int row) {
  switch (row) {
    case kModeRow:
      screen_.SetSoftKeyValueText(GetExportModeName(exportMode_.load()), 0);
      break;
    case kBitDepthRow:
      screen_.SetSoftKeyValueText(bitDepth16_ ? kBits16 : kBits24, 1);
      break;
    default:
      if (row < 0 || row > 3) return;
      screen_.SetSoftKeyEnabled(false, static_cast<unsigned>(row));
      screen_.SetSoftKeyLabelOnly(true, static_cast<unsigned>(row));
      screen_.SetSoftKeyLabel("", static_cast<unsigned>(row));
      screen_.SetSoftKeyValueText("", static_cast<unsigned>(row));
      break;
  }
}

void AExportModeController::Paint(ALcdCanvas& canvas) {
  if (IsActive()) screen_.Paint(canvas);
}

void AExportModeController::SelectPagePropertyAtIndex(int index) {
  if (index != kModeRow && index != kBitDepthRow) return;
  screen_.SelectField(index);
  selectedRow_ = index;
}

bool AExportModeController::ApplyDataWheel(DataInfo* info, bool, bool) {
  if (selectedRow_ == kModeRow) {
    // The takes made so far follow the mode they were started in: a change now would leave them
    // unnamed on disk.
    if (running_.load() || naming_ || finishing_) return true;
    const bool backward = info != nullptr && std::trunc(info->delta) == -1.0f;
    const int mode = (exportMode_.load() + (backward ? kModeCount - 1 : 1)) % kModeCount;
    exportMode_ = mode;
    RefreshSoftKey(kModeRow);
    return true;
  }
  if (selectedRow_ == kBitDepthRow) {
    SetBitDepth16(!bitDepth16_);
    return true;
  }
  return false;
}

void AExportModeController::SetBitDepth16(bool bits16) {
  bitDepth16_ = bits16;
  if (ASystemSettings* settings = ASystemSettings::Instance()) settings->SetExportBitDepth(bits16 ? 16 : 24);
  RefreshSoftKey(kBitDepthRow);
}

// --- events --------------------------------------------------------------------------------------

bool AExportModeController::HandleControlEvent(const AFirmwareEvent& event) {
  switch (event.type) {
    case kEventSoftKey:
      SelectPagePropertyAtIndex(event.IntParam());
      return true;
    case kEventCursorPosition:
    case kEventCursorStep:
      return HandleCursorEvent(event);
    case kEventDataWheelPosition:
    case kEventDataWheelStep:
      return HandleDataWheelEvent(event);
    case kEventRecord:
      ToggleArmed();
      return true;
    case kEventMmcRecordStrobe:
      if (!armed_) ToggleArmed();
      return true;
    case kEventMmcRecordExit:
      if (armed_) ToggleArmed();
      return true;
    case kEventPlay:
      return HandlePlay();
    case kEventStop:
      return HandleStop();
    case kEventKeyPress:
      // Space stops a take as the Stop key does, whatever the engine's driver says meanwhile.
      return running_.load() && IsPlayOrStopKey(event.IntParam()) && HandleStop();
    case kEventPassesDialogs:
      // The timer thread saw the writer fail; the engine's alert above this page says why.
      if (event.IntParam() != failureToken_) return false;
      // Not a take started again since, which runs well.
      if (running_.load() && ExportFailed()) AbandonExport();
      return true;
    case kEventBackToStart:
    case kEventBackOneBeat:
    case kEventForwardOneBeat:
      return !(exportMode_.load() == kExportLive || !armed_);
    case kEventTransportReachedEnd:
      if (!running_.load() || naming_ || finishing_) return false;
      HandleDocumentEnd();
      return true;
    case kEventEdit:
      return true;
    case kEventAudition:
      if (requester_ != nullptr) requester_->RestoreTracksAfterExport();
      ReturnToRequester();
      return true;
    case kEventSampleButton:
      // Only the quick Sample opens the finished export here; the plain one changes mode as ever.
      if ((event.flags & AFirmwareEventFlags::kQuick) == 0) return false;
      if (exportSucceeded_ && !currentFile_.GetPath().empty()) OpenSampleMode(currentFile_, this);
      return true;
    default:
      return false;
  }
}

void AExportModeController::ToggleArmed() {
  if (requester_ == nullptr) return;
  LoadDocument();
  if (DocumentIsEmpty()) {
    ShowConfirmation(kEmptyText, "", kOk, nullptr, nullptr, nullptr);
    return;
  }
  if (running_.load()) return;
  armed_ = !armed_;
  SetLight(kRecordLed, armed_);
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

bool AExportModeController::HandleRealtimeControlEvent(const AFirmwareEvent& event) {
  if (event.type != kEventStop || !running_.load()) return false;
  AFirmware::Instance().PostEvent(AFirmwareEvent{kEventStop});
  return true;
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

void AExportModeController::ReturnToRequester() {
  RequestClose(0);
  ANotificationCenter::Broadcast(kMessageModeChanged);
}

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

bool AExportModeController::HasRequester() {
  // A parent that closed while this controller kept its mode (a name asked, a task finishing) has
  // cut the link and may be gone: its document is not touched any more.
  if (GetParent() == nullptr) {
    requester_ = nullptr;
    requesterController_ = nullptr;
    media_ = nullptr;
  }
  return requester_ != nullptr;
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

// --- items and progress --------------------------------------------------------------------------

void AExportModeController::AppendItem(const AExportItem& item) {
  const std::lock_guard<std::mutex> lock(itemsMutex_);
  items_.push_back(item);
  itemCount_ = static_cast<int>(items_.size());
}

void AExportModeController::ClearItems() {
  const std::lock_guard<std::mutex> lock(itemsMutex_);
  items_.clear();
  itemCount_ = 0;
}

std::vector<AExportItem> AExportModeController::GetItems() const {
  const std::lock_guard<std::mutex> lock(itemsMutex_);
  return items_;
}

float AExportModeController::ComputeProgress() {
  float r = 0.0f;
  if (ATransportMedia* media = media_.load()) {
    const int length = media->GetLengthTicks(true);
    if (length > 0) r = static_cast<float>(media->GetPositionTicks()) / static_cast<float>(length);
  }
  const int mode = exportMode_.load();
  if (mode == kExportTracks || mode == kExportPads) {
    const int total = itemTotal_.load();
    r = total > 0 ? (static_cast<float>(itemCount_.load()) + r - 1.0f) / static_cast<float>(total) : 0.0f;
  }
  if (!(r >= 0.0f)) r = 0.0f;  // also NaN
  return r > 1.0f ? 1.0f : r;
}

float AExportModeController::GetLastShownProgress() {
  const std::lock_guard<std::mutex> lock(gProgressMutex);
  return gLastShownProgress;
}

void AExportModeController::UpdateProgress() {
  const std::lock_guard<std::mutex> lock(gProgressMutex);
  float p = ComputeProgress();
  AExportItem last;
  bool hasItems = false;
  {
    const std::lock_guard<std::mutex> itemsLock(itemsMutex_);
    hasItems = !items_.empty();
    if (hasItems) last = items_.back();
  }
  if (gLastShownProgress > p && hasItems) p = gLastShownProgress;
  gLastShownProgress = p;
  screen_.SetProgress(p);
  std::string text;
  if ((p > 0.0f || running_.load()) && p < 1.0f) {
    text = "Exporting";
    const int mode = exportMode_.load();
    if ((mode == kExportTracks || mode == kExportPads) && hasItems) {
      text += " Track " + std::to_string(last.track);
      if (mode == kExportPads && last.pad != -1) text += ", Pad " + std::to_string(last.pad);
    }
  }
  screen_.SetItemText(text);
}

// --- leaving ---------------------------------------------------------------------------------------

bool AExportModeController::Exit(int force) {
  SetModeLed(kModeExport, false);
  SaveExportMode();
  AFirmware::Instance().RemoveScreen(&screen_);
  if (running_.load() || naming_ || finishing_) {
    const bool writing = running_.load() && !naming_ && !finishing_;
    // A take the engine could not write has nothing to be named: the controller leaves at once.
    const bool written = !writing || StopTake();
    if (writing) SetRunning(false);
    if (requester_ != nullptr) requester_->RestoreTracksAfterExport();
    if (!force && written) {
      // The takes are asked a name for (or are being named already); the controller leaves when
      // the finishing task is done. Its page is gone, and its parent may go before it: no progress
      // is read from the document any more.
      leaveWhenFinished_ = true;
      ANotificationCenter::RemoveListener(kMessageBeat, this);
      ANotificationCenter::RemoveListener(kMessageTransportPositionChanged, this);
      media_ = nullptr;
      if (writing) {
        const int mode = exportMode_.load();
        PromptForName(mode == kExportMixdown || mode == kExportLive ? currentFile_ : MakeInitialFile());
      }
      return false;
    }
    if (writing) DeletePartialTakes();
  }
  Leave();
  return true;
}

void AExportModeController::Leave() {
  SetLight(kRecordLed, false);
  try {
    if (HasRequester()) SetStopAtEnd(false);
  } catch (const std::exception& e) {
    ALog::Err(std::string("Export: ") + e.what());
  }
  AModeController::Leave();
}

// --- registration ----------------------------------------------------------------------------------

void RegisterExportMode() {
  AModeTable::RegisterFactory(kModeExport, [](const AModeRequest& request) -> AModeController* {
    AModeController* parent = request.parent;
    const int requesterModeId = parent != nullptr ? parent->GetModeId() : kModeNone;
    return new AExportModeController(requesterModeId, parent);
  });
}
