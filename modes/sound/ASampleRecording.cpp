// Sample mode's recording: arming, takes through the engine's live recording, thru, the 33 ms
// record tick, and leaving the mode with a take still running.
#include <mutex>

#include "core/ALog.h"
#include "core/ATamboroException.h"
#include "core/AUtilities.h"
#include "firmware/AFirmware.h"
#include "firmware/AModeTable.h"
#include "documents/ASampleSettings.h"
#include "engine/audio/CoreFacade.h"
#include "lcd/AConfirmationScreen.h"
#include "lcd/screens/ASampleScreens.h"
#include "modes/sequencing/AEditableObjectFlows.h"
#include "modes/sound/ASampleModeController.h"
#include "modes/sound/ASampleModeInternal.h"
#include "storage/AHardwareFileManager.h"

namespace {

constexpr const char* kTakeFailedText = "The recording could not start.\n\n";

}  // namespace

using namespace SampleModeInternal;

// Enters editing on the record screen and turns thru on if it was off; thruTurnedOn_ remembers
// that this mode turned it on, so that Disarm, EndTake and Leave switch off only the thru they
// started.
void ASampleModeController::ShowRecordScreen() {
  SetEditing(true);
  ShowSampleScreen(kRecordScreen);
  if (!AFirmware::Instance().IsThruOn()) {
    SwitchThru(true);
    // The flag is read back instead of set to true because SwitchThru logs and swallows an engine
    // failure, so it is true only when thru really came on.
    thruTurnedOn_ = AFirmware::Instance().IsThruOn();
  }
  SelectPagePropertyAtIndex(kNameRowAgain);
  if (CurrentPageSet() != nullptr && CurrentPageSet()->GetPageCount() > 0) RefreshSoftKeys(0);
  RefreshSampleScreen();
}

// ToggleThru flips the state instead of setting it, so the early return keeps a call that asks for
// the current state from reversing it; an engine error is only logged and leaves thru as it was.
void ASampleModeController::SwitchThru(bool on) {
  AFirmware& firmware = AFirmware::Instance();
  if (firmware.IsThruOn() == on) return;
  try {
    firmware.ToggleThru();
  } catch (const AEngineException& error) {
    ALog::Err(error.what());
  }
}

// Does nothing when not armed, so the light and thru are left alone.
void ASampleModeController::Disarm() {
  if (!armed_) return;
  armed_ = false;
  // A take that goes on keeps hearing the input until Stop ends it.
  if (thruTurnedOn_ && !recording_) {
    SwitchThru(false);
    thruTurnedOn_ = false;
  }
  SetLight("Record", false);
}

// Record acts only while the record screen is current and is taken (returns true) everywhere else
// too. Each press moves one step: a running take stops, an armed state is disarmed, otherwise the
// mode arms and turns on thru.
bool ASampleModeController::HandleRecordButton() {
  if (currentScreen_ == nullptr || currentScreen_ != static_cast<ASampleScreen*>(recordScreen_)) return true;
  if (recording_) {
    HandleStop();
    return true;
  }
  if (armed_) {
    Disarm();
    return true;
  }
  armed_ = true;
  if (!AFirmware::Instance().IsThruOn()) {
    SwitchThru(true);
    thruTurnedOn_ = AFirmware::Instance().IsThruOn();
  }
  SetLight("Record", true);
  return true;
}

// Without a preview the event is not taken. While armed and idle, Play starts a take instead of
// sounding the preview.
bool ASampleModeController::HandlePlay() {
  if (!preview_) return false;
  if (armed_ && !recording_) {
    StartTake();
    // The light follows recording_, so it stays off when StartTake gave up before the take began.
    SetLight("Play", recording_);
    return true;
  }
  SoundCore::InstrumentPtr preview = preview_;
  try {
    Core::NoteOn(preview, 1.0f, 0.0f, -1, 0, nullptr);
  } catch (const AEngineException& error) {
    ALog::Err(error.what());
  } catch (const std::bad_alloc&) {
    ALog::Err("The preview note could not be played: no note left.");
  }
  SetLight("Play", recording_);
  return true;
}

// Outside a take, Stop silences the sounding notes, such as the preview; during a take it ends the
// take.
void ASampleModeController::HandleStop() {
  SetLight("Play", false);
  if (!recording_) {
    try {
      Core::StopAllNotes();
    } catch (const AEngineException& error) {
      ALog::Err(error.what());
    }
    return;
  }
  EndTake();
}

// The undo copy and the temp file made from the empty sample file come first. If either fails, a
// confirmation is shown and recording_ stays false, so nothing is armed as running.
void ASampleModeController::StartTake() {
  ASample* sample = GetCurrentObject();
  AHardwareFileManager* files = AHardwareFileManager::Instance();
  if (sample == nullptr || files == nullptr) return;
  try {
    sample->SaveUndoCopy();
    recordingDestination_ = files->GetTempRecordingFile();
    if (!files->GetEmptySampleFile().CopyTo(recordingDestination_))
      throw AFileException("Could not prepare " + recordingDestination_.GetPath());
  } catch (const ATamboroException& error) {
    // Without its undo copy and file a take could not be undone or read back: none starts.
    ShowConfirmation(std::string(kTakeFailedText) + error.what(), "", EditableObjectFlows::kOk, nullptr,
                     nullptr, nullptr);
    return;
  }
  // recording_ is set before the engine calls, so a take whose engine start only logged an error
  // is still ended by Stop through EndTake.
  recording_ = true;
  {
    // recordingRunning_ is guarded because OnTimer reads it on the timer thread.
    std::lock_guard<std::mutex> lock(recordingLock_);
    recordingRunning_ = true;
  }
  const ASampleSettings& settings = ASampleSettings::Current();
  try {
    Core::StartExport(recordingDestination_.GetFullPath(), 0, true, settings.GetRecordConfiguration(),
                      settings.GetSamplingBitDepth());
    Core::Play(false);
    Core::StartExportWriting();
  } catch (const ATamboroException& error) {
    ALog::Err(error.what());
  }
}

// status starts as Failed, so an exception anywhere in the engine steps leaves the sample
// unchanged.
void ASampleModeController::EndTake() {
  recording_ = false;
  armed_ = false;
  SoundCore::ExportStatus status = SoundCore::ExportStatus::Failed;
  try {
    Core::Stop();
    if (thruTurnedOn_) {
      SwitchThru(false);
      thruTurnedOn_ = false;
    }
    SetLight("Record", false);
    Core::StopExport();
    status = Core::GetExportStatus();
  } catch (const ATamboroException& error) {
    ALog::Err(error.what());
  }
  {
    std::lock_guard<std::mutex> lock(recordingLock_);
    // After this, OnTimer no longer asks the engine for progress and shows -1.
    recordingRunning_ = false;
  }
  // Set again outside the try because an exception may skip the earlier call.
  SetLight("Record", false);
  ASample* sample = GetCurrentObject();
  // A take the engine could not record (it said so) leaves the sample as it was.
  if (sample != nullptr && status != SoundCore::ExportStatus::Failed) {
    try {
      sample->SetNewVersionFromFile(ASampleFile(recordingDestination_));
    } catch (const AFileException& error) {
      ALog::Err(error.what());
    }
  }
  ReloadPreview(true);
}

// Runs on the timer thread and touches only atomics and lock-guarded state; the firmware thread
// draws the stored values in ApplyRecordTick.
void ASampleModeController::OnTimer(double) {
  if (!onRecordScreen_.load()) return;
  try {
    levelL_.store(Core::GetLevelL());
    levelR_.store(Core::GetLevelR());
    peakL_.store(Core::GetPeakLevelL());
    peakR_.store(Core::GetPeakLevelR());
  } catch (const AEngineException&) {
    return;  // no engine: nothing to show
  }
  {
    std::lock_guard<std::mutex> lock(recordingLock_);
    // The progress is read under the lock EndTake uses to clear recordingRunning_; -1 tells
    // ApplyRecordTick to leave the length text alone.
    shownProgress_.store(recordingRunning_ ? Core::GetExportProgress() : -1);
  }
  // The page is changed on the firmware thread, where it is drawn from (event 74).
  AFirmware::Instance().PostEvent(AFirmwareEvent{kEventRefresh});
}

// Runs on the firmware thread and draws only while the record screen is current and in editing.
void ASampleModeController::ApplyRecordTick() {
  if (currentScreen_ == nullptr || currentScreen_ != static_cast<ASampleScreen*>(recordScreen_) ||
      !IsEditing())
    return;
  recordScreen_->SetMeterLevels(levelL_.load(), levelR_.load(), peakL_.load(), peakR_.load());
  const long progress = shownProgress_.load();
  if (recording_ && progress >= 0)
    recordScreen_->SetLengthText(FormatSampleTime(progress, static_cast<int>(tickRate_.load())));
}

bool ASampleModeController::Exit(int force) {
  // A take still running is ended as Stop ends it: it becomes the newest version, and the save
  // question follows.
  if (recording_) {
    SetLight("Play", false);
    EndTake();
  }
  // After EndTake armed_ is already false, so this Disarm returns at once; it matters only for an
  // armed mode with no take.
  Disarm();
  return AEditableObjectController<ASample>::Exit(force);
}

// Stops the timer before clearing onRecordScreen_, then turns off thru only if this mode turned it
// on.
void ASampleModeController::Leave() {
  SetModeLed(kModeSample, false);
  LeaveTimerService();
  onRecordScreen_.store(false);
  if (thruTurnedOn_) {
    SwitchThru(false);
    thruTurnedOn_ = false;
  }
  if (currentScreen_ != nullptr) AFirmware::Instance().RemoveScreen(currentScreen_);
  AEditableObjectController<ASample>::Leave();
}
