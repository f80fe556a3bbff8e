// Background work on a short-lived thread that can be asked to stop and announces its end.
//
// Design note.
// - An owner makes an ATask<F> with the message id of its end, configures the functor
//   (GetFunctor), and calls Start. The thread, named "ATask", runs the functor with the task
//   unless a cancel came first, then broadcasts the message id with an ATaskMessage naming
//   the task. Listeners of that id run on the task's thread: they read the result through
//   the task and hand any GUI or firmware work over to those threads.
// - Cancel sets a flag the functor tests between its steps; a cancel before Start means
//   the work never runs (the end message still comes, so the owner can release the task).
// - The owner disposes of the task with Release, never with delete: from another thread it
//   cancels the work and waits for the thread before deleting; from a listener of the end
//   message (on the task's own thread) the task is deleted once its thread has finished
//   with it. Either way the thread never runs on freed memory.
#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

#include "core/ALog.h"
#include "core/AMessage.h"
#include "core/ANotificationCenter.h"
#include "platform/ThreadName.h"

class ACancelableTask {
 public:
  ACancelableTask(const ACancelableTask&) = delete;
  ACancelableTask& operator=(const ACancelableTask&) = delete;

  void Cancel() { fCancelled.store(true); }
  bool IsCancelled() const { return fCancelled.load(); }

 protected:
  ACancelableTask() = default;
  virtual ~ACancelableTask() = default;

 private:
  std::atomic<bool> fCancelled{false};
};

template <typename F>
class ATask : public ACancelableTask {
 public:
  static constexpr const char* kThreadName = "ATask";

  // The functor is default-constructed; the owner configures it before Start.
  explicit ATask(int messageId) : fMessageId(messageId) {}

  F& GetFunctor() { return fFunctor; }
  const F& GetFunctor() const { return fFunctor; }
  int GetMessageId() const { return fMessageId; }

  // Starts the thread; nothing while it runs.
  void Start() {
    if (fRunning.load()) return;
    if (fThread.joinable()) fThread.join();  // a finished earlier run
    fRunning.store(true);
    // Run waits for this lock, so the thread handle is in place before the body can use it.
    std::lock_guard<std::mutex> lock(fStartMutex);
    fThread = std::thread([this] { Run(); });
  }

  // True from Start until the end message has been delivered.
  bool IsRunning() const { return fRunning.load(); }

  // Ends the owner's use of the task (see the design note).
  void Release() {
    if (fBodyThread.load() == std::this_thread::get_id()) {
      fReleaseWhenDone.store(true);
      return;
    }
    Cancel();
    if (fThread.joinable()) fThread.join();
    delete this;
  }

 protected:
  ~ATask() override = default;

 private:
  void Run() {
    { std::lock_guard<std::mutex> lock(fStartMutex); }
    fBodyThread.store(std::this_thread::get_id());
    Platform::SetCurrentThreadName(kThreadName);
    if (!IsCancelled()) {
      try {
        fFunctor(static_cast<ACancelableTask*>(this));
      } catch (const std::exception& e) {
        ALog::Err(std::string("Task failed: ") + e.what());
      } catch (...) {
        ALog::Err("Task failed.");
      }
    }
    try {
      ANotificationCenter::Broadcast(fMessageId, new ATaskMessage(this));
    } catch (const std::exception& e) {
      ALog::Err(std::string("Task end not announced: ") + e.what());
    }
    fBodyThread.store(std::thread::id());
    fRunning.store(false);
    if (fReleaseWhenDone.load()) {
      // Released by a listener on this thread: nobody else will join it.
      fThread.detach();
      delete this;
    }
  }

  F fFunctor{};
  const int fMessageId;
  std::mutex fStartMutex;
  std::thread fThread;
  std::atomic<std::thread::id> fBodyThread{};
  std::atomic<bool> fRunning{false};
  std::atomic<bool> fReleaseWhenDone{false};
};
