// The screen stack: layer ordering, push/pop/remove, and owner offers that never reach a removed owner.
#include "lcd/AScreenManager.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>

#include "core/AMessage.h"
#include "core/AMessageId.h"
#include "core/ANotificationCenter.h"
#include "lcd/ALcdLock.h"
#include "lcd/AScreen.h"

namespace {

std::atomic<AScreenManager*> g_instance{nullptr};

}  // namespace

AScreenManager::AScreenManager() {
  AScreenManager* none = nullptr;
  // Only the first manager claims the instance; one made while another is alive is never returned
  // by Instance.
  g_instance.compare_exchange_strong(none, this);
}

AScreenManager::~AScreenManager() {
  AScreenManager* self = this;
  // Clears the instance only if it is this manager, so destroying a manager that never claimed it
  // changes nothing.
  g_instance.compare_exchange_strong(self, nullptr);
}

AScreenManager* AScreenManager::Instance() { return g_instance.load(); }

void AScreenManager::RequestLcdRefresh() {
  ANotificationCenter::Broadcast(kMessageLcdRefresh, new AIntMessage(0));
}

void AScreenManager::SortByLayer() {
  // std::list::sort is a stable merge sort: among equal layers the latest push stays nearest the top.
  stack_.sort([](const Entry& a, const Entry& b) { return a.screen->GetLayer() < b.screen->GetLayer(); });
}

void AScreenManager::InvalidateTop() {
  // Invalidating the whole tree makes the next paint clear the LCD and draw the new top in full.
  if (!stack_.empty()) stack_.back().screen->InvalidateTree();
}

bool AScreenManager::PushScreen(AScreen* screen, AFirmwareEventHandler* owner) {
  // Only a null screen is refused; a null owner is allowed and is skipped by the owner lookups and
  // offers, and pushing the same screen twice makes two entries.
  if (screen == nullptr) return false;
  {
    const ALcdNoticeScope notices;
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
    const ALcdNoticeScope notices;
    const auto lock = LockStack();
    if (stack_.empty()) return;
    removed.push_back(stack_.back().owner);
    stack_.pop_back();
    InvalidateTop();
  }
  RequestLcdRefresh();
  // After the lock is released, waits until calls of the removed owner on other threads have
  // returned, unless the owner still has another entry on the stack.
  WaitForOwnerCalls(OwnersGoneFromStack(removed));
}

bool AScreenManager::RemoveScreen(AScreen* screen) {
  std::vector<AFirmwareEventHandler*> removed;
  {
    const ALcdNoticeScope notices;
    const auto lock = LockStack();
    if (stack_.empty()) return false;
    // When the screen is on top only that top entry goes; otherwise every entry with the screen is
    // erased. False when it is not found.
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
  // Like PopScreen, returns only once no other thread is calling the removed owners.
  WaitForOwnerCalls(OwnersGoneFromStack(removed));
  return true;
}

// The function runs under the stack lock, so the screen it gets cannot leave the stack while it
// runs.
void AScreenManager::WithTopScreen(const std::function<void(AScreen*)>& function) const {
  const auto lock = LockStack();
  function(stack_.empty() ? nullptr : stack_.back().screen);
}

// The pointer is returned after the lock has gone; the screen may leave the stack after that.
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

// The caller must hold the stack lock.
bool AScreenManager::OwnerOnStackLocked(const AFirmwareEventHandler* owner) const {
  return std::any_of(stack_.begin(), stack_.end(), [&](const Entry& e) { return e.owner == owner; });
}

bool AScreenManager::IsOwnerOnStack(const AFirmwareEventHandler* owner) const {
  const auto lock = LockStack();
  // A null owner is never reported as on the stack.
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
    // The test runs under the stack lock, from the top down; the first owner that passes is
    // returned.
    if (it->owner != nullptr && test(*it->owner)) return it->owner;
  }
  return nullptr;
}

std::vector<AFirmwareEventHandler*> AScreenManager::OwnersGoneFromStack(
    const std::vector<AFirmwareEventHandler*>& removed) const {
  // Drops nulls, duplicates and owners that still have another entry: removed {A, A, null} with A
  // gone gives {A}.
  std::vector<AFirmwareEventHandler*> gone;
  const auto lock = LockStack();
  for (AFirmwareEventHandler* owner : removed) {
    if (owner != nullptr && !OwnerOnStackLocked(owner) &&
        std::find(gone.begin(), gone.end(), owner) == gone.end())
      gone.push_back(owner);
  }
  return gone;
}

void AScreenManager::WaitForOwnerCalls(const std::vector<AFirmwareEventHandler*>& removedOwners) {
  for (const AFirmwareEventHandler* owner : removedOwners) ownerCalls_.WaitForOtherThreads(owner);
}

bool AScreenManager::OfferToOwners(const std::function<bool(AFirmwareEventHandler&)>& offer) {
  // The owners as the stack shows them now, top first. Realtime offers come from the 1 ms timer and
  // the audio threads, which must not allocate: the usual stack fits in place.
  constexpr std::size_t kOwnersInPlace = 32;
  // Owners are copied top first into the fixed array; only the 33rd and later go to the vector, so
  // allocation happens only on a stack that deep.
  std::array<AFirmwareEventHandler*, kOwnersInPlace> inPlace{};
  std::vector<AFirmwareEventHandler*> more;
  std::size_t count = 0;
  {
    const auto lock = LockStack();
    for (auto it = stack_.rbegin(); it != stack_.rend(); ++it) {
      if (it->owner == nullptr) continue;
      if (count < kOwnersInPlace) {
        inPlace[count] = it->owner;
      } else {
        more.push_back(it->owner);
      }
      ++count;
    }
  }
  for (std::size_t i = 0; i < count; ++i) {
    // Index 35, for example, reads more[3].
    AFirmwareEventHandler* owner = i < kOwnersInPlace ? inPlace[i] : more[i - kOwnersInPlace];
    {
      // Still on the stack now, so not deleted; marked as called before the stack lock goes, so that
      // removing its screens waits for this call.
      const auto stackLock = LockStack();
      if (!OwnerOnStackLocked(owner)) continue;
      ownerCalls_.Begin(owner);
    }
    // The call is marked as ended when this scope exits, also when the offer returns true.
    const ACallsUnderWay::EndOnReturn callEnds(ownerCalls_, owner);
    // The first owner that takes the offer stops it; false when none does.
    if (offer(*owner)) return true;
  }
  return false;
}
