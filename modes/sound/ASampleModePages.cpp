// Sample mode's pages: the preview instrument, the four screens and what they show, the soft keys,
// the selection of rows and keys, the data wheel, and the screens reached by keys and buttons.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "core/AMessageId.h"
#include "core/ANotificationCenter.h"
#include "core/AUtilities.h"
#include "engine/audio/CoreFacade.h"
#include "firmware/AFirmware.h"
#include "firmware/AFirmwareEventActions.h"
#include "firmware/ASystemSettings.h"
#include "lcd/AConfirmationScreen.h"
#include "lcd/screens/ASampleScreens.h"
#include "modes/sequencing/AEditableObjectFlows.h"
#include "modes/sound/ASampleModeController.h"
#include "modes/sound/ASampleModeInternal.h"
#include "storage/StorageMessages.h"

namespace {

// Maps a value onto 0..1 across the property's range, measured from its minimum. For example, a
// range of -12..12 with a value of 0 gives 12 / 24 = 0.5. The result is not clamped, so a value
// outside the range falls outside 0..1.
float Fraction(const AProperty& property, int value) {
  const int span = property.GetMaximum() - property.GetMinimum();
  // A property without range stands at its start.
  return span != 0 ? static_cast<float>(value - property.GetMinimum()) / static_cast<float>(span) : 0.0f;
}

// Soft-key items of this type run a handler when pressed rather than hold a value.
bool IsFunction(const AProperty* item) {
  return dynamic_cast<const ASampleSoftKeyFunction*>(item) != nullptr;
}

// Returns the item as a value property only when it is neither a function nor an
// ASampleNonProperty. A null result makes SetSoftKey show a label only, and makes the data wheel
// and ShowPropertyValue ignore the key.
const ASamplePropertyHandler* AsPageProperty(const AProperty* item) {
  if (item == nullptr || IsFunction(item) || dynamic_cast<const ASampleNonProperty*>(item) != nullptr)
    return nullptr;
  return dynamic_cast<const ASamplePropertyHandler*>(item);
}

}  // namespace

using namespace SampleModeInternal;

// ---------------------------------------------------------------------------------------------------
// Preview and pages

void ASampleModeController::ReloadPreview(bool reloadFile) {
  // With reloadFile the sample is re-read from its file first. A failed reload is only logged, and
  // the preview carries on with what the sample holds.
  ASample* sample = GetCurrentObject();
  if (reloadFile && sample != nullptr) {
    try {
      sample->Reload();
    } catch (const AFileException& error) {
      ALog::Err(error.what());
    }
  }
  SoundCore::SamplePtr engineSample = sample != nullptr ? sample->GetCurrentSample() : nullptr;
  if (engineSample) {
    // The old notes are stopped before the layer is swapped, so nothing keeps sounding from the
    // previous sample. OnEngine logs a missing engine instead of throwing. A sample rate of 0
    // falls back to 44100 for the tick rate.
    auto layer = std::make_shared<SoundCore::InstrumentLayer>(engineSample);
    OnEngine([] { Core::StopAllNotes(); });
    preview_->set_layer(layer, 0);
    tickRate_.store(sample->GetSampleRate() != 0 ? sample->GetSampleRate() : 44100);
  }
  // The screen is given the engine sample even when it is null, so a sample without audio reaches
  // the screen as null.
  if (currentScreen_ != nullptr) currentScreen_->SetSample(engineSample);
  RefreshSampleScreen();
}

void ASampleModeController::RefreshSampleScreen() {
  // Needs both a screen and a sample. It then pushes length, remaining record time, name, group,
  // storage, points, wave, loop markers and every record property, and finally the soft keys of
  // the current page.
  ASample* sample = GetCurrentObject();
  if (currentScreen_ == nullptr || sample == nullptr) return;
  const int rate = static_cast<int>(sample->GetSampleRate() != 0 ? sample->GetSampleRate() : 44100);
  currentScreen_->SetLengthText(sample->FormatLength());
  // Frames still free for recording, clamped at 0. The bar shows them as a share of
  // kRecordableFrames: a sample using half the frames shows 0.5, and one longer than the limit
  // shows 0.
  const std::int64_t left = std::max<std::int64_t>(0, kRecordableFrames - sample->GetFrameCount());
  currentScreen_->SetAvailableTimeText(FormatSampleTime(left, rate));
  currentScreen_->SetAvailableTimeValue(static_cast<float>(static_cast<double>(left) / kRecordableFrames));
  const AHardwareFile& file = sample->GetFile();
  currentScreen_->SetName(file.GetDisplayName());
  currentScreen_->SetGroup(ToUpper(sample->GetCategory()));
  currentScreen_->SetStorageLocation(file.GetFilesystem());
  currentScreen_->SetPointTexts(sample->FormatStartTime(), sample->FormatEndTime());
  currentScreen_->RefreshWave();
  // Loop markers are only set for a sample that has a loop.
  if (sample->HasLoop()) currentScreen_->SetLoopMarkers(sample->GetLoopStart(), sample->GetLoopEnd());
  for (auto it = ASample::RecordPropertiesBegin(); it != ASample::RecordPropertiesEnd(); ++it)
    ShowPropertyValue(*it);
  RefreshSoftKeys(pageIndex_);
}

void ASampleModeController::ShowPropertyValue(const ASamplePropertyHandler* property) {
  ASample* sample = GetCurrentObject();
  if (property == nullptr || sample == nullptr || currentScreen_ == nullptr) return;
  // Dispatches on the property's display name. The three send levels are also written into the
  // system settings as input sends. Any name not listed here changes nothing.
  const std::string& name = property->GetName();
  const int value = property->GetValue(sample);
  const float fraction = Fraction(*property, value);
  ASystemSettings* settings = ASystemSettings::Instance();
  if (name == "Inp. Gain") {
    currentScreen_->SetInputGainValue(fraction);
  } else if (name == "Freak Send") {
    currentScreen_->SetFreakSendValue(fraction);
    if (settings != nullptr) settings->SetInputFreakSend(value);
  } else if (name == "Delay Send") {
    currentScreen_->SetDelaySendValue(fraction);
    if (settings != nullptr) settings->SetInputDelaySend(value);
  } else if (name == "Verb Send") {
    currentScreen_->SetVerbSendValue(fraction);
    if (settings != nullptr) settings->SetInputVerbSend(value);
  } else if (name == "Start Point" || name == "End Point" || name == "Auto Trim") {
    currentScreen_->SetPointTexts(sample->FormatStartTime(), sample->FormatEndTime());
    currentScreen_->RefreshWave();
  } else if (name == "View") {
    currentScreen_->SetViewMode(value);
  }
}

ASampleScreen* ASampleModeController::GetScreen(Screen screen) const {
  // Maps each Screen value to one of the four screen pointers; any other value gives null.
  switch (screen) {
    case kEditScreen:
      return editScreen_;
    case kAuditionScreen:
      return auditionScreen_;
    case kRecordScreen:
      return recordScreen_;
    case kTrimScreen:
      return trimScreen_;
    default:
      return nullptr;
  }
}

int ASampleModeController::GetCurrentScreenIndex() const {
  // Finds the index by comparing currentScreen_ with each screen in turn, so the order of
  // pageSets_ has to follow the Screen values. Gives -1 when no screen is current or it is none of
  // the four.
  for (int i = 0; i < kScreenCount; ++i)
    if (currentScreen_ != nullptr && GetScreen(static_cast<Screen>(i)) == currentScreen_) return i;
  return -1;
}

ASoftKeyPageSet* ASampleModeController::CurrentPageSet() const {
  // Null when the current screen has no index, so callers must check before use.
  const int index = GetCurrentScreenIndex();
  return index >= 0 ? pageSets_[index].get() : nullptr;
}

void ASampleModeController::ShowSampleScreen(Screen screen) {
  // An unknown screen leaves the current one in place but still hands it the current sample. The
  // old screen is removed before the new one is pushed. The row highlight is reset, and the record
  // flag follows whether the record screen is now showing.
  ASampleScreen* next = GetScreen(screen);
  if (next != nullptr) {
    AFirmware& firmware = AFirmware::Instance();
    if (currentScreen_ != nullptr) firmware.RemoveScreen(currentScreen_);
    highlightedRow_ = 0;
    currentScreen_ = next;
    currentScreen_->InvalidateTree();
    firmware.PushScreen(currentScreen_, this);
    onRecordScreen_.store(screen == kRecordScreen);
  }
  if (currentScreen_ != nullptr) {
    ASample* sample = GetCurrentObject();
    currentScreen_->SetSample(sample != nullptr ? sample->GetCurrentSample() : nullptr);
  }
}

const AProperty* ASampleModeController::ItemAt(int slot) const {
  // The item in that slot on the current page of the current screen's set; null without a set.
  const ASoftKeyPageSet* set = CurrentPageSet();
  return set != nullptr ? set->GetItem(pageIndex_, slot) : nullptr;
}

void ASampleModeController::RefreshSoftKeys(int page) {
  ASoftKeyPageSet* set = CurrentPageSet();
  // An out-of-range page returns before pageIndex_ changes. When the selected slot now holds an
  // item that cannot be selected, the selection moves one slot left. For example, slot 2 becomes
  // 1, and slot 0 becomes -1, which selects no field.
  if (set == nullptr || page < 0 || page >= set->GetPageCount()) return;
  pageIndex_ = page;
  for (int slot = 0; slot < ASoftKeyPageSet::kKeyCount; ++slot) {
    const AProperty* item = set->GetItem(page, slot);
    SetSoftKey(item, slot);
    if (item != nullptr && !item->IsSelectable() && selectedIndex_ == slot) {
      selectedIndex_ = slot - 1;
      currentScreen_->SelectField(selectedIndex_ >= 0 ? selectedIndex_ : -1);
    }
  }
}

void ASampleModeController::SetSoftKey(const AProperty* item, int slot) {
  // A null item returns without touching the key. Functions and non-properties show a label only.
  // The float bar is set only on the record screen. ShowPropertyValue then updates the screen's
  // own display of the value, and does nothing for a null property.
  if (currentScreen_ == nullptr || item == nullptr) return;
  const auto key = static_cast<unsigned>(slot);
  const ASamplePropertyHandler* property = AsPageProperty(item);
  ASample* sample = GetCurrentObject();
  currentScreen_->SetSoftKeyEnabled(item->IsSelectable(), key);
  currentScreen_->SetSoftKeyLabelOnly(property == nullptr, key);
  currentScreen_->SetSoftKeyLabel(item->GetName(), key);
  if (property != nullptr && sample != nullptr) {
    currentScreen_->SetSoftKeyValueText(property->GetValueText(sample), key);
    if (currentScreen_ == recordScreen_)
      currentScreen_->SetSoftKeyFloatValue(Fraction(*property, property->GetValue(sample)), key);
  } else {
    currentScreen_->SetSoftKeyValueText("", key);
  }
  ShowPropertyValue(property);
}

bool ASampleModeController::IsScratch(const ASample* sample) {
  // A sample counts as scratch when its name equals kNewSampleName; null is never scratch.
  return sample != nullptr && sample->GetName() == ASample::kNewSampleName;
}

bool ASampleModeController::IsEditableOrScratch(const ASample* sample) const {
  // True for a writable sample or the scratch sample; false for null.
  return sample != nullptr && (sample->IsWritable() || IsScratch(sample));
}

void ASampleModeController::ShowAlert(const std::string& text) {
  // An alert is a confirmation with a single OK button and no callback.
  ShowConfirmation(text, "", EditableObjectFlows::kOk, nullptr, nullptr, nullptr);
}

void ASampleModeController::PressSoftKey(int slot) {
  // A selectable key is selected before the read-only check, so on the edit screen the key is
  // highlighted even when the alert stops its function. A function item then runs its member
  // handler on this controller.
  const AProperty* item = ItemAt(slot);
  if (item == nullptr) return;
  if (item->IsSelectable()) SelectPagePropertyAtIndex(slot);
  if (currentScreen_ == editScreen_ && !IsEditableOrScratch(GetCurrentObject())) {
    ShowAlert(kReadOnlyText);
    return;
  }
  if (const auto* function = dynamic_cast<const ASampleSoftKeyFunction*>(item))
    (this->*function->GetHandler())();
}

// ---------------------------------------------------------------------------------------------------
// Selection and the data wheel

void ASampleModeController::HighlightRow(int row, bool on) {
  // kNameRow and kNameRowAgain both highlight the name, kSecondRow highlights the group, and other
  // rows do nothing.
  if (currentScreen_ == nullptr) return;
  switch (row) {
    case kNameRow:
    case kNameRowAgain:
      currentScreen_->SelectName(on);
      break;
    case kSecondRow:
      currentScreen_->SelectGroup(on);
      break;
    default:
      break;
  }
}

void ASampleModeController::SelectPagePropertyAtIndex(int index) {
  // Negative indices stand for the rows above the soft keys, and non-negative ones for key slots.
  // On the audition screen, a negative index above kSecondRow is redirected: to kSecondRow when a
  // key is selected, otherwise to slot 0.
  if (currentScreen_ == nullptr) return;
  if (index < 0 && currentScreen_ == auditionScreen_ && index > kSecondRow) {
    if (selectedIndex_ >= 0) {
      index = kSecondRow;
    } else {
      index = 0;
    }
  }
  if (index < 0) {
    // Any other negative value is ignored. A valid row clears the field selection and moves the
    // highlight to that row.
    if (index != kNameRow && index != kSecondRow && index != kNameRowAgain) return;
    if (highlightedRow_ != 0) HighlightRow(highlightedRow_, false);
    currentScreen_->SelectField(-1);
    HighlightRow(index, true);
    highlightedRow_ = index;
    selectedIndex_ = index;
    return;
  }
  ASoftKeyPageSet* set = CurrentPageSet();
  if (set == nullptr || index > kLastSoftKeyIndex) return;
  // The direction comes from comparing with the current selection. For example, with slot 1
  // selected, index 3 searches forward from 3 and index 0 searches backward from 0, both on the
  // current page.
  const bool forward = index >= selectedIndex_;
  int slot = forward ? set->FindSelectableForward(index, pageIndex_)
                     : set->FindSelectableBackward(index, pageIndex_);
  // The search steps over empty keys in the direction of travel; none left selects nothing.
  if (slot < 0 || slot > kLastSoftKeyIndex) return;
  // Choosing a key drops any row highlight.
  if (highlightedRow_ != 0) {
    HighlightRow(highlightedRow_, false);
    highlightedRow_ = 0;
  }
  currentScreen_->SelectField(slot);
  selectedIndex_ = slot;
}

void ASampleModeController::ScaleDataWheelDeltaForSelection(DataInfo* info, std::uint32_t flags,
                                                            std::uint32_t interval, bool& relative) {
  // Only a value property under the selected slot scales the delta, using its kind and current
  // value. Without a sample the value is taken as 0.
  if (selectedIndex_ < 0) return;
  const ASamplePropertyHandler* property = AsPageProperty(ItemAt(selectedIndex_));
  if (property == nullptr) return;
  ASample* sample = GetCurrentObject();
  const float value = sample != nullptr ? static_cast<float>(property->GetValue(sample)) : 0.0f;
  ScaleDataWheelDelta(info, flags, interval, relative, property->GetKind(), value, relative);
}

bool ASampleModeController::ApplyDataWheel(DataInfo* info, bool relative, bool) {
  // The name row steps the list one file at a time. Stepping forward past the end lands on an
  // empty path, which moves the cursor to the first file. Loading goes through LoadWithQuestion,
  // so unsaved changes are asked about first.
  if (info == nullptr) return false;
  const float amount = info->delta;
  if (selectedIndex_ == kNameRow) {
    if (!list_) return false;
    // Past the last file the cursor wraps to the first, and back.
    if (amount > 0.0f) {
      list_->Next(AFileListView::Range::WholeView, 1);
      if (list_->GetCurrentFile().GetPath().empty()) list_->MoveToFirst(AFileListView::Range::WholeView);
    } else {
      list_->Previous(AFileListView::Range::WholeView, 1);
    }
    TakeListFile(0);
    LoadCursorFile();
    return true;
  }
  if (selectedIndex_ == kSecondRow) {
    if (!list_) return false;
    // The group row moves by the whole-number size of the turn, at least 1: a delta of 2.7 moves
    // two groups and 0.3 moves one. Only a move reloads, but the turn counts as handled either
    // way.
    const int steps = std::max(1, static_cast<int>(std::abs(amount)));
    const bool moved = amount > 0.0f ? list_->NextGroup(steps) : list_->PreviousGroup(steps);
    if (moved) {
      TakeListFile(0);
      LoadCursorFile();
    }
    return true;
  }
  // Properties change only while editing. After the change the whole screen is refreshed, then the
  // key, so its value text follows.
  if (selectedIndex_ >= 0 && IsEditing()) {
    const AProperty* item = ItemAt(selectedIndex_);
    const ASamplePropertyHandler* property = AsPageProperty(item);
    ASample* sample = GetCurrentObject();
    if (property == nullptr || sample == nullptr) return false;
    const_cast<ASamplePropertyHandler*>(property)->Adjust(sample, relative, amount);
    RefreshSampleScreen();
    SetSoftKey(item, selectedIndex_);
    return true;
  }
  // False tells the caller that nothing used the turn.
  return false;
}

// ---------------------------------------------------------------------------------------------------
// Screens reached by keys and buttons

void ASampleModeController::NewSample() {
  // The scratch file is selected and loaded through LoadWithQuestion, and the new document is
  // broadcast. The record screen shows even when there is no file manager.
  if (AHardwareFileManager* files = Files()) {
    const AHardwareFile scratch = files->GetNewSampleFile();
    // "New" starts from the scratch sample whatever the list holds.
    if (list_) list_->SelectFile(scratch);
    listFile_ = scratch;
    LoadWithQuestion(listFile_);
    ReloadPreview(false);
    ANotificationCenter::Broadcast(kMessageDocumentFileChanged, new AFileMessage(scratch));
  }
  ShowRecordScreen();
}

void ASampleModeController::BrowseSamples() { RequestBrowseSamplesMode(); }

// Order matters: editing on, then the screen switch (which resets the row highlight), the name
// row, the first page's keys if the set has any pages, a full refresh, and finally the mode
// broadcast.
void ASampleModeController::ShowEditScreen() {
  SetEditing(true);
  ShowSampleScreen(kEditScreen);
  SelectPagePropertyAtIndex(kNameRow);
  if (CurrentPageSet() != nullptr && CurrentPageSet()->GetPageCount() > 0) RefreshSoftKeys(0);
  RefreshSampleScreen();
  ANotificationCenter::Broadcast(kMessageModeChanged);
}

void ASampleModeController::ShowTrimScreen() {
  // Same as the edit screen, but the name row is selected as kNameRowAgain and the first page is
  // refreshed without a page-count check.
  SetEditing(true);
  ShowSampleScreen(kTrimScreen);
  SelectPagePropertyAtIndex(kNameRowAgain);
  RefreshSoftKeys(0);
  RefreshSampleScreen();
}

void ASampleModeController::FinishTrim(bool apply) {
  // Apply trims the audio to the points. A failure is alerted with its reason, and the preview
  // re-reads the file either way. Without apply the sample is left untouched.
  if (apply) {
    if (ASample* sample = GetCurrentObject()) {
      try {
        sample->TrimToPoints();
      } catch (const AFileException& error) {
        ShowAlert(std::string(ASample::kTrimFailedText) + error.what());
      }
    }
    ReloadPreview(true);
  }
  ReturnFromScreen();
}

void ASampleModeController::ReturnFromScreen() {
  // With a parent, and not on the trim screen, this controller asks to close and the parent
  // deletes it when it deactivates. Otherwise trim returns to edit, no requested file returns to
  // audition without editing, and a requested file returns to the record screen. Selection then
  // resets to the name row and the first page.
  SetLight("Record", false);
  if (GetParent() != nullptr && currentScreen_ != trimScreen_) {
    GetParent()->AddEventAction(new ADeleteChildOnDeactivateEventAction(GetParent()));
    RequestClose(0);
    ANotificationCenter::Broadcast(kMessageModeChanged);
    return;
  }
  Disarm();
  if (currentScreen_ != nullptr && currentScreen_ == trimScreen_) {
    SetEditing(true);
    ShowSampleScreen(kEditScreen);
  } else if (requestedFile_.GetPath().empty()) {
    SetEditing(false);
    onRecordScreen_.store(false);
    ShowSampleScreen(kAuditionScreen);
  } else {
    SetEditing(true);
    ShowSampleScreen(kRecordScreen);
  }
  if (highlightedRow_ != 0) HighlightRow(highlightedRow_, false);
  highlightedRow_ = 0;
  selectedIndex_ = kNameRow;
  if (currentScreen_ != nullptr) currentScreen_->SelectField(-1);
  pageIndex_ = 0;
  RefreshSoftKeys(0);
  ReloadPreview(false);
  ANotificationCenter::Broadcast(kMessageModeChanged);
}
