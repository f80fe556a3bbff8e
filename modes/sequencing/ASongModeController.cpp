// Song mode: life cycle, events, selection, pages and child modes. Loading songs, the settings and the
// saved state are in ASongModeLoading.cpp, export in ASongModeExport.cpp, the playback and the entry
// list in ASongPlayback.cpp.
#include "modes/sequencing/ASongModeController.h"

#include <new>
#include <utility>

#include "core/AActiveTransport.h"
#include "core/AMessage.h"
#include "core/AMessageId.h"
#include "core/ATamboroException.h"
#include "documents/ABeatClock.h"
#include "documents/ATransport.h"
#include "engine/audio/CoreFacade.h"
#include "firmware/AFirmware.h"
#include "firmware/AModeTable.h"
#include "lcd/AConfirmationScreen.h"
#include "lcd/screens/AAuditionSongScreen.h"
#include "lcd/screens/AEditSongScreen.h"
#include "lcd/screens/APatternScreen.h"
#include "lcd/screens/ASongPropertyHandler.h"
#include "modes/sequencing/ABrowseModeController.h"
#include "modes/sequencing/APatternModeController.h"
#include "modes/sequencing/ASongModeInternal.h"
#include "storage/AHardwareFileManager.h"
#include "storage/StorageMessages.h"

namespace {

// Label of the single button of every alert this mode raises.
constexpr const char* kOk = "OK";

// Label callbacks of the soft-key functions: each ignores its index and buffer and returns a
// literal, so no buffer is ever written.
const char* FileLabel(int, char*, unsigned) { return "File"; }
const char* EditLabel(int, char*, unsigned) { return "Edit"; }
const char* NewLabel(int, char*, unsigned) { return "New"; }
const char* BrowseLabel(int, char*, unsigned) { return "Browse"; }
const char* StartLabel(int, char*, unsigned) { return "Start"; }
const char* EndLabel(int, char*, unsigned) { return "End"; }
const char* AddLabel(int, char*, unsigned) { return "Add"; }
const char* DeleteLabel(int, char*, unsigned) { return "Delete"; }

// The soft keys of the two pages, made once for the run: [page][key], page 0 the edit page.
using SoftKeyPages = std::array<std::array<ASongPropertyHandler*, 4>, 2>;
// Function-local statics build the eight functions on the first call and keep them for the run, so
// softKeys_ can hold raw pointers into them. Row 0 (Start, End, Add, Delete) is indexed by
// kEditScreenIndex, row 1 (File, Edit, New, Browse) by kAuditionScreenIndex.
const SoftKeyPages& SoftKeyFunctions() {
  static ASongSoftKeyFunction file(&FileLabel), edit(&EditLabel), add(&NewLabel), browse(&BrowseLabel);
  static ASongSoftKeyFunction start(&StartLabel), end(&EndLabel), insert(&AddLabel), remove(&DeleteLabel);
  static const SoftKeyPages pages{{{&start, &end, &insert, &remove}, {&file, &edit, &add, &browse}}};
  return pages;
}

}  // namespace

using namespace SongModeInternal;

// Members initialise in declaration order, so the entry mutex is always taken before the
// transport's media hold and released after it.
ASongModeController::EntryLock::EntryLock(ASongModeController& controller)
    : entries_(controller.mutex_), media_(controller.transport_->HoldMedia()) {}

// True when the engine reports a plug-in build, or when the program supplied an isPlugIn link and
// it returns true; a missing link counts as false.
bool ASongModeController::RunsAsPlugIn() {
  const AFirmwareLinks& links = AFirmware::Instance().Links();
  return Core::IsPlugIn() || (links.isPlugIn && links.isPlugIn());
}

std::string ASongModeController::PatternNotLoadedText(const AHardwareFile& file) {
  return "The pattern " + file.GetBaseName() + " could not be loaded.";
}

// Starts with the audition page's soft keys to match the initial shownScreen_; the screens
// themselves are made in Activate. The two listeners stay registered until the destructor.
ASongModeController::ASongModeController(AModeController* parent)
    : AEditableObjectController<ASong>(kModeSong, parent), clock_(ABeatClock::Instance()) {
  softKeys_ = SoftKeyFunctions()[kAuditionScreenIndex];
  transport_ = std::make_unique<ATransport>();
  ANotificationCenter::AddListener(kMessageBeat, this);
  ANotificationCenter::AddListener(kMessageFilesystemChanged, this);
}

// Unsubscribing first stops beat and filesystem messages from reaching a controller being torn
// down; the pages then leave the stack, and the active transport is cleared only when it is still
// this one's.
ASongModeController::~ASongModeController() {
  ANotificationCenter::RemoveListenerEverywhere(this);
  AFirmware& firmware = AFirmware::Instance();
  if (editScreen_) firmware.RemoveScreen(editScreen_.get());
  if (auditionScreen_) firmware.RemoveScreen(auditionScreen_.get());
  if (GetActiveTransport() == transport_.get()) SetActiveTransport(nullptr);
  // The transport goes before the song it may still hold as its medium.
  transport_.reset();
}

// --- life cycle ------------------------------------------------------------------------------------

void ASongModeController::Activate() {
  AModeController::Activate();
  // Without a file manager, the list views keep whatever they held before, possibly null, which
  // the code below checks.
  if (AHardwareFileManager* files = Files()) {
    songList_ = files->GetSongList();
    patternList_ = files->GetPatternList();
  }
  ReadLastSong();
  if (!editScreen_) {
    // Nothrow new turns a failed allocation into an AAllocationException carrying this message.
    // The screen is made once per controller and survives Leave, so a second Activate reuses it.
    editScreen_.reset(new (std::nothrow) AEditSongScreen());
    if (!editScreen_)
      throw AAllocationException(
          "ASongModeController::Activate could not make the edit screen. Not enough resources");
    // Gives each visible row's three cells their selection ids: row 2 gets part -12, pattern -11
    // and loop -10, the ids HighlightId, RowOfId and CellOfId decode.
    for (int row = 0; row < AEditSongScreen::kVisibleRows; ++row) {
      editScreen_->SetPartCellId(row, CellId(row, 0));
      editScreen_->SetPatternCellId(row, CellId(row, 1));
      editScreen_->SetLoopCellId(row, CellId(row, 2));
    }
  }
  if (!auditionScreen_) {
    auditionScreen_.reset(new (std::nothrow) AAuditionSongScreen());
    if (!auditionScreen_)
      throw AAllocationException(
          "ASongModeController::Activate could not make the audition screen. Not enough resources");
  }
  // The pattern folder is read again on every activation, so entries resolve against the current
  // files.
  if (patternList_) patternList_->Refresh();
  // As a child, the mode always starts on a new song in the edit page; at top level it reloads the
  // song at songPosition_ and shows the audition page.
  if (GetParent() != nullptr) {
    LoadSongAt(-1);
    ShowEditScreen();
  } else {
    // A song that cannot be read (the alert says why) leaves the new song in its place.
    if (!LoadSongAt(songPosition_) && GetSong() == nullptr) LoadSongAt(-1);
    ShowAuditionScreen();
    // Only the top-level path loads the patterns up front; LoadSongPatterns raises an alert for
    // each unreadable file.
    if (GetSong() != nullptr) LoadSongPatterns();
  }
  // The song is loaded before its transport becomes active, so transport commands find it in
  // place.
  SetActiveTransport(transport_.get());
  SetModeLed(kModeSong, true);
}

// Stop runs even when the base class then refuses to leave, so a cancelled exit still leaves
// playback stopped.
bool ASongModeController::Exit(int force) {
  transport_->Stop(true);
  return AEditableObjectController<ASong>::Exit(force);
}

void ASongModeController::Leave() {
  SetModeLed(kModeSong, false);
  StoreLastSong();
  if (ASongScreen* shown = GetShownScreen()) AFirmware::Instance().RemoveScreen(shown);
  // Cleared so the next ShowScreen pushes its page afresh instead of removing a page no longer on
  // the stack.
  screenPushed_ = false;
  // Only this mode's own transport is cleared; one another mode has made active is left alone.
  if (GetActiveTransport() == transport_.get()) SetActiveTransport(nullptr);
  AEditableObjectController<ASong>::Leave();
}

// --- events ----------------------------------------------------------------------------------------

bool ASongModeController::IsTransportStopped() { return transport_ == nullptr || !transport_->IsPlaying(); }

bool ASongModeController::HandleControlEvent(const AFirmwareEvent& event) {
  // An entry change the timer thread left pending (see HandleMessage) is published before any
  // event is handled, so its messages go out on the firmware thread.
  if (ASong* song = GetSong(); song != nullptr && song->IsEntryPublishPending()) song->PublishPendingEntry();
  switch (event.type) {
    case kEventPlay:
      PlaySong();
      return true;
    case kEventStop:
      StopSong();
      return true;
    case kEventBackToStart:
      RewindForExport();
      return true;
    case kEventBackOneBeat:
      SeekBackEntry();
      return true;
    case kEventForwardOneBeat:
      SeekForwardEntry();
      return true;
    case kEventSongPosition:
    case kEventSongPositionFrames:
      return LocateFromEvent(event, false);
    case kEventSoftKey: {
      const int key = event.IntParam();
      HandleSoftKey(key);
      // Keys 0..3 and the page keys 5 and 6 are consumed; any other key number is acted on but
      // still passed on.
      return key <= 3 || key == 5 || key == 6;
    }
    case kEventKitButton:
    case kEventInstrumentButton:
      // Kit and instrument buttons are swallowed only by a child, and only on a quick press;
      // otherwise they pass to the modes below.
      return GetParent() != nullptr && (event.flags & AFirmwareEventFlags::kQuick) != 0;
    case kEventFileChosen: {
      // A default-constructed file stands when the payload is not a file message; the payload is
      // freed in either case before the file is used.
      AHardwareFile file;
      if (const auto* message = dynamic_cast<const AFileMessage*>(event.Payload<AMessage>()))
        file = message->GetFile();
      AFirmwareEvent::FreePayload(event);
      // On the edit page the chosen file becomes the selected entry's pattern; on the audition
      // page it is loaded as the song.
      if (shownScreen_ == kEditScreenIndex) {
        SetSelectedEntryPatternFile(file);
      } else {
        LoadSongFile(file);
      }
      return true;
    }
    case kEventCursorPosition:
    case kEventCursorStep:
      return HandleCursorEvent(event);
    case kEventDataWheelPosition:
      // Turning the wheel on the edit page's pattern cell, or on the song row, opens Browse
      // instead of changing a value; wheel steps open it only from the song row.
      if ((shownScreen_ == kEditScreenIndex && IsCellId(selected_) && CellOfId(selected_) == 1) ||
          selected_ == kSongRowId) {
        PostBrowse(event);
        return true;
      }
      return HandleDataWheelEvent(event);
    case kEventDataWheelStep:
      if (selected_ == kSongRowId) {
        PostBrowse(event);
        return true;
      }
      return HandleDataWheelEvent(event);
    case kEventDataButton:
      // Acts as a press of the selected soft key; with the song row or a cell selected it does
      // nothing but is still consumed.
      if (selected_ >= 0 && selected_ <= kLastSoftKeyIndex) HandleSoftKey(selected_);
      return true;
    case kEventDelete:
      if (GetSong() == nullptr) return true;
      if (selected_ == kSongRowId) {
        // Deleting the song file is offered only at top level; in a child, Delete on the song row
        // does nothing.
        if (GetParent() == nullptr) PromptDeleteObject();
      } else if (shownScreen_ == kEditScreenIndex && IsCellId(selected_)) {
        DeleteEntry();
      }
      return true;
    case kEventEdit:
      ShowEditScreen();
      return true;
    case kEventAudition:
      if (GetParent() != nullptr) {
        RequestClose(0);  // leaves and deletes this controller: nothing may follow
        return true;
      }
      // ShowAuditionScreen refuses for a child as well, but that case has already returned above.
      ShowAuditionScreen();
      return true;
    case kEventDuplicate:
      if (selected_ == kSongRowId) {
        PromptNewSongCopy();
      } else if (shownScreen_ == kEditScreenIndex && IsCellId(selected_) && CellOfId(selected_) == 0) {
        CopyOrPasteEntry();
      }
      return true;
    case kEventSave:
      return SaveObject(GetSong(), &OnSaveName, kNewSongPrompt);
    case kEventUndo:
      // Consumed with no action, so Undo never reaches another handler.
      return true;
    case kEventFile:
      PromptRenameSong();
      // A child keeps the event from the pattern below, which would act on it a second time.
      return GetParent() != nullptr;
    case kEventNew:
      LoadSongAt(-1);
      ShowEditScreen();
      return GetParent() != nullptr;
    case kEventDataFolderChanged:
      RefreshSongLists();
      // Not consumed, so other handlers of the event still see the folder change.
      return false;
    case kEventLoadEverything:
      if (GetSong() != nullptr) {
        // The entry lock spans both the load and the redraw, so the engine and timer skip the song
        // while its patterns change.
        const EntryLock lock(*this);
        LoadSongPatterns();
        RefreshEntryList();
      }
      return true;
    case kEventMidiClockTempo: {
      // With MIDI clock following off, the event passes on untouched, payload included.
      if (!ATransport::FollowsMidiClockSetting()) return false;
      const auto* tempo = dynamic_cast<const AFloatMessage*>(event.Payload<AMessage>());
      if (tempo != nullptr) {
        const EntryLock lock(*this);
        if (ASong* song = GetSong()) {
          ASong::APatternEntry* entry = song->GetCurrentEntry();
          // A missing or unloaded current entry ignores the tempo; the payload is freed below
          // either way.
          if (entry != nullptr && entry->loaded) entry->pattern.SetTempo(tempo->GetValue(), true);
        }
      }
      AFirmwareEvent::FreePayload(event);
      return true;
    }
    default:
      return false;
  }
}

bool ASongModeController::HandleRealtimeControlEvent(const AFirmwareEvent& event) {
  // Only Play, Stop and the two song-position events are taken here off the firmware thread;
  // anything else returns false.
  switch (event.type) {
    case kEventPlay:
      PlaySong();
      return true;
    case kEventStop:
      StopSong();
      return true;
    case kEventSongPosition:
    case kEventSongPositionFrames:
      return LocateFromEvent(event, true);
    default:
      return false;
  }
}

bool ASongModeController::LocateFromEvent(const AFirmwareEvent& event, bool realtime) {
  // Frames travel in the integer parameter with no payload to free; ticks arrive in an
  // AFloatMessage that is freed once read, and 0 ticks stand when the message is missing.
  if (event.type == kEventSongPositionFrames) {
    LocateSong(0.0f, event.IntParam(), realtime);
    return true;
  }
  float ticks = 0.0f;
  if (const auto* value = dynamic_cast<const AFloatMessage*>(event.Payload<AMessage>()))
    ticks = value->GetValue();
  AFirmwareEvent::FreePayload(event);
  LocateSong(ticks, 0, realtime);
  return true;
}

void ASongModeController::PostBrowse(const AFirmwareEvent& event) {
  // The wheel event is not handled further, so its payload is freed before the browse request.
  AFirmwareEvent::FreePayload(event);
  RequestBrowseMode();
}

void ASongModeController::HandleSoftKey(int key) {
  const bool edit = shownScreen_ == kEditScreenIndex;
  switch (key) {
    case 0:
      // On the edit page, key 0 rewinds to the first entry and moves the selection to row 0 while
      // keeping the column.
      if (edit) {
        RewindForExport();
        SelectCellOfFirstRow();
      } else {
        PromptRenameSong();
      }
      break;
    case 1:
      if (edit) {
        {
          // Stopping, jumping to the last entry and the redraw share one entry lock, so no play
          // tick sees the song half moved; the selection moves only after the lock is released.
          const EntryLock lock(*this);
          transport_->Stop(true);
          if (ASong* song = GetSong()) song->GoToLastEntry();
          RefreshEntryList();
          RefreshPosition();
        }
        SelectCellOfFirstRow();
      } else {
        ShowEditScreen();
      }
      break;
    case 2:
      if (edit) {
        AddEntry();
      } else {
        LoadSongAt(-1);
        ShowEditScreen();
      }
      break;
    case 3:
      if (edit) {
        DeleteEntry();
      } else {
        RequestBrowseMode();
      }
      break;
    case 5:
    case 6:
      // Page keys 5 and 6 only redraw the soft keys of the shown page.
      DrawSoftKeys();
      break;
    default:
      // Any other key number is treated as a selection index; SelectPagePropertyAtIndex ignores
      // those past kLastSoftKeyIndex.
      SelectPagePropertyAtIndex(key);
      break;
  }
}

// Keeps the selected column and jumps to row 0: the pattern cell of row 4 (id -5) becomes id -17.
// Off the cells, nothing changes.
void ASongModeController::SelectCellOfFirstRow() {
  if (!IsCellId(selected_)) return;
  SelectPagePropertyAtIndex(CellId(0, CellOfId(selected_)));
}

void ASongModeController::Paint(ALcdCanvas& canvas) {
  // Nothing is painted while inactive, even when a page is still on the stack.
  if (!IsActive()) return;
  if (ASongScreen* shown = GetShownScreen()) shown->Paint(canvas);
}

void ASongModeController::ClearChild() {
  AModeController::ClearChild();
  // Once the child is gone, this mode's transport becomes the active one again, in place of
  // whatever the child used.
  SetActiveTransport(transport_.get());
}

// --- selection -------------------------------------------------------------------------------------

ASongScreen* ASongModeController::GetShownScreen() const {
  // Any index other than the edit page's shows the audition page; both pointers are null until
  // Activate.
  if (shownScreen_ == kEditScreenIndex) return editScreen_.get();
  return auditionScreen_.get();
}

std::string ASongModeController::GetSoftKeyLabel(int key) const {
  const ASongScreen* shown = GetShownScreen();
  return shown != nullptr ? shown->GetSoftKeyLabel(key) : std::string();
}

// Decodes the id to a field on the shown page: the song row, or a cell by row and column (any
// column past 1 is the loop cell). Soft-key ids and other values are left alone here.
void ASongModeController::HighlightId(int id, bool on) {
  ASongScreen* screen = GetShownScreen();
  if (screen == nullptr) return;
  if (id == kSongRowId) {
    screen->SelectSongName(0, on);
  } else if (IsCellId(id)) {
    const int row = RowOfId(id);
    switch (CellOfId(id)) {
      case 0:
        screen->SelectPartCell(row, on);
        break;
      case 1:
        screen->SelectPatternCell(row, on);
        break;
      default:
        screen->SelectLoopCell(row, on);
        break;
    }
  }
}

// Counts rows from the current entry to the end of the list, capped at the visible rows: 10
// entries with the current one at index 7 fill 3 rows. With no page or no song the count is 0.
int ASongModeController::RowsHoldingEntries() {
  ASongScreen* screen = GetShownScreen();
  ASong* song = GetSong();
  if (screen == nullptr || song == nullptr) return 0;
  const std::lock_guard<std::recursive_mutex> lock(mutex_);
  const int fromCurrent = static_cast<int>(song->GetEntries().size()) - song->GetCurrentEntryIndex();
  return std::min(screen->GetVisibleRowCount(), fromCurrent);
}

// Non-negative indices select a soft key directly; negative ones are first mapped to a valid id,
// and when that id turns out to be a soft key the call recurses once into the first branch.
void ASongModeController::SelectPagePropertyAtIndex(int index) {
  ASongScreen* screen = GetShownScreen();
  if (screen == nullptr) return;
  if (index >= 0) {
    // Indices past the last soft key are ignored, leaving the selection unchanged.
    if (index > kLastSoftKeyIndex) return;
    HighlightId(selected_, false);
    screen->SelectField(index);
    selected_ = index;
    return;
  }
  // Records whether the selection currently sits on a soft key, which decides where a negative
  // index lands.
  const bool fromKey = selected_ >= 0;
  int id = index;
  if (shownScreen_ == kAuditionScreenIndex) {
    // Only the song row can be selected here.
    if (index != kSongRowId) id = fromKey ? kSongRowId : 0;
  } else if (fromKey) {
    const int rows = RowsHoldingEntries();
    id = rows > 0 ? CellId(rows - 1, 2) : kSongRowId;
  } else if (index < kSongRowId || (IsCellId(index) && RowOfId(index) >= RowsHoldingEntries())) {
    id = 0;
  }
  if (id >= 0) {
    SelectPagePropertyAtIndex(id);
    return;
  }
  // The old highlight is cleared before the new one is shown, so at most one field stays
  // highlighted.
  HighlightId(selected_, false);
  HighlightId(id, true);
  selected_ = id;
}

int ASongModeController::SelectedEntryOffset() const { return IsCellId(selected_) ? RowOfId(selected_) : 0; }

// --- pages -----------------------------------------------------------------------------------------

void ASongModeController::ShowScreen(int index) {
  // Only a page already pushed counts as old; after Leave, or before the first show, nothing is
  // removed.
  ASongScreen* old = screenPushed_ ? GetShownScreen() : nullptr;
  shownScreen_ = index;
  softKeys_ = SoftKeyFunctions()[index];
  ASongScreen* shown = GetShownScreen();
  AFirmware& firmware = AFirmware::Instance();
  // The new page goes on before the old one comes off, so this controller never leaves the stack.
  if (old != shown) {
    firmware.PushScreen(shown, this);
    if (old != nullptr) firmware.RemoveScreen(old);
  }
  screenPushed_ = true;
}

// Needs a song and the edit screen, and empties the clipboard on each entry to the page. selected_
// is set to the song row so that the selection below clears that highlight and lands on row 0's
// pattern cell (-17); with no visible entry RowsHoldingEntries is 0, and it falls to soft key 0
// instead.
void ASongModeController::ShowEditScreen() {
  if (GetSong() == nullptr || !editScreen_) return;
  SetEditing(true);
  ShowScreen(kEditScreenIndex);
  clipboardFull_ = false;
  DrawSoftKeys();
  selected_ = kSongRowId;
  ShowSong();
  SelectPagePropertyAtIndex(CellId(0, 1));
  ANotificationCenter::Broadcast(kMessageModeChanged);
}

void ASongModeController::ShowAuditionScreen() {
  // Only a top-level mode auditions; a child stays on the edit page.
  if (GetParent() != nullptr || !auditionScreen_) return;
  SetEditing(false);
  ShowScreen(kAuditionScreenIndex);
  HighlightId(selected_, false);
  selected_ = kSongRowId;
  HighlightId(kSongRowId, true);
  DrawSoftKeys();
  ShowSong();
  ANotificationCenter::Broadcast(kMessageModeChanged);
}

// Function keys (ASongSoftKeyFunction) show only their label, while other handlers show their name
// and the song's value text; every key's enabled state follows IsSelectable. Null slots are left
// as they were drawn.
void ASongModeController::DrawSoftKeys() {
  ASongScreen* screen = GetShownScreen();
  if (screen == nullptr) return;
  for (unsigned key = 0; key < softKeys_.size(); ++key) {
    ASongPropertyHandler* handler = softKeys_[key];
    if (handler == nullptr) continue;
    screen->SetSoftKeyEnabled(handler->IsSelectable(), key);
    auto* function = dynamic_cast<ASongSoftKeyFunction*>(handler);
    screen->SetSoftKeyLabelOnly(function != nullptr, key);
    screen->SetSoftKeyLabel(function != nullptr ? function->GetLabel() : handler->GetName(), key);
    screen->SetSoftKeyValueText(function != nullptr ? std::string() : handler->GetValueText(GetSong()), key);
  }
}

// --- child modes -----------------------------------------------------------------------------------

bool ASongModeController::CanHostChildMode(int modeId) {
  // The missing-pattern alert comes before every other check, so it shows even when a later check
  // refuses for another reason.
  if (modeId == kModePattern && GetSong() != nullptr) {
    const std::lock_guard<std::recursive_mutex> lock(mutex_);
    ASong::APatternEntry* entry = GetSong()->GetEntryAtOffset(SelectedEntryOffset());
    if (entry == nullptr || !entry->HasPatternFile())
      ShowConfirmation(kNoPatternAlert, "", kOk, nullptr, nullptr, nullptr);
  }
  // Only one child at a time.
  if (GetChild() != nullptr) return false;
  if (AModeController::CanHostChildMode(modeId)) return true;
  if (modeId == kModeExport) {
    // Export is allowed in the standalone build; in a plug-in the alert explains the refusal.
    if (!RunsAsPlugIn()) return true;
    ShowConfirmation(kPlugInExportAlert, "", kOk, nullptr, nullptr, nullptr);
    return false;
  }
  // A pattern child is allowed only at top level, and only for an entry that has a pattern file.
  if (modeId == kModePattern && GetParent() == nullptr && GetSong() != nullptr) {
    const std::lock_guard<std::recursive_mutex> lock(mutex_);
    ASong::APatternEntry* entry = GetSong()->GetEntryAtOffset(SelectedEntryOffset());
    return entry != nullptr && entry->HasPatternFile();
  }
  return false;
}

bool ASongModeController::BrowsesPatterns() const {
  // Cell and song-row ids are negative, so selected_ >= kFirstCellId covers the cells and the soft
  // keys, which browse patterns on the edit page, while the song row (-19) browses songs.
  return shownScreen_ == kEditScreenIndex && selected_ >= kFirstCellId;
}

bool ASongModeController::AttachBrowseChild(AModeController* child) {
  auto* browse = dynamic_cast<ABrowseModeController*>(child);
  if (browse == nullptr || GetSong() == nullptr) return false;
  browse->Activate();
  if (BrowsesPatterns() && patternList_) {
    {
      const std::lock_guard<std::recursive_mutex> lock(mutex_);
      const ASong::APatternEntry* entry = GetSong()->GetEntryAtOffset(SelectedEntryOffset());
      // Puts the list cursor on the entry's pattern so Browse opens on it; the mutex is released
      // before the browse child is configured.
      if (entry != nullptr && entry->HasPatternFile()) patternList_->SelectFile(entry->patternFile);
    }
    browse->Configure(kBrowsePatternsTitle, APatternScreen::kModeIcon, false);
    browse->SetFolder(*patternList_);
  } else if (songList_) {
    browse->Configure(kBrowseSongsTitle, ASongScreen::kModeIcon, true);
    browse->SetFolder(*songList_);
  }
  return true;
}

bool ASongModeController::AttachPatternChild(AModeController* child) {
  auto* pattern = dynamic_cast<APatternModeController*>(child);
  if (pattern == nullptr || GetSong() == nullptr) return false;
  // Playback stops before the child takes over the pads and the engine.
  if (transport_->IsPlaying()) transport_->Stop(true);
  {
    const std::lock_guard<std::recursive_mutex> lock(mutex_);
    const ASong::APatternEntry* entry = GetSong()->GetEntryAtOffset(SelectedEntryOffset());
    // A missing entry leaves the child's pattern file unset.
    if (entry != nullptr) pattern->SetPatternFile(entry->patternFile);
    // The pattern child plays on its own transport; the song's comes back when the child leaves.
    transport_->SetMedia(nullptr);
  }
  // The child is activated only after the mutex is released.
  child->Activate();
  return true;
}

bool ASongModeController::AttachExportChild(AModeController* child) {
  if (GetSong() == nullptr || child == nullptr) return false;
  child->Activate();
  return true;
}

// --- what a pattern child hands back ---------------------------------------------------------------

template <typename Change>
void ASongModeController::ChangeCurrentEntry(Change change) {
  // One EntryLock spans the change, the trailing-empty fix and the redraw, so no play tick sees
  // the list between steps. With no current entry nothing is changed, yet the song is still marked
  // dirty and redrawn.
  const EntryLock lock(*this);
  ASong* song = GetSong();
  if (song == nullptr) return;
  if (ASong::APatternEntry* entry = song->GetCurrentEntry()) change(*entry);
  song->EnsureTrailingEmptyEntry();
  song->SetDirty();
  RefreshEntryList();
}

void ASongModeController::SetCurrentEntryPatternFile(const AHardwareFile& file) {
  // The reference capture holds because ChangeCurrentEntry runs the lambda before returning.
  ChangeCurrentEntry([&file](ASong::APatternEntry& entry) { entry.SetPatternFile(file); });
}

void ASongModeController::SetCurrentEntryPattern(const APattern& pattern) {
  ChangeCurrentEntry([&pattern](ASong::APatternEntry& entry) { entry.SetPattern(pattern); });
}

// --- messages --------------------------------------------------------------------------------------

void ASongModeController::HandleMessage(const ANotification& notification) {
  if (notification.messageId == kMessageBeat) {
    notification.envelope.GetMessageAs<AIntMessage>();
    // A plain mutex, not EntryLock: this runs on the timer thread and only reads the entries to
    // redraw them.
    const std::lock_guard<std::recursive_mutex> lock(mutex_);
    ASong* song = GetSong();
    // Nothing is redrawn while stopped or without a song.
    if (song == nullptr || !transport_->IsPlaying()) return;
    RefreshEntryList();
    RefreshPosition();
    AScreenManager::RequestLcdRefresh();
    // The entry's tempo and signature messages wait for the firmware thread.
    if (song->IsEntryPublishPending()) AFirmware::Instance().PostEvent(AFirmwareEvent{kEventRefresh});
  } else if (notification.messageId == kMessageFilesystemChanged) {
    // A pack came or went on the mounting thread: the lists are read again, and another song loaded
    // when this one went with the pack, on the firmware thread.
    AFirmware::Instance().PostEvent(AFirmwareEvent{kEventDataFolderChanged});
  }
}

// --- registration ----------------------------------------------------------------------------------

void RegisterSongMode() {
  // The factory uses only the request's parent; a null parent makes a top-level song mode.
  AModeTable::RegisterFactory(kModeSong, [](const AModeRequest& request) -> AModeController* {
    return new ASongModeController(request.parent);
  });
}
