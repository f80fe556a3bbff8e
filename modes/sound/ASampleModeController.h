// Sample mode: pick a sample from every mounted pack, audition it, record a new one from the audio
// input, trim and process it with one level of undo, save it and chop it into a kit.
//
// Design note
// - The sample being worked on is an ASample document; the document flows (save, copy, rename,
//   delete, leave with a save question) are AEditableObjectController<ASample>'s. This controller
//   chooses files from its own view of the shared sample list, keeps a private preview instrument
//   whose layer 0 always holds the current sample, and shows one of four pages (audition, edit,
//   record, trim), each with its own pages of soft keys.
// - Recording is the engine's live recording: while armed, Play starts a take into the User pack's
//   "temp/TempRecordingFile.wav", Stop ends it and the take becomes the sample's newest version.
//   A take still running when the mode is left is stopped the same way, so it is never lost.
// - Threads. Everything runs on the firmware thread except three arrivals that are handed over to
//   it as firmware event 86 carrying a message of this file's own: the record page's gauges and the
//   wave display's markers (the GUI thread), a pack mounted or removed (2523, the mounting thread)
//   and the input gain changed elsewhere (2402). The 33 ms record tick runs on the 1 ms timer
//   thread; it only reads the engine's levels and the take's progress into atomics and posts event
//   74, on which the firmware thread puts them on the record page. The recording-running flag is
//   the one value the two threads share under a lock.
// - Soft-key functions are process-wide objects, one per label; they act on the controller made
//   last (one Sample mode controller lives at a time).
// - Sources: ASampleModeController.cpp (soft-key items, life cycle, events, hand-overs),
//   ASampleModeFiles.cpp (choosing and loading), ASampleModePages.cpp, ASampleRecording.cpp and
//   ASampleOperations.cpp (processing, the flows, autochop).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "core/ANotificationCenter.h"
#include "core/APortTimeService.h"
#include "core/AScreenControlListener.h"
#include "documents/ASample.h"
#include "documents/ASamplePropertyHandler.h"
#include "engine/sound/Instrument.h"
#include "modes/sequencing/AEditableObjectController.h"
#include "modes/sequencing/ASamplePreviewLink.h"
#include "modes/sequencing/ASoftKeyPageSet.h"
#include "modes/sound/ASampleTraits.h"
#include "storage/AFileList.h"
#include "storage/AHardwareFile.h"

class AChopData;
class ASampleScreen;
class AAuditionSampleScreen;
class AEditSampleScreen;
class ARecordSampleScreen;
class ATrimSampleScreen;
class ASampleModeController;

// A soft key that does something instead of changing a value: range 0..0, kind 5, always
// selectable; pressing it calls its member function on the controller made last.
class ASampleSoftKeyFunction : public ASamplePropertyHandler {
 public:
  using Handler = void (ASampleModeController::*)();
  ASampleSoftKeyFunction(const std::string& name, Handler handler);
  ~ASampleSoftKeyFunction() override = default;
  bool IsSelectable() const override { return true; }
  // Calls the handler on the target; nothing without one.
  void Press() const;
  Handler GetHandler() const { return handler_; }

 private:
  Handler handler_;
};

// The empty key of a page: no name, range 0..0, kind 5, never selectable.
class ASampleNonProperty : public ASamplePropertyHandler {
 public:
  ASampleNonProperty();
  ~ASampleNonProperty() override = default;
  bool IsSelectable() const override { return false; }
};

class ASampleModeController : public AEditableObjectController<ASample>,
                              public AListener,
                              public APortTimeClient,
                              public AScreenControlListener,
                              public ASamplePreviewLink {
 public:
  enum Screen : int {
    kEditScreen = 0,
    kAuditionScreen = 1,
    kRecordScreen = 2,
    kTrimScreen = 3,
    kScreenCount = 4
  };

  static constexpr int kRecordTickMs = 33;
  static constexpr int kFirstSelectableIndex = -8;
  static constexpr int kNameRow = -8;
  static constexpr int kSecondRow = -7;
  static constexpr int kNameRowAgain = -1;
  static constexpr const char* kSavePromptText = "Do you want to save your sample?";
  static constexpr const char* kLoadNewText =
      "\nLoading new item...\n\n\n\nDo you want to save your changes before loading the new item?";
  static constexpr const char* kNamePrompt = "Enter a name for the new sample.";
  static constexpr const char* kReadOnlyText = "This sample is read-only. Make a copy to perform edits.";
  static constexpr const char* kReadOnlyDialogText = "Sample is read-only, make a copy to perform edits";
  static constexpr const char* kAmplifyPrompt = "Enter gain value";
  static constexpr const char* kTimeStretchPrompt = "Enter TimeStretch Factor";
  static constexpr const char* kPitchShiftPrompt = "Enter Pitch Shift (Semitones)";
  static constexpr const char* kAutochopSaveFirstText =
      "You must save your sample before you can create a kit with autochop.";
  static constexpr const char* kAutochopSuffix = "_Autochop";
  static constexpr const char* kAutochopFailedText = "Autochop stopped: the kit could not be saved.";
  static constexpr const char* kAutochopSampleFailedText = "Autochop stopped: the sample could not be saved.";
  // The frames of 2^30 bytes of two-channel 32-bit audio.
  static constexpr std::int64_t kRecordableFrames = 134217728;

  // No file: a plain Sample mode (the Sample button). A file: opened on activation (the export's
  // finished file, the kit's scratch sample).
  ASampleModeController(const AHardwareFile* requestedFile, AModeController* parent);
  ~ASampleModeController() override;

  // --- AModeController ---
  void Activate() override;
  void LoadBrowsedFile(const AHardwareFile& file) override;
  void EditBrowsedFile(const AHardwareFile& file) override;
  void OpenFileMenu(const AHardwareFile& file) override;
  bool AttachBrowseChild(AModeController* child) override;
  // Ends a running take, then the flows' exit (the save question when the sample needs saving).
  bool Exit(int force) override;
  // What leaving undoes: the light, the record tick, thru when this mode turned it on, the page.
  void Leave() override;
  bool HandleControlEvent(const AFirmwareEvent& event) override;
  bool HandleRealtimeControlEvent(const AFirmwareEvent& event) override;
  void Paint(ALcdCanvas& canvas) override;
  void SelectPagePropertyAtIndex(int index) override;
  int GetFirstSelectableIndex() override { return kFirstSelectableIndex; }
  int GetSelectedIndex() override { return selectedIndex_; }
  bool ApplyDataWheel(DataInfo* info, bool relative, bool wrap) override;
  void ScaleDataWheelDeltaForSelection(DataInfo* info, std::uint32_t flags, std::uint32_t interval,
                                       bool& relative) override;
  std::string GetSavePromptText() const override { return kSavePromptText; }

  // --- AEditableObjectController hooks ---
  void CurrentObjectChanged(ASample* sample) override;
  void CurrentObjectRemoved(ASample* sample) override;
  void RefreshObjectPaths(ASample* sample) override;
  // Edits are written into the sample's file as they are made: "No" puts back the file as loaded.
  void DiscardChanges(ASample* sample) override;
  AFileListView* GetObjectListView() override { return list_.get(); }
  // A take saved while leaving is a named copy that never becomes current: the file is kept for the
  // kit that opened this mode.
  void ObjectSaved(ASample* sample) override { lastSavedFile_ = GetObjectFile(sample); }

  // --- AListener, APortTimeClient, AScreenControlListener ---
  void HandleMessage(const ANotification& notification) override;
  void OnTimer(double timeStampMs) override;
  void HandleScreenControl(float value, float delta, std::string name) override;

  // --- Opening files ---
  void OpenSampleFile(const AHardwareFile& file);
  bool ChooseSampleFile(const AHardwareFile& file);

  // --- Soft-key functions and buttons ---
  void NewSample();
  void ShowEditScreen();
  void BrowseSamples();
  void RenameSample();
  void ShowRecordScreen();
  void ReverseSample();
  void ShowTrimScreen();
  void NormalizeSample();
  void AmplifySample();
  void TimeStretchSample();
  void PitchShiftSample();
  void Autochop();
  void ApplyTrim() { FinishTrim(true); }
  void CancelTrim() { FinishTrim(false); }
  void FinishTrim(bool apply);
  void ReturnFromScreen();
  void UndoEdit();
  bool SaveSample();
  bool DuplicateSample();
  void DeleteSample();

  // --- Dialog and question callbacks (target: the controller) ---
  static void OnAmplify(int button, float value, void* target, void* argument);
  static void OnTimeStretch(int button, float value, void* target, void* argument);
  static void OnPitchShift(int button, float value, void* target, void* argument);
  static void OnLoadNewAnswer(bool answer, void* controller, void* sample);
  static void OnSampleNamed(const std::string& name, const std::string& group, const AFilesystem& location,
                            void* controller, void* sample);
  static void OnAutochopSaveAnswer(bool answer, void* controller, void* data);
  static void OnAutochopSampleNamed(const std::string& name, const std::string& group,
                                    const AFilesystem& location, void* controller, void* data);
  static void OnAutochopDialogClosed(bool accepted, void* target, AChopData* data);
  static void OnDeleteAnswer(bool answer, void* controller, void* sample);
  static void AutochopSaveComplete(const std::string& name, const std::string& group,
                                   const AFilesystem& location, void* controller, void* data);

  // --- What the pages and tests look at ---
  ASampleScreen* GetCurrentScreen() const { return currentScreen_; }
  ASampleScreen* GetScreen(Screen screen) const;
  int GetCurrentScreenIndex() const;
  int GetPageIndex() const { return pageIndex_; }
  const ASoftKeyPageSet& GetPageSet(Screen screen) const { return *pageSets_[screen]; }
  // What a browse child auditions through (its copy of it, with the browsed sample).
  SoundCore::InstrumentPtr GetPreviewInstrument() const override { return preview_; }
  bool IsArmed() const { return armed_; }
  bool IsRecording() const { return recording_; }
  bool TurnedThruOn() const { return thruTurnedOn_; }
  const AHardwareFile& GetRequestedFile() const { return requestedFile_; }
  const AHardwareFile& GetListFile() const { return listFile_; }
  // The file the last successful save wrote; empty before one.
  const AHardwareFile& GetLastSavedFile() const { return lastSavedFile_; }
  // The frames the last record tick read as written.
  long GetShownProgress() const { return shownProgress_.load(); }

  // The controller that the soft-key functions act on; null when none lives.
  static ASampleModeController* SoftKeyTarget();
  // The soft-key function of that label; null when there is none.
  static const ASampleSoftKeyFunction* FindSoftKeyFunction(const std::string& label);

 private:
  AHardwareFile lastSavedFile_;

  ASample* LoadSampleFile(const AHardwareFile& file);
  void TakeListFile(int position);
  void LoadListFile();
  bool LoadWithQuestion(const AHardwareFile& file);
  void LoadCursorFile();
  void RefreshSampleList();
  void ReloadPreview(bool reloadFile);
  void RefreshSampleScreen();
  void ShowPropertyValue(const ASamplePropertyHandler* property);
  void ShowSampleScreen(Screen screen);
  void RefreshSoftKeys(int page);
  void SetSoftKey(const AProperty* item, int slot);
  void PressSoftKey(int slot);
  void HighlightRow(int row, bool on);
  void MakeScreens();
  const AProperty* ItemAt(int slot) const;
  ASoftKeyPageSet* CurrentPageSet() const;
  bool IsEditableOrScratch(const ASample* sample) const;
  static bool IsScratch(const ASample* sample);
  void ShowAlert(const std::string& text);
  void RunOperation(const char* failurePrefix, void (*operation)(ASample&));
  // The confirmed time stretch or pitch shift of the dialogs' callbacks.
  static void Stretch(void* target, void* argument, float time, float pitch, const char* failurePrefix);
  void HandleHandedOver(const AFirmwareEvent& event);
  void PostHandOver(int what, float value, float delta, const std::string& name);
  void ShowInputGain();
  void ApplyScreenControl(float value, float delta, const std::string& name);
  void ApplyRecordTick();

  // Recording.
  bool HandleRecordButton();
  bool HandlePlay();
  void HandleStop();
  void StartTake();
  void EndTake();
  void SwitchThru(bool on);
  void Disarm();
  void LeaveTimerService();

  // Autochop.
  void ContinueAutochop(AChopData* data);

  SoundCore::InstrumentPtr preview_;
  std::unique_ptr<AFileListView> list_;
  AAuditionSampleScreen* auditionScreen_ = nullptr;
  AEditSampleScreen* editScreen_ = nullptr;
  ARecordSampleScreen* recordScreen_ = nullptr;
  ATrimSampleScreen* trimScreen_ = nullptr;
  ASampleScreen* currentScreen_ = nullptr;
  std::unique_ptr<ASoftKeyPageSet> pageSets_[kScreenCount];
  int pageIndex_ = 0;
  int selectedIndex_ = kNameRow;
  int highlightedRow_ = 0;

  bool armed_ = false;
  bool recording_ = false;
  bool thruTurnedOn_ = false;
  std::mutex recordingLock_;
  bool recordingRunning_ = false;  // under recordingLock_
  bool inTimerService_ = false;

  // The record tick's readings, put on the page on the firmware thread.
  std::atomic<float> levelL_{0.0f};
  std::atomic<float> levelR_{0.0f};
  std::atomic<float> peakL_{0.0f};
  std::atomic<float> peakR_{0.0f};
  std::atomic<long> shownProgress_{-1};
  std::atomic<std::uint32_t> tickRate_{44100};
  std::atomic<bool> onRecordScreen_{false};

  AHardwareFile recordingDestination_;
  AHardwareFile requestedFile_;
  AHardwareFile listFile_;
};

// Hands the mode table Sample mode's factory (mode 5).
void RegisterSampleMode();
