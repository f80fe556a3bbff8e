// The MIDI system: the backend in use, PortMidi's initialisation beside the device watcher, and
// the shared/exclusive lock around every use of PortMidi.
#include "core/AMidiSystem.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <utility>

#include "core/AMidiDeviceWatcher.h"

namespace AMidiSystem {
namespace {

// Never destroyed: a thread may still ask for the backend while the process exits.
std::atomic<AMidiBackend*>& BackendSlot() {
  static std::atomic<AMidiBackend*>* const slot = new std::atomic<AMidiBackend*>(nullptr);
  return *slot;
}

AMidiBackend& PortMidi() {
  static AMidiBackend* const backend = MakePortMidiBackend().release();
  return *backend;
}

// The lock word: the number of shared holders, and a bit while a device change waits for them or
// runs. Real-time threads only ever try it; the waits use the word's own wait and notify.
constexpr std::uint32_t kExclusive = 0x80000000u;
constinit std::atomic<std::uint32_t> gState{0};
// One device change at a time.
constinit std::mutex gExclusiveMutex;

// PortMidi's users: the first initialises it, the last terminates it.
constinit std::mutex gLifeMutex;
int gUsers = 0;

// This thread's access: shared scopes open, and whether it holds the exclusive access.
thread_local int t_sharedDepth = 0;
thread_local bool t_exclusive = false;

bool TryShared() {
  std::uint32_t state = gState.load(std::memory_order_relaxed);
  do {
    if ((state & kExclusive) != 0) return false;
  } while (
      !gState.compare_exchange_weak(state, state + 1, std::memory_order_acquire, std::memory_order_relaxed));
  return true;
}

void WaitShared() {
  while (!TryShared()) {
    const std::uint32_t state = gState.load(std::memory_order_relaxed);
    if ((state & kExclusive) != 0) gState.wait(state, std::memory_order_relaxed);
  }
}

void ReleaseShared() {
  const std::uint32_t state = gState.fetch_sub(1, std::memory_order_release) - 1;
  // The last reader out wakes a device change that waits for the readers.
  if (state == kExclusive) gState.notify_all();
}

}  // namespace

AMidiBackend& Backend() {
  AMidiBackend* installed = BackendSlot().load(std::memory_order_acquire);
  return installed != nullptr ? *installed : PortMidi();
}

void SetBackendForTesting(std::unique_ptr<AMidiBackend> backend) {
  delete BackendSlot().exchange(backend.release(), std::memory_order_acq_rel);
}

PmError Initialize() {
  const std::lock_guard<std::mutex> lock(gLifeMutex);
  if (gUsers++ > 0) return pmNoError;
  PmError result;
  {
    const ExclusiveAccess exclusive;
    result = Backend().Initialize();
  }
  AMidiDeviceWatch::Start();
  return result;
}

PmError Terminate() {
  const std::lock_guard<std::mutex> lock(gLifeMutex);
  if (gUsers == 0 || --gUsers > 0) return pmNoError;
  // The watcher's handler may be waiting for exclusive access: it ends before the access is taken.
  AMidiDeviceWatch::Stop();
  const ExclusiveAccess exclusive;
  return Backend().Terminate();
}

PmError Reinitialize() {
  Backend().Terminate();
  return Backend().Initialize();
}

PmTimestamp Time() { return Backend().Time(); }

std::vector<AMidiDeviceInfo> ListDevices(bool inputs) {
  AMidiBackend& backend = Backend();
  std::vector<AMidiDeviceInfo> list;
  const int count = backend.CountDevices();
  for (PmDeviceID id = 0; id < count; ++id) {
    const PmDeviceInfo* info = backend.GetDeviceInfo(id);
    if (info == nullptr || (inputs ? info->input : info->output) == 0) continue;
    AMidiDeviceInfo copy;
    copy.id = id;
    copy.interf = info->interf != nullptr ? info->interf : "";
    copy.name = info->name != nullptr ? info->name : "";
    copy.input = info->input != 0;
    copy.output = info->output != 0;
    list.push_back(copy);
  }
  return list;
}

PmDeviceID FindDevice(const std::string& name, bool input) {
  AMidiBackend& backend = Backend();
  const int count = backend.CountDevices();
  for (PmDeviceID id = 0; id < count; ++id) {
    const PmDeviceInfo* info = backend.GetDeviceInfo(id);
    if (info != nullptr && (input ? info->input : info->output) != 0 && info->name != nullptr &&
        name == info->name)
      return id;
  }
  return pmNoDevice;
}

Access::Access(Mode mode) {
  if (t_exclusive || t_sharedDepth > 0) {
    granted_ = true;
    ++t_sharedDepth;
    counted_ = true;
    return;
  }
  if (mode == kTry) {
    granted_ = TryShared();
  } else {
    WaitShared();
    granted_ = true;
  }
  if (granted_) {
    ++t_sharedDepth;
    counted_ = true;
  }
}

Access::~Access() {
  if (!counted_) return;
  if (--t_sharedDepth == 0 && !t_exclusive) ReleaseShared();
}

ExclusiveAccess::ExclusiveAccess() {
  gExclusiveMutex.lock();
  gState.fetch_or(kExclusive, std::memory_order_acquire);
  for (;;) {
    const std::uint32_t state = gState.load(std::memory_order_acquire);
    if (state == kExclusive) break;
    gState.wait(state, std::memory_order_acquire);
  }
  t_exclusive = true;
}

ExclusiveAccess::~ExclusiveAccess() {
  t_exclusive = false;
  gState.fetch_and(~kExclusive, std::memory_order_release);
  gState.notify_all();
  gExclusiveMutex.unlock();
}

}  // namespace AMidiSystem
