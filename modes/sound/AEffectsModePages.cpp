// The effects mode's pages: the soft keys of the audition and edit pages, the parameter gauges, the
// selection of rows and keys, the data wheel and the gauges touched on the LCD.
#include <algorithm>
#include <array>
#include <iostream>
#include <map>
#include <mutex>

#include "firmware/AFirmware.h"
#include "documents/AEffectPresetPropertyHandler.h"
#include "lcd/screens/AEffectPresetScreen.h"
#include "modes/sound/AEffectsModeController.h"

namespace {

constexpr int kSoftKeyCount = 4;
// Two handlers per edit page, so a preset with 5 handlers has 3 pages and the last page shows one
// parameter.
constexpr int kParametersPerPage = 2;
// Key 2 of the edit page always shows the blank handler; ApplyDataWheel declines the wheel on it.
constexpr int kBlankEditKey = 2;

using RowOperation = void (AEffectPresetScreen::*)(bool);

// The operation of the current page that highlights each row; the rows are selected with true.
const std::map<int, RowOperation>& RowTable() {
  // Built once on first use; SelectPageProperty calls the row's entry on the current screen
  // through the member pointer.
  static const std::map<int, RowOperation> table = {
      {AEffectsModeController::kPresetRow, &AEffectPresetScreen::SelectPresetField},
      {AEffectsModeController::kEffectRow, &AEffectPresetScreen::SelectEffectField},
  };
  return table;
}

// The audition page's fixed keys.
std::array<AEffectPresetPropertyHandler*, kSoftKeyCount> AuditionKeys() {
  // ShowPage copies these four into softKeys_ whenever the audition page is shown.
  return {&AEffectPresetSoftKeyFunction::File(), &AEffectPresetSoftKeyFunction::Edit(),
          &AEffectPresetSoftKeyFunction::New(), &AEffectPresetSoftKeyFunction::OnOff()};
}

// Only handlers with an effect property count as parameters; others get an empty gauge and ignore
// the data wheel.
bool IsParameter(const AEffectPresetPropertyHandler* handler) {
  return handler != nullptr && handler->GetEffectProperty() != nullptr;
}

}  // namespace

AEffectPresetPropertyHandler* AEffectsModeController::GetSoftKeyHandler(int key) const {
  // Rows (negative) and the page keys 5 and 6 give null, which IsSelectableKey treats as not
  // selectable.
  return key >= 0 && key < kSoftKeyCount ? softKeys_[key] : nullptr;
}

bool AEffectsModeController::IsSelectableKey(int key) const {
  const AEffectPresetPropertyHandler* handler = GetSoftKeyHandler(key);
  return handler != nullptr && handler->IsSelectable();
}

void AEffectsModeController::ComputePageCount() {
  AEffectPreset* preset = GetCurrentObject();
  // With no preset, pageCount_ keeps its previous value.
  if (preset == nullptr) return;
  const auto handlers = static_cast<int>(preset->GetHandlerCount());
  // Rounds up: (5 + 1) / 2 = 3 pages; 0 handlers give 0 pages, which makes NextPage and
  // PreviousPage do nothing.
  pageCount_ = (handlers + kParametersPerPage - 1) / kParametersPerPage;
}

void AEffectsModeController::ShowPage(int page) {
  AEffectPreset* preset = GetCurrentObject();
  // The keys point into the current preset's handlers: none of them may outlive it.
  for (auto& key : softKeys_) key = &AEffectPresetNonProperty::Blank();
  // The keys are already reset before this return, so no key keeps a pointer into a preset that is
  // gone.
  if (preset == nullptr || currentScreen_ == nullptr) return;
  if (IsEditing()) {
    // An out-of-range page keeps the current one, so ShowPage(-1) just redraws it.
    if (page >= 0 && page < pageCount_) currentPage_ = page;
    const auto total = static_cast<long>(preset->HandlersEnd() - preset->HandlersBegin());
    const long first = static_cast<long>(currentPage_) * kParametersPerPage;
    // Stops at the end of the handler list: on page 2 of 5 handlers, key 0 gets handler 4 and key
    // 1 stays blank.
    for (int key = 0; key < kParametersPerPage && first + key < total; ++key)
      softKeys_[key] = (preset->HandlersBegin() + first + key)->get();
    softKeys_[kBlankEditKey] = &AEffectPresetNonProperty::Blank();
    softKeys_[kOnOffKey] = &AEffectPresetSoftKeyFunction::OnOff();
  } else {
    currentPage_ = 0;
    const auto keys = AuditionKeys();
    std::copy(keys.begin(), keys.end(), softKeys_);
  }
  for (int key = 0; key < kSoftKeyCount; ++key) ShowSoftKey(softKeys_[key], key);

  // The selection stays on a key that can be used.
  if (selectedIndex_ < 0) return;
  int key = std::min(selectedIndex_, kSoftKeyCount - 1);
  while (key > 0 && !IsSelectableKey(key)) --key;
  if (!IsSelectableKey(key)) key = 0;
  selectedIndex_ = key;
  currentScreen_->SelectField(key);
}

void AEffectsModeController::ShowSoftKey(AEffectPresetPropertyHandler* handler, int key) {
  if (handler == nullptr || currentScreen_ == nullptr) return;
  const auto index = static_cast<unsigned>(key);
  const bool selectable = handler->IsSelectable();
  currentScreen_->SetSoftKeyEnabled(selectable, index);
  // A key that cannot be selected is drawn as a label only and disabled.
  currentScreen_->SetSoftKeyLabelOnly(!selectable, index);
  currentScreen_->SetSoftKeyLabel(handler->GetName(), index);
  currentScreen_->SetSoftKeyValueText(handler->GetValueText(), index);
  UpdateParameterGauge(handler, key);
}

void AEffectsModeController::UpdateParameterGauge(AEffectPresetPropertyHandler* handler, int key) {
  // Gauges exist only on the edit page; the audition page gets no gauge updates.
  if (handler == nullptr || currentScreen_ == nullptr || currentScreen_ != editScreen_.get()) return;
  const bool parameter = IsParameter(handler);
  const std::string name = parameter ? handler->GetName() : std::string();
  // A parameter whose range is empty stands at 0 (GetFraction never divides by an empty span).
  const float position = parameter ? handler->GetFraction() : 0.0f;
  editScreen_->SetSoftKeyFloatValue(position, static_cast<unsigned>(key));
  // Only keys 0 and 1 drive the two touch gauges; keys 2 and 3 set only their soft-key value.
  if (key == 0) {
    editScreen_->SetParamOneValue(name, position);
  } else if (key == 1) {
    editScreen_->SetParamTwoValue(name, position);
    // Any other name on key 1 sets the gauge's step count back to 0.
    editScreen_->SetParamTwoSteps(name == kSyncName ? kSyncGaugeSteps : 0);
  }
}

void AEffectsModeController::NextPage() {
  if (pageCount_ <= 0) return;
  // Wraps: with 3 pages, page 2 goes to page 0.
  ShowPage((currentPage_ + 1) % pageCount_);
}

void AEffectsModeController::PreviousPage() {
  if (pageCount_ <= 0) return;
  // Avoids a negative modulo: from page 0 of 3, (3 - 1) % 3 = 2, the last page.
  const int page = currentPage_ == 0 ? pageCount_ : currentPage_;
  ShowPage((page - 1) % pageCount_);
}

bool AEffectsModeController::SelectPageProperty(int index) {
  if (currentScreen_ == nullptr) return false;
  if (index >= 0) {
    int found = -1;
    // The search follows the direction of movement: moving left searches downward from the index,
    // otherwise upward, so going from key 3 to a blank key 2 lands on key 1.
    if (index < selectedIndex_) {
      for (int key = std::min(index, kSoftKeyCount - 1); key >= 0; --key) {
        if (IsSelectableKey(key)) {
          found = key;
          break;
        }
      }
    } else {
      for (int key = index; key < kSoftKeyCount; ++key) {
        if (IsSelectableKey(key)) {
          found = key;
          break;
        }
      }
    }
    // With no usable key in that direction, the selection does not change.
    if (found < 0) return false;
    currentScreen_->SelectField(found);
    selectedIndex_ = found;
    return true;
  }
  if (index < kPresetRow) index = kPresetRow;
  // Moving up from a key lands on the preset row; moving down from the preset row skips to the
  // first usable key through the recursive call.
  if (index == kEffectRow && !(IsEditing() && IsFreakBus())) {
    // Only the freak bus's edit page has an effect to choose: the cursor passes over the row.
    if (selectedIndex_ < 0) return SelectPageProperty(0);
    index = kPresetRow;
  }
  const auto row = RowTable().find(index);
  if (row != RowTable().end()) (currentScreen_->*(row->second))(true);
  selectedIndex_ = index;
  return true;
}

bool AEffectsModeController::ApplyDataWheel(DataInfo* info, bool relative, bool) {
  if (info == nullptr) return false;
  AEffectPreset* preset = GetCurrentObject();
  if (selectedIndex_ == kPresetRow) {
    // Edits on the live engine parameters are captured into the preset before SelectPreset reads
    // another one into the same parameters.
    CaptureValues();
    // An empty list still consumes the wheel; both rows always wrap, whatever the wrap argument
    // says.
    const int count = presetList_ != nullptr ? presetList_->GetCount(AFileListView::Range::Group) : 0;
    if (count > 0) {
      const int current = presetList_->GetIndex();
      const int next = IndexFromDataWheel(current, count, info, relative, true);
      // Turning back to the same index does not reload the preset.
      if (next != current) SelectPreset(next);
    }
    return true;
  }
  if (selectedIndex_ == kEffectRow) {
    if (!effectList_.empty())
      SelectEffectIndex(
          IndexFromDataWheel(currentEffectIndex_, static_cast<int>(effectList_.size()), info, relative, true));
    return true;
  }
  if (selectedIndex_ == kBlankEditKey) return false;
  AEffectPresetPropertyHandler* handler = GetSoftKeyHandler(selectedIndex_);
  // A key that holds no parameter consumes the wheel without changing anything.
  if (preset == nullptr || !IsParameter(handler)) return true;
  handler->Adjust(relative, info->delta);
  preset->MarkDirty();
  if (currentScreen_ != nullptr)
    currentScreen_->SetSoftKeyValueText(handler->GetValueText(), static_cast<unsigned>(selectedIndex_));
  UpdateParameterGauge(handler, selectedIndex_);
  return true;
}

void AEffectsModeController::ApplyGaugeChange(const GaugeChange& change) {
  AEffectPreset* preset = GetCurrentObject();
  if (preset == nullptr) {
    std::cout << kNoPresetText;
    return;
  }
  AEffectPresetPropertyHandler* handler = nullptr;
  // The shown effect's parameters are searched first, so a name that several effects share
  // resolves to the visible one; then all handlers are searched.
  if (currentEffectIndex_ >= 0 && currentEffectIndex_ < static_cast<int>(effectList_.size())) {
    const std::string& effect = effectList_[static_cast<std::size_t>(currentEffectIndex_)];
    const auto found = std::find_if(preset->ParametersBegin(effect), preset->ParametersEnd(effect),
                                    [&](const auto& h) { return h->GetName() == change.name; });
    if (found != preset->ParametersEnd(effect)) handler = found->get();
  }
  if (handler == nullptr) {
    const auto found = std::find_if(preset->HandlersBegin(), preset->HandlersEnd(),
                                    [&](const auto& h) { return h->GetName() == change.name; });
    if (found != preset->HandlersEnd()) handler = found->get();
  }
  // An unknown gauge name is ignored: nothing is adjusted or marked changed.
  if (handler == nullptr) return;
  handler->Adjust(false, change.change);
  preset->MarkDirty();
  ShowCurrentEffect();
  // The edit page is redrawn by a refresh event on the firmware thread.
  AFirmware::Instance().PostEvent(AFirmwareEvent{kEventRefresh});
}
