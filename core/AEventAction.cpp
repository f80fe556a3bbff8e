// Running one-shot event actions: each runs at most once and leaves its list when done.
#include "core/AEventAction.h"

#include <algorithm>
#include <vector>

bool AEventAction::TryPerform(const AFirmwareEvent& event) {
  if (!Accepts(event)) return false;
  const bool handled = Perform(event);
  done_ = true;
  return handled;
}

void AEventActionList::Add(AEventAction* action) {
  if (action != nullptr) actions_.emplace_back(action);
}

bool AEventActionList::Contains(const AEventAction* action) const {
  return std::any_of(actions_.begin(), actions_.end(), [&](const auto& a) { return a.get() == action; });
}

bool AEventActionList::Remove(const AEventAction* action) {
  const auto it =
      std::find_if(actions_.begin(), actions_.end(), [&](const auto& a) { return a.get() == action; });
  if (it == actions_.end()) return false;
  actions_.erase(it);
  return true;
}

bool AEventActionList::HandleEvent(const AFirmwareEvent& event) {
  // The walk goes over the actions pending when the event came; an action that runs may add new ones
  // (a refused shut-down adds its retry), which wait for a later event.
  std::vector<AEventAction*> pending;
  for (const auto& a : actions_) {
    if (a->GetEventType() == event.type) pending.push_back(a.get());
  }
  for (AEventAction* action : pending) {
    const auto it =
        std::find_if(actions_.begin(), actions_.end(), [&](const auto& a) { return a.get() == action; });
    if (it == actions_.end()) continue;  // removed by an action that ran before it
    // The action leaves the list before it runs, so that whatever it does to the list cannot reach it.
    std::unique_ptr<AEventAction> running = std::move(*it);
    const auto position = actions_.erase(it);
    const bool handled = running->TryPerform(event);
    if (!running->IsDone()) {
      actions_.insert(position, std::move(running));
      continue;
    }
    if (handled) return true;
  }
  return false;
}
