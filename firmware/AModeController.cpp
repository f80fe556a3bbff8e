// The behaviour every mode controller shares: links, banks, closing, leaving, keys and taps.
#include "firmware/AModeController.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <tinyxml.h>

#include <mutex>

#include "core/ACallsUnderWay.h"
#include "core/AKeyCodes.h"
#include "core/ATamboroException.h"
#include "firmware/AFirmware.h"
#include "firmware/AModeTable.h"

namespace {

// GetModeName returns this when the mode table has no row for the mode.
constexpr const char* kUnknownModeName = "Unknown";

// A realtime offer reaches a child through its parent's link on the sender's thread, past the screen
// stack's own guard. The link is read and the call marked under this lock; a child that leaves is
// unlinked under it and waits for such calls before it deletes itself.
struct ChildLinks {
  std::mutex mutex;
  ACallsUnderWay realtimeCalls;
};

// Never destroyed: controllers may still leave during static destruction.
ChildLinks& TheChildLinks() {
  static ChildLinks* links = new ChildLinks;
  return *links;
}

// A linear search that is enough for the handful of keys each caller passes.
bool IsOneOf(int key, std::initializer_list<int> keys) {
  for (int k : keys) {
    if (k == key) return true;
  }
  return false;
}

}  // namespace

AModeController::AModeController(int modeId, AModeController* parent) : parent_(parent), modeId_(modeId) {}

AModeController::~AModeController() = default;

bool AModeController::HandleEvent(const AFirmwareEvent& event) {
  // Each later stage runs only when the earlier ones did not take the event, so an override of
  // HandleControlEvent that returns true hides key presses and LCD taps from the base handling.
  if (eventActions_.HandleEvent(event)) return true;
  if (HandleControlEvent(event)) return true;
  if (event.type == kEventKeyPress) return HandleKeyPress(event);
  if (event.type == kEventLcdTap) return HandleLcdTap(event);
  return false;
}

bool AModeController::HandleRealtimeEvent(const AFirmwareEvent& event) {
  ChildLinks& links = TheChildLinks();
  AModeController* child = nullptr;
  {
    // The lock is held only while child_ is read and the call is marked as begun. The child's
    // handler runs after the lock is released, because it takes the same non-recursive mutex to
    // reach its own child.
    const std::lock_guard<std::mutex> lock(links.mutex);
    child = child_;
    if (child != nullptr) links.realtimeCalls.Begin(child);
  }
  if (child != nullptr) {
    // The call mark ends when this scope exits, on both the true and the false path, so a leaving
    // child never waits on a call that has returned.
    const ACallsUnderWay::EndOnReturn callEnds(links.realtimeCalls, child);
    if (child->HandleRealtimeEvent(event)) return true;
  }
  return HandleRealtimeControlEvent(event);
}

bool AModeController::RequestClose(int force) {
  // The child is asked first and its answer is ignored. Deactivation comes before Exit, whose
  // result alone decides whether this mode stays.
  if (child_ != nullptr) child_->RequestClose(force);
  AFirmwareEventHandler::Deactivate();
  return Exit(force);
}

void AModeController::LoadBrowsedFile(const AHardwareFile&) {}
void AModeController::EditBrowsedFile(const AHardwareFile&) {}
void AModeController::OpenFileMenu(const AHardwareFile&) {}

void AModeController::SaveState(TiXmlElement& element) {
  // Nothing is written without a child, or when the element has no "Mode" child element;
  // InsertEndChild puts a copy of the local childMode into the tree.
  if (child_ == nullptr) return;
  TiXmlElement* mode = element.FirstChildElement("Mode");
  if (mode == nullptr) return;
  TiXmlElement childMode("ChildMode");
  child_->SaveState(childMode);
  mode->InsertEndChild(childMode);
}

bool AModeController::RestoreState(TiXmlElement&) { return true; }

bool AModeController::CanHostChildMode(int modeId) {
  switch (modeId) {
    case kModeSystem:
    case kModeBrowse:
    case kModeVolume:
    case kModeDelayBus:
    case kModeReverbBus:
    case kModeFreakBus:
    case kModeCompEqBus:
      return true;
    default:
      return false;
  }
}

bool AModeController::AttachChildDefault(AModeController* child) {
  // The default attach hook only activates the child and accepts it.
  child->Activate();
  return true;
}

bool AModeController::AttachEffectsChild(AModeController* child) { return AttachChildDefault(child); }
bool AModeController::AttachSystemChild(AModeController* child) { return AttachChildDefault(child); }
bool AModeController::AttachVolumeChild(AModeController* child) { return AttachChildDefault(child); }
bool AModeController::AttachBrowseChild(AModeController*) { return false; }
bool AModeController::AttachExportChild(AModeController*) { return false; }
bool AModeController::AttachKitChild(AModeController*) { return false; }
bool AModeController::AttachJammChild(AModeController*) { return false; }
bool AModeController::AttachPatternChild(AModeController*) { return false; }
bool AModeController::AttachSampleChild(AModeController*) { return false; }
bool AModeController::AttachSongChild(AModeController*) { return false; }

void AModeController::Leave() {
  // The order matters. The child is unlinked so it no longer points back here, and the parent's
  // ClearChild drops its link under the lock, so no new realtime call can pick this controller.
  // Only calls already begun are then waited for before the delete.
  AFirmware::Instance().PostEvent(AFirmwareEvent{kEventModeControllerLeft});
  DetachChild();
  if (parent_ != nullptr) parent_->ClearChild();
  TheChildLinks().realtimeCalls.WaitForOtherThreads(this);
  delete this;
}

bool AModeController::HandleRealtimeControlEvent(const AFirmwareEvent&) { return false; }

void AModeController::ClearChild() { SetChildLink(nullptr); }

int AModeController::GetLastSelectableIndex() { return kLastSoftKeyIndex; }

void AModeController::AddEventAction(AEventAction* action) { eventActions_.Add(action); }

void AModeController::CloseChild() {
  // The child is read into a local first, because its RequestClose may call Leave, which clears
  // child_ through ClearChild.
  AModeController* child = child_;
  if (child == nullptr) return;
  child->RequestClose(0);  // may leave, and so clear this link, before it returns
  // A child that kept its mode (it asks about its document) lives on alone: it must not reach back to
  // this controller, which may be gone by the time the child leaves.
  if (child_ == child) child->parent_ = nullptr;
  ClearChild();
  // SetChildLink after ClearChild clears the link even when an override of ClearChild leaves it.
  SetChildLink(nullptr);
}

void AModeController::DetachChild() {
  if (child_ == nullptr) return;
  // The child stays open and becomes a controller without a parent.
  child_->parent_ = nullptr;
  SetChildLink(nullptr);
}

void AModeController::SetChildLink(AModeController* child) {
  const std::lock_guard<std::mutex> lock(TheChildLinks().mutex);
  child_ = child;
}

bool AModeController::AttachChild(AModeController* child) {
  if (child == nullptr || !CanHostChildMode(child->GetModeId())) return false;
  // A second child would silently cut the first one loose from its parent.
  if (child_ != nullptr) return false;
  // The link is set before the mode table's hook runs, so the hook and realtime offers already see
  // the child; a refusal, a missing row or a missing hook undoes both links.
  child->parent_ = this;
  SetChildLink(child);
  bool accepted = false;
  if (const AModeTableEntry* row = AModeTable::FindRow(child->GetModeId());
      row != nullptr && row->attach != nullptr)
    accepted = (this->*(row->attach))(child);
  if (!accepted) {
    child->parent_ = nullptr;
    SetChildLink(nullptr);
  }
  return accepted;
}

const char* AModeController::GetModeName() const {
  const AModeTableEntry* row = AModeTable::FindRow(modeId_);
  return row != nullptr ? row->name : kUnknownModeName;
}

void AModeController::SetBank(int bank) {
  // The unsigned cast rejects negatives in the same comparison: −1 becomes a huge value and fails
  // the test.
  if (static_cast<unsigned>(bank) < static_cast<unsigned>(kBankCount)) bank_ = bank;
}

void AModeController::NextBank() {
  if (bank_ + 1 < kBankCount) ++bank_;
}

void AModeController::PreviousBank() {
  if (bank_ > 0) --bank_;
}

AModeController* AModeController::GetOutermost() {
  AModeController* c = this;
  while (c->parent_ != nullptr) c = c->parent_;
  return c;
}

void AModeController::RequestBrowseMode() {
  AFirmware::Instance().PostEvent(AFirmwareEvent{kEventBrowseButton});
}

void AModeController::RequestBrowseSamplesMode() {
  AFirmware::Instance().PostEvent(AFirmwareEvent{kEventBrowseSamplesButton});
}

bool AModeController::IsPlayOrStopKey(int key) {
  return IsOneOf(key, {juce::KeyPress::spaceKey, juce::KeyPress::playKey});
}

bool AModeController::HandleKeyPress(const AFirmwareEvent& event) {
  AFirmware& firmware = AFirmware::Instance();
  if (firmware.HandleNavigationKey(event)) return true;
  const int key = event.IntParam();
  std::uint32_t type = kEventNone;
  if (IsPlayOrStopKey(key)) {
    const AFirmwareLinks& links = firmware.Links();
    // Inside a plug-in, space and Play are not taken here, so they stay with whoever handles the
    // key next.
    if (links.isPlugIn && links.isPlugIn()) return false;
    // Play when the transport is stopped, Stop when it plays.
    type = IsTransportStopped() ? kEventPlay : kEventStop;
  } else if (key == juce::KeyPress::stopKey) {
    type = kEventStop;
  } else if (IsOneOf(key, {'=', '+', AKeyCode::kNumberPadAdd, juce::KeyPress::numberPadAdd,
                            juce::KeyPress::fastForwardKey})) {
    type = kEventForwardOneBeat;
  } else if (IsOneOf(key, {'-', '_', AKeyCode::kNumberPadSubtract, juce::KeyPress::numberPadSubtract,
                            juce::KeyPress::rewindKey})) {
    type = kEventBackOneBeat;
  } else if (IsOneOf(key, {'0', ')', AKeyCode::kNumberPad0, juce::KeyPress::numberPad0})) {
    type = kEventBackToStart;
  } else {
    return false;
  }
  // The transport event goes through this controller's own HandleEvent at once instead of the
  // queue.
  return HandleEvent(AFirmwareEvent{type});
}

bool AModeController::IsTransportStopped() {
  if (parent_ != nullptr) return parent_->IsTransportStopped();
  const AFirmwareLinks& links = AFirmware::Instance().Links();
  // The outermost controller throws AEngineException when the stopped query link is unset.
  if (!links.isStopped) throw AEngineException();
  return links.isStopped();
}

bool AModeController::HandleLcdTap(const AFirmwareEvent& event) {
  if (event.type != kEventLcdTap) return false;
  const int index = event.IntParam();
  // A non-negative index is posted as a soft key event; a negative one selects the property row
  // directly.
  if (index >= 0) {
    AFirmware::Instance().PostEvent(AFirmwareEvent{kEventSoftKey, 0, AFirmwareEvent::ParamFromInt(index)});
  } else {
    SelectPagePropertyAtIndex(index);
  }
  return true;
}
