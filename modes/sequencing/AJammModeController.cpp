/*
 * Builds Jamm's soft-key pages from the pattern controller's edit pages, pushes its screen on
 * Activate and routes firmware events: soft keys page or select, the wheel adjusts the selected
 * item or the track, and track controls and LCD drags set mixer values through the pattern's
 * properties. Drags arrive on the GUI thread and are queued under dragLock_, then applied when the
 * firmware thread receives the posted event that carries dragToken_. Leaving uses the same event
 * type with leaveToken_, so RequestClose runs only after the current call has returned.
 * RefreshJammScreen redraws the gauges from the selected track's mixer, then redraws the soft
 * keys.
 */
#include "modes/sequencing/AJammModeController.h"

#include <tinyxml.h>

#include <cmath>
#include <iterator>
#include <utility>

#include "core/AFirmwareEventSink.h"
#include "core/AMessage.h"
#include "core/AMessageId.h"
#include "core/ANotificationCenter.h"
#include "firmware/AModeTable.h"
#include "documents/AJamm.h"
#include "documents/APattern.h"
#include "documents/APatternPropertyHandler.h"
#include "lcd/AModalDialog.h"
#include "lcd/AScreenManager.h"
#include "modes/sequencing/AExportModeController.h"
#include "modes/sequencing/APatternModeController.h"
#include "modes/sequencing/APatternPageItems.h"

namespace {

// Places in the pattern's mixer list (Level, Pan, the three sends, Filter, Freq, Param2).
constexpr long kFreqPosition = 6;
constexpr long kFilterParam2Position = 7;
constexpr int kMixerKeysPerPage = 4;
constexpr int kTrackRowKind = APropertyKind::kStepsOfTen;

// A position outside the mixer list gives null rather than reading past its end, so with fewer
// than eight entries the Freq and Param2 lookups return null.
const APatternPropertyHandler* MixerPropertyAt(long position) {
  const auto begin = APattern::MixerPropertiesBegin();
  const auto end = APattern::MixerPropertiesEnd();
  if (position < 0 || position >= std::distance(begin, end)) return nullptr;
  return *std::next(begin, position);
}

const APatternPropertyHandler* AsPatternItem(const AProperty* item) {
  return dynamic_cast<const APatternPropertyHandler*>(item);
}

// The items are shared statics without state; their operations are not const members.
APatternPropertyHandler* Mutable(const APatternPropertyHandler* property) {
  return const_cast<APatternPropertyHandler*>(property);
}

// Maps a mixer value in 0..AJamm::kMaxValue to a gauge position in 0..1; for example, half of
// kMaxValue gives 0.5.
float Fraction(int value) { return static_cast<float>(value) / static_cast<float>(AJamm::kMaxValue); }

}  // namespace

AJammModeController::AJammModeController(APatternModeController* pattern)
    : AModeController(kModeJamm, pattern),
      pageSet_(&PatternPageItems::Placeholder()),
      pattern_(pattern),
      dragToken_(NextDialogEventToken()),
      leaveToken_(NextDialogEventToken()) {
  if (pattern_ == nullptr) return;
  // The pattern's paged property items, as its edit page shows them.
  const ASoftKeyPageSet& source = pattern_->GetEditPageSet();
  const AProperty* placeholder = &PatternPageItems::Placeholder();
  for (int page = 0; page < source.GetPageCount(); ++page) {
    for (int key = 0; key < ASoftKeyPageSet::kKeyCount; ++key) {
      const AProperty* item = source.GetItem(page, key);
      // Empty keys and place-holders are skipped, so the real items are packed together and their
      // page and key can differ from those on the pattern's edit page.
      if (item != nullptr && item != placeholder) pageSet_.AddItem(item);
    }
  }
}

AJammModeController::~AJammModeController() {
  // The screen is removed only if its push succeeded; Exit clears screenPushed_, so a controller
  // that has already exited does not remove it again.
  if (screenPushed_) {
    if (AScreenManager* screens = AScreenManager::Instance()) screens->RemoveScreen(&screen_);
  }
}

APattern* AJammModeController::Pattern() const {
  return pattern_ != nullptr ? pattern_->GetCurrentPattern() : nullptr;
}

// ---------------------------------------------------------------------------------------------------
// Life cycle

void AJammModeController::Activate() {
  AModeController::Activate();
  screen_.SetTrackFieldId(kTrackRow);
  screen_.SetPanControl(kPanName, kPanId);
  screen_.SetLevelControl(kLevelName, kLevelId);
  screen_.SetFreakSendControl(kFreakSendName, kFreakSendId);
  screen_.SetDelaySendControl(kDelaySendName, kDelaySendId);
  screen_.SetVerbSendControl(kVerbSendName, kVerbSendId);
  screen_.SetFilterFreqControl(kFreqName, kFreqId);
  screen_.SetFilterParam2Control(kFilterParam2Name, kFilterParam2Id);
  screen_.AddControlListener(this);
  if (pattern_ != nullptr) screen_.SetStorageLocation(pattern_->GetCurrentPatternFile().GetFilesystem());
  if (AScreenManager* screens = AScreenManager::Instance())
    screenPushed_ = screens->PushScreen(&screen_, this);
  // Called before RefreshJammScreen, which reads the current pattern's mixer values.
  if (pattern_ != nullptr) pattern_->ForceLoad();
  // The selection starts on the track row, and page_ is reset to 0 before the redraw, so the first
  // page is shown.
  SelectPagePropertyAtIndex(kTrackRow);
  page_ = 0;
  RefreshJammScreen();
  SetModeLed(kModeJamm, true);
}

bool AJammModeController::Exit(int) {
  if (screenPushed_) {
    if (AScreenManager* screens = AScreenManager::Instance()) screens->RemoveScreen(&screen_);
    screenPushed_ = false;
  }
  SetModeLed(kModeJamm, false);
  Leave();
  return true;
}

void AJammModeController::LeaveLater() {
  // Set at once, so CanHostChildMode and HandleControlEvent refuse further work while the leave
  // event waits in the queue.
  leaving_ = true;
  AFirmwareEvent leave;
  leave.type = kEventPassesDialogs;
  leave.param = AFirmwareEvent::ParamFromInt(leaveToken_);
  PostFirmwareEvent(leave);
}

void AJammModeController::SaveState(TiXmlElement& element) {
  TiXmlElement mode("Mode");
  mode.SetAttribute("name", kModeName);
  element.InsertEndChild(mode);
  AModeController::SaveState(element);
}

// ---------------------------------------------------------------------------------------------------
// Child modes

bool AJammModeController::CanHostChildMode(int modeId) {
  // A page that is leaving hosts nothing.
  if (leaving_) return false;
  if (AModeController::CanHostChildMode(modeId)) return true;
  if (modeId == kModeJamm) return true;
  // Other modes are accepted when the pattern controller can host them, since the attach calls
  // below forward to it.
  return pattern_ != nullptr && pattern_->CanHostChildMode(modeId);
}

bool AJammModeController::AttachExportChild(AModeController* child) {
  if (child == nullptr || pattern_ == nullptr) return false;
  if (auto* exporter = dynamic_cast<AExportModeController*>(child))
    exporter->SetRequester(kModePattern, pattern_);
  // Export runs over the pattern itself: this page gives up its place as the pattern's child first
  // (the pattern takes one child at a time), and leaves once the switch has returned.
  DetachChild();
  pattern_->DetachChild();
  const bool attached = pattern_->AttachChild(child);
  LeaveLater();
  // The result reports only the pattern's attach; the page leaves even when that attach failed.
  return attached;
}

bool AJammModeController::AttachKitChild(AModeController* child) {
  return pattern_ != nullptr && pattern_->AttachKitChild(child);
}

bool AJammModeController::AttachJammChild(AModeController*) {
  // The Jamm button in Jamm mode closes the page; the controller the switch made is not needed, and
  // this one must not be deleted inside the switch's attach call.
  LeaveLater();
  return false;
}

bool AJammModeController::AttachSongChild(AModeController* child) {
  return pattern_ != nullptr && pattern_->AttachSongChild(child);
}

// ---------------------------------------------------------------------------------------------------
// Events

bool AJammModeController::HandleControlEvent(const AFirmwareEvent& event) {
  // Both queued actions share this event type and are told apart by token; an event of this type
  // with another token is left unhandled (false).
  if (event.type == kEventPassesDialogs) {
    if (event.IntParam() == dragToken_) {
      ApplyQueuedDrags();
      return true;
    }
    if (event.IntParam() == leaveToken_) {
      RequestClose(0);  // deletes this controller
      return true;
    }
    return false;
  }
  // Handing over to Export: the page is on its way out and acts on nothing more.
  if (leaving_) return false;
  switch (event.type) {
    case kEventSoftKey:
      return HandleJammSoftKey(event.IntParam());
    case kEventJammButton:
    case kEventAudition:
    // The cursor button and the Pattern button go back to the pattern the page mixes.
    case kEventCursorButton:
    case kEventPatternButton: {
      AModeController* parent = GetParent();
      if (parent == nullptr) {
        RequestClose(0);
      } else {
        parent->CloseChild();  // deletes this controller
      }
      // Sent after the close, so listeners see the mode that follows this page.
      ANotificationCenter::Broadcast(kMessageModeChanged);
      return true;
    }
    case kEventCursorPosition:
    case kEventCursorStep:
      return HandleCursorEvent(event);
    case kEventDataWheelPosition:
    case kEventDataWheelStep:
      return HandleDataWheelEvent(event);
    case kEventDataButton:
      // The data button acts as a press of the selected soft key; on the track row (index -1) it
      // does nothing.
      if (selectedIndex_ >= 0) HandleJammSoftKey(selectedIndex_);
      return true;
    case kEventDelete:
    case kEventEdit:
    case kEventDuplicate:
      return true;
    case kEventParameterButton: {
      if (pattern_ == nullptr || !pattern_->HandleTrackButton(event)) return false;
      // The pattern handled a track button, which may have changed the selected track, so the
      // gauges are redrawn.
      RefreshJammScreen();
      return true;
    }
    case kEventObjectPayload86:
    case kEventObjectPayload87:
    case kEventObjectPayload88:
    case kEventObjectPayload89:
      return HandleTrackControl(event);
    default:
      return false;
  }
}

bool AJammModeController::HandleTrackControl(const AFirmwareEvent& event) {
  const auto* message =
      event.param != 0 ? dynamic_cast<const ATrackParamMessage*>(event.Payload<AMessage>()) : nullptr;
  if (message != nullptr && message->GetTrack() >= 0 && message->GetTrack() < APattern::kTrackCount) {
    const APatternPropertyHandler* property = nullptr;
    switch (event.type) {
      case kEventObjectPayload86:
        property = FindMixerProperty(kLevelName);
        break;
      case kEventObjectPayload87:
        property = FindMixerProperty(kPanName);
        break;
      case kEventObjectPayload88:
        property = FindMixerProperty(kFreqName);
        break;
      default:
        // HandleControlEvent passes only events 86 to 89 here, so only kEventObjectPayload89
        // reaches this branch.
        property = FilterParam2Property();
        break;
    }
    // The gauges show the selected track; a control of another track changes only that track.
    if (SetTrackMixerValue(message->GetTrack(), message->GetValue(), property) && pattern_ != nullptr &&
        message->GetTrack() == pattern_->GetSelectedTrack())
      RefreshJammScreen();
  }
  AFirmwareEvent::FreePayload(event);
  return true;
}

bool AJammModeController::HandleJammSoftKey(int parameter) {
  const int count = pageSet_.GetPageCount();
  if (parameter == kNextPageKey) {
    // A set without pages does not page.
    if (count > 0) ShowJammSoftKeys((page_ + 1) % count);
    return true;
  }
  if (parameter == kPreviousPageKey) {
    // Previous from page 0 gives (3-1)%3 = 2 with 3 pages; from page 1 it gives 0.
    if (count > 0) ShowJammSoftKeys(((page_ == 0 ? count : page_) - 1) % count);
    return true;
  }
  // Any other parameter selects the soft key at that index.
  SelectPagePropertyAtIndex(parameter);
  return true;
}

// ---------------------------------------------------------------------------------------------------
// Mixer values

const APatternPropertyHandler* AJammModeController::FilterParam2Property() {
  return MixerPropertyAt(kFilterParam2Position);
}

const APatternPropertyHandler* AJammModeController::FindMixerProperty(const std::string& name) const {
  // filterLabel2_ holds the label last shown by RefreshJammScreen, so a control named "Q" matches
  // only once a refresh has shown "Q"; an empty label never matches.
  if (name == kFilterParam2Name || (!filterLabel2_.empty() && name == filterLabel2_))
    return FilterParam2Property();
  if (name == kFreqName) return MixerPropertyAt(kFreqPosition);
  // Every other name is looked up in the pattern's mixer list; an unknown name gives null.
  const auto found = APattern::FindMixerProperty(name);
  return found != APattern::MixerPropertiesEnd() ? *found : nullptr;
}

bool AJammModeController::SetTrackMixerValue(int track, float fraction,
                                             const APatternPropertyHandler* property) {
  APattern* pattern = Pattern();
  if (property == nullptr || pattern == nullptr) return false;
  const int minimum = property->GetMinimum();
  const int maximum = property->GetMaximum();
  ClampUnit(fraction);
  const int target = static_cast<int>(
      std::lround(static_cast<double>(minimum) + static_cast<double>(maximum - minimum) * fraction));
  const int current = property->GetValue(pattern, track);
  // The target is applied as a relative change from the current value; for example, a current 10
  // and a target -1 give a change of -11.
  Mutable(property)->Adjust(pattern, track, true, static_cast<float>(target - current), true);
  // The soft keys show the selected track's values.
  if (track == pattern_->GetSelectedTrack()) ShowJammSoftKeys(page_);
  return true;
}

void AJammModeController::HandleScreenControl(float value, float delta, std::string name) {
  {
    const std::lock_guard<std::mutex> lock(dragLock_);
    // Drags are queued in arrival order; the first firmware event applies all drags queued so far,
    // and later events find the queue empty.
    drags_.push_back({value, delta, std::move(name)});
  }
  // The drag comes on the GUI thread; the pattern changes on the firmware thread only.
  AFirmwareEvent apply;
  apply.type = kEventPassesDialogs;
  apply.param = AFirmwareEvent::ParamFromInt(dragToken_);
  PostFirmwareEvent(apply);
}

void AJammModeController::ApplyQueuedDrags() {
  std::vector<ADrag> drags;
  {
    const std::lock_guard<std::mutex> lock(dragLock_);
    // Swapping holds the lock only for the swap, so the drags are applied without holding
    // dragLock_ and the GUI thread can keep queueing.
    drags.swap(drags_);
  }
  for (const ADrag& drag : drags) ApplyDrag(drag);
}

void AJammModeController::ApplyDrag(const ADrag& drag) {
  const APatternPropertyHandler* property = FindMixerProperty(drag.name);
  if (property == nullptr || pattern_ == nullptr || Pattern() == nullptr) return;
  const float span = static_cast<float>(property->GetMaximum() - property->GetMinimum());
  DataInfo info;
  info.absolute = span * drag.value;
  // Example for a 0..127 property: span 127, so a value of 0.5 gives an absolute 63.5, and a delta
  // of 0.01 gives 128 x 0.01 = 1.28.
  info.delta = (span + 1.0f) * drag.delta;
  pattern_->AdjustItem(property, &info, true);
  RefreshJammScreen();
  PostFirmwareEvent(AFirmwareEvent{kEventRefresh});
}

// ---------------------------------------------------------------------------------------------------
// Page rows, soft keys, the data wheel

void AJammModeController::SelectPagePropertyAtIndex(int index) {
  if (index < 0) {
    // Of the negative indexes, only the track row is selectable; the control ids -2..-8 are
    // ignored.
    if (index != kTrackRow) return;
    screen_.SelectTrackField(true);
    selectedIndex_ = index;
    return;
  }
  if (index > kLastSoftKeyIndex) return;
  // The search follows the direction of movement: an index below the current selection searches
  // backward. When nothing selectable is found within the soft keys, the requested key is selected
  // anyway.
  const int found = index < selectedIndex_ ? pageSet_.FindSelectableBackward(index, page_)
                                           : pageSet_.FindSelectableForward(index, page_);
  const int key = found >= 0 && found <= kLastSoftKeyIndex ? found : index;
  screen_.SelectField(key);
  selectedIndex_ = key;
}

void AJammModeController::ScaleDataWheelDeltaForSelection(DataInfo* info, std::uint32_t flags,
                                                          std::uint32_t interval, bool& relative) {
  if (selectedIndex_ >= 0) {
    const AProperty* item = pageSet_.GetItem(page_, selectedIndex_);
    // The wheel is scaled by the selected item's kind; an empty key leaves the delta unscaled.
    if (item != nullptr) ScaleDataWheelDelta(info, flags, interval, relative, item->GetKind(), 0.0f, false);
  } else if (selectedIndex_ == kTrackRow) {
    ScaleDataWheelDelta(info, flags, interval, relative, kTrackRowKind, 0.0f, false);
  }
}

bool AJammModeController::ApplyDataWheel(DataInfo* info, bool relative, bool) {
  if (pattern_ == nullptr) return false;
  if (selectedIndex_ >= 0) {
    const AProperty* item = pageSet_.GetItem(page_, selectedIndex_);
    pattern_->AdjustItem(item, info, relative);
  } else if (selectedIndex_ == kTrackRow) {
    const int track = IndexFromDataWheel(pattern_->GetSelectedTrack(), APatternModeController::kTrackCount,
                                         info, relative, true);
    // The new track comes from the wheel over the pattern controller's kTrackCount tracks.
    pattern_->SelectTrack(track);
  }
  RefreshJammScreen();
  return true;
}

void AJammModeController::RefreshJammScreen() {
  if (pattern_ == nullptr) return;
  const AJamm mixer = pattern_->GetSelectedTrackMixer();
  screen_.SetTrackAndPattern(std::to_string(pattern_->GetSelectedTrack() + 1),
                             pattern_->GetPatternNameText());
  screen_.SetLevel(Fraction(mixer.GetLevel()));
  screen_.SetPan(mixer.GetPan());
  screen_.SetFreakSend(Fraction(mixer.GetFreakSend()));
  screen_.SetDelaySend(Fraction(mixer.GetDelaySend()));
  screen_.SetVerbSend(Fraction(mixer.GetVerbSend()));
  const ANamedParameter& first = mixer.FilterParam(0);
  const ANamedParameter& second = mixer.FilterParam(1);
  // Updated on every refresh, so FindMixerProperty follows the second filter label now shown.
  filterLabel2_ = second.label;
  screen_.SetFilterLabels(first.label, second.label);
  screen_.SetFilterFreq(Fraction(first.value));
  screen_.SetFilterParam2(Fraction(second.value));
  ShowJammSoftKeys(page_);
}

void AJammModeController::ShowJammSoftKeys(int page) {
  // An out-of-range page keeps page_; with no pages, the current page is just redrawn.
  if (page >= 0 && page < pageSet_.GetPageCount()) page_ = page;
  APattern* pattern = Pattern();
  const int track = pattern_ != nullptr ? pattern_->GetSelectedTrack() : 0;
  for (int key = 0; key < kMixerKeysPerPage; ++key) {
    const AProperty* item = pageSet_.GetItem(page_, key);
    if (item == nullptr) item = &PatternPageItems::Placeholder();
    const auto index = static_cast<unsigned>(key);
    // Items of type APatternNonProperty are shown as a label only, without a value.
    const bool hasValue = dynamic_cast<const APatternNonProperty*>(item) == nullptr;
    screen_.SetSoftKeyEnabled(item->IsSelectable(), index);
    screen_.SetSoftKeyLabelOnly(!hasValue, index);
    screen_.SetSoftKeyLabel(item->GetName(), index);
    screen_.SetSoftKeyValueText(pattern_ != nullptr ? pattern_->GetItemValueText(item) : std::string(),
                                index);
    const APatternPropertyHandler* property = AsPatternItem(item);
    if (hasValue && property != nullptr && pattern != nullptr) {
      const int span = property->GetMaximum() - property->GetMinimum();
      const float position =
          span != 0 ? static_cast<float>(property->GetValue(pattern, track) - property->GetMinimum()) /
                          static_cast<float>(span)
                    : 0.0f;
      screen_.SetSoftKeyFloatValue(position, index);
    }
  }
  if (selectedIndex_ >= 0) {
    const AProperty* selected = pageSet_.GetItem(page_, selectedIndex_);
    if (selected == nullptr || !selected->IsSelectable()) {
      const int next = pageSet_.FindSelectableForward(selectedIndex_ + 1, page_);
      // When paging left the selected key empty or unselectable, the selection moves to the next
      // selectable key to its right, or to key 0 when there is none.
      selectedIndex_ = next >= 0 && next <= kLastSoftKeyIndex ? next : 0;
      screen_.SelectField(selectedIndex_);
    }
  }
}

void AJammModeController::Paint(ALcdCanvas& canvas) {
  // Draws nothing while another mode is active.
  if (IsActive()) screen_.Paint(canvas);
}

// ---------------------------------------------------------------------------------------------------

namespace Modes {

void RegisterJammMode() {
  AModeTable::RegisterFactory(kModeJamm, [](const AModeRequest& request) -> AModeController* {
    // Jamm is a page over the pattern that Pattern mode holds: it has nothing to show elsewhere.
    auto* pattern = dynamic_cast<APatternModeController*>(request.parent);
    // A request whose parent isn't a pattern controller makes no controller.
    if (pattern == nullptr) return nullptr;
    return new AJammModeController(pattern);
  });
}

}  // namespace Modes
