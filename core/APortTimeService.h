// The 1 ms timer service: one timer thread that calls every registered client when its period has elapsed.
//
// Design note.
// - Life cycle: the firmware stores the one service during start-up (SetInstance) and
//   resets it during shut-down; Instance returns it or null. A deleter at process exit
//   removes a service that is still there. The timer runs while at least one client is
//   registered: the first AddClient starts it, the last RemoveClient stops it.
// - Threads: AddClient and RemoveClient come from any thread, the timer thread included
//   (a client may add, remove or delete itself or others inside OnTimer). OnTimer runs on
//   the timer thread at the highest priority the system grants, outside every lock of the
//   service; clients keep it short and never let it block on I/O.
// - Removal is serialised with the tick: once RemoveClient has returned on a thread other
//   than the timer thread, the client is not being called and will not be called again,
//   so its owner may delete it. A derived client whose OnTimer uses its own members must
//   therefore remove itself in its own destructor (the base's destructor runs too late).
// - The timer source is injectable: the program runs on PortTime; tests drive the ticks
//   and the clock by hand. Time stamps are the monotonic clock in double milliseconds.
// - Exceptions thrown by a client never leave the tick; the other clients are still called.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class APortTimeClient {
 public:
  // Removes the client from the service when there is one.
  virtual ~APortTimeClient();
  // Called on the timer thread each time the client's period has elapsed.
  virtual void OnTimer(double timeStampMs);
};

// What drives the service's ticks. Start and Stop are called under the service's start/stop
// lock only, never concurrently; Stop may be called on the timer thread itself.
class ATimerSource {
 public:
  // The timer's callback, PortTime's signature: its time stamp, then the user data.
  using Callback = void (*)(std::int32_t timeStampMs, void* userData);

  virtual ~ATimerSource() = default;
  // A PortTime error code: 0 on success.
  virtual int Start(int resolutionMs, Callback callback, void* userData) = 0;
  virtual void Stop() = 0;
  virtual bool IsStarted() const = 0;
  // The time stamp handed to the clients.
  virtual double NowMs() const = 0;
};

// The program's timer source: PortTime's 1 ms timer thread, time stamps from Platform::NowMs.
std::unique_ptr<ATimerSource> MakePortTimeSource();

class APortTimeService {
 public:
  static constexpr int kResolutionMs = 1;

  // PortTime's error codes, as the service reports them.
  static constexpr int kNoError = 0;
  static constexpr int kHostError = -10000;
  static constexpr int kAlreadyStarted = -9999;
  static constexpr int kAlreadyStopped = -9998;
  static constexpr int kInsufficientMemory = -9997;

  explicit APortTimeService(std::unique_ptr<ATimerSource> source = MakePortTimeSource());
  // Unregisters every client and stops the timer.
  ~APortTimeService();
  APortTimeService(const APortTimeService&) = delete;
  APortTimeService& operator=(const APortTimeService&) = delete;

  // The process-wide service, or null before start-up and after shut-down.
  static APortTimeService* Instance();
  // Holds the service (null for none) and deletes the one held before.
  static void SetInstance(std::unique_ptr<APortTimeService> service);

  // Registers the client, or gives a registered one a new period; its countdown starts
  // again, so the next call comes one period later. Starts the timer when it does not run;
  // when it cannot be started the client is not registered and AAllocationException tells
  // why ("<error text> Not enough resources").
  void AddClient(APortTimeClient* client, int periodMs);
  // Unregisters the client (nothing when it is not registered); stops the timer after the
  // last one. Waits for a call of that client that runs on the timer thread at that moment,
  // unless it is called from the timer thread itself.
  void RemoveClient(APortTimeClient* client);
  bool HasClient(APortTimeClient* client) const;
  // The clock the clients' time stamps come from, in milliseconds.
  double NowMs() const;

  // "Porttime host error", "Porttime already started", "Porttime already stopped",
  // "Porttime insufficient memory", else "Unknown porttime error.".
  static std::string ErrorText(int portTimeError);

  // The timer source's callback: raises the calling thread's priority on the first call,
  // then ticks with the source's time stamp. Ignores a null user data.
  static void TimerCallback(std::int32_t portTimeStampMs, void* userData);

  // One tick: every client whose countdown reaches 0 is called with the time stamp.
  void Tick(double timeStampMs);

 private:
  struct Entry {
    std::int32_t periodMs;
    std::int32_t countdown;
    // (Re)registered by a client call of the running tick: its countdown starts with the next
    // tick, so a client later in this tick's order is not counted down at once.
    bool startsNextTick = false;
  };

  bool OnTickThreadLocked() const;
  // Brings the timer in line with the table: running while clients are registered.
  void Reconcile();
  void ApplyRunState();

  std::unique_ptr<ATimerSource> fSource;

  // Guards the table and the record of the call in flight; never held while a client runs.
  mutable std::recursive_mutex fTableLock;
  std::condition_variable_any fCallEnded;
  std::map<APortTimeClient*, Entry> fTable;
  APortTimeClient* fCalling = nullptr;
  std::thread::id fTickThread;

  // Timer thread only: the clients of the current tick, storage kept from tick to tick.
  std::vector<APortTimeClient*> fSnapshot;
  std::atomic<bool> fPriorityRaised{false};

  // Serialises starting and stopping the source. The timer thread only ever tries it, so a
  // Stop that waits for the timer thread cannot deadlock with it; whoever holds it applies
  // the pending request.
  std::mutex fRunMutex;
  bool fStarted = false;
  std::atomic<bool> fRunStatePending{false};
};
