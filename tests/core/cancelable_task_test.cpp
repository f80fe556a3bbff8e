// Facts about cancelable background tasks: their end message, cancelling, and releasing them safely.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/ACancelableTask.h"
#include "core/AMessageId.h"
#include "core/ANotificationCenter.h"
#include "support/TestSupport.h"

namespace {

// The work of the tests' tasks: whatever the test puts in, and a record of what happened.
struct Work {
  // Runs on the task's thread after the thread name is recorded and before the cancel flag is
  // read; tests use it to block until cancelled or to throw.
  std::function<void(ACancelableTask*)> body;
  // Atomics because the task's thread writes these flags while the test thread polls them.
  std::atomic<bool> ran{false};
  std::atomic<bool> sawCancel{false};
  // A plain string, so the test reads it only after the end message has arrived.
  std::string threadName;
  // Null means nothing is counted; otherwise the destructor bumps it, so a test can see when the
  // task and its functor are gone.
  std::atomic<int>* destroyed = nullptr;

  Work() = default;
  ~Work() {
    if (destroyed) ++*destroyed;
  }
  // Called with the running task: marks the run, records the thread name, runs the body, then
  // samples the cancel flag once the body returns; if the body throws, sawCancel keeps its old
  // value.
  void operator()(ACancelableTask* task) {
    ran = true;
    // Zeroed so the name ends with a terminator whatever the call writes.
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    threadName = name;
    if (body) body(task);
    sawCancel = task->IsCancelled();
  }
};

using WorkTask = ATask<Work>;

// An owner listening for one message id; optionally releases the task where it hears it.
class TaskOwner : public AListener {
 public:
  // Registers at once; the destructor removes it from every id, so no message reaches an owner
  // that is gone.
  explicit TaskOwner(int id, bool releaseOnEnd = false) : fId(id), fReleaseOnEnd(releaseOnEnd) {
    ANotificationCenter::AddListener(id, this);
  }
  ~TaskOwner() override { ANotificationCenter::RemoveListenerEverywhere(this); }
  // May run on the task's thread, so the end list is only touched under the mutex.
  void HandleMessage(const ANotification& notification) override {
    auto* task = notification.envelope.GetMessageAs<ATaskMessage>().GetTask();
    {
      std::lock_guard<std::mutex> lock(fMutex);
      ended.push_back(task);
    }
    // The cast holds because every task announced under these owners' ids is a WorkTask.
    if (fReleaseOnEnd) static_cast<WorkTask*>(task)->Release();
  }
  // Returns a copy taken under the lock, so callers compare it without holding the mutex.
  std::vector<ACancelableTask*> Ended() {
    std::lock_guard<std::mutex> lock(fMutex);
    return ended;
  }

 private:
  int fId;
  bool fReleaseOnEnd;
  std::mutex fMutex;
  std::vector<ACancelableTask*> ended;
};

TEST(CancelableTask, AFinishedTaskAnnouncesItselfUnderItsOwnMessageIdOnly) {
  TaskOwner exportOwner(kMessageExportTaskFinished);
  TaskOwner autochopOwner(kMessageAutochopFinished);
  auto* task = new WorkTask(kMessageExportTaskFinished);
  task->Start();
  ASSERT_TRUE(TestSupport::WaitFor([&] { return !exportOwner.Ended().empty(); }));
  EXPECT_EQ(exportOwner.Ended(), std::vector<ACancelableTask*>{task});
  EXPECT_TRUE(autochopOwner.Ended().empty());
  EXPECT_TRUE(task->GetFunctor().ran);
  EXPECT_FALSE(task->GetFunctor().sawCancel);
  EXPECT_EQ(task->GetFunctor().threadName, "ATask");
  task->Release();
}

TEST(CancelableTask, ACancelBeforeTheStartKeepsTheWorkFromRunning) {
  TaskOwner owner(kMessageAutochopFinished);
  auto* task = new WorkTask(kMessageAutochopFinished);
  // Cancelling before Start: the test expects the end message all the same, with the work never
  // run.
  task->Cancel();
  task->Start();
  ASSERT_TRUE(TestSupport::WaitFor([&] { return !owner.Ended().empty(); }))
      << "the end is announced all the same";
  EXPECT_FALSE(task->GetFunctor().ran);
  EXPECT_TRUE(task->IsCancelled());
  task->Release();
}

TEST(CancelableTask, AWorkingTaskStopsWhenCancelled) {
  TaskOwner owner(kMessageAutochopFinished);
  auto* task = new WorkTask(kMessageAutochopFinished);
  std::atomic<bool> started{false};
  task->GetFunctor().body = [&](ACancelableTask* self) {
    started = true;
    // Blocks until Cancel sets the flag, or until WaitFor gives up.
    TestSupport::WaitFor([&] { return self->IsCancelled(); });  // the work's steps test the flag
  };
  task->Start();
  ASSERT_TRUE(TestSupport::WaitFor([&] { return started.load(); }));
  EXPECT_TRUE(task->IsRunning());
  task->Cancel();
  ASSERT_TRUE(TestSupport::WaitFor([&] { return !owner.Ended().empty(); }));
  EXPECT_TRUE(task->GetFunctor().sawCancel);
  task->Release();
}

// The owner calls Release inside HandleMessage, so the task is destroyed from its own thread while
// it is announcing its end.
TEST(CancelableTask, AListenerMayReleaseTheTaskOnTheTasksOwnThread) {
  std::atomic<int> destroyed{0};
  TaskOwner owner(kMessageExportTaskFinished, /*releaseOnEnd=*/true);
  auto* task = new WorkTask(kMessageExportTaskFinished);
  task->GetFunctor().destroyed = &destroyed;
  task->Start();
  // The sanitizer run shows the thread never touches the task after it is gone.
  ASSERT_TRUE(TestSupport::WaitFor([&] { return destroyed.load() == 1; }));
  EXPECT_EQ(owner.Ended().size(), 1u);
}

TEST(CancelableTask, ReleasingARunningTaskFromElsewhereCancelsAndWaitsForIt) {
  std::atomic<int> destroyed{0};
  std::atomic<bool> started{false};
  TaskOwner owner(kMessageAutochopFinished);
  auto* task = new WorkTask(kMessageAutochopFinished);
  task->GetFunctor().destroyed = &destroyed;
  task->GetFunctor().body = [&](ACancelableTask* self) {
    started = true;
    TestSupport::WaitFor([&] { return self->IsCancelled(); });
  };
  task->Start();
  ASSERT_TRUE(TestSupport::WaitFor([&] { return started.load(); }));
  // Released from the test thread while the body still waits: the checks below expect Release to
  // cancel, wait for the thread and destroy the task before it returns.
  task->Release();
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(owner.Ended().size(), 1u) << "the end message came before the task went";
}

TEST(CancelableTask, FailingWorkStillAnnouncesItsEnd) {
  TaskOwner owner(kMessageExportTaskFinished);
  auto* task = new WorkTask(kMessageExportTaskFinished);
  // The body throws; the test expects the end message anyway.
  task->GetFunctor().body = [](ACancelableTask*) { throw std::runtime_error("disk full"); };
  task->Start();
  ASSERT_TRUE(TestSupport::WaitFor([&] { return !owner.Ended().empty(); }));
  task->Release();
}

}  // namespace
