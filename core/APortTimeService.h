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
// - The timer source is injectable: the program runs on a timer thread of its own that sleeps
//   until the next tick a client is due at, so a program with nothing to do is not woken a
//   thousand times a second; tests drive the ticks and the clock by hand. A client of period 1
//   is due at every tick and gets every one. Time stamps are the monotonic clock in double
//   milliseconds.
// - A client added with AddClientOnRequest has no period: it is called at the next tick after
//   each RequestCall (several requests before that tick make one call). RequestCall neither
//   locks nor allocates, so the audio thread may ask.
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

 private:
  friend class APortTimeService;
  std::atomic<bool> callRequested_{false};
};

// What a timer source that sleeps through idle ticks asks of the service (the service is one).
class ATimerSchedule {
 public:
  static constexpr std::int64_t kNoneDue = INT64_MAX;

  virtual ~ATimerSchedule() = default;
  // The ticks from the last one run until the next one at which a client is due (at least 1);
  // kNoneDue when no client is due until one asks or is added.
  virtual std::int64_t TicksUntilDue() const = 0;
  // Runs `ticks` ticks at once on the timer thread: the clients due at any of them are called
  // once, with the time stamp.
  virtual void RunTicks(double timeStampMs, std::int64_t ticks) = 0;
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

  // A source that can sleep through ticks no client needs runs the schedule instead of calling
  // the callback every tick. The service hands itself over before the first Start; a source
  // that keeps the default ticks every millisecond through the callback.
  virtual void SetSchedule(ATimerSchedule*) {}
  // The schedule changed (a client was added or asked for a call): a sleeping source looks
  // again. Any thread, the audio thread included: never blocks.
  virtual void Wake() {}
  // The whole ticks since the last one the source ran: a source that sleeps counts the ticks a
  // client added now must wait on top of its period.
  virtual std::int64_t TicksSinceLastRun() const { return 0; }
};

// The program's timer source: a timer thread that sleeps until the next tick a client is due at
// (PortTime's clock runs beside it for the MIDI time stamps); time stamps from Platform::NowMs.
std::unique_ptr<ATimerSource> MakePortTimeSource();

class APortTimeService : public ATimerSchedule {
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
  ~APortTimeService() override;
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
  // Registers the client to be called only at the next tick after each RequestCall; starts the
  // timer as AddClient does. Registering again forgets a request not yet served.
  void AddClientOnRequest(APortTimeClient* client);
  // Asks for one call of a client added with AddClientOnRequest at the next tick. Any thread;
  // never locks nor allocates. The caller keeps the client registered meanwhile.
  void RequestCall(APortTimeClient* client);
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
  void Tick(double timeStampMs) { RunTicks(timeStampMs, 1); }

  // ATimerSchedule.
  std::int64_t TicksUntilDue() const override;
  void RunTicks(double timeStampMs, std::int64_t ticks) override;

 private:
  static constexpr std::int32_t kOnRequest = 0;

  struct Entry {
    std::int32_t periodMs;  // kOnRequest: called after RequestCall only
    std::int64_t countdown;
    // (Re)registered by a client call of the running tick: its countdown starts with the next
    // tick, so a client later in this tick's order is not counted down at once.
    bool startsNextTick = false;
  };

  bool OnTickThreadLocked() const;
  void Register(APortTimeClient* client, std::int32_t period);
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
  // Some client asked for a call since the last tick began.
  std::atomic<bool> fCallRequested{false};

  // Serialises starting and stopping the source. The timer thread only ever tries it, so a
  // Stop that waits for the timer thread cannot deadlock with it; whoever holds it applies
  // the pending request.
  std::mutex fRunMutex;
  bool fStarted = false;
  std::atomic<bool> fRunStatePending{false};
};
