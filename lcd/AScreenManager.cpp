// The screen stack: layer ordering, push/pop/remove, and owner offers that never reach a removed owner.
#include "lcd/AScreenManager.h"

#include <algorithm>

#include "core/AMessage.h"
#include "core/AMessageId.h"
#include "core/ANotificationCenter.h"
#include "lcd/AScreen.h"

namespace {

std::atomic<AScreenManager*> g_instance{nullptr};

// The owners this thread is calling through an offer right now (offers may nest).
thread_local std::vector<const AFirmwareEventHandler*> t_ownersInCall;

int CallsOnThisThread(const AFirmwareEventHandler* owner) {
  return static_cast<int>(std::count(t_ownersInCall.begin(), t_ownersInCall.end(), owner));
}

}  // namespace

AScreenManager::AScreenManager() {
  AScreenManager* none = nullptr;
  g_instance.compare_exchange_strong(none, this);
}

AScreenManager::~AScreenManager() {
  AScreenManager* self = this;
  g_instance.compare_exchange_strong(self, nullptr);
}

AScreenManager* AScreenManager::Instance() { return g_instance.load(); }

void AScreenManager::RequestLcdRefresh() { ANotificationCenter::Broadcast(kMessageLcdRefresh, new AIntMessage(0)); }

void AScreenManager::SortByLayer() {
  // std::list::sort is a stable merge sort: among equal layers the latest push stays nearest the top.
  stack_.sort([](const Entry& a, const Entry& b) { return a.screen->GetLayer() < b.screen->GetLayer(); });
}

void AScreenManager::InvalidateTop() {
  if (!stack_.empty()) stack_.back().screen->InvalidateTree();
}

bool AScreenManager::PushScreen(AScreen* screen, AFirmwareEventHandler* owner) {
  if (screen == nullptr) return false;
  {
    const auto lock = LockStack();
    stack_.push_back({screen, owner});
    SortByLayer();
    InvalidateTop();
  }
  // Outside the lock: a listener of the refresh must never hold up a painter waiting for the stack.
  RequestLcdRefresh();
  return true;
}

void AScreenManager::PopScreen() {
  std::vector<AFirmwareEventHandler*> removed;
  {
    const auto lock = LockStack();
    if (stack_.empty()) return;
    removed.push_back(stack_.back().owner);
    stack_.pop_back();
    InvalidateTop();
  }
  RequestLcdRefresh();
  WaitForOwnerCalls(OwnersGoneFromStack(removed));
}

bool AScreenManager::RemoveScreen(AScreen* screen) {
  std::vector<AFirmwareEventHandler*> removed;
  {
    const auto lock = LockStack();
    if (stack_.empty()) return false;
    if (stack_.back().screen == screen) {
      removed.push_back(stack_.back().owner);
      stack_.pop_back();
      InvalidateTop();
    } else {
      for (auto it = stack_.begin(); it != stack_.end();) {
        if (it->screen == screen) {
          removed.push_back(it->owner);
          it = stack_.erase(it);
        } else {
          ++it;
        }
      }
      if (removed.empty()) return false;
      SortByLayer();
    }
  }
  WaitForOwnerCalls(OwnersGoneFromStack(removed));
  return true;
}

AScreen* AScreenManager::GetTopScreen() const {
  const auto lock = LockStack();
  return stack_.empty() ? nullptr : stack_.back().screen;
}

AFirmwareEventHandler* AScreenManager::GetTopOwner() const {
  const auto lock = LockStack();
  return stack_.empty() ? nullptr : stack_.back().owner;
}

std::vector<AScreenManager::Entry> AScreenManager::GetEntriesFromTop() const {
  const auto lock = LockStack();
  return std::vector<Entry>(stack_.rbegin(), stack_.rend());
}

bool AScreenManager::OwnerOnStackLocked(const AFirmwareEventHandler* owner) const {
  return std::any_of(stack_.begin(), stack_.end(), [&](const Entry& e) { return e.owner == owner; });
}

bool AScreenManager::IsOwnerOnStack(const AFirmwareEventHandler* owner) const {
  const auto lock = LockStack();
  return owner != nullptr && OwnerOnStackLocked(owner);
}

bool AScreenManager::IsScreenOnStack(const AScreen* screen) const {
  const auto lock = LockStack();
  return std::any_of(stack_.begin(), stack_.end(), [&](const Entry& e) { return e.screen == screen; });
}

bool AScreenManager::IsEmpty() const {
  const auto lock = LockStack();
  return stack_.empty();
}

AFirmwareEventHandler* AScreenManager::FindOwnerFromTop(
    const std::function<bool(AFirmwareEventHandler&)>& test) const {
  const auto lock = LockStack();
  for (auto it = stack_.rbegin(); it != stack_.rend(); ++it) {
    if (it->owner != nullptr && test(*it->owner)) return it->owner;
  }
  return nullptr;
}

std::vector<AFirmwareEventHandler*> AScreenManager::OwnersGoneFromStack(
    const std::vector<AFirmwareEventHandler*>& removed) const {
  std::vector<AFirmwareEventHandler*> gone;
  const auto lock = LockStack();
  for (AFirmwareEventHandler* owner : removed) {
    if (owner != nullptr && !OwnerOnStackLocked(owner) && std::find(gone.begin(), gone.end(), owner) == gone.end())
      gone.push_back(owner);
  }
  return gone;
}

void AScreenManager::WaitForOwnerCalls(const std::vector<AFirmwareEventHandler*>& removedOwners) {
  if (removedOwners.empty()) return;
  std::unique_lock<std::mutex> lock(callsMutex_);
  for (const AFirmwareEventHandler* owner : removedOwners) {
    const int own = CallsOnThisThread(owner);
    callsEnded_.wait(lock, [&] {
      const auto it = callsUnderWay_.find(owner);
      return it == callsUnderWay_.end() || it->second <= own;
    });
  }
}

bool AScreenManager::OfferToOwners(const std::function<bool(AFirmwareEventHandler&)>& offer) {
  for (const Entry& entry : GetEntriesFromTop()) {
    AFirmwareEventHandler* owner = entry.owner;
    if (owner == nullptr) continue;
    t_ownersInCall.push_back(owner);
    {
      // Still on the stack now, so not deleted; marked as called before the stack lock goes, so that
      // removing its screens waits for this call.
      const auto stackLock = LockStack();
      if (!OwnerOnStackLocked(owner)) {
        t_ownersInCall.pop_back();
        continue;
      }
      const std::lock_guard<std::mutex> callsLock(callsMutex_);
      ++callsUnderWay_[owner];
    }
    struct CallEnd {
      AScreenManager& m;
      const AFirmwareEventHandler* owner;
      ~CallEnd() {
        t_ownersInCall.pop_back();
        const std::lock_guard<std::mutex> lock(m.callsMutex_);
        const auto it = m.callsUnderWay_.find(owner);
        if (--it->second == 0) m.callsUnderWay_.erase(it);
        m.callsEnded_.notify_all();
      }
    } const callEnd{*this, owner};
    if (offer(*owner)) return true;
  }
  return false;
}
