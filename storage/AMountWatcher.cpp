/*
 * Watches a mount-table source on its own thread and broadcasts the root of each removable volume
 * that appears or disappears. Start opens the source, takes one read of the table as the known
 * set, and then launches Run. Run blocks in WaitForChange, rereads the table on each change, and
 * lets Announce compare it with known_. Stop raises stop_, interrupts the wait, waits on ended_
 * for running_ to clear, and joins. running_ under stateLock_ is what the owner's thread shares
 * with the watcher thread.
 */
#include "storage/AMountWatcher.h"

#include <exception>
#include <sstream>

#include "core/ALog.h"
#include "core/AMessage.h"
#include "core/AMessageId.h"
#include "core/ANotificationCenter.h"
#include "platform/ThreadName.h"
#include "platform/Volumes.h"

namespace {

constexpr const char* kThreadName = "media watcher";

}  // namespace

void BroadcastStringMessage(int messageId, const std::string& text) {
  ANotificationCenter::Broadcast(messageId, new AStringMessage(text));
}

void BroadcastVolumeArrived(const std::string& root) { BroadcastStringMessage(kMessageVolumeArrived, root); }

void BroadcastVolumeRemoved(const std::string& root) { BroadcastStringMessage(kMessageVolumeRemoved, root); }

AMountWatcher::AMountWatcher()
    : AMountWatcher(Platform::MakeSystemMountTableSource(),
                    Platform::RemovableMediaFolders(Platform::UserName())) {}

AMountWatcher::AMountWatcher(std::unique_ptr<Platform::AMountTableSource> source,
                             std::vector<std::filesystem::path> mediaFolders)
    : source_(std::move(source)), mediaFolders_(std::move(mediaFolders)) {
  // When the source cannot be opened or read, no thread starts and IsRunning stays false.
  Start();
}

AMountWatcher::~AMountWatcher() { Stop(); }

void AMountWatcher::Start() {
  if (thread_.joinable()) {
    if (IsRunning()) return;
    // A joinable thread that no longer runs has ended after a Failed wait; it must be joined
    // before thread_ is assigned again, because assigning to a joinable std::thread calls
    // std::terminate.
    thread_.join();  // ended by itself (the table broke): start over
  }
  // Opened before the first read, so that no change between the two goes unseen.
  if (!source_ || !source_->Open()) {
    ALog::Err("The removable media watcher cannot watch the mount table; media that arrive are not mounted.");
    return;
  }
  Volumes current;
  if (!ReadVolumes(current)) {
    ALog::Err("The removable media watcher cannot read the mount table; media that arrive are not mounted.");
    return;
  }
  // Volumes present now become known without being announced.
  known_ = std::move(current);
  stop_ = false;
  {
    std::lock_guard lock(stateLock_);
    running_ = true;
  }
  thread_ = std::thread([this] { Run(); });
}

void AMountWatcher::Stop() {
  if (!thread_.joinable()) return;
  stop_ = true;
  source_->Interrupt();
  {
    std::unique_lock lock(stateLock_);
    // The time limit only decides whether to log; the join below waits without limit.
    if (!ended_.wait_for(lock, kStopTimeout, [this] { return !running_; }))
      ALog::Err("The removable media watcher is slow to stop; waiting for it.");
  }
  thread_.join();
}

bool AMountWatcher::IsRunning() const {
  std::lock_guard lock(stateLock_);
  return running_;
}

bool AMountWatcher::ReadVolumes(Volumes& volumes) {
  std::string table;
  if (!source_->Read(table)) return false;
  std::istringstream in(table);
  volumes.clear();
  for (const auto& volume : Platform::ParseRemovableVolumes(in, mediaFolders_))
    volumes[volume.root] = volume.mountId;
  return true;
}

void AMountWatcher::Run() {
  Platform::SetCurrentThreadName(kThreadName);
  while (!stop_) {
    const auto wait = source_->WaitForChange(Platform::AMountTableSource::kNoTimeout);
    // Interrupt wakes WaitForChange, so stop_ is checked again before the result is used.
    if (stop_) break;
    if (wait == Platform::AMountTableSource::Wait::Failed) {
      ALog::Err("The removable media watcher lost the mount table and stops.");
      break;
    }
    // Results other than Changed or Failed go back to waiting.
    if (wait != Platform::AMountTableSource::Wait::Changed) continue;
    Volumes now;
    // A failed read leaves known_ unchanged, so the next successful read still reports what was
    // missed.
    if (ReadVolumes(now)) Announce(now);
  }
  std::lock_guard lock(stateLock_);
  // Clearing running_ lets Stop's wait end and lets Start recognise a thread that ended by itself.
  running_ = false;
  ended_.notify_all();
}

// Removals first: a medium mounted again at the same place (a new mount id) leaves, then arrives.
void AMountWatcher::Announce(const Volumes& now) {
  const auto announce = [](void (*broadcast)(const std::string&), const std::filesystem::path& root) {
    try {
      broadcast(root.string());
    } catch (const std::exception& e) {
      // A listener failing must not end the watcher: later media are still announced.
      ALog::Err("Announcing the volume " + root.string() + " failed: " + e.what());
    }
  };
  for (const auto& [root, id] : known_) {
    const auto it = now.find(root);
    // Example: known {A:1, B:2} and now {B:2, C:3} announce A removed, then C arrived, and nothing
    // for B.
    if (it == now.end() || it->second != id) announce(&BroadcastVolumeRemoved, root);
  }
  for (const auto& [root, id] : now) {
    const auto it = known_.find(root);
    if (it == known_.end() || it->second != id) announce(&BroadcastVolumeArrived, root);
  }
  // known_ advances even when a broadcast threw, so that announcement is not repeated.
  known_ = now;
}
