// Pattern mode's track operations: selection, the track buttons and lights, kits and External,
// copy, paste and delete of track data, and the quick creation of a song.
#include <algorithm>

#include "core/ALedManager.h"
#include "firmware/AModeTable.h"
#include "documents/ABeatClock.h"
#include "documents/ADrumkit.h"
#include "engine/audio/CoreFacade.h"
#include "lcd/AChoiceScreen.h"
#include "lcd/AConfirmationScreen.h"
#include "modes/sequencing/APatternModeController.h"
#include "modes/sequencing/APatternNoteMath.h"
#include "modes/sequencing/ASongModeController.h"
#include "storage/AHardwareFileManager.h"

namespace {

// Modifier bits in a track button event's flags. They are tested in the order mute, solo, delete.
constexpr std::uint32_t kMuteFlag = 0x10;
constexpr std::uint32_t kSoloFlag = 0x20;
constexpr std::uint32_t kDeleteHeldFlag = 0x100;
// Buttons from 1 to kTracksPerBank are tracks, kBankButton switches banks, and any button from
// kThruButton up is not handled.
constexpr int kBankButton = 9;
constexpr int kThruButton = 10;
constexpr const char* kUpperBankLight = "tracks9-16";

void SetUpperBankLight(bool lit) {
  if (ALedManager* leds = ALedManager::Instance()) leds->SetLed(kUpperBankLight, lit, -1);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Lights

void APatternModeController::RefreshTrackLight(ATrackLedStateHelper* helper, int light) {
  // A helper callback removes and deletes its helper under helpersLock_. A helper no longer in the
  // list is skipped and the light is left alone.
  if (helper != nullptr) {
    const std::lock_guard<std::mutex> lock(helpersLock_);
    const auto found = std::find(trackHelpers_.begin(), trackHelpers_.end(), helper);
    if (found == trackHelpers_.end()) return;  // the controller is going: it deletes the helper
    trackHelpers_.erase(found);
    delete helper;
  }
  const std::lock_guard<std::recursive_mutex> lock(lock_);
  APattern* pattern = Pattern();
  // Light numbers are 1-based within a bank. In the upper bank, light 3 is track 2 +
  // kTracksPerBank.
  const int track = light - 1 + (upperBank_ ? kTracksPerBank : 0);
  if (pattern == nullptr || light < 1 || light > kTracksPerBank) {
    SetTrackLed(light, false, -1);
    return;
  }
  // A soloed track blinks whatever its mute state. Otherwise the light is lit exactly when the
  // track is muted.
  if (pattern->IsTrackSoloed(track)) {
    SetTrackLedBlinking(light, true);
    return;
  }
  SetTrackLedBlinking(light, false);
  SetTrackLed(light, pattern->IsTrackMuted(track), -1);
}

void APatternModeController::OnTrackLedTimer(ATrackLedStateHelper* helper, int trackLed) {
  // The helper's list lock is held for the whole call, so the destructor waits for it.
  const std::lock_guard<std::mutex> lock(helpersLock_);
  const auto found = std::find(trackHelpers_.begin(), trackHelpers_.end(), helper);
  if (found == trackHelpers_.end()) return;
  trackHelpers_.erase(found);
  delete helper;
  // Passes nullptr because helpersLock_ is already held. std::mutex is not recursive, so passing
  // the helper again would deadlock.
  RefreshTrackLight(nullptr, trackLed);
}

void APatternModeController::RefreshTrackLights() {
  for (int light = 1; light <= kTracksPerBank; ++light) RefreshTrackLight(nullptr, light);
}

void APatternModeController::SetAllTrackLightsDark() {
  for (int light = 1; light <= kTracksPerBank; ++light) SetTrackLed(light, false, -1);
  SetUpperBankLight(false);
}

// ---------------------------------------------------------------------------------------------------
// Selection

bool APatternModeController::SelectTrack(int track) {
  // Returns whether a pattern exists. An out-of-range track changes nothing.
  if (track < 0 || track >= kTrackCount) return false;
  upperBank_ = track >= kTracksPerBank;
  trackInBank_ = track % kTracksPerBank;
  SetUpperBankLight(upperBank_);
  // All lights are first set to their mute and solo states, and then the selected one is lit.
  RefreshTrackLights();
  const int light = track % kTracksPerBank + 1;
  SetTrackLed(light, true, -1);
  auto* helper = new ATrackLedStateHelper(this, light);
  {
    const std::lock_guard<std::mutex> lock(helpersLock_);
    // The helper is listed under the lock before Start, so its callback can find it in
    // trackHelpers_.
    trackHelpers_.push_back(helper);
    helper->Start(ATrackLedStateHelper::kPeriodMs);
  }
  // Clearing the kit first lets LoadSelectedTrackKit load the new track's kit, since it does
  // nothing while a kit is selected.
  SetSelectedKit(nullptr);
  RefreshPadLights();
  if (APattern* pattern = Pattern()) SetSelectedTrackExternal(pattern->IsTrackExternal(track));
  RefreshScreen();
  return Pattern() != nullptr;
}

void APatternModeController::ToggleTrackBank() {
  upperBank_ = !upperBank_;
  SetUpperBankLight(upperBank_);
  RefreshTrackLights();
  // SelectTrack derives upperBank_ again from the track number, so both stay in step.
  SelectTrack(trackInBank_ + (upperBank_ ? kTracksPerBank : 0));
}

int APatternModeController::EraseStartTick() const {
  ABeatClock* clock = ABeatClock::Instance();
  APattern* pattern = Pattern();
  // During pre-roll the erase starts before tick 0. With 96 ticks per quarter, 4 beats per bar and
  // a pre-roll value of 1, it starts at -(96 × 4 × 1) = -384.
  if (clock != nullptr && clock->IsInPreRoll() && pattern != nullptr) {
    return -(pattern->GetTicksPerQuarter() * pattern->GetTimeSignature().GetBeatsPerBar() *
             pattern->GetPreRollValue(0));
  }
  return transport_.GetRecordTick();
}

bool APatternModeController::HandleTrackButton(const AFirmwareEvent& event) {
  const int button = event.IntParam();
  if (button < 1 || button >= kThruButton) return false;
  const int track = button - 1 + (upperBank_ ? kTracksPerBank : 0);
  const std::uint32_t flags = event.flags;
  APattern* pattern = Pattern();
  // Only the first matching modifier acts. A button with both mute and solo bits toggles mute
  // only.
  if (button <= kTracksPerBank && (flags & kMuteFlag) != 0) {
    if (pattern != nullptr) pattern->SetTrackMute(track, !pattern->IsTrackMuted(track));
    RefreshTrackLight(nullptr, button);
    RefreshScreen();
    return true;
  }
  if (button <= kTracksPerBank && (flags & kSoloFlag) != 0) {
    if (pattern != nullptr) pattern->SetTrackSolo(track, !pattern->IsTrackSoloed(track));
    RefreshTrackLight(nullptr, button);
    RefreshScreen();
    return true;
  }
  if (button <= kTracksPerBank && (flags & kDeleteHeldFlag) != 0) {
    if (pattern == nullptr) return true;
    const std::lock_guard<std::recursive_mutex> lock(lock_);
    // With Delete held, a shifted track button erases. When stopped, it deletes the track's notes
    // at once. When playing, it mutes the track and opens an erase span keyed -1, and the next
    // unshifted press closes that span.
    if (event.type == kEventParameterButtonShifted) {
      if (!transport_.IsPlaying()) {
        pattern->DeleteTrackPadNotes(track, -1);
      } else {
        if (!pattern->IsTrackMuted(track)) {
          pattern->SetTrackMute(track, true);
          // The track is noted here only if this erase muted it, so the mute can be undone later.
          erasedMutes_.insert(-1);
        }
        // emplace keeps an earlier start if an erase is already open.
        eraseMap_.emplace(-1, EraseStartTick());
      }
    } else {
      const auto erase = eraseMap_.find(-1);
      if (erase != eraseMap_.end()) {
        ABeatClock* clock = ABeatClock::Instance();
        const PatternNoteMath::AEraseSpan span = PatternNoteMath::EraseSpan(
            erase->second, transport_.GetRecordTick(), clock != nullptr && clock->IsInPreRoll());
        // The erase is recorded as a note with pad -1 over the span between start and now,
        // adjusted for pre-roll.
        pattern->RecordTrackNote(track, -1, span.start, span.end);
        eraseMap_.erase(erase);
        // A track muted before Delete stays muted.
        if (erasedMutes_.erase(-1) != 0) pattern->SetTrackMute(track, false);
      }
    }
    RefreshScreen();
    return true;
  }
  if (button == kBankButton) {
    ToggleTrackBank();
    RefreshScreen();
    return true;
  }
  // Buttons above the bank size are not tracks, so they are rejected here.
  if (button > kTracksPerBank) return false;
  if (screenIndex_ == kEditScreen) {
    // Nothing played is dropped: the take so far enters the pattern before the track changes.
    CommitTake();
    const std::lock_guard<std::recursive_mutex> lock(lock_);
    // The recorder is cleared under the lock that the pad threads use.
    recorder_.Clear();
  }
  const bool selected = SelectTrack(track);
  RefreshScreen();
  return selected;
}

// ---------------------------------------------------------------------------------------------------
// Kits and External

void APatternModeController::SetSelectedKit(ADrumkit* kit) {
  {
    // The pads' threads read the held pads under the lock.
    const std::lock_guard<std::recursive_mutex> lock(lock_);
    // Held pads are released outside the lock, after the held list is cleared inside it.
    hold_.ClearHeldPads();
  }
  ReleaseHeldPads();
  ADrumkit* previous = nullptr;
  {
    const std::lock_guard<std::recursive_mutex> lock(lock_);
    previous = selectedKit_;
    selectedKit_ = kit;
  }
  // The replaced kit gets one Release, so selectedKit_ holds a reference of its own. The release
  // happens after the lock is dropped.
  SoundCore::ARefCountedObject::Release(previous);
}

void APatternModeController::LoadSelectedTrackKit() {
  APattern* pattern = Pattern();
  if (pattern == nullptr) return;
  {
    const std::lock_guard<std::recursive_mutex> lock(lock_);
    // A kit that is already selected is kept, which is why SelectTrack clears the kit first.
    if (selectedKit_ != nullptr) return;
  }
  // If the pattern cannot load, no kit is selected and the screen is not redrawn.
  if (!pattern->EnsureLoaded()) return;
  const int track = GetSelectedTrack();
  SetSelectedKit(pattern->GetTrackKit(track));
  if (kitList_) kitList_->SelectFile(pattern->GetTrackKitFile(track));
  // Only the current bank's samples are loaded.
  LoadBankSamples();
  if (APatternScreen* screen = GetCurrentScreen()) screen->SetKindText(SelectedKitKind());
  RefreshScreen();
}

void APatternModeController::SetSelectedTrackExternal(bool external) {
  external_ = external;
  // An External track plays no kit, so any selected kit is dropped.
  if (!external) {
    LoadSelectedTrackKit();
  } else {
    SetSelectedKit(nullptr);
  }
}

void APatternModeController::ToggleSelectedTrackExternal() {
  const bool external = !external_;
  // The pattern's flag changes first, and then the controller's state follows it.
  if (APattern* pattern = Pattern()) pattern->SetTrackExternal(GetSelectedTrack(), external);
  SetSelectedTrackExternal(external);
  RefreshScreen();
}

bool APatternModeController::AssignKit(int index) {
  APattern* pattern = Pattern();
  if (!kitList_ || pattern == nullptr) return false;
  // Rejects indices outside the kit list, and then returns false without touching the pattern.
  if (index < 0 || index >= kitList_->GetCount(AFileListView::Range::Group)) return false;
  bool hasKit = false;
  {
    const std::lock_guard<std::recursive_mutex> lock(lock_);
    kitList_->SetIndex(index);
    const AHardwareFile file = kitList_->GetCurrentFile();
    const int track = GetSelectedTrack();
    // During playback the kit is loaded at once and handed to the track, and the local reference
    // is then released. When stopped, only the file is recorded.
    if (transport_.IsPlaying()) {
      ADrumkit* kit = ADrumkit::Load(file, 0, nullptr, nullptr, nullptr);
      pattern->SetTrackKit(track, kit);
      SoundCore::ARefCountedObject::Release(kit);
    } else {
      pattern->SetTrackKitFile(track, file);
    }
    SetSelectedKit(pattern->GetTrackKit(track));
    hasKit = selectedKit_ != nullptr;
  }
  RefreshScreen();
  // Returns whether the track ends up with a loaded kit.
  return hasKit;
}

bool APatternModeController::ChooseKitFile(const AHardwareFile& file) {
  // A file not in the list is rejected, and nothing changes.
  if (!kitList_ || !kitList_->SelectFile(file)) return false;
  AssignKit(kitList_->GetIndex());
  return true;
}

void APatternModeController::RefreshKitList() {
  if (kitList_) {
    // The selection is kept across a refresh by selecting the same file again.
    const AHardwareFile current = kitList_->GetCurrentFile();
    kitList_->Refresh();
    kitList_->SelectFile(current);
    return;
  }
  // The list is fetched from the file manager on the first call only.
  if (AHardwareFileManager* files = AHardwareFileManager::Instance())
    kitList_ = files->GetKitAndInstrumentList();
}

void APatternModeController::LoadBankSamples() {
  ADrumkit* kit = AcquireSelectedKit();
  if (kit == nullptr) return;
  // Covers 13 notes. Bank 1 covers notes 12 through 24, with an upper cap at kPadNoteCount.
  for (int note = 12 * GetBank(); note <= 12 * GetBank() + 12 && note < kPadNoteCount; ++note) {
    if (!kit->NoteHasLoadedSample(note)) kit->LoadNoteSamples(note);
  }
  // Drops the reference that AcquireSelectedKit took.
  SoundCore::ARefCountedObject::Release(kit);
}

std::string APatternModeController::GetSelectedKitName() const {
  const std::lock_guard<std::recursive_mutex> lock(lock_);
  if (selectedKit_ == nullptr) return kNoKitName;
  return selectedKit_->GetFile().GetBaseName();
}

AJamm APatternModeController::GetSelectedTrackMixer() const {
  const std::lock_guard<std::recursive_mutex> lock(lock_);
  APattern* pattern = Pattern();
  return pattern != nullptr ? pattern->GetTrackMixer(GetSelectedTrack()) : AJamm();
}

std::string APatternModeController::GetTrackText() const { return std::to_string(GetSelectedTrack() + 1); }

std::string APatternModeController::GetPatternNameText() const {
  APattern* pattern = Pattern();
  return (pattern != nullptr ? pattern->GetFile() : GetCurrentPatternFile()).GetBaseName();
}

APattern::PropertyIterator APatternModeController::MixerPropertiesBegin() const {
  // Without a pattern the range is empty, because begin equals end.
  return Pattern() != nullptr ? APattern::MixerPropertiesBegin() : APattern::MixerPropertiesEnd();
}

APattern::PropertyIterator APatternModeController::MixerPropertiesEnd() const {
  return APattern::MixerPropertiesEnd();
}

// ---------------------------------------------------------------------------------------------------
// Mutes and solos

void APatternModeController::ClearAllMutes() {
  if (APattern* pattern = Pattern()) {
    pattern->ClearPadMutes();
    pattern->SetAllTracksMuted(false);
  }
  RefreshTrackLights();
  RefreshPadLights();
}

void APatternModeController::ClearAllSolos() {
  if (APattern* pattern = Pattern()) {
    pattern->ClearPadSolos();
    pattern->SetAllTracksSoloed(false);
  }
  RefreshTrackLights();
  RefreshPadLights();
}

// ---------------------------------------------------------------------------------------------------
// Copy, paste, delete

bool APatternModeController::CopyTrack() {
  // The first call copies and the next call pastes, since the clipboard stays valid until a paste.
  // External tracks copy everything without asking.
  if (!clipboardValid_) {
    APattern* pattern = Pattern();
    if (pattern == nullptr) {
      ShowConfirmation(kNoTrackToCopy, "", "OK", nullptr, nullptr, nullptr);
    } else if (external_) {
      pasteMode_ = kPasteAll;
      TakeTrackCopy();
    } else {
      ShowChoice(kCopyChoiceText, "All", "Notes & Control", "Kit", "Cancel", &OnCopyTrackChoice, this,
                 nullptr);
    }
    return true;
  }
  // Only a true answer, the second button, pastes.
  ShowConfirmation(kOverwriteTrackText, "No", "Yes", &OnPasteTrackAnswer, this, nullptr);
  return true;
}

void APatternModeController::OnCopyTrackChoice(int choice, void* controller, void*) {
  auto* self = static_cast<APatternModeController*>(controller);
  // The dialog can outlive the controller, so a dead controller is ignored.
  if (self == nullptr || !EditableObjectFlows::IsLiveController(self)) return;
  switch (choice) {
    case 0:
      self->pasteMode_ = kPasteAll;
      break;
    case 1:
      self->pasteMode_ = kPasteNotesAndControl;
      break;
    case 2:
      self->pasteMode_ = kPasteKit;
      break;
    default:
      // Cancel or any other choice copies nothing.
      self->pasteMode_ = kPasteNothing;
      return;
  }
  self->TakeTrackCopy();
}

void APatternModeController::TakeTrackCopy() {
  const std::lock_guard<std::recursive_mutex> lock(lock_);
  // Nothing played is dropped: the take so far enters the pattern first.
  CommitTake();
  recorder_.Clear();
  if (APattern* pattern = Pattern()) {
    // The whole selected track is kept. The paste mode later decides which parts of it are used.
    clipboard_ = pattern->GetTrack(GetSelectedTrack());
    clipboardValid_ = true;
  }
}

void APatternModeController::OnPasteTrackAnswer(bool answer, void* controller, void*) {
  auto* self = static_cast<APatternModeController*>(controller);
  if (!answer || self == nullptr || !EditableObjectFlows::IsLiveController(self)) return;
  self->PasteTrack();
}

void APatternModeController::PasteTrack() {
  APattern* pattern = Pattern();
  // Nothing happens without a clipboard or a pattern.
  if (!clipboardValid_ || pattern == nullptr) return;
  {
    const std::lock_guard<std::recursive_mutex> lock(lock_);
    APatternTakeRecorder::BeginTake(pattern);
    const int track = GetSelectedTrack();
    switch (pasteMode_) {
      case kPasteNotesAndControl: {
        // Notes and control events are pasted over the target track's full length, from tick 0.
        const int length = pattern->GetTrackLengthTicks(track);
        const APatternTrack::NoteList notes(clipboard_.NotesBegin(), clipboard_.NotesEnd());
        const APatternTrack::ControlEventList events(clipboard_.ControlEventsBegin(),
                                                     clipboard_.ControlEventsEnd());
        pattern->PasteTrackNotes(track, 0, length, notes);
        pattern->PasteTrackControlEvents(track, 0, length, events);
        break;
      }
      case kPasteKit:
        pattern->SetTrackKitFile(track, clipboard_.GetKitFile());
        break;
      case kPasteAll:
        pattern->CopyTrackFrom(track, clipboard_);
        break;
      default:
        break;
    }
    // Every paste empties the clipboard, so the next Copy takes a new copy.
    clipboard_.Clear();
    clipboardValid_ = false;
  }
  // Selecting the track again redraws the lights, kit and screen for the pasted data.
  SelectTrack(GetSelectedTrack());
}

void APatternModeController::DeleteTrackData() {
  if (Pattern() == nullptr) return;
  ShowChoice(kDeleteTrackDataText, "All", "Control", "Notes", "Cancel", &OnDeleteTrackDataChoice, this,
             nullptr);
}

void APatternModeController::OnDeleteTrackDataChoice(int choice, void* controller, void*) {
  auto* self = static_cast<APatternModeController*>(controller);
  if (self == nullptr || !EditableObjectFlows::IsLiveController(self)) return;
  APattern* pattern = self->Pattern();
  // Choice 3, Cancel, and any out-of-range choice delete nothing.
  if (pattern == nullptr || choice < 0 || choice > 2) return;
  const int track = self->GetSelectedTrack();
  {
    const std::lock_guard<std::recursive_mutex> lock(self->lock_);
    if (choice == 0) pattern->ClearTrack(track);
    if (choice == 1) pattern->ClearTrackControlEvents(track);
    if (choice == 2) pattern->ClearTrackNotes(track);
  }
  self->RefreshScreen();
}

// ---------------------------------------------------------------------------------------------------
// Quick creation of a song

bool APatternModeController::AttachSongChild(AModeController* child) {
  APattern* pattern = Pattern();
  // Without a pattern this reports success and does nothing.
  if (pattern == nullptr) return true;
  // A song is created at once for a file that exists and is either writable or, outside the
  // plug-in, unchanged. Otherwise a save is asked for first.
  if (pattern->GetFile().Exists() && ((!pattern->NeedsSave() && !Core::IsPlugIn()) || pattern->IsWritable()))
    return QuickCreateSong(child, pattern);
  ShowConfirmation(kQuickSongSaveText, "", "OK", &OnQuickCreateSongAnswer, this, child);
  return true;
}

void APatternModeController::OnQuickCreateSongAnswer(bool, void* controller, void* child) {
  auto* self = static_cast<APatternModeController*>(controller);
  if (self == nullptr || !EditableObjectFlows::IsLiveController(self)) return;
  // The pattern is saved in place, or a copy of a read-only one is named.
  self->SaveObject(nullptr, &OnSaveName, kSaveNamePrompt);
  self->QuickCreateSong(static_cast<AModeController*>(child), self->Pattern());
}

bool APatternModeController::QuickCreateSong(AModeController* child, APattern* pattern) {
  // Refused during playback, and then returns false.
  if (transport_.IsPlaying()) {
    ShowConfirmation(kQuickSongPlayingText, "", "OK", nullptr, nullptr, nullptr);
    return false;
  }
  if (child == nullptr) return true;
  child->Activate();
  if (auto* song = dynamic_cast<ASongModeController*>(child)) {
    if (pattern != nullptr) {
      // The song's current entry takes the loaded pattern, or the current list file when there is
      // none.
      song->SetCurrentEntryPattern(*pattern);
    } else {
      song->SetCurrentEntryPatternFile(GetCurrentPatternFile());
    }
  }
  return true;
}
