// Modal dialogs: which events a question, a choice, a wait screen and a progress screen take, what they
// answer, that each calls back once and goes; timed messages; and what they look like.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "core/AMessage.h"
#include "core/AMessageId.h"
#include "core/ANotificationCenter.h"
#include "core/ATamboroException.h"
#include "lcd/AChoiceScreen.h"
#include "lcd/AConfirmationScreen.h"
#include "lcd/AProgressScreen.h"
#include "support/TestSupport.h"
#include "tests/lcd/LcdTestFirmware.h"
#include "tests/lcd/LcdTestSupport.h"

namespace {

using LcdTest::Event;
using LcdTest::TestFirmware;

using Page = LcdTest::RecordingPage;

// Tests the modal dialogs shown through ShowConfirmation, ShowChoice, ShowProgressScreen,
// ShowWaitScreen and ShowTimedMessage on top of a RecordingPage pushed onto a TestFirmware stack.
// Most cases show a dialog, dispatch one event, and check three things: whether the event reached
// the page below, how often the callback ran and with which value and target, and whether the
// dialog left the stack. Calls records each callback through static functions whose last argument
// is the Calls object. Progress screens finish only when DispatchQueued runs the queued work on
// the firmware thread, and timed messages sleep through a replaceable function before posting
// their close event. The painting tests check pixel colours, text contrast and reference pictures.
struct Calls {
  int count = 0;
  int value = -100;  // the answer (0/1), the choice, or cancelled (0/1)
  void* target = nullptr;
  std::thread::id thread;
  static void Answer(bool answer, void* target, void* self) {
    static_cast<Calls*>(self)->Record(answer, target);
  }
  static void Choice(int choice, void* target, void* self) {
    static_cast<Calls*>(self)->Record(choice, target);
  }
  void Record(int v, void* t) {
    ++count;
    value = v;
    target = t;
    thread = std::this_thread::get_id();
  }
};

class DialogTest : public LcdTest::CanvasTest {
 protected:
  // The page is pushed as both screen and owner, so it is the top screen again once a dialog has
  // gone.
  void SetUp() override { ASSERT_TRUE(firmware.PushScreen(&page, &page)); }
  void TearDown() override {
    LcdTest::CanvasTest::TearDown();
    firmware.DispatchQueued();
  }

  TestFirmware firmware;
  Page page;
};

AFirmwareEvent PadDown() {
  AFirmwareEvent pad = Event(kEventPadDown);
  // A pad press carries a PadInfo payload, which the question must free when it swallows the
  // event.
  pad.param = AFirmwareEvent::NewPlainPayload(PadInfo{3, 127});
  return pad;
}

}  // namespace

TEST_F(DialogTest, AConfirmationAnswersOnItsKeysAndPassesOnlyTheEventsForBelow) {
  struct Case {
    const char* what;
    AFirmwareEvent event;
    bool reachesPage;
    int calls;
    int answer;
  };
  // F3 answers no, and F4, a tap on F4 or the data button answer yes, while the audition key
  // answers no. Only the listed events pass to the page; every other event is swallowed and the
  // question stays up.
  const std::vector<Case> cases = {
      {"F1 does nothing", Event(kEventSoftKey, 0), false, 0, 0},
      {"F2 does nothing", Event(kEventSoftKey, 1), false, 0, 0},
      {"the left arrow does nothing", Event(kEventSoftKey, AScreen::kLeftArrowId), false, 0, 0},
      {"the right arrow does nothing", Event(kEventSoftKey, AScreen::kRightArrowId), false, 0, 0},
      {"F3 answers no", Event(kEventSoftKey, 2), false, 1, 0},
      {"F4 answers yes", Event(kEventSoftKey, 3), false, 1, 1},
      {"the data button answers yes", Event(kEventDataButton), false, 1, 1},
      {"the no key answers no", Event(kEventAudition), false, 1, 0},
      {"a tap on F4 answers yes", Event(kEventLcdTap, 3), false, 1, 1},
      {"a tap without id is no key", Event(kEventLcdTap, kNoWidgetId), false, 0, 0},
      {"delete does nothing", Event(kEventDelete), false, 0, 0},
      {"a pad does nothing and its payload is freed", PadDown(), false, 0, 0},
      {"the effect-bus button goes below", Event(kEventEffectBusButton), true, 0, 0},
      {"79 goes below", Event(kEventPassesDialogs), true, 0, 0},
      {"80 goes below", Event(kEventCloseWaitScreen), true, 0, 0},
      {"91 goes below", Event(kEventAnnounce2510), true, 0, 0},
      // The end of a document played once: the export below finishes its take under an alert.
      {"77 goes below", Event(kEventTransportReachedEnd), true, 0, 0},
      // The export's end: its wait screen below an alert closes and the export finishes.
      {"81 goes below", Event(kEventExportFinished), true, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Calls calls;
    int target = 0;
    page.received.clear();
    // A new question for each case; target comes back unchanged as the callback's second argument.
    ASSERT_TRUE(ShowConfirmation("Delete the kit?", "No", "Yes", &Calls::Answer, &target, &calls));
    AScreen* question = firmware.GetTopScreen();
    // Dispatch returns true for every case, including events the dialog swallows.
    EXPECT_TRUE(firmware.Dispatch(c.event));
    EXPECT_EQ(!page.received.empty(), c.reachesPage);
    EXPECT_EQ(calls.count, c.calls);
    if (c.calls == 1) {
      EXPECT_EQ(calls.value, c.answer);
      EXPECT_EQ(calls.target, &target);
      EXPECT_EQ(firmware.GetTopScreen(), &page) << "gone (and freed: the sanitizer checks)";
    } else {
      EXPECT_EQ(firmware.GetTopScreen(), question);
      // A case that gave no answer leaves the question up, so F3 closes it, and the count must
      // then be exactly one.
      firmware.Dispatch(Event(kEventSoftKey, 2));
      EXPECT_EQ(calls.count, 1);
    }
  }
}

TEST_F(DialogTest, AConfirmationShowsItsLabelsOnF3AndF4) {
  // With an empty "no" label only F4 carries text, and that key shows its label only.
  ASSERT_TRUE(ShowConfirmation("An error has occured.\n\nDisk full", "", "OK", nullptr, nullptr, nullptr));
  auto* alert = dynamic_cast<AConfirmationScreen*>(firmware.GetTopScreen());
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->GetLayer(), AScreen::kLayerAlert);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(alert->GetSoftKeyLabel(i), i == 3 ? "OK" : "") << i;
  EXPECT_TRUE(alert->GetSoftKey(3)->IsLabelOnly());
  EXPECT_EQ(alert->GetMessage(), "An error has occured.\n\nDisk full");
  firmware.Dispatch(Event(kEventSoftKey, 3));
  EXPECT_EQ(firmware.GetTopScreen(), &page);
}

TEST_F(DialogTest, AChoiceTakesOnlyLabelledKeys) {
  struct Case {
    const char* what;
    AFirmwareEvent event;
    int calls;
    int choice;
  };
  // Only F1 and F3 have labels. A choice is the key's index, so F3 gives 2, while unlabelled keys,
  // arrows and the data button leave the choice open.
  const std::vector<Case> cases = {
      {"F1 chooses 0", Event(kEventSoftKey, 0), 1, 0},
      {"F2 has no label", Event(kEventSoftKey, 1), 0, 0},
      {"F3 chooses 2", Event(kEventSoftKey, 2), 1, 2},
      {"F4 has no label", Event(kEventSoftKey, 3), 0, 0},
      {"an arrow is no choice", Event(kEventSoftKey, AScreen::kRightArrowId), 0, 0},
      {"a tap on F3 chooses 2", Event(kEventLcdTap, 2), 1, 2},
      {"the data button is no choice", Event(kEventDataButton), 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Calls calls;
    ASSERT_TRUE(ShowChoice("Save the pattern?", "Save", "", "Discard", "", &Calls::Choice, &page, &calls));
    auto* choice = dynamic_cast<AChoiceScreen*>(firmware.GetTopScreen());
    ASSERT_NE(choice, nullptr);
    EXPECT_EQ(choice->GetLayer(), AScreen::kLayerDialog);
    EXPECT_EQ(choice->GetChoice(), AChoiceScreen::kNoChoice);
    EXPECT_TRUE(firmware.Dispatch(c.event));
    // Unlike a question, a choice passes none of these events to the page.
    EXPECT_TRUE(page.received.empty());
    EXPECT_EQ(calls.count, c.calls);
    if (c.calls == 1) {
      EXPECT_EQ(calls.value, c.choice);
      EXPECT_EQ(calls.target, &page);
      EXPECT_EQ(firmware.GetTopScreen(), &page);
    } else {
      EXPECT_EQ(firmware.GetTopScreen(), choice);
      // F1 closes an unanswered choice before the next case.
      firmware.Dispatch(Event(kEventSoftKey, 0));
    }
  }
}

TEST_F(DialogTest, AProgressScreenFinishesAtOneOrOnCancel) {
  struct Case {
    const char* what;
    bool cancellable;
    std::vector<float> progress;
    std::vector<AFirmwareEvent> keys;
    int calls;
    int cancelled;
  };
  // Progress at or above 1.0 finishes the screen with cancelled 0. F4, or a tap on it, finishes
  // with cancelled 1, but only on a screen that can be cancelled, whose F4 reads Cancel.
  const std::vector<Case> cases = {
      {"0.999 keeps it", true, {0.5f, 0.999f}, {}, 0, 0},
      {"1.0 finishes it", true, {0.5f, 1.0f}, {}, 1, 0},
      {"more than 1.0 finishes it once", true, {1.0f, 1.5f, 1.0f}, {}, 1, 0},
      {"F4 cancels", true, {0.3f}, {Event(kEventSoftKey, 3)}, 1, 1},
      {"a tap on F4 cancels", true, {}, {Event(kEventLcdTap, 3)}, 1, 1},
      {"other keys do nothing", true, {}, {Event(kEventSoftKey, 0), Event(kEventSoftKey, 2)}, 0, 0},
      {"F4 of a screen that cannot be cancelled does nothing",
       false,
       {0.2f},
       {Event(kEventSoftKey, 3)},
       0,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Calls calls;
    ASSERT_TRUE(ShowProgressScreen(
        "Loading samples...", kMessageKitLoadingProgress,
        [](bool cancelled, void* target, void* self) {
          static_cast<Calls*>(self)->Record(cancelled, target);
        },
        &page, &calls, false, c.cancellable));
    auto* progress = dynamic_cast<AProgressScreen*>(firmware.GetTopScreen());
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(progress->GetTitle(), "Loading samples...");
    EXPECT_EQ(progress->GetSoftKeyLabel(3), c.cancellable ? "Cancel" : "");
    for (float p : c.progress)
      ANotificationCenter::Broadcast(kMessageKitLoadingProgress, new AFloatMessage(p));
    // A broadcast only queues work for the firmware thread, so nothing can finish before
    // DispatchQueued.
    EXPECT_EQ(calls.count, 0) << "nothing finishes on the broadcasting thread";
    for (const AFirmwareEvent& key : c.keys) EXPECT_TRUE(firmware.Dispatch(key));
    firmware.DispatchQueued();
    EXPECT_EQ(calls.count, c.calls);
    if (c.calls == 1) {
      EXPECT_EQ(calls.value, c.cancelled);
      EXPECT_EQ(calls.target, &page);
      EXPECT_EQ(firmware.GetTopScreen(), &page);
      // A late progress message reaches nobody.
      ANotificationCenter::Broadcast(kMessageKitLoadingProgress, new AFloatMessage(1.0f));
      // A finished screen no longer listens, so a later broadcast queues nothing.
      EXPECT_EQ(firmware.DispatchQueued(), 0);
    } else {
      EXPECT_EQ(firmware.GetTopScreen(), progress);
      // An unfinished screen holds the last progress value, or 0 if none arrived; the 1.0 that
      // follows then closes it.
      EXPECT_FLOAT_EQ(progress->GetProgress(), c.progress.empty() ? 0.0f : c.progress.back());
      ANotificationCenter::Broadcast(kMessageKitLoadingProgress, new AFloatMessage(1.0f));
      firmware.DispatchQueued();
      EXPECT_EQ(firmware.GetTopScreen(), &page);
    }
  }
  EXPECT_TRUE(page.received.empty()) << "every finish event was the progress screen's own";
}

TEST_F(DialogTest, AProgressMessageOfAnotherTypeThrowsOnTheBroadcastingThread) {
  ASSERT_TRUE(ShowProgressScreen("Time/pitch change", kMessageTimeStretchProgress, nullptr, nullptr, nullptr,
                                 false, true));
  // A message that is not an AFloatMessage throws on the broadcasting thread; the float 1.0 sent
  // next still finishes the screen.
  EXPECT_THROW(ANotificationCenter::Broadcast(kMessageTimeStretchProgress, new AIntMessage(1)),
               AImplementationException);
  ANotificationCenter::Broadcast(kMessageTimeStretchProgress, new AFloatMessage(1.0f));
  firmware.DispatchQueued();
  EXPECT_EQ(firmware.GetTopScreen(), &page);
}

TEST_F(DialogTest, AnOperationOnTheFirmwareThreadNeedsNoCompletionCall) {
  // As the time stretch does: shown and fed from the firmware thread itself, without a callback.
  ASSERT_TRUE(ShowProgressScreen("Time/pitch change", kMessageTimeStretchProgress, nullptr, nullptr, nullptr,
                                 false, true));
  AScreen* progress = firmware.GetTopScreen();
  for (float p : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f})
    ANotificationCenter::Broadcast(kMessageTimeStretchProgress, new AFloatMessage(p));
  EXPECT_EQ(firmware.GetTopScreen(), progress) << "still up while the operation's call runs";
  // Five broadcasts leave a single queued item, and the screen stays up until DispatchQueued runs
  // it.
  EXPECT_EQ(firmware.DispatchQueued(), 1);
  EXPECT_EQ(firmware.GetTopScreen(), &page);
}

TEST(ProgressThreads, ProgressFromAnotherThreadFinishesOnTheFirmwareThread) {
  // Heard on the firmware thread, read here.
  struct Finished {
    std::atomic<int> count{0};
    // Starts true, so the check below fails unless the callback stores false.
    std::atomic<bool> cancelled{true};
    std::atomic<std::thread::id> thread{};
  };
  TestFirmware firmware;
  firmware.StartThread();
  // Thirty rounds give the race between key events and progress many chances to cause a double or
  // missing finish.
  for (int round = 0; round < 30; ++round) {
    Finished finished;
    ASSERT_TRUE(ShowProgressScreen(
        "Loading samples...", kMessageKitLoadingProgress,
        [](bool cancelled, void*, void* self) {
          auto* f = static_cast<Finished*>(self);
          f->cancelled = cancelled;
          f->thread = std::this_thread::get_id();
          ++f->count;
        },
        nullptr, &finished, false, true));
    // The firmware thread keeps offering the screen events while progress arrives here.
    std::thread keys([&] {
      // F1 does nothing on a progress screen, so these events only compete with the finish for the
      // firmware thread.
      for (int i = 0; i < 200; ++i) firmware.PostEvent(Event(kEventSoftKey, 0));
    });
    for (int step = 0; step <= 100; ++step)
      ANotificationCenter::Broadcast(kMessageKitLoadingProgress, new AFloatMessage(step / 100.0f));
    keys.join();
    ASSERT_TRUE(TestSupport::WaitFor([&] { return finished.count > 0; }));
    EXPECT_EQ(finished.count, 1);
    EXPECT_FALSE(finished.cancelled);
    // The finish ran on the firmware thread, not here, and left the stack empty because no page
    // was pushed.
    EXPECT_EQ(finished.thread.load(), firmware.FirmwareThreadId());
    EXPECT_EQ(firmware.GetTopScreen(), nullptr);
  }
  firmware.StopThread();
}

TEST_F(DialogTest, DialogsAbandonedAtShutDownCallBackUnansweredAndGo) {
  Calls question, choice, progress;
  ASSERT_TRUE(ShowConfirmation("Save?", "No", "Yes", &Calls::Answer, nullptr, &question));
  ASSERT_TRUE(ShowChoice("Which?", "A", "B", "", "", &Calls::Choice, nullptr, &choice));
  ASSERT_TRUE(ShowProgressScreen(
      "Loading samples...", kMessageKitLoadingProgress,
      [](bool cancelled, void* target, void* self) { static_cast<Calls*>(self)->Record(cancelled, target); },
      nullptr, &progress, false, true));
  // As the firmware's shut-down pops the screens.
  while (auto* dialog = dynamic_cast<AModalDialog*>(firmware.GetTopOwner())) dialog->Abandon();
  EXPECT_EQ(firmware.GetTopScreen(), &page);
  // Each abandoned dialog calls back exactly once: the question with no, the choice with
  // kNoChoice, and the progress screen as cancelled.
  EXPECT_EQ(question.count, 1);
  EXPECT_EQ(question.value, 0) << "no";
  EXPECT_EQ(choice.count, 1);
  EXPECT_EQ(choice.value, AChoiceScreen::kNoChoice);
  EXPECT_EQ(progress.count, 1);
  EXPECT_EQ(progress.value, 1) << "cancelled";
  ANotificationCenter::Broadcast(kMessageKitLoadingProgress, new AFloatMessage(1.0f));
  EXPECT_EQ(firmware.DispatchQueued(), 0) << "the progress screen listens no more";
}

namespace {

// Seconds handed to the sleep hook, one entry per timed message.
std::vector<unsigned> g_slept;
void RecordSleep(unsigned seconds) { g_slept.push_back(seconds); }

}  // namespace

TEST_F(DialogTest, ATimedMessageWaitsOneToTenSecondsThenClosesItsScreen) {
  // The real sleep is swapped for RecordSleep so no test waits, and it is restored at the end.
  const ATimedMessageSleep real = SetTimedMessageSleep(&RecordSleep);
  const struct {
    int seconds;
    unsigned waited;
  } cases[] = {{0, 1}, {60, 10}, {3, 3}, {-1, 10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    g_slept.clear();
    firmware.ClearPosted();
    // Returns only after the sleep, with the wait screen still shown and exactly one close event
    // posted.
    EXPECT_TRUE(ShowTimedMessage("Pattern saved", c.seconds));
    EXPECT_EQ(g_slept, (std::vector<unsigned>{c.waited}));
    auto* wait = dynamic_cast<AWaitScreen*>(firmware.GetTopScreen());
    ASSERT_NE(wait, nullptr) << "shown while the caller waits";
    EXPECT_EQ(wait->GetMessage(), "Pattern saved");
    const auto posted = firmware.Posted();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].type, kEventCloseTimedMessage);
    firmware.DispatchQueued();
    EXPECT_EQ(firmware.GetTopScreen(), &page) << "closed by the posted event 32";
  }
  SetTimedMessageSleep(real);
}

TEST(TimedMessage, FailsWithoutAScreenStackAndDoesNotWait) {
  const ATimedMessageSleep real = SetTimedMessageSleep(&RecordSleep);
  g_slept.clear();
  // With no firmware there is no stack to show the message on, so it returns false before any
  // sleep.
  EXPECT_FALSE(ShowTimedMessage("x", 2));
  EXPECT_TRUE(g_slept.empty());
  SetTimedMessageSleep(real);
}

TEST(WaitScreenReuse, TheProcessKeepsOneReusableWaitScreen) {
  TestFirmware firmware;
  AWaitScreen& wait = AWaitScreen::Reusable();
  // Every call returns the same screen. It is not standalone, and SetUp prepares it again for the
  // next round after it has been dismissed.
  EXPECT_EQ(&wait, &AWaitScreen::Reusable());
  EXPECT_FALSE(wait.IsStandalone());
  for (int round = 0; round < 2; ++round) {
    wait.SetUp("Loading samples...", kEventCloseWaitScreen);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(wait.GetSoftKeyLabel(i), "");
    ASSERT_TRUE(wait.Show());
    firmware.PostEvent(Event(kEventCloseWaitScreen));
    firmware.DispatchQueued();
    EXPECT_TRUE(wait.IsDismissed());
    // No page was pushed, so the stack is empty once the wait screen closes.
    EXPECT_EQ(firmware.GetTopScreen(), nullptr);
  }
}

// ---------------------------------------------------------------------------------------------------
// What the dialogs look like.

TEST_F(DialogTest, AQuestionLeavesThePageVisibleAboveItsFrameAndShowsItsLabelsBelow) {
  firmware.Paint(canvas);
  ASSERT_TRUE(ShowConfirmation("Delete the kit \"Acoustic\"? It cannot be undone.", "No", "Yes", nullptr,
                               nullptr, nullptr));
  firmware.Paint(canvas);
  // The question leaves the top 29 rows alone, so they keep the page's colour.
  EXPECT_EQ(LcdTest::CountNot(canvas, GetLcdPaletteColour(Page::kColour), {0, 0, 500, 29}), 0)
      << "the page's header";
  // Frame samples: fill at the left edge, light bevel at the top (y 29), dark bevel at the bottom
  // (y 205), the inner frame's border at x 3, and the inner fill near the lower right.
  EXPECT_EQ(LcdTest::PaletteIndexAt(canvas, 1, 100), AConfirmationScreen::kFrameFillColour);
  EXPECT_EQ(LcdTest::PaletteIndexAt(canvas, 250, 29), AScreenWidget::kBevelLightColour);
  EXPECT_EQ(LcdTest::PaletteIndexAt(canvas, 250, 205), AScreenWidget::kBevelDarkColour);
  EXPECT_EQ(LcdTest::PaletteIndexAt(canvas, 3, 100), LcdColour::kBlack) << "the inner frame's border";
  EXPECT_EQ(LcdTest::PaletteIndexAt(canvas, 250, 33), AScreenWidget::kBevelLightColour);
  EXPECT_EQ(LcdTest::PaletteIndexAt(canvas, 480, 190), AConfirmationScreen::kInnerFrameFillColour);
  int message = 0;
  for (int y = 38; y < 197; ++y)
    for (int x = 9; x < 491; ++x)
      if (LcdTest::IsPalette(canvas, x, y, AConfirmationScreen::kMessageTextColour)) ++message;
  EXPECT_GT(message, 100) << "the message in its colour";
  // The message reads: its text stands out from the frame's fill at least 4.5 : 1 (relative
  // luminance, as readability guidelines measure contrast).
  const auto luminance = [](juce::Colour c) {
    const auto linear = [](std::uint8_t v) {
      const double s = v / 255.0;
      return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c.getRed()) + 0.7152 * linear(c.getGreen()) + 0.0722 * linear(c.getBlue());
  };
  double brightest = 0.0;
  for (int y = 38; y < 197; ++y)
    for (int x = 9; x < 491; ++x)
      brightest = std::max(brightest, luminance(canvas.GetImage().getPixelAt(x, y)));
  const double fill = luminance(canvas.GetImage().getPixelAt(480, 190));
  // Contrast ratio (L1 + 0.05) / (L2 + 0.05) between the brightest pixel of the message area and
  // the inner fill at (480, 190).
  EXPECT_GE((brightest + 0.05) / (fill + 0.05), 4.5) << "the question's text against its blue";
  // The value band rectangles are 110 wide and start at x 24, 252 and 366; more than 10 non-black
  // pixels means a label was drawn.
  EXPECT_EQ(LcdTest::CountNot(canvas, GetLcdPaletteColour(LcdColour::kBlack), {252, 209, 110, 29}) > 10, true)
      << "\"No\" on F3, in the keys' value band";
  EXPECT_GT(LcdTest::CountNot(canvas, GetLcdPaletteColour(LcdColour::kBlack), {366, 209, 110, 29}), 10)
      << "\"Yes\"";
  EXPECT_EQ(LcdTest::CountNot(canvas, GetLcdPaletteColour(LcdColour::kBlack), {24, 209, 110, 29}), 0)
      << "F1 empty";
  // F3 closes the question.
  firmware.Dispatch(Event(kEventSoftKey, 2));
}

TEST_F(DialogTest, TheProgressScreenClearsTheLcdAndLaysOutTitleBodyAndBar) {
  firmware.Paint(canvas);
  ASSERT_TRUE(ShowProgressScreen("Loading samples...", kMessageKitLoadingProgress, nullptr, nullptr, nullptr,
                                 false, true));
  auto* progress = static_cast<AProgressScreen*>(firmware.GetTopScreen());
  progress->SetProgress(0.5f);
  firmware.Paint(canvas);
  // The progress screen paints the whole LCD, so unlike a question it hides the page's header.
  EXPECT_EQ(LcdTest::CountNot(canvas, GetLcdPaletteColour(LcdColour::kBlack), {0, 0, 500, 29}), 0)
      << "cleared";
  EXPECT_EQ(LcdTest::PaletteIndexAt(canvas, 250, 29), AScreenWidget::kBevelLightColour)
      << "the title bar's bevel";
  EXPECT_EQ(LcdTest::PaletteIndexAt(canvas, 250, 73), AScreenWidget::kBevelDarkColour);
  EXPECT_EQ(LcdTest::PaletteIndexAt(canvas, 3, 50), AProgressScreen::kPanelColour);
  EXPECT_GT(LcdTest::CountNot(canvas, GetLcdPaletteColour(AProgressScreen::kPanelColour), {150, 31, 200, 41}),
            50)
      << "the title";
  EXPECT_EQ(LcdTest::PaletteIndexAt(canvas, 0, 120), LcdColour::kWhite) << "the body's border";
  EXPECT_EQ(LcdTest::PaletteIndexAt(canvas, 499, 179), LcdColour::kWhite);
  EXPECT_EQ(LcdTest::PaletteIndexAt(canvas, 250, 170), AProgressScreen::kPanelColour);
  EXPECT_EQ(LcdTest::PaletteIndexAt(canvas, 76, 116), LcdColour::kBlack) << "the gauge's own fill";
  // The bar: (78, 118) to 78 + 205 = 283 at 0.5.
  EXPECT_EQ(LcdTest::CountNot(canvas, GetLcdPaletteColour(AProgressScreen::kGaugeColour), {78, 118, 205, 20}),
            0);
  EXPECT_EQ(LcdTest::PaletteIndexAt(canvas, 283, 125), LcdColour::kBlack);
  int label = 0;
  for (int y = 112; y < 142; ++y)
    for (int x = 8; x < 75; ++x)
      if (LcdTest::IsPalette(canvas, x, y, AProgressScreen::kLabelColour)) ++label;
  EXPECT_GT(label, 20) << "\"Progress\" in colour 18";
  EXPECT_EQ(LcdTest::CountNot(canvas, GetLcdPaletteColour(LcdColour::kBlack), {0, 180, 500, 2}), 0)
      << "the band";
  // F4 cancels, which closes the screen.
  firmware.Dispatch(Event(kEventSoftKey, 3));
}

TEST_F(DialogTest, ReferencePictures) {
  firmware.Paint(canvas);
  ASSERT_TRUE(ShowConfirmation("An error has occured.\n\nThe audio device could not be opened.", "", "OK",
                               nullptr, nullptr, nullptr));
  firmware.Paint(canvas);
  LcdTest::ExpectMatchesReference(canvas, "dialog_engine_error");
  // Each dialog is closed before the next one is painted: F4 for the alert and the choice, the
  // close event for the wait screen, and F4 to cancel the first progress screen.
  firmware.Dispatch(Event(kEventSoftKey, 3));

  firmware.Paint(canvas);
  ASSERT_TRUE(ShowChoice("The pattern has changed. Save it before loading another?", "Save", "Discard", "",
                         "Cancel", nullptr, nullptr, nullptr));
  firmware.Paint(canvas);
  LcdTest::ExpectMatchesReference(canvas, "dialog_choice");
  firmware.Dispatch(Event(kEventSoftKey, 3));

  firmware.Paint(canvas);
  ASSERT_TRUE(ShowWaitScreen("Changing Mode...", kEventCloseWaitScreen));
  firmware.Paint(canvas);
  LcdTest::ExpectMatchesReference(canvas, "dialog_wait");
  firmware.Dispatch(Event(kEventCloseWaitScreen));

  ASSERT_TRUE(ShowProgressScreen("Time/pitch change", kMessageTimeStretchProgress, nullptr, nullptr, nullptr,
                                 false, true));
  static_cast<AProgressScreen*>(firmware.GetTopScreen())->SetProgress(0.4f);
  firmware.Paint(canvas);
  LcdTest::ExpectMatchesReference(canvas, "dialog_progress");
  firmware.Dispatch(Event(kEventSoftKey, 3));

  ASSERT_TRUE(ShowProgressScreen("Loading samples...", kMessageKitLoadingProgress, nullptr, nullptr, nullptr,
                                 true, false));
  static_cast<AProgressScreen*>(firmware.GetTopScreen())->SetProgress(0.75f);
  firmware.Paint(canvas);
  LcdTest::ExpectMatchesReference(canvas, "dialog_progress_label_only");
  // Progress 1.0 closes this screen, but only once DispatchQueued runs the queued finish.
  static_cast<AProgressScreen*>(firmware.GetTopScreen())->SetProgress(1.0f);
  firmware.DispatchQueued();
  EXPECT_EQ(firmware.GetTopScreen(), &page);
}
