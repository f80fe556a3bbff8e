// Kit mode's controller: construction, activation, selection of pad and layer, pad copy and paste,
// the queued events, leaving and registration. The pages are in AKitModePages.cpp, the data wheel in
// AKitModeDataWheel.cpp, the playing paths in AKitModePlaying.cpp, the documents in
// AKitModeDocument.cpp, the child modes in AKitModeChildren.cpp, keyspan and autochop in
// AKitModeSpans.cpp.
#include "modes/sound/AKitModeController.h"

#include <algorithm>
#include <memory>

#include "core/ALedManager.h"
#include "core/AMessage.h"
#include "core/AMessageId.h"
#include "core/ANotificationCenter.h"
#include "documents/APadSampleChange.h"
#include "engine/audio/CoreFacade.h"
#include "firmware/AFirmware.h"
#include "firmware/AModeTable.h"
#include "lcd/AConfirmationScreen.h"
#include "lcd/screens/AKitScreen.h"
#include "modes/sound/AKitModeInternal.h"
#include "storage/AHardwareFileManager.h"
#include "storage/StorageMessages.h"

namespace {

// The parameter button that this mode does not handle: HandleControlEvent returns false for it, so
// other handlers get it.
constexpr int kThruButton = 10;
// The track button that switches between layers 0 to 7 and 8 to 15. Its LED is lit while the upper
// half is selected.
constexpr int kUpperLayersButton = 9;

}  // namespace

using namespace KitModeInternal;

// The base gets its mode id from the instrumentMode argument. A given file with a path then sets
// instrumentMode_ from that path, so the later choices of kit folder, list and blank file follow
// the file.
AKitModeController::AKitModeController(bool instrumentMode, const AHardwareFile* file,
                                       AModeController* parent)
    : AEditableObjectController<ADrumkit>(instrumentMode ? kModeInstrument : kModeKit, parent),
      instrumentMode_(instrumentMode) {
  // otherLastFile_ starts as the blank kit file in both modes. Without a file manager it keeps its
  // default value.
  if (AHardwareFileManager* files = Files()) otherLastFile_ = files->GetNewKitFile();
  if (file != nullptr) givenFile_ = *file;
  // An empty path means no file was given, either a null pointer or a file with no path. In that
  // case the constructor argument decides the mode.
  if (!givenFile_.GetPath().empty()) instrumentMode_ = InstrumentPath(givenFile_);
  FillPageSets();
  DataFolderChanged();
  // The sample list is taken after DataFolderChanged, in the same order as the
  // kEventDataFolderChanged case.
  if (AHardwareFileManager* files = Files()) sampleList_ = files->GetSampleList();
}

// Notifications stop first, then the screens go. The kit and the sounding notes are detached under
// the lock and released only after it is dropped.
AKitModeController::~AKitModeController() {
  ANotificationCenter::RemoveListenerEverywhere(this);
  RemoveScreens();
  // The shared keyspan page stands for two pages: deleted once.
  if (screens_[kAutochopPage] == screens_[kKeyspanPage]) screens_[kAutochopPage] = nullptr;
  // Each slot is deleted and nulled. The shared keyspan screen was cleared from the autochop slot
  // above, so it is deleted through the keyspan slot alone.
  for (AKitScreen*& screen : screens_) {
    delete screen;
    screen = nullptr;
  }
  SetRollEnabled(false);
  // Swapping under the lock leaves the realtime paths an empty note list and a null kit. The
  // references are then released outside the lock.
  std::vector<SoundingNote> sounding;
  ADrumkit* kit = nullptr;
  {
    const std::lock_guard<std::mutex> lock(kitLock_);
    sounding.swap(sounding_);
    kit = kit_;
    kit_ = nullptr;
  }
  // Every kit a still-sounding note started on holds a reference, and each one is released here.
  for (SoundingNote& entry : sounding)
    for (ADrumkit* k : entry.kits) ReleaseKit(k);
  ReleaseKit(kit);
}

// The four sets are indexed by Submode. The autochop set reuses keyspanStart, so the pad entry in
// OnPadDown works on both span pages.
void AKitModeController::FillPageSets() {
  AKitProperties& p = KitProperties();
  // Each set is built around the placeholder property, and the item arrays below also use it for
  // empty soft-key slots.
  pageSets_.assign(4, ASoftKeyPageSet(&p.placeholder));
  const AProperty* edit[] = {&p.volume,        &p.pan,         &p.pitch,       &p.trigger,   &p.cutOff,
                             &p.resonance,     &p.placeholder, &p.placeholder, &p.delaySend, &p.verbSend,
                             &p.placeholder,   &p.placeholder, &p.attack,      &p.decay,     &p.sustain,
                             &p.release,       &p.startPoint,  &p.endPoint,    &p.autochop,  &p.placeholder,
                             &p.startVelocity, &p.endVelocity, &p.voiceGroup,  &p.keyspan};
  pageSets_[kEditPage].AddItems(std::begin(edit), std::end(edit));
  const AProperty* audition[] = {&p.file, &p.edit, &p.newKit, &p.browse};
  pageSets_[kAuditionPage].AddItems(std::begin(audition), std::end(audition));
  const AProperty* keyspan[] = {&p.keyspanStart, &p.keyspanEnd, &p.cancel, &p.complete};
  pageSets_[kKeyspanPage].AddItems(std::begin(keyspan), std::end(keyspan));
  const AProperty* autochop[] = {&p.keyspanStart, &p.chopStart, &p.chopEnd,     &p.placeholder,
                                 &p.cancel,       &p.complete,  &p.placeholder, &p.placeholder};
  pageSets_[kAutochopPage].AddItems(std::begin(autochop), std::end(autochop));
}

// Without a file manager the result is a default AHardwareFile. Otherwise it is the blank
// instrument or blank kit file for the current mode.
AHardwareFile AKitModeController::BlankFile() const {
  AHardwareFileManager* files = Files();
  if (files == nullptr) return AHardwareFile();
  return instrumentMode_ ? files->GetNewInstrumentFile() : files->GetNewKitFile();
}

// The kit is retained under the lock, so it stays valid even if kit_ is swapped while the caller
// uses it. The caller must pass it to ReleaseKit.
ADrumkit* AKitModeController::AcquireKit() const {
  const std::lock_guard<std::mutex> lock(kitLock_);
  return Retain(kit_);
}

// This gives a copy taken under the lock. For example, note 36 that started on two kits yields the
// pair (36, 2).
std::vector<std::pair<int, std::size_t>> AKitModeController::GetSoundingNotes() const {
  const std::lock_guard<std::mutex> lock(kitLock_);
  std::vector<std::pair<int, std::size_t>> notes;
  for (const SoundingNote& entry : sounding_) notes.emplace_back(entry.note, entry.kits.size());
  return notes;
}

// The bounds match the four screens_ slots. A slot whose screen has not been made is null.
AKitScreen* AKitModeController::GetScreen(int submode) const {
  if (submode < 0 || submode > kAutochopPage) return nullptr;
  return screens_[static_cast<std::size_t>(submode)];
}

// ---- activation -------------------------------------------------------------------------------

void AKitModeController::Activate() {
  AModeController::Activate();
  // The list offered follows the mode: instruments or kits.
  if (AHardwareFileManager* files = Files())
    kitList_ = instrumentMode_ ? files->GetInstrumentList() : files->GetKitList();
  RestoreLastKit();
  // With a parent, this controller opens on the edit page with the pad row selected. As a
  // top-level mode it opens on the audition page.
  if (GetParent() != nullptr) {
    SetEditing(true);
    ShowSubmode(kEditPage);
    selectedIndex_ = kPadRow;
    if (AKitScreen* screen = GetCurrentScreen()) screen->SelectPadField(true);
    ADrumkit* kit = AcquireKit();
    // The given file is loaded only when the playing kit is not already that file, so returning to
    // the same kit does not reload it.
    const bool same = kit != nullptr && kit->GetFile() == givenFile_;
    ReleaseKit(kit);
    if (!same && !givenFile_.GetPath().empty()) LoadKitFileNow(givenFile_);
    ShowSoftKeyPage(0);
    RefreshKitName();
    SetPadLedBlinking(selectedPad_, false);
  } else {
    EnterAudition();
  }
  // With listed_ at 0 and five kits listed, it stays 0, the first kit. With an empty list it
  // becomes -1, the same index kEventNew passes to LoadListKit.
  const int count = kitList_ != nullptr ? kitList_->GetCount(AFileListView::Range::WholeView) : 0;
  listed_ = count > listed_ ? 0 : -1;
  // Only a top-level mode loads from the list. A child keeps the kit chosen above.
  if (GetParent() == nullptr) LoadListKit(listed_);
  // The other kit-type mode's LED is stopped and turned off, and this mode's LED is lit.
  const int other = instrumentMode_ ? kModeKit : kModeInstrument;
  SetModeLedBlinking(other, false);
  SetModeLed(other, false);
  SetModeLed(GetModeId(), true);
  // Filesystem changes reach HandleMessage from here on. The destructor removes the listener.
  ANotificationCenter::AddListener(kMessageFilesystemChanged, this);
}

// ---- selection ----------------------------------------------------------------------------------

void AKitModeController::SetPadLight(int pad, bool lit) { SetPadLed(pad, lit, -1); }

// A negative note is never held. The lock is needed because the pads' threads change the hold
// state.
bool AKitModeController::IsHeld(int note) const {
  const std::lock_guard<std::mutex> lock(kitLock_);
  return note >= 0 && hold_.IsPadHeld(static_cast<unsigned>(note));
}

bool AKitModeController::IsHoldOn() const {
  const std::lock_guard<std::mutex> lock(kitLock_);
  return hold_.IsHoldOn();
}

// Pads are relit for the new bank's notes. For example, bank 2 pad 3 is note 27. With 13 pads and
// 12 per bank, pad 12 of bank 2 (note 36) is the same note as pad 0 of bank 3.
void AKitModeController::SetBank(int bank) {
  AModeController::SetBank(bank);
  for (int pad = 0; pad < kPadCount; ++pad) {
    const bool held = IsHeld(GetBank() * kPadsPerBank + pad);
    SetPadLedBlinking(pad, false);
    SetPadLight(pad, held);
  }
  if (submode_ == kEditPage) SetPadLedBlinking(selectedPad_, true);
  // On the edit and autochop pages the selected note moves with the bank. SelectLayer then
  // refreshes the layer LEDs and the sample list for it.
  if (submode_ == kEditPage || submode_ == kAutochopPage) {
    selectedNote_ = selectedPad_ + GetBank() * kPadsPerBank;
    ShowBankNumber();
    SelectLayer(selectedLayer_);
  } else {
    ShowBankNumber();
    RefreshAuditionPads();
  }
}

// The previous pad's blink stops before the range check. An out-of-range pad therefore returns
// false with no pad blinking.
bool AKitModeController::SelectPad(int pad) {
  if (submode_ != kAuditionPage) {
    SetPadLedBlinking(selectedPad_, false);
    SetPadLight(selectedPad_, IsHeld(selectedNote_));
  }
  if (pad < 0 || pad >= kPadCount) return false;
  // Only a new pad refreshes the layer or the screen.
  if (pad != selectedPad_) {
    selectedPad_ = pad;
    selectedNote_ = GetBank() * kPadsPerBank + pad;
    if (submode_ == kEditPage) {
      SelectLayer(selectedLayer_);
    } else {
      RefreshScreen();
    }
  }
  // The note is recomputed even for the same pad, so a bank change since the last press is picked
  // up.
  selectedNote_ = GetBank() * kPadsPerBank + pad;
  SetPadLedBlinking(selectedPad_, true);
  return true;
}

// Without a kit the result is null. create is passed on, so true may make an empty instrument for
// the note.
SoundCore::InstrumentPtr AKitModeController::SelectedInstrument(bool create) const {
  ADrumkit* kit = AcquireKit();
  SoundCore::InstrumentPtr instrument;
  if (kit != nullptr) instrument = kit->KitInstrumentForNote(selectedNote_, create);
  ReleaseKit(kit);
  return instrument;
}

// Layers run 0 to 15. Track buttons 1 to 8 show one half at a time, with button 9 marking the
// upper half.
bool AKitModeController::SelectLayer(int layer) {
  ADrumkit* kit = AcquireKit();
  if (kit == nullptr || layer < 0 || layer >= kLayerCount) {
    ReleaseKit(kit);
    return false;
  }
  if (layer != selectedLayer_) {
    // The old layer's LED maps to its track button. For example, layer 11 with upperLayers_ set
    // gives 11 - 8 + 1 = button 4.
    SetTrackLed(selectedLayer_ - 8 * (upperLayers_ ? 1 : 0) + 1, false, -1);
    selectedLayer_ = layer;
  }
  upperLayers_ = layer >= 8;
  SetTrackLed(kUpperLayersButton, upperLayers_, -1);
  SetTrackLed(layer - 8 * (upperLayers_ ? 1 : 0) + 1, true, -1);
  // An instrument is created for the note only on the edit page. Other pages only read it.
  SoundCore::InstrumentPtr instrument = kit->KitInstrumentForNote(selectedNote_, submode_ == kEditPage);
  ReleaseKit(kit);
  // A missing layer leaves selectedLayerEndVelocity_ unchanged and makes the method return false.
  const SoundCore::InstrumentLayerPtr l = instrument != nullptr ? instrument->get_layer(layer) : nullptr;
  if (l != nullptr) {
    selectedLayerEndVelocity_ = l->get_max();
    SoundCore::SamplePtr sample = instrument != nullptr ? Core::GetLayerSample(instrument, layer) : nullptr;
    // The sample list follows the layer's sample. A layer without one moves the list to the first
    // file of its group.
    if (sample != nullptr && sampleList_ != nullptr) {
      sampleList_->SelectFile(sample->get_file());
    } else if (sampleList_ != nullptr) {
      sampleList_->MoveToFirst(AFileListView::Range::Group);
    }
  } else if (sampleList_ != nullptr) {
    sampleList_->MoveToFirst(AFileListView::Range::Group);
  }
  RefreshScreen();
  return l != nullptr;
}

// The note comes from the pad and the current bank. The instrument is created if missing, and a
// missing selected layer is added before the sample is set.
bool AKitModeController::AssignSampleToPad(int pad, const AHardwareFile& file) {
  ADrumkit* kit = AcquireKit();
  bool assigned = false;
  if (kit != nullptr) {
    const int note = pad + GetBank() * kPadsPerBank;
    SoundCore::InstrumentPtr instrument = kit->KitInstrumentForNote(note, true);
    if (instrument != nullptr && instrument->get_layer(selectedLayer_) == nullptr) {
      Core::AddLayerToInstrument(instrument, selectedLayer_);
      // The instrument is fetched again after the layer is added, and its layer is looked up from
      // the fetched instrument.
      instrument = kit->KitInstrumentForNote(note, true);
    }
    const SoundCore::InstrumentLayerPtr layer =
        instrument != nullptr ? instrument->get_layer(selectedLayer_) : nullptr;
    // Files that are not samples change nothing. A sample file marks the kit dirty and is recorded
    // even when SetLayerSample fails.
    if (layer != nullptr && IsSampleFile(file)) {
      dirty_ = true;
      assigned = Core::SetLayerSample(layer, ASampleFile(file));
      lastAssignedSample_ = file;
      if (assigned && sampleList_ != nullptr) sampleList_->SelectFile(file);
    }
  }
  ReleaseKit(kit);
  RefreshScreen();
  return assigned;
}

// Outside the edit page the pressed button's LED is only turned off.
void AKitModeController::HandleTrackButton(int button) {
  if (submode_ != kEditPage) {
    SetTrackLed(button, false, -1);
    return;
  }
  if (button == kUpperLayersButton) {
    // Button 9 moves to the same position in the other half. For example, layer 3 becomes 11 and
    // layer 11 becomes 3.
    const int layer = upperLayers_ ? selectedLayer_ - 8 : selectedLayer_ + 8;
    upperLayers_ = !upperLayers_;
    SelectLayer(layer);
  } else {
    // Buttons 1 to 8 pick a layer in the current half. For example, button 4 in the upper half
    // selects layer 11.
    SelectLayer(button - 1 + 8 * (upperLayers_ ? 1 : 0));
  }
}

// On the span pages a pad press sets a note instead of selecting a pad.
bool AKitModeController::OnPadDown(const PadInfo& pad) {
  if (submode_ != kKeyspanPage && submode_ != kAutochopPage) {
    const bool selected = SelectPad(pad.pad);
    SetPadLight(pad.pad, true);
    return selected;
  }
  AKitProperties& p = KitProperties();
  // selectedIndex_ can be a negative row, and then no item is looked up.
  const AProperty* item = selectedIndex_ >= 0 ? CurrentPageSet().GetItem(page_, selectedIndex_) : nullptr;
  if (item == &p.keyspanStart || item == &p.keyspanEnd) {
    auto* property = const_cast<AKitKeyspanNoteIndex*>(static_cast<const AKitKeyspanNoteIndex*>(item));
    // For example, bank 1 pad 5 gives note 17. A note outside the property's minimum and maximum
    // shows the invalid-pad message instead.
    const int note = pad.pad + GetBank() * kPadsPerBank;
    if (note >= property->GetMinimum() && note <= property->GetMaximum()) {
      property->SetValue(note);
    } else {
      ShowConfirmation(kInvalidPadText, "", EditableObjectFlows::kOk, nullptr, nullptr, nullptr);
    }
  }
  // The soft-key page is redrawn so the new note appears.
  ShowSoftKeyPage(page_);
  SetPadLight(pad.pad, true);
  return true;
}

// On release the light follows the hold state for that note in the current bank.
void AKitModeController::OnPadUp(const PadInfo& pad) {
  SetPadLight(pad.pad, IsHeld(pad.pad + GetBank() * kPadsPerBank));
  if (submode_ == kEditPage) SetPadLedBlinking(selectedPad_, true);
}

// ---- pad copy and paste -------------------------------------------------------------------------

void AKitModeController::CopyPad() {
  ADrumkit* kit = AcquireKit();
  if (kit == nullptr) return;
  // The edit page makes an empty instrument for any pad it shows: a pad without a layer holds nothing.
  SoundCore::InstrumentPtr instrument =
      kit->HasInstrumentForNote(selectedNote_) ? kit->KitInstrumentForNote(selectedNote_, false) : nullptr;
  ReleaseKit(kit);
  // A second Duplicate pastes. It asks first only when the target pad already has an instrument.
  if (copyPending_) {
    if (instrument != nullptr) {
      ShowConfirmation(kOverwritePadText, EditableObjectFlows::kNo, EditableObjectFlows::kYes,
                       &OnOverwritePadAnswer, this, this);
    } else {
      PastePad();
    }
    return;
  }
  if (instrument != nullptr) {
    // The instrument is copied, so later edits to the source pad do not reach the pasted copy.
    copiedInstrument_ = std::make_shared<SoundCore::Instrument>(*instrument);
    copyPending_ = copiedInstrument_ != nullptr;
  } else {
    ShowConfirmation(kNothingToCopyText, "", EditableObjectFlows::kOk, nullptr, nullptr, nullptr);
  }
}

// The answer can arrive after this controller is gone, so the target is checked before use.
void AKitModeController::OnOverwritePadAnswer(bool answer, void* target, void*) {
  if (!answer || !EditableObjectFlows::IsLiveController(target)) return;
  static_cast<AKitModeController*>(target)->PastePad();
}

void AKitModeController::PastePad() {
  ADrumkit* kit = AcquireKit();
  if (kit != nullptr && copiedInstrument_ != nullptr) {
    // The pad may be playing: the slot is exchanged under the engine's locks.
    Core::SetKitInstrument(kit, selectedNote_, copiedInstrument_);
    // The copy is used once. Another paste needs a new Duplicate.
    copiedInstrument_.reset();
    copyPending_ = false;
    dirty_ = true;
  }
  ReleaseKit(kit);
  // SelectLayer refreshes the layer LEDs and the sample list for the pasted instrument.
  SelectLayer(selectedLayer_);
  RefreshScreen();
}

// ---- events -----------------------------------------------------------------------------------------

bool AKitModeController::HandleControlEvent(const AFirmwareEvent& event) {
  // As a child, some events are passed back to the parent or given a different return value.
  const bool child = GetParent() != nullptr;
  switch (event.type) {
    case kEventStop:
      if (child) return false;
      StopAll();
      return true;
    case kEventNoteOff:
    case kEventNoteOn: {
      // As a child, note events are consumed: the payload is freed and nothing is lit.
      if (child) {
        AFirmwareEvent::FreePayload(event);
        return true;
      }
      const auto* record = event.Payload<AMidiPayload>();
      // The pad is data1 minus the bank's first note. For example, data1 40 on bank 3 gives pad 4.
      // A missing payload gives -1.
      const int pad = record != nullptr ? static_cast<int>(record->data1) - GetBank() * kPadsPerBank : -1;
      const bool inBank = pad >= 0 && pad < kPadCount;
      if (event.type == kEventNoteOn) {
        if (inBank) SetPadLight(pad, true);
      } else {
        if (inBank && !IsHeld(static_cast<int>(record->data1))) SetPadLight(pad, false);
        // After a note-off the selected pad blinks again on the edit page. On the audition and
        // autochop pages the blink stops.
        if (submode_ != kKeyspanPage) SetPadLedBlinking(selectedPad_, submode_ == kEditPage);
      }
      AFirmwareEvent::FreePayload(event);
      return true;
    }
    case kEventSoftKey:
      HandleSoftKey(event.IntParam());
      return true;
    case kEventSampleDroppedOnPad: {
      if (submode_ != kEditPage) return false;
      if (const auto* change = dynamic_cast<const APadSampleChange*>(event.Payload<AMessage>())) {
        if (AssignSampleToPad(change->pad, change->GetFile())) SelectPad(change->pad);
      }
      AFirmwareEvent::FreePayload(event);
      return true;
    }
    case kEventFileChosen: {
      if (const auto* message = dynamic_cast<const AFileMessage*>(event.Payload<AMessage>())) {
        if (submode_ == kEditPage) {
          AssignSampleToPad(selectedPad_, message->GetFile());
        } else {
          SelectAndLoad(message->GetFile());
        }
      }
      AFirmwareEvent::FreePayload(event);
      return true;
    }
    case kEventBankUp:
      SetBank(GetBank() + 1);
      return true;
    case kEventBankDown:
      SetBank(GetBank() - 1);
      return true;
    case kEventCursorPosition:
    case kEventCursorStep:
      return HandleCursorEvent(event);
    case kEventDataWheelPosition:
    case kEventDataWheelStep:
      // The edit scope (pad, bank or all) comes from the wheel flags before the change is applied.
      SetEditScope(event.flags);
      return HandleDataWheelEvent(event);
    case kEventDataButton:
      // The data button acts as the soft key of the selected item. The negative rows do nothing.
      if (selectedIndex_ >= 0) HandleSoftKey(selectedIndex_);
      return true;
    case kEventPadDown: {
      const auto* pad = event.Payload<PadInfo>();
      // The payload is freed only when the press was handled. Otherwise it stays with the event
      // for the next handler.
      const bool result = pad != nullptr && OnPadDown(*pad);
      if (result) AFirmwareEvent::FreePayload(event);
      return result;
    }
    case kEventPadUp:
      if (const auto* pad = event.Payload<PadInfo>()) OnPadUp(*pad);
      AFirmwareEvent::FreePayload(event);
      return true;
    case kEventDelete:
      DeleteOrClear();
      return true;
    case kEventEdit:
      EnterEdit();
      return true;
    case kEventAudition:
      EnterAudition();
      return true;
    case kEventDuplicate:
      if (submode_ == kKeyspanPage) return false;
      // Duplicate on the name row copies the kit. On any other row it copies or pastes the pad.
      if (selectedIndex_ == kNameRow) {
        CopyKitByName();
      } else {
        CopyPad();
      }
      return true;
    case kEventSave:
      if (submode_ == kKeyspanPage) return false;
      SaveKit();
      return true;
    case kEventFile:
      RenameKit();
      // Carried out here: a parent must not act on it again.
      return child;
    case kEventNew:
      // Index -1 is passed, then the edit page opens.
      LoadListKit(-1);
      EnterEdit();
      return child;
    case kEventParameterButton:
    case kEventParameterButtonShifted:
    case kEventParameterButtonShiftedUp:
      if (event.IntParam() == kThruButton) return false;
      HandleTrackButton(event.IntParam());
      return true;
    case kEventKey8Down:
    case kEventKey8Up:
      if (submode_ == kKeyspanPage) return false;
      // Roll runs while key 8 is down and stops when it comes up.
      SetRollEnabled(event.type == kEventKey8Down);
      return true;
    case kEventKey9Down: {
      if (submode_ == kKeyspanPage) return false;
      // Hold is toggled under the lock. ReleaseHeldPads runs only after the lock is dropped.
      bool release = false;
      {
        const std::lock_guard<std::mutex> lock(kitLock_);
        release = hold_.ToggleHold();
      }
      if (release) ReleaseHeldPads();
      return true;
    }
    case kEventKey9Up:
      return true;
    case kEventControl71On:
      // Going through Key9Down only when the state differs makes control 71 set hold on or off
      // rather than toggle it.
      if (!IsHoldOn()) HandleControlEvent(AFirmwareEvent{kEventKey9Down});
      return true;
    case kEventControl71Off:
      if (IsHoldOn()) HandleControlEvent(AFirmwareEvent{kEventKey9Down});
      return true;
    case kEventDataFolderChanged:
      // Returning false lets other handlers also see the folder change, after the sample list has
      // been taken again.
      DataFolderChanged();
      if (AHardwareFileManager* files = Files()) sampleList_ = files->GetSampleList();
      return false;
    case kEventLcdTap:
      return HandleLcdTap(event);
    default:
      return false;
  }
}

void AKitModeController::Paint(ALcdCanvas& canvas) {
  // An inactive mode draws nothing.
  if (!IsActive()) return;
  if (AKitScreen* screen = GetCurrentScreen()) screen->Paint(canvas);
}

// ---- leaving ----------------------------------------------------------------------------------------------

bool AKitModeController::Exit(int force) {
  // Both kit-type mode LEDs go off on exit. In a plug-in build the exit is always forced with 1.
  SetPadLedBlinking(selectedPad_, false);
  SetModeLed(kModeKit, false);
  SetModeLed(kModeInstrument, false);
  return AEditableObjectController<ADrumkit>::Exit(Core::IsPlugIn() ? 1 : force);
}

void AKitModeController::Leave() {
  // Once the save question is answered and the save done: a kit saved under a name there is the one
  // the next start opens.
  SaveLastKit();
  // Screens are removed before the base's Leave runs. The destructor deletes them later.
  RemoveScreens();
  AEditableObjectController<ADrumkit>::Leave();
}

// ---- registration -----------------------------------------------------------------------------------------

namespace Modes {

// Both factories build the controller without a file, taking the parent from the request. The bool
// picks Kit or Instrument.
void RegisterKitModes() {
  AModeTable::RegisterFactory(kModeKit, [](const AModeRequest& request) -> AModeController* {
    return new AKitModeController(false, nullptr, request.parent);
  });
  AModeTable::RegisterFactory(kModeInstrument, [](const AModeRequest& request) -> AModeController* {
    return new AKitModeController(true, nullptr, request.parent);
  });
}

}  // namespace Modes
