// The notification registry and the broadcast walk that never calls a removed listener.
#include "core/ANotificationCenter.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <map>
#include <mutex>
#include <vector>

#include "core/ACallsUnderWay.h"

namespace {

struct Registry {
  std::mutex mutex;
  std::map<int, std::vector<AListener*>> listeners;  // per id, in registration order
  ACallsUnderWay calls;

  bool IsRegistered(int id, const AListener* listener) const {
    const auto it = listeners.find(id);
    return it != listeners.end() &&
           std::find(it->second.begin(), it->second.end(), listener) != it->second.end();
  }
};

// Never destroyed: listeners that are static objects unregister during static destruction.
Registry& TheRegistry() {
  static Registry* registry = new Registry;
  return *registry;
}

}  // namespace

AListener::~AListener() { ANotificationCenter::RemoveListenerEverywhere(this); }

void ANotificationCenter::AddListener(int messageId, AListener* listener) {
  if (listener == nullptr) return;
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  if (!r.IsRegistered(messageId, listener)) r.listeners[messageId].push_back(listener);
}

void ANotificationCenter::RemoveListener(int messageId, AListener* listener) {
  Registry& r = TheRegistry();
  {
    const std::lock_guard<std::mutex> lock(r.mutex);
    const auto it = r.listeners.find(messageId);
    if (it != r.listeners.end()) {
      std::erase(it->second, listener);
      if (it->second.empty()) r.listeners.erase(it);
    }
  }
  r.calls.WaitForOtherThreads(listener);
}

void ANotificationCenter::RemoveListenerEverywhere(AListener* listener) {
  Registry& r = TheRegistry();
  {
    const std::lock_guard<std::mutex> lock(r.mutex);
    for (auto it = r.listeners.begin(); it != r.listeners.end();) {
      std::erase(it->second, listener);
      it = it->second.empty() ? r.listeners.erase(it) : std::next(it);
    }
  }
  r.calls.WaitForOtherThreads(listener);
}

bool ANotificationCenter::IsListening(int messageId, const AListener* listener) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  return r.IsRegistered(messageId, listener);
}

void ANotificationCenter::Broadcast(int messageId, const AEnvelope& envelope) {
  Registry& r = TheRegistry();
  // The listeners as registered now. Broadcasts come from the 1 ms timer thread too, which must not
  // allocate: the usual number of listeners of one id fits in place.
  constexpr std::size_t kListenersInPlace = 16;
  std::array<AListener*, kListenersInPlace> inPlace{};
  std::vector<AListener*> more;
  std::size_t count = 0;
  {
    std::lock_guard<std::mutex> lock(r.mutex);
    const auto it = r.listeners.find(messageId);
    if (it != r.listeners.end()) {
      count = it->second.size();
      if (count <= kListenersInPlace) {
        std::copy(it->second.begin(), it->second.end(), inPlace.begin());
      } else {
        more = it->second;
      }
    }
  }
  const ANotification notification{messageId, envelope};
  for (std::size_t i = 0; i < count; ++i) {
    AListener* listener = count <= kListenersInPlace ? inPlace[i] : more[i];
    {
      // A listener removed since the copy was taken is skipped; one still registered is marked as
      // called before the lock goes, so that its removal waits for this call.
      const std::lock_guard<std::mutex> lock(r.mutex);
      if (!r.IsRegistered(messageId, listener)) continue;
      r.calls.Begin(listener);
    }
    const ACallsUnderWay::EndOnReturn callEnds(r.calls, listener);
    listener->HandleMessage(notification);
  }
}
