// Facts about the 1 ms timer service: periods, start and stop, and clients coming and going during ticks.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/APortTimeService.h"
#include "core/ATamboroException.h"
#include "support/TestSupport.h"

namespace {

// A timer source the test ticks by hand, with a clock it sets.
class FakeTimerSource : public ATimerSource {
 public:
  // The fixture and the source share this through a shared_ptr, so the test can read and steer the
  // source after the service takes ownership of it. Tick uses the saved callback and userData to
  // stand in for the timer thread.
  struct Record {
    std::atomic<int> starts{0};
    std::atomic<int> stops{0};
    std::atomic<bool> started{false};
    std::atomic<int> nextStartResult{APortTimeService::kNoError};
    std::atomic<double> now{0.0};
    Callback callback = nullptr;
    void* userData = nullptr;
  };

  explicit FakeTimerSource(std::shared_ptr<Record> record) : fRecord(std::move(record)) {}

  // Counts every attempt to start, including failed ones. An injected error is returned without
  // saving the callback or marking the source started.
  int Start(int resolutionMs, Callback callback, void* userData) override {
    EXPECT_EQ(resolutionMs, 1);
    ++fRecord->starts;
    // exchange resets the injected result, so only the next Start fails and a retry succeeds.
    const int result = fRecord->nextStartResult.exchange(APortTimeService::kNoError);
    if (result != APortTimeService::kNoError) return result;
    fRecord->callback = callback;
    fRecord->userData = userData;
    fRecord->started = true;
    return result;
  }
  void Stop() override {
    ++fRecord->stops;
    fRecord->started = false;
  }
  bool IsStarted() const override { return fRecord->started; }
  double NowMs() const override { return fRecord->now; }

 private:
  std::shared_ptr<Record> fRecord;
};

// A client that counts its calls and runs an optional action inside them.
class CountingClient : public APortTimeClient {
 public:
  // Leaves the service before dying so the service is never left calling a destroyed client. When
  // no service exists, for example after SetInstance(nullptr), there is nothing to do.
  ~CountingClient() override {
    if (auto* service = APortTimeService::Instance()) service->RemoveClient(this);
  }
  // calls and lastStamp are updated before the action runs, so an action that reads them sees the
  // current call already counted.
  void OnTimer(double timeStampMs) override {
    ++calls;
    lastStamp = timeStampMs;
    if (action) action(*this);
  }
  std::atomic<int> calls{0};
  std::atomic<double> lastStamp{-1.0};
  std::function<void(CountingClient&)> action;
};

// Each test gets a fresh service that owns a FakeTimerSource sharing record. TearDown destroys it
// through SetInstance(nullptr).
class TimerService : public ::testing::Test {
 protected:
  void SetUp() override {
    APortTimeService::SetInstance(
        std::make_unique<APortTimeService>(std::make_unique<FakeTimerSource>(record)));
  }
  void TearDown() override { APortTimeService::SetInstance(nullptr); }

  APortTimeService& service() { return *APortTimeService::Instance(); }
  // One tick as the timer thread runs it: through the callback the source was given.
  void Tick(int count = 1) {
    // The clock moves before the callback, so the stamp passed to clients is the new time: fifteen
    // ticks from 1000.25 reach 1015.25. A failing ASSERT returns only from Tick, not from the
    // test.
    for (int i = 0; i < count; ++i) {
      record->now = record->now + 1.0;
      ASSERT_NE(record->callback, nullptr);
      record->callback(0, record->userData);
    }
  }

  // Member initialisers run before SetUp, so record exists when SetUp hands it to the source.
  std::shared_ptr<FakeTimerSource::Record> record = std::make_shared<FakeTimerSource::Record>();
};

TEST_F(TimerService, EachClientIsCalledOnEveryPthTickWithTheClocksTimeStamp) {
  struct Case {
    int period;
    int expectedCalls;
  };
  // Over 15 ticks a client of period p is called 15 / p times, rounded down: 15, 5, 3, 2, and 0
  // for period 16.
  const std::vector<Case> cases = {{1, 15}, {3, 5}, {5, 3}, {7, 2}, {16, 0}};
  std::vector<std::unique_ptr<CountingClient>> clients;
  for (const Case& c : cases) {
    clients.push_back(std::make_unique<CountingClient>());
    service().AddClient(clients.back().get(), c.period);
  }
  record->now = 1000.25;
  Tick(15);
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(clients[i]->calls, cases[i].expectedCalls) << "period " << cases[i].period;
  // Periods 1 and 5 both fall on tick 15, so both carry that tick's stamp.
  EXPECT_DOUBLE_EQ(clients[0]->lastStamp, 1015.25);
  EXPECT_DOUBLE_EQ(clients[2]->lastStamp, 1015.25);
}

// Three ticks into a period of 4, registering with period 2 resets the countdown. The client is
// then due at the 5th, 7th and 9th ticks: 0 calls after the 4th, 1 after the 5th, 3 after the 9th.
TEST_F(TimerService, RegisteringAgainChangesThePeriodAndRestartsTheCountdown) {
  CountingClient client;
  service().AddClient(&client, 4);
  Tick(3);
  service().AddClient(&client, 2);
  EXPECT_EQ(record->starts, 1) << "the running timer is not started again";
  Tick(1);
  EXPECT_EQ(client.calls, 0) << "the countdown restarted at the new period";
  Tick(1);
  EXPECT_EQ(client.calls, 1);
  Tick(4);
  EXPECT_EQ(client.calls, 3);
}

// The caller, of period 3, fires on the third tick. It moves the other client to period 5 and
// removes itself. Each pass swaps which of the pair stands earlier in the tick, so the countdown
// of 5 must start from the next tick in both orders.
TEST_F(TimerService, AClientReRegisteredInsideATickCountsFromTheNextTickWhereverItStands) {
  // The calls of a tick go in the order of the clients' addresses: one client of the pair stands
  // before the other and one after it.
  CountingClient pair[2];
  for (int first = 0; first < 2; ++first) {
    SCOPED_TRACE(first == 0 ? "re-registered client later in the tick" : "earlier in the tick");
    CountingClient& caller = pair[first];
    CountingClient& other = pair[1 - first];
    caller.calls = 0;
    other.calls = 0;
    // Period 100 keeps the other client registered but never due within these eight ticks.
    service().AddClient(&other, 100);
    service().AddClient(&caller, 3);
    caller.action = [&](CountingClient& self) {
      service().AddClient(&other, 5);
      service().RemoveClient(&self);
    };
    // Ticks 1 to 3: the caller's only call, at the third.
    Tick(3);
    ASSERT_EQ(caller.calls, 1);
    // Ticks 4 to 7 must not reach the other client; the 8th is five ticks after the third.
    Tick(4);
    EXPECT_EQ(other.calls, 0) << "one tick early";
    Tick(1);
    EXPECT_EQ(other.calls, 1) << "five ticks after the tick that re-registered it";
    // Leaves neither client registered, so the next pass starts as this one did. The caller
    // already removed itself.
    service().RemoveClient(&other);
    caller.action = nullptr;
  }
}

// The source is started only when a client joins an empty service and stopped only when the last
// one leaves. Removing a client that is not registered changes nothing, and joining again after
// the stop starts the source a second time.
TEST_F(TimerService, TheFirstClientStartsTheTimerAndTheLastOneStopsIt) {
  CountingClient a, b;
  EXPECT_EQ(record->starts, 0) << "constructing the service touches no timer";
  service().AddClient(&a, 1);
  EXPECT_EQ(record->starts, 1);
  service().AddClient(&b, 1);
  EXPECT_EQ(record->starts, 1);
  service().RemoveClient(&a);
  EXPECT_EQ(record->stops, 0);
  service().RemoveClient(&a);  // not registered: nothing
  service().RemoveClient(&b);
  EXPECT_EQ(record->stops, 1);
  EXPECT_FALSE(record->started);

  service().AddClient(&a, 1);
  EXPECT_EQ(record->starts, 2);
  EXPECT_TRUE(record->started);
}

// kAlreadyStarted from the source counts as success: the client is kept and nothing is thrown.
TEST_F(TimerService, AnAlreadyStartedTimerIsNoError) {
  record->nextStartResult = APortTimeService::kAlreadyStarted;
  CountingClient client;
  EXPECT_NO_THROW(service().AddClient(&client, 1));
  EXPECT_TRUE(service().HasClient(&client));
}

// A start error other than kAlreadyStarted becomes an AAllocationException for
// kInsufficientMemory, whose message ends with the error text. The client is not kept, so the next
// AddClient calls Start again and succeeds because the injected error was used up.
TEST_F(TimerService, ATimerThatWillNotStartLeavesTheClientUnregisteredAndIsRetried) {
  record->nextStartResult = APortTimeService::kInsufficientMemory;
  CountingClient client;
  try {
    service().AddClient(&client, 1);
    FAIL() << "expected AAllocationException";
  } catch (const AAllocationException& e) {
    const std::string text = e.what();
    const std::string tail = "[Tamboro]: Porttime insufficient memory Not enough resources";
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  }
  EXPECT_FALSE(service().HasClient(&client));

  service().AddClient(&client, 1);
  EXPECT_EQ(record->starts, 2);
  Tick(1);
  EXPECT_EQ(client.calls, 1);
}

// Each known code has its own text, and any other value, such as 42, gets the generic one.
TEST_F(TimerService, ErrorTextsNamePortTimesCodes) {
  EXPECT_EQ(APortTimeService::ErrorText(APortTimeService::kHostError), "Porttime host error");
  EXPECT_EQ(APortTimeService::ErrorText(APortTimeService::kAlreadyStarted), "Porttime already started");
  EXPECT_EQ(APortTimeService::ErrorText(APortTimeService::kAlreadyStopped), "Porttime already stopped");
  EXPECT_EQ(APortTimeService::ErrorText(APortTimeService::kInsufficientMemory),
            "Porttime insufficient memory");
  EXPECT_EQ(APortTimeService::ErrorText(42), "Unknown porttime error.");
}

// witness keeps a client registered throughout, so the removals never stop the source. After the
// first tick the leaver is gone for good. The returner, re-added with period 3, counts from the
// next tick and is due again only at the 4th.
TEST_F(TimerService, AClientThatRemovesItselfIsNotCalledAgainAndOneThatComesBackWaitsAFullPeriod) {
  CountingClient leaver, returner, witness;
  leaver.action = [&](CountingClient& self) { service().RemoveClient(&self); };
  returner.action = [&](CountingClient& self) {
    service().RemoveClient(&self);
    service().AddClient(&self, 3);
  };
  service().AddClient(&witness, 1);  // keeps the timer running
  service().AddClient(&leaver, 1);
  service().AddClient(&returner, 1);
  Tick(1);
  EXPECT_EQ(leaver.calls, 1);
  EXPECT_EQ(returner.calls, 1);
  Tick(2);
  EXPECT_EQ(leaver.calls, 1);
  EXPECT_EQ(returner.calls, 1);
  Tick(1);
  EXPECT_EQ(returner.calls, 2);
  EXPECT_EQ(record->stops, 0);
}

// Deleting runs the destructor, which calls RemoveClient from inside the tick. The tick must go on
// to the remaining clients: witness is called on all three ticks, and the deleted client only
// once.
TEST_F(TimerService, AClientMayDeleteItselfInsideItsCall) {
  auto* client = new CountingClient;
  std::atomic<int> callsBeforeDeath{0};
  client->action = [&](CountingClient& self) {
    callsBeforeDeath = self.calls.load();
    delete &self;
  };
  CountingClient witness;
  service().AddClient(&witness, 1);
  service().AddClient(client, 1);
  Tick(3);
  EXPECT_EQ(callsBeforeDeath, 1);
  EXPECT_EQ(witness.calls, 3);
}

// pair[1] is registered first, yet pair[0], at the lower address, is called first. It removes
// pair[1] before pair[1]'s turn on every tick, so pair[1] is never called.
TEST_F(TimerService, AClientRemovedByAnEarlierClientOfTheTickIsSkipped) {
  // The table orders clients by address, so the first element is called first.
  CountingClient pair[2];
  pair[0].action = [&](CountingClient&) { service().RemoveClient(&pair[1]); };
  service().AddClient(&pair[1], 1);
  service().AddClient(&pair[0], 1);
  Tick(2);
  EXPECT_EQ(pair[0].calls, 2);
  EXPECT_EQ(pair[1].calls, 0);
}

// The exception thrown from OnTimer is caught within the tick. The other client is still called,
// and the thrower keeps its registration.
TEST_F(TimerService, AnExceptionFromAClientStaysInsideTheTick) {
  CountingClient thrower, other;
  thrower.action = [](CountingClient&) { throw std::runtime_error("client failed"); };
  service().AddClient(&thrower, 1);
  service().AddClient(&other, 1);
  EXPECT_NO_THROW(Tick(2));
  EXPECT_EQ(thrower.calls, 2) << "a failing client stays registered";
  EXPECT_EQ(other.calls, 2);
}

// The timer thread stays inside the client's call for up to 100 ms, watching for RemoveClient on
// the owner thread to return. The owner frees the vector and the client right after that return,
// so the write after the wait is only valid if removal blocked until the call ended. The client
// was the last one, so the source is stopped once.
TEST_F(TimerService, RemovalOnAnotherThreadWaitsForTheCallInFlight) {
  auto* client = new CountingClient;
  std::atomic<bool> inCall{false}, removerReturned{false}, returnedDuringCall{false};
  std::vector<int>* ownedByClient = new std::vector<int>(4, 0);
  client->action = [&](CountingClient&) {
    inCall = true;
    // The remover must not come back while this call runs.
    returnedDuringCall =
        TestSupport::WaitFor([&] { return removerReturned.load(); }, std::chrono::milliseconds(100));
    (*ownedByClient)[0] = 1;  // the owner frees this right after the removal returns
  };
  service().AddClient(client, 1);
  std::thread timer([&] { Tick(1); });
  // The owner thread starts only once the call is running, so the removal always meets a call in
  // flight.
  ASSERT_TRUE(TestSupport::WaitFor([&] { return inCall.load(); }));
  std::thread owner([&] {
    service().RemoveClient(client);
    removerReturned = true;
    delete ownedByClient;
    delete client;
  });
  timer.join();
  owner.join();
  EXPECT_FALSE(returnedDuringCall);
  EXPECT_EQ(record->stops, 1);
}

// One thread ticks without pause while three workers each add and remove 300 clients. The removed
// flag is set only after RemoveClient returns, so any call that sees it set came too late. keeper
// keeps the source running.
TEST_F(TimerService, ClientsComingAndGoingOnOtherThreadsAreNeverCalledAfterRemoval) {
  constexpr int kWorkers = 3;
  constexpr int kRounds = 300;
  CountingClient keeper;
  service().AddClient(&keeper, 1);
  std::atomic<bool> stop{false};
  std::atomic<int> lateCalls{0};
  std::thread timer([&] {
    while (!stop) Tick(1);
  });
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&] {
      for (int r = 0; r < kRounds; ++r) {
        auto client = std::make_unique<CountingClient>();
        auto removed = std::make_shared<std::atomic<bool>>(false);
        client->action = [removed, &lateCalls](CountingClient&) {
          if (*removed) ++lateCalls;
        };
        // Periods cycle through 1, 2 and 3.
        service().AddClient(client.get(), 1 + r % 3);
        service().RemoveClient(client.get());
        *removed = true;
      }
    });
  }
  for (auto& w : workers) w.join();
  // A call to keeper shows that the timer thread really ticked while the workers ran.
  EXPECT_TRUE(TestSupport::WaitFor([&] { return keeper.calls > 0; }));
  stop = true;
  timer.join();
  EXPECT_EQ(lateCalls, 0);
}

// Without the fixture, the service is destroyed while a client is still registered. Destruction
// must stop the source once, and the client's later destructor finds no instance.
TEST(TimerServiceLifetime, DestroyingTheServiceStopsTheTimerAndLeavesClientsAlone) {
  auto record = std::make_shared<FakeTimerSource::Record>();
  auto client = std::make_unique<CountingClient>();
  APortTimeService::SetInstance(
      std::make_unique<APortTimeService>(std::make_unique<FakeTimerSource>(record)));
  APortTimeService::Instance()->AddClient(client.get(), 1);
  APortTimeService::SetInstance(nullptr);
  EXPECT_EQ(record->stops, 1);
  EXPECT_FALSE(record->started);
  EXPECT_EQ(APortTimeService::Instance(), nullptr);
  client.reset();  // finds no service: nothing to do
}

TEST(TimerServiceLifetime, ANullUserDataIsIgnored) {
  // A callback arriving with null userData must return without throwing.
  EXPECT_NO_THROW(APortTimeService::TimerCallback(5, nullptr));
}

TEST(TimerServicePortTime, ThePortTimeThreadCallsClientsUntilTheLastOneLeaves) {
  // Built without a source argument, the service runs its own timer thread, so calls here come
  // from a real thread.
  APortTimeService::SetInstance(std::make_unique<APortTimeService>());
  CountingClient client;
  std::mutex stampsMutex;
  std::vector<double> stamps;
  // The action runs on the timer thread while the test reads stamps, hence the mutex. lastStamp
  // already holds the current call's stamp when the action runs.
  client.action = [&](CountingClient& self) {
    std::lock_guard<std::mutex> lock(stampsMutex);
    if (stamps.size() < 5) stamps.push_back(self.lastStamp);
  };
  APortTimeService::Instance()->AddClient(&client, 1);
  EXPECT_TRUE(TestSupport::WaitFor([&] { return client.calls >= 5; }));
  APortTimeService::Instance()->RemoveClient(&client);
  const int callsAtRemoval = client.calls;
  {
    std::lock_guard<std::mutex> lock(stampsMutex);
    ASSERT_EQ(stamps.size(), 5u);
    // Stamps from the real clock must never go backwards.
    for (std::size_t i = 1; i < stamps.size(); ++i) EXPECT_GE(stamps[i], stamps[i - 1]);
  }
  APortTimeService::SetInstance(nullptr);
  // Checked after the service is gone, so any call after RemoveClient returned would show as extra
  // calls.
  EXPECT_EQ(client.calls, callsAtRemoval) << "no call after the removal returned";
}

}  // namespace

namespace {

// A timer source that sleeps through the ticks no client needs, as the program's does: the test
// moves its clock and it runs the service's schedule, counting the times it wakes to run ticks.
class SleepingSource : public ATimerSource {
 public:
  // The service hands its schedule over through SetSchedule. RunUntil jumps straight to the next
  // tick a client is due at and runs the ticks elapsed since the last run in one RunTicks call. It
  // then leaves the clock at until, which may lie past the last run tick.
  struct Record {
    ATimerSchedule* schedule = nullptr;
    bool started = false;
    std::int64_t tick = 0;  // the last tick run
    std::int64_t now = 0;   // the clock, in ticks
    int wakeUps = 0;        // times the source ran ticks
    int wakes = 0;          // Wake calls (a client added or asking)
    // Moves the clock to `until`, waking at each tick a client is due at.
    void RunUntil(std::int64_t until) {
      for (;;) {
        const std::int64_t due = schedule->TicksUntilDue();
        // kNoneDue means no client waits on the clock, and a due tick past until is left for a
        // later call. Either way the source sleeps to until.
        if (due == ATimerSchedule::kNoneDue || tick + due > until) break;
        tick += due;
        now = tick;
        ++wakeUps;
        schedule->RunTicks(static_cast<double>(tick), due);
      }
      // now may now lead tick. TicksSinceLastRun reports that gap, so the service can count a
      // client added after a sleep from the present instead of from the last run.
      now = until;
    }
  };
  explicit SleepingSource(std::shared_ptr<Record> record) : fRecord(std::move(record)) {}
  int Start(int, Callback, void*) override {
    fRecord->started = true;
    return APortTimeService::kNoError;
  }
  void Stop() override { fRecord->started = false; }
  bool IsStarted() const override { return fRecord->started; }
  double NowMs() const override { return static_cast<double>(fRecord->now); }
  void SetSchedule(ATimerSchedule* schedule) override { fRecord->schedule = schedule; }
  // Counts only Wake calls; it runs no ticks.
  void Wake() override { ++fRecord->wakes; }
  std::int64_t TicksSinceLastRun() const override { return fRecord->now - fRecord->tick; }

 private:
  std::shared_ptr<Record> fRecord;
};

class SleepingTimerService : public ::testing::Test {
 protected:
  void SetUp() override {
    APortTimeService::SetInstance(
        std::make_unique<APortTimeService>(std::make_unique<SleepingSource>(record)));
  }
  void TearDown() override { APortTimeService::SetInstance(nullptr); }
  APortTimeService& service() { return *APortTimeService::Instance(); }

  std::shared_ptr<SleepingSource::Record> record = std::make_shared<SleepingSource::Record>();
};

// Periods 100 and 250 are due at the ten hundreds plus 250 and 750. 500 and 1000 coincide with
// hundreds, so the source wakes 12 times. A period-1 client makes the source wake on all 1000
// ticks.
TEST_F(SleepingTimerService, TheSourceWakesOnlyAtTicksAClientIsDueAtAndEveryTickForAOneTickClient) {
  struct Case {
    std::vector<int> periods;
    int expectedWakeUps;  // over one second
    std::vector<int> expectedCalls;
  };
  const std::vector<Case> cases = {
      {{100, 250}, 12, {10, 4}},  // 100, 200, 250, 300, 400, 500 (both), ... 1000 (both)
      {{1000}, 1, {1}},
      {{1, 300}, 1000, {1000, 3}},  // a client of period 1 gets every tick
      {{}, 0, {}},                  // nobody due: the source sleeps the whole second
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.periods));
    // Resets the clock and wake-up count per case. The previous case's clients were destroyed at
    // the end of its pass and removed themselves.
    record->tick = record->now = 0;
    record->wakeUps = 0;
    std::vector<std::unique_ptr<CountingClient>> clients;
    for (int period : c.periods) {
      clients.push_back(std::make_unique<CountingClient>());
      service().AddClient(clients.back().get(), period);
    }
    record->RunUntil(1000);
    EXPECT_EQ(record->wakeUps, c.expectedWakeUps);
    // An empty periods list makes no clients, so the empty expectedCalls is never indexed.
    for (std::size_t i = 0; i < clients.size(); ++i) EXPECT_EQ(clients[i]->calls, c.expectedCalls[i]) << i;
  }
}

// early, of period 1000, is not due before tick 1000, so the source sleeps from 0 to 600. late is
// added at 600 with period 100 and must first be due at 700, not at a tick counted from 0.
TEST_F(SleepingTimerService, AClientAddedAfterALongSleepWaitsItsWholePeriodFromNow) {
  CountingClient early, late;
  service().AddClient(&early, 1000);
  record->RunUntil(600);  // the source has slept since tick 0
  EXPECT_GE(record->wakes, 1) << "an added client wakes the source to look again";
  service().AddClient(&late, 100);
  record->RunUntil(699);
  EXPECT_EQ(late.calls, 0) << "not due at tick 100 of the old count";
  record->RunUntil(700);
  EXPECT_EQ(late.calls, 1);
  // The single wake-up is the one at 700; early's tick 1000 is not reached.
  EXPECT_EQ(record->wakeUps, 1);
}

TEST_F(SleepingTimerService,
       AClientOnRequestIsCalledOnceAtTheNextTickAfterItsRequestsAndNeverWakesTheSourceOtherwise) {
  // A client added on request has no period, so TicksUntilDue reports none due and 5000 ticks pass
  // without a wake-up.
  CountingClient onRequest;
  service().AddClientOnRequest(&onRequest);
  EXPECT_EQ(service().TicksUntilDue(), ATimerSchedule::kNoneDue);
  record->RunUntil(5000);
  EXPECT_EQ(record->wakeUps, 0);
  EXPECT_EQ(onRequest.calls, 0);

  const int wakesBefore = record->wakes;
  service().RequestCall(&onRequest);
  service().RequestCall(&onRequest);
  // Every request wakes the source, but requests made before the next tick merge into one call at
  // that tick.
  EXPECT_EQ(record->wakes, wakesBefore + 2) << "each request wakes the sleeping source";
  EXPECT_EQ(service().TicksUntilDue(), 1);
  record->RunUntil(6000);
  EXPECT_EQ(onRequest.calls, 1) << "two requests before the tick make one call";
  EXPECT_EQ(record->wakeUps, 1);

  // A request made inside its own call is served at the following tick.
  onRequest.action = [&](CountingClient& self) {
    // calls already includes this call. Starting from 1, the request leads to calls 2 and 3, and
    // the third call makes no request, giving two more wake-ups, 3 in all.
    if (self.calls < 3) service().RequestCall(&self);
  };
  service().RequestCall(&onRequest);
  record->RunUntil(7000);
  EXPECT_EQ(onRequest.calls, 3);
  EXPECT_EQ(record->wakeUps, 3);
}

// From another thread, each request must lead to a call within the wait. n rises so every round
// needs a new call.
TEST(TimerServiceThread, AClientOnRequestIsCalledSoonAfterARequestFromAnotherThread) {
  APortTimeService::SetInstance(std::make_unique<APortTimeService>());
  CountingClient client;
  APortTimeService::Instance()->AddClientOnRequest(&client);
  for (int n = 1; n <= 3; ++n) {
    std::thread([&] { APortTimeService::Instance()->RequestCall(&client); }).join();
    EXPECT_TRUE(TestSupport::WaitFor([&] { return client.calls >= n; })) << n;
  }
  APortTimeService::Instance()->RemoveClient(&client);
  APortTimeService::SetInstance(nullptr);
}

}  // namespace
