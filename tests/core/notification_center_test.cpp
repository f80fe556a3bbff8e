// Facts about the notification center, its envelopes and the message texts.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/AMessageId.h"
#include "core/ANotificationCenter.h"
#include "support/TestSupport.h"

namespace {

// Two ids used only by these tests. The id 9999 in another test has no listeners at all.
constexpr int kId = 4242;
constexpr int kOtherId = 4243;

class FunctionListener : public AListener {
 public:
  explicit FunctionListener(std::function<void(const ANotification&)> f) : f_(std::move(f)) {}
  // The center outlives every test, so a stack listener removes all of its registrations when it
  // leaves scope.
  ~FunctionListener() override { ANotificationCenter::RemoveListenerEverywhere(this); }
  void HandleMessage(const ANotification& n) override { f_(n); }

 private:
  std::function<void(const ANotification&)> f_;
};

// The repeated registration of b is ignored, and calls follow first-registration order: b, then a.
// The other id's registration does not add a second call to a.
TEST(NotificationCenter, ListenersAreCalledInRegistrationOrderOncePerPair) {
  std::vector<std::string> calls;
  FunctionListener a([&](const ANotification&) { calls.push_back("a"); });
  FunctionListener b([&](const ANotification&) { calls.push_back("b"); });
  ANotificationCenter::AddListener(kId, &b);
  ANotificationCenter::AddListener(kId, &a);
  ANotificationCenter::AddListener(kId, &b);  // already registered
  ANotificationCenter::AddListener(kOtherId, &a);

  ANotificationCenter::Broadcast(kId);
  EXPECT_EQ(calls, (std::vector<std::string>{"b", "a"}));

  ANotificationCenter::RemoveListener(kId, &b);
  calls.clear();
  ANotificationCenter::Broadcast(kId);
  EXPECT_EQ(calls, std::vector<std::string>{"a"});
}

// Broadcast wraps the new message once, so every listener sees the same pointer.
TEST(NotificationCenter, ListenersReceiveTheIdAndOneSharedMessage) {
  std::vector<const AMessage*> seen;
  FunctionListener a([&](const ANotification& n) {
    EXPECT_EQ(n.messageId, kId);
    seen.push_back(n.envelope.GetMessage());
  });
  FunctionListener b([&](const ANotification& n) { seen.push_back(n.envelope.GetMessage()); });
  ANotificationCenter::AddListener(kId, &a);
  ANotificationCenter::AddListener(kId, &b);
  ANotificationCenter::Broadcast(kId, new AIntMessage(5));
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], seen[1]);
}

// A listener added during a broadcast is called only from the next broadcast.
TEST(NotificationCenter, AListenerAddedDuringABroadcastIsNotCalledByIt) {
  int lateCalls = 0;
  FunctionListener late([&](const ANotification&) { ++lateCalls; });
  FunctionListener early([&](const ANotification&) { ANotificationCenter::AddListener(kId, &late); });
  ANotificationCenter::AddListener(kId, &early);
  ANotificationCenter::Broadcast(kId);
  EXPECT_EQ(lateCalls, 0);
  ANotificationCenter::Broadcast(kId);
  EXPECT_EQ(lateCalls, 1);
}

// Although second was registered when the broadcast began, its removal by first still prevents the
// call. This means the registration is checked again before each listener is called.
TEST(NotificationCenter, AListenerRemovedDuringABroadcastIsNotCalledByIt) {
  int secondCalls = 0;
  FunctionListener second([&](const ANotification&) { ++secondCalls; });
  FunctionListener first([&](const ANotification&) { ANotificationCenter::RemoveListener(kId, &second); });
  ANotificationCenter::AddListener(kId, &first);
  ANotificationCenter::AddListener(kId, &second);
  ANotificationCenter::Broadcast(kId);
  EXPECT_EQ(secondCalls, 0);
}

// The inner broadcast runs to completion inside outerA's call, and the outer broadcast then
// carries on with outerB.
TEST(NotificationCenter, NestedBroadcastsDoNotDisturbTheOuterOne) {
  std::vector<std::string> calls;
  FunctionListener inner([&](const ANotification&) { calls.push_back("inner"); });
  FunctionListener outerA([&](const ANotification&) {
    calls.push_back("outerA");
    ANotificationCenter::Broadcast(kOtherId);
  });
  FunctionListener outerB([&](const ANotification&) { calls.push_back("outerB"); });
  ANotificationCenter::AddListener(kId, &outerA);
  ANotificationCenter::AddListener(kId, &outerB);
  ANotificationCenter::AddListener(kOtherId, &inner);
  ANotificationCenter::Broadcast(kId);
  EXPECT_EQ(calls, (std::vector<std::string>{"outerA", "inner", "outerB"}));
}

TEST(NotificationCenter, AListenerMayRemoveItselfFromItsOwnCall) {
  int calls = 0;
  std::unique_ptr<FunctionListener> self;
  // The lambda captures self by reference, so it reads the pointer after the assignment.
  self = std::make_unique<FunctionListener>([&](const ANotification&) {
    ++calls;
    ANotificationCenter::RemoveListener(kId, self.get());
  });
  ANotificationCenter::AddListener(kId, self.get());
  ANotificationCenter::Broadcast(kId);
  ANotificationCenter::Broadcast(kId);
  EXPECT_EQ(calls, 1);
}

TEST(NotificationCenter, DestroyingAListenerRemovesAllItsRegistrations) {
  auto l = std::make_unique<FunctionListener>([](const ANotification&) {});
  ANotificationCenter::AddListener(kId, l.get());
  ANotificationCenter::AddListener(kOtherId, l.get());
  const AListener* address = l.get();
  l.reset();
  // IsListening only compares the stored address, so asking with the pointer of a destroyed
  // listener is fine.
  EXPECT_FALSE(ANotificationCenter::IsListening(kId, address));
  EXPECT_FALSE(ANotificationCenter::IsListening(kOtherId, address));
}

// A message that counts its deletions.
std::atomic<int> g_deleted{0};
class DeletionCountedMessage : public AIntMessage {
 public:
  DeletionCountedMessage() : AIntMessage(1) {}
  ~DeletionCountedMessage() override { ++g_deleted; }
};

// Broadcast owns the message and deletes it even when no listener is registered.
TEST(NotificationCenter, ABroadcastWithoutListenersFreesItsMessage) {
  g_deleted = 0;
  ANotificationCenter::Broadcast(9999, new DeletionCountedMessage);
  EXPECT_EQ(g_deleted, 1);
}

TEST(NotificationCenter, AListenerKeepingTheEnvelopeKeepsTheMessage) {
  g_deleted = 0;
  AEnvelope kept;
  // Copying the envelope shares ownership: the message lives as long as a copy does, and resetting
  // kept drops the last reference.
  FunctionListener keeper([&](const ANotification& n) { kept = n.envelope; });
  ANotificationCenter::AddListener(kId, &keeper);
  ANotificationCenter::Broadcast(kId, new DeletionCountedMessage);
  EXPECT_EQ(g_deleted, 0);
  kept = AEnvelope();
  EXPECT_EQ(g_deleted, 1);
}

// The removing thread must wait for a call of the listener that another thread's broadcast has under
// way; otherwise the listener is destroyed while it still runs (AddressSanitizer reports it) and the
// call has not finished when the removal returns.
class SlowListener : public AListener {
 public:
  SlowListener(std::atomic<bool>& started, std::atomic<bool>& removing, std::atomic<bool>& finished)
      : started_(started), removing_(removing), finished_(finished) {}
  ~SlowListener() override { ANotificationCenter::RemoveListenerEverywhere(this); }
  // This blocks the broadcasting thread until removal has begun, then does work long enough that a
  // removal which did not wait would return before finished is set.
  void HandleMessage(const ANotification&) override {
    started_ = true;
    TestSupport::WaitFor([&] { return removing_.load(); });
    for (int i = 0; i < kWork; ++i) {
      work_.push_back(i);
      std::this_thread::yield();
    }
    finished_ = true;
  }

 private:
  static constexpr int kWork = 2000;
  std::atomic<bool>& started_;
  std::atomic<bool>& removing_;
  std::atomic<bool>& finished_;
  std::vector<int> work_;
};

TEST(NotificationCenter, RemovalWaitsForACallUnderWayOnAnotherThread) {
  std::atomic<bool> started{false}, removing{false}, finished{false};
  auto* slow = new SlowListener(started, removing, finished);
  ANotificationCenter::AddListener(kId, slow);
  std::thread broadcaster([] { ANotificationCenter::Broadcast(kId); });
  ASSERT_TRUE(TestSupport::WaitFor([&] { return started.load(); }));
  removing = true;
  // The destructor's RemoveListenerEverywhere must block until HandleMessage returns, so finished
  // is already true on the next line.
  delete slow;
  EXPECT_TRUE(finished);
  broadcaster.join();
}

TEST(NotificationCenter, AListenerRemovedOnAnotherThreadIsNotCalledByABroadcastUnderWay) {
  // first holds the broadcaster inside its call while the main thread removes second.
  std::atomic<bool> firstStarted{false}, release{false};
  std::atomic<int> secondCalls{0};
  FunctionListener first([&](const ANotification&) {
    firstStarted = true;
    TestSupport::WaitFor([&] { return release.load(); });
  });
  FunctionListener second([&](const ANotification&) { ++secondCalls; });
  ANotificationCenter::AddListener(kId, &first);
  ANotificationCenter::AddListener(kId, &second);
  std::thread broadcaster([] { ANotificationCenter::Broadcast(kId); });
  ASSERT_TRUE(TestSupport::WaitFor([&] { return firstStarted.load(); }));
  ANotificationCenter::RemoveListener(kId, &second);  // the broadcast copied it already
  release = true;
  broadcaster.join();
  EXPECT_EQ(secondCalls, 0);
}

// Each listener is removed by its destructor at the end of its iteration. Every broadcast reaches
// at least its own thread's listener, and listeners from other threads may add more calls, hence
// the lower bound.
TEST(NotificationCenter, ConcurrentBroadcastsAndRegistrationsStayConsistent) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 300;
  std::atomic<int> calls{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        FunctionListener l([&](const ANotification&) { ++calls; });
        ANotificationCenter::AddListener(kId, &l);
        ANotificationCenter::Broadcast(kId, new AIntMessage(i));
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_GE(calls.load(), kThreads * kRounds);
}

struct MessageTextCase {
  const char* name;
  // The message is held by shared_ptr so the table can mix classes. kind is the value GetKind is
  // expected to return.
  std::shared_ptr<AMessage> message;
  std::uint32_t kind;
  std::string text;
};

TEST(Messages, EachClassDescribesItselfAndReportsItsKind) {
  // The track parameter message reports kind 6, the same as the float message. Defaulted messages
  // describe themselves with fixed texts.
  const std::vector<MessageTextCase> cases = {
      {"flarn", std::make_shared<AFlarnModeMessage>("Factory", "Night"), 2,
       "Flarn mode changed to Night of Factory"},
      {"string", std::make_shared<AStringMessage>("hello"), 3, "hello"},
      {"string default", std::make_shared<AStringMessage>(), 3, "No message."},
      {"error", std::make_shared<AErrorMessage>("disk full"), 4, "Error: disk full"},
      {"error default", std::make_shared<AErrorMessage>(), 4, "Error: Unknown error."},
      {"int", std::make_shared<AIntMessage>(-12), 5, "Int message = -12"},
      {"int default", std::make_shared<AIntMessage>(), 5, "Int message = 0"},
      {"float", std::make_shared<AFloatMessage>(0.5f), 6, "Float message = 0.5"},
      {"float default", std::make_shared<AFloatMessage>(), 6, "Float message = 0"},
      {"float tempo", std::make_shared<AFloatMessage>(120.25f), 6, "Float message = 120.25"},
      {"track param", std::make_shared<ATrackParamMessage>(3, 7, 0.25f), 6,
       "TrackParamMessage message, value = 0.25 track index = 7"},
      {"rect", std::make_shared<ARectMessage>(1, 2, 3, 4), 10, "[1,2,3,4]"},
      {"rect default", std::make_shared<ARectMessage>(), 10, "[0,0,0,0]"},
      {"task", std::make_shared<ATaskMessage>(), 11, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.message->ToString(), c.text) << c.name;
    EXPECT_EQ(c.message->GetKind(), c.kind) << c.name;
  }
}

TEST(Messages, StringAndFlarnMessagesHandTheirContentOut) {
  std::string pack, mode;
  AFlarnModeMessage("User", "Dark").GetPackAndMode(pack, mode);
  EXPECT_EQ(pack, "User");
  EXPECT_EQ(mode, "Dark");
  const ATrackParamMessage p(9, 2, 0.75f);
  EXPECT_EQ(p.GetParameterId(), 9);
  EXPECT_EQ(p.GetTrack(), 2);
  EXPECT_FLOAT_EQ(p.GetValue(), 0.75f);
}

TEST(Envelopes, ReportTheKindOfTheirMessageOrOneWhenEmpty) {
  // An envelope holding no message reports kind 1.
  EXPECT_EQ(AEnvelope().GetMessageKind(), 1u);
  EXPECT_EQ(AEnvelope(new ATrackParamMessage(1, 2, 3.0f)).GetMessageKind(), 6u);
  EXPECT_EQ(AEnvelope(new AFloatMessage(1.0f)).GetMessageKind(), 6u);
}

TEST(Envelopes, AskingForTheWrongClassThrowsTheImplementationException) {
  const AEnvelope e(new AFloatMessage(2.0f));
  EXPECT_FLOAT_EQ(e.GetMessageAs<AFloatMessage>().GetValue(), 2.0f);
  try {
    (void)e.GetMessageAs<AIntMessage>();
    FAIL() << "no exception";
  } catch (const AImplementationException& ex) {
    const std::string text = ex.what();
    EXPECT_NE(text.find("[Tamboro]: Envelope did not contain requested type."), std::string::npos) << text;
  }
  // GetMessageAs checks the message's actual class, not its kind: an empty envelope throws, and so
  // does the track message, even though it shares the float kind.
  EXPECT_THROW((void)AEnvelope().GetMessageAs<AFloatMessage>(), AImplementationException);
  // The float-kind track message is not an AFloatMessage.
  EXPECT_THROW((void)AEnvelope(new ATrackParamMessage(1, 2, 3.0f)).GetMessageAs<AFloatMessage>(),
               AImplementationException);
}

TEST(Envelopes, TheNonThrowingTestCopiesOnlyTheRequestedClass) {
  const AEnvelope e(new AErrorMessage("bad"));
  AStringMessage asString;
  // CopyMessageAs fills the target only when the message is of that class or derives from it. On
  // failure, the target keeps its old value of 7.
  EXPECT_TRUE(e.CopyMessageAs(asString));  // an error message is a string message
  EXPECT_EQ(asString.GetText(), "bad");
  AIntMessage asInt(7);
  EXPECT_FALSE(e.CopyMessageAs(asInt));
  EXPECT_EQ(asInt.GetValue(), 7);
}

}  // namespace
