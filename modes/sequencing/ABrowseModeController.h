// Browse mode: the file picker that the Song, Pattern, Kit and Sample modes open over themselves.
// It lists one of the parent's file lists by storage location and category, plays a sample as a
// preview when the parent is the sample mode, and hands the chosen file back to the parent.
//
// Design note
// - Always a child: the parent activates it in its AttachBrowseChild and then gives it its title,
//   icon, file operations (Configure) and list (SetFolder). The controller reports mode 8 whether the
//   Browse or the Browse Samples button made it.
// - Rows: with F the page's row count (the category row and the file rows), the storage location in
//   the header has the id -(F + 1), the category row -F and the file rows -F + 1 .. -1. A cursor step
//   past either end scrolls the list instead.
// - It owns a clone of the parent's view and lends it to the page; the page is given none before the
//   clone goes.
// - Threads: everything runs on the firmware thread but two things. HandleRealtimeEvent runs on the
//   sender's thread and touches nothing but the payloads it takes. A pack mounted or removed (2523)
//   arrives on the thread that mounted it: the list is read again on the firmware thread, through an
//   event 79 that only this controller takes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/ANotificationCenter.h"
#include "firmware/AModeController.h"
#include "engine/sound/Sample.h"
#include "lcd/screens/ACategorizedBrowseScreen.h"
#include "storage/AFileList.h"
#include "storage/AHardwareFile.h"

class ALcdCanvas;

class ABrowseModeController : public AModeController, public AListener {
 public:
  static constexpr const char* kFileLabel = "File";
  static constexpr const char* kEditLabel = "Edit";
  static constexpr const char* kLoadLabel = "Load";
  static constexpr const char* kCancelLabel = "Cancel";
  static constexpr int kFileKey = 0;
  static constexpr int kEditKey = 1;
  static constexpr int kLoadKey = 2;
  static constexpr int kCancelKey = 3;
  static constexpr int kEnterKeyCode = 13;

  explicit ABrowseModeController(AModeController* parent);
  ~ABrowseModeController() override;

  // --- For the parent, after it activated this controller ---
  // The page's title and mode icon (an image-registry name such as "SongMode"), and whether the
  // File and Edit keys are offered.
  void Configure(const std::string& title, const std::string& modeIcon, bool fileOperations);
  // Lists a clone of the view (the view stays the caller's), scrolled to its current file, which is
  // selected.
  void SetFolder(const AFileListView& view);
  // Selects the category row, so that the wheel steps through the categories.
  void SelectCategoryRow();

  // --- Mode controller ---
  void Activate() override;
  // Every realtime event but MIDI notes (10, 11), controllers (13) and pitch bend (16) is taken, and
  // its payload freed, so that nothing below acts on pads or wheels while Browse is in front.
  bool HandleRealtimeEvent(const AFirmwareEvent& event) override;
  bool Exit(int force) override;
  bool HandleControlEvent(const AFirmwareEvent& event) override;
  void Paint(ALcdCanvas& canvas) override;
  void SelectPagePropertyAtIndex(int index) override;
  int GetFirstSelectableIndex() override;
  int GetSelectedIndex() override;
  bool ApplyDataWheel(DataInfo* info, bool relative, bool wrap) override;
  void ScaleDataWheelDeltaForSelection(DataInfo* info, std::uint32_t flags, std::uint32_t interval,
                                       bool& relative) override;

  // 2523: a pack was mounted or removed.
  void HandleMessage(const ANotification& notification) override;

  ACategorizedBrowseScreen& GetScreen() { return screen_; }
  const AFileListView* GetFileList() const { return view_.get(); }
  bool OffersFileOperations() const { return fileOperations_; }
  // The sample last auditioned; empty before the first preview.
  const SoundCore::SamplePtr& GetPreviewSample() const { return preview_; }
  const AHardwareFile& GetPreviewFile() const { return previewFile_; }

 private:
  int FreeRows() const { return screen_.GetFreeRowCount(); }
  int StorageLocationIndex() const { return -(FreeRows() + 1); }
  // Scrolls the page to the view's current file and selects its row.
  void ShowCurrentFile();
  bool HandleSoftKey(int key);
  bool HandleKey(int key);
  // The Up (-1) and Down (+1) keys on a file row: the highlight goes to the previous or next file,
  // and the list scrolls when it would leave the rows shown.
  void MoveHighlight(int step);
  bool HandleFileChosen(const AFirmwareEvent& event);
  // The parent's hand-over operation with the selected file (the empty file when no file row is
  // selected), 2502 when announced, then Browse closes (which deletes this controller).
  using HandOverOperation = void (AModeController::*)(const AHardwareFile&);
  bool HandOver(HandOverOperation operation, bool announce);
  bool HandLoad();
  bool HandEdit();
  bool HandFileMenu();
  bool CloseBrowse();
  // Play: the selected sample through the sample mode's preview instrument.
  bool AuditionSelected();
  bool StopPreview();
  // The list read again after a pack came or went (on the firmware thread).
  void RefreshAfterMount();

  ACategorizedBrowseScreen screen_;
  std::unique_ptr<AFileListView> view_;
  SoundCore::SamplePtr preview_;
  AHardwareFile previewFile_;
  int selectedIndex_ = 0;
  bool fileOperations_ = false;
  std::int32_t refreshToken_;
};

// Hands the mode table the Browse factory (Browse Samples uses it too).
void RegisterBrowseMode();
