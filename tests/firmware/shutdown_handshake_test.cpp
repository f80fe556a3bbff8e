// Facts about the quit handshake with the firmware thread running: refusals, retries, cancelling.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "FirmwareTestDoubles.h"
#include "lcd/screens/ACategorizedSaveScreen.h"
#include "storage/AHardwareFileManager.h"

namespace {

using FirmwareTesting::FirmwareTest;
using FirmwareTesting::ScopedFactories;
using FirmwareTesting::World;

class ShutdownHandshake : public FirmwareTest {
 protected:
  ShutdownHandshake() : factories(world, {kModePattern, kModeSong, kModeKit}) {
    factories.Options(kModePattern).refusesToClose = true;
    Firmware().Links().quitApplication = [this] { ++quitRequests; };
  }
  ~ShutdownHandshake() override {
    Firmware().Shutdown();
    FirmwareTesting::DeleteLeftControllers(world);
  }

  void Post(std::uint32_t type) { Firmware().PostEvent(AFirmwareEvent{type}); }
  // Everything posted before has been handled once the current mode logs a refresh. A wait screen
  // that is still up swallows refreshes, so another is posted whenever the queue has run empty.
  bool Settled(const std::string& mode) {
    world.ClearLog();
    return TestSupport::WaitFor([&] {
      if (world.Logged("refresh " + mode)) return true;
      if (Firmware().GetQueuedEventCount() == 0) Post(kEventRefresh);
      return false;
    });
  }

  bool SavePageOnTop() {
    return dynamic_cast<ACategorizedSaveScreen*>(Firmware().GetTopScreen()) != nullptr;
  }
  void PostSoftKey(int key) {
    Firmware().PostEvent(AFirmwareEvent{kEventSoftKey, 0, AFirmwareEvent::ParamFromInt(key)});
  }
  // Opens the pattern, whose unsaved work is asked about on the real save page.
  void OpenPatternWithSavePage() {
    factories.Options(kModePattern).savePageOnExit = true;
    ASSERT_TRUE(Firmware().Init());
    Post(kEventPatternButton);
    ASSERT_TRUE(Settled("Pattern"));
  }

  World world;
  ScopedFactories factories;
  std::atomic<int> quitRequests{0};
};

TEST_F(ShutdownHandshake, WithNoModeOpenTheProgramQuitsAtOnce) {
  // A saved state: no start mode is opened before the front panel asks for it.
  TestSupport::WriteFile(
      GetSettingsFilePath(),
      "<SimTamboroSettings><AFirmware><LastMode>Kit</LastMode></AFirmware></SimTamboroSettings>");
  ASSERT_TRUE(Firmware().Init());
  Firmware().RequestShutdown(0);
  EXPECT_TRUE(TestSupport::WaitFor([&] { return quitRequests.load() == 1; }));
  Firmware().Shutdown();  // joins the thread that ended on the quit event
  EXPECT_FALSE(Firmware().IsFirmwareThreadRunning());
  EXPECT_EQ(quitRequests, 1);
}

TEST_F(ShutdownHandshake, AControllerThatRefusesThenSavesAndLeavesLetsTheProgramQuit) {
  ASSERT_TRUE(Firmware().Init());
  Post(kEventPatternButton);
  ASSERT_TRUE(Settled("Pattern"));

  Firmware().RequestShutdown(0);
  ASSERT_TRUE(TestSupport::WaitFor([&] { return world.Logged("prompt Pattern"); }));
  ASSERT_TRUE(Settled("Pattern"));
  EXPECT_EQ(quitRequests, 0);
  EXPECT_TRUE(Firmware().IsShutdownPending());

  Post(kEventNew);  // the user answers "save": the pattern saves and leaves
  EXPECT_TRUE(TestSupport::WaitFor([&] { return quitRequests.load() == 1; }));
  EXPECT_EQ(world.AliveCount(), 0u);
  // The retry ran on the firmware thread; shutting down still joins that thread first.
  Firmware().Shutdown();
  EXPECT_FALSE(Firmware().IsFirmwareThreadRunning());
}

TEST_F(ShutdownHandshake, ACancelledQuitDoesNotQuitOnLaterModeChanges) {
  ASSERT_TRUE(Firmware().Init());
  Post(kEventPatternButton);
  ASSERT_TRUE(Settled("Pattern"));
  Firmware().RequestShutdown(0);
  ASSERT_TRUE(TestSupport::WaitFor([&] { return world.Logged("prompt Pattern"); }));

  Post(kEventDelete);  // the user cancels at the save prompt
  Post(kEventSave);    // and later saves without leaving
  ASSERT_TRUE(Settled("Pattern"));
  EXPECT_FALSE(Firmware().IsShutdownPending());

  Post(kEventSongButton);  // the pattern closes normally, the song opens
  ASSERT_TRUE(Settled("Song"));
  Post(kEventKitButton);
  ASSERT_TRUE(Settled("Kit"));
  EXPECT_EQ(quitRequests, 0);
  EXPECT_TRUE(Firmware().IsFirmwareThreadRunning());
}

TEST_F(ShutdownHandshake, ASecondRefusalLeavesOnlyOneRetry) {
  ASSERT_TRUE(Firmware().Init());
  Post(kEventPatternButton);
  ASSERT_TRUE(Settled("Pattern"));
  Firmware().RequestShutdown(0);
  Firmware().RequestShutdown(0);
  ASSERT_TRUE(Settled("Pattern"));
  EXPECT_EQ(Firmware().GetEventActions().Size(), 1u);

  Post(kEventNew);
  EXPECT_TRUE(TestSupport::WaitFor([&] { return quitRequests.load() == 1; }));
  Firmware().Shutdown();
  EXPECT_EQ(quitRequests, 1);
}

TEST_F(ShutdownHandshake, AForcedCloseNeverAsks) {
  ASSERT_TRUE(Firmware().Init());
  Post(kEventPatternButton);
  ASSERT_TRUE(Settled("Pattern"));
  Firmware().RequestShutdown(1);
  EXPECT_TRUE(TestSupport::WaitFor([&] { return quitRequests.load() == 1; }));
  EXPECT_FALSE(world.Logged("prompt Pattern"));
}

// The mode under a dialog still closes: left open it would outlive the services the shut-down deletes.
TEST_F(ShutdownHandshake, AForcedQuitWithADialogOverTheModeClosesTheModeBelow) {
  OpenPatternWithSavePage();
  Post(kEventFile);
  ASSERT_TRUE(TestSupport::WaitFor([&] { return SavePageOnTop(); }));

  Firmware().RequestShutdown(1);
  ASSERT_TRUE(TestSupport::WaitFor([&] { return quitRequests.load() == 1; }));
  EXPECT_TRUE(world.Logged("save cancelled Pattern"));  // the page went unanswered
  EXPECT_FALSE(world.Logged("prompt Pattern"));
  EXPECT_TRUE(world.Logged("delete Pattern"));
  EXPECT_EQ(world.AliveCount(), 0u);
  EXPECT_EQ(Firmware().GetTopOwner(), nullptr);
}

TEST_F(ShutdownHandshake, WithoutTheFirmwareThreadTheHandshakeRunsOnTheCaller) {
  Firmware().RequestShutdown(0);
  EXPECT_EQ(quitRequests, 1);
  EXPECT_EQ(Firmware().GetQueuedEventCount(), 0u);
}

// A quit asked for while a dialog is up waits for it: the save page's answer decides.
TEST_F(ShutdownHandshake, AQuitWhileTheSavePageIsUpWaitsAndQuitsOnceTheDocumentIsSaved) {
  OpenPatternWithSavePage();
  Post(kEventFile);  // the user saves under a new name
  ASSERT_TRUE(TestSupport::WaitFor([&] { return SavePageOnTop(); }));

  Firmware().RequestShutdown(0);
  ASSERT_TRUE(TestSupport::WaitFor([&] { return Firmware().IsShutdownHeld(); }));
  Post(kEventPatternButton);  // modes do not change under the save page
  Post(kEventRefresh);        // swallowed by the page
  ASSERT_TRUE(TestSupport::WaitFor([&] { return Firmware().GetQueuedEventCount() == 0u; }));
  EXPECT_EQ(quitRequests, 0);
  EXPECT_FALSE(world.Logged("prompt Pattern"));  // nothing was asked to close
  EXPECT_EQ(world.AliveCount(), 1u);
  EXPECT_TRUE(SavePageOnTop());

  PostSoftKey(0);  // F1: the user's storage
  EXPECT_TRUE(TestSupport::WaitFor([&] { return quitRequests.load() == 1; }));
  EXPECT_TRUE(world.Logged("saved as \"\" Pattern"));
  EXPECT_EQ(world.AliveCount(), 0u);
  Firmware().Shutdown();
  EXPECT_EQ(quitRequests, 1);
}

TEST_F(ShutdownHandshake, CancelOnTheSavePageDropsTheQuitAndALaterModeChangeDoesNotQuit) {
  OpenPatternWithSavePage();
  Firmware().RequestShutdown(0);  // the pattern asks on the save page
  ASSERT_TRUE(TestSupport::WaitFor([&] { return SavePageOnTop(); }));
  // The page goes up inside the handshake, which then leaves its retry.
  ASSERT_TRUE(TestSupport::WaitFor([&] { return Firmware().IsShutdownPending(); }));
  Firmware().RequestShutdown(0);  // asked again while the page is up: held
  ASSERT_TRUE(TestSupport::WaitFor([&] { return Firmware().IsShutdownHeld(); }));

  Post(kEventAudition);  // 53: cancel
  ASSERT_TRUE(TestSupport::WaitFor([&] { return world.Logged("save cancelled Pattern"); }));
  ASSERT_TRUE(Settled("Pattern"));
  EXPECT_FALSE(Firmware().IsShutdownPending());
  EXPECT_FALSE(Firmware().IsShutdownHeld());

  // A mode change asks again; this time the document is saved and the pattern leaves.
  Post(kEventSongButton);
  ASSERT_TRUE(TestSupport::WaitFor([&] { return SavePageOnTop(); }));
  PostSoftKey(0);
  ASSERT_TRUE(TestSupport::WaitFor([&] { return world.Logged("saved as \"\" Pattern"); }));
  ASSERT_TRUE(Settled("Song"));
  EXPECT_EQ(world.AliveCount(), 1u);
  Post(kEventKitButton);
  ASSERT_TRUE(Settled("Kit"));
  EXPECT_EQ(quitRequests, 0);
  EXPECT_TRUE(Firmware().IsFirmwareThreadRunning());
}

TEST_F(ShutdownHandshake, F4OnTheSavePageAskedAtQuitKeepsTheProgramRunning) {
  OpenPatternWithSavePage();
  Firmware().RequestShutdown(0);
  ASSERT_TRUE(TestSupport::WaitFor([&] { return SavePageOnTop(); }));
  PostSoftKey(3);  // F4 "Cancel"
  ASSERT_TRUE(TestSupport::WaitFor([&] { return world.Logged("save cancelled Pattern"); }));
  ASSERT_TRUE(Settled("Pattern"));
  EXPECT_FALSE(Firmware().IsShutdownPending());
  EXPECT_EQ(quitRequests, 0);
}

}  // namespace
