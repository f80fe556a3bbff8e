// The removable-media watcher: notices memory cards and USB sticks being mounted and removed and
// announces each volume root, 2521 when it arrives and 2522 when it goes. The file manager
// listens to both and mounts or unmounts the packs on that volume (and the file lists follow).
//
// Design note
// - One thread of ours watches the mount table (Platform::AMountTableSource) and compares the
//   volumes below the user's media folders (/media/$USER, /run/media/$USER) with those it knows.
//   Volumes present when the watcher starts are taken as known and not announced (the file
//   manager's ScanDrives mounts them at start-up); after that every arrival is announced once and
//   every removal once, and an unchanged table announces nothing.
// - Announcements run synchronously on the watcher thread: the file manager mounts, and the file
//   lists rescan, there.
// - Life cycle: the owner (the main window; a headless run or a test) constructs it, which starts
//   the thread; Start starts it again after Stop. Stop, and the destructor, raise the stop flag and
//   interrupt the thread's wait, which has no time-out (nothing wakes the thread while the table
//   stands), and join the thread: the watcher is never destroyed while its thread runs.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/MountTable.h"

// Broadcasts the id with an AStringMessage holding the text; listeners run on the calling thread.
void BroadcastStringMessage(int messageId, const std::string& text);
// 2521 and 2522 with a volume root.
void BroadcastVolumeArrived(const std::string& root);
void BroadcastVolumeRemoved(const std::string& root);

class AMountWatcher {
 public:
  // How long Stop waits before it says that the thread is slow to end (it waits on regardless).
  static constexpr std::chrono::milliseconds kStopTimeout{2000};

  // Watches the system's mount table for volumes below the user's media folders.
  AMountWatcher();
  // Watches the given source for volumes below the given folders (tests feed tables this way).
  AMountWatcher(std::unique_ptr<Platform::AMountTableSource> source,
                std::vector<std::filesystem::path> mediaFolders);
  virtual ~AMountWatcher();
  AMountWatcher(const AMountWatcher&) = delete;
  AMountWatcher& operator=(const AMountWatcher&) = delete;

  // Takes the current table as known and starts the thread; nothing when it runs already. When the
  // table cannot be watched, logs it and starts nothing.
  void Start();
  // Stops the thread and waits for it to end.
  void Stop();
  bool IsRunning() const;

 private:
  using Volumes = std::map<std::filesystem::path, long>;  // root -> mount id

  bool ReadVolumes(Volumes& volumes);
  void Run();
  void Announce(const Volumes& now);

  std::unique_ptr<Platform::AMountTableSource> source_;
  const std::vector<std::filesystem::path> mediaFolders_;
  Volumes known_;  // the watcher thread's own once it runs
  std::thread thread_;
  std::atomic<bool> stop_{false};
  // Lets Stop wait a bounded time before it reports a thread slow to end.
  mutable std::mutex stateLock_;
  std::condition_variable ended_;
  bool running_ = false;
};
