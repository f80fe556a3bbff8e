// Pattern mode's screens: the audition and edit screens, which one shows, and what their name, track,
// kit, tempo, length and position fields show.
#include <mutex>
#include <string>

#include "core/AMessage.h"
#include "core/AMessageId.h"
#include "core/AValueTexts.h"
#include "documents/ABeatClock.h"
#include "documents/ADrumkit.h"
#include "firmware/AFirmwareEventActions.h"
#include "firmware/ASystemSettings.h"
#include "lcd/AScreenManager.h"
#include "lcd/screens/AAuditionPatternScreen.h"
#include "lcd/screens/AEditPatternScreen.h"
#include "modes/sequencing/APatternModeController.h"
#include "storage/StorageMessages.h"

// ---------------------------------------------------------------------------------------------------
// Screens

APatternScreen* APatternModeController::GetCurrentScreen() const {
  // Any index other than the edit screen shows the audition screen.
  if (screenIndex_ == kEditScreen) return editScreen_.get();
  return auditionScreen_.get();
}

void APatternModeController::RefreshPatternView() {
  APattern* pattern = Pattern();
  // Under a parent mode, patternFile_ follows the file of the pattern being shown.
  if (GetParent() != nullptr && pattern != nullptr && pattern->GetFile() != patternFile_)
    patternFile_ = pattern->GetFile();
  if (APatternScreen* screen = GetCurrentScreen()) {
    // Without a pattern, the name and storage location come from the current list file.
    const AHardwareFile file = pattern != nullptr ? pattern->GetFile() : GetCurrentPatternFile();
    screen->SetName(file.GetBaseName());
    screen->SetStorageLocation(file.GetFilesystem());
    ANotificationCenter::Broadcast(kMessageDocumentFileChanged, new AFileMessage(file));
  }
  // On the edit screen or during playback, the pattern becomes the transport's media. SelectTrack
  // then redraws the track state and calls RefreshScreen.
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
  // Returns 1 when the kit's directory path contains "instruments", otherwise 0. It also returns 0
  // without a kit.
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
    // Checked in order: an unloaded pattern, then a track with no kit path, then a missing kit
    // file. A kit path whose file is gone keeps its name but is marked invalid.
    if (!pattern->IsLoaded()) {
      name = kNotLoadedName;
    } else if (name != kExternalName && kitFile.GetPath().empty()) {
      name = kNoKitName;  // a track without a kit is no failure: it says so, in the usual colour
    } else {
      valid = name == kExternalName || kitFile.Exists();
    }
    // External tracks always get kind 2 and count as valid.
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
  // The second argument flags the tempo as following MIDI clock when the settings say so.
  screen->SetTempoText(FormatFloatDigits(tempo, 2),
                       settings != nullptr && settings->GetSlaveToMidiClock() != 0);
}

// The old screen must be removed before screenIndex_ changes, because GetCurrentScreen picks the
// screen by that index.
void APatternModeController::ShowScreen(int index) {
  AScreenManager* screens = AScreenManager::Instance();
  if (screens != nullptr) {
    if (APatternScreen* current = GetCurrentScreen()) screens->RemoveScreen(current);
  }
  screenIndex_ = index;
  APatternScreen* next = GetCurrentScreen();
  if (next == nullptr) return;
  // Invalidated before the push so the shown screen is fully redrawn.
  next->Invalidate();
  if (screens != nullptr) screens->PushScreen(next, this);
}

void APatternModeController::EnterEditScreen() {
  // The page set is applied last, after ForceLoad, because UsePages refreshes the view and track
  // lights from the pattern.
  SetEditing(true);
  ShowScreen(kEditScreen);
  ForceLoad();
  UsePages(editSet_, PatternRows::EditMap());
}

void APatternModeController::EnterAuditionScreen() {
  // Under a parent, no audition screen is shown. The parent deletes this child when it is
  // deactivated, and this mode closes.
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

// Every switch of page set restarts on the pattern row and page 0, and then redraws the view, the
// lights and the mode.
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
  // An inactive controller paints nothing.
  if (!IsActive()) return;
  if (APatternScreen* screen = GetCurrentScreen()) screen->Paint(canvas);
}
