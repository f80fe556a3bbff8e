// Pattern mode: the transport, the notifications, the pad lights, the child modes it hosts and the
// pattern's own document flows.
#include <array>
#include <cmath>

#include "core/AActiveTransport.h"
#include "core/AFirmwareEventSink.h"
#include "core/ALedManager.h"
#include "core/AMessage.h"
#include "core/AMessageId.h"
#include "core/AMidiOutput.h"
#include "firmware/AMidiClockMaster.h"
#include "firmware/AModeTable.h"
#include "firmware/ASystemSettings.h"
#include "documents/ABeatClock.h"
#include "documents/ADrumkit.h"
#include "documents/ANoteEvent.h"
#include "engine/audio/ANoteMessage.h"
#include "engine/audio/CoreFacade.h"
#include "lcd/AConfirmationScreen.h"
#include "lcd/AScreenManager.h"
#include "modes/sequencing/ABrowseModeController.h"
#include "modes/sequencing/AKitChildLink.h"
#include "modes/sequencing/APatternChildHosting.h"
#include "modes/sequencing/APatternModeController.h"
#include "modes/sequencing/APatternNoteMath.h"
#include "modes/sequencing/APatternRowMap.h"

// ---------------------------------------------------------------------------------------------------
// Transport

void APatternModeController::Play() {
  // A press while playing changes nothing, so tempo factor, hold and take setup happen only on a
  // start from stop.
  if (transport_.IsPlaying()) return;
  if (ALedManager* leds = ALedManager::Instance()) leds->SetLedBlinking("Play", true);
  transport_.SetTempoFactor(1.0f);
  transport_.SetHold(false);
  if (APattern* pattern = Pattern()) pattern->PublishTempo();
  // A replace take starts only when record is armed and the pattern's record mode at index 0 is 0.
  if (transport_.IsRecordArmed() && Pattern() != nullptr && Pattern()->GetRecordMode(0) == 0)
    StartReplaceTake();
  // ForceLoad runs before the track loop, and the loop reads the pattern that ForceLoad leaves
  // current.
  ForceLoad();
  if (APattern* pattern = Pattern()) {
    const int tick = transport_.GetTickPosition();
    // Each of the kTrackCount tracks is sent the pitch bend the pattern holds for it at the
    // current tick, so bends match the position before playback begins.
    for (int track = 0; track < kTrackCount; ++track) {
      const APatternControlEvent record(APatternControlEvent::kPitchBend,
                                        pattern->GetTrackControllerValueAt(track, tick), -1);
      Core::SendControlEvent(record, track);
    }
  }
  const ASystemSettings* settings = ASystemSettings::Instance();
  // When slaved to MIDI clock and not running as a plug-in, the state above is prepared and the
  // Play light blinks, but StartTransport is not called here.
  if (settings != nullptr && settings->GetSlaveToMidiClock() != 0 && !Core::IsPlugIn())
    return;  // waits for 17
  StartTransport();
}

bool APatternModeController::StartTransport() {
  // firstStart_ is set again by a non-realtime locate, so the first start after one sends MIDI
  // Start. Later starts send Continue from the beat clock's tick, or 0 when there is no clock.
  if (firstStart_) {
    AMidiClockMaster::SendStart();
  } else {
    ABeatClock* clock = ABeatClock::Instance();
    AMidiClockMaster::SendContinue(clock != nullptr ? clock->GetTickPosition() : 0);
  }
  firstStart_ = false;
  transport_.Play(true);
  // The return value reports whether the transport really plays after the call.
  return transport_.IsPlaying();
}

void APatternModeController::Stop(bool noWait) {
  // MIDI Stop goes out only when playing, so a second Stop sends no second message.
  if (transport_.IsPlaying()) AMidiClockMaster::SendStop();
  transport_.Stop(!noWait);
  Core::ResetControlValues();
  {
    const std::lock_guard<std::recursive_mutex> lock(lock_);
    APattern* pattern = Pattern();
    // An armed take is committed before the notes are cut. In record mode 1 the recorder is also
    // emptied after the commit.
    if (transport_.IsRecordArmed() && pattern != nullptr) {
      CommitTake();
      if (pattern->GetRecordMode(0) == 1) recorder_.Clear();
    }
    if (pattern != nullptr) pattern->AllNotesOff();
  }
  // Sounding MIDI notes are released after lock_ has been given back.
  if (AMidiOutput* midi = AMidiOutput::Instance()) midi->ReleaseAllSoundingNotes();
}

void APatternModeController::CommitTake() {
  // lock_ is recursive, so Stop, ToggleRecord and DeletePatternData can call this while already
  // holding it.
  const std::lock_guard<std::recursive_mutex> lock(lock_);
  // The dirty flag is set only when something was committed, so an empty take leaves the pattern
  // clean.
  if (recorder_.IsEmpty()) return;
  recorder_.Commit();
  if (APattern* pattern = Pattern()) pattern->SetDirty(true);
}

bool APatternModeController::IsRecording() const {
  // Armed while stopped is not recording.
  return Pattern() != nullptr && transport_.IsPlaying() && transport_.IsRecordArmed();
}

bool APatternModeController::ToggleRecord() {
  // False tells the caller nothing changed: off the edit screen or with no pattern, the arm state
  // stays as it was.
  if (screenIndex_ != kEditScreen || Pattern() == nullptr) return false;
  transport_.ToggleRecordArmed();
  {
    const std::lock_guard<std::recursive_mutex> lock(lock_);
    // The check follows the toggle, so the commit happens on disarm. The recorder is cleared
    // either way, so each arm starts empty.
    if (!transport_.IsRecordArmed()) CommitTake();
    recorder_.Clear();
  }
  ShowPosition();
  return true;
}

bool APatternModeController::SeekBackBar() {
  const bool wasPlaying = transport_.IsPlaying();
  // Playback is stopped around the seek and resumed only if it was running. The return value tells
  // whether it was.
  if (wasPlaying) transport_.Stop(true);
  transport_.SeekBack();
  ShowPosition();
  if (wasPlaying) transport_.Play(true);
  return wasPlaying;
}

bool APatternModeController::SeekForwardBar() {
  const bool wasPlaying = transport_.IsPlaying();
  ABeatClock* clock = ABeatClock::Instance();
  // The count-in state is read before the stop, so the restart decision uses the state at the time
  // of the seek.
  const bool inPreRoll = clock != nullptr && clock->IsInPreRoll();
  if (wasPlaying) transport_.Stop(true);
  const int position = transport_.SeekForward();
  ShowPosition();
  // Past the end the pattern stays stopped at its start; a seek out of the count-in plays on.
  if (wasPlaying && (inPreRoll || position != 0)) transport_.Play(true);
  return wasPlaying;
}

// The whole part of ticks is wrapped into [0, length) and the fraction is passed to Core as a
// frame offset. With length 384, -10.25 floors to -11, and -11 % 384 + 384 gives 373. The fraction
// 0.75 goes on as frames. With a length of 0 the tick is passed on unwrapped.
bool APatternModeController::LocateAround(float ticks, bool realtime) {
  APattern* pattern = Pattern();
  if (pattern == nullptr) return false;
  const int length = pattern->GetLengthTicks(true);
  const float whole = std::floor(ticks);
  int tick = static_cast<int>(whole);
  if (length > 0) tick %= length;
  if (tick < 0) tick += length > 0 ? length : 0;
  transport_.Locate(tick);
  Core::SetLocateFrameOffset(pattern->TicksToFrames(ticks - whole));
  // A non-realtime locate redraws the position, resets control values and sets firstStart_, so the
  // next start sends MIDI Start instead of Continue.
  if (!realtime) {
    ShowPosition();
    Core::ResetControlValues();
    firstStart_ = true;
  }
  return true;
}

void APatternModeController::LocateTicks(float ticks, bool realtime) {
  const bool wasPlaying = transport_.IsPlaying();
  // A realtime locate stops with Stop(false), any other with Stop(true). Playback resumes only if
  // it was running.
  if (wasPlaying) transport_.Stop(!realtime);
  LocateAround(ticks, realtime);
  if (wasPlaying) transport_.Play(true);
}

void APatternModeController::LocateFrames(float frames, bool realtime) {
  const bool wasPlaying = transport_.IsPlaying();
  if (wasPlaying) transport_.Stop(!realtime);
  // With no pattern nothing is located, but a running transport is still stopped and restarted.
  if (APattern* pattern = Pattern()) LocateAround(pattern->FramesToTicks(frames), realtime);
  if (wasPlaying) transport_.Play(true);
}

void APatternModeController::SetPatternTempo(float tempo, bool forced) {
  APattern* pattern = Pattern();
  // A tempo of 0 is ignored whether forced or not.
  if (pattern == nullptr || tempo == 0.0f) return;
  // Unforced, an unchanged tempo returns with no broadcast. Otherwise the value read back from the
  // pattern, not the requested one, is shown and broadcast. Forced, the pattern is not touched and
  // the given value is broadcast.
  if (!forced) {
    if (tempo == pattern->GetTempo()) return;
    tempoCalculator_.SetTempo(tempo);
    pattern->SetTempo(tempo, false);
    tempo = pattern->GetTempo();
    ShowTempo(tempo);
  }
  ANotificationCenter::Broadcast(kMessageTempo, new AFloatMessage(tempo));
}

void APatternModeController::TapTempo() {
  if (screenIndex_ != kEditScreen) return;
  // The selection jumps to the tempo row so the tapped value is visible. The previous row is saved
  // only when it was another row, so repeated taps keep the first one.
  if (selectedIndex_ != PatternRows::kTempoRow) {
    savedSelection_ = selectedIndex_;
    SelectPagePropertyAtIndex(PatternRows::kTempoRow);
  }
  tempoCalculator_.Tap(static_cast<std::int32_t>(AMidiOutput::Now()), true);
  // The first tap only records its time; a tempo is computed from the second tap on.
  if (!tempoCalculator_.HasPreviousTap()) return;
  const float tempo = tempoCalculator_.ComputeTempo();
  APattern* pattern = Pattern();
  // These are the same checks as an unforced SetPatternTempo, and the broadcast carries the
  // pattern's read-back tempo.
  if (pattern == nullptr || tempo == 0.0f || tempo == pattern->GetTempo()) return;
  tempoCalculator_.SetTempo(tempo);
  pattern->SetTempo(tempo, false);
  ShowTempo(pattern->GetTempo());
  ANotificationCenter::Broadcast(kMessageTempo, new AFloatMessage(pattern->GetTempo()));
}

// ---------------------------------------------------------------------------------------------------
// Notifications (the broadcasting thread)

void APatternModeController::HandleMessage(const ANotification& notification) {
  switch (notification.messageId) {
    case kMessageBeat: {
      (void)notification.envelope.GetMessageAs<AIntMessage>();
      // While armed, each beat commits what was recorded since the last one, under lock_ taken in
      // CommitTake.
      if (transport_.IsRecordArmed()) CommitTake();
      // The position fields change on the firmware thread.
      AFirmwareEvent refresh;
      refresh.type = kEventRefresh;
      PostFirmwareEvent(refresh);
      AScreenManager::RequestLcdRefresh();
      return;
    }
    case kMessageEngineNotePlayed: {
      const ANoteMessage& note = notification.envelope.GetMessageAs<ANoteMessage>();
      AModeController* child = GetChild();
      // While the child mode is Song, engine notes do not flash the pads.
      if (child != nullptr && child->GetModeId() == kModeSong) return;
      FlashPadLight(note.GetInstrumentId(), note.GetTrack(), note.GetDuration());
      return;
    }
    case kMessageFilesystemChanged: {
      // Lists are the firmware thread's: hand the work over.
      AFirmwareEvent changed;
      changed.type = kEventDataFolderChanged;
      PostFirmwareEvent(changed);
      return;
    }
    default:
      return;
  }
}

// ---------------------------------------------------------------------------------------------------
// Pad lights

void APatternModeController::RefreshPadLights() {
  // The states are read under the lock and the lights switched after it is given back: the pads'
  // threads take the lock for every press, and are not held up while the panel's lights change.
  enum class PadLight { kDark, kLit, kBlinking };
  // Value-initialised, so every pad starts dark and only soloed, muted or held pads change.
  std::array<PadLight, kPadsPerBank> lights{};
  {
    const std::lock_guard<std::recursive_mutex> lock(lock_);
    APattern* pattern = Pattern();
    const int track = GetSelectedTrack();
    for (int pad = 0; pad < kPadsPerBank; ++pad) {
      // Pad 5 in bank 2 is note 29. Solo wins over mute and hold when both apply.
      const int note = pad + 12 * GetBank();
      if (pattern != nullptr && pattern->IsPadSoloed(track, note)) {
        lights[pad] = PadLight::kBlinking;
      } else if ((pattern != nullptr && pattern->IsPadMuted(track, note)) || hold_.IsPadHeld(note)) {
        lights[pad] = PadLight::kLit;
      }
    }
  }
  for (int pad = 0; pad < kPadsPerBank; ++pad) {
    if (lights[pad] == PadLight::kBlinking) {
      SetPadLedBlinking(pad, true);
      continue;
    }
    // Blinking is switched off before the steady state is set, so a pad that is no longer soloed
    // stops blinking.
    SetPadLedBlinking(pad, false);
    SetPadLed(pad, lights[pad] == PadLight::kLit, -1);
  }
}

void APatternModeController::FlashPadLight(int note, int track, int duration) {
  // Only notes on the selected track flash, and notes outside the current bank's pads are skipped.
  if (track != GetSelectedTrack()) return;
  const int pad = PatternNoteMath::PadOfNote(note, GetBank());
  if (pad < 0) return;
  const std::lock_guard<std::recursive_mutex> lock(lock_);
  APattern* pattern = Pattern();
  // Soloed and muted pads keep the state RefreshPadLights gave them instead of flashing.
  if (pattern != nullptr && (pattern->IsPadSoloed(track, note) || pattern->IsPadMuted(track, note))) return;
  SetPadLed(pad, true, PatternNoteMath::FlashTime(duration));
}

void APatternModeController::PadLightOff(int note, int track) {
  if (track != GetSelectedTrack()) return;
  const int pad = PatternNoteMath::PadOfNote(note, GetBank());
  if (pad < 0) return;
  const std::lock_guard<std::recursive_mutex> lock(lock_);
  APattern* pattern = Pattern();
  // The same guard as FlashPadLight, so only a flashing pad is turned off.
  if (pattern != nullptr && (pattern->IsPadSoloed(track, note) || pattern->IsPadMuted(track, note))) return;
  SetPadLed(pad, false, -1);
}

// ---------------------------------------------------------------------------------------------------
// Child modes

bool APatternModeController::CanHostChildMode(int modeId) {
  bool hasKit = false;
  {
    const std::lock_guard<std::recursive_mutex> lock(lock_);
    // The kit pointer is read under lock_, but the lock is not held while the kit loads.
    hasKit = selectedKit_ != nullptr;
  }
  // For Kit and Instrument children, a missing kit is loaded first and the answer uses the pointer
  // read again afterwards.
  if (!hasKit && !external_ && (modeId == kModeKit || modeId == kModeInstrument) && Pattern() != nullptr) {
    // A kit that is named but not loaded yet counts: it is loaded when the child is attached.
    LoadSelectedTrackKit();
    const std::lock_guard<std::recursive_mutex> lock(lock_);
    hasKit = selectedKit_ != nullptr;
  }
  const PatternChildHosting::AChildAnswer answer =
      PatternChildHosting::CanHost(modeId, GetParent() != nullptr, hasKit, Core::IsPlugIn());
  // Any alert from the hosting rules is shown with a single OK, and the accept value is still
  // returned.
  if (answer.alert != nullptr) ShowConfirmation(answer.alert, "", "OK", nullptr, nullptr, nullptr);
  return answer.accepted;
}

bool APatternModeController::AttachBrowseChild(AModeController* child) {
  if (child == nullptr) return false;
  // The child is activated before it is configured, and a child that is not a browser is still
  // accepted.
  child->Activate();
  auto* browse = dynamic_cast<ABrowseModeController*>(child);
  // On the edit screen's kit row the track's kit is loaded and kits are browsed; any other place
  // browses patterns.
  if (screenIndex_ == kEditScreen && selectedIndex_ == PatternRows::kKitRow) {
    LoadSelectedTrackKit();
    if (browse != nullptr) {
      browse->Configure("BROWSE KITS", "KitMode", false);
      if (kitList_) browse->SetFolder(*kitList_);
    }
    return true;
  }
  if (browse != nullptr) {
    browse->Configure("BROWSE PATTERNS", "PatternMode", true);
    if (patternList_) browse->SetFolder(*patternList_);
  }
  return true;
}

bool APatternModeController::AttachExportChild(AModeController* child) {
  if (child == nullptr) return false;
  transport_.Stop(true);
  // Disarming goes through ToggleRecord, so its screen and pattern checks apply and a pending take
  // is committed.
  if (transport_.IsRecordArmed()) ToggleRecord();
  child->Activate();
  return true;
}

bool APatternModeController::AttachKitChild(AModeController* child) {
  if (child == nullptr) return false;
  LoadSelectedTrackKit();
  ADrumkit* kit = AcquireSelectedKit();
  // A kit child that is not activated would stay attached with no page: refused, the firmware drops it
  // and gives the Kit light back.
  if (kit == nullptr) return false;
  const bool wasPlaying = transport_.IsPlaying();
  transport_.Stop(true);
  if (auto* link = dynamic_cast<AKitChildLink*>(child)) link->SetDrumkit(kit);
  // The reference taken by AcquireSelectedKit is released once the child has been given the kit.
  SoundCore::ARefCountedObject::Release(kit);
  child->Activate();
  // Playback is stopped while the kit child activates and resumes only if it was running.
  if (wasPlaying) transport_.Play(true);
  return true;
}

bool APatternModeController::AttachJammChild(AModeController* child) {
  if (child == nullptr) return false;
  child->Activate();
  return true;
}

void APatternModeController::ClearChild() {
  // The base clears the child first. The track's kit file is then refreshed, the screen redrawn,
  // and this mode's transport made active again.
  AModeController::ClearChild();
  if (APattern* pattern = Pattern()) pattern->RefreshTrackKitFile(GetSelectedTrack());
  RefreshScreen();
  SetActiveTransport(&transport_);
}

void APatternModeController::LoadBrowsedFile(const AHardwareFile& file) {
  if (screenIndex_ == kEditScreen && selectedIndex_ == PatternRows::kKitRow) {
    // On the kit row the browsed file becomes the track's kit by its list index. ForceLoad runs
    // even when the list does not hold the file.
    if (kitList_ && kitList_->SelectFile(file)) AssignKit(kitList_->GetIndex());
    ForceLoad();
    return;
  }
  // A file that cannot be read changes nothing: the alert says why, and the pattern that was current
  // stays current (no pattern is bound to that file, so no save writes over it).
  if (!CheckPatternFile(file)) return;
  // SelectFile makes the file the list's current entry, and SelectListPattern(0) then picks it.
  if (patternList_ && patternList_->SelectFile(file)) SelectListPattern(0);
  ForceLoad();
}

void APatternModeController::EditBrowsedFile(const AHardwareFile& file) {
  // The edit screen opens even when the list does not hold the file, showing whichever pattern is
  // current.
  if (!CheckPatternFile(file)) return;
  if (patternList_ && patternList_->SelectFile(file)) SelectListPattern(0);
  EnterEditScreen();
}

void APatternModeController::OpenFileMenu(const AHardwareFile& file) {
  if (!CheckPatternFile(file)) return;
  if (patternList_ && patternList_->SelectFile(file)) SelectListPattern(0);
  // Renaming a read-only pattern turns into a duplicate, so the duplicate's parent check applies.
  RenamePattern();
}

// ---------------------------------------------------------------------------------------------------
// Document flows

void APatternModeController::LoadPatternForFlow() {
  APattern* pattern = Pattern();
  // A load happens only when no pattern is loaded, off the edit screen, and with a list entry
  // selected (listIndex_ >= 0). The transport is then given the loaded pattern as its media.
  if ((pattern == nullptr || !pattern->IsLoaded()) && screenIndex_ != kEditScreen && listIndex_ >= 0) {
    ForceLoad();
    if (Pattern() != nullptr) transport_.SetMedia(Pattern());
  }
}

void APatternModeController::DuplicatePattern() {
  // Refused while this mode has a parent, and the copy is named through OnSaveName.
  if (GetParent() != nullptr) return;
  LoadPatternForFlow();
  APattern* pattern = Pattern();
  if (pattern == nullptr) return;
  PromptObjectName(CopyObject(pattern), &OnSaveName, kSaveNamePrompt);
}

void APatternModeController::RenamePattern() {
  LoadPatternForFlow();
  APattern* pattern = Pattern();
  if (pattern == nullptr) return;
  if (!pattern->IsWritable()) {
    DuplicatePattern();
    return;
  }
  PromptObjectName(pattern, &OnRenameName, kRenamePrompt);
}

void APatternModeController::DeletePatternData() {
  LoadPatternForFlow();
  // On the pattern row, playback stops first, committing any armed take, before the delete prompt.
  // On the track row only track data is deleted, and other rows do nothing beyond the load.
  if (selectedIndex_ == PatternRows::kPatternRow) {
    if (GetParent() != nullptr) return;
    Stop(false);
    PromptDeleteObject();
  } else if (selectedIndex_ == PatternRows::kTrackRow) {
    DeleteTrackData();
  }
}
