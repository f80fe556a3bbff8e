// The browse mode: listing, moving through packs, categories and files, preview and hand-over.
#include "modes/sequencing/ABrowseModeController.h"

#include <exception>
#include <memory>
#include <string>

#include "core/AKeyCodes.h"
#include "core/ALog.h"
#include "core/AMessageId.h"
#include "core/AProperty.h"
#include "firmware/AFirmware.h"
#include "firmware/AModeTable.h"
#include "engine/audio/CoreFacade.h"
#include "engine/sound/Instrument.h"
#include "lcd/ALcdLock.h"
#include "lcd/AModalDialog.h"
#include "lcd/AScreenManager.h"
#include "modes/sequencing/ASamplePreviewLink.h"
#include "storage/StorageMessages.h"

namespace {

constexpr float kPreviewVelocity = 1.0f;
constexpr float kPreviewPitch = 0.0f;
constexpr int kNoTrack = -1;

// The realtime events that still reach the modes below: what a MIDI keyboard plays and bends.
bool PassesBrowse(std::uint32_t type) {
  return type == kEventNoteOff || type == kEventNoteOn || type == kEventControlChange ||
         type == kEventPitchBend;
}

}  // namespace

ABrowseModeController::ABrowseModeController(AModeController* parent)
    : AModeController(kModeBrowse, parent), refreshToken_(NextDialogEventToken()) {
  const int free = FreeRows();
  for (int row = 0; row < free; ++row) screen_.SetRowId(row, row - free);
  selectedIndex_ = -free;
  ANotificationCenter::AddListener(kMessageFilesystemChanged, this);
}

ABrowseModeController::~ABrowseModeController() {
  // First, so that no mount notice reaches a half-destroyed controller.
  ANotificationCenter::RemoveListenerEverywhere(this);
  // A parent may activate Browse and then refuse it (Kit mode over a pattern track's kit does): the
  // mode switch then deletes it without Exit, and its page must not stay on the stack.
  if (AScreenManager* screens = AScreenManager::Instance();
      screens != nullptr && screens->IsScreenOnStack(&screen_))
    screens->RemoveScreen(&screen_);
  screen_.SetFileList(nullptr);
  view_.reset();
  preview_.reset();
}

// --- For the parent --------------------------------------------------------------------------

void ABrowseModeController::Configure(const std::string& title, const std::string& modeIcon,
                                      bool fileOperations) {
  screen_.SetTitle(title);
  screen_.SetModeIcon(modeIcon);
  fileOperations_ = fileOperations;
  const ALcdLock lock;
  screen_.SetSoftKeyLabel(fileOperations ? kFileLabel : "", kFileKey);
  screen_.SetSoftKeyLabel(fileOperations ? kEditLabel : "", kEditKey);
  screen_.SetSoftKeyLabel(kLoadLabel, kLoadKey);
  screen_.SetSoftKeyLabel(kCancelLabel, kCancelKey);
}

void ABrowseModeController::SetFolder(const AFileListView& view) {
  if (&view != view_.get()) {
    std::unique_ptr<AFileListView> clone = view.Clone();
    // The page lets go of the old clone before it is deleted.
    screen_.SetFileList(clone.get());
    view_ = std::move(clone);
  } else {
    screen_.SetFileList(view_.get());
  }
  ShowCurrentFile();
}

void ABrowseModeController::SelectCategoryRow() { SelectPagePropertyAtIndex(-FreeRows()); }

void ABrowseModeController::ShowCurrentFile() {
  if (!view_) return;
  selectedIndex_ = screen_.SelectEntry(view_->GetIndex()) - FreeRows();
}

// --- Mode controller -------------------------------------------------------------------------

void ABrowseModeController::Activate() {
  AModeController::Activate();
  screen_.GetStorageLocationField().SetId(GetFirstSelectableIndex());
  AFirmware::Instance().PushScreen(&screen_, this);
}

bool ABrowseModeController::HandleRealtimeEvent(const AFirmwareEvent& event) {
  if (PassesBrowse(event.type)) return false;
  AFirmwareEvent::FreePayload(event);
  return true;
}

bool ABrowseModeController::Exit(int) {
  preview_.reset();
  AFirmware::Instance().RemoveScreen(&screen_);
  Leave();
  return true;
}

bool ABrowseModeController::HandleControlEvent(const AFirmwareEvent& event) {
  switch (event.type) {
    case kEventPlay:
      return AuditionSelected();
    case kEventStop:
      return StopPreview();
    case kEventSoftKey:
      return HandleSoftKey(event.IntParam());
    case kEventFileChosen:
      return HandleFileChosen(event);
    case kEventCursorPosition:
    case kEventCursorStep:
      return HandleCursorEvent(event);
    case kEventCursorButton:
    case kEventAudition:
      return CloseBrowse();
    case kEventDataWheelPosition:
    case kEventDataWheelStep:
      return HandleDataWheelEvent(event);
    case kEventDataButton:
      return HandLoad();
    case kEventPassesDialogs:
      if (event.IntParam() != refreshToken_) return false;
      RefreshAfterMount();
      return true;
    case kEventKeyPress:
      return HandleKey(event.IntParam());
    default:
      return false;
  }
}

void ABrowseModeController::Paint(ALcdCanvas& canvas) {
  if (IsActive()) screen_.Paint(canvas);
}

void ABrowseModeController::SelectPagePropertyAtIndex(int index) {
  const int free = FreeRows();
  const int storage = StorageLocationIndex();
  if (index >= 0) {
    // A step past the last row (onto the soft keys) moves the list on instead.
    screen_.Scroll(1);
    return;
  }
  if (index < storage) {
    screen_.Scroll(free + index + 1);
    return;
  }
  const ALcdLock lock;
  if (index == storage) {
    screen_.SelectField(-1);
    screen_.SelectStorageLocation(true);
    screen_.SetRowSelected(screen_.GetSelectedRow(), false);
    selectedIndex_ = storage;
    return;
  }
  screen_.SelectStorageLocation(false);
  screen_.SelectField(-1);
  if (screen_.SetRowSelected(free + index, true)) selectedIndex_ = index;
}

int ABrowseModeController::GetFirstSelectableIndex() { return StorageLocationIndex(); }

int ABrowseModeController::GetSelectedIndex() { return selectedIndex_; }

bool ABrowseModeController::ApplyDataWheel(DataInfo* info, bool, bool) {
  // Taken even without a list: a wheel turned in Browse never reaches the mode below.
  if (!view_ || info == nullptr) return true;
  const int step = info->delta < 0.0f ? -1 : 1;
  if (selectedIndex_ == StorageLocationIndex()) {
    const AFilesystem pack =
        step > 0 ? screen_.SelectNextStorageLocation() : screen_.SelectPreviousStorageLocation();
    view_->SetFilesystemFilter(pack);
    screen_.ResetScroll();
  } else if (screen_.GetSelectedRow() == 0) {
    if (step > 0) {
      view_->NextGroup(1);
    } else {
      view_->PreviousGroup(1);
    }
    screen_.ResetScroll();
  } else {
    screen_.Scroll(step);
  }
  return true;
}

void ABrowseModeController::ScaleDataWheelDeltaForSelection(DataInfo* info, std::uint32_t flags,
                                                            std::uint32_t interval, bool& relative) {
  ScaleDataWheelDelta(info, flags, interval, relative, APropertyKind::kStepsOfTen, 0.0f, relative);
}

void ABrowseModeController::HandleMessage(const ANotification& notification) {
  if (notification.messageId != kMessageFilesystemChanged) return;
  // On the mounting thread: the list and the page belong to the firmware thread.
  AFirmwareEvent refresh;
  refresh.type = kEventPassesDialogs;
  refresh.param = AFirmwareEvent::ParamFromInt(refreshToken_);
  AFirmware::Instance().PostEvent(refresh);
}

void ABrowseModeController::RefreshAfterMount() {
  if (view_) {
    view_->Refresh();
    screen_.SetFileList(view_.get());
  }
  screen_.ResetScroll();
  AScreenManager::RequestLcdRefresh();
}

// --- Events ----------------------------------------------------------------------------------

bool ABrowseModeController::HandleSoftKey(int key) {
  switch (key) {
    case kFileKey:
      return fileOperations_ ? HandFileMenu() : true;
    case kEditKey:
      return fileOperations_ ? HandEdit() : true;
    case kLoadKey:
      return HandLoad();
    case kCancelKey:
      return CloseBrowse();
    default:
      return true;
  }
}

bool ABrowseModeController::HandleKey(int key) {
  if (key == kEnterKeyCode) return HandLoad();
  const bool arrow = key == AKeyCode::kUp || key == AKeyCode::kDown;
  if (arrow && view_ && selectedIndex_ != StorageLocationIndex() && screen_.GetSelectedRow() > 0) {
    MoveHighlight(key == AKeyCode::kDown ? 1 : -1);
    return true;
  }
  // Tab, and the arrows on the storage location and the category row, turn the firmware's cursor
  // and wheel.
  if (key == AKeyCode::kTab || arrow) return false;
  return true;
}

void ABrowseModeController::MoveHighlight(int step) {
  const int free = FreeRows();
  const int row = screen_.GetSelectedRow() + step;
  if (row >= 1 && row < free) {
    SelectPagePropertyAtIndex(row - free);  // an empty row past the list's end is not selected
    return;
  }
  screen_.Scroll(step);
}

bool ABrowseModeController::HandleFileChosen(const AFirmwareEvent& event) {
  AMessage* payload = event.Payload<AMessage>();
  if (const auto* chosen = dynamic_cast<const AFileMessage*>(payload); chosen != nullptr && view_) {
    if (view_->SelectFile(chosen->GetFile())) ShowCurrentFile();
  }
  AFirmwareEvent::FreePayload(event);
  return true;
}

// --- Hand-over -------------------------------------------------------------------------------

bool ABrowseModeController::HandOver(HandOverOperation operation, bool announce) {
  AModeController* parent = GetParent();
  if (parent != nullptr) {
    (parent->*operation)(screen_.GetSelectedFile());
    // A parent that closed Browse itself has deleted this controller.
    if (parent->GetChild() != this) return true;
  }
  if (announce) ANotificationCenter::Broadcast(kMessageModeChanged);
  return CloseBrowse();
}

bool ABrowseModeController::HandLoad() { return HandOver(&AModeController::LoadBrowsedFile, false); }

bool ABrowseModeController::HandEdit() { return HandOver(&AModeController::EditBrowsedFile, true); }

bool ABrowseModeController::HandFileMenu() { return HandOver(&AModeController::OpenFileMenu, false); }

bool ABrowseModeController::CloseBrowse() {
  // Either way this controller is deleted before the broadcast.
  if (AModeController* parent = GetParent()) {
    parent->CloseChild();
  } else {
    RequestClose(0);
  }
  ANotificationCenter::Broadcast(kMessageModeChanged);
  return true;
}

// --- Preview ---------------------------------------------------------------------------------

bool ABrowseModeController::AuditionSelected() {
  const auto* sampleMode = dynamic_cast<const ASamplePreviewLink*>(GetParent());
  if (sampleMode == nullptr) return true;
  const AHardwareFile file = screen_.GetSelectedFile();
  if (file != previewFile_) {
    previewFile_ = file;
    preview_.reset();
    if (file != AHardwareFile::Null()) {
      try {
        preview_ = SoundCore::Sample::load(ASampleFile(file));
      } catch (const std::exception& e) {
        ALog::Out(std::string("Browse: no preview of ") + file.GetPath() + ": " + e.what());
        previewFile_ = AHardwareFile::Null();  // the next Play tries again
      }
    }
  }
  if (!preview_) return true;
  const SoundCore::InstrumentPtr previewInstrument = sampleMode->GetPreviewInstrument();
  if (!previewInstrument) return true;
  auto instrument = std::make_shared<SoundCore::Instrument>(*previewInstrument);
  instrument->set_layer(std::make_shared<SoundCore::InstrumentLayer>(preview_), 0);
  try {
    Core::StopAllNotes();
    Core::NoteOn(instrument, kPreviewVelocity, kPreviewPitch, kNoTrack, 0, nullptr);
  } catch (const std::exception& e) {
    // No engine, or no note left in its pool: the preview stays silent, Browse goes on.
    ALog::Out(std::string("Browse: the preview could not be played: ") + e.what());
  }
  return true;
}

bool ABrowseModeController::StopPreview() {
  // Stop ends a preview as it does in Sample mode; over the other modes it is only taken.
  if (dynamic_cast<const ASamplePreviewLink*>(GetParent()) == nullptr) return true;
  try {
    Core::StopAllNotes();
  } catch (const std::exception& e) {
    ALog::Out(std::string("Browse: the preview could not be stopped: ") + e.what());
  }
  return true;
}

// --- Registration ----------------------------------------------------------------------------

void RegisterBrowseMode() {
  AModeTable::RegisterFactory(kModeBrowse, [](const AModeRequest& request) -> AModeController* {
    // Browse is always some mode's file picker.
    if (request.parent == nullptr) return nullptr;
    return new ABrowseModeController(request.parent);
  });
}
