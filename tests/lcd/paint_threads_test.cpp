// Painting on one thread while others change what is painted: texts that grow and shrink, values,
// soft keys, and progress that arrives from a broadcasting thread. The sanitizers watch for races and
// freed memory; the last paint shows the last state.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "core/AMessage.h"
#include "core/AMessageId.h"
#include "core/ANotificationCenter.h"
#include "lcd/AProgressScreen.h"
#include "lcd/widgets/AEditText.h"
#include "lcd/widgets/AScreenGauge.h"
#include "lcd/widgets/AScreenNumericControl.h"
#include "lcd/widgets/AScreenText.h"
#include "support/TestSupport.h"
#include "tests/lcd/LcdTestFirmware.h"
#include "tests/lcd/LcdTestSupport.h"

namespace {

// A page whose five widgets and four soft keys are all rewritten by Set, so one thread can change
// them while another thread paints.
class TitledPage : public AScreen {
 public:
  TitledPage() {
    title.SetOpaque(true);
    lines.SetOpaque(true);
    number.SetOpaque(true);
  }
  void Paint(ALcdCanvas& canvas) override {
    // The result of BeginDraw picks the call for every widget: Repaint when it returns true, Draw
    // when it returns false.
    const bool cleared = BeginDraw(canvas);
    for (AScreenWidget* w : {static_cast<AScreenWidget*>(&title), static_cast<AScreenWidget*>(&lines),
                             static_cast<AScreenWidget*>(&name), static_cast<AScreenWidget*>(&gauge),
                             static_cast<AScreenWidget*>(&number)})
      cleared ? w->Repaint(canvas) : w->Draw(canvas);
    EndDraw(canvas);
  }

  // The same state on any page.
  void Set(int i) {
    // The title's length runs 0 to 36 and then starts again, in one repeated letter. For example,
    // i = 30 gives 30 'e' characters because 30 % 26 = 4, and i = 37 gives an empty title.
    title.SetText(std::string(static_cast<std::size_t>(i % 37), 'a' + static_cast<char>(i % 26)));
    // Even i gives "short" and odd i gives a line of more than 200 characters. The text therefore
    // grows and shrinks on every call.
    lines.SetText(i % 2 == 0 ? "short" : std::string(200, 'x') + " wrapped " + std::to_string(i));
    name.SetText("Kick" + std::to_string(i));
    if (i % 3 == 0) name.TypeCharacter('Z');
    gauge.SetValue(static_cast<float>(i % 101) / 100.0f);
    number.SetValue(static_cast<float>(i % 11));
    // For one i, the label, value text and float value go to three different keys. For example, i
    // = 5 labels key 1, sets the value text of key 2 and sets the float of key 3.
    SetSoftKeyLabel("Key " + std::to_string(i), static_cast<unsigned>(i % 4));
    SetSoftKeyValueText(std::to_string(i * 7), static_cast<unsigned>((i + 1) % 4));
    SetSoftKeyFloatValue(static_cast<float>(i) * 0.013f, static_cast<unsigned>((i + 2) % 4));
    SelectField(i % 5);
    // Key 3 is label-only only when i is a multiple of 7, so this flag flips back and forth across
    // the run.
    SetSoftKeyLabelOnly(i % 7 == 0, 3);
  }

  AScreenText title{{0, 0, 500, 29}, "", this};
  AScreenMultilineText lines{{0, 30, 300, 80}, "", this};
  AEditText name{{0, 115, 250, 30}, "", LcdJustify::kLeft, this, 24};
  AScreenGauge gauge{{310, 30, 180, 20}, true, this};
  AScreenNumericControl number{{310, 60, 60, 30}, 0, 10, 0.0f, true, this};
};

}  // namespace

TEST(PaintThreads, APageChangedWhileItIsPaintedShowsItsLastState) {
  LcdTest::TestFirmware firmware;
  TitledPage page;
  firmware.PushScreen(&page, nullptr);
  ALcdCanvas canvas;
  std::atomic<bool> changing{true};
  std::atomic<int> paints{0};
  // The painter keeps painting until changing is cleared. It counts its paints so that the main
  // thread can wait until a few have happened.
  std::thread painter([&] {
    while (changing) {
      firmware.Paint(canvas);
      ++paints;
    }
  });
  constexpr int kChanges = 400;
  for (int i = 0; i < kChanges; ++i) page.Set(i);
  ASSERT_TRUE(TestSupport::WaitFor([&] { return paints > 3; }));
  changing = false;
  painter.join();

  // This paint runs after join, so no change can overlap it. It must show the state left by
  // Set(399).
  firmware.Paint(canvas);
  // A separate page gets the same 400 calls and is painted alone to make the reference. Any
  // different pixel in the 500 x 240 area means the shared paint lost or mixed up a change.
  TitledPage fresh;
  for (int i = 0; i < kChanges; ++i) fresh.Set(i);
  ALcdCanvas expected;
  LcdTest::PaintScreen(fresh, expected);
  EXPECT_EQ(LcdTest::CountDifferentInside(canvas, expected, {{0, 0, 500, 240}}), 0);
  firmware.RemoveScreen(&page);
}

TEST(PaintThreads, ProgressFromABroadcastingThreadWhilePaintingAndDispatching) {
  LcdTest::TestFirmware firmware;
  // The firmware thread dispatches posted events, while this test paints on a second thread and
  // broadcasts progress from a third.
  firmware.StartThread();
  ALcdCanvas canvas;
  std::atomic<bool> painting{true};
  std::thread painter([&] {
    while (painting) firmware.Paint(canvas);
  });
  for (int round = 0; round < 10; ++round) {
    ASSERT_TRUE(ShowProgressScreen("Loading samples...", kMessageKitLoadingProgress, nullptr, nullptr,
                                   nullptr, round % 2 == 0, true));
    // Each operation broadcasts 51 progress steps, from 0/50 to 50/50 = 1.0. Each message is made
    // with new and passed to Broadcast.
    std::thread operation([] {
      for (int step = 0; step <= 50; ++step)
        ANotificationCenter::Broadcast(kMessageKitLoadingProgress, new AFloatMessage(step / 50.0f));
    });
    for (int i = 0; i < 50; ++i) firmware.PostEvent(LcdTest::Event(kEventSoftKey, i % 3));
    operation.join();
    // The next round waits until no screen is left on top. Only then does it show another progress
    // screen.
    ASSERT_TRUE(TestSupport::WaitFor([&] { return firmware.GetTopScreen() == nullptr; }));
  }
  painting = false;
  painter.join();
  firmware.StopThread();
}
