// Volume mode.
#include "modes/sound/AVolumeModeController.h"

#include <algorithm>
#include <new>

#include "core/ALog.h"
#include "core/AMessageId.h"
#include "core/ANotificationCenter.h"
#include "core/ATamboroException.h"
#include "firmware/AFirmware.h"
#include "firmware/AModeTable.h"
#include "firmware/ASystemSettings.h"
#include "engine/audio/CoreFacade.h"
#include "engine/audio/Engine.h"

namespace {

constexpr const char* kScrollUpLabel = "Scroll Up";
constexpr const char* kScrollDownLabel = "Scroll Down";
constexpr const char* kExitLabel = "Exit";
// Soft-key slots from left to right. Slot 2 has an empty label, and a press on it is taken but
// does nothing.
constexpr int kScrollUpKey = 0;
constexpr int kScrollDownKey = 1;
constexpr int kUnusedKey = 2;
constexpr int kExitKey = 3;
constexpr const char* kInputGainName = "Input Gain";
constexpr const char* kInputConfigName = "Input Config";
constexpr const char* kBadIndexText =
    "Bad index passed to AVolumeModeController::SelectPagePropertyAtIndex: ";

}  // namespace

// Registers as a timer client at construction, so OnTimer starts before Activate; the destructor
// must remove it.
AVolumeModeController::AVolumeModeController(AModeController* parent, LevelSource levels)
    : AModeController(kModeVolume, parent), levelSource_(std::move(levels)) {
  screen_.SetTitle(kTitle);
  screen_.SetSoftKeyLabel(kScrollUpLabel, kScrollUpKey);
  screen_.SetSoftKeyLabel(kScrollDownLabel, kScrollDownKey);
  screen_.SetSoftKeyLabel("", kUnusedKey);
  screen_.SetSoftKeyLabel(kExitLabel, kExitKey);
  if (APortTimeService* timer = APortTimeService::Instance()) timer->AddClient(this, kMeterPeriodMs);
}

AVolumeModeController::~AVolumeModeController() {
  // The timer calls OnTimer, which uses this object's members: it must be gone before they are.
  if (APortTimeService* timer = APortTimeService::Instance()) timer->RemoveClient(this);
}

// Gives zero levels when there is no engine or the engine throws, so the meters fall to rest
// instead of failing.
AVolumeModeController::Levels AVolumeModeController::ReadEngineLevels() {
  // Never make the engine on the timer thread: without one there is nothing to show.
  if (SoundCore::Engine::InstanceIfAny() == nullptr) return Levels{};
  try {
    return Levels{Core::GetLevelL(), Core::GetLevelR(), Core::GetPeakLevelL(), Core::GetPeakLevelR()};
  } catch (const AEngineException&) {
    return Levels{};
  }
}

void AVolumeModeController::Activate() {
  AModeController::Activate();
  // The mode always opens on the input page, scrolled to the top.
  ShowPage(AVolumePage::Input());
  AFirmware::Instance().PushScreen(&screen_, this);
  SetModeLedBlinking(kModeVolume, false);
  SetModeLed(kModeVolume, true);
}

bool AVolumeModeController::Exit(int) {
  SetModeLed(kModeVolume, false);
  AFirmware::Instance().RemoveScreen(&screen_);
  Leave();
  return true;
}

// A mode hosted by a parent is closed through it; a top-level one asks the firmware.
void AVolumeModeController::CloseThisMode() {
  // Either way this controller is deleted before the call returns.
  if (AModeController* parent = GetParent()) {
    parent->CloseChild();
  } else {
    RequestClose(0);
  }
}

bool AVolumeModeController::HandleControlEvent(const AFirmwareEvent& event) {
  switch (event.type) {
    case kEventSoftKey:
      switch (event.IntParam()) {
        case kScrollUpKey:
          // Steps go through SelectPagePropertyAtIndex, which turns a step past the top or bottom
          // row into a scroll.
          SelectPagePropertyAtIndex(selectedIndex_ - 1);
          break;
        case kScrollDownKey:
          SelectPagePropertyAtIndex(selectedIndex_ + 1);
          break;
        case kExitKey:
          CloseThisMode();
          break;
        default:
          break;
      }
      return true;
    case kEventCursorPosition:
    case kEventCursorStep:
      // Cursor events are taken whether or not the cursor handler used them.
      HandleCursorEvent(event);
      return true;
    case kEventDataWheelPosition:
    case kEventDataWheelStep:
      // Taken either way, so its payload is freed here when the wheel did not use it.
      if (!HandleDataWheelEvent(event)) AFirmwareEvent::FreePayload(event);
      return true;
    case kEventAudition:
      CloseThisMode();
      return true;
    case kEventRefresh:
      // Not taken: the refresh is everybody's.
      TakeHandedOver();
      return false;
    default:
      return false;
  }
}

void AVolumeModeController::Paint(ALcdCanvas& canvas) {
  if (IsActive()) screen_.Paint(canvas);
}

// Each page starts at offset 0 with its top row selected.
void AVolumeModeController::ShowPage(const AVolumePage& page) {
  page_ = &page;
  screen_.SetMeterCaption(page.caption);
  screen_.SetMeterRange(page.meterLowDb, page.meterHighDb);
  scrollOffset_ = 0;
  selectedIndex_ = GetFirstSelectableIndex();
  screen_.SelectRow(0, true);
  // The rows' gauges keep their listeners: a page shown again must not make them call twice.
  if (!listening_) {
    screen_.AddControlListener(this);
    listening_ = true;
  }
  RefreshRows();
}

void AVolumeModeController::RefreshRows() {
  const int count = page_ != nullptr ? static_cast<int>(page_->properties.size()) : 0;
  for (int row = 0; row < kVisibleRows; ++row) {
    const int entry = scrollOffset_ + row;
    // Rows past the page's properties get the empty property's label, no gauge and a blank value.
    if (entry >= count) {
      screen_.SetRowLabel(row, ANonVolumeProperty::Instance().GetName());
      screen_.SetRowShowsGauge(row, false);
      screen_.SetRowValue(row, std::string(), 0.0f);
      continue;
    }
    const AVolumeProperty& property = *page_->properties[static_cast<std::size_t>(entry)];
    const int screenRow = property.GetRowIndex() - scrollOffset_;
    screen_.SetRowLabel(screenRow, property.GetName());
    screen_.SetRowShowsGauge(screenRow, true);
    RefreshRow(property);
    // The Input Config gauge moves in kConfigGaugeSteps steps; 0 leaves the other gauges
    // continuous.
    screen_.SetRowSteps(screenRow, property.GetName() == kInputConfigName ? kConfigGaugeSteps : 0);
  }
}

void AVolumeModeController::RefreshRow(const AVolumeProperty& property) {
  const int row = property.GetRowIndex() - scrollOffset_;
  // A property scrolled out of view is skipped, so callers need not check visibility.
  if (row < 0 || row >= kVisibleRows) return;
  const ASystemSettings* settings = ASystemSettings::Instance();
  // Without settings the row shows blank at position 0.
  if (settings == nullptr) {
    screen_.SetRowValue(row, std::string(), 0.0f);
    return;
  }
  screen_.SetRowValue(row, property.GetValueText(*settings), property.GetPosition(*settings));
}

const AVolumeProperty* AVolumeModeController::SelectedProperty() const {
  if (page_ == nullptr) return nullptr;
  // With 6 rows, offset 1 and index -6 (the top row), the entry is 6 + 1 - 6 = 1.
  const int entry = kVisibleRows + scrollOffset_ + selectedIndex_;
  if (entry < 0 || entry >= static_cast<int>(page_->properties.size())) return nullptr;
  return page_->properties[static_cast<std::size_t>(entry)];
}

void AVolumeModeController::SelectPagePropertyAtIndex(int index) {
  // A gauge tap selects nothing here; the drag reaches the settings through HandleScreenControl.
  if (index == kGaugeTapIndex) return;
  const int count = page_ != nullptr ? static_cast<int>(page_->properties.size()) : 0;
  const int largestOffset = std::max(0, count - kVisibleRows);
  bool scrolled = false;
  // Index 0 and indices below -kVisibleRows are pulled back into range, so only an index above 0
  // reaches the error below.
  if (index == 0) {
    // One below the last visible row: the page moves up under a selection that stays on that row.
    if (scrollOffset_ < largestOffset) {
      ++scrollOffset_;
      scrolled = true;
    }
    index = -1;
  } else if (index < -kVisibleRows) {
    // At offset 0 a step up keeps the top row selected.
    if (scrollOffset_ > 0) {
      --scrollOffset_;
      scrolled = true;
    }
    index = -kVisibleRows;
  }
  const int row = kVisibleRows + index;
  if (row < 0 || row >= kVisibleRows) {
    ALog::Err(kBadIndexText + std::to_string(index));
    return;
  }
  selectedIndex_ = index;
  screen_.SelectRow(row, true);
  // Rows are redrawn only when the page moved; a plain selection change moves just the highlight.
  if (scrolled) RefreshRows();
}

void AVolumeModeController::ScaleDataWheelDeltaForSelection(DataInfo* info, std::uint32_t flags,
                                                            std::uint32_t interval, bool& relative) {
  const AVolumeProperty* property = SelectedProperty();
  const ASystemSettings* settings = ASystemSettings::Instance();
  if (property == nullptr || settings == nullptr) return;
  // Scales the wheel's delta by the selected property's kind and its current value.
  ScaleDataWheelDelta(info, flags, interval, relative, property->GetKind(),
                      static_cast<float>(property->GetValue(*settings)), relative);
}

bool AVolumeModeController::ApplyDataWheel(DataInfo* info, bool relative, bool) {
  const AVolumeProperty* property = SelectedProperty();
  ASystemSettings* settings = ASystemSettings::Instance();
  if (info == nullptr || property == nullptr || settings == nullptr) return false;
  // The setting changes at once, and only its row is redrawn.
  property->Adjust(*settings, info->delta, relative);
  RefreshRow(*property);
  return true;
}

// Runs on the timer thread. The four levels are stored relaxed before levelsFresh_ is stored with
// release; TakeHandedOver's acquire exchange then sees all four together. A refresh is posted on
// every tick.
void AVolumeModeController::OnTimer(double) {
  const Levels levels = levelSource_ ? levelSource_() : Levels{};
  levelLeft_.store(levels.left, std::memory_order_relaxed);
  levelRight_.store(levels.right, std::memory_order_relaxed);
  peakLeft_.store(levels.leftPeak, std::memory_order_relaxed);
  peakRight_.store(levels.rightPeak, std::memory_order_relaxed);
  levelsFresh_.store(true, std::memory_order_release);
  AFirmware::Instance().PostEvent(AFirmwareEvent{kEventRefresh});
}

// Keeps one entry per gauge name under gaugeMutex_, so several drags of the same gauge before a
// refresh collapse into its last position.
void AVolumeModeController::HandleScreenControl(float value, float, std::string name) {
  {
    const std::lock_guard<std::mutex> lock(gaugeMutex_);
    auto move = std::find_if(gaugeMoves_.begin(), gaugeMoves_.end(),
                             [&](const std::pair<std::string, float>& m) { return m.first == name; });
    if (move != gaugeMoves_.end()) {
      move->second = value;
    } else {
      gaugeMoves_.emplace_back(std::move(name), value);
    }
  }
  AFirmware::Instance().PostEvent(AFirmwareEvent{kEventRefresh});
}

void AVolumeModeController::TakeHandedOver() {
  // The exchange clears the flag, so each batch of levels is drawn once.
  if (levelsFresh_.exchange(false, std::memory_order_acquire)) {
    screen_.SetMeterLevels(
        levelLeft_.load(std::memory_order_relaxed), levelRight_.load(std::memory_order_relaxed),
        peakLeft_.load(std::memory_order_relaxed), peakRight_.load(std::memory_order_relaxed));
  }
  std::vector<std::pair<std::string, float>> moves;
  {
    const std::lock_guard<std::mutex> lock(gaugeMutex_);
    // The queue is swapped out under the lock, and the moves are applied without holding it, so
    // new drags are not blocked while the settings change.
    moves.swap(gaugeMoves_);
  }
  for (const auto& [name, position] : moves) ApplyGaugeMove(name, position);
}

void AVolumeModeController::ApplyGaugeMove(const std::string& name, float position) {
  // Falls back to the input page when no page has been shown yet.
  const AVolumePage& page = page_ != nullptr ? *page_ : AVolumePage::Input();
  const AVolumeProperty* property = page.Find(name);
  ASystemSettings* settings = ASystemSettings::Instance();
  if (property == nullptr || settings == nullptr) return;
  // The gauge tells where it was dragged to; the setting moves from where it stands to there.
  property->Adjust(*settings, position - property->GetPosition(*settings), false);
  // All rows are redrawn because a move may change more than the dragged row.
  RefreshRows();
  // Only an Input Gain move is announced to other listeners, after the rows show the new value.
  if (name == kInputGainName) ANotificationCenter::Broadcast(kMessageVolumePageChanged);
}

namespace Modes {

void RegisterVolumeMode() {
  AModeTable::RegisterFactory(kModeVolume, [](const AModeRequest& request) -> AModeController* {
    // Gives null on allocation failure, since new (std::nothrow) does not throw.
    return new (std::nothrow) AVolumeModeController(request.parent);
  });
}

}  // namespace Modes
