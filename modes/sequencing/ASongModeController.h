// Song mode: arranges patterns into a song and plays it, on an audition page (the song, the bar and
// beat being played) and an edit page (the entry list, changed cell by cell).
//
// Design note
// - The controller owns its song (through the document flows of AEditableObjectController), its
//   transport, both pages and its song and pattern list views. The song's entry list is guarded by a
//   recursive mutex: Play, Stop and song positions also arrive on the sender's thread (pads, MIDI
//   input) and the beat message redraws from the timer thread, while the firmware thread edits.
// - The mutex is never held while screens are removed from the stack (removing an owner's last
//   screen waits for its calls under way on other threads, which may be waiting for the mutex), and
//   never taken under the LCD or screen-stack lock.
// - Entries whose pattern cannot be read are dropped when the song plays or loads; each file is
//   named in an alert, and the song then refuses to overwrite its own file (the song document keeps
//   it not writable), so nothing is lost silently.
// - Selection ids: -19 the song name; -18..-1 the cells of the six visible rows (row r: part
//   -18 + 3r, pattern -17 + 3r, loop -16 + 3r); 0..3 the soft keys.
// - Sources: ASongModeController.cpp (life cycle, events, selection, pages, child modes),
//   ASongModeLoading.cpp (songs, the last song, saved state), ASongModeExport.cpp and
//   ASongPlayback.cpp (playback and the entry list).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/ANotificationCenter.h"
#include "documents/ASong.h"
#include "modes/sequencing/AEditableObjectController.h"
#include "modes/sequencing/AEditableObjectTraits.h"
#include "modes/sequencing/AExportModeController.h"
#include "modes/sequencing/AExportableModeController.h"
#include "storage/AFileList.h"
#include "storage/AHardwareFile.h"

class ABeatClock;
class AEditSongScreen;
class AAuditionSongScreen;
class ASongPropertyHandler;
class ASongScreen;
class ATransport;
class TiXmlElement;

class ASongModeController : public AEditableObjectController<ASong>,
                            public AListener,
                            public AExportableModeController,
                            public AExportDocumentHost {
 public:
  static constexpr int kSongRowId = -19;
  static constexpr int kFirstCellId = -18;
  static constexpr int kCellsPerRow = 3;
  static constexpr int kEditScreenIndex = 0;
  static constexpr int kAuditionScreenIndex = 1;
  static constexpr int kMaxLoopCount = 99;
  // The song-position-in-frames event (no sender of its own yet): the frames travel as the
  // integer parameter, so an event nobody takes has nothing to free.
  static constexpr std::uint32_t kEventSongPositionFrames = 9;
  static constexpr std::uint32_t kEventLoadEverything = 78;

  static constexpr const char* kSettingsElement = "SongModeController";
  static constexpr const char* kLastSongElement = "LastSong";
  static constexpr const char* kStateModeName = "Song";
  static constexpr const char* kNewSongPrompt = "Enter a name for the new song.";
  static constexpr const char* kRenamePrompt = "Enter a new name for the song.";
  static constexpr const char* kSavePromptText = "Do you want to save your song?";
  static constexpr const char* kNoPatternAlert =
      "The selected entry does not have a pattern.\n\nSeek to another pattern or set the pattern for this "
      "entry, then try again.\n";
  static constexpr const char* kPlugInExportAlert =
      "Export is not available in Tamboro Virtual plug-ins.\n\nUse the standalone Tamboro Virtual "
      "application, or record the plug-in output in the plug-in host.";
  static constexpr const char* kBrowsePatternsTitle = "BROWSE PATTERNS";
  static constexpr const char* kBrowseSongsTitle = "BROWSE SONGS";
  static constexpr const char* kStartText = ">> Start";
  static constexpr const char* kEndText = ">> End";
  static constexpr const char* kNewEntryText = "< New >";

  // "The pattern " + base name + " could not be loaded."
  static std::string PatternNotLoadedText(const AHardwareFile& file);

  explicit ASongModeController(AModeController* parent);
  ~ASongModeController() override;

  // --- the mode controller ---
  void Activate() override;
  void LoadBrowsedFile(const AHardwareFile& file) override;
  void EditBrowsedFile(const AHardwareFile& file) override;
  void OpenFileMenu(const AHardwareFile& file) override;
  void SaveState(TiXmlElement& element) override;
  bool CanHostChildMode(int modeId) override;
  bool AttachBrowseChild(AModeController* child) override;
  bool AttachExportChild(AModeController* child) override;
  bool AttachPatternChild(AModeController* child) override;
  // Stops playback, then leaves or asks about the unsaved song (the page stays up meanwhile).
  bool Exit(int force) override;
  // Stores the last song, takes the page off the stack and leaves.
  void Leave() override;
  bool RestoreState(TiXmlElement& element) override;
  bool HandleControlEvent(const AFirmwareEvent& event) override;
  bool HandleRealtimeControlEvent(const AFirmwareEvent& event) override;
  void Paint(ALcdCanvas& canvas) override;
  void ClearChild() override;
  void SelectPagePropertyAtIndex(int index) override;
  int GetFirstSelectableIndex() override { return kSongRowId; }
  int GetSelectedIndex() override { return selected_; }
  bool ApplyDataWheel(DataInfo* info, bool relative, bool wrap) override;
  void ScaleDataWheelDeltaForSelection(DataInfo* info, std::uint32_t flags, std::uint32_t interval,
                                       bool& relative) override;
  std::string GetSavePromptText() const override { return kSavePromptText; }

  // --- the document flows' hooks ---
  // The transport takes the song (it may play a copy that replaced the song it played).
  void CurrentObjectChanged(ASong* song) override;
  // The transport lets go of a song before it is deleted.
  void CurrentObjectReleasing(ASong* song) override;
  void CurrentObjectRemoved(ASong*) override;
  // A song written under a name (the new song's copy, a copy, a rename) is that file of the list
  // from now on, and the song the settings keep.
  void RefreshObjectPaths(ASong* song) override;
  AFileListView* GetObjectListView() override { return songList_.get(); }

  // --- messages 2300 (beat) and 2523 (a pack came or went) ---
  void HandleMessage(const ANotification& notification) override;

  // --- export ---
  bool TrackHasData(int track) override;
  void PrepareTracksForExport() override;
  void RestoreTracksAfterExport() override;
  AHardwareFile GetExportObjectFile() override;
  bool TrackHasDrumKit(int track) override;
  bool PadHasData(int track, int pad) override;
  void RewindForExport() override;
  ASong* GetExportSong() override { return GetSong(); }
  APattern* GetExportPattern() override { return nullptr; }
  // Every entry's pattern, with an alert for each that cannot be read.
  void LoadExportDocument() override { LoadSongPatterns(); }
  // Play from the current entry (Export rewinds first) with its tempo and signature in the engine
  // before the first block, as the offline render starts from the engine's tempo.
  void PlayForExport() override;
  void StopForExport() override { StopSong(); }
  void SetTrackSoloInAllEntries(int track, bool soloed);
  void SetPadSoloInAllEntries(int track, int pad, bool soloed);
  void ClearPadSolosInAllEntries();

  // --- what a pattern child hands back (and the pattern mode's quick song) ---
  void SetCurrentEntryPatternFile(const AHardwareFile& file);
  void SetCurrentEntryPattern(const APattern& pattern);

  // --- playback and the entry list ---
  void PlaySong();
  void StopSong();
  void SeekBackEntry();
  void SeekForwardEntry();
  // One of ticks and frames is given, the other is 0.
  void LocateSong(float ticks, int frames, bool realtime);
  void AddEntry();
  void DeleteEntry();
  void CopyOrPasteEntry();
  void SetSelectedEntryPatternFile(const AHardwareFile& file);
  void RefreshEntryList();
  void RefreshPosition();

  // --- songs ---
  // 0: the song under the song list's cursor; -1: the new song. False when it did not load.
  bool LoadSongAt(int position);
  void LoadSongFile(const AHardwareFile& file);
  // The list read again, then KeepListOnSong.
  void RefreshSongLists();
  // The list stands on the current song (from the list); when its file went (its pack was removed),
  // the song under the cursor, or the new song, is loaded.
  void KeepListOnSong();
  void ShowSong();
  void PromptNewSongCopy();
  void PromptRenameSong();
  void ShowEditScreen();
  void ShowAuditionScreen();
  void HandleSoftKey(int key);

  // --- for the modes that reach this one, and for tests ---
  ASong* GetSong() const { return GetCurrentObject(); }
  bool IsTransportStopped() override;
  ATransport& GetTransport() { return *transport_; }
  int GetShownScreenIndex() const { return shownScreen_; }
  ASongScreen* GetShownScreen() const;
  AEditSongScreen* GetEditScreen() const { return editScreen_.get(); }
  AAuditionSongScreen* GetAuditionScreen() const { return auditionScreen_.get(); }
  AFileListView* GetSongList() const { return songList_.get(); }
  AFileListView* GetPatternList() const { return patternList_.get(); }
  int GetSongPosition() const { return songPosition_; }
  bool ClipboardHoldsEntry() const { return clipboardFull_; }
  // The soft key's label on the shown page ("" for a key without one).
  std::string GetSoftKeyLabel(int key) const;
  // The entry a cell id selects: the current entry's offset plus the cell's row; 0 off the cells.
  int SelectedEntryOffset() const;

 private:
  // The entry-list mutex, then the transport's hold on its medium: the song's entries change only
  // while no redraw runs and the engine's and timer's calls into the song skip.
  class EntryLock {
   public:
    explicit EntryLock(ASongModeController& controller);

   private:
    std::lock_guard<std::recursive_mutex> entries_;
    std::pair<std::unique_lock<std::recursive_mutex>, std::unique_lock<std::recursive_mutex>> media_;
  };

  static bool IsCellId(int id) { return id >= kFirstCellId && id < 0; }
  static int RowOfId(int id) { return (id - kFirstCellId) / kCellsPerRow; }
  static int CellOfId(int id) { return (id - kFirstCellId) % kCellsPerRow; }
  static int CellId(int row, int cell) { return kFirstCellId + kCellsPerRow * row + cell; }
  // The plug-in build (the engine's flag, or the program's link).
  static bool RunsAsPlugIn();
  // Under the mutex, over the pattern of every entry of the song.
  template <typename Test>
  bool AnyEntryPattern(Test test);
  template <typename Change>
  void ForEachEntryPattern(Change change);
  // Changes the current entry, keeps the trailing empty entry, marks the song changed and redraws.
  template <typename Change>
  void ChangeCurrentEntry(Change change);

  // What Browse lists and hands back: the selected entry's pattern on the edit page (its cells and
  // soft keys), songs otherwise.
  bool BrowsesPatterns() const;
  // Highlights (or clears) the field of the id on the shown page through the row map.
  void HighlightId(int id, bool on);
  void ShowScreen(int index);
  void DrawSoftKeys();
  void SelectCellOfFirstRow();
  int RowsHoldingEntries();
  void StopTransportAndRedraw();
  // ASong::LoadPatterns, with an alert for every file that could not be read.
  void LoadSongPatterns();
  void ReportUnreadable(const std::vector<AHardwareFile>& files);
  // The current entry's pattern when loaded; under the mutex.
  bool CurrentEntryLoaded();
  void PostBrowse(const AFirmwareEvent& event);
  // Events 8 (an AFloatMessage of ticks, freed here) and 9 (frames in the parameter).
  bool LocateFromEvent(const AFirmwareEvent& event, bool realtime);
  void ReadLastSong();
  void StoreLastSong();
  bool AttachChildOrRefuse(AModeController* child);
  // The wheel on the loop or pattern cell; true when playback is to restart.
  bool ApplyWheelToEntry(int cell, const DataInfo* info, bool relative, bool played);
  // Plays again after an edit, outside the transport's hold on the song: a tick skipped while the
  // hold lasts would be a note lost.
  void Restart();
  // LocateSong under the hold; true when playback is to restart.
  bool LocateWithinSong(float ticks, int frames, bool realtime);

  std::array<ASongPropertyHandler*, 4> softKeys_{};
  std::vector<ASongPropertyHandler*> properties_;
  // Set on the firmware thread; a realtime Play (the MIDI thread) redraws the entry list with it.
  std::atomic<int> selected_{kSongRowId};
  std::unique_ptr<AEditSongScreen> editScreen_;
  std::unique_ptr<AAuditionSongScreen> auditionScreen_;
  int shownScreen_ = kAuditionScreenIndex;
  bool screenPushed_ = false;
  std::unique_ptr<AFileListView> songList_;
  std::unique_ptr<AFileListView> patternList_;
  int songPosition_ = 0;
  bool clipboardFull_ = false;
  ASong::APatternEntry clipboard_;
  std::unique_ptr<ATransport> transport_;
  std::recursive_mutex mutex_;
  ABeatClock* clock_;
};

// Hands the mode table the song controller's factory (mode 0).
void RegisterSongMode();
