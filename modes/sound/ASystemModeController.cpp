// System mode.
#include "modes/sound/ASystemModeController.h"

#include <algorithm>
#include <array>
#include <new>

#include "core/ALog.h"
#include "firmware/AFirmware.h"
#include "firmware/AModeTable.h"
#include "lcd/screens/AAboutScreen.h"

namespace {

// Four soft-key slots whose indices match kAboutKey (0) and kExitKey (3); both middle slots share
// the one empty handler.
struct SoftKeyTable {
  ASystemNonProperty about{"About", EmptyValueText};
  ASystemNonProperty exit{"Exit", EmptyValueText};
  std::array<const ASystemPropertyHandler*, 4> keys{&about, &ASystemNonProperty::Empty(),
                                                    &ASystemNonProperty::Empty(), &exit};
};

// Built once, on the first call, and shared by every controller.
const SoftKeyTable& SoftKeys() {
  static const SoftKeyTable table;
  return table;
}

}  // namespace

ASystemModeController::ASystemModeController(int modeId, AModeController* parent)
    : AEditableObjectController<ASystemSettings>(modeId, parent),
      firstVisible_(ASystemPropertyHandler::PropertiesBegin()) {}

const ASystemPropertyHandler& ASystemModeController::SoftKeyProperty(int key) {
  // at() throws std::out_of_range for a key outside 0..3.
  return *SoftKeys().keys.at(static_cast<std::size_t>(key));
}

// Sets each soft key from the table, making keys that cannot be selected label-only. It then
// resets the list to its top and pushes the screen.
void ASystemModeController::Activate() {
  AModeController::Activate();
  ASystemSettings* settings = ASystemSettings::Instance();
  for (unsigned key = 0; key < SoftKeys().keys.size(); ++key) {
    const ASystemPropertyHandler& property = *SoftKeys().keys[key];
    const bool selectable = property.IsSoftKeyEnabled();
    screen_.SetSoftKeyEnabled(selectable, key);
    screen_.SetSoftKeyLabelOnly(!selectable, key);
    screen_.SetSoftKeyLabel(property.GetName(), key);
    screen_.SetSoftKeyValueText(property.GetValueText(settings), key);
    // A place without a value has no range: its dial stands at 0.
    screen_.SetSoftKeyFloatValue(0.0f, key);
  }
  firstVisible_ = ASystemPropertyHandler::PropertiesBegin();
  // With 6 visible rows, 10 properties give a largest offset of 4; 4 properties give 0, so the
  // list cannot scroll.
  largestOffset_ = std::max(0, static_cast<int>(ASystemPropertyHandler::PropertyCount()) - kVisibleRows);
  scrollOffset_ = 0;
  RefreshRows();
  // The first selectable index is -kVisibleRows, which SelectPagePropertyAtIndex maps to screen
  // row 0.
  SelectPagePropertyAtIndex(GetFirstSelectableIndex());
  AFirmware::Instance().PushScreen(&screen_, this);
  SetModeLedBlinking(kModeSystem, false);
  SetModeLed(kModeSystem, true);
}

bool ASystemModeController::CanHostChildMode(int) { return false; }

// Always returns true, so leaving asks nothing. A failed save is only logged.
bool ASystemModeController::Exit(int) {
  SetModeLed(kModeSystem, false);
  if (ASystemSettings* settings = ASystemSettings::Instance(); settings != nullptr && !settings->Save())
    ALog::Err("The system settings could not be saved.");
  AFirmware::Instance().RemoveScreen(&screen_);
  Leave();
  return true;
}

bool ASystemModeController::HandleControlEvent(const AFirmwareEvent& event) {
  switch (event.type) {
    case kEventSoftKey:
      if (event.IntParam() == kAboutKey) {
        ShowAboutScreen();
      } else if (event.IntParam() == kExitKey) {
        // The controller is gone after RequestClose, so the code only returns and touches no
        // member.
        RequestClose(0);  // deletes this controller
      }
      return true;
    case kEventCursorPosition:
    case kEventCursorStep:
      return HandleCursorEvent(event);
    case kEventDataWheelPosition:
    case kEventDataWheelStep:
      return HandleDataWheelEvent(event);
    case kEventAudition:
      // Audition closes the mode, as Exit does.
      RequestClose(0);
      return true;
    case kEventModeControllerLeft:
    // Not input but notices for what waits below: the hand-over of a finished task (an export's wait
    // screen and its mode wait for it) and the end of a take the transport played.
    case kEventPassesDialogs:
    case kEventTransportReachedEnd:
      return false;
    default:
      // Taken, so that no key press, tap or pad reaches the modes below; its payload ends here.
      AFirmwareEvent::FreePayload(event);
      return true;
  }
}

void ASystemModeController::Paint(ALcdCanvas& canvas) {
  if (IsActive()) screen_.Paint(canvas);
}

// Fills up to kVisibleRows rows from firstVisible_ and stops early at the end of the property
// list.
void ASystemModeController::RefreshRows() {
  ASystemSettings* settings = ASystemSettings::Instance();
  auto property = firstVisible_;
  for (int row = 0; row < kVisibleRows && property != ASystemPropertyHandler::PropertiesEnd();
       ++row, ++property) {
    screen_.SetRowLabel(row, (*property)->GetName());
    screen_.SetRowValue(row, (*property)->GetValueText(settings));
  }
}

// Clamps below at 0. An offset above largestOffset_ is ignored (at offset 4 of 4, ScrollTo(5)
// stays at 4), but the rows are redrawn either way.
void ASystemModeController::ScrollTo(int offset) {
  offset = std::max(offset, 0);
  if (offset != scrollOffset_ && offset <= largestOffset_) {
    scrollOffset_ = offset;
    firstVisible_ = ASystemPropertyHandler::PropertiesBegin() + offset;
  }
  RefreshRows();
}

// Index 0, one past the bottom row, scrolls down by one; an index below -kVisibleRows scrolls up.
// In both cases the selection stays on its row. The screen row is index + kVisibleRows, so -6 is
// row 0 and -1 is row 5.
void ASystemModeController::SelectPagePropertyAtIndex(int index) {
  if (index >= 0) {
    ScrollTo(scrollOffset_ + 1);
    index = selectedIndex_;
  } else if (index < -kVisibleRows) {
    ScrollTo(scrollOffset_ - 1);
    index = selectedIndex_;
  }
  screen_.SelectRow(index + kVisibleRows, true);
  selectedIndex_ = index;
}

ASystemPropertyHandler* ASystemModeController::SelectedProperty() const {
  const auto begin = ASystemPropertyHandler::PropertiesBegin();
  // With offset 2 and index -1 on 6 rows, the entry is 2 + 6 - 1 = 7.
  const long entry = (firstVisible_ - begin) + kVisibleRows + selectedIndex_;
  // Gives null when no row is selected (index 0 or more) or the entry lies outside the list.
  if (selectedIndex_ >= 0 || entry < 0 || entry >= static_cast<long>(ASystemPropertyHandler::PropertyCount()))
    return nullptr;
  return *(begin + entry);
}

void ASystemModeController::ScaleDataWheelDeltaForSelection(DataInfo* info, std::uint32_t flags,
                                                            std::uint32_t interval, bool& relative) {
  // Scales the wheel's delta by the selected property's kind and current value; with no selection
  // the delta is left as it came.
  ASystemPropertyHandler* property = SelectedProperty();
  ASystemSettings* settings = ASystemSettings::Instance();
  if (property == nullptr || settings == nullptr) return;
  ScaleDataWheelDelta(info, flags, interval, relative, property->GetKind(),
                      static_cast<float>(property->GetValue(settings)), relative);
}

bool ASystemModeController::ApplyDataWheel(DataInfo* info, bool relative, bool) {
  // Not taken when no row is selected.
  if (selectedIndex_ >= 0) return false;
  ASystemPropertyHandler* property = SelectedProperty();
  ASystemSettings* settings = ASystemSettings::Instance();
  if (info == nullptr || property == nullptr || settings == nullptr) return false;
  // The setter applies the new value at once; the file is written only on Exit.
  property->Adjust(settings, relative, info->delta);
  RefreshRows();
  return true;
}

namespace Modes {

void RegisterSystemMode() {
  AModeTable::RegisterFactory(kModeSystem, [](const AModeRequest& request) -> AModeController* {
    return new (std::nothrow) ASystemModeController(kModeSystem, request.parent);
  });
}

}  // namespace Modes
