// Facts about the engine's event queue, its pooled messages and the broadcaster that drains it.
#include <gtest/gtest.h>

#include <atomic>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/ALog.h"
#include "core/AMessageId.h"
#include "core/ANotificationCenter.h"
#include "core/APortTimeService.h"
#include "engine/audio/AEngineEventBroadcaster.h"
#include "engine/audio/ANoteFactory.h"
#include "engine/audio/ARtIntMessage.h"
#include "engine/audio/EventQueue.h"
#include "support/LogCapture.h"

namespace {

using SoundCore::ARtIntMessage;
using SoundCore::EventQueue;

// Wraps a heap-made ARtIntMessage with no pool set, so the value travels as the message and the
// envelope frees it.
AEnvelope IntEnvelope(int value) { return AEnvelope(new ARtIntMessage(value)); }

// Reads the payload back through the AIntMessage view; every envelope given here comes from
// IntEnvelope.
int ValueOf(const AEnvelope& envelope) { return envelope.GetMessageAs<AIntMessage>().GetValue(); }

TEST(EngineEventQueue, AnEmptyQueuePopsNothing) {
  EventQueue queue;
  // Popping with nothing written gives an EVENT_NONE event whose envelope is empty, not an error.
  const SoundCore::AEngineEvent event = queue.PopEvent();
  EXPECT_EQ(event.type, SoundCore::EVENT_NONE);
  EXPECT_TRUE(event.envelope.IsEmpty());
}

// Each round pushes 30 before popping any, so the test also expects the queue to hold 30 unread
// events without loss.
TEST(EngineEventQueue, ThirtyEventsComeOutInTheOrderPushed) {
  EventQueue queue;
  // Twice round the ring, so the read and write positions wrap.
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 30; ++i) queue.PushEvent(SoundCore::EVENT_CLOCK_TICK, IntEnvelope(round * 100 + i));
    for (int i = 0; i < 30; ++i) {
      const auto event = queue.PopEvent();
      ASSERT_EQ(event.type, SoundCore::EVENT_CLOCK_TICK);
      EXPECT_EQ(ValueOf(event.envelope), round * 100 + i);
    }
    EXPECT_EQ(queue.PopEvent().type, SoundCore::EVENT_NONE);
  }
}

// Thirty-five pushes with none read: the test expects the first five (values 1 to 5) dropped,
// leaving 30 unread, still oldest first.
TEST(EngineEventQueue, AFullQueueLosesItsOldestUnreadEventsAndKeepsTheRestInOrder) {
  EventQueue queue;
  queue.PushEvent(SoundCore::EVENT_STATE, IntEnvelope(-1));
  EXPECT_EQ(queue.PopEvent().type, SoundCore::EVENT_STATE);  // the ring no longer starts at slot 0
  for (int i = 1; i <= 35; ++i) queue.PushEvent(SoundCore::EVENT_NOTEON, IntEnvelope(i));
  // Reading starts at 6, the oldest survivor, and ends at 35, the newest.
  for (int i = 6; i <= 35; ++i) EXPECT_EQ(ValueOf(queue.PopEvent().envelope), i);
  EXPECT_EQ(queue.PopEvent().type, SoundCore::EVENT_NONE);
  queue.PushEvent(SoundCore::EVENT_XRUN, IntEnvelope(36));
  EXPECT_EQ(ValueOf(queue.PopEvent().envelope), 36) << "room again once read";
}

TEST(EngineEventQueue, ClearDiscardsEveryUnreadEvent) {
  EventQueue queue;
  for (int i = 0; i < 12; ++i) queue.PushEvent(SoundCore::EVENT_CLOCK_TICK, IntEnvelope(i));
  queue.Clear();
  EXPECT_EQ(queue.PopEvent().type, SoundCore::EVENT_NONE);
  queue.PushEvent(SoundCore::EVENT_ERROR, IntEnvelope(3));
  EXPECT_EQ(ValueOf(queue.PopEvent().envelope), 3);
}

// Stopping playback clears the queue; an error posted just before (a recording that could not
// be saved) must still reach the user, in order, wherever the ring stood.
TEST(EngineEventQueue, ClearKeepsTheErrorsInTheirOrder) {
  // Twenty push-and-pop pairs move both positions to 20, so the 29 events pushed next run past the
  // end of the ring and wrap.
  EventQueue queue;
  for (int i = 0; i < 20; ++i) {
    queue.PushEvent(SoundCore::EVENT_CLOCK_TICK, IntEnvelope(i));
    queue.PopEvent();
  }
  // Of i = 0 to 28, only 3, 10, 17 and 24 leave remainder 3 when divided by 7, giving four errors
  // among the note events.
  for (int i = 0; i < 29; ++i)
    queue.PushEvent(i % 7 == 3 ? SoundCore::EVENT_ERROR : SoundCore::EVENT_NOTEON, IntEnvelope(i));
  queue.Clear();
  // Clear drops every other type but keeps these errors in push order, including those written
  // after the wrap.
  for (int expected : {3, 10, 17, 24}) {
    const SoundCore::AEngineEvent event = queue.PopEvent();
    EXPECT_EQ(event.type, SoundCore::EVENT_ERROR);
    EXPECT_EQ(ValueOf(event.envelope), expected);
  }
  EXPECT_EQ(queue.PopEvent().type, SoundCore::EVENT_NONE);
  // Thirty pushes after the kept errors were read: the first pop giving 100 shows nothing was
  // lost, so the kept events do not take room once read.
  for (int i = 0; i < 30; ++i) queue.PushEvent(SoundCore::EVENT_NOTEON, IntEnvelope(100 + i));
  EXPECT_EQ(ValueOf(queue.PopEvent().envelope), 100) << "the ring goes on from the kept events";
}

// Fills the pool to its capacity, each message told its pool so its last envelope can give it
// back.
TEST(EngineMessages, APooledMessageReturnsToItsPoolWithTheLastEnvelope) {
  ARtIntMessage::Pool pool(SoundCore::kRtIntMessagePoolCapacity);
  pool.Init();
  std::vector<ARtIntMessage*> all;
  for (int i = 0; i < SoundCore::kRtIntMessagePoolCapacity; ++i) {
    ARtIntMessage* m = pool.Alloc();
    m->SetPool(&pool);
    m->SetValue(i);
    all.push_back(m);
  }
  // With every slot taken, Alloc throws std::bad_alloc rather than returning null.
  EXPECT_THROW(pool.Alloc(), std::bad_alloc);
  std::vector<AEnvelope> envelopes;
  for (ARtIntMessage* m : all) envelopes.emplace_back(m);
  EXPECT_EQ(envelopes[5].GetMessageKind(), 5u);
  EXPECT_EQ(envelopes[5].GetMessage()->ToString(), "Int message = 5");

  // The copy shares the message, so clearing envelopes[7] alone leaves the slot taken.
  AEnvelope share = envelopes[7];
  envelopes[7] = AEnvelope();
  EXPECT_THROW(pool.Alloc(), std::bad_alloc) << "a share is still alive";
  // Releasing the last share returns the slot, and the next Alloc hands back that same message.
  share = AEnvelope();
  ARtIntMessage* again = pool.Alloc();
  EXPECT_EQ(again, all[7]);
  EXPECT_EQ(again->GetValue(), 0) << "a fresh take is default-constructed";
  // As at the first take, the pool is set before wrapping, so this envelope returns the slot too.
  again->SetPool(&pool);
  envelopes.emplace_back(again);
  envelopes.clear();  // everything goes back before the pool does
}

TEST(EngineMessages, AMessageMadeWithNewIsFreedToTheHeap) {
  // The sanitizer run proves the memory goes back to where it came from.
  AEnvelope envelope(new ARtIntMessage(-1));
  EXPECT_EQ(ValueOf(envelope), -1);
  // Frees an unwrapped message directly, outside any envelope or pool.
  delete new ARtIntMessage(4);
}

// Records every notification of the engine's four ids.
class EngineListener : public AListener {
 public:
  // Registers for the four ids only; notifications under any other id never reach received.
  EngineListener() {
    for (const int id : std::initializer_list<int>{kMessageEngineTick, kMessageEngineNotePlayed,
                                                   kMessageEngineOverload, kMessageEngineSoundStarted})
      ANotificationCenter::AddListener(id, this);
  }
  // Unregisters from every id at once, so no notification arrives after destruction.
  ~EngineListener() override { ANotificationCenter::RemoveListenerEverywhere(this); }
  void HandleMessage(const ANotification& notification) override {
    // received is only written under fMutex.
    std::lock_guard<std::mutex> lock(fMutex);
    received.push_back({notification.messageId, notification.envelope});
  }
  std::mutex fMutex;
  std::vector<std::pair<int, AEnvelope>> received;
};

// A timer source that never runs by itself: the test calls the broadcaster's OnTimer.
class IdleTimerSource : public ATimerSource {
 public:
  // Ignores the interval and callback and only records the start, so no tick ever fires by itself;
  // ticks come from the test calling Tick or OnTimer.
  int Start(int, Callback, void*) override {
    started = true;
    return 0;
  }
  void Stop() override { started = false; }
  bool IsStarted() const override { return started; }
  // Time stands still at zero; the tests pass the time they want to Tick and OnTimer.
  double NowMs() const override { return 0.0; }
  bool started = false;
};

class EngineEventBroadcaster : public ::testing::Test {
 protected:
  // The time service must exist before any broadcaster is built, since construction registers the
  // broadcaster with it.
  void SetUp() override {
    APortTimeService::SetInstance(std::make_unique<APortTimeService>(std::make_unique<IdleTimerSource>()));
    // Log lines written to ALog's Out stream are captured for Log() to read.
    capture.emplace(ALog::Stream::Out);
  }
  // Stops the capture first, then removes the time service, then destroys the queue singleton, so
  // events pushed in one test are not meant to reach the next.
  void TearDown() override {
    capture.reset();
    APortTimeService::SetInstance(nullptr);
    EventQueue::Destroy();
  }
  // The same singleton queue the broadcaster drains.
  EventQueue& queue() { return *EventQueue::Instance(); }

  std::vector<std::string> Log() const { return capture->Lines(); }
  std::optional<TestSupport::LogCapture> capture;
};

TEST_F(EngineEventBroadcaster, RegistersAsAOneMillisecondClientUntilStopped) {
  AEngineEventBroadcaster broadcaster;
  EXPECT_TRUE(APortTimeService::Instance()->HasClient(&broadcaster));
  broadcaster.Stop();
  EXPECT_FALSE(APortTimeService::Instance()->HasClient(&broadcaster));
}

// The event is pushed while no broadcaster exists, yet the first tick after construction drains
// it.
TEST_F(EngineEventBroadcaster, IsDueOnlyAfterAPushSoThatAQuietEngineLeavesTheTimerAsleep) {
  EngineListener listener;
  queue().PushEvent(SoundCore::EVENT_CLOCK_TICK, IntEnvelope(1));  // before the broadcaster came
  AEngineEventBroadcaster broadcaster;
  APortTimeService& timer = *APortTimeService::Instance();
  // One tick is due whenever an event waits; once drained, kNoneDue lets the timer sleep.
  EXPECT_EQ(timer.TicksUntilDue(), 1);
  timer.Tick(0.0);
  ASSERT_EQ(listener.received.size(), 1u) << "what was waiting is drained at the first tick";
  EXPECT_EQ(timer.TicksUntilDue(), ATimerSchedule::kNoneDue) << "nothing pushed: no tick is needed";

  queue().PushEvent(SoundCore::EVENT_NOTEON, IntEnvelope(2));
  queue().PushEvent(SoundCore::EVENT_XRUN, IntEnvelope(3));
  EXPECT_EQ(timer.TicksUntilDue(), 1);
  timer.Tick(1.0);
  ASSERT_EQ(listener.received.size(), 3u);
  // Index 0 holds the earlier clock tick, so index 1 is the note event pushed with value 2.
  EXPECT_EQ(listener.received[1].first, kMessageEngineNotePlayed);
  EXPECT_EQ(timer.TicksUntilDue(), ATimerSchedule::kNoneDue);

  broadcaster.Stop();
  queue().PushEvent(SoundCore::EVENT_NOTEON, IntEnvelope(4));
  EXPECT_EQ(timer.TicksUntilDue(), ATimerSchedule::kNoneDue) << "a stopped broadcaster is not asked for";
}

TEST_F(EngineEventBroadcaster, EventsBecomeTheirMessageIdsWithTheSameEnvelope) {
  EngineListener listener;
  AEngineEventBroadcaster broadcaster;
  struct Case {
    int type;
    int expectedId;  // 0: reaches nobody
  };
  const std::vector<Case> cases = {
      {SoundCore::EVENT_XRUN, kMessageEngineOverload},
      {SoundCore::EVENT_NOTEON, kMessageEngineNotePlayed},
      {SoundCore::EVENT_CLOCK_TICK, kMessageEngineTick},
      {SoundCore::EVENT_SOUND_STARTED, kMessageEngineSoundStarted},
      {SoundCore::EVENT_STATE, 0},
      {SoundCore::EVENT_PATTERN_CHANGED, 0},
      {SoundCore::EVENT_SELECTED_PATTERN_CHANGED, 0},
      {SoundCore::EVENT_SELECTED_INSTRUMENT_CHANGED, 0},
      {3, 0},
      {6, 0},
  };
  // Keeps the envelopes so that each delivered message can be matched by address: the listener
  // gets the very message pushed.
  std::vector<AEnvelope> pushed;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    pushed.push_back(IntEnvelope(static_cast<int>(i)));
    queue().PushEvent(cases[i].type, pushed.back());
  }
  broadcaster.OnTimer(0.0);  // one drain takes everything

  std::vector<std::pair<int, const AMessage*>> expected;
  for (std::size_t i = 0; i < cases.size(); ++i)
    if (cases[i].expectedId) expected.push_back({cases[i].expectedId, pushed[i].GetMessage()});
  std::vector<std::pair<int, const AMessage*>> actual;
  for (const auto& [id, envelope] : listener.received) actual.push_back({id, envelope.GetMessage()});
  // Only the four mapped types arrive, in push order; the other types, including the raw values 3
  // and 6, are dropped.
  EXPECT_EQ(actual, expected);
  EXPECT_EQ(queue().PopEvent().type, SoundCore::EVENT_NONE);
  // Dropping an unmapped type writes no log line.
  EXPECT_TRUE(Log().empty());
}

TEST_F(EngineEventBroadcaster, AnErrorTextIsShownInAConfirmationWithOkOnTheSecondKey) {
  std::vector<std::vector<std::string>> shown;
  // The callback takes the text and two button labels and returns whether the screen opened.
  AEngineEventBroadcaster broadcaster(
      [&](const std::string& text, const std::string& first, const std::string& second) {
        shown.push_back({text, first, second});
        return true;
      });
  queue().PushEvent(SoundCore::EVENT_ERROR, AEnvelope(new AErrorMessage("Cannot load sample kick.wav")));
  broadcaster.OnTimer(0.0);
  ASSERT_EQ(shown.size(), 1u);
  // The error text is framed by a fixed opening line, a blank line and a trailing newline; the
  // first button label stays empty.
  EXPECT_EQ(shown[0][0], "An error has occured.\n\nCannot load sample kick.wav\n");
  EXPECT_EQ(shown[0][1], "");
  EXPECT_EQ(shown[0][2], "OK");
  EXPECT_TRUE(Log().empty());
}

TEST_F(EngineEventBroadcaster, AnAlertThatCannotBeShownIsReportedAndDrainingGoesOn) {
  EngineListener listener;
  int calls = 0;
  AEngineEventBroadcaster refusing([&](const std::string&, const std::string&, const std::string&) {
    ++calls;
    return false;
  });
  // Built without a callback, so there is no screen to show an error on.
  AEngineEventBroadcaster withoutScreen;
  // Both are stopped so the time service never drains them; the test drains each in turn through
  // OnTimer, from the one shared queue.
  refusing.Stop();
  withoutScreen.Stop();

  queue().PushEvent(SoundCore::EVENT_ERROR, IntEnvelope(-3));  // a numeric error code is offered too
  queue().PushEvent(SoundCore::EVENT_ERROR, AEnvelope(new AErrorMessage("x")));
  queue().PushEvent(SoundCore::EVENT_CLOCK_TICK, IntEnvelope(1));
  refusing.OnTimer(0.0);
  queue().PushEvent(SoundCore::EVENT_ERROR, AEnvelope(new AErrorMessage("y")));
  withoutScreen.OnTimer(0.0);

  // The numeric error and "x" each reach the refusing callback, and each refusal logs one line;
  // "y" logs the third, having no callback to try.
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(Log(), std::vector<std::string>(3, "Failed to open confirmation screen."));
  ASSERT_EQ(listener.received.size(), 1u);
  // The clock tick behind the two refused errors is still delivered, so a failed alert does not
  // end the drain.
  EXPECT_EQ(listener.received[0].first, kMessageEngineTick);
}

}  // namespace
