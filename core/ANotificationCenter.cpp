// The notification registry and the broadcast walk that never calls a removed listener.
#include "core/ANotificationCenter.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace {

struct Registry {
  std::mutex mutex;
  std::condition_variable callsEnded;
  std::map<int, std::vector<AListener*>> listeners;  // per id, in registration order
  std::unordered_map<const AListener*, int> callsUnderWay;

  bool IsRegistered(int id, const AListener* listener) const {
    const auto it = listeners.find(id);
    return it != listeners.end() && std::find(it->second.begin(), it->second.end(), listener) != it->second.end();
  }
};

// Never destroyed: listeners that are static objects unregister during static destruction.
Registry& TheRegistry() {
  static Registry* registry = new Registry;
  return *registry;
}

// The listeners this thread is calling right now (nested broadcasts stack up).
thread_local std::vector<const AListener*> t_listenersInCall;

int CallsOnThisThread(const AListener* listener) {
  return static_cast<int>(std::count(t_listenersInCall.begin(), t_listenersInCall.end(), listener));
}

void WaitForCallsOnOtherThreads(std::unique_lock<std::mutex>& lock, Registry& r, const AListener* listener) {
  const int own = CallsOnThisThread(listener);
  r.callsEnded.wait(lock, [&] {
    const auto it = r.callsUnderWay.find(listener);
    return it == r.callsUnderWay.end() || it->second <= own;
  });
}

// Ends the mark of one call under way (set by the broadcast) when the call returns or throws.
class CallUnderWay {
 public:
  CallUnderWay(Registry& r, const AListener* listener) : r_(r), listener_(listener) {}
  ~CallUnderWay() {
    t_listenersInCall.pop_back();
    std::lock_guard<std::mutex> lock(r_.mutex);
    const auto it = r_.callsUnderWay.find(listener_);
    if (--it->second == 0) r_.callsUnderWay.erase(it);
    r_.callsEnded.notify_all();
  }
  CallUnderWay(const CallUnderWay&) = delete;
  CallUnderWay& operator=(const CallUnderWay&) = delete;

 private:
  Registry& r_;
  const AListener* listener_;
};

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
  std::unique_lock<std::mutex> lock(r.mutex);
  const auto it = r.listeners.find(messageId);
  if (it != r.listeners.end()) {
    std::erase(it->second, listener);
    if (it->second.empty()) r.listeners.erase(it);
  }
  WaitForCallsOnOtherThreads(lock, r, listener);
}

void ANotificationCenter::RemoveListenerEverywhere(AListener* listener) {
  Registry& r = TheRegistry();
  std::unique_lock<std::mutex> lock(r.mutex);
  for (auto it = r.listeners.begin(); it != r.listeners.end();) {
    std::erase(it->second, listener);
    it = it->second.empty() ? r.listeners.erase(it) : std::next(it);
  }
  WaitForCallsOnOtherThreads(lock, r, listener);
}

bool ANotificationCenter::IsListening(int messageId, const AListener* listener) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  return r.IsRegistered(messageId, listener);
}

void ANotificationCenter::Broadcast(int messageId, const AEnvelope& envelope) {
  Registry& r = TheRegistry();
  std::vector<AListener*> listeners;
  {
    std::lock_guard<std::mutex> lock(r.mutex);
    const auto it = r.listeners.find(messageId);
    if (it != r.listeners.end()) listeners = it->second;
  }
  const ANotification notification{messageId, envelope};
  for (AListener* listener : listeners) {
    t_listenersInCall.push_back(listener);
    {
      // A listener removed since the copy was taken is skipped; one still registered is marked as
      // called before the lock goes, so that its removal waits for this call.
      std::lock_guard<std::mutex> lock(r.mutex);
      if (!r.IsRegistered(messageId, listener)) {
        t_listenersInCall.pop_back();
        continue;
      }
      ++r.callsUnderWay[listener];
    }
    const CallUnderWay call(r, listener);
    listener->HandleMessage(notification);
  }
}
