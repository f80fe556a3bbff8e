// Pattern mode (mode 1, the start mode): one pattern at a time, played through the mode's own
// transport, recorded from pads, MIDI notes and controllers, edited on two screens (audition and
// edit), with the pattern list of the storage and the child modes it hosts.
//
// Design note
// - Threads. HandleControlEvent, the screens, the document flows, Activate and Exit run on the
//   firmware thread. HandleRealtimeControlEvent runs on the offering thread (GUI thread for the
//   panel's pads, the 1 ms timer thread for MIDI input); HandleMessage on the broadcasting thread
//   (2300 from the bar and beat clock, 2401 from the engine event broadcaster).
// - One recursive lock (lock_) guards the current pattern, the selected track's kit and the whole
//   of every note path, so that a pad played on the GUI thread never sees a half-installed pattern
//   or kit. The take recorder is only called under it (the take's first note snapshots the tracks
//   into the undo buffer, which Undo toggles on the firmware thread). The beat commit (2300) and
//   the pad flash (2401) read or change the pattern only under it; screen fields change only on
//   the firmware thread (the beat posts event 74, whose handling shows the position).
// - A pad on a pattern that is not loaded yet does not read files on the GUI thread: it posts the
//   load (event 78) and does not sound.
// - Nothing played is lost: selecting or copying a track and leaving a pattern while armed commit
//   the recorded notes first (the pattern then counts as changed).
// - The controller owns the current pattern (through the template), its screens, page sets, lists,
//   transport, HOLD helper and the live track-light helpers; the soft-key items are shared statics.
// - Sources: APatternModeController.cpp (life cycle, events, export), APatternModeLoading.cpp (the
//   pattern's file, loading, saved state), APatternModeScreens.cpp, APatternModePages.cpp (soft keys,
//   rows, data wheel), APatternModeNotes.cpp, APatternModeTracks.cpp and APatternModeTransport.cpp.
#pragma once

#include <atomic>
#include <bitset>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/ANotificationCenter.h"
#include "documents/AJamm.h"
#include "documents/APattern.h"
#include "documents/APatternTrack.h"
#include "documents/ATempoCalculator.h"
#include "documents/ATransport.h"
#include "modes/sequencing/AEditableObjectController.h"
#include "modes/sequencing/AEditableObjectTraits.h"
#include "modes/sequencing/AExportModeController.h"
#include "modes/sequencing/AExportableModeController.h"
#include "modes/sequencing/AHoldStateHelper.h"
#include "modes/sequencing/APatternRowMap.h"
#include "modes/sequencing/APatternTakeRecorder.h"
#include "modes/sequencing/ARollingNoteHandler.h"
#include "modes/sequencing/ASoftKeyPageSet.h"
#include "modes/sequencing/ATrackLedStateHelper.h"
#include "storage/AFileList.h"
#include "storage/AHardwareFile.h"

class ADrumkit;
class AEditPatternScreen;
class AAuditionPatternScreen;
class APatternScreen;
class APatternPropertyHandler;
class AProperty;
struct AMidiPayload;

class APatternModeController : public AEditableObjectController<APattern>,
                               public AListener,
                               public AExportableModeController,
                               public AExportDocumentHost,
                               public ARollingNoteHandler,
                               public ATrackLedStateTarget {
 public:
  static constexpr int kTrackCount = 16;
  static constexpr int kTracksPerBank = 8;
  static constexpr int kEditScreen = 0;
  static constexpr int kAuditionScreen = 1;
  static constexpr int kPadsPerBank = 13;
  static constexpr int kPadNoteCount = 96;
  // Paste modes of the track clipboard.
  static constexpr int kPasteNotesAndControl = 0;
  static constexpr int kPasteKit = 1;
  static constexpr int kPasteAll = 2;
  static constexpr int kPasteNothing = 3;

  static constexpr const char* kSavePrompt = "Do you want to save your pattern?";
  static constexpr const char* kSaveNamePrompt = "Enter a name for the new pattern.";
  static constexpr const char* kRenamePrompt = "Enter a new name for the pattern.";
  static constexpr const char* kEditScreenFailure =
      "Could not create the pattern edit screen. Not enough resources";
  static constexpr const char* kAuditionScreenFailure =
      "Could not create the pattern screen. Not enough resources";
  static constexpr const char* kForceLoadFailure =
      "APatternModeController::ForceLoad() - Failed to allocate pattern object. Not enough resources";
  static constexpr const char* kLoadListFailure =
      "AEditableObjectController<APattern>::LoadObject() - Failed to allocate pattern object. Not enough "
      "resources";
  static constexpr const char* kNotLoadedName = "not loaded";
  static constexpr const char* kExternalName = "External";
  static constexpr const char* kNoKitName = "<no kit>";
  static constexpr const char* kSettingsElement = "PatternMode";
  static constexpr const char* kLastPatternElement = "LastPattern";
  // Track operations' texts.
  static constexpr const char* kNoTrackToCopy = "There is no track to copy.";
  static constexpr const char* kCopyChoiceText = "Select which track data to copy.";
  static constexpr const char* kOverwriteTrackText = "Overwrite the current track?";
  static constexpr const char* kDeleteTrackDataText = "Are you sure you want to delete the track data?";
  static constexpr const char* kQuickSongSaveText =
      "\nQuick creating a song...\n\n\n\nYou must save your changes before creating this song.";
  static constexpr const char* kQuickSongPlayingText =
      "\nCan't create a song while a pattern is playing.\n\nPress Stop and try again.";

  // A controller for the file (null: none) under the parent (null: none); the pattern is made but
  // not loaded.
  APatternModeController(const AHardwareFile* file, AModeController* parent);
  ~APatternModeController() override;

  // --- AModeController ---
  void Activate() override;
  bool Exit(int force) override;
  void Leave() override;
  void LoadBrowsedFile(const AHardwareFile& file) override;
  void EditBrowsedFile(const AHardwareFile& file) override;
  void OpenFileMenu(const AHardwareFile& file) override;
  void SaveState(TiXmlElement& element) override;
  bool RestoreState(TiXmlElement& element) override;
  bool CanHostChildMode(int modeId) override;
  bool AttachBrowseChild(AModeController* child) override;
  bool AttachExportChild(AModeController* child) override;
  bool AttachKitChild(AModeController* child) override;
  bool AttachJammChild(AModeController* child) override;
  bool AttachSongChild(AModeController* child) override;
  bool HandleControlEvent(const AFirmwareEvent& event) override;
  bool HandleRealtimeControlEvent(const AFirmwareEvent& event) override;
  void Paint(ALcdCanvas& canvas) override;
  void ClearChild() override;
  void SelectPagePropertyAtIndex(int index) override;
  int GetFirstSelectableIndex() override { return PatternRows::kPatternRow; }
  int GetLastSelectableIndex() override { return kLastSoftKeyIndex; }
  int GetSelectedIndex() override { return selectedIndex_; }
  bool ApplyDataWheel(DataInfo* info, bool relative, bool wrap) override;
  void ScaleDataWheelDeltaForSelection(DataInfo* info, std::uint32_t flags, std::uint32_t interval,
                                       bool& relative) override;

  // --- the editable-object template ---
  std::string GetSavePromptText() const override { return kSavePrompt; }
  void CurrentObjectChanged(APattern* pattern) override;
  void CurrentObjectRemoved(APattern* pattern) override;
  void RefreshObjectPaths(APattern* pattern) override;
  // A pattern about to be deleted (a saved copy took its place) is let go by the transport, the
  // take and the undo buffer, which all point into it.
  void CurrentObjectReleasing(APattern* pattern) override;
  AFileListView* GetObjectListView() override { return patternList_.get(); }

  // --- AListener: 2300 beat, 2401 engine note, 2523 storage ---
  void HandleMessage(const ANotification& notification) override;

  // --- AExportableModeController ---
  bool TrackHasData(int track) override;
  void PrepareTracksForExport() override;
  void RestoreTracksAfterExport() override;
  AHardwareFile GetExportObjectFile() override;
  bool TrackHasDrumKit(int track) override;
  bool PadHasData(int track, int pad) override;
  void RewindForExport() override;

  // --- AExportDocumentHost: the pattern Export mode plays ---
  ASong* GetExportSong() override { return nullptr; }
  APattern* GetExportPattern() override { return GetCurrentObject(); }
  void LoadExportDocument() override { ForceLoad(); }
  void PlayForExport() override { Play(); }
  void StopForExport() override { Stop(false); }

  // --- ATrackLedStateTarget (timer thread) ---
  void OnTrackLedTimer(ATrackLedStateHelper* helper, int trackLed) override;

  // --- used by other modes (firmware thread) ---
  APattern* GetCurrentPattern() const { return GetCurrentObject(); }
  // Whether a pattern file that cannot be read is told on the LCD (not while the state is saved).
  enum class LoadFailureAlert { kShow, kSilent };
  // Loads the current pattern when there is none or it is not loaded. False when its file cannot be
  // read: the alert says why and the pattern that was current stays.
  bool ForceLoad(LoadFailureAlert alert = LoadFailureAlert::kShow);
  void Play();
  void Stop(bool noWait);
  bool StartTransport();
  void SetPatternFile(const AHardwareFile& file);
  void AdoptPattern(APattern* pattern);
  AHardwareFile GetCurrentPatternFile() const;
  int GetSelectedTrack() const { return trackInBank_ + (upperBank_ ? kTracksPerBank : 0); }
  bool SelectTrack(int track);
  bool HandleTrackButton(const AFirmwareEvent& event);
  // "<no kit>" without a selected kit, else the kit file's base name.
  std::string GetSelectedKitName() const;
  // The selected track's mixer settings; the defaults without a pattern.
  AJamm GetSelectedTrackMixer() const;
  // The track line and the pattern name as the screens show them.
  std::string GetTrackText() const;
  std::string GetPatternNameText() const;
  APattern::PropertyIterator MixerPropertiesBegin() const;
  APattern::PropertyIterator MixerPropertiesEnd() const;
  // The item's value text for the current pattern and the selected track ("" for null).
  std::string GetItemValueText(const AProperty* item) const;
  // The item's Adjust with the payload's step for the selected track (nothing for null).
  void AdjustItem(const AProperty* item, const DataInfo* info, bool integral);
  // The page set in use and the shown page.
  const ASoftKeyPageSet& GetPageSet() const { return *pageSet_; }
  const ASoftKeyPageSet& GetAuditionPageSet() const { return auditionSet_; }
  const ASoftKeyPageSet& GetEditPageSet() const { return editSet_; }
  int GetSoftKeyPage() const { return softKeyPage_; }
  bool IsEditScreenShown() const { return screenIndex_ == kEditScreen; }
  APatternScreen* GetCurrentScreen() const;
  bool IsTransportStopped() override { return !transport_.IsPlaying(); }
  ATransport& GetTransport() { return transport_; }
  int GetListIndex() const { return listIndex_; }
  bool IsSelectedTrackExternal() const { return external_; }
  const AHoldStateHelper& GetHoldHelper() const { return hold_; }
  bool IsDeleteHeld() const { return deleteHeld_; }
  bool IsPadHeldDown(int note) const;
  std::size_t GetRecordedNoteCount() const { return recorder_.GetNoteCount(); }
  bool HasClipboardTrack() const { return clipboardValid_; }
  int GetPasteMode() const { return pasteMode_; }
  AFileListView* GetPatternList() const { return patternList_.get(); }
  AFileListView* GetKitList() const { return kitList_.get(); }

  // --- screens and soft keys (Part of the page rows) ---
  void ShowScreen(int index);
  void EnterEditScreen();
  void EnterAuditionScreen();
  void RefreshScreen();
  void RefreshPatternView();
  void ShowPosition();
  void ShowTempo(float tempo);
  bool HandleSoftKey(int key);
  void ShowSoftKeyPage(int page);
  void PreviousSoftKeyPage();
  void ShowSoftKeyItem(const AProperty* item, int key);
  void ShowSoftKeyDial(const AProperty* item, int key);

  // --- pattern list ---
  bool SelectListPattern(int index);
  void LoadListPattern(const AHardwareFile& file);
  bool ReplacePattern(const AHardwareFile& file);
  void InstallPattern(APattern* pattern);
  void DetachPattern(bool& wasPlaying);
  void RefreshPatternList();
  void RestoreLastPattern();
  // The pattern the mode starts on when the one it would start on cannot be read.
  void SelectFactoryStartPattern();
  // True when the file reads as a pattern; otherwise the alert says why.
  bool CheckPatternFile(const AHardwareFile& file);
  void WriteLastPattern();

  // --- transport ---
  bool ToggleRecord();
  bool SeekBackBar();
  bool SeekForwardBar();
  void LocateTicks(float ticks, bool realtime);
  void LocateFrames(float frames, bool realtime);
  void SetPatternTempo(float tempo, bool forced);
  void TapTempo();

  // --- note paths (any thread: they take the lock) ---
  bool PlayPadDown(const AFirmwareEvent& event);
  bool PlayPadUp(const AFirmwareEvent& event);
  void HandleNoteOn(const AFirmwareEvent& event, bool fromPad);
  void HandleNoteOff(const AFirmwareEvent& event);
  void PlayNote(int note, float velocity, int track, int frameOffset, bool noRecord);
  bool HandlePadDownEvent(const AFirmwareEvent& event);
  bool HandlePadUpEvent(const AFirmwareEvent& event);
  bool HandleDeleteHeld(const AFirmwareEvent& event);
  void ReleaseHeldPads();
  bool HandleController(const AFirmwareEvent& event);
  bool HandlePitchBendEvent(const AFirmwareEvent& event);
  bool PitchBend(float value, int track);
  bool Modulation(float value, int track);
  void RecordControl(int type, float value, int track);
  bool Undo();
  void BeginTake();
  void StartReplaceTake();

  // --- pad lights ---
  void RefreshPadLights();
  void FlashPadLight(int note, int track, int duration);
  void PadLightOff(int note, int track);

  // --- tracks ---
  void ToggleTrackBank();
  void RefreshTrackLight(ATrackLedStateHelper* helper, int light);
  void RefreshTrackLights();
  void SetSelectedKit(ADrumkit* kit);
  void LoadSelectedTrackKit();
  void SetSelectedTrackExternal(bool external);
  void ToggleSelectedTrackExternal();
  bool AssignKit(int index);
  bool ChooseKitFile(const AHardwareFile& file);
  void RefreshKitList();
  void LoadBankSamples();
  void ClearAllMutes();
  void ClearAllSolos();
  bool CopyTrack();
  void TakeTrackCopy();
  void PasteTrack();
  void DeleteTrackData();
  bool QuickCreateSong(AModeController* child, APattern* pattern);
  static void OnCopyTrackChoice(int choice, void* controller, void* argument);
  static void OnPasteTrackAnswer(bool answer, void* controller, void* argument);
  static void OnDeleteTrackDataChoice(int choice, void* controller, void* argument);
  static void OnQuickCreateSongAnswer(bool answer, void* controller, void* argument);

  // --- document flows ---
  void DuplicatePattern();
  void RenamePattern();
  void DeletePatternData();

 private:
  APattern* Pattern() const { return GetCurrentObject(); }
  // The selected kit as a counted reference the caller releases (null: none).
  ADrumkit* AcquireSelectedKit() const;
  // The kit the track plays with, as a counted reference (null: none).
  ADrumkit* AcquireTrackKit(int track) const;
  // The page set and row map of the screen shown, with the pattern row selected on page 0.
  void UsePages(ASoftKeyPageSet& set, PatternRows::AMap map);
  // Loads the list pattern for the document flows when none is loaded (audition screen).
  void LoadPatternForFlow();
  void DeleteTrackPadNotes(int note);
  // The count-in offset the whole-track erase starts at.
  int EraseStartTick() const;
  bool IsRecording() const;
  void CommitTake();
  void SetTrackLights(bool lit);
  void SetAllTrackLightsDark();
  bool LocateAround(float ticks, bool realtime);
  // The selected track's kit kind for the screen: 0 kit, 1 instrument.
  int SelectedKitKind() const;

  mutable std::recursive_mutex lock_;

  ASoftKeyPageSet auditionSet_;
  ASoftKeyPageSet editSet_;
  ASoftKeyPageSet* pageSet_;
  PatternRows::AMap rowMap_;
  std::unique_ptr<AFileListView> patternList_;
  int listIndex_ = 0;
  bool external_ = false;
  // The selected track: set on the firmware thread, read by the pads' and MIDI threads.
  std::atomic<bool> upperBank_{false};
  std::atomic<int> trackInBank_{0};
  APatternTrack clipboard_;
  int pasteMode_ = kPasteNothing;
  bool clipboardValid_ = false;
  std::map<int, int> eraseMap_;
  // The pads (and -1, the track) that an erase muted: only those are unmuted when it ends.
  std::set<int> erasedMutes_;
  AHoldStateHelper hold_;
  std::bitset<128> heldPads_;
  ATransport transport_;
  std::mutex helpersLock_;
  std::vector<ATrackLedStateHelper*> trackHelpers_;
  ATempoCalculator tempoCalculator_;
  bool firstStart_ = true;
  std::unique_ptr<AFileListView> kitList_;
  ADrumkit* selectedKit_ = nullptr;
  APatternTakeRecorder recorder_;
  std::unique_ptr<AEditPatternScreen> editScreen_;
  std::unique_ptr<AAuditionPatternScreen> auditionScreen_;
  int screenIndex_ = kAuditionScreen;
  int softKeyPage_ = 0;
  int selectedIndex_ = PatternRows::kPatternRow;
  int savedSelection_ = PatternRows::kPatternRow;
  AHardwareFile patternFile_;
  bool deleteHeld_ = false;
};

namespace Modes {
// Gives the mode table Pattern mode's factory (mode 1, the start mode), unless it has one already.
void RegisterPatternMode();
}  // namespace Modes
