// The 1 ms timer service and its PortTime timer source.
#include "core/APortTimeService.h"

#include <porttime.h>

#include "core/AServiceHolder.h"
#include "core/ATamboroException.h"
#include "platform/MonotonicClock.h"
#include "platform/ThreadPriority.h"

static_assert(APortTimeService::kNoError == ptNoError);
static_assert(APortTimeService::kHostError == ptHostError);
static_assert(APortTimeService::kAlreadyStarted == ptAlreadyStarted);
static_assert(APortTimeService::kAlreadyStopped == ptAlreadyStopped);
static_assert(APortTimeService::kInsufficientMemory == ptInsufficientMemory);

namespace {

constinit AServiceHolder<APortTimeService> sInstance;

// Stops the timer at process exit when shut-down did not, before clients are torn down.
struct ExitDeleter {
  ~ExitDeleter() { sInstance.Reset(); }
} sExitDeleter;

class PortTimeSource final : public ATimerSource {
 public:
  int Start(int resolutionMs, Callback callback, void* userData) override {
    // PortMidi starts PortTime without a callback when an output is opened first, and a
    // second Pt_Start then succeeds without installing ours: restart it with ours.
    if (!fOurs && Pt_Started()) Pt_Stop();
    const PtError result = Pt_Start(resolutionMs, callback, userData);
    fOurs = result == ptNoError;
    return result;
  }
  void Stop() override {
    if (Pt_Started()) Pt_Stop();
    fOurs = false;
  }
  bool IsStarted() const override { return Pt_Started() != 0; }
  double NowMs() const override { return Platform::NowMs(); }

 private:
  bool fOurs = false;
};

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// PortTime never frees the 24-byte record each Pt_Start gives its timer thread, and PortMidi
// never frees the default device names it looks up at each initialisation. Every program that
// links the timer service (the MIDI input is one of its clients) gets this, so sanitizer runs of
// any test that starts the real timer or PortMidi are not failed by the libraries' leaks.
extern "C" const char* __lsan_default_suppressions() { return "leak:Pt_Start\nleak:find_default_device\n"; }
#endif

std::unique_ptr<ATimerSource> MakePortTimeSource() { return std::make_unique<PortTimeSource>(); }

APortTimeClient::~APortTimeClient() {
  if (APortTimeService* service = APortTimeService::Instance()) service->RemoveClient(this);
}

void APortTimeClient::OnTimer(double) {}

APortTimeService::APortTimeService(std::unique_ptr<ATimerSource> source) : fSource(std::move(source)) {}

APortTimeService::~APortTimeService() {
  {
    std::lock_guard<std::recursive_mutex> lock(fTableLock);
    fTable.clear();
  }
  std::lock_guard<std::mutex> run(fRunMutex);
  if (fSource && fSource->IsStarted()) fSource->Stop();
  fStarted = false;
}

APortTimeService* APortTimeService::Instance() { return sInstance.Get(); }

void APortTimeService::SetInstance(std::unique_ptr<APortTimeService> service) {
  sInstance.Store(std::move(service));
}

bool APortTimeService::OnTickThreadLocked() const { return fTickThread == std::this_thread::get_id(); }

void APortTimeService::AddClient(APortTimeClient* client, int periodMs) {
  if (!client) return;
  // A period below one tick would never count down to a call.
  const std::int32_t period = periodMs < 1 ? 1 : periodMs;
  {
    std::lock_guard<std::recursive_mutex> lock(fTableLock);
    fTable[client] = Entry{period, period, OnTickThreadLocked()};
  }
  try {
    Reconcile();
  } catch (...) {
    // Not left half-registered: the next registration tries to start the timer again.
    std::lock_guard<std::recursive_mutex> lock(fTableLock);
    fTable.erase(client);
    throw;
  }
}

void APortTimeService::RemoveClient(APortTimeClient* client) {
  bool stopNeeded = false;
  {
    std::unique_lock<std::recursive_mutex> lock(fTableLock);
    stopNeeded = fTable.erase(client) > 0 && fTable.empty();
    // A call of this client may be running on the timer thread; its owner may delete it as
    // soon as we return. On the timer thread itself that call is our caller.
    if (!OnTickThreadLocked()) fCallEnded.wait(lock, [&] { return fCalling != client; });
  }
  if (!stopNeeded) return;
  try {
    Reconcile();
  } catch (...) {
    // Stopping reports nothing; a start retried here failed again and the next
    // registration will say why.
  }
}

bool APortTimeService::HasClient(APortTimeClient* client) const {
  std::lock_guard<std::recursive_mutex> lock(fTableLock);
  return fTable.count(client) != 0;
}

void APortTimeService::Reconcile() {
  bool onTickThread;
  {
    std::lock_guard<std::recursive_mutex> lock(fTableLock);
    onTickThread = OnTickThreadLocked();
  }
  fRunStatePending.store(true);
  while (fRunStatePending.load()) {
    std::unique_lock<std::mutex> run(fRunMutex, std::defer_lock);
    if (onTickThread) {
      // The holder may be stopping the timer and waiting for this very thread; it will
      // see the pending request once it is done.
      if (!run.try_lock()) return;
    } else {
      run.lock();
    }
    fRunStatePending.store(false);
    ApplyRunState();
  }
}

void APortTimeService::ApplyRunState() {
  bool wanted;
  {
    std::lock_guard<std::recursive_mutex> lock(fTableLock);
    wanted = !fTable.empty();
  }
  if (wanted && !fStarted) {
    const int result = fSource->Start(kResolutionMs, &APortTimeService::TimerCallback, this);
    if (result != kNoError && result != kAlreadyStarted) throw AAllocationException(ErrorText(result));
    fStarted = true;
  } else if (!wanted && fStarted) {
    if (fSource->IsStarted()) fSource->Stop();
    fStarted = false;
  }
}

double APortTimeService::NowMs() const { return fSource->NowMs(); }

std::string APortTimeService::ErrorText(int portTimeError) {
  switch (portTimeError) {
    case kHostError:
      return "Porttime host error";
    case kAlreadyStarted:
      return "Porttime already started";
    case kAlreadyStopped:
      return "Porttime already stopped";
    case kInsufficientMemory:
      return "Porttime insufficient memory";
    default:
      return "Unknown porttime error.";
  }
}

void APortTimeService::TimerCallback(std::int32_t, void* userData) {
  if (!userData) return;
  auto* service = static_cast<APortTimeService*>(userData);
  if (!service->fPriorityRaised.exchange(true))
    Platform::SetCurrentThreadPriority(Platform::ThreadPriority::Highest);
  try {
    service->Tick(service->fSource->NowMs());
  } catch (...) {
    // Nothing may unwind into PortTime's thread.
  }
}

void APortTimeService::Tick(double timeStampMs) {
  {
    std::lock_guard<std::recursive_mutex> lock(fTableLock);
    fTickThread = std::this_thread::get_id();
    fSnapshot.clear();
    fSnapshot.reserve(fTable.size());
    for (const auto& [client, entry] : fTable) fSnapshot.push_back(client);
  }
  for (APortTimeClient* client : fSnapshot) {
    {
      std::lock_guard<std::recursive_mutex> lock(fTableLock);
      // Looked up again: an earlier client of this tick, or another thread, may have
      // removed it since the snapshot.
      auto it = fTable.find(client);
      if (it == fTable.end()) continue;
      if (it->second.startsNextTick) continue;
      if (--it->second.countdown != 0) continue;
      it->second.countdown = it->second.periodMs;
      fCalling = client;
    }
    try {
      client->OnTimer(timeStampMs);
    } catch (...) {
      // A failing client must not stop the others nor the timer thread.
    }
    {
      std::lock_guard<std::recursive_mutex> lock(fTableLock);
      fCalling = nullptr;
    }
    fCallEnded.notify_all();
  }
  std::lock_guard<std::recursive_mutex> lock(fTableLock);
  for (auto& [client, entry] : fTable) entry.startsNextTick = false;
  fTickThread = std::thread::id();
}
