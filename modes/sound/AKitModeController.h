// Kit mode and Instrument mode: one controller edits and plays a drum kit or an instrument (both kit
// documents, told apart by their folder), on four pages: edit, audition, keyspan and autochop.
//
// Design note
// - Threads. Events, pages and flows run on the firmware thread; pads, MIDI notes and repeats arrive
//   as realtime offers on the GUI and timer threads. Those paths read only the playing kit (kit_),
//   which holds its own reference and is swapped under the kit lock, never the document flows'
//   current document: a flow sets that aside while its question is open, and the kit must go on
//   playing meanwhile. Every kit a sounding note started on keeps a reference until its note-off.
// - The hold helper is used under the kit lock; note repeats are stopped outside it (a repeat being
//   stopped may wait for a timer call that waits for that lock).
// - Kit edits that replace instrument slots (pasting a pad, clearing a pad or a layer) go through the
//   engine facade's exchange (Core::SetKitInstrument), never into an instrument the engine can see.
// - The document flows (save, copy, rename, delete, load with a question, exit with a question) are
//   the editable-document flows; the kit-only ones (clear pad, clear layer) are here.
// - Sources: AKitModeController.cpp (life cycle, selection, pad copy and paste, queued events),
//   AKitModePages.cpp, AKitModeDataWheel.cpp, AKitModePlaying.cpp (the realtime paths),
//   AKitModeDocument.cpp (the kit, its flows and saved state), AKitModeChildren.cpp and
//   AKitModeSpans.cpp (keyspan and autochop).
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/AScreenControlListener.h"
#include "firmware/AMidiInput.h"
#include "documents/AChopData.h"
#include "documents/ADrumkit.h"
#include "modes/sequencing/AEditableObjectController.h"
#include "modes/sequencing/AHoldStateHelper.h"
#include "modes/sequencing/AKitChildLink.h"
#include "modes/sequencing/ARollingNoteHandler.h"
#include "modes/sequencing/ASoftKeyPageSet.h"
#include "modes/sound/AKitEditableTraits.h"
#include "modes/sound/AKitProperties.h"
#include "storage/AFileList.h"
#include "storage/AFilesystem.h"
#include "storage/AHardwareFile.h"

class AKitScreen;
class AEditKitScreen;
class AAuditionKitScreen;
class AKeyspanKitScreen;
class ASampleModeController;
class APatternModeController;

class AKitModeController : public AEditableObjectController<ADrumkit>,
                           public ARollingNoteHandler,
                           public AScreenControlListener,
                           public AListener,
                           public AKitChildLink {
 public:
  enum Submode : int { kEditPage = 0, kAuditionPage = 1, kKeyspanPage = 2, kAutochopPage = 3 };
  enum Row : int { kNameRow = -5, kPadRow = -4, kSampleRow = -3, kGroupRow = -2, kLayerRow = -1 };
  enum Scope : int { kScopePad = 0, kScopeBank = 1, kScopeAll = 2 };
  static constexpr int kNoteCount = 98;
  static constexpr int kPadsPerBank = 12;
  static constexpr int kPadCount = 13;
  static constexpr int kLayerCount = 16;
  static constexpr int kRollIntervalMs = 125;
  // Wheel flags of the edit scope (Ctrl+Shift and Alt+Shift on the dial).
  static constexpr std::uint32_t kBankScopeFlag = 0x40;
  static constexpr std::uint32_t kAllScopeFlag = 0x80;
  // A touch on the pitch gauge moves this many times its change.
  static constexpr float kPitchTouchSpan = 50.0f;

  AKitModeController(bool instrumentMode, const AHardwareFile* file, AModeController* parent);
  ~AKitModeController() override;

  // --- AModeController ---
  void Activate() override;
  void LoadBrowsedFile(const AHardwareFile& file) override;
  void EditBrowsedFile(const AHardwareFile& file) override;
  void OpenFileMenu(const AHardwareFile& file) override;
  void SaveState(TiXmlElement& element) override;
  bool CanHostChildMode(int modeId) override;
  bool AttachBrowseChild(AModeController* child) override;
  bool AttachPatternChild(AModeController* child) override;
  bool AttachSampleChild(AModeController* child) override;
  // A sample child that leaves with a sample puts it on the selected pad.
  void ClearChild() override;
  bool Exit(int force) override;
  void Leave() override;
  bool RestoreState(TiXmlElement& element) override;
  bool HandleControlEvent(const AFirmwareEvent& event) override;
  bool HandleRealtimeControlEvent(const AFirmwareEvent& event) override;
  void Paint(ALcdCanvas& canvas) override;
  void SelectPagePropertyAtIndex(int index) override;
  int GetFirstSelectableIndex() override;
  int GetSelectedIndex() override { return selectedIndex_; }
  bool ApplyDataWheel(DataInfo* info, bool relative, bool wrap) override;
  void ScaleDataWheelDeltaForSelection(DataInfo* info, std::uint32_t flags, std::uint32_t interval,
                                       bool& relative) override;

  // --- the document flows' hooks ---
  std::string GetSavePromptText() const override;
  void CurrentObjectChanged(ADrumkit* kit) override;
  void CurrentObjectRemoved(ADrumkit* kit) override;
  void RefreshObjectPaths(ADrumkit* kit) override;
  AFileListView* GetObjectListView() override { return kitList_.get(); }
  std::string GetNamePromptTitle() const override;
  std::string GetLoadFailureText(const AHardwareFile& file, const std::string& reason) const override;
  const char* GetSaveResultText(bool saved) const override;
  std::string GetCannotDeleteText() const override;
  bool ObjectIsDirty(const ADrumkit* kit) const override;
  std::string GetCopyNamePrompt(bool leaving) const override;
  void ObjectSaved(ADrumkit* kit) override;
  void DiscardChanges(ADrumkit* kit) override;

  // --- touch editing and messages ---
  void HandleScreenControl(float value, float change, std::string name) override;
  void HandleMessage(const ANotification& notification) override;

  // --- the pattern's Kit child ---
  void SetDrumkit(ADrumkit* kit) override;

  // --- selection and pages ---
  void SetBank(int bank);
  bool SelectPad(int pad);
  bool SelectLayer(int layer);
  bool AssignSampleToPad(int pad, const AHardwareFile& file);
  void ShowSubmode(int submode);
  void ShowSoftKeyPage(int page);
  void HandleSoftKey(int index);
  void RefreshScreen();
  std::string PadText() const;
  void RefreshKitName();
  void EnterEdit();
  void EnterAudition();
  void SetEditScope(std::uint32_t flags);
  // First note and end note (half-open) of the edit scope.
  std::pair<int, int> GetEditScopeRange() const;

  // --- playing ---
  // Velocity 0..1; 0 ends the note on every kit it started on. False without a kit.
  bool PlayPadNote(int note, float velocity);
  void NoteOn(const AMidiPayload& record, std::uint32_t flags);
  void NoteOff(const AMidiPayload& record, std::uint32_t flags);
  void StopAll();
  void ReleaseHeldPads();

  // --- kits ---
  // The kit that plays (a reference of the caller's own is taken); true when one is set.
  bool SetKit(ADrumkit* kit);
  bool LoadKitFileNow(const AHardwareFile& file);
  bool LoadKitFile(const AHardwareFile& file);
  bool LoadListKit(int index);
  bool SelectAndLoad(const AHardwareFile& file);
  void DataFolderChanged();

  // --- kit flows ---
  bool SaveKit();
  bool RenameKit();
  void DeleteOrClear();
  bool CopyKitByName();
  void CopyPad();
  void PastePad();

  // --- keyspan and autochop ---
  void EnterSpanPage(int submode, AChopData* chopData);
  void StartAutochop();
  void CompleteSpan(AConfirmationScreen::Callback callback);
  void SpreadKeyspan();
  void ChopToNotes();
  void CancelSpan();
  // The last note the chop regions reach from the start note (never past the kit's last note).
  int GetChopEndNote(int startNote) const;
  const AChopData* GetChopData() const { return chopData_.get(); }

  // --- state, for the pages, flows and tests ---
  // The playing kit with a reference for the caller (release it); null when none.
  ADrumkit* AcquireKit() const;
  bool IsInstrumentMode() const { return instrumentMode_; }
  bool IsDirty() const { return dirty_; }
  void SetDirty(bool dirty) { dirty_ = dirty; }
  int GetSubmode() const { return submode_; }
  int GetPage() const { return page_; }
  int GetSelectedPad() const { return selectedPad_; }
  int GetSelectedNote() const { return selectedNote_; }
  int GetSelectedLayer() const { return selectedLayer_; }
  int GetEditScope() const { return editScope_; }
  bool IsCopyPending() const { return copyPending_; }
  const AHardwareFile& GetGivenFile() const { return givenFile_; }
  AFileListView* GetKitList() const { return kitList_.get(); }
  AKitScreen* GetScreen(int submode) const;
  AKitScreen* GetCurrentScreen() const { return GetScreen(submode_); }
  AHoldStateHelper& GetHoldState() { return hold_; }
  // Under the kit lock: the pads' threads change HOLD's state.
  bool IsHeld(int note) const;
  bool IsHoldOn() const;
  // The notes that sound, each with the number of kits it started on.
  std::vector<std::pair<int, std::size_t>> GetSoundingNotes() const;
  // The folder of this mode's documents.
  const char* KitFolder() const { return instrumentMode_ ? "\\instruments\\" : "\\drumkits\\"; }
  AHardwareFile BlankFile() const;

  // The texts this mode shows.
  static constexpr const char* kNoKitText =
      "No kit has been selected. Try selecting anotherkit or inserting a card with more kits.";
  static constexpr const char* kNothingToCopyText = "There is nothing to copy on this pad.";
  static constexpr const char* kOverwritePadText = "Overwrite current pad?";
  static constexpr const char* kInvalidPadText = "Invalid pad selection.";
  static constexpr const char* kCannotDeleteKitText = "This kit cannot be deleted.";
  static constexpr const char* kDeletingPrefix = "\nDeleting...\n\n\n\nAre you sure you want to delete ";
  static constexpr const char* kClearPadPrefix = "Are you sure you want to clear ";
  static constexpr const char* kClearLayerPrefix = "Are you sure you want to clear layer ";
  static constexpr const char* kSaveChangesText = "Do you want to save your changes?";
  static constexpr const char* kLoadingSamplesText = "Loading samples...";
  static constexpr const char* kNoSamplesOnPadText =
      "The selected pad has no samples.\n\nPress OK, then select a pad that has a sample\nand try again.";
  static constexpr const char* kNoSampleOnLayerText =
      "The selected layer has no sample.\n\nPress OK, then select a layer that has a sample\nand try again.";
  static constexpr const char* kReplaceSampleText =
      "\nThere is a sample on this layer.\n\nAre you sure you want to replace it?";
  static constexpr const char* kQuickCreateText =
      "\nQuick creating a pattern...\n\n\n\nDo you want to save your changes?";
  static constexpr const char* kOverwritePadsText = "Pads with data will be overwritten.";
  static constexpr const char* kUnknownControlText =
      "KitMode: Did not match control id to any property object\n";

 private:
  struct SoundingNote {
    int note = 0;
    std::vector<ADrumkit*> kits;  // each holds a reference
  };

  void FillPageSets();
  ASoftKeyPageSet& CurrentPageSet() { return pageSets_[static_cast<std::size_t>(submode_)]; }
  AKitScreen* CreateScreen(int submode);
  void RemoveScreens();
  void RefreshPropertyDisplay(const AKitPropertyHandler* item);
  void RefreshPropertyDial(const AKitPropertyHandler* item, int key);
  void RefreshAuditionPads();
  void ShowBankNumber();
  void SetPadLight(int pad, bool lit);
  bool OnPadDown(const PadInfo& pad);
  void OnPadUp(const PadInfo& pad);
  void HandleTrackButton(int button);
  void ApplyToScope(AKitPropertyHandler* item, float delta, bool integral, bool& failed);
  bool MoveSampleList(const DataInfo* info, bool byGroup);
  void RestoreLastKit();
  void SaveLastKit();
  AHardwareFile OwnLastFile() const;
  SoundCore::InstrumentPtr SelectedInstrument(bool create) const;
  // Under the kit lock: the playing kit's instrument for the note, read as the engine reads it.
  SoundCore::InstrumentPtr PlayingInstrument(int note) const;
  AKitPropertyHandler* SelectedItem() const;

  static void OnOverwritePadAnswer(bool answer, void* target, void* argument);
  static void OnClearPadAnswer(bool answer, void* target, void* argument);
  static void OnClearLayerAnswer(bool answer, void* target, void* argument);
  static void OnAutochopAnswer(bool ok, void* argument, AChopData* chopData);
  static void OnReplaceSampleAnswer(bool answer, void* target, void* argument);
  static void OnQuickCreateAnswer(bool answer, void* target, void* argument);
  // The named copy of a read-only kit is saved (and becomes the current kit) before the quick pattern
  // takes it; a cancelled name makes the pattern on the kit as it is.
  static void OnQuickCreateCopyName(const std::string& name, const std::string& group,
                                    const AFilesystem& location, void* controller, void* object);
  static void OnQuickCreateNameExistsAnswer(bool answer, void* target, void* argument);
  void QuickCreatePattern(APatternModeController* child);
  void OpenSampleChild(ASampleModeController* child);
  static void OnKeyspanAnswer(bool answer, void* target, void* argument);
  static void OnAutochopCompleteAnswer(bool answer, void* target, void* argument);
  // The overwrite question's answer: the span or the chop carried out, or back to the edit page.
  void FinishSpan(bool overwrite, bool chop);

  std::array<AKitScreen*, 4> screens_{};
  // Read by the realtime paths (the keyspan page mutes the pads).
  std::atomic<int> submode_{kEditPage};
  std::unique_ptr<AChopData> chopData_;
  bool dirty_ = false;
  bool copyPending_ = false;
  AHoldStateHelper hold_;
  ADrumkit* kit_ = nullptr;
  mutable std::mutex kitLock_;
  std::unique_ptr<AFileListView> kitList_;
  int listed_ = 0;
  bool instrumentMode_ = false;
  AHardwareFile otherLastFile_;
  int selectedPad_ = 0;
  int selectedNote_ = 0;
  bool upperLayers_ = false;
  int selectedLayer_ = 0;
  float selectedLayerEndVelocity_ = 1.0f;
  std::unique_ptr<AFileListView> sampleList_;
  AHardwareFile lastAssignedSample_;
  int page_ = 0;
  int selectedIndex_ = 0;
  std::vector<ASoftKeyPageSet> pageSets_;
  std::vector<SoundingNote> sounding_;
  int editScope_ = kScopePad;
  SoundCore::InstrumentPtr copiedInstrument_;
  AHardwareFile givenFile_;
  ASampleModeController* sampleChild_ = nullptr;
  // The pattern child that waits for the read-only kit's named copy.
  APatternModeController* quickPatternChild_ = nullptr;
};

namespace Modes {
// Registers the Kit (3) and Instrument (4) modes with the mode table.
void RegisterKitModes();
}  // namespace Modes
