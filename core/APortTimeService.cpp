// The 1 ms timer service and its PortTime timer source.
#include "core/APortTimeService.h"

#include <porttime.h>

#include <algorithm>

#include "core/AServiceHolder.h"
#include "core/ATamboroException.h"
#include "platform/MonotonicClock.h"
#include "platform/ThreadPriority.h"
#include "platform/WakeableSleep.h"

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

// The program's timer thread: runs the service's schedule, sleeping until the next tick a client is
// due at or until the schedule changes. PortTime's clock runs beside it, without a thread of its
// own, for the MIDI time stamps.
class SleepingTimerSource final : public ATimerSource {
 public:
  ~SleepingTimerSource() override {
    Stop();
    // A loop told to stop from inside its own tick finishes that tick on its own.
    while (fLoops.load() != 0) std::this_thread::yield();
  }

  void SetSchedule(ATimerSchedule* schedule) override { fSchedule = schedule; }

  int Start(int resolutionMs, Callback callback, void* userData) override {
    if (fThread.joinable()) return kAlreadyStartedCode;
    // PortMidi may have started PortTime's clock already (an output opened first): keep it.
    if (!Pt_Started()) {
      const PtError result = Pt_Start(resolutionMs, nullptr, nullptr);
      if (result != ptNoError && result != ptAlreadyStarted) return result;
    }
    fResolutionMs = resolutionMs < 1 ? 1 : resolutionMs;
    fCallback = callback;
    fUserData = userData;
    fLastTickMs.store(Platform::NowMs());
    fLoops.fetch_add(1);
    fRunning.store(true);
    fThread = std::thread(&SleepingTimerSource::Run, this, fGeneration.load());
    return ptNoError;
  }

  void Stop() override {
    if (!fThread.joinable()) return;
    fRunning.store(false);
    fGeneration.fetch_add(1);
    fSleep.Wake();
    if (fThread.get_id() == std::this_thread::get_id()) {
      // The last client left inside its own call: the loop ends after this tick.
      fThread.detach();
    } else {
      fThread.join();
    }
    if (Pt_Started()) Pt_Stop();
  }

  bool IsStarted() const override { return fThread.joinable(); }
  double NowMs() const override { return Platform::NowMs(); }
  void Wake() override { fSleep.Wake(); }
  std::int64_t TicksSinceLastRun() const override {
    if (!fRunning.load()) return 0;
    return static_cast<std::int64_t>((Platform::NowMs() - fLastTickMs.load()) / fResolutionMs);
  }

 private:
  static constexpr int kAlreadyStartedCode = ptAlreadyStarted;

  void Run(std::uint64_t generation) {
    Platform::SetCurrentThreadPriority(Platform::ThreadPriority::Highest);
    double lastTick = fLastTickMs.load();
    while (fGeneration.load() == generation) {
      const std::uint32_t token = fSleep.Token();
      const std::int64_t due = fSchedule ? fSchedule->TicksUntilDue() : 1;
      const double now = Platform::NowMs();
      const auto elapsed = static_cast<std::int64_t>((now - lastTick) / fResolutionMs);
      if (due == ATimerSchedule::kNoneDue) {
        fSleep.SleepFor(token, Platform::WakeableSleep::kForever);
        continue;
      }
      if (elapsed < due) {
        fSleep.SleepFor(token, lastTick + static_cast<double>(due * fResolutionMs) - now);
        continue;
      }
      lastTick += static_cast<double>(elapsed * fResolutionMs);
      fLastTickMs.store(lastTick);
      if (fSchedule)
        fSchedule->RunTicks(now, elapsed);
      else if (fCallback)
        for (std::int64_t i = 0; i < elapsed; ++i) fCallback(static_cast<std::int32_t>(now), fUserData);
    }
    fLoops.fetch_sub(1);
  }

  ATimerSchedule* fSchedule = nullptr;
  int fResolutionMs = 1;
  Callback fCallback = nullptr;
  void* fUserData = nullptr;
  std::thread fThread;
  // Each Stop ends the loop of the generation it started with.
  std::atomic<std::uint64_t> fGeneration{0};
  std::atomic<int> fLoops{0};
  std::atomic<bool> fRunning{false};
  std::atomic<double> fLastTickMs{0.0};
  Platform::WakeableSleep fSleep;
};

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// PortTime never frees the 24-byte record each Pt_Start gives its timer thread, and PortMidi
// never frees the default device names it looks up at each initialisation. Every program that
// links the timer service (the MIDI input is one of its clients) gets this, so sanitizer runs of
// any test that starts the real timer or PortMidi are not failed by the libraries' leaks.
extern "C" const char* __lsan_default_suppressions() { return "leak:Pt_Start\nleak:find_default_device\n"; }
#endif

std::unique_ptr<ATimerSource> MakePortTimeSource() { return std::make_unique<SleepingTimerSource>(); }

APortTimeClient::~APortTimeClient() {
  if (APortTimeService* service = APortTimeService::Instance()) service->RemoveClient(this);
}

void APortTimeClient::OnTimer(double) {}

APortTimeService::APortTimeService(std::unique_ptr<ATimerSource> source) : fSource(std::move(source)) {
  if (fSource) fSource->SetSchedule(this);
}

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
  // A period below one tick would never count down to a call.
  Register(client, periodMs < 1 ? 1 : periodMs);
}

void APortTimeService::AddClientOnRequest(APortTimeClient* client) { Register(client, kOnRequest); }

void APortTimeService::Register(APortTimeClient* client, std::int32_t period) {
  if (!client) return;
  {
    std::lock_guard<std::recursive_mutex> lock(fTableLock);
    client->callRequested_.store(false);
    // A sleeping source may be some ticks past the last one it ran: the period counts from now.
    fTable[client] = Entry{period, period + fSource->TicksSinceLastRun(), OnTickThreadLocked()};
  }
  try {
    Reconcile();
  } catch (...) {
    // Not left half-registered: the next registration tries to start the timer again.
    std::lock_guard<std::recursive_mutex> lock(fTableLock);
    fTable.erase(client);
    throw;
  }
  fSource->Wake();
}

void APortTimeService::RequestCall(APortTimeClient* client) {
  if (!client) return;
  // The client's flag first: a tick that sees the service's flag also sees the client's.
  client->callRequested_.store(true);
  fCallRequested.store(true);
  fSource->Wake();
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

std::int64_t APortTimeService::TicksUntilDue() const {
  if (fCallRequested.load()) return 1;
  std::lock_guard<std::recursive_mutex> lock(fTableLock);
  std::int64_t due = kNoneDue;
  for (const auto& [client, entry] : fTable) {
    if (entry.periodMs == kOnRequest) continue;
    due = std::min(due, std::max<std::int64_t>(1, entry.countdown + (entry.startsNextTick ? 1 : 0)));
  }
  return due;
}

void APortTimeService::RunTicks(double timeStampMs, std::int64_t ticks) {
  if (ticks < 1) return;
  // Taken before the snapshot: a request that comes later is served at the next tick.
  const bool requests = fCallRequested.exchange(false);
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
      Entry& entry = it->second;
      if (entry.startsNextTick) {
        // Its request waits for the next tick.
        if (entry.periodMs == kOnRequest && client->callRequested_.load()) fCallRequested.store(true);
        continue;
      }
      if (entry.periodMs == kOnRequest) {
        if (!requests || !client->callRequested_.exchange(false)) continue;
      } else {
        entry.countdown -= ticks;
        if (entry.countdown > 0) continue;
        entry.countdown = entry.periodMs;
      }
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
