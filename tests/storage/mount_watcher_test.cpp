// Facts about the removable-media watcher: what it announces for the tables it is fed, packs on
// arriving volumes reaching the file lists, the system's mount table, and mounts on the watcher
// thread while other threads step views.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "storage/AFileList.h"
#include "storage/AMountWatcher.h"
#include "tests/storage/StorageFixture.h"

using StorageTesting::StorageTest;
using ::testing::ElementsAre;
using TestSupport::WaitFor;
using TestSupport::WriteFile;
using Range = AFileListView::Range;
namespace fs = std::filesystem;

namespace {

// Mount tables handed to the watcher one by one, each read once.
class FedMountTable : public Platform::AMountTableSource {
 public:
  // State shared by the test thread, which queues tables, and the watcher thread, which waits and
  // reads, always touched under the mutex; current is what Read returns while nothing is queued,
  // and interrupted is set by Interrupt and cleared by the wait it ends.
  struct Feed {
    std::mutex mutex;
    std::condition_variable fed;
    std::string current;
    std::deque<std::string> queued;
    bool interrupted = false;
    int waits = 0;  // the watcher's waits for a change
  };

  explicit FedMountTable(std::shared_ptr<Feed> feed) : feed_(std::move(feed)) {}

  bool Open() override { return true; }
  Wait WaitForChange(std::chrono::milliseconds timeout) override {
    std::unique_lock lock(feed_->mutex);
    ++feed_->waits;
    const auto ends = [&] { return !feed_->queued.empty() || feed_->interrupted; };
    // A negative timeout waits with no limit; otherwise a wait that ends with no queued table and
    // no interrupt reports a timeout.
    if (timeout < std::chrono::milliseconds::zero())
      feed_->fed.wait(lock, ends);
    else if (!feed_->fed.wait_for(lock, timeout, ends))
      return Wait::TimedOut;
    // A queued table is reported before an interrupt, and the flag then stays set, so the next
    // wait returns Interrupted at once.
    if (!feed_->queued.empty()) return Wait::Changed;
    feed_->interrupted = false;
    return Wait::Interrupted;
  }
  void Interrupt() override {
    {
      // Setting the flag under the mutex before notifying keeps a waiter from checking the
      // predicate, missing the flag and sleeping through the notification.
      std::lock_guard lock(feed_->mutex);
      feed_->interrupted = true;
    }
    feed_->fed.notify_all();
  }
  // Each Read takes at most one queued table, so two queued tables need two reads; with none
  // queued it returns the last table again.
  bool Read(std::string& table) override {
    std::lock_guard lock(feed_->mutex);
    if (!feed_->queued.empty()) {
      feed_->current = feed_->queued.front();
      feed_->queued.pop_front();
    }
    table = feed_->current;
    return true;
  }

 private:
  std::shared_ptr<Feed> feed_;
};

// A mountinfo line for a volume mounted at the path.
std::string MountLine(int id, const fs::path& mountPoint) {
  // Fields follow the mountinfo layout, and only the mount id and mount point vary, so the same
  // path under a new id reads as a new mount.
  return std::to_string(id) + " 22 8:17 / " + mountPoint.string() +
         " rw,nosuid shared:2 - vfat /dev/sdb1 rw\n";
}

const std::string kSystemLines = "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n";

// Records 2521 and 2522 as "+root" and "-root".
class VolumeRecorder : public AListener {
 public:
  VolumeRecorder() {
    ANotificationCenter::AddListener(kMessageVolumeArrived, this);
    ANotificationCenter::AddListener(kMessageVolumeRemoved, this);
  }
  ~VolumeRecorder() override { ANotificationCenter::RemoveListenerEverywhere(this); }
  void HandleMessage(const ANotification& n) override {
    std::lock_guard lock(mutex_);
    // The message text is the volume's mount path, prefixed with + for an arrival and - for a
    // removal.
    events_.push_back((n.messageId == kMessageVolumeArrived ? "+" : "-") +
                      n.envelope.GetMessageAs<AStringMessage>().GetText());
  }
  std::vector<std::string> Events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  bool WaitForCount(std::size_t count) const {
    return WaitFor([&] { return Events().size() >= count; });
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> events_;
};

}  // namespace

class MountWatcher : public StorageTest {
 protected:
  fs::path Media() const { return Temp() / "media/alice"; }

  // A watcher on fed tables; the first table is the one it starts from.
  std::unique_ptr<AMountWatcher> StartWatcher(const std::string& initialTable) {
    // Set before the watcher exists, so no lock is needed and its first Read returns this table as
    // the starting state.
    feed_->current = initialTable;
    return std::make_unique<AMountWatcher>(std::make_unique<FedMountTable>(feed_),
                                           std::vector<fs::path>{Media(), Temp() / "run/media/alice"});
  }
  // Queued tables are read one per change, in the order fed.
  void Feed(const std::string& table) {
    {
      std::lock_guard lock(feed_->mutex);
      feed_->queued.push_back(table);
    }
    feed_->fed.notify_all();
  }

  std::shared_ptr<FedMountTable::Feed> feed_ = std::make_shared<FedMountTable::Feed>();
};

TEST_F(MountWatcher, AnnouncesEachArrivalAndRemovalOnceAndNothingForAnUnchangedTable) {
  const std::string old = (Media() / "OLD").string();
  const std::string stick = (Media() / "STICK").string();
  const std::string a = (Media() / "A").string();
  const std::string card = (Temp() / "run/media/alice/CARD").string();
  // OLD is mounted at start and THEIRS lies under another user's media folder, so neither is ever
  // announced.
  const std::string base = kSystemLines + MountLine(30, old) + MountLine(31, Temp() / "media/bob/THEIRS");
  VolumeRecorder recorder;
  const auto watcher = StartWatcher(base);
  ASSERT_TRUE(watcher->IsRunning());

  // STICK arrives (+); the same table adds nothing; base alone removes STICK (-); CARD and A
  // arrive, expected as A then CARD; A under mount id 43 is a removal and an arrival: six events.
  Feed(base + MountLine(40, stick));
  Feed(base + MountLine(40, stick));  // the same table again
  Feed(base);
  Feed(base + MountLine(41, card) + MountLine(42, a));
  Feed(base + MountLine(41, card) + MountLine(43, a));  // A mounted again: a new mount id
  ASSERT_TRUE(recorder.WaitForCount(6));
  watcher->Stop();
  EXPECT_THAT(recorder.Events(), ElementsAre("+" + stick, "-" + stick, "+" + a, "+" + card, "-" + a, "+" + a))
      << "volumes present at start and others' media are never announced";
  EXPECT_FALSE(watcher->IsRunning());
}

TEST_F(MountWatcher, WaitsForAChangeWithoutLookingInBetweenAndStopsAtOnce) {
  const std::string stick = (Media() / "STICK").string();
  VolumeRecorder recorder;
  const auto watcher = StartWatcher(kSystemLines);
  const auto waits = [&] {
    std::lock_guard lock(feed_->mutex);
    return feed_->waits;
  };
  // The first wait starts after the starting table is read; no second wait within 600 ms shows the
  // watcher does not come back from its wait on a short timeout while the table stands.
  ASSERT_TRUE(WaitFor([&] { return waits() == 1; }));
  EXPECT_FALSE(WaitFor([&] { return waits() > 1; }, std::chrono::milliseconds(600)))
      << "a table that stands wakes nobody";
  Feed(kSystemLines + MountLine(40, stick));
  ASSERT_TRUE(recorder.WaitForCount(1));
  ASSERT_TRUE(WaitFor([&] { return waits() == 2; })) << "one wait per change";
  watcher->Stop();  // returns once the thread ended: the stop ends its wait
  EXPECT_FALSE(watcher->IsRunning());
  EXPECT_EQ(waits(), 2);
  EXPECT_THAT(recorder.Events(), ElementsAre("+" + stick));
}

TEST_F(MountWatcher, APackOnAnArrivingVolumeJoinsThePatternListAndLeavesWithIt) {
  AHardwareFileManager& manager = StartManager();
  const fs::path stick = Media() / "STICK";
  // Beats is a pack nested inside the STICK pack; one pattern in each makes two files once the
  // volume is mounted.
  MakePack(stick, "stick-id", "Stick");
  MakePack(stick / "Beats", "beats-id", "Beats");
  WriteFile(stick / "patterns/Groove.qdpt", "x");
  WriteFile(stick / "Beats/patterns/Funk/Break.qdpt", "x");
  const auto patterns = manager.GetPatternList();
  ASSERT_EQ(patterns->GetCount(Range::WholeView), 0);

  const auto watcher = StartWatcher(kSystemLines);
  Feed(kSystemLines + MountLine(40, stick));
  ASSERT_TRUE(WaitFor([&] { return patterns->GetCount(Range::WholeView) == 2; }));
  EXPECT_TRUE(patterns->SelectFile(
      AHardwareFile("patterns\\Funk\\Break.qdpt", manager.FindFilesystemById("beats-id"))));
  EXPECT_EQ(manager.GetMountRoot(manager.FindFilesystemById("stick-id")), stick.string());

  Feed(kSystemLines);
  ASSERT_TRUE(WaitFor([&] { return patterns->GetCount(Range::WholeView) == 0; }));
  EXPECT_FALSE(manager.IsMounted(AFilesystem("stick-id", "Stick", std::string())));
  EXPECT_FALSE(manager.IsMounted(AFilesystem("beats-id", "Beats", std::string())));
}

TEST_F(MountWatcher, TheSystemMountTableStartsAndStopsWithinTwoSeconds) {
  AMountWatcher watcher;
  EXPECT_TRUE(watcher.IsRunning());
  const auto start = std::chrono::steady_clock::now();
  watcher.Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - start, AMountWatcher::kStopTimeout);
  EXPECT_FALSE(watcher.IsRunning());
  watcher.Start();
  EXPECT_TRUE(watcher.IsRunning()) << "it starts again";
}

TEST_F(MountWatcher, ATableThatCannotBeWatchedStartsNoThread) {
  // A table source for a path that does not exist cannot be watched, so the watcher starts no
  // thread.
  AMountWatcher watcher(Platform::MakeSystemMountTableSource((Temp() / "missing").string()), {Media()});
  EXPECT_FALSE(watcher.IsRunning());
}

TEST_F(MountWatcher, MountsOnTheWatcherThreadWhileAnotherThreadStepsViews) {
  AHardwareFileManager& manager = StartManager();
  const fs::path stick = Media() / "STICK";
  MakePack(stick, "stick-id", "Stick");
  for (const char* file : {"patterns/A.qdpt", "patterns/House/B.qdpt", "patterns/Techno/C.qdpt",
                           "samples/Kick.wav", "samples/Drums/Snare.wav"})
    WriteFile(stick / file, "x");
  const auto patterns = manager.GetPatternList();
  const auto samples = manager.GetSampleList();
  VolumeRecorder recorder;
  const auto watcher = StartWatcher(kSystemLines);

  std::atomic<bool> done{false};
  std::atomic<int> steps{0};
  // Steps both views and resets the sample filter over and over while packs are mounted and
  // removed on the watcher thread.
  std::thread stepper([&] {
    while (!done) {
      patterns->Next(Range::WholeView, 1);
      patterns->NextGroup(1);
      patterns->GetGroupCount();
      (void)patterns->GetCurrentFile();
      samples->SetFilesystemFilter(manager.FindFilesystemById("stick-id"));
      samples->Next(Range::Group, 1);
      (void)samples->GetFiles(0, 3);
      samples->Reset();
      ++steps;
    }
  });

  constexpr int kRounds = 20;
  for (int i = 0; i < kRounds; ++i) {
    // Each round queues a mount with a fresh id and then an empty table, giving one arrival and
    // one removal per round.
    Feed(kSystemLines + MountLine(100 + i, stick));
    Feed(kSystemLines);
  }
  // Announcements are made in order, each after the one before has been handled.
  const fs::path last = Media() / "LAST";
  // LAST comes after every round, so its arrival as the 41st event shows all rounds were handled,
  // in order.
  Feed(kSystemLines + MountLine(99, last));
  // done is set only after the wait so the stepper runs throughout; the result is asserted after
  // join, since an ASSERT returning with the thread still joinable would end the process through
  // std::terminate.
  const bool finished = recorder.WaitForCount(2 * kRounds + 1);
  EXPECT_TRUE(WaitFor([&] { return steps > 0; }));
  done = true;
  stepper.join();
  ASSERT_TRUE(finished);
  const auto events = recorder.Events();
  for (int i = 0; i < kRounds; ++i) {
    EXPECT_EQ(events[2 * i], "+" + stick.string());
    EXPECT_EQ(events[2 * i + 1], "-" + stick.string());
  }
  EXPECT_EQ(events.back(), "+" + last.string());
  EXPECT_EQ(patterns->GetCount(Range::WholeView), 0);
  EXPECT_FALSE(manager.IsMounted(AFilesystem("stick-id", "Stick", std::string())));
}
