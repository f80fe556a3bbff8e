// Facts about the MIDI device watcher: which count changes it reports, and its thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "core/AMidiDeviceWatcher.h"
#include "support/TestSupport.h"

namespace {

std::atomic<int> g_devices{0};
std::atomic<int> g_calls{0};
AMidiDeviceWatcher* g_watcher = nullptr;

void CountCall(int code) {
  EXPECT_EQ(code, 0);
  ++g_calls;
}

class DeviceWatcher : public ::testing::Test {
 protected:
  DeviceWatcher() {
    g_devices = 4;
    g_calls = 0;
  }
  AMidiDeviceWatcher watcher_{[] { return g_devices.load(); }};
};

TEST_F(DeviceWatcher, ReportsEachChangeOfTheCountOnce) {
  watcher_.SetHandler(&CountCall);
  EXPECT_FALSE(watcher_.Poll()) << "the first count is only remembered";
  EXPECT_FALSE(watcher_.Poll());
  g_devices = 6;  // a device with an input and an output
  EXPECT_TRUE(watcher_.Poll());
  EXPECT_EQ(g_calls, 1);
  EXPECT_FALSE(watcher_.Poll());
  EXPECT_EQ(g_calls, 1);
  g_devices = 5;
  g_devices = 6;  // one pulled and another plugged in between two counts
  EXPECT_FALSE(watcher_.Poll());
  EXPECT_EQ(g_calls, 1);
}

TEST_F(DeviceWatcher, AChangeWithoutAHandlerIsRememberedNotReportedLater) {
  watcher_.Poll();
  g_devices = 2;
  EXPECT_TRUE(watcher_.Poll());
  watcher_.SetHandler(&CountCall);
  EXPECT_FALSE(watcher_.Poll());
  EXPECT_EQ(g_calls, 0);
}

// Terminates and initialises "PortMidi" as the MIDI input's handler does: the watcher's own stop
// and start requests do nothing while it runs.
void RestartingHandler(int) {
  g_watcher->Stop();
  g_watcher->Start();
  EXPECT_TRUE(g_watcher->IsInHandler());
  ++g_calls;
}

TEST_F(DeviceWatcher, TheThreadReportsChangesAndOutlivesItsHandlersRestart) {
  g_watcher = &watcher_;
  watcher_.SetHandler(&RestartingHandler);
  watcher_.SetPeriod(std::chrono::milliseconds(2));
  watcher_.Start();
  EXPECT_TRUE(watcher_.IsRunning());
  EXPECT_FALSE(watcher_.IsInHandler()) << "only the watcher's thread is ever in the handler";
  // Let it take its first count, then change the count twice, one change at a time.
  ASSERT_TRUE(TestSupport::WaitFor([&] { return watcher_.GetPollCount() > 0; }));
  for (int change = 1; change <= 2; ++change) {
    const int before = g_calls;
    ++g_devices;
    ASSERT_TRUE(TestSupport::WaitFor([&] { return g_calls > before; })) << change;
  }
  watcher_.Stop();
  EXPECT_FALSE(watcher_.IsRunning());
  const int calls = g_calls;
  ++g_devices;
  EXPECT_EQ(g_calls, calls) << "no handler once Stop has returned";
  watcher_.SetHandler(nullptr);
  g_watcher = nullptr;
}

}  // namespace
