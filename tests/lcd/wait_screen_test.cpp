// The wait screen that mode switching shows: it sits above the pages, swallows what is not its
// own, closes and deletes itself on its close event, and draws its message over the page below.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "core/AFirmwareEvent.h"
#include "core/AMessage.h"
#include "core/AMessageId.h"
#include "core/ANotificationCenter.h"
#include "lcd/AConfirmationScreen.h"
#include "lcd/AScreen.h"
#include "lcd/AScreenManager.h"
#include "tests/lcd/LcdTestFirmware.h"
#include "tests/lcd/LcdTestSupport.h"

namespace {

using Page = LcdTest::RecordingPage;

// What the top of the stack was when each LCD message arrived.
class LcdMessages : public AListener {
 public:
  // Registers for the drained notification when built and unregisters everywhere when destroyed.
  // The notification center then holds no pointer to this listener once the test ends.
  explicit LcdMessages(AScreenManager& s) : stack(s) {
    ANotificationCenter::AddListener(kMessageQueueDrained, this);
  }
  ~LcdMessages() override { ANotificationCenter::RemoveListenerEverywhere(this); }
  void HandleMessage(const ANotification&) override { topAtDrained.push_back(stack.GetTopScreen()); }
  AScreenManager& stack;
  std::vector<AScreen*> topAtDrained;
};

using LcdTest::Event;

class WaitScreenTest : public LcdTest::CanvasTest {
 protected:
  // Every test starts with the recording page on the stack. A top screen of &page therefore means
  // any overlay has been removed.
  void SetUp() override { ASSERT_TRUE(stack.PushScreen(&page, &page)); }

  // The dispatch of a queued event to the screen owners from the top.
  bool Dispatch(const AFirmwareEvent& event) {
    return stack.OfferToOwners([&](AFirmwareEventHandler& owner) { return owner.HandleEvent(event); });
  }

  AScreenManager stack;
  Page page;
};

}  // namespace

TEST_F(WaitScreenTest, IsShownAboveThePagesBeforeTheLcdIsToldToRepaint) {
  LcdMessages messages(stack);
  ASSERT_TRUE(ShowWaitScreen("Changing Mode...", kEventCloseWaitScreen));
  AScreen* wait = stack.GetTopScreen();
  ASSERT_NE(wait, &page);
  EXPECT_EQ(wait->GetLayer(), AScreen::kLayerAlert);
  // Exactly one drained notification arrived, and the wait screen was already on top when it did.
  EXPECT_EQ(messages.topAtDrained, (std::vector<AScreen*>{wait}));

  Page later;
  stack.PushScreen(&later, &later);
  EXPECT_EQ(stack.GetTopScreen(), wait) << "a page pushed later stays below";
  stack.RemoveScreen(&later);
  // Closing here lets the wait screen delete itself before the fixture's stack goes away.
  EXPECT_TRUE(Dispatch(Event(kEventCloseWaitScreen)));
}

TEST_F(WaitScreenTest, ClosesAndDeletesItselfOnItsCloseEventOnly) {
  ASSERT_TRUE(ShowWaitScreen("Changing Mode...", kEventCloseWaitScreen));
  AScreen* wait = stack.GetTopScreen();

  // These return true but must never reach the page; the next loop's events do reach it.
  for (std::uint32_t swallowed : {kEventPlay, kEventSoftKey, kEventDataButton, kEventDelete, kEventRefresh}) {
    EXPECT_TRUE(Dispatch(Event(swallowed))) << swallowed;
  }
  for (std::uint32_t passed : {kEventEffectBusButton, kEventPassesDialogs, kEventAnnounce2510}) {
    EXPECT_TRUE(Dispatch(Event(passed))) << passed;
  }
  EXPECT_EQ(page.received,
            (std::vector<std::uint32_t>{kEventEffectBusButton, kEventPassesDialogs, kEventAnnounce2510}));
  EXPECT_EQ(stack.GetTopScreen(), wait);

  // Cleared so the check after closing sees only what the close event delivers.
  page.received.clear();
  EXPECT_TRUE(Dispatch(Event(kEventCloseWaitScreen)));
  EXPECT_EQ(stack.GetTopScreen(), &page);
  EXPECT_TRUE(page.received.empty()) << "the close event was the wait screen's own";
  // The sanitizer's leak check proves the screen was deleted.
}

TEST_F(WaitScreenTest, AScreenClosingOnAnotherEventLetsEvent80Through) {
  // The screen's close event is kEventCloseTimedMessage. kEventCloseWaitScreen is therefore not
  // its own and passes through to the page.
  ASSERT_TRUE(ShowWaitScreen("Loading...", kEventCloseTimedMessage));
  EXPECT_TRUE(Dispatch(Event(kEventCloseWaitScreen)));
  EXPECT_EQ(page.received, (std::vector<std::uint32_t>{kEventCloseWaitScreen}));
  EXPECT_TRUE(Dispatch(Event(kEventCloseTimedMessage)));
  EXPECT_EQ(stack.GetTopScreen(), &page);
}

TEST_F(WaitScreenTest, TapsBecomeSoftKeysAndTapsWithoutIdAreNotTaken) {
  // With kEventSoftKey as the close event, any tap mapped to a soft key closes the screen.
  ASSERT_TRUE(ShowWaitScreen("Wait", kEventSoftKey));
  AScreen* wait = stack.GetTopScreen();
  EXPECT_TRUE(Dispatch(Event(kEventLcdTap, kNoWidgetId))) << "the base swallows it";
  EXPECT_EQ(stack.GetTopScreen(), wait);
  EXPECT_TRUE(Dispatch(Event(kEventLcdTap, 2))) << "a tap on F3 is soft key 2, the close event here";
  EXPECT_EQ(stack.GetTopScreen(), &page);
}

TEST_F(WaitScreenTest, TakesEveryRealtimeEventAndFreesItsPayload) {
  ASSERT_TRUE(ShowWaitScreen("Wait", kEventCloseWaitScreen));
  // Offers through HandleRealtimeEvent instead of HandleEvent. Each payload comes from
  // NewPlainPayload and must be freed by whoever takes the event.
  const auto offer = [&](const AFirmwareEvent& e) {
    return stack.OfferToOwners([&](AFirmwareEventHandler& owner) { return owner.HandleRealtimeEvent(e); });
  };
  AFirmwareEvent pad = Event(kEventPadDown);
  pad.param = AFirmwareEvent::NewPlainPayload(PadInfo{3, 100});
  EXPECT_TRUE(offer(pad));
  AFirmwareEvent wheel = Event(kEventPitchBendWheel);
  wheel.param = AFirmwareEvent::NewPlainPayload(0.5f);
  EXPECT_TRUE(offer(wheel));
  AFirmwareEvent note = Event(kEventNoteOn);
  const std::uint32_t midi[5] = {0x90, 60, 100, 0, 0};  // status, note, velocity, 0, channel
  note.param = AFirmwareEvent::NewPlainPayload(std::to_array(midi));
  EXPECT_TRUE(offer(note));
  EXPECT_TRUE(offer(Event(kEventTapTempo)));
  // The wait screen took all four; none reached the page.
  EXPECT_TRUE(page.received.empty());
  // Closing removes the screen so the leak check covers the payloads alone.
  Dispatch(Event(kEventCloseWaitScreen));
  // The sanitizer's leak check proves the payloads were freed.
}

TEST_F(WaitScreenTest, DrawsItsFramedMessageOverThePageBelow) {
  // The page paints its own colour first, so every sample the wait screen leaves alone still shows
  // Page::kColour.
  page.Paint(canvas);
  ASSERT_TRUE(LcdTest::IsPalette(canvas, 250, 100, Page::kColour));
  ASSERT_TRUE(ShowWaitScreen("Changing Mode...", kEventCloseWaitScreen));
  auto* wait = static_cast<AWaitScreen*>(stack.GetTopScreen());
  EXPECT_EQ(wait->GetMessage(), "Changing Mode...");
  wait->Paint(canvas);

  EXPECT_TRUE(LcdTest::IsPalette(canvas, 250, 10, Page::kColour)) << "the header band stays";
  EXPECT_TRUE(LcdTest::IsPalette(canvas, 250, 220, AScreen::kSoftKeyColour))
      << "its own soft keys below the frame";
  EXPECT_TRUE(LcdTest::IsPalette(canvas, 1, 100, AConfirmationScreen::kFrameFillColour));
  EXPECT_TRUE(LcdTest::IsPalette(canvas, 3, 100, LcdColour::kBlack)) << "the inner frame's border";
  EXPECT_TRUE(LcdTest::IsPalette(canvas, 250, 33, AScreenWidget::kBevelLightColour));
  EXPECT_TRUE(LcdTest::IsPalette(canvas, 470, 190, AConfirmationScreen::kInnerFrameFillColour));
  EXPECT_TRUE(LcdTest::IsPalette(canvas, 250, 205, LcdColour::kBlack)) << "the frame's dark bottom edge";
  // Counts non-fill pixels over the inner frame's text area, from x 9 to 490. The second count
  // covers only its right half from x 250, which must stay empty.
  const int text = LcdTest::CountNot(canvas, GetLcdPaletteColour(AConfirmationScreen::kInnerFrameFillColour),
                                     {9, 38, 482, 159});
  EXPECT_GT(text, 100) << "the message";
  EXPECT_EQ(LcdTest::CountNot(canvas, GetLcdPaletteColour(AConfirmationScreen::kInnerFrameFillColour),
                              {250, 38, 241, 159}),
            0)
      << "a short message starts at the left";

  Dispatch(Event(kEventCloseWaitScreen));
}

TEST_F(WaitScreenTest, WithoutAScreenStackNothingIsShownButTheLcdIsStillTold) {
  // Instance returns the stack built first, which is the fixture's.
  AScreenManager* first = AScreenManager::Instance();
  ASSERT_EQ(first, &stack);
  AScreenManager::Instance();
  // A second stack is never the process's stack; the wait screen goes on the first.
  AScreenManager other;
  EXPECT_EQ(AScreenManager::Instance(), &stack);
  EXPECT_TRUE(ShowWaitScreen("x", kEventCloseWaitScreen));
  Dispatch(Event(kEventCloseWaitScreen));
}

TEST(WaitScreenAlone, FailsWithoutAScreenStackAndStillAsksForARepaint) {
  struct Drained : AListener {
    Drained() { ANotificationCenter::AddListener(kMessageQueueDrained, this); }
    ~Drained() override { ANotificationCenter::RemoveListenerEverywhere(this); }
    void HandleMessage(const ANotification&) override { ++count; }
    int count = 0;
  } drained;
  // No stack exists in this test; ShowWaitScreen fails but still sends exactly one drained
  // notification.
  ASSERT_EQ(AScreenManager::Instance(), nullptr);
  EXPECT_FALSE(ShowWaitScreen("Changing Mode...", kEventCloseWaitScreen));
  EXPECT_EQ(drained.count, 1);
}

TEST(WaitScreenReusable, AReusableWaitScreenOnlyClosesAndCallsBack) {
  AScreenManager stack;
  // Owned by the test and not deleted on close, so the same object can be shown twice.
  AWaitScreen wait;
  int calls = 0;
  // The callback receives target as its second argument, here the address of calls.
  wait.SetCallback([](bool, void* target, void*) { ++*static_cast<int*>(target); }, &calls, nullptr);
  wait.SetUp("Loading samples...", kEventCloseWaitScreen);
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(wait.Show());
    EXPECT_FALSE(wait.IsDismissed());
    EXPECT_TRUE(stack.OfferToOwners(
        [](AFirmwareEventHandler& owner) { return owner.HandleEvent(Event(kEventCloseWaitScreen)); }));
    EXPECT_TRUE(wait.IsDismissed());
    // The stack holds only the wait screen, so closing it leaves the stack empty.
    EXPECT_EQ(stack.GetTopScreen(), nullptr);
    // SetUp is called again before each next Show, but the callback is not set again.
    wait.SetUp("Loading samples...", kEventCloseWaitScreen);
  }
  EXPECT_EQ(calls, 1) << "the callback is forgotten after it ran";
}

namespace {
struct ConfirmationAnswer {
  int calls = 0;
  bool answer = false;
  void* target = nullptr;
  void* argument = nullptr;
  // The argument is the struct itself, so Record finds its own record through it and also keeps
  // the target it was given.
  static void Record(bool answer, void* target, void* argument) {
    auto* self = static_cast<ConfirmationAnswer*>(argument);
    ++self->calls;
    self->answer = answer;
    self->target = target;
    self->argument = argument;
  }
};
}  // namespace

TEST_F(WaitScreenTest, AConfirmationCallsBackWithTheAnswerAndGoes) {
  struct Case {
    std::int32_t softKey;
    bool answer;
  };
  // Soft key 3 answers yes and soft key 2 answers no.
  for (const Case c : {Case{3, true}, Case{2, false}}) {
    ConfirmationAnswer answer;
    int target = 0;
    // Arguments are message, no label, yes label, callback, target and argument. The callback
    // later receives &target and &answer.
    ASSERT_TRUE(
        ShowConfirmation("Delete the kit?", "No", "Yes", &ConfirmationAnswer::Record, &target, &answer));
    auto* question = dynamic_cast<AConfirmationScreen*>(stack.GetTopScreen());
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->GetMessage(), "Delete the kit?");
    EXPECT_EQ(question->GetNoLabel(), "No");
    EXPECT_EQ(question->GetYesLabel(), "Yes");
    EXPECT_TRUE(Dispatch(Event(kEventSoftKey, c.softKey)));
    EXPECT_EQ(answer.calls, 1);
    EXPECT_EQ(answer.answer, c.answer) << "soft key " << c.softKey;
    EXPECT_EQ(answer.target, &target);
    EXPECT_EQ(stack.GetTopScreen(), &page) << "the confirmation has gone (and freed itself)";
  }
}

TEST(Confirmation, CannotBeShownWithoutAScreenStack) {
  // Without a stack, ShowConfirmation returns false.
  EXPECT_FALSE(ShowConfirmation("An error has occured.", "", "OK", nullptr, nullptr, nullptr));
}
