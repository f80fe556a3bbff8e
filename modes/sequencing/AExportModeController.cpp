// Export mode: construction, the requester's document, the events, leaving and registration. The page
// is in AExportModePage.cpp, the take loop in AExportModeTakes.cpp, the name prompt and the hand-over
// to the finishing task in AExportModeNaming.cpp.
#include "modes/sequencing/AExportModeController.h"

#include <exception>
#include <new>
#include <utility>

#include "core/AEventAction.h"
#include "core/ALedManager.h"
#include "core/ALog.h"
#include "core/AMessageId.h"
#include "core/ATamboroException.h"
#include "documents/APattern.h"
#include "documents/ASong.h"
#include "firmware/AFirmware.h"
#include "firmware/AModeTable.h"
#include "lcd/AConfirmationScreen.h"
#include "lcd/AModalDialog.h"
#include "modes/sequencing/AEditableObjectFlows.h"
#include "modes/sequencing/ASampleModeOpener.h"
#include "storage/AHardwareFileManager.h"

namespace {

void SetLight(const char* name, bool lit) {
  if (ALedManager* leds = ALedManager::Instance()) leds->SetLed(name, lit, 0);
}

}  // namespace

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

bool AExportModeController::HandleRealtimeControlEvent(const AFirmwareEvent& event) {
  if (event.type != kEventStop || !running_.load()) return false;
  AFirmware::Instance().PostEvent(AFirmwareEvent{kEventStop});
  return true;
}

void AExportModeController::ReturnToRequester() {
  RequestClose(0);
  ANotificationCenter::Broadcast(kMessageModeChanged);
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
