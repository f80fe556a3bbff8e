// Facts about the screen stack: layer order, push/pop/remove, refresh requests and owner offers.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/AFirmwareEventHandler.h"
#include "core/AMessageId.h"
#include "core/ANotificationCenter.h"
#include "lcd/AScreen.h"
#include "lcd/AScreenManager.h"
#include "support/TestSupport.h"

namespace {

// TestScreen's Paint draws nothing, so these tests look only at the stack's bookkeeping and at
// each screen's dirty flag, never at pixels.
class TestScreen : public AScreen {
 public:
  TestScreen(std::string name, int layer) : name_(std::move(name)) { SetLayer(layer); }
  void Paint(ALcdCanvas&) override {}
  // Clearing the flag before an action means a later IsDirty() of true can only come from the
  // stack invalidating this screen.
  void MarkClean() { SetDirty(false); }
  const std::string& Name() const { return name_; }

 private:
  std::string name_;
};

// TestOwner refuses every event; it exists only so that the owner stored with an entry can be
// compared by address.
class TestOwner : public AFirmwareEventHandler {
 public:
  bool HandleEvent(const AFirmwareEvent&) override { return false; }
};

// Counts the refresh requests (2201) and checks what they carry.
class RefreshCounter : public AListener {
 public:
  // The counter registers itself when it is built and leaves every message when it is destroyed,
  // so the notification center never calls a counter whose test has ended.
  RefreshCounter() { ANotificationCenter::AddListener(kMessageLcdRefresh, this); }
  ~RefreshCounter() override { ANotificationCenter::RemoveListenerEverywhere(this); }
  void HandleMessage(const ANotification& n) override {
    // Every refresh request must carry an integer message of 0; any other payload fails the test
    // that sent it.
    EXPECT_EQ(n.envelope.GetMessageAs<AIntMessage>().GetValue(), 0);
    ++count;
  }
  std::atomic<int> count{0};
};

std::vector<std::string> NamesFromTop(const AScreenManager& stack) {
  std::vector<std::string> names;
  // The cast holds only while every screen on the stack is a TestScreen, as it is in each test
  // here.
  for (const auto& e : stack.GetEntriesFromTop()) names.push_back(static_cast<TestScreen*>(e.screen)->Name());
  return names;
}

struct Push {
  const char* name;
  int layer;
};

// Each case lists its pushes in order and the screen names the stack must then report from the top
// down.
struct OrderCase {
  const char* what;
  std::vector<Push> pushes;
  std::vector<std::string> fromTop;
};

TEST(ScreenStack, KeepsScreensOrderedByLayerWithTheLatestPushOnTopOfItsLayer) {
  // In "page after a dialog" the dialog (layer 1) stays above both pages, and the later page goes
  // above the earlier one within layer 0, giving dialog, later page, page. "alert over dialog over
  // page" shows that pushing a lower layer later does not put it on top.
  const std::vector<OrderCase> cases = {
      {"two pages", {{"a", 0}, {"b", 0}}, {"b", "a"}},
      {"page after a dialog",
       {{"page", 0}, {"dialog", 1}, {"later page", 0}},
       {"dialog", "later page", "page"}},
      {"alert over dialog over page",
       {{"alert", 2}, {"dialog", 1}, {"page", 0}},
       {"alert", "dialog", "page"}},
      {"two dialogs", {{"page", 0}, {"d1", 1}, {"d2", 1}}, {"d2", "d1", "page"}},
  };
  for (const auto& c : cases) {
    // A fresh stack for each case keeps entries from leaking between cases; the screens vector
    // keeps every pushed screen alive while the stack holds its raw pointer.
    AScreenManager stack;
    std::vector<std::unique_ptr<TestScreen>> screens;
    for (const auto& p : c.pushes) {
      screens.push_back(std::make_unique<TestScreen>(p.name, p.layer));
      EXPECT_TRUE(stack.PushScreen(screens.back().get(), nullptr));
    }
    EXPECT_EQ(NamesFromTop(stack), c.fromTop) << c.what;
  }
}

// A push must mark the new top dirty even though it was clean, send exactly one refresh, and make
// the pushed screen and owner the top pair.
TEST(ScreenStack, PushingInvalidatesTheNewTopAndRequestsOneRefresh) {
  RefreshCounter refreshes;
  AScreenManager stack;
  TestScreen page("page", 0);
  page.MarkClean();
  TestOwner owner;
  EXPECT_TRUE(stack.PushScreen(&page, &owner));
  EXPECT_TRUE(page.IsDirty());
  EXPECT_EQ(refreshes.count, 1);
  EXPECT_EQ(stack.GetTopScreen(), &page);
  EXPECT_EQ(stack.GetTopOwner(), &owner);
}

TEST(ScreenStack, ANullScreenIsRefusedWithoutEffect) {
  RefreshCounter refreshes;
  AScreenManager stack;
  // A null screen makes PushScreen return false, adds no entry and sends no refresh.
  EXPECT_FALSE(stack.PushScreen(nullptr, nullptr));
  EXPECT_TRUE(stack.IsEmpty());
  EXPECT_EQ(refreshes.count, 0);
}

TEST(ScreenStack, PoppingInvalidatesTheNewTopAndRefreshesButAnEmptyStackStaysQuiet) {
  RefreshCounter refreshes;
  AScreenManager stack;
  // Popping an empty stack must neither fail nor send a refresh.
  stack.PopScreen();
  EXPECT_EQ(refreshes.count, 0);

  TestScreen below("below", 0), top("top", 0);
  stack.PushScreen(&below, nullptr);
  stack.PushScreen(&top, nullptr);
  // The screen is cleaned and the counter reset after the pushes, so the checks below see only
  // what each pop does.
  below.MarkClean();
  refreshes.count = 0;
  stack.PopScreen();
  EXPECT_EQ(stack.GetTopScreen(), &below);
  EXPECT_TRUE(below.IsDirty());
  EXPECT_EQ(refreshes.count, 1);
  // Popping the last entry still sends a refresh, taking the count to 2, although there is no
  // screen left to invalidate.
  stack.PopScreen();
  EXPECT_TRUE(stack.IsEmpty());
  EXPECT_EQ(refreshes.count, 2);
}

TEST(ScreenStack, RemovingTheTopScreenTakesOnlyTheTopEntryAndSendsNoRefresh) {
  RefreshCounter refreshes;
  AScreenManager stack;
  TestScreen page("page", 0), other("other", 0);
  stack.PushScreen(&page, nullptr);
  stack.PushScreen(&other, nullptr);
  // The same screen is pushed twice with another between, so the stack reads page, other, page
  // from the top.
  stack.PushScreen(&page, nullptr);
  other.MarkClean();
  refreshes.count = 0;
  // Removing the top screen takes only its topmost entry, leaving other, page; the new top is
  // invalidated, but unlike PopScreen no refresh is sent.
  EXPECT_TRUE(stack.RemoveScreen(&page));
  EXPECT_EQ(NamesFromTop(stack), (std::vector<std::string>{"other", "page"}));
  EXPECT_TRUE(other.IsDirty());
  EXPECT_EQ(refreshes.count, 0);
}

TEST(ScreenStack, RemovingAScreenBelowTheTopTakesEveryEntryOfIt) {
  AScreenManager stack;
  TestScreen page("page", 0), top("top", 1);
  TestScreen absent("absent", 0);
  // Both entries of page sit below top because top is on layer 1.
  stack.PushScreen(&page, nullptr);
  stack.PushScreen(&page, nullptr);
  stack.PushScreen(&top, nullptr);
  // A screen that was never pushed gives false.
  EXPECT_FALSE(stack.RemoveScreen(&absent));
  // Removing a screen that is not on top takes both of its entries at once, so the second removal
  // below finds nothing and gives false.
  EXPECT_TRUE(stack.RemoveScreen(&page));
  EXPECT_EQ(NamesFromTop(stack), std::vector<std::string>{"top"});
  EXPECT_FALSE(stack.RemoveScreen(&page));
  stack.PopScreen();
  // Once popped, top is gone too, so removing it gives false.
  EXPECT_FALSE(stack.RemoveScreen(&top));
}

TEST(ScreenStack, AnEntryPushedWithoutOwnerHasANullTopOwner) {
  AScreenManager stack;
  TestScreen page("page", 0);
  // An empty stack and an entry pushed with a null owner both report a null top owner.
  EXPECT_EQ(stack.GetTopOwner(), nullptr);
  stack.PushScreen(&page, nullptr);
  EXPECT_EQ(stack.GetTopOwner(), nullptr);
  EXPECT_EQ(stack.GetTopScreen(), &page);
}

TEST(ScreenStack, TheFirstStackIsTheProcesssOwn) {
  EXPECT_EQ(AScreenManager::Instance(), nullptr);
  {
    AScreenManager first;
    AScreenManager second;
    // Only the first stack built registers as the instance; the second does not replace it, and
    // once both are destroyed the instance is null again.
    EXPECT_EQ(AScreenManager::Instance(), &first);
  }
  EXPECT_EQ(AScreenManager::Instance(), nullptr);
}

// An owner that records the order it was offered something in.
class OrderOwner : public AFirmwareEventHandler {
 public:
  // The log is held by reference and must outlive the owner; takes decides what HandleEvent
  // returns.
  OrderOwner(std::string name, std::vector<std::string>& log, bool takes)
      : name_(std::move(name)), log_(log), takes_(takes) {}
  bool HandleEvent(const AFirmwareEvent&) override {
    log_.push_back(name_);
    return takes_;
  }

 private:
  std::string name_;
  std::vector<std::string>& log_;
  bool takes_;
};

// From the top the entries are s4/top (layer 1, refuses), s3 (layer 1, no owner), s2/middle
// (takes) and s1/bottom, so the walk logs top, stops at middle and never reaches bottom.
TEST(ScreenStackOffers, GoFromTheTopDownToTheFirstOwnerThatTakes) {
  std::vector<std::string> log;
  AScreenManager stack;
  TestScreen s1("1", 0), s2("2", 0), s3("3", 1), s4("4", 1);
  OrderOwner bottom("bottom", log, true), middle("middle", log, true), top("top", log, false);
  stack.PushScreen(&s1, &bottom);
  stack.PushScreen(&s2, &middle);
  stack.PushScreen(&s3, nullptr);
  stack.PushScreen(&s4, &top);
  const AFirmwareEvent e{kEventPlay};
  EXPECT_TRUE(stack.OfferToOwners([&](AFirmwareEventHandler& o) { return o.HandleEvent(e); }));
  EXPECT_EQ(log, (std::vector<std::string>{"top", "middle"}));
}

// An owner that pops its own screen while it is offered an event.
class SelfRemovingOwner : public AFirmwareEventHandler {
 public:
  SelfRemovingOwner(AScreenManager& stack, AScreen& screen) : stack_(stack), screen_(screen) {}
  // The owner takes the event exactly when its screen was still on the stack, since it returns the
  // result of RemoveScreen.
  bool HandleEvent(const AFirmwareEvent&) override { return stack_.RemoveScreen(&screen_); }

 private:
  AScreenManager& stack_;
  AScreen& screen_;
};

// The remover drops its own screen during its call and returns true, so the walk stops there; the
// owner below is never called and becomes the top owner.
TEST(ScreenStackOffers, AnOwnerMayRemoveItsScreenAndTheOneBelowIsNotCalledAfterItsRemoval) {
  std::vector<std::string> log;
  AScreenManager stack;
  TestScreen below("below", 0), top("top", 0);
  OrderOwner belowOwner("below", log, true);
  stack.PushScreen(&below, &belowOwner);
  SelfRemovingOwner remover(stack, top);
  stack.PushScreen(&top, &remover);
  EXPECT_TRUE(stack.OfferToOwners([](AFirmwareEventHandler& o) { return o.HandleEvent(AFirmwareEvent{}); }));
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(stack.GetTopOwner(), &belowOwner);
}

TEST(ScreenStackOffers, AnOwnerRemovedWhileAWalkIsUnderWayIsSkipped) {
  std::vector<std::string> log;
  AScreenManager stack;
  TestScreen low("low", 0), high("high", 0);
  OrderOwner lowOwner("low", log, true);
  // Remover has no constructor, so its fields are set below, before either push.
  struct Remover : AFirmwareEventHandler {
    AScreenManager* stack;
    AScreen* victim;
    bool HandleEvent(const AFirmwareEvent&) override {
      stack->RemoveScreen(victim);
      return false;
    }
  } highOwner;
  highOwner.stack = &stack;
  highOwner.victim = &low;
  stack.PushScreen(&low, &lowOwner);
  stack.PushScreen(&high, &highOwner);
  // The high owner removes the low screen and refuses, so the walk finds no owner left below it
  // and the offer returns false.
  EXPECT_FALSE(stack.OfferToOwners([](AFirmwareEventHandler& o) { return o.HandleEvent(AFirmwareEvent{}); }));
  EXPECT_TRUE(log.empty());
}

// A realtime offer on another thread is calling an owner when the firmware thread removes that
// owner's screen and deletes the owner: the removal waits for the call, so the owner is never used
// after it is gone (AddressSanitizer watches) and the call has finished when the removal returns.
class SlowOwner : public AFirmwareEventHandler {
 public:
  // The three flags are shared with the test thread: started marks entry into the realtime call,
  // removing is set by the test just before it removes the screen, and finished marks the end of
  // the call.
  SlowOwner(std::atomic<bool>& started, std::atomic<bool>& removing, std::atomic<bool>& finished)
      : started_(started), removing_(removing), finished_(finished) {}
  bool HandleEvent(const AFirmwareEvent&) override { return false; }
  bool HandleRealtimeEvent(const AFirmwareEvent&) override {
    started_ = true;
    // Waiting for removing makes the removal overlap this call instead of coming after it.
    TestSupport::WaitFor([&] { return removing_.load(); });
    // The loop stretches the call with 2000 yielding steps, and each step writes into the owner's
    // own vector, so a removal that returned early would see finished still false and a deleted
    // owner would be touched.
    for (int i = 0; i < kWork; ++i) {
      work_.push_back(i);
      std::this_thread::yield();
    }
    finished_ = true;
    return true;
  }

 private:
  static constexpr int kWork = 2000;
  std::atomic<bool>& started_;
  std::atomic<bool>& removing_;
  std::atomic<bool>& finished_;
  std::vector<int> work_;
};

TEST(ScreenStackOffers, RemovingAnOwnersScreenWaitsForItsRealtimeCallOnAnotherThread) {
  std::atomic<bool> started{false}, removing{false}, finished{false};
  AScreenManager stack;
  TestScreen page("page", 0);
  // The owner lives on the heap so that it can be deleted as soon as RemoveScreen returns, while
  // the sender thread is still to be joined.
  auto* owner = new SlowOwner(started, removing, finished);
  stack.PushScreen(&page, owner);
  std::thread sender([&] {
    stack.OfferToOwners(
        [](AFirmwareEventHandler& o) { return o.HandleRealtimeEvent(AFirmwareEvent{kEventPadDown}); });
  });
  // ASSERT ends the test here if the sender never entered the owner's call, since the removal
  // below would then prove nothing.
  ASSERT_TRUE(TestSupport::WaitFor([&] { return started.load(); }));
  removing = true;
  EXPECT_TRUE(stack.RemoveScreen(&page));
  // finished must already be true when RemoveScreen returns.
  EXPECT_TRUE(finished);
  delete owner;
  sender.join();
}

// One thread offers realtime events nonstop while this thread pushes a screen with a new owner,
// removes it and destroys the owner, 500 times.
TEST(ScreenStackOffers, ManyRealtimeOffersWhileOwnersComeAndGo) {
  AScreenManager stack;
  TestScreen base("base", 0);
  std::atomic<bool> stop{false};
  std::atomic<int> offers{0};
  std::thread sender([&] {
    while (!stop) {
      stack.OfferToOwners(
          [](AFirmwareEventHandler& o) { return o.HandleRealtimeEvent(AFirmwareEvent{kEventPadDown}); });
      ++offers;
    }
  });
  struct CountingOwner : AFirmwareEventHandler {
    std::vector<int> calls;
    bool HandleEvent(const AFirmwareEvent&) override { return false; }
    // Each call writes into the owner's vector, so a call reaching an owner after its reset
    // touches freed memory.
    bool HandleRealtimeEvent(const AFirmwareEvent&) override {
      calls.push_back(1);
      return false;
    }
  };
  // The rounds race the sender only once it runs: they could otherwise all be over before it
  // made a single offer.
  const bool senderRuns = TestSupport::WaitFor([&] { return offers.load() > 0; });
  for (int round = 0; senderRuns && round < 500; ++round) {
    auto owner = std::make_unique<CountingOwner>();
    // The layer alternates between 0 and 1 from round to round.
    TestScreen page("page", round % 2);
    stack.PushScreen(&page, owner.get());
    stack.RemoveScreen(&page);
    // The owner is destroyed right after the removal, so any call still running on it must have
    // finished inside RemoveScreen.
    owner.reset();
  }
  stop = true;
  sender.join();
  EXPECT_TRUE(senderRuns) << "the sender never made an offer";
}

}  // namespace
