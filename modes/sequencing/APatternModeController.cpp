#include "modes/sequencing/APatternModeController.h"

#include <tinyxml.h>

#include <memory>
#include <new>
#include <string>

#include "core/AActiveTransport.h"
#include "core/ALedManager.h"
#include "core/AMessage.h"
#include "core/AMessageId.h"
#include "core/AMidiOutput.h"
#include "core/ATamboroException.h"
#include "core/AValueTexts.h"
#include "firmware/AFirmware.h"
#include "firmware/AFirmwareEventActions.h"
#include "firmware/AModeTable.h"
#include "firmware/ASystemSettings.h"
#include "documents/ABeatClock.h"
#include "documents/ADocumentXml.h"
#include "documents/ADrumkit.h"
#include "engine/audio/CoreFacade.h"
#include "lcd/AConfirmationScreen.h"
#include "lcd/AScreenManager.h"
#include "lcd/screens/AAuditionPatternScreen.h"
#include "lcd/screens/AEditPatternScreen.h"
#include "modes/sequencing/APatternPageItems.h"
#include "storage/AHardwareFileManager.h"
#include "storage/StorageMessages.h"

namespace {

constexpr const char* kPatternLight = "Pattern";
constexpr const char* kUpperBankLight = "tracks9-16";

std::string LoadFailureText(const AHardwareFile& file) {
  return "The pattern " + file.GetBaseName() + " could not be loaded.";
}

// The new-pattern template's path on the User storage: the list never shows it.
AHardwareFile TemplateOnUser() {
  const AHardwareFileManager* files = AHardwareFileManager::Instance();
  if (files == nullptr) return AHardwareFile();
  return AHardwareFile(files->GetNewPatternFile().GetPath(), files->GetUserFilesystem());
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
  APattern* pattern = new (std::nothrow) APattern(file != nullptr ? *file : AHardwareFile());
  if (pattern == nullptr) throw AAllocationException(kForceLoadFailure);
  SetCurrentObject(pattern);
  if (file != nullptr) patternFile_ = *file;
  if (AHardwareFileManager* files = AHardwareFileManager::Instance()) patternList_ = files->GetPatternList();
  PatternPageItems::FillAuditionPageSet(auditionSet_);
  PatternPageItems::FillEditPageSet(editSet_);
  if (file != nullptr) SetPatternFile(*file);
}

APatternModeController::~APatternModeController() {
  ANotificationCenter::RemoveListenerEverywhere(this);
  if (AScreenManager* screens = AScreenManager::Instance()) {
    if (editScreen_) screens->RemoveScreen(editScreen_.get());
    if (auditionScreen_) screens->RemoveScreen(auditionScreen_.get());
  }
  std::vector<ATrackLedStateHelper*> helpers;
  {
    const std::lock_guard<std::mutex> lock(helpersLock_);
    helpers.swap(trackHelpers_);
    // A helper firing now waits for the lock and then finds itself gone from the list.
    for (ATrackLedStateHelper* helper : helpers) delete helper;
  }
  if (GetActiveTransport() == &transport_) SetActiveTransport(nullptr);
  transport_.SetMedia(nullptr);
  recorder_.Clear();
  SoundCore::ARefCountedObject::Release(selectedKit_);
  selectedKit_ = nullptr;
}

// ---------------------------------------------------------------------------------------------------
// Life cycle

void APatternModeController::Activate() {
  AModeController::Activate();
  if (!editScreen_) {
    editScreen_.reset(new (std::nothrow) AEditPatternScreen());
    if (!editScreen_) throw AAllocationException(kEditScreenFailure);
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
  if (GetParent() == nullptr) {
    RestoreLastPattern();
  } else if (Pattern() == nullptr || !Pattern()->IsLoaded()) {
    if (patternList_ && patternList_->SelectFile(patternFile_)) {
      SelectListPattern(0);
    } else {
      ShowConfirmation(LoadFailureText(patternFile_), "", "OK", nullptr, nullptr, nullptr);
      SelectListPattern(-1);
    }
  }
  if (GetParent() != nullptr) {
    EnterEditScreen();
  } else {
    EnterAuditionScreen();
  }
  ANotificationCenter::AddListener(kMessageBeat, this);
  ANotificationCenter::AddListener(kMessageEngineNotePlayed, this);
  ANotificationCenter::AddListener(kMessageFilesystemChanged, this);
  SetActiveTransport(&transport_);
  if (!ForceLoad() && GetParent() == nullptr && patternList_) {
    // The last pattern cannot be read (the alert says why): the mode starts on the factory's.
    SelectFactoryStartPattern();
    ForceLoad();
  }
  RefreshPatternView();
  if (ALedManager* leds = ALedManager::Instance()) leds->SetLed(kPatternLight, true, -1);
  SelectTrack(0);
  RefreshScreen();
}

bool APatternModeController::Exit(int force) {
  Stop(true);
  if (AMidiOutput* midi = AMidiOutput::Instance()) midi->ReleaseAllSoundingNotes();
  if (ALedManager* leds = ALedManager::Instance()) leds->SetLed(kPatternLight, false, -1);
  ClearAllMutes();
  ClearAllSolos();
  WriteLastPattern();
  // The screens, the listeners, the active transport and the transport's media go with the
  // controller (Leave deletes it). While the save question is open the mode stays whole under it:
  // an answer that keeps the pattern (a cancelled name) leaves a mode that still shows and plays.
  if (!AEditableObjectController<APattern>::Exit(force)) {
    if (ALedManager* leds = ALedManager::Instance()) leds->SetLed(kPatternLight, true, -1);
    return false;
  }
  for (int light = 1; light <= kTracksPerBank; ++light) SetTrackLed(light, false, -1);
  if (ALedManager* leds = ALedManager::Instance()) leds->SetLed(kUpperBankLight, false, -1);
  return true;
}

void APatternModeController::RestoreLastPattern() {
  AHardwareFile last;
  bool found = false;
  if (AHardwareFileManager* files = AHardwareFileManager::Instance()) {
    if (std::unique_ptr<TiXmlElement> mode = files->CopySettingsElement(kSettingsElement)) {
      if (const TiXmlElement* element = mode->FirstChildElement(kLastPatternElement)) {
        AHardwareFile::ReadXml(element, last);
        found = !last.GetPath().empty();
      }
    }
  }
  if (patternList_) {
    if (!found || !patternList_->SelectFile(last)) patternList_->SelectFile(TemplateOnUser());
  }
  listIndex_ = 0;
}

void APatternModeController::SelectFactoryStartPattern() {
  // The first pattern of the Factory pack; without one, the new pattern.
  listIndex_ = -1;
  const AHardwareFileManager* files = AHardwareFileManager::Instance();
  if (!patternList_ || files == nullptr) return;
  const AFilesystem factory = files->GetFactoryFilesystem();
  const int count = patternList_->GetCount(AFileListView::Range::WholeView);
  for (int i = 0; i < count; ++i) {
    if (patternList_->SetIndex(i) && patternList_->GetCurrentFile().GetFilesystem() == factory) {
      listIndex_ = 0;
      return;
    }
  }
}

bool APatternModeController::CheckPatternFile(const AHardwareFile& file) {
  auto probe = std::make_unique<APattern>(file);
  std::string reason;
  if (probe->LoadFromFile(file, &reason)) return true;
  ShowLoadFailure(file, reason);
  return false;
}

void APatternModeController::WriteLastPattern() {
  AHardwareFileManager* files = AHardwareFileManager::Instance();
  if (files == nullptr) return;
  AHardwareFile file;
  if (patternFile_ != AHardwareFile()) {
    file = patternFile_;
  } else if (patternList_ && listIndex_ >= 0 &&
             listIndex_ < patternList_->GetCount(AFileListView::Range::Group)) {
    file = patternList_->GetCurrentFile();
  } else {
    file = TemplateOnUser();
  }
  TiXmlElement mode(kSettingsElement);
  TiXmlElement last(kLastPatternElement);
  AHardwareFile::WriteXml(&last, file);
  mode.InsertEndChild(last);
  files->SaveSettingsElement(mode);
}

// ---------------------------------------------------------------------------------------------------
// The pattern

AHardwareFile APatternModeController::GetCurrentPatternFile() const {
  if (patternFile_ != AHardwareFile()) return patternFile_;
  if (listIndex_ == -1 || !patternList_) {
    const AHardwareFileManager* files = AHardwareFileManager::Instance();
    return files != nullptr ? files->GetNewPatternFile() : AHardwareFile();
  }
  return patternList_->GetCurrentFile();
}

void APatternModeController::SetPatternFile(const AHardwareFile& file) {
  {
    const std::lock_guard<std::recursive_mutex> lock(lock_);
    patternFile_ = file;
    if (transport_.GetMedia() == Pattern()) transport_.SetMedia(nullptr);
    SetCurrentObject(nullptr);
  }
  RefreshPatternView();
}

void APatternModeController::AdoptPattern(APattern* pattern) {
  if (pattern != nullptr) patternFile_ = pattern->GetFile();
  InstallPattern(pattern);
}

bool APatternModeController::ForceLoad(LoadFailureAlert alert) {
  APattern* current = Pattern();
  bool loaded = current != nullptr && current->IsLoaded();
  if (!loaded) {
    const AHardwareFile file = GetCurrentPatternFile();
    auto* pattern = new (std::nothrow) APattern(file);
    if (pattern == nullptr) throw AAllocationException(kForceLoadFailure);
    // Active: loading publishes the pattern's tempo and time signature.
    pattern->SetActive(true);
    std::string reason;
    try {
      loaded = pattern->LoadFromFile(file, &reason);
    } catch (...) {
      delete pattern;
      throw;
    }
    if (loaded) {
      pattern->PreloadKits();
      InstallPattern(pattern);
    } else {
      delete pattern;
      // A file that names nothing (no pack holds a pattern to start on) is nothing to tell: an alert
      // for it would stand over every start of a program without content.
      if (alert == LoadFailureAlert::kShow && !file.GetBaseName().empty()) ShowLoadFailure(file, reason);
    }
  }
  LoadBankSamples();
  return loaded;
}

void APatternModeController::InstallPattern(APattern* pattern) {
  Core::StopAllNotes();
  ADrumkit* kit = nullptr;
  {
    const std::lock_guard<std::recursive_mutex> lock(lock_);
    if (pattern != Pattern()) {
      transport_.SetMedia(nullptr);
      SetCurrentObject(pattern);  // the previous pattern is deleted
    }
    transport_.SetMedia(pattern);
    if (pattern != nullptr) {
      ABeatClock::SetTicksPerQuarter(pattern->GetTicksPerQuarter());
      if (pattern->IsLoaded()) kit = pattern->GetTrackKit(GetSelectedTrack());
    }
    SoundCore::ARefCountedObject::Release(selectedKit_);
    selectedKit_ = kit;
  }
  RefreshPatternView();
}

void APatternModeController::DetachPattern(bool& wasPlaying) {
  {
    const std::lock_guard<std::recursive_mutex> lock(lock_);
    if (transport_.IsRecordArmed()) {
      // Nothing played is dropped: the take enters the pattern before the pattern is left.
      if (!recorder_.IsEmpty() && Pattern() != nullptr) {
        recorder_.Commit();
        Pattern()->SetDirty(true);
      }
      recorder_.Clear();
      wasPlaying = false;
    } else {
      wasPlaying = transport_.IsPlaying();
    }
  }
  transport_.Stop(true);
  transport_.SetMedia(nullptr);
  Core::ResetControlValues();
  // Under the lock: a take's first note on the pad or MIDI thread performs into the same buffer.
  const std::lock_guard<std::recursive_mutex> lock(lock_);
  if (AUndoBuffer* undo = AUndoBuffer::Instance()) undo->Clear();
}

bool APatternModeController::SelectListPattern(int index) {
  const int count = patternList_ ? patternList_->GetCount(AFileListView::Range::Group) : 0;
  if (index >= count || index < -1) index = -1;
  bool wasPlaying = false;
  DetachPattern(wasPlaying);
  listIndex_ = index;
  if (screenIndex_ != kEditScreen && !wasPlaying && index != -1 && patternList_) {
    LoadListPattern(patternList_->GetCurrentFile());
    AScreenManager::RequestLcdRefresh();
  } else {
    const std::lock_guard<std::recursive_mutex> lock(lock_);
    ReplacePattern(GetCurrentPatternFile());
  }
  if (APattern* pattern = Pattern()) {
    transport_.SetMedia(pattern);
    if (wasPlaying) {
      pattern->PreloadKits();
      transport_.Play(true);
    }
  }
  return true;
}

void APatternModeController::LoadListPattern(const AHardwareFile& file) {
  PromptSaveBeforeLoad();
  APattern* pattern = new (std::nothrow) APattern(file);
  if (pattern == nullptr) throw AAllocationException(kLoadListFailure);
  pattern->SetActive(true);
  InstallPattern(pattern);
}

bool APatternModeController::ReplacePattern(const AHardwareFile& file) {
  std::string reason;
  APattern* loaded = LoadObject(file, &reason);
  if (loaded == nullptr && Pattern() != nullptr) {
    // A file that cannot be read leaves the pattern that was there (the alert says why).
    ShowLoadFailure(file, reason);
    return true;
  }
  PromptSaveBeforeLoad();
  if (loaded != nullptr) {
    loaded->SetActive(true);
    ABeatClock::SetTicksPerQuarter(loaded->GetTicksPerQuarter());
  }
  {
    const std::lock_guard<std::recursive_mutex> lock(lock_);
    transport_.SetMedia(nullptr);
    SetCurrentObject(loaded);
  }
  if (loaded != nullptr) CurrentObjectChanged(loaded);
  return Pattern() != nullptr;
}

void APatternModeController::CurrentObjectChanged(APattern* pattern) {
  ADrumkit* kit = nullptr;
  if (pattern != nullptr && pattern->IsLoaded()) kit = pattern->GetTrackKit(GetSelectedTrack());
  {
    const std::lock_guard<std::recursive_mutex> lock(lock_);
    SoundCore::ARefCountedObject::Release(selectedKit_);
    selectedKit_ = kit;
  }
  RefreshPatternView();
}

void APatternModeController::CurrentObjectRemoved(APattern*) {
  bool wasPlaying = false;
  DetachPattern(wasPlaying);
  if (patternList_) {
    patternList_->RemoveFile(patternList_->GetCurrentFile());
    if (patternList_->SelectFile(patternList_->GetCurrentFile())) SelectListPattern(0);
  }
  if (APattern* pattern = Pattern()) {
    transport_.SetMedia(pattern);
    if (wasPlaying) transport_.Play(true);
  }
  RefreshPatternView();
}

void APatternModeController::CurrentObjectReleasing(APattern* pattern) {
  {
    const std::lock_guard<std::recursive_mutex> lock(lock_);
    recorder_.Clear();
  }
  if (transport_.GetMedia() == pattern) transport_.SetMedia(nullptr);
  const std::lock_guard<std::recursive_mutex> lock(lock_);
  if (AUndoBuffer* undo = AUndoBuffer::Instance()) undo->Clear();
}

void APatternModeController::RefreshObjectPaths(APattern*) { RefreshPatternList(); }

void APatternModeController::RefreshPatternList() {
  if (!patternList_) return;
  patternList_->Refresh();
  APattern* pattern = Pattern();
  const AHardwareFileManager* files = AHardwareFileManager::Instance();
  if (pattern == nullptr || (files != nullptr && pattern->GetFile() == files->GetNewPatternFile())) return;
  const AHardwareFile find = patternFile_ != AHardwareFile() ? patternFile_ : pattern->GetFile();
  if (patternList_->SelectFile(find)) {
    listIndex_ = patternList_->GetIndex();
  } else {
    SelectListPattern(patternList_->GetIndex());
  }
}

// ---------------------------------------------------------------------------------------------------
// Screens

APatternScreen* APatternModeController::GetCurrentScreen() const {
  if (screenIndex_ == kEditScreen) return editScreen_.get();
  return auditionScreen_.get();
}

void APatternModeController::RefreshPatternView() {
  APattern* pattern = Pattern();
  if (GetParent() != nullptr && pattern != nullptr && pattern->GetFile() != patternFile_)
    patternFile_ = pattern->GetFile();
  if (APatternScreen* screen = GetCurrentScreen()) {
    const AHardwareFile file = pattern != nullptr ? pattern->GetFile() : GetCurrentPatternFile();
    screen->SetName(file.GetBaseName());
    screen->SetStorageLocation(file.GetFilesystem());
    ANotificationCenter::Broadcast(kMessageDocumentFileChanged, new AFileMessage(file));
  }
  if (screenIndex_ == kEditScreen || transport_.IsPlaying()) {
    if (pattern != nullptr) {
      if (transport_.GetMedia() != pattern) transport_.SetMedia(pattern);
      SelectTrack(GetSelectedTrack());
    } else {
      RefreshScreen();
    }
  } else {
    RefreshScreen();
  }
  SetAllTrackLightsDark();
}

int APatternModeController::SelectedKitKind() const {
  const std::lock_guard<std::recursive_mutex> lock(lock_);
  if (selectedKit_ == nullptr) return 0;
  return selectedKit_->GetFile().GetDirectory().find("instruments") != std::string::npos ? 1 : 0;
}

void APatternModeController::RefreshScreen() {
  APatternScreen* screen = GetCurrentScreen();
  if (screen == nullptr) return;
  screen->SetBankText(FormatInt(GetBank() + 1));
  const std::string track = FormatInt(GetSelectedTrack() + 1);
  APattern* pattern = Pattern();
  if (pattern == nullptr) {
    screen->SetTrackInfo(track, "", true, SelectedKitKind(), AFilesystem());
  } else {
    const int selected = GetSelectedTrack();
    std::string name = pattern->GetTrackKitName(selected);
    const AHardwareFile kitFile = pattern->GetTrackKitFile(selected);
    bool valid = true;
    int kind = 0;
    if (!pattern->IsLoaded()) {
      name = kNotLoadedName;
    } else if (name != kExternalName && kitFile.GetPath().empty()) {
      name = kNoKitName;  // a track without a kit is no failure: it says so, in the usual colour
    } else {
      valid = name == kExternalName || kitFile.Exists();
    }
    if (name == kExternalName) {
      kind = 2;
      valid = true;
    } else {
      kind = SelectedKitKind();
    }
    screen->SetTrackInfo(track, name, valid, kind, kitFile.GetFilesystem());
    ShowTempo(pattern->GetTempo());
    ABeatClock* clock = ABeatClock::Instance();
    screen->SetTotalsText(FormatSignedThreeDigits(pattern->GetLengthBars(true)),
                          FormatTwoDigits(clock != nullptr ? ABeatClock::GetBeatsPerBar() : 4));
  }
  ShowPosition();
  ShowSoftKeyPage(softKeyPage_);
}

void APatternModeController::ShowPosition() {
  APatternScreen* screen = GetCurrentScreen();
  ABeatClock* clock = ABeatClock::Instance();
  if (screen == nullptr || clock == nullptr) return;
  const ABarBeatPosition position = clock->GetPosition();
  screen->SetPositionText(FormatSignedThreeDigits(position.bar), FormatTwoDigits(position.beat));
}

void APatternModeController::ShowTempo(float tempo) {
  APatternScreen* screen = GetCurrentScreen();
  if (screen == nullptr) return;
  const ASystemSettings* settings = ASystemSettings::Instance();
  screen->SetTempoText(FormatFloatDigits(tempo, 2),
                       settings != nullptr && settings->GetSlaveToMidiClock() != 0);
}

void APatternModeController::ShowScreen(int index) {
  AScreenManager* screens = AScreenManager::Instance();
  if (screens != nullptr) {
    if (APatternScreen* current = GetCurrentScreen()) screens->RemoveScreen(current);
  }
  screenIndex_ = index;
  APatternScreen* next = GetCurrentScreen();
  if (next == nullptr) return;
  next->Invalidate();
  if (screens != nullptr) screens->PushScreen(next, this);
}

void APatternModeController::EnterEditScreen() {
  SetEditing(true);
  ShowScreen(kEditScreen);
  ForceLoad();
  UsePages(editSet_, PatternRows::EditMap());
}

void APatternModeController::EnterAuditionScreen() {
  if (AModeController* parent = GetParent()) {
    // A song entry's pattern: leaving its edit screen ends the child mode.
    parent->AddEventAction(new ADeleteChildOnDeactivateEventAction(parent));
    RequestClose(0);
    ANotificationCenter::Broadcast(kMessageModeChanged);
    return;
  }
  SetEditing(false);
  ShowScreen(kAuditionScreen);
  transport_.SetRecordArmed(false);
  UsePages(auditionSet_, PatternRows::AuditionMap());
}

void APatternModeController::UsePages(ASoftKeyPageSet& set, PatternRows::AMap map) {
  pageSet_ = &set;
  rowMap_ = map;
  selectedIndex_ = PatternRows::kPatternRow;
  SelectPagePropertyAtIndex(PatternRows::kPatternRow);
  ShowSoftKeyPage(0);
  RefreshPatternView();
  RefreshTrackLights();
  ANotificationCenter::Broadcast(kMessageModeChanged);
}

void APatternModeController::Paint(ALcdCanvas& canvas) {
  if (!IsActive()) return;
  if (APatternScreen* screen = GetCurrentScreen()) screen->Paint(canvas);
}

// ---------------------------------------------------------------------------------------------------
// Queued events

bool APatternModeController::HandleControlEvent(const AFirmwareEvent& event) {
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
      if (event.param != 0) LocateTicks(event.Payload<AFloatMessage>()->GetValue(), false);
      return take();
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
      return false;
    case kEventSoftKey:
      return HandleSoftKey(event.IntParam());
    case kEventFileChosen:
      if (event.param != 0) {
        if (const auto* chosen = dynamic_cast<const AFileMessage*>(event.Payload<AMessage>())) {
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
      LoadPatternForFlow();
      return SaveObject(Pattern(), &OnSaveName, kSaveNamePrompt);
    case kEventUndo:
      return Undo();
    case kEventFile:
      RenamePattern();
      return true;
    case kEventNew: {
      const bool selected = SelectListPattern(-1);
      EnterEditScreen();
      return selected;
    }
    case kEventParameterButton:
    case kEventParameterButtonShifted:
    case kEventParameterButtonShiftedUp:
      return HandleTrackButton(event);
    case kEventModulationWheel: {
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
        lock.unlock();
        RefreshPadLights();
      }
      return true;
    }
    case kEventKey9Up:
      return true;
    case kEventControl71On:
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
      HandleNoteOn(event, false);
      return true;
    case kEventControlChange:
      HandleController(event);
      return false;
    case kEventPitchBend:
      return HandlePitchBendEvent(event);
    case kEventMidiClockStarted: {
      const ASystemSettings* settings = ASystemSettings::Instance();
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
// State

void APatternModeController::SaveState(TiXmlElement& element) {
  TiXmlElement mode("Mode");
  mode.SetAttribute("name", "Pattern");
  if (Pattern() != nullptr) {
    ForceLoad(LoadFailureAlert::kSilent);
    if (APattern* pattern = Pattern()) {
      TiXmlElement patternElement(APattern::RootElementName());
      XmlWriteHardwareFile(&patternElement, pattern->GetFile());
      pattern->WriteXmlWithKits(&patternElement);
      mode.InsertEndChild(patternElement);
    }
  }
  element.InsertEndChild(mode);
  AModeController::SaveState(element);
}

bool APatternModeController::RestoreState(TiXmlElement& element) {
  const TiXmlElement* patternElement = element.FirstChildElement(APattern::RootElementName());
  if (patternElement == nullptr) return false;
  auto* pattern = new (std::nothrow) APattern(patternElement, true);
  if (pattern == nullptr) throw AAllocationException(kForceLoadFailure);
  const char* path = patternElement->Attribute("path");
  const char* filesystem = patternElement->Attribute("filesystem");
  const bool hasPath = path != nullptr && *path != '\0';
  if (hasPath) pattern->SetFile(AHardwareFile(path, filesystem != nullptr ? filesystem : ""), false);
  if (!APattern::ReadKitList(pattern, patternElement)) {
    delete pattern;
    return false;
  }
  if (hasPath) {
    // A restored pattern is a copy of what was in memory: it counts as changed and is saved under a
    // name (marked after the kit list, whose reading leaves the pattern unchanged).
    pattern->SetWritable(false);
    if (patternList_) patternList_->AddFile(pattern->GetFile());
    listIndex_ = 0;
  }
  bool wasPlaying = false;
  DetachPattern(wasPlaying);
  InstallPattern(pattern);
  transport_.SetMedia(pattern);
  if (wasPlaying) {
    pattern->PreloadKits();
    transport_.Play(true);
  }
  return true;
}

// ---------------------------------------------------------------------------------------------------
// Export

bool APatternModeController::TrackHasData(int track) {
  APattern* pattern = Pattern();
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
  if (wasPlaying) Stop(false);
  transport_.SeekToBeginning();
  ShowPosition();
  Core::ResetControlValues();
  if (wasPlaying) Play();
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
    return new APatternModeController(nullptr, request.parent);
  });
}

}  // namespace Modes
