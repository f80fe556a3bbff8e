// One-shot reactions to the next firmware event of a given type, and the list that runs them.
//
// Design note
// - An action waits for one event type. When an event of that type comes and the action accepts it,
//   the action runs once, is done, and leaves its list (also when it did not handle the event).
// - Of several pending actions for one type, the first that handles the event ends the walk; the others
//   stay pending for the next event of that type.
// - Lists belong to their owner (a mode controller or the firmware object) and are used on the
//   firmware thread only. An action may add actions to its own list while it runs; they wait for a
//   later event.
#pragma once

#include <cstdint>
#include <list>
#include <memory>

#include "core/AFirmwareEvent.h"

class AEventAction {
 public:
  explicit AEventAction(std::uint32_t eventType) : eventType_(eventType) {}
  AEventAction(const AEventAction&) = delete;
  AEventAction& operator=(const AEventAction&) = delete;
  virtual ~AEventAction() = default;

  // When the action accepts the event: runs it, marks it done and returns what it returned (done is set
  // also when that is false). Otherwise returns false and stays pending.
  bool TryPerform(const AFirmwareEvent& event);

  std::uint32_t GetEventType() const { return eventType_; }
  bool IsDone() const { return done_; }

 protected:
  // True = the event is handled.
  virtual bool Perform(const AFirmwareEvent& event) = 0;
  virtual bool Accepts(const AFirmwareEvent& event) {
    (void)event;
    return true;
  }

 private:
  bool done_ = false;
  std::uint32_t eventType_;
};

class AEventActionList {
 public:
  AEventActionList() = default;
  AEventActionList(const AEventActionList&) = delete;
  AEventActionList& operator=(const AEventActionList&) = delete;
  // Deletes every action still pending.
  virtual ~AEventActionList() = default;

  // Appends and takes ownership; a null action is ignored.
  void Add(AEventAction* action);
  // Deletes a pending action; false when it is not in the list.
  bool Remove(const AEventAction* action);
  bool Contains(const AEventAction* action) const;
  std::size_t Size() const { return actions_.size(); }

  // Offers the event to the pending actions of its type, front to back; true when one handled it.
  bool HandleEvent(const AFirmwareEvent& event);

 private:
  std::list<std::unique_ptr<AEventAction>> actions_;
};
