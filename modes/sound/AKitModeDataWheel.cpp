// Kit mode's data wheel and touch: the selected property changed over the edit scope (the pad, its
// bank or every pad), the pad, layer, sample and group rows stepped, and the gauges touched on the LCD.
#include <algorithm>
#include <cmath>
#include <exception>
#include <string>

#include "core/ATamboroException.h"
#include "firmware/AFirmware.h"
#include "lcd/screens/AKitScreen.h"
#include "modes/sound/AKitModeController.h"
#include "modes/sound/AKitModeInternal.h"

using namespace KitModeInternal;

// Returns the property on the selected soft key of the current page, or null when the selection is
// a row (a negative index such as the name, pad or layer row) or lies past the keys. The
// static_cast relies on every item in the kit page sets being an AKitPropertyHandler, and the
// const_cast lets callers adjust it.
AKitPropertyHandler* AKitModeController::SelectedItem() const {
  if (selectedIndex_ < 0 || selectedIndex_ >= ASoftKeyPageSet::kKeyCount) return nullptr;
  const AProperty* item = pageSets_[static_cast<std::size_t>(submode_)].GetItem(page_, selectedIndex_);
  return const_cast<AKitPropertyHandler*>(static_cast<const AKitPropertyHandler*>(item));
}

// Picks how the wheel delta is scaled from what is selected. A property uses its own kind, the pad
// row uses steps of twelve, and the layer row uses steps of ten. Any other row leaves info
// unchanged.
void AKitModeController::ScaleDataWheelDeltaForSelection(DataInfo* info, std::uint32_t flags,
                                                         std::uint32_t interval, bool& relative) {
  if (AKitPropertyHandler* item = SelectedItem()) {
    if (item == &KitProperties().pitch) {
      ADrumkit* kit = AcquireKit();
      // Pitch is held in hundredths, so a stored 250 reaches ScaleDataWheelDelta as 2.5. It is the
      // only case that passes the current value along with true. A null kit reads as 0 through
      // ShownValue.
      const float pitch = static_cast<float>(ShownValue(*item, kit, selectedNote_, selectedLayer_)) / 100.0f;
      ReleaseKit(kit);
      ScaleDataWheelDelta(info, flags, interval, relative, item->GetKind(), pitch, true);
    } else {
      ScaleDataWheelDelta(info, flags, interval, relative, item->GetKind(), 0.0f, false);
    }
  } else if (selectedIndex_ == kPadRow) {
    ScaleDataWheelDelta(info, flags, interval, relative, APropertyKind::kStepsOfTwelve, 0.0f, false);
  } else if (selectedIndex_ == kLayerRow) {
    ScaleDataWheelDelta(info, flags, interval, relative, APropertyKind::kStepsOfTen, 0.0f, false);
  }
}

// The bank flag wins when both scope flags are set, and with neither flag the edit falls back to
// the selected pad alone.
void AKitModeController::SetEditScope(std::uint32_t flags) {
  if ((flags & kBankScopeFlag) != 0) {
    editScope_ = kScopeBank;
  } else if ((flags & kAllScopeFlag) != 0) {
    editScope_ = kScopeAll;
  } else {
    editScope_ = kScopePad;
  }
}

// Gives the half-open range [first, end) of notes an edit touches. Bank b starts at b *
// kPadsPerBank, and the min keeps end at most kNoteCount.
std::pair<int, int> AKitModeController::GetEditScopeRange() const {
  switch (editScope_) {
    case kScopeBank:
      return {GetBank() * kPadsPerBank, std::min(GetBank() * kPadsPerBank + kPadsPerBank, kNoteCount)};
    case kScopeAll:
      return {0, kNoteCount};
    default:
      return {selectedNote_, selectedNote_ + 1};
  }
}

// Adjusts each note in the scope whose selected layer has a sample. A throwing note sets failed,
// but the loop still goes on to the remaining notes. failed is only ever set true, so callers
// start it at false. A null kit returns without touching it.
void AKitModeController::ApplyToScope(AKitPropertyHandler* item, float delta, bool integral, bool& failed) {
  ADrumkit* kit = AcquireKit();
  if (kit == nullptr) return;
  const auto [first, end] = GetEditScopeRange();
  for (int note = first; note < end; ++note) {
    if (!kit->LayerHasSample(note, selectedLayer_)) continue;
    try {
      if (integral) {
        // The cast truncates toward zero, although callers pass integral only for deltas without a
        // fraction.
        item->AdjustBy(kit, note, selectedLayer_, static_cast<int>(delta));
      } else {
        item->AdjustByFraction(kit, note, selectedLayer_, delta);
      }
      dirty_ = true;
    } catch (const std::exception&) {
      failed = true;
    }
  }
  ReleaseKit(kit);
}

// Steps the sample list and assigns the new file to the selected pad. It returns true whenever a
// list exists, even if nothing moved, so the wheel counts as handled.
bool AKitModeController::MoveSampleList(const DataInfo* info, bool byGroup) {
  if (sampleList_ == nullptr) return false;
  bool moved = false;
  // With no current file but a remembered last assignment, the list jumps back to that file
  // instead of stepping.
  if (sampleList_->GetCurrentFile().GetPath().empty() && !lastAssignedSample_.GetPath().empty()) {
    moved = sampleList_->SelectFile(lastAssignedSample_);
  } else {
    // The max(1, ...) keeps the divisor positive when the list reports no groups.
    const int groups = std::max(1, sampleList_->GetGroupCount());
    const float steps = info->delta / static_cast<float>(groups);
    // Rounds away from zero, so any nonzero delta gives at least one step. With 4 groups, a delta
    // of 0.5 gives 0.125, which becomes 1, and a delta of -6 gives -1.5, which becomes -2. Only
    // the group path uses the count; the sample path takes just its sign and moves one file.
    const int count = static_cast<int>(steps > 0.0f ? std::ceil(steps) : std::floor(steps));
    if (byGroup) {
      if (count < 0) moved = sampleList_->PreviousGroup(-count);
      if (count > 0) moved = sampleList_->NextGroup(count);
    } else {
      if (count < 0) moved = sampleList_->Previous(AFileListView::Range::Group, 1);
      if (count > 0) moved = sampleList_->Next(AFileListView::Range::Group, 1);
    }
  }
  if (moved) AssignSampleToPad(selectedPad_, sampleList_->GetCurrentFile());
  return true;
}

// The cases are tried in order: the name row of a top-level controller steps the kit list, the
// audition page declines, a selected property is applied over the scope, and then the rows are
// stepped. It returns false when the input is not handled or when any note in the scope failed.
bool AKitModeController::ApplyDataWheel(DataInfo* info, bool relative, bool wrap) {
  if (info == nullptr) return false;
  if (selectedIndex_ == kNameRow && GetParent() == nullptr) {
    if (kitList_ != nullptr) {
      const int count = kitList_->GetCount(AFileListView::Range::WholeView);
      const int index = IndexFromDataWheel(kitList_->GetIndex(), count, info, relative, true);
      if (index >= 0 && index != kitList_->GetIndex()) {
        kitList_->SetIndex(index);
        // Loads the file the list now points at, so every step of the wheel loads a kit straight
        // away.
        LoadListKit(0);
      }
    }
    return true;
  }
  if (submode_ == kAuditionPage) return false;
  if (AKitPropertyHandler* item = SelectedItem()) {
    // Changing the trigger plays the selected pad's note first, before the adjustment.
    if (item == &KitProperties().trigger) PlayPadNote(selectedNote_, 0.0f);
    bool failed = false;
    // Only a relative delta with no fractional part counts as whole steps. For example, a relative
    // 3.0 goes through AdjustBy(3), while 2.5 or any absolute delta goes through AdjustByFraction.
    ApplyToScope(item, info->delta, relative && std::trunc(info->delta) == info->delta, failed);
    if (AKitScreen* screen = GetCurrentScreen()) {
      ADrumkit* kit = AcquireKit();
      // The key shows the selected note's value, even when the scope changed a whole bank.
      screen->SetSoftKeyValueText(ShownText(*item, kit, selectedNote_, selectedLayer_),
                                  static_cast<unsigned>(selectedIndex_));
      ReleaseKit(kit);
    }
    RefreshPropertyDisplay(item);
    RefreshPropertyDial(item, selectedIndex_);
    return !failed;
  }
  switch (selectedIndex_) {
    case kPadRow: {
      const int pad = IndexFromDataWheel(selectedPad_, kPadCount, info, relative, true);
      // SelectPad runs even when the pad is unchanged, unlike the layer row below.
      if (pad >= 0) SelectPad(pad);
      return true;
    }
    case kSampleRow:
      return MoveSampleList(info, false);
    case kGroupRow:
      return MoveSampleList(info, true);
    case kLayerRow: {
      const int layer = IndexFromDataWheel(selectedLayer_, kLayerCount, info, relative, true);
      if (layer >= 0 && layer != selectedLayer_) SelectLayer(layer);
      return true;
    }
    default:
      (void)wrap;
      return false;
  }
}

// Handles a gauge touched on the LCD. The scope is forced back to the selected pad, so a touch
// never edits a bank or all pads. The two wave-display names map to the start and end points, and
// any other name is looked up, with an unknown one throwing. A pitch change is multiplied by
// kPitchTouchSpan. The change is always applied as a fraction, and failures here are not reported.
void AKitModeController::HandleScreenControl(float, float change, std::string name) {
  editScope_ = kScopePad;
  AKitProperties& p = KitProperties();
  AKitPropertyHandler* property = nullptr;
  if (name == "Start.WaveDisplay") {
    property = &p.startPoint;
  } else if (name == "End.WaveDisplay") {
    property = &p.endPoint;
  } else {
    property = FindKitProperty(name);
  }
  if (property == nullptr) throw AImplementationException(kUnknownControlText);
  const float delta = property == &p.pitch ? change * kPitchTouchSpan : change;
  bool failed = false;
  ApplyToScope(property, delta, false, failed);
  RefreshScreen();
  AFirmware::Instance().PostEvent(AFirmwareEvent{kEventRefresh});
}
