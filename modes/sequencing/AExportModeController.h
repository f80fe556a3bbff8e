// Export mode: renders the song or pattern of the controller it was entered from (the requester)
// into WAV files: one mixdown, one live take, one file per track that holds notes, or one file per
// pad of the tracks whose kit comes from the kits folder.
//
// Design note
// - Takes: on Play (armed) the controller solos what a take must hold, rewinds and plays the
//   requester's document and has the engine write the output into a temporary file
//   ("samples\EXPORT.<label>.wav" on the User pack). The transport ends each take at the
//   document's end (event 77); the next take follows until every take is made. The name screen
//   then asks for the final name, and the finishing task gives every take its final name on a
//   thread of its own behind the wait screen "Finishing export.".
// - Nothing is overwritten: before the task starts, a final name that exists for any take brings
//   the alert "Choose another name. An item with this name already exists." and the name screen
//   again. Final names are formed (AHardwareFile::WithCategory), never moved into place.
// - Nothing unfinished is left looking finished: the takes of an export that Play restarted or a
//   forced exit cut off are deleted; a take whose copy failed keeps its temporary file and an
//   alert names it.
// - Stops: a live take ends on every stop, whatever path it takes: the Stop key and MMC stop
//   (queued event 1), Space or a keyboard's play key (taken here, not left to the engine's state),
//   and MIDI stop (a real-time event 1 on the MIDI thread, posted on to the firmware thread so that
//   the requester's transport is not stopped behind the take's back).
// - Failures: a take the engine cannot write (a folder that cannot be written, a full disk, no
//   sound card to record from) ends the whole export at once, its takes deleted and the page ready
//   for the next; the engine's own alert says why. A failure at the start or at the end of a take
//   is seen on the firmware thread; one while the writer runs is watched for on the timer thread
//   while a take runs, and handed over as event 79 with the failure token (it passes the alert).
// - The name screen comes through the queue (event 79 with the prompt token): events queued before
//   the takes ended, keys typed while the firmware thread was busy stopping them included, are
//   handled by the export page first and never reach the proposed name.
// - Threads: events, activation, exit and the take loop run on the firmware thread. The beat and
//   position notices (2300, 2302) update the progress on their broadcasting thread; the progress
//   state they read is atomic and the progress itself is drawn under one lock. The finishing
//   task's end notice (2519) only hands over to the firmware thread (event 79 with this
//   controller's token): rewinding, leaving, the progress and the screen all run there, so the
//   controller is never deleted on the task's own thread.
// - The wait screen "Finishing export." is the controller's own: it closes it before an alert about
//   a failed copy is shown (an alert above it would take its closing event 81).
// - The requester is reached through AExportableModeController and, for its document and its
//   transport keys, through AExportDocumentHost (both implemented by the song and pattern
//   controllers); it is never owned.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/ACancelableTask.h"
#include "core/ANotificationCenter.h"
#include "core/APortTimeService.h"
#include "firmware/AModeController.h"
#include "lcd/AConfirmationScreen.h"
#include "lcd/screens/AExportScreen.h"
#include "modes/sequencing/AExportableModeController.h"
#include "storage/AFilesystem.h"
#include "storage/AHardwareFile.h"

class APattern;
class ASong;
class ATransportMedia;

// What Export mode needs of the requester's own controller beside AExportableModeController: the
// document it plays and its transport keys. The song controller answers with its song, the pattern
// controller with its pattern (exactly one of the two is not null).
class AExportDocumentHost {
 public:
  virtual ASong* GetExportSong() = 0;
  virtual APattern* GetExportPattern() = 0;
  // Reads the whole document: a song every entry's pattern (ASong::LoadPatterns), a pattern
  // itself (ForceLoad).
  virtual void LoadExportDocument() = 0;
  // Starts playback as the Play key does.
  virtual void PlayForExport() = 0;
  // Stops playback and waits for the engine.
  virtual void StopForExport() = 0;

 protected:
  ~AExportDocumentHost() = default;
};

enum AExportMode : int { kExportMixdown = 0, kExportLive = 1, kExportTracks = 2, kExportPads = 3 };

// "Mixdown", "Live", "Tracks", "Pads" (also the texts stored in the settings document).
const char* GetExportModeName(int mode);
// The mode of a stored name; any other text is Mixdown.
int ExportModeFromName(const std::string& name);

// One take of a running export.
struct AExportItem {
  AHardwareFile file;  // the temporary WAV file the take is written to
  int track = 1;       // the track index plus 1 (1..16)
  int pad = -1;        // 0..95, or -1 when the take holds a whole track
};

// The final file of a take: "samples\<label>.wav" on the destination, in the category's folder.
AHardwareFile FinalExportFile(const std::string& label, const std::string& category,
                              const AFilesystem& destination);
// The final label of a take for the typed name: name, or name + "Track<t>" for a track take, with
// "Pad<p>" after it in Pads mode for a pad take.
std::string ExportTakeLabel(const std::string& name, int exportMode, const AExportItem* item);

class AExportModeController : public AModeController, public AListener, public APortTimeClient {
 public:
  static constexpr const char* kSettingsElement = "ExportModeController";
  static constexpr const char* kModeElement = "ExportMode";
  static constexpr const char* kModeTitle = "Export Mode";
  static constexpr const char* kBitDepthTitle = "Bit Depth";
  static constexpr const char* kRecordLed = "Record";
  static constexpr const char* kEmptyText = "The object cannot be exported because it is empty.";
  static constexpr const char* kNamePrompt = "Name your exported file";
  static constexpr const char* kFinishingText = "Finishing export.";
  static constexpr const char* kNameExistsText =
      "Choose another name. An item with this name already exists.";
  static constexpr const char* kBadNameText = "Choose a new name.";
  static constexpr const char* kOk = "OK";
  static constexpr const char* kNoPatternController =
      "ExportModeController: Pattern mode controller requested for a mode that cannot provide it.";
  static constexpr int kPadsPerTrack = AExportableModeController::kPadCount;
  static constexpr int kTracks = AExportableModeController::kTrackCount;

  // Gives every take its final name (or deletes them all when no storage was chosen) and keeps the
  // shared sample list up to date; runs on the finishing task's thread. Every failure is caught:
  // a take whose copy failed keeps its temporary file and is listed in failures.
  class AFinishExport {
   public:
    struct Failure {
      std::string target;     // the final file name that could not be written
      std::string temporary;  // the file the take is kept in
    };

    AFinishExport() = default;
    AFinishExport(const AHardwareFile& file, std::vector<AExportItem> items, std::string name,
                  std::string category, const AFilesystem& destination, int exportMode);

    void operator()(ACancelableTask* task);

    bool GetResult() const { return result_; }
    const AHardwareFile& GetFile() const { return file_; }
    const std::vector<Failure>& GetFailures() const { return failures_; }

   private:
    // Copies the temporary file onto the target unless they are one file; false (the temporary
    // file kept) when the copy failed.
    bool PlaceTake(const AHardwareFile& temporary, const AHardwareFile& target, class AFileListView* list);

    std::vector<AExportItem> items_;
    AHardwareFile file_;
    AFilesystem destination_;
    std::string name_;
    std::string category_;
    int exportMode_ = kExportMixdown;
    bool result_ = false;
    std::vector<Failure> failures_;
  };

  // requesterModeId is the current controller's mode (0 song, 1 pattern, 2 Jamm...); only a song or
  // pattern requester is taken at once (Jamm hands over its pattern controller with SetRequester).
  AExportModeController(int requesterModeId, AModeController* requester);
  ~AExportModeController() override;
  AExportModeController(const AExportModeController&) = delete;
  AExportModeController& operator=(const AExportModeController&) = delete;

  void SetRequester(int modeId, AModeController* requester);

  void Activate() override;
  void Leave() override;
  bool Exit(int force) override;
  bool HandleControlEvent(const AFirmwareEvent& event) override;
  void Paint(ALcdCanvas& canvas) override;
  void SelectPagePropertyAtIndex(int index) override;
  int GetFirstSelectableIndex() override { return 0; }
  int GetLastSelectableIndex() override { return 3; }
  int GetSelectedIndex() override { return selectedRow_; }
  bool ApplyDataWheel(DataInfo* info, bool relative, bool wrap) override;
  void LoadBrowsedFile(const AHardwareFile&) override {}
  void EditBrowsedFile(const AHardwareFile&) override {}
  void OpenFileMenu(const AHardwareFile&) override {}
  bool RestoreState(TiXmlElement&) override { return true; }
  // MIDI stop during a take: posted on as a queued stop, and taken.
  bool HandleRealtimeControlEvent(const AFirmwareEvent& event) override;

  void HandleMessage(const ANotification& notification) override;
  // While a take runs (timer thread): a writer that failed is handed over to the firmware thread.
  void OnTimer(double timeStampMs) override;

  // The save screen's answer (target: the controller).
  static void OnNameChosen(const std::string& name, const std::string& category, const AFilesystem& location,
                           void* target, void* argument);
  void StartFinishing(const std::string& name, const std::string& category, const AFilesystem& location);

  // Progress 0..1 of the running export, and the progress shown last (process-wide).
  float ComputeProgress();
  void UpdateProgress();
  static float GetLastShownProgress();

  // --- state, for the mode's pages and tests ---
  int GetExportMode() const { return exportMode_.load(); }
  bool IsBitDepth16() const { return bitDepth16_; }
  bool IsArmed() const { return armed_; }
  bool IsRunning() const { return running_.load(); }
  bool ExportSucceeded() const { return exportSucceeded_; }
  const AHardwareFile& GetCurrentFile() const { return currentFile_; }
  int GetItemTotal() const { return itemTotal_.load(); }
  std::vector<AExportItem> GetItems() const;
  int GetRequesterModeId() const { return requesterModeId_; }
  AExportScreen& GetScreen() { return screen_; }
  // The token of the event 79 that hands the end of the finishing task to the firmware thread.
  std::int32_t GetFinishToken() const { return finishToken_; }

  // How often the timer thread looks at the engine's export while a take runs.
  static constexpr int kFailureWatchMs = 10;

 private:
  class AHandOver;
  using AFinishTask = ATask<AFinishExport>;

  void TakeRequester(int modeId, AModeController* requester);
  // False once the requester is gone (or there never was one).
  bool HasRequester();
  AExportDocumentHost& GetDocumentHost();
  ATransportMedia* GetMedia();
  void LoadDocument();
  bool DocumentIsEmpty();
  AHardwareFile GetDocumentFile();
  void SetStopAtEnd(bool stop);
  void SetTrackSolo(int track, bool soloed);
  void SetPadSolo(int track, int pad, bool soloed);
  void ClearPadSolos();
  float GetDocumentLengthFrames();

  void LoadExportMode();
  void SaveExportMode();
  void RefreshScreen();
  void RefreshSoftKey(int row);
  void SetBitDepth16(bool bits16);
  void ToggleArmed();
  void CountItems();
  bool HandlePlay();
  bool StartNextItem();
  void StartItem();
  void AdvanceItem();
  void HandleDocumentEnd();
  bool HandleStop();
  void StopRequester();
  // Ends the take under way: the requester's playback and the engine's writing. False when the
  // engine could not write it.
  bool StopTake();
  // The engine could not write a take: the export ends without a name being asked, its takes
  // deleted, the document rewound.
  void AbandonExport();
  // running_, and the timer thread's watch for a failing writer while it is set.
  void SetRunning(bool running);
  static bool ExportFailed();
  // The bit depth of the files, from the system settings (16 without them).
  static int SettingsBitDepth();
  void ReturnToRequester();
  AHardwareFile MakeInitialFile();
  // Asks the name through the queue (see the design note).
  void PromptForName(const AHardwareFile& initialFile);
  void ShowNamePage();
  // Runs the step when event 79 with the token comes (the firmware's own actions: the page may be
  // off the stack then).
  void HandOver(AHandOver*& pending, std::int32_t token, void (AExportModeController::*step)());
  // Answers the name screen on the firmware thread: checks the name and the final files first.
  void NameChosen(const std::string& name, const std::string& category, const AFilesystem& location);
  static void OnRetryName(bool answer, void* target, void* argument);
  // The end of the finishing task, on the firmware thread.
  void FinishingEnded();
  // Deletes the takes of an export that did not end (Play restarted it, a forced exit cut it off).
  void DeletePartialTakes();
  void AppendItem(const AExportItem& item);
  void ClearItems();

  int selectedRow_ = -1;
  AExportScreen screen_;
  int currentTrack_ = 0;
  int currentPad_ = 0;
  mutable std::mutex itemsMutex_;  // items_ against the progress on the notices' threads
  std::vector<AExportItem> items_;
  std::atomic<int> itemCount_{0};
  std::atomic<int> itemTotal_{0};
  std::atomic<int> exportMode_{kExportMixdown};
  bool bitDepth16_ = true;
  bool armed_ = false;
  int requesterModeId_ = -1;
  AModeController* requesterController_ = nullptr;
  AExportableModeController* requester_ = nullptr;
  std::atomic<bool> running_{false};
  bool naming_ = false;     // the name screen (or its alert) is open
  bool finishing_ = false;  // the finishing task runs
  AHardwareFile currentFile_;
  AHardwareFile promptFile_;
  bool exportSucceeded_ = false;
  bool leaveWhenFinished_ = false;
  // The requester's document as the transport plays it, for the progress on other threads.
  std::atomic<ATransportMedia*> media_{nullptr};
  AFinishTask* task_;
  AHandOver* finishedAction_ = nullptr;
  AHandOver* promptAction_ = nullptr;
  AWaitScreen waitScreen_;
  const std::int32_t finishToken_;
  const std::int32_t promptToken_;
  const std::int32_t failureToken_;
  std::atomic<bool> failurePosted_{false};
};

// Hands the mode table the Export factory (mode 6).
void RegisterExportMode();
