// Pattern mode's soft keys, page rows and data wheel.
#include "lcd/screens/APatternScreen.h"
#include "modes/sequencing/APatternModeController.h"
#include "modes/sequencing/APatternPageItems.h"

namespace {

// The pattern family's items; a foreign property is shown by name only.
const APatternPropertyHandler* AsPatternItem(const AProperty* item) {
  // Gives null for any item outside the pattern family, and callers then show no value text and
  // leave the dial at zero.
  return dynamic_cast<const APatternPropertyHandler*>(item);
}

// On the edit screen these two keys page through the soft-key set instead of picking an item, so
// no page item is reachable on keys 5 or 6.
constexpr int kEditNextPageKey = 6;
constexpr int kEditPreviousPageKey = 5;

}  // namespace

// Always returns true, so every key counts as handled. On the edit screen, the key is first tested
// as a paging key, then looked up on the current page. On the audition screen, keys 0 to 3 map to
// fixed actions and the rest are ignored.
bool APatternModeController::HandleSoftKey(int key) {
  if (screenIndex_ == kEditScreen) {
    if (key == kEditNextPageKey) {
      // Going past the last page needs no check here, because ShowSoftKeyPage wraps the number.
      ShowSoftKeyPage(softKeyPage_ + 1);
      return true;
    }
    if (key == kEditPreviousPageKey) {
      PreviousSoftKeyPage();
      return true;
    }
    const AProperty* item = pageSet_->GetItem(softKeyPage_, key);
    if (item == &PatternPageItems::Edit()) {
      EnterEditScreen();
    } else if (item == &PatternPageItems::StepEdit()) {
      // Step edit is not offered: no page holds its key.
    } else {
      // Any other item, or an empty slot, moves the selection. SelectPagePropertyAtIndex searches
      // from this key for a selectable one.
      SelectPagePropertyAtIndex(key);
    }
    return true;
  }
  switch (key) {
    case 0:
      RenamePattern();
      break;
    case 1:
      EnterEditScreen();
      break;
    case 2:
      SelectListPattern(-1);
      EnterEditScreen();
      break;
    case 3:
      RequestBrowseMode();
      break;
    default:
      break;
  }
  return true;
}

void APatternModeController::ShowSoftKeyPage(int page) {
  const int count = pageSet_->GetPageCount();
  // A set without pages does not page.
  softKeyPage_ = count > 0 ? ((page % count) + count) % count : 0;
  // Every key is redrawn, so keys without an item on the new page are disabled and blanked.
  for (int key = 0; key < ASoftKeyPageSet::kKeyCount; ++key) ShowSoftKeyItem(pageSet_->GetItem(softKeyPage_, key), key);
}

void APatternModeController::PreviousSoftKeyPage() {
  // From page 0 this gives count - 1, the last page. With no pages it passes -1, which
  // ShowSoftKeyPage turns into 0.
  if (softKeyPage_ == 0) softKeyPage_ = pageSet_->GetPageCount();
  ShowSoftKeyPage(softKeyPage_ - 1);
}

void APatternModeController::ShowSoftKeyItem(const AProperty* item, int key) {
  APatternScreen* screen = GetCurrentScreen();
  if (screen == nullptr) return;
  const unsigned index = static_cast<unsigned>(key);
  if (item == nullptr) {
    screen->SetSoftKeyEnabled(false, index);
    screen->SetSoftKeyLabel("", index);
    screen->SetSoftKeyValueText("", index);
    return;
  }
  // Soft-key functions are drawn label-only on the edit screen, while properties also show a value
  // and a dial.
  screen->SetSoftKeyEnabled(item->IsSelectable(), index);
  if (screenIndex_ == kEditScreen)
    screen->SetSoftKeyLabelOnly(dynamic_cast<const APatternSoftKeyFunction*>(item) != nullptr, index);
  screen->SetSoftKeyLabel(item->GetName(), index);
  screen->SetSoftKeyValueText(GetItemValueText(item), index);
  ShowSoftKeyDial(item, key);
}

void APatternModeController::ShowSoftKeyDial(const AProperty* item, int key) {
  if (screenIndex_ != kEditScreen) return;
  APatternScreen* screen = GetCurrentScreen();
  if (screen == nullptr) return;
  // The dial shows the value as a fraction of its range. With min 0, max 10 and value 4 it is 0.4.
  // It stays 0 for a zero span, a non-property item or no pattern.
  float position = 0.0f;
  const APatternPropertyHandler* property = AsPatternItem(item);
  APattern* pattern = Pattern();
  if (property != nullptr && dynamic_cast<const APatternNonProperty*>(item) == nullptr && pattern != nullptr) {
    const int span = property->GetMaximum() - property->GetMinimum();
    if (span != 0)
      position = static_cast<float>(property->GetValue(pattern, GetSelectedTrack()) - property->GetMinimum()) /
                 static_cast<float>(span);
  }
  screen->SetSoftKeyFloatValue(position, static_cast<unsigned>(key));
}

std::string APatternModeController::GetItemValueText(const AProperty* item) const {
  const APatternPropertyHandler* property = AsPatternItem(item);
  if (property == nullptr) return "";
  APattern* pattern = Pattern();
  // Non-property items still get text without a pattern, and the null pattern is passed on to
  // them.
  if (pattern == nullptr && dynamic_cast<const APatternNonProperty*>(item) == nullptr) return "";
  return property->GetValueText(pattern, GetSelectedTrack());
}

void APatternModeController::AdjustItem(const AProperty* item, const DataInfo* info, bool integral) {
  const APatternPropertyHandler* property = AsPatternItem(item);
  if (property == nullptr || info == nullptr) return;
  // The items are shared statics that hold no state; their operations are not const members.
  const_cast<APatternPropertyHandler*>(property)->Adjust(Pattern(), GetSelectedTrack(), integral, info->delta, true);
}

// Negative indices are fixed rows looked up in rowMap_. Non-negative ones are soft keys on the
// current page. A key search runs forward when moving up or staying put and backward when moving
// down, so it skips unselectable keys in the direction of travel.
void APatternModeController::SelectPagePropertyAtIndex(int index) {
  APatternScreen* screen = GetCurrentScreen();
  if (screen == nullptr) return;
  if (index < 0) {
    // On the audition screen, rows numbered between kPatternRow and 0 redirect. Coming from a row,
    // they go to soft key 0. Coming from a soft key, they go to the pattern row.
    if (screenIndex_ == kAuditionScreen && index > PatternRows::kPatternRow) {
      if (selectedIndex_ < 0) {
        SelectPagePropertyAtIndex(0);
        return;
      }
      index = PatternRows::kPatternRow;
    }
    const PatternRows::AEntry* entry = PatternRows::Find(rowMap_, index);
    if (entry == nullptr) return;
    (screen->*(entry->select))(true);
    selectedIndex_ = index;
    return;
  }
  const int key = index >= selectedIndex_ ? pageSet_->FindSelectableForward(index, softKeyPage_)
                                          : pageSet_->FindSelectableBackward(index, softKeyPage_);
  // A failed search returns a negative or out-of-range key, which leaves the selection unchanged.
  if (key < 0 || key > kLastSoftKeyIndex) return;
  screen->SelectField(key);
  selectedIndex_ = key;
}

void APatternModeController::ScaleDataWheelDeltaForSelection(DataInfo* info, std::uint32_t flags,
                                                             std::uint32_t interval, bool& relative) {
  // Soft keys scale by their item's kind, while the track and tempo rows use fixed kinds. The
  // pattern, kit and External rows leave the delta unscaled.
  if (selectedIndex_ >= 0) {
    const AProperty* item = pageSet_->GetItem(softKeyPage_, selectedIndex_);
    if (item != nullptr) ScaleDataWheelDelta(info, flags, interval, relative, item->GetKind(), 0.0f, relative);
  } else if (selectedIndex_ == PatternRows::kTrackRow) {
    ScaleDataWheelDelta(info, flags, interval, relative, 5, 0.0f, relative);
  } else if (selectedIndex_ == PatternRows::kTempoRow) {
    APattern* pattern = Pattern();
    // A wheel step stays a step: whole BPM (a fractional tempo moves to the next whole one).
    ScaleDataWheelDelta(info, flags, interval, relative, 3, pattern != nullptr ? pattern->GetTempo() : 0.0f, relative);
  }
}

bool APatternModeController::ApplyDataWheel(DataInfo* info, bool relative, bool wrap) {
  // The press flag arrives as the wrap argument (the wheel's position event or flag 0x800).
  const bool press = wrap;
  // When this mode runs under a parent mode, the pattern row swallows wheel input, even a press,
  // so the pattern cannot change here.
  if (selectedIndex_ == PatternRows::kPatternRow && GetParent() != nullptr) return true;
  // A press on the pattern or kit row opens browse mode instead of stepping through the list.
  if (press && (selectedIndex_ == PatternRows::kPatternRow || selectedIndex_ == PatternRows::kKitRow)) {
    RequestBrowseMode();
    return true;
  }
  if (selectedIndex_ == PatternRows::kPatternRow) {
    if (!patternList_) return true;
    const int count = patternList_->GetCount(AFileListView::Range::Group);
    // An empty list leaves the cursor where it is.
    if (count <= 0) return true;
    const int current = patternList_->GetIndex();
    // Only a non-negative, changed index acts, so a wheel step that lands on the current entry
    // reloads nothing.
    const int next = IndexFromDataWheel(current, count, info, relative, wrap);
    if (next >= 0 && next != current) {
      patternList_->SetIndex(next);
      SelectListPattern(0);
    }
    return true;
  }
  if (selectedIndex_ == PatternRows::kKitRow) {
    if (!kitList_) return true;
    const int count = kitList_->GetCount(AFileListView::Range::Group);
    if (count <= 0) return true;
    const int current = kitList_->GetIndex();
    const int next = IndexFromDataWheel(current, count, info, relative, wrap);
    // AssignKit does its own range check and screen refresh.
    if (next >= 0 && next != current) AssignKit(next);
    return true;
  }
  // Returning false leaves input on the other rows, and any input on the audition screen, to the
  // caller.
  if (screenIndex_ != kEditScreen) return false;
  if (selectedIndex_ >= 0) {
    const AProperty* item = pageSet_->GetItem(softKeyPage_, selectedIndex_);
    if (item == nullptr) return false;
    // After the change, only the selected key's value text and dial are redrawn.
    AdjustItem(item, info, relative);
    if (APatternScreen* screen = GetCurrentScreen())
      screen->SetSoftKeyValueText(GetItemValueText(item), static_cast<unsigned>(selectedIndex_));
    ShowSoftKeyDial(item, selectedIndex_);
    return true;
  }
  switch (selectedIndex_) {
    case PatternRows::kTrackRow:
      // SelectTrack rejects an out-of-range result and returns false, which is ignored here.
      SelectTrack(IndexFromDataWheel(GetSelectedTrack(), kTrackCount, info, relative, wrap));
      return true;
    case PatternRows::kTempoRow:
      if (APattern* pattern = Pattern()) {
        // Without wheel info the delta is 0.
        PatternPageItems::Tempo().Adjust(pattern, GetSelectedTrack(), relative, info != nullptr ? info->delta : 0.0f,
                                         true);
        ShowTempo(pattern->GetTempo());
      }
      return true;
    case PatternRows::kExternalRow:
      // Any wheel input toggles External, whatever its direction.
      ToggleSelectedTrackExternal();
      return true;
    default:
      return false;
  }
}
