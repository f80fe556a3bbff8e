// The MIDI device watcher's thread and the process's one watcher.
#include "core/AMidiDeviceWatcher.h"

#include <utility>

#include "core/ADeferredLog.h"
#include "core/AMidiSystem.h"
#include "platform/ThreadName.h"

AMidiDeviceWatcher::AMidiDeviceWatcher(Counter counter, std::chrono::milliseconds period)
    : counter_(std::move(counter)), period_(period) {}

AMidiDeviceWatcher::~AMidiDeviceWatcher() { Stop(); }

void AMidiDeviceWatcher::SetHandler(Handler handler) {
  const std::lock_guard<std::mutex> lock(mutex_);
  handler_ = handler;
}

bool AMidiDeviceWatcher::IsInHandler() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return inHandler_ && handlerThread_ == std::this_thread::get_id();
}

void AMidiDeviceWatcher::Start() {
  // Checked before taking mutex_, since IsInHandler locks the same non-recursive mutex; called
  // from the handler this returns at once and the running thread carries on.
  if (IsInHandler()) return;
  const std::lock_guard<std::mutex> lock(mutex_);
  if (thread_.joinable()) return;
  stopRequested_ = false;
  // The first poll of the new thread only records the count, so devices present at start are not
  // reported as a change.
  lastCount_.reset();
  thread_ = std::thread(&AMidiDeviceWatcher::Run, this);
  // The id is kept apart from thread_ because Stop moves thread_ out before joining, yet must
  // still recognise a call from the watcher's own thread.
  threadId_ = thread_.get_id();
}

void AMidiDeviceWatcher::Stop() {
  if (IsInHandler()) return;
  std::thread thread;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!thread_.joinable()) return;
    if (threadId_ == std::this_thread::get_id()) return;  // the thread cannot wait for itself
    stopRequested_ = true;
    // The thread is moved out under the lock and joined after it is released: Run needs mutex_ to
    // see stopRequested_ and leave, so joining while holding it would deadlock.
    thread = std::move(thread_);
  }
  wake_.notify_all();
  thread.join();
  const std::lock_guard<std::mutex> lock(mutex_);
  // Cleared after the join so that the id of a finished thread no longer blocks a later Stop.
  threadId_ = std::thread::id();
}

bool AMidiDeviceWatcher::IsRunning() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return thread_.joinable();
}

void AMidiDeviceWatcher::SetPeriod(std::chrono::milliseconds period) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    period_ = period;
  }
  wake_.notify_all();
}

void AMidiDeviceWatcher::ForgetCount() {
  const std::lock_guard<std::mutex> lock(mutex_);
  lastCount_.reset();
}

long AMidiDeviceWatcher::GetPollCount() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return polls_;
}

bool AMidiDeviceWatcher::Poll() {
  // The count is taken outside the lock, so a slow count does not hold up Start, Stop or
  // SetPeriod; without a counter every count is 0.
  const int count = counter_ ? counter_() : 0;
  Handler handler = nullptr;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    ++polls_;
    if (!lastCount_) {
      lastCount_ = count;
      return false;
    }
    if (*lastCount_ == count) return false;
    lastCount_ = count;
    // The handler is copied under the lock and called outside it, so the handler may call Start,
    // Stop or SetHandler, which all take mutex_.
    handler = handler_;
    inHandler_ = handler != nullptr;
    handlerThread_ = std::this_thread::get_id();
  }
  if (handler != nullptr) {
    try {
      // The handler is always called with code 0.
      handler(0);
    } catch (...) {
      // The watcher goes on counting whatever the handler met.
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    inHandler_ = false;
  }
  return true;
}

void AMidiDeviceWatcher::Run() {
  Platform::SetCurrentThreadName("AMidiDeviceWatcher");
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopRequested_) {
    const std::chrono::milliseconds period = period_;
    // True only when the predicate held before the period ran out; a new period restarts the wait,
    // so after a change from 1000 to 100 ms the next poll comes 100 ms after SetPeriod.
    if (wake_.wait_for(lock, period, [&] { return stopRequested_ || period_ != period; })) {
      if (stopRequested_) break;
      continue;  // a new period starts now
    }
    // Unlocked around Poll because Poll takes mutex_ itself and the handler it calls may call Stop
    // or Start.
    lock.unlock();
    Poll();
    ADeferredLog::Flush();
    lock.lock();
  }
  lock.unlock();
  // One last flush after the stop, so lines the real-time threads left since the last poll are
  // still written out.
  ADeferredLog::Flush();
}

namespace AMidiDeviceWatch {

AMidiDeviceWatcher& Instance() {
  // Never destroyed: the thread is stopped with PortMidi's termination, not at process exit.
  static AMidiDeviceWatcher* const watcher =
      new AMidiDeviceWatcher([] { return AMidiSystem::Backend().CountSystemDevices(); });
  return *watcher;
}

void SetDeviceChangeCallback(AMidiDeviceWatcher::Handler handler) { Instance().SetHandler(handler); }

void Start() { Instance().Start(); }

void Stop() { Instance().Stop(); }

}  // namespace AMidiDeviceWatch
