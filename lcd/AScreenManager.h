// The stack of LCD screens: the top screen is shown and its owner receives the firmware events.
//
// Design note
// - Each entry pairs a screen with the event handler that owns it (a mode controller for its pages, a
//   dialog for itself; the owner may be null). The front is the bottom, the back is the top. Neither
//   pointer is owned. The list stays sorted by the screens' layers, stably, so a dialog (layer 1) or an
//   alert (layer 2) stays above the mode pages (layer 0) even when a mode pushes a page later.
// - There is one stack in the process (the firmware object is it); Instance() reaches it from lcd code
//   such as a wait screen that shows itself. Pushing and popping invalidate the new top screen and ask
//   the LCD to repaint through the notification center (message 2201).
// - Threads: the firmware thread pushes and pops; alerts may be shown from any thread; the GUI thread
//   reads the stack while painting; realtime offers walk it on the sender's thread. Every change and
//   read takes the recursive stack lock.
// - The stack lock comes after the LCD lock (ALcdLock.h): nothing here takes the LCD lock, and the
//   dirty-rectangle notices (2202) of the screens invalidated under the stack lock go out after it.
// - Owners are offered events without the stack lock held (an owner may push or pop while it handles
//   one). An owner is kept alive while such an offer calls it: removing an owner's last screen waits
//   until calls of that owner under way on other threads have returned, so the owner may be deleted
//   as soon as its screens are off the stack. Never remove screens while holding the stack lock.
#pragma once

#include <functional>
#include <list>
#include <mutex>
#include <vector>

#include "core/ACallsUnderWay.h"

class AScreen;
class AFirmwareEventHandler;

class AScreenManager {
 public:
  struct Entry {
    AScreen* screen = nullptr;
    AFirmwareEventHandler* owner = nullptr;
  };

  AScreenManager();
  AScreenManager(const AScreenManager&) = delete;
  AScreenManager& operator=(const AScreenManager&) = delete;
  virtual ~AScreenManager();

  // The process's stack: the first manager constructed (and still alive); null when there is none.
  static AScreenManager* Instance();

  // False for a null screen. Places the entry by layer, invalidates the new top screen's tree and
  // requests an LCD refresh.
  bool PushScreen(AScreen* screen, AFirmwareEventHandler* owner);
  // Removes the top entry, invalidates the new top screen's tree and requests a refresh; nothing at all
  // on an empty stack.
  void PopScreen();
  // Removes the top entry when it shows this screen, else every entry that shows it; false when the
  // screen was not on the stack. No refresh is requested.
  bool RemoveScreen(AScreen* screen);

  AScreen* GetTopScreen() const;
  AFirmwareEventHandler* GetTopOwner() const;
  // A copy of the entries, top first.
  std::vector<Entry> GetEntriesFromTop() const;
  bool IsOwnerOnStack(const AFirmwareEventHandler* owner) const;
  bool IsScreenOnStack(const AScreen* screen) const;
  bool IsEmpty() const;
  // Walking from the top under the stack lock: the first owner that passes the test; null when none.
  AFirmwareEventHandler* FindOwnerFromTop(const std::function<bool(AFirmwareEventHandler&)>& test) const;

  // Offers something to the owners from the top down until one returns true; owners removed from the
  // stack meanwhile are skipped, and each owner is kept alive during its call. True when one took it.
  bool OfferToOwners(const std::function<bool(AFirmwareEventHandler&)>& offer);

  // Broadcasts message 2201 with an AIntMessage holding 0; the LCD component repaints.
  static void RequestLcdRefresh();

  // Calls the function with the top screen (null when the stack is empty) while holding the stack
  // lock, so the screen stays on the stack, and alive, during the call. Take the LCD lock first when
  // the function reads or changes widgets.
  void WithTopScreen(const std::function<void(AScreen*)>& function) const;

 protected:
  // Held while the top screen is painted.
  std::unique_lock<std::recursive_mutex> LockStack() const {
    return std::unique_lock<std::recursive_mutex>(stackMutex_);
  }

 private:
  void SortByLayer();
  void InvalidateTop();
  bool OwnerOnStackLocked(const AFirmwareEventHandler* owner) const;
  // Waits until the owners removed from the stack have no calls under way on other threads.
  void WaitForOwnerCalls(const std::vector<AFirmwareEventHandler*>& removedOwners);
  std::vector<AFirmwareEventHandler*> OwnersGoneFromStack(
      const std::vector<AFirmwareEventHandler*>& removed) const;

  mutable std::recursive_mutex stackMutex_;
  std::list<Entry> stack_;

  ACallsUnderWay ownerCalls_;
};
