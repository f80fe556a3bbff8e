// The About page as the system page opens it: its layout and texts, the credits window and its range,
// scrolling on a timer clock turned by hand, the data wheel, "OK", and what it draws.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "core/AMessage.h"
#include "core/AMessageId.h"
#include "core/ANotificationCenter.h"
#include "core/APortTimeService.h"
#include "core/AVersionTexts.h"
#include "lcd/AImageRegistry.h"
#include "lcd/screens/AAboutScreen.h"
#include "tests/lcd/LcdTestFirmware.h"
#include "tests/lcd/LcdTestSupport.h"
#include "tests/lcd/ManualTimerSource.h"

using LcdTest::ManualTimerSource;

namespace {

// Each test gets a timer service driven by a hand-turned clock, a JUCE GUI context, an image
// registry and the test firmware whose screen stack holds the page; the canvas comes from
// CanvasTest.
class AboutScreenTest : public LcdTest::CanvasTest {
 protected:
  AboutScreenTest() {
    // The service is installed before any page opens, so the page's scrolling registers with it.
    // The shared Clock stays reachable through the clock member after the source is moved into the
    // service, and that is how tests turn time.
    APortTimeService::SetInstance(std::make_unique<APortTimeService>(std::make_unique<ManualTimerSource>(clock)));
  }
  ~AboutScreenTest() override {
    // A page still open goes the way the firmware's shut-down takes it: off the stack, then deleted.
    if (AAboutScreen* page = Page()) {
      page->Close();
      delete page;
    }
    // Cleared only after the page is gone, so the page's closing and deletion still find a timer
    // service to leave.
    APortTimeService::SetInstance(nullptr);
  }

  // Opens the page as the system page does. A refused show is a non-fatal failure, and the result
  // is then whatever Page finds on top.
  AAboutScreen* Open() {
    EXPECT_TRUE(ShowAboutScreen());
    return Page();
  }
  // Null when the stack is empty or another screen is on top, which is how tests see that the page
  // has closed.
  AAboutScreen* Page() const { return dynamic_cast<AAboutScreen*>(firmware.GetTopScreen()); }
  void Paint() { firmware.Paint(canvas); }
  bool IsTimerClient(AAboutScreen* page) const { return APortTimeService::Instance()->HasClient(page); }
  // Counts the refresh events posted since the last ClearPosted, which tests read as the page's
  // repaint requests.
  int RefreshesPosted() const {
    const auto posted = firmware.Posted();
    return static_cast<int>(
        std::count_if(posted.begin(), posted.end(), [](const AFirmwareEvent& e) { return e.type == kEventRefresh; }));
  }
  // A data-wheel event with its position and its movement in a plain payload; step events are read
  // by their delta, position events by their absolute value.
  static AFirmwareEvent Wheel(std::uint32_t type, float absolute, float delta) {
    AFirmwareEvent event;
    event.type = type;
    event.param = AFirmwareEvent::NewPlainPayload(DataInfo{absolute, delta});
    return event;
  }
  static AFirmwareEvent SoftKey(int index) {
    AFirmwareEvent event;
    event.type = kEventSoftKey;
    event.param = AFirmwareEvent::ParamFromInt(index);
    return event;
  }
  // Scrolls by the timer from a fresh first paint to the offset.
  void ScrollTo(AAboutScreen* page, int offset) {
    // From a fresh first paint the page stays paused for kPausedPeriodMs, then moves one pixel per
    // kMovingPeriodMs; offset 10 therefore takes kPausedPeriodMs plus ten moving periods.
    clock->Advance(AAboutScreen::kPausedPeriodMs);
    clock->Advance(offset * AAboutScreen::kMovingPeriodMs);
    ASSERT_EQ(page->GetScrollOffset(), offset);
  }

  // Shared between the test and the ManualTimerSource inside the service; it is created before the
  // constructor body runs, so the source can take a copy of it there.
  std::shared_ptr<ManualTimerSource::Clock> clock = std::make_shared<ManualTimerSource::Clock>();
  // Declared before the firmware, so JUCE is set up before the firmware is built and torn down
  // only after it is destroyed.
  juce::ScopedJuceInitialiser_GUI juce_;
  AImageRegistry registry_;
  LcdTest::TestFirmware firmware;
};

}  // namespace

// The page opens on the dialog layer, paused and already a timer client; the USB value alone spans
// both columns, 460 pixels wide, where the others are 210.
TEST_F(AboutScreenTest, ThePageShowsVersionMakerFieldsAndOk) {
  AAboutScreen* page = Open();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->GetLayer(), AScreen::kLayerDialog);
  EXPECT_EQ(page->GetHeader().GetTitleText(), " ABOUT TAMBORO");
  EXPECT_EQ(page->GetVersionLine().GetText(), "Tamboro Version 2.2.6b2");
  EXPECT_EQ(page->GetVersionLine().GetBounds(), (ALcdRect{4, 31, 492, 27}));
  EXPECT_EQ(page->GetMakerLine().GetText(), GetMakerLine());
  EXPECT_EQ(page->GetMakerLine().GetBounds(), (ALcdRect{4, 58, 496, 19}));
  const struct {
    const char* label;
    const char* value;
    ALcdRect labelBounds;
    ALcdRect valueBounds;
  } fields[] = {
      {" RAM", "256MB", {0, 79, 40, 19}, {40, 79, 210, 19}},
      {" User", "<empty>", {251, 79, 40, 19}, {291, 79, 210, 19}},
      {" SD1", "<empty>", {0, 98, 40, 19}, {40, 98, 210, 19}},
      {" SD2", "<empty>", {251, 98, 40, 19}, {291, 98, 210, 19}},
      {" USB", "<empty>", {0, 117, 40, 19}, {40, 117, 460, 19}},
  };
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(fields[i].label);
    EXPECT_EQ(page->GetFieldLabel(i).GetText(), fields[i].label);
    EXPECT_EQ(page->GetFieldValue(i).GetText(), fields[i].value);
    EXPECT_EQ(page->GetFieldLabel(i).GetBounds(), fields[i].labelBounds);
    EXPECT_EQ(page->GetFieldValue(i).GetBounds(), fields[i].valueBounds);
  }
  EXPECT_EQ(page->GetCreditsBox().GetBounds(), (ALcdRect{0, 136, 500, 70}));
  EXPECT_EQ(page->GetViewport().GetBounds(), (ALcdRect{3, 139, 494, 62}));
  for (int key = 0; key < 3; ++key) EXPECT_EQ(page->GetSoftKeyLabel(key), "") << key;
  EXPECT_EQ(page->GetSoftKeyLabel(3), "OK");
  EXPECT_TRUE(page->IsPaused());
  EXPECT_TRUE(IsTimerClient(page));
}

// With ten line breaks the canvas is (10 + 4) x 16 = 224 pixels high; with two, (2 + 4) x 16 = 96.
TEST_F(AboutScreenTest, TheCreditsCanvasIsSixteenPixelsPerLineAndFourMoreAndItsLastRowsStayHidden) {
  EXPECT_EQ(AAboutScreen::CreditsCanvasHeight(std::string(10, '\r')), 224);
  EXPECT_EQ(AAboutScreen::CreditsCanvasHeight("a\rb\r"), 96);
  const std::string text = AAboutScreen::CreditsCanvasText();
  EXPECT_THAT(text, ::testing::StartsWith(std::string("Tamboro\r") + GetMakerWebAddress() + "\r" +
                                          GetVersionText() + "\r\r" + GetCreditsText()));
  EXPECT_THAT(text, ::testing::EndsWith("\r"));

  AAboutScreen* page = Open();
  // Until the first paint there is no credits canvas, and the maximum scroll reads -1.
  EXPECT_EQ(page->GetCreditsCanvas(), nullptr) << "rendered at the first paint";
  EXPECT_EQ(page->GetMaxScroll(), -1);
  Paint();
  ASSERT_NE(page->GetCreditsCanvas(), nullptr);
  const ALcdSize size = page->GetCreditsCanvas()->GetSize();
  EXPECT_EQ(size.width, 484);
  EXPECT_EQ(size.height, AAboutScreen::CreditsCanvasHeight(text));
  // The range stops at the canvas height less the 62-pixel viewport, so the canvas's last rows
  // never scroll into view.
  EXPECT_EQ(page->GetMaxScroll(), size.height - 62) << "the viewport's height, not the 52 rows shown";
  LcdTest::ExpectMatchesReference(canvas, "about_page");
}

// The credits stay paused until the paused period has fully elapsed, then move one pixel every 100
// ticks; running five pixels' worth of ticks past the end shows that the offset holds at the
// maximum and the page leaves the timer.
TEST_F(AboutScreenTest, TheCreditsStandStillForFiveSecondsThenMoveAPixelEveryTenthUntilTheEnd) {
  AAboutScreen* page = Open();
  Paint();
  // Cleared after the first paint so only refreshes caused by scrolling are counted.
  firmware.ClearPosted();
  clock->Advance(AAboutScreen::kPausedPeriodMs - 1);
  EXPECT_TRUE(page->IsPaused());
  clock->Advance(1);
  EXPECT_FALSE(page->IsPaused());
  EXPECT_EQ(page->GetScrollOffset(), 0);
  clock->Advance(99);
  EXPECT_EQ(page->GetScrollOffset(), 0);
  clock->Advance(1);
  EXPECT_EQ(page->GetScrollOffset(), 1);
  EXPECT_EQ(RefreshesPosted(), 1);
  clock->Advance(100);
  EXPECT_EQ(page->GetScrollOffset(), 2);

  const int maxScroll = page->GetMaxScroll();
  clock->Advance((maxScroll + 5) * 100);
  EXPECT_EQ(page->GetScrollOffset(), maxScroll);
  EXPECT_FALSE(IsTimerClient(page)) << "stopped at the end";
  EXPECT_EQ(RefreshesPosted(), maxScroll - 1) << "one refresh per pixel before the last";
}

// A wheel step moves 14 pixels per whole unit and pauses the automatic scroll again; positions map
// onto the range just below their fraction, and any move is clamped to 0 and the maximum.
TEST_F(AboutScreenTest, TheWheelScrollsByHandWithinTheRangeAndPausesAgain) {
  AAboutScreen* page = Open();
  Paint();
  ScrollTo(page, 10);
  firmware.ClearPosted();

  EXPECT_TRUE(firmware.Dispatch(Wheel(kEventDataWheelStep, 0.0f, -2.0f))) << "taken; its payload freed once";
  EXPECT_EQ(page->GetScrollOffset(), 0) << "10 - 28, held at 0";
  EXPECT_TRUE(page->IsPaused());
  EXPECT_EQ(RefreshesPosted(), 1);
  clock->Advance(AAboutScreen::kPausedPeriodMs + 100 - 1);
  EXPECT_EQ(page->GetScrollOffset(), 0) << "paused for five seconds again";
  clock->Advance(1);
  EXPECT_EQ(page->GetScrollOffset(), 1);

  EXPECT_TRUE(firmware.Dispatch(Wheel(kEventDataWheelStep, 0.0f, 2.7f)));
  EXPECT_EQ(page->GetScrollOffset(), 1 + 2 * 14) << "whole steps of 14 pixels";
  const int maxScroll = page->GetMaxScroll();
  EXPECT_TRUE(firmware.Dispatch(Wheel(kEventDataWheelPosition, 0.5f, 0.0f)));
  EXPECT_EQ(page->GetScrollOffset(), static_cast<int>((0.5f - 0.001f) * static_cast<float>(maxScroll)));
  Paint();
  LcdTest::ExpectMatchesReference(canvas, "about_page_middle");
  Paint();
  LcdTest::ExpectMatchesReference(canvas, "about_page_middle");  // painting again changes nothing
  EXPECT_TRUE(firmware.Dispatch(Wheel(kEventDataWheelPosition, 0.0f, 0.0f)));
  EXPECT_EQ(page->GetScrollOffset(), 0);
  EXPECT_TRUE(firmware.Dispatch(Wheel(kEventDataWheelStep, 0.0f, 1000.0f)));
  EXPECT_EQ(page->GetScrollOffset(), maxScroll);
  Paint();
  // Reaching the end by hand, unlike the timer reaching it, leaves the page a timer client.
  EXPECT_TRUE(IsTimerClient(page));
}

// Before the first paint there is no range, so wheel moves and ticks leave the offset at 0 and
// post no refresh.
TEST_F(AboutScreenTest, AWheelBeforeTheFirstPaintScrollsNothing) {
  AAboutScreen* page = Open();
  EXPECT_TRUE(firmware.Dispatch(Wheel(kEventDataWheelStep, 0.0f, 3.0f)));
  EXPECT_TRUE(firmware.Dispatch(Wheel(kEventDataWheelPosition, 0.9f, 0.0f)));
  EXPECT_EQ(page->GetScrollOffset(), 0);
  EXPECT_EQ(RefreshesPosted(), 0);
  // Ticks before the first paint move nothing either.
  clock->Advance(AAboutScreen::kPausedPeriodMs + 1000);
  EXPECT_EQ(page->GetScrollOffset(), 0);
  Paint();
  EXPECT_TRUE(page->IsPaused()) << "the first paint starts the scrolling afresh";
  EXPECT_GT(page->GetMaxScroll(), 0);
}

// Soft key 0 is taken but ignored; OK pops and deletes the page, and its address is afterwards
// only compared, never dereferenced.
TEST_F(AboutScreenTest, OkLeavesTheTimerAndTheStackAndOtherKeysAreSwallowed) {
  AAboutScreen* page = Open();
  Paint();
  EXPECT_TRUE(firmware.Dispatch(SoftKey(0)));
  EXPECT_EQ(Page(), page) << "only OK closes";
  EXPECT_TRUE(firmware.Dispatch(SoftKey(3)));
  EXPECT_EQ(Page(), nullptr);
  EXPECT_TRUE(firmware.IsEmpty());
  EXPECT_FALSE(APortTimeService::Instance()->HasClient(page)) << "(the page is deleted: only its address is used)";
  clock->Advance(AAboutScreen::kPausedPeriodMs + 200);  // no tick reaches the deleted page
}

// Twenty rounds give a background thread, advancing the clock 50 ms at a time, chances to tick
// while OK closes the page on this thread.
TEST_F(AboutScreenTest, OkWhileTheTimerTicksOnAnotherThreadWaitsForTheTick) {
  for (int round = 0; round < 20; ++round) {
    AAboutScreen* page = Open();
    Paint();
    std::atomic<bool> stop{false};
    std::thread timer([&] {
      while (!stop) clock->Advance(50);
    });
    while (page->IsPaused()) std::this_thread::yield();
    EXPECT_TRUE(firmware.Dispatch(SoftKey(3)));
    // Stopped only after OK returns, so ticks keep coming throughout the close.
    stop = true;
    timer.join();
    EXPECT_EQ(Page(), nullptr);
  }
}

// Opened without a paint; a path-changed broadcast posts exactly one refresh, a filesystem-changed
// one posts none.
TEST_F(AboutScreenTest, AChangedFileOrPackAsksForARepaint) {
  Open();
  firmware.ClearPosted();
  ANotificationCenter::Broadcast(kMessagePathChanged, AEnvelope(new AStringMessage("/media/x")));
  EXPECT_EQ(RefreshesPosted(), 1);
  ANotificationCenter::Broadcast(kMessageFilesystemChanged);
  EXPECT_EQ(RefreshesPosted(), 1) << "other messages are ignored";
}
