// Volume mode with its threads running as in the program: the real 1 ms timer reads the levels, a
// firmware thread handles the queue, and a GUI thread paints the page under the LCD lock while it
// presses the gain gauge (under the LCD and screen-stack locks, as the LCD component does). Nothing
// deadlocks, and the meter and the gauge moves handed over to the firmware thread arrive.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "SettingsModeTesting.h"
#include "core/AMessageId.h"
#include "lcd/ALcdCanvas.h"
#include "lcd/ALcdLock.h"
#include "lcd/widgets/ALcdTouch.h"

namespace {

using FirmwareTesting::MessageRecorder;
using SettingsModeTesting::SettingsModeTest;

class VolumeThreads : public SettingsModeTest {
 protected:
  VolumeThreads() {
    // The program's timer: PortTime's own thread.
    APortTimeService::SetInstance(std::make_unique<APortTimeService>());
  }
};

TEST_F(VolumeThreads, MeterAndGaugeReachThePageOnlyThroughTheFirmwareThread) {
  AModeController* parent = OpenParent();
  std::mutex mutex;
  std::condition_variable changed;
  int reads = 0;
  // Full scale: the top of the meter.
  auto* volume = new AVolumeModeController(parent, [&] {
    {
      const std::lock_guard<std::mutex> lock(mutex);
      ++reads;
    }
    changed.notify_all();
    return AVolumeModeController::Levels{1.0f, 1.0f, 1.0f, 1.0f};
  });
  ASSERT_TRUE(parent->AttachChild(volume));
  RunQueued();
  Settings().SetInputGain(1.0f);
  MessageRecorder messages({kMessageVolumePageChanged});

  std::thread firmwareThread([this] {
    while (Firmware().HandleNextEvent()) {
    }
  });
  std::atomic<bool> painting{true};
  std::atomic<int> paints{0};
  std::thread guiThread([&] {
    ALcdCanvas canvas;
    ALcdTouch touch(Firmware());
    const ALcdRect gauge = volume->GetScreen().GetRow(0).GetGauge().GetBounds();
    int x = gauge.x + 2;
    while (painting) {
      {
        const ALcdLock lock;
        volume->GetScreen().Paint(canvas);
      }
      touch.MouseDown({x, gauge.y + gauge.height / 2});
      touch.MouseUp({x, gauge.y + gauge.height / 2});
      x = x + 7 < gauge.x + gauge.width - 2 ? x + 7 : gauge.x + 2;
      ++paints;
    }
  });

  {
    std::unique_lock<std::mutex> lock(mutex);
    EXPECT_TRUE(
        changed.wait_for(lock, std::chrono::seconds(20), [&] { return reads >= 10 && paints >= 10; }));
  }
  painting = false;
  guiThread.join();
  Firmware().PostQuit();
  firmwareThread.join();
  APortTimeService::Instance()->RemoveClient(volume);

  // What was still queued behind the quit: the last refreshes and gauge moves.
  RunQueued();
  EXPECT_NEAR(volume->GetScreen().GetMeter().GetLeftLevel(), 1.0f, 1e-6);
  EXPECT_GT(messages.Count(kMessageVolumePageChanged), 0);
  EXPECT_EQ(volume->GetScreen().GetRow(0).GetValue().GetText(),
            AVolumePage::Input().Find("Input Gain")->GetValueText(Settings()));
}

}  // namespace
