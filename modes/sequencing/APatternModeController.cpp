// Pattern mode's controller: construction, activation and leaving, the queued and the real-time
// events, export and registration. Loading the pattern is in APatternModeLoading.cpp, the screens in
// APatternModeScreens.cpp.
#include "modes/sequencing/APatternModeController.h"

#include <memory>
#include <new>
#include <string>

#include "core/AActiveTransport.h"
#include "core/ALedManager.h"
#include "core/AMessage.h"
#include "core/AMessageId.h"
#include "core/AMidiOutput.h"
#include "core/ATamboroException.h"
#include "documents/ABeatClock.h"
#include "documents/ADrumkit.h"
#include "engine/audio/CoreFacade.h"
#include "firmware/AFirmware.h"
#include "firmware/AModeTable.h"
#include "firmware/ASystemSettings.h"
#include "lcd/AConfirmationScreen.h"
#include "lcd/screens/AAuditionPatternScreen.h"
#include "lcd/screens/AEditPatternScreen.h"
#include "modes/sequencing/APatternPageItems.h"
#include "storage/AHardwareFileManager.h"
#include "storage/StorageMessages.h"

namespace {

// LED names given to ALedManager::SetLed: the mode light, and the light for the upper bank of
// tracks.
constexpr const char* kPatternLight = "Pattern";
constexpr const char* kUpperBankLight = "tracks9-16";

// Alert text for a pattern file that fails to load, built from the file's base name.
std::string LoadFailureText(const AHardwareFile& file) {
  return "The pattern " + file.GetBaseName() + " could not be loaded.";
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Construction

APatternModeController::APatternModeController(const AHardwareFile* file, AModeController* parent)
    : AEditableObjectController<APattern>(kModePattern, parent),
      auditionSet_(&PatternPageItems::Placeholder()),
      editSet_(&PatternPageItems::Placeholder()),
      pageSet_(&auditionSet_),
      rowMap_(PatternRows::AuditionMap()) {
  // Allocated without throwing, so a failure can be turned into the mode's own exception carrying
  // kForceLoadFailure; without a file the pattern is built from a default AHardwareFile.
  APattern* pattern = new (std::nothrow) APattern(file != nullptr ? *file : AHardwareFile());
  if (pattern == nullptr) throw AAllocationException(kForceLoadFailure);
  SetCurrentObject(pattern);
  if (file != nullptr) patternFile_ = *file;
  // patternList_ stays null when there is no file manager; later code tests it before use.
  if (AHardwareFileManager* files = AHardwareFileManager::Instance()) patternList_ = files->GetPatternList();
  PatternPageItems::FillAuditionPageSet(auditionSet_);
  PatternPageItems::FillEditPageSet(editSet_);
  if (file != nullptr) SetPatternFile(*file);
}

APatternModeController::~APatternModeController() {
  // Listeners go first, so no broadcast reaches the controller while it is being torn down.
  ANotificationCenter::RemoveListenerEverywhere(this);
  if (AScreenManager* screens = AScreenManager::Instance()) {
    // The screens are taken out of the screen manager before the unique_ptrs free them.
    if (editScreen_) screens->RemoveScreen(editScreen_.get());
    if (auditionScreen_) screens->RemoveScreen(auditionScreen_.get());
  }
  std::vector<ATrackLedStateHelper*> helpers;
  {
    const std::lock_guard<std::mutex> lock(helpersLock_);
    // Swapping under the lock empties trackHelpers_ before any helper is deleted.
    helpers.swap(trackHelpers_);
    // A helper firing now waits for the lock and then finds itself gone from the list.
    for (ATrackLedStateHelper* helper : helpers) delete helper;
  }
  // The active transport is cleared only when it is this controller's, so another mode's transport
  // stays active.
  if (GetActiveTransport() == &transport_) SetActiveTransport(nullptr);
  transport_.SetMedia(nullptr);
  recorder_.Clear();
  // Drops the controller's own counted reference to the selected kit.
  SoundCore::ARefCountedObject::Release(selectedKit_);
  selectedKit_ = nullptr;
}

// ---------------------------------------------------------------------------------------------------
// Life cycle

void APatternModeController::Activate() {
  // The base Activate runs first; the screens are then made once and kept across later
  // activations.
  AModeController::Activate();
  if (!editScreen_) {
    editScreen_.reset(new (std::nothrow) AEditPatternScreen());
    // A failed allocation throws with the screen's resource message instead of leaving a null
    // screen.
    if (!editScreen_) throw AAllocationException(kEditScreenFailure);
    // These ids tie each field on the edit screen to its page row.
    editScreen_->SetNameFieldId(PatternRows::kPatternRow);
    editScreen_->SetTrackFieldId(PatternRows::kTrackRow);
    editScreen_->SetTempoFieldId(PatternRows::kTempoRow);
    editScreen_->SetKindFieldId(PatternRows::kExternalRow);
    editScreen_->SetKitFieldId(PatternRows::kKitRow);
  }
  if (!auditionScreen_) {
    auditionScreen_.reset(new (std::nothrow) AAuditionPatternScreen());
    if (!auditionScreen_) throw AAllocationException(kAuditionScreenFailure);
  }
  RefreshKitList();
  // As the start mode (no parent) the last pattern is restored; as a child, patternFile_ is
  // selected only when nothing is loaded yet, and otherwise the current pattern is kept.
  if (GetParent() == nullptr) {
    RestoreLastPattern();
  } else if (Pattern() == nullptr || !Pattern()->IsLoaded()) {
    if (patternList_ && patternList_->SelectFile(patternFile_)) {
      SelectListPattern(0);
    } else {
      ShowConfirmation(LoadFailureText(patternFile_), "", "OK", nullptr, nullptr, nullptr);
      // The same index kEventNew uses, so the mode goes on with a fresh pattern after the alert.
      SelectListPattern(-1);
    }
  }
  // A child mode opens on the edit screen, a top-level one on the audition screen.
  if (GetParent() != nullptr) {
    EnterEditScreen();
  } else {
    EnterAuditionScreen();
  }
  ANotificationCenter::AddListener(kMessageBeat, this);
  ANotificationCenter::AddListener(kMessageEngineNotePlayed, this);
  ANotificationCenter::AddListener(kMessageFilesystemChanged, this);
  SetActiveTransport(&transport_);
  // A second ForceLoad after the factory pattern is selected; its result is not checked, and the
  // view is refreshed either way.
  if (!ForceLoad() && GetParent() == nullptr && patternList_) {
    // The last pattern cannot be read (the alert says why): the mode starts on the factory's.
    SelectFactoryStartPattern();
    ForceLoad();
  }
  RefreshPatternView();
  if (ALedManager* leds = ALedManager::Instance()) leds->SetLed(kPatternLight, true, -1);
  // Every activation starts on track 0 of the lower bank.
  SelectTrack(0);
  RefreshScreen();
}

bool APatternModeController::Exit(int force) {
  // Playback, sounding MIDI notes, mutes and solos are all ended before the base class asks to
  // save.
  Stop(true);
  if (AMidiOutput* midi = AMidiOutput::Instance()) midi->ReleaseAllSoundingNotes();
  if (ALedManager* leds = ALedManager::Instance()) leds->SetLed(kPatternLight, false, -1);
  ClearAllMutes();
  ClearAllSolos();
  // The screens, the listeners, the active transport and the transport's media go with the
  // controller (Leave deletes it). While the save question is open the mode stays whole under it:
  // an answer that keeps the pattern (a cancelled name) leaves a mode that still shows and plays.
  if (!AEditableObjectController<APattern>::Exit(force)) {
    // The mode stays on screen after a refused exit, so its light is turned back on.
    if (ALedManager* leds = ALedManager::Instance()) leds->SetLed(kPatternLight, true, -1);
    return false;
  }
  // Track lights run from 1 to kTracksPerBank (1 to 8); the upper-bank light is cleared
  // separately.
  for (int light = 1; light <= kTracksPerBank; ++light) SetTrackLed(light, false, -1);
  if (ALedManager* leds = ALedManager::Instance()) leds->SetLed(kUpperBankLight, false, -1);
  return true;
}

void APatternModeController::Leave() {
  // Once the save question is answered and the save done: a pattern saved under a name there is the
  // one the next start opens.
  WriteLastPattern();
  AEditableObjectController<APattern>::Leave();
}

// ---------------------------------------------------------------------------------------------------
// Queued events

bool APatternModeController::HandleControlEvent(const AFirmwareEvent& event) {
  // Frees the event's payload and reports it taken; used by cases whose event carries a payload.
  const auto take = [&event]() {
    AFirmwareEvent::FreePayload(event);
    return true;
  };
  switch (event.type) {
    case kEventPlay:
      Play();
      return true;
    case kEventStop:
      Stop(false);
      return true;
    case kEventRecord:
      return ToggleRecord();
    case kEventMmcRecordStrobe:
      // Strobe only arms and exit only disarms, so a repeated MMC message does not toggle the
      // state back.
      if (transport_.IsRecordArmed()) return true;
      return ToggleRecord();
    case kEventMmcRecordExit:
      if (!transport_.IsRecordArmed()) return true;
      return ToggleRecord();
    case kEventBackToStart:
      RewindForExport();
      return true;
    case kEventBackOneBeat:
      return SeekBackBar();
    case kEventForwardOneBeat:
      return SeekForwardBar();
    case kEventSongPosition:
      // A non-zero param means a payload is attached; without one the event is still taken.
      if (event.param != 0) LocateTicks(event.Payload<AFloatMessage>()->GetValue(), false);
      return take();
    // Locates by a frame count carried as an AIntMessage, converted to float; the payload is freed
    // whether or not it casts.
    case 9:
      if (event.param != 0) {
        if (const auto* frames = dynamic_cast<const AIntMessage*>(event.Payload<AMessage>()))
          LocateFrames(static_cast<float>(frames->GetValue()), false);
      }
      return take();
    case kEventNoteOff:
      if (event.param != 0) {
        const AMidiPayload* note = event.Payload<AMidiPayload>();
        PadLightOff(static_cast<int>(note->data1), static_cast<int>(note->channel));
      }
      return take();
    case kEventControlChange:
      HandleController(event);
      // Handled, but reported as not taken.
      return false;
    case kEventSoftKey:
      return HandleSoftKey(event.IntParam());
    case kEventFileChosen:
      if (event.param != 0) {
        if (const auto* chosen = dynamic_cast<const AFileMessage*>(event.Payload<AMessage>())) {
          // On the edit screen a chosen file is a kit. Elsewhere it is a pattern: a clone of the
          // list tests whether the file is listed, so the real list's selection moves only when it
          // is listed and reads as a pattern.
          if (screenIndex_ == kEditScreen) {
            ChooseKitFile(chosen->GetFile());
          } else if (patternList_ && patternList_->Clone()->SelectFile(chosen->GetFile()) &&
                     CheckPatternFile(chosen->GetFile())) {
            // A listed file that cannot be read changes nothing (the alert says why).
            patternList_->SelectFile(chosen->GetFile());
            SelectListPattern(0);
          }
        }
      }
      return take();
    case kEventBankUp:
    case kEventBankDown:
      // Held pads are released before the bank changes, then the lights, screen and samples follow
      // the new bank.
      ReleaseHeldPads();
      if (event.type == kEventBankUp) {
        NextBank();
      } else {
        PreviousBank();
      }
      RefreshPadLights();
      RefreshScreen();
      LoadBankSamples();
      return true;
    case kEventMuteButton:
      ClearAllMutes();
      return true;
    case kEventSoloButton:
      ClearAllSolos();
      return true;
    case kEventCursorPosition:
    case kEventCursorStep:
      return HandleCursorEvent(event);
    case kEventCursorButton:
      SelectPagePropertyAtIndex(selectedIndex_);
      return true;
    case kEventDataWheelPosition:
    case kEventDataWheelStep:
      return HandleDataWheelEvent(event);
    case kEventDataButton:
      // With no row selected (negative index) the Data button loads the pattern; otherwise it acts
      // as the selected row's soft key.
      if (selectedIndex_ < 0) {
        ForceLoad();
      } else {
        HandleSoftKey(selectedIndex_);
      }
      return true;
    case kEventPadDown:
      return HandlePadDownEvent(event);
    case kEventPadUp:
      return HandlePadUpEvent(event);
    case kEventShiftState:
      return HandleDeleteHeld(event);
    case kEventDelete:
      deleteHeld_ = false;
      DeletePatternData();
      return true;
    case kEventEdit:
      EnterEditScreen();
      return true;
    case kEventAudition:
      if (screenIndex_ == kEditScreen) EnterAuditionScreen();
      return true;
    case kEventDuplicate:
      if (selectedIndex_ == PatternRows::kPatternRow) {
        DuplicatePattern();
      } else if (selectedIndex_ == PatternRows::kTrackRow) {
        CopyTrack();
      }
      return true;
    case kEventSave:
      // On the audition screen the list pattern may not be loaded yet, so it is loaded before it
      // is saved.
      LoadPatternForFlow();
      return SaveObject(Pattern(), &OnSaveName, kSaveNamePrompt);
    case kEventUndo:
      return Undo();
    case kEventFile:
      RenamePattern();
      return true;
    case kEventNew: {
      // The edit screen is shown even when selecting the fresh pattern fails; the event reports
      // that result.
      const bool selected = SelectListPattern(-1);
      EnterEditScreen();
      return selected;
    }
    case kEventParameterButton:
    case kEventParameterButtonShifted:
    case kEventParameterButtonShiftedUp:
      return HandleTrackButton(event);
    case kEventModulationWheel: {
      // Modulation is called only when a payload is present, and the payload is freed only when
      // the move is taken.
      const bool taken = event.param != 0 && Modulation(*event.Payload<float>(), GetSelectedTrack());
      if (taken) AFirmwareEvent::FreePayload(event);
      return taken;
    }
    case kEventKey8Down:
      SetRollEnabled(true);
      return true;
    case kEventKey8Up:
      SetRollEnabled(false);
      return true;
    case kEventKey9Down: {
      // The pads' threads read the held pads under the lock.
      std::unique_lock<std::recursive_mutex> lock(lock_);
      if (hold_.ToggleHold()) {
        hold_.ClearHeldPads();
        // The lock is released before the pad lights are refreshed; it is held only while the hold
        // state and the held pads change.
        lock.unlock();
        RefreshPadLights();
      }
      return true;
    }
    case kEventKey9Up:
      return true;
    case kEventControl71On:
      // Controller 71 sets the hold state instead of toggling it: a synthetic Key9Down is sent
      // only when the state differs. On while hold is already on does nothing.
      if (!hold_.IsHoldOn()) {
        AFirmwareEvent toggle;
        toggle.type = kEventKey9Down;
        HandleControlEvent(toggle);
      }
      return true;
    case kEventControl71Off:
      if (hold_.IsHoldOn()) {
        AFirmwareEvent toggle;
        toggle.type = kEventKey9Down;
        HandleControlEvent(toggle);
      }
      return true;
    case kEventRefresh:
      // Posted by the beat: the position fields change here, on the firmware thread.
      ShowPosition();
      return false;
    case kEventDataFolderChanged:
      RefreshPatternList();
      return false;
    // Loads the current pattern and then broadcasts kMessageQueueDrained.
    case 78:
      ForceLoad();
      ANotificationCenter::Broadcast(kMessageQueueDrained);
      return true;
    case kEventTapTempo:
      TapTempo();
      return true;
    case kEventObjectPayload86:
    case kEventObjectPayload87:
    case kEventObjectPayload88:
    case kEventObjectPayload89: {
      const auto* message =
          event.param != 0 ? dynamic_cast<const ATrackParamMessage*>(event.Payload<AMessage>()) : nullptr;
      APattern* pattern = Pattern();
      if (message != nullptr && pattern != nullptr && message->GetTrack() >= 0 &&
          message->GetTrack() < kTrackCount) {
        const float value = message->GetValue();
        const int track = message->GetTrack();
        if (event.type == kEventObjectPayload86)
          pattern->SetTrackLevel(track, static_cast<int>(value * 127.0f), false);
        if (event.type == kEventObjectPayload87)
          pattern->SetTrackPan(track, static_cast<int>(value * 140.0f - 70.0f), false);
        if (event.type == kEventObjectPayload88)
          pattern->SetTrackFilterFreq(track, static_cast<int>(value * 127.0f), false);
        if (event.type == kEventObjectPayload89)
          pattern->SetTrackFilterParam2(track, static_cast<int>(value * 127.0f), false);
      }
      return take();
    }
    case kEventMidiClockTempo: {
      const ASystemSettings* settings = ASystemSettings::Instance();
      const bool slaved = settings != nullptr && settings->GetSlaveToMidiClock() != 0;
      // When not slaved, the pattern's own tempo is reapplied (forced) and the incoming value is
      // ignored; when slaved, the value from the payload is used.
      if (!slaved) {
        if (APattern* pattern = Pattern()) SetPatternTempo(pattern->GetTempo(), true);
      } else if (event.param != 0) {
        if (const auto* tempo = dynamic_cast<const AFloatMessage*>(event.Payload<AMessage>()))
          SetPatternTempo(tempo->GetValue(), true);
      }
      return take();
    }
    default:
      return false;
  }
}

// ---------------------------------------------------------------------------------------------------
// Real-time events (the offering thread)

bool APatternModeController::HandleRealtimeControlEvent(const AFirmwareEvent& event) {
  switch (event.type) {
    // Play, Stop and locating act directly here, passing true as the real-time flag where locating
    // takes one.
    case kEventPlay:
      // The transport itself is safe from any thread; the screen follows through the queue.
      Play();
      return true;
    case kEventStop:
      Stop(false);
      return true;
    case kEventSongPosition:
      if (event.param != 0) LocateTicks(event.Payload<AFloatMessage>()->GetValue(), true);
      AFirmwareEvent::FreePayload(event);
      return true;
    case 9:
      if (event.param != 0) {
        if (const auto* frames = dynamic_cast<const AIntMessage*>(event.Payload<AMessage>()))
          LocateFrames(static_cast<float>(frames->GetValue()), true);
      }
      AFirmwareEvent::FreePayload(event);
      return true;
    case kEventNoteOff:
      HandleNoteOff(event);
      return true;
    case kEventNoteOn:
      // MIDI note-ons arrive here with fromPad false; pads come through PlayPadDown.
      HandleNoteOn(event, false);
      return true;
    case kEventControlChange:
      HandleController(event);
      return false;
    case kEventPitchBend:
      return HandlePitchBendEvent(event);
    case kEventMidiClockStarted: {
      const ASystemSettings* settings = ASystemSettings::Instance();
      // A MIDI clock start starts the transport only when slaved to MIDI clock, and is reported as
      // not taken.
      if (settings != nullptr && settings->GetSlaveToMidiClock() != 0) StartTransport();
      return false;
    }
    case kEventPadDown:
      return PlayPadDown(event);
    case kEventPadUp:
      return PlayPadUp(event);
    case kEventPitchBendWheel: {
      const bool taken = event.param != 0 && PitchBend(*event.Payload<float>(), GetSelectedTrack());
      if (taken) AFirmwareEvent::FreePayload(event);
      return taken;
    }
    case kEventModulationWheel: {
      const bool taken = event.param != 0 && Modulation(*event.Payload<float>(), GetSelectedTrack());
      if (taken) AFirmwareEvent::FreePayload(event);
      return taken;
    }
    case kEventKeyboardStateChanged:
      return PollComputerKeyboard();
    case kEventTapTempo:
      // The panel's Tempo button and a MIDI tap only offer the tap here: it is taken, and handed to
      // the firmware thread, where the tempo row is selected and the tap timed.
      return AFirmware::Instance().PostEvent(AFirmwareEvent{kEventTapTempo});
    default:
      return false;
  }
}

// ---------------------------------------------------------------------------------------------------
// Export

bool APatternModeController::TrackHasData(int track) {
  APattern* pattern = Pattern();
  // Each export query below returns false, or an empty file, when there is no pattern.
  return pattern != nullptr && pattern->TrackHasNotes(track);
}

void APatternModeController::PrepareTracksForExport() {
  if (APattern* pattern = Pattern()) pattern->SaveMixStateForExport();
}

void APatternModeController::RestoreTracksAfterExport() {
  if (APattern* pattern = Pattern()) pattern->RestoreMixStateAfterExport();
}

AHardwareFile APatternModeController::GetExportObjectFile() {
  APattern* pattern = Pattern();
  return pattern != nullptr ? pattern->GetFile() : AHardwareFile();
}

bool APatternModeController::TrackHasDrumKit(int track) {
  APattern* pattern = Pattern();
  return pattern != nullptr && pattern->IsTrackKitFromKitsFolder(track);
}

bool APatternModeController::PadHasData(int track, int pad) {
  APattern* pattern = Pattern();
  return pattern != nullptr && pattern->TrackHasNotesForPad(track, pad);
}

void APatternModeController::RewindForExport() {
  const bool wasPlaying = transport_.IsPlaying();
  // Playback is stopped around the seek and resumed afterwards only if it was running; control
  // values are reset while stopped.
  if (wasPlaying) Stop(false);
  transport_.SeekToBeginning();
  ShowPosition();
  Core::ResetControlValues();
  if (wasPlaying) Play();
  // Set so that the next start is treated as a first start.
  firstStart_ = true;
}

// ---------------------------------------------------------------------------------------------------
// Registration

namespace Modes {

void RegisterPatternMode() {
  // A factory already in the table stays: a host (or a test) that put its own there before the
  // program registers its modes keeps it.
  if (AModeTable::HasFactory(kModePattern)) return;
  AModeTable::RegisterFactory(kModePattern, [](const AModeRequest& request) -> AModeController* {
    // The factory makes a controller with no file under the request's parent; the pattern is
    // loaded later, at activation.
    return new APatternModeController(nullptr, request.parent);
  });
}

}  // namespace Modes
