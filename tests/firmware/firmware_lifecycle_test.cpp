// Facts about the firmware's start-up and shut-down: the services, their order, the thread.
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "FirmwareTestDoubles.h"
#include "core/ACommand.h"
#include "core/AFirmwareEventSink.h"
#include "core/AMessage.h"
#include "core/AMidiOutput.h"
#include "core/APortTimeService.h"
#include "firmware/AEngineFacadeLinks.h"
#include "firmware/AMidiInput.h"
#include "firmware/ASystemSettings.h"
#include "documents/ABeatClock.h"
#include "documents/ASampleSettings.h"
#include "engine/sound/Sample.h"
#include "engine/sound/SampleOperations.h"
#include "lcd/AProgressScreen.h"
#include "engine/audio/AEngineEventBroadcaster.h"
#include "engine/audio/AEngineTransport.h"
#include "engine/audio/DiskWriterDriver.h"
#include "engine/audio/Engine.h"
#include "engine/audio/EventQueue.h"
#include "lcd/AConfirmationScreen.h"
#include "lcd/AImageRegistry.h"
#include "storage/AHardwareFileManager.h"

namespace {

using FirmwareTesting::FirmwareTest;

using Step = std::pair<std::string, bool>;  // service, created

// The accessor of each service says whether it exists.
bool Exists(AFirmware& firmware, const std::string& service) {
  // Exists turns each traced service name into a check on the matching accessor or singleton, and
  // the trace compares that check with the reported created flag. A name missing from this chain
  // reaches ADD_FAILURE, so a misspelt step in an expected list fails instead of passing quietly.
  if (service == "LCD canvas") return firmware.GetLcdCanvas() != nullptr;
  if (service == "image registry") return AImageRegistry::Instance() != nullptr;
  if (service == "hardware file manager") return AHardwareFileManager::Instance() != nullptr;
  if (service == "system settings") return ASystemSettings::Instance() != nullptr;
  // The manager is checked before its document, because late in shut-down the manager may already
  // be gone and AccessSettingsDocument could not be reached.
  if (service == "settings document") {
    AHardwareFileManager* files = AHardwareFileManager::Instance();
    return files != nullptr && files->AccessSettingsDocument().Document() != nullptr;
  }
  if (service == "bar and beat clock") return ABeatClock::Instance() != nullptr;
  if (service == "timer service") return APortTimeService::Instance() != nullptr;
  if (service == "LED registry") return ALedManager::Instance() != nullptr;
  if (service == "undo buffer") return AUndoBuffer::Instance() != nullptr;
  if (service == "MIDI input") return AMidiInput::Instance() != nullptr;
  if (service == "MIDI output") return AMidiOutput::Instance() != nullptr;
  if (service == "MIDI clock master") return firmware.GetMidiClockMaster() != nullptr;
  if (service == "MIDI clock follower") return firmware.GetMidiClockFollower() != nullptr;
  // The follower and controller mode hear the MIDI input; at shut-down the input's ports close too.
  if (service == "MIDI consumers") {
    AMidiInput* input = AMidiInput::Instance();
    // While the MIDI input still exists, this step reads false only when the consumer count is not
    // 2 and no port is open. So at shut-down the consumers must be gone and the input's ports
    // closed before the step is reported.
    return input != nullptr && (input->GetConsumerCount() == 2 || input->GetOpenCount() != 0);
  }
  // Every MIDI output port is open or closed at the end of start-up; at shut-down they close.
  if (service == "MIDI output ports") {
    AMidiOutput* output = AMidiOutput::Instance();
    if (output == nullptr) return false;
    for (int port = 0; port < AMidiOutput::kPortCount; ++port) {
      if (output->IsPortOpen(port)) return true;
    }
    return false;
  }
  if (service == "engine event broadcaster") {
    AEngineEventBroadcaster* broadcaster = firmware.GetEngineEventBroadcaster();
    APortTimeService* timer = APortTimeService::Instance();
    // The broadcaster counts only while the timer service holds it as a client. The step checks
    // that registration, not just the object, and at shut-down false means the broadcaster has
    // left the timer or one of the two objects is gone.
    return broadcaster != nullptr && timer != nullptr && timer->HasClient(broadcaster);
  }
  // Steps that are done once they are reported.
  if (service == "engine" || service == "settings read" || service == "firmware state" ||
      service == "devices")
    return true;
  ADD_FAILURE() << "unknown service " << service;
  return false;
}

// Fixture over FirmwareTest; Firmware() is the AFirmware under test and steps collects its trace.
class FirmwareLifecycle : public FirmwareTest {
 protected:
  void RecordSteps() {
    // The trace callback records each (service, created) pair in report order and checks Exists at
    // that moment. It catches a step that is reported before its work is done, and it only sees
    // Init or Shutdown calls made after RecordSteps.
    Firmware().SetServiceTrace([this](const std::string& service, bool created) {
      steps.emplace_back(service, created);
      // Each step has done what it says by the time it is reported.
      EXPECT_EQ(Exists(Firmware(), service), created) << service;
    });
  }
  // The vectors are compared whole, so order, duplicates and missing entries all count.
  std::vector<Step> steps;
};

TEST_F(FirmwareLifecycle, CreatesTheServicesInOrderAndDeletesThemTheOtherWay) {
  RecordSteps();
  ASSERT_TRUE(Firmware().Init());
  EXPECT_TRUE(Firmware().IsFirmwareThreadRunning());
  // This is the full start-up trace. No engine facade is connected here and no "engine" step is
  // expected; the test that connects one shows that step between the broadcaster and the MIDI
  // clock master.
  const std::vector<Step> created = {
      {"LCD canvas", true},
      {"image registry", true},
      {"hardware file manager", true},
      {"system settings", true},
      {"settings document", true},
      {"settings read", true},
      {"bar and beat clock", true},
      {"timer service", true},
      {"LED registry", true},
      {"MIDI input", true},
      {"MIDI output", true},
      {"undo buffer", true},
      {"engine event broadcaster", true},
      {"MIDI clock master", true},
      {"MIDI clock follower", true},
      {"MIDI consumers", true},
      {"firmware state", true},
      {"devices", true},
  };
  EXPECT_EQ(steps, created);

  // Cleared so that only the shut-down trace is compared next.
  steps.clear();
  Firmware().Shutdown();
  // This is not the start-up list reversed. The LCD canvas goes first, "MIDI output ports" appears
  // only here, the system settings go before the document and its manager, and the undo buffer
  // goes last. "settings read", "firmware state" and "devices" have no shut-down step.
  const std::vector<Step> deleted = {
      {"LCD canvas", false},         {"MIDI consumers", false},    {"MIDI clock follower", false},
      {"MIDI clock master", false},  {"MIDI output ports", false}, {"engine event broadcaster", false},
      {"system settings", false},    {"settings document", false}, {"hardware file manager", false},
      {"bar and beat clock", false}, {"image registry", false},    {"LED registry", false},
      {"MIDI input", false},         {"MIDI output", false},       {"timer service", false},
      {"undo buffer", false},
  };
  EXPECT_EQ(steps, deleted);
  EXPECT_FALSE(Firmware().IsFirmwareThreadRunning());
}

// A full cycle must leave every plain accessor null. The composite entries such as "MIDI
// consumers" are left out because they have no simple null form.
TEST_F(FirmwareLifecycle, AfterShutdownEveryAccessorIsNull) {
  ASSERT_TRUE(Firmware().Init());
  Firmware().Shutdown();
  for (const char* service : {"LCD canvas", "image registry", "bar and beat clock", "hardware file manager",
                              "system settings", "timer service", "LED registry", "undo buffer", "MIDI input",
                              "MIDI output", "MIDI clock master", "MIDI clock follower"})
    EXPECT_FALSE(Exists(Firmware(), service)) << service;
  EXPECT_FALSE(Firmware().IsInitialised());
}

TEST_F(FirmwareLifecycle, ASecondInitCreatesNothingAndRepeatedCyclesWork) {
  ASSERT_TRUE(Firmware().Init());
  // The trace is installed only after the first Init, so it captures just the second Init, which
  // must succeed and create nothing.
  RecordSteps();
  EXPECT_TRUE(Firmware().Init());
  EXPECT_TRUE(steps.empty());

  // Each of three cycles shuts down twice and starts again; every restart must succeed and run the
  // thread again.
  for (int cycle = 0; cycle < 3; ++cycle) {
    Firmware().Shutdown();
    Firmware().Shutdown();  // the second does nothing
    ASSERT_TRUE(Firmware().Init()) << cycle;
    EXPECT_TRUE(Firmware().IsFirmwareThreadRunning());
  }
  Firmware().Shutdown();
}

// Before any Init, Shutdown reports no step and leaves the firmware not initialised.
TEST_F(FirmwareLifecycle, ShutdownBeforeInitDoesNothing) {
  RecordSteps();
  Firmware().Shutdown();
  EXPECT_TRUE(steps.empty());
  EXPECT_FALSE(Firmware().IsInitialised());
}

TEST_F(FirmwareLifecycle, TheLcdImageIsNotLockedBeforeInit) {
  // Without a canvas there is nothing to lock and null is returned. After Init the image is 500 by
  // 240, and each successful lock is paired with UnlockLcdImage.
  EXPECT_EQ(Firmware().LockLcdImage(), nullptr);
  ASSERT_TRUE(Firmware().Init());
  juce::Image* image = Firmware().LockLcdImage();
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->getWidth(), 500);
  EXPECT_EQ(image->getHeight(), 240);
  Firmware().UnlockLcdImage();
  Firmware().Shutdown();
}

TEST_F(FirmwareLifecycle, PaintingDrawsTheTopScreenIntoTheCanvas) {
  const juce::ScopedJuceInitialiser_GUI gui;  // painting happens on the GUI thread
  Firmware().PaintLcd();                      // no canvas yet: nothing
  ASSERT_TRUE(Firmware().Init());
  // The screen pushed last is the top of the stack.
  FirmwareTesting::TestScreen below, top;
  Firmware().PaintLcd();  // an empty stack paints nothing
  Firmware().PushScreen(&below, nullptr);
  Firmware().PushScreen(&top, nullptr);
  // The image is locked around PaintLcd, as the canvas is drawn while held.
  ASSERT_NE(Firmware().LockLcdImage(), nullptr);
  Firmware().PaintLcd();
  Firmware().UnlockLcdImage();
  // Only the top screen is drawn; a covered screen gets no paint call.
  EXPECT_EQ(top.paints, 1);
  EXPECT_EQ(below.paints, 0);
  // The screens are removed before Shutdown because they live on this stack frame.
  Firmware().RemoveScreen(&top);
  Firmware().RemoveScreen(&below);
  Firmware().Shutdown();
}

TEST_F(FirmwareLifecycle, TheEngineStartsAfterItsEventBroadcasterAndGoesWithTheFirmwareObject) {
  // Connecting the engine facade adds the "engine" step to the start-up trace.
  ConnectEngineFacade(Firmware().Links());
  RecordSteps();
  ASSERT_TRUE(Firmware().Init());
  // The engine comes after its event broadcaster, and before the MIDI clocks, the saved state and
  // the devices, which all need it.
  const std::vector<Step> last(steps.end() - std::min<std::size_t>(steps.size(), 7), steps.end());
  EXPECT_EQ(last, (std::vector<Step>{{"engine event broadcaster", true},
                                     {"engine", true},
                                     {"MIDI clock master", true},
                                     {"MIDI clock follower", true},
                                     {"MIDI consumers", true},
                                     {"firmware state", true},
                                     {"devices", true}}));
  EXPECT_NE(SoundCore::Engine::InstanceIfAny(), nullptr);
  Firmware().Shutdown();
  // The engine outlives Shutdown and goes only with DestroyFirmware, so it belongs to the firmware
  // object rather than to one start-up.
  EXPECT_NE(SoundCore::Engine::InstanceIfAny(), nullptr) << "the engine outlives the other services";
  DestroyFirmware();
  EXPECT_EQ(SoundCore::Engine::InstanceIfAny(), nullptr);
}

TEST_F(FirmwareLifecycle, TheEngineReachesTheTransportAndTheTransportReachesTheQueue) {
  // Transport calls and the event poster are cleared before and after, so no callback from another
  // test stays installed.
  SoundCore::SetTransportCalls({});
  SetFirmwareEventPoster(nullptr);
  ConnectEngineFacade(Firmware().Links());
  ASSERT_TRUE(Firmware().Init());
  const SoundCore::ATransportCalls calls = SoundCore::GetTransportCalls();
  // After Init, the transport holds tick and beat callbacks into the engine side.
  EXPECT_NE(calls.onEngineTick, nullptr);
  EXPECT_NE(calls.onEngineBeat, nullptr);
  AFirmwareEvent ended;
  ended.type = kEventTransportReachedEnd;
  // The poster was cleared just before, so a true result shows that Init installed one reaching
  // the firmware queue.
  EXPECT_TRUE(PostFirmwareEvent(ended)) << "the transport's end reaches the firmware queue";
  Firmware().Shutdown();
  DestroyFirmware();
  SoundCore::SetTransportCalls({});
  SetFirmwareEventPoster(nullptr);
}

TEST_F(FirmwareLifecycle, AnExportAtBitDepthZeroIsWrittenAtTheSettingsExportBitDepth) {
  SoundCore::SetExportBitDepthReader(nullptr);
  ASSERT_TRUE(Firmware().Init());
  // The writer is built once, before the loop; reading getBitDepth after each change shows that it
  // follows the current setting rather than a value fixed at construction.
  const SoundCore::DiskWriterDriver writer(nullptr, nullptr, 44100, "song.wav", 0, 0, 0);
  for (const int bits : {24, 16}) {
    ASystemSettings::Instance()->SetExportBitDepth(bits);
    EXPECT_EQ(writer.getBitDepth(), bits);
  }
  Firmware().Shutdown();
  DestroyFirmware();
  SoundCore::SetExportBitDepthReader(nullptr);
}

// Sees which screen is on top when a time stretch reports its first progress.
class TopScreenAtProgress : public AListener {
 public:
  // The listener joins the progress message at construction, and the destructor removes it from
  // every message so nothing calls it after it is gone.
  explicit TopScreenAtProgress(AFirmware& firmware) : firmware_(firmware) {
    ANotificationCenter::AddListener(kMessageTimeStretchProgress, this);
  }
  ~TopScreenAtProgress() override { ANotificationCenter::RemoveListenerEverywhere(this); }
  void HandleMessage(const ANotification&) override {
    // Only the first progress that finds a progress screen on top sets title. A message arriving
    // while another screen is on top leaves title empty, so the next message tries again.
    if (!title.empty()) return;
    if (const auto* progress = dynamic_cast<AProgressScreen*>(firmware_.GetTopScreen())) title = progress->GetTitle();
  }
  std::string title;

 private:
  // A reference; the firmware must outlive this listener.
  AFirmware& firmware_;
};

TEST_F(FirmwareLifecycle, SampleEditsReadTheSystemSettingsAndShowTheirProgressOnTheLcd) {
  ASSERT_TRUE(Firmware().Init());
  ASystemSettings& settings = *ASystemSettings::Instance();
  for (const int bits : {24, 16}) {
    // Two values are checked, so a fixed default in the sample settings cannot pass.
    settings.SetSamplingBitDepth(bits);
    EXPECT_EQ(ASampleSettings::Current().GetSamplingBitDepth(), bits);
  }
  // The link works the other way too: a value set through the sample settings is read back from
  // the system settings.
  ASampleSettings::Current().SetRecordConfiguration(1);
  EXPECT_EQ(settings.GetRecordConfiguration(), 1);
  settings.SetInputFreakSend(42);
  EXPECT_EQ(ASampleSettings::Current().GetInputFreakSend(), 42);

  // Created before the stretch so it hears the very first progress message.
  TopScreenAtProgress seen(Firmware());
  SoundCore::ATimeStretchOperation stretch(1.5f, 1.0f);
  // The stretch runs on a zero-filled buffer of 4410 floats.
  stretch.Process(std::unique_ptr<float[]>(new float[4410]()), 1, 4410);
  EXPECT_EQ(seen.title, SoundCore::ATimeStretchOperation::kProgressTitle);
  // The progress screen closes later, so this polls with WaitFor instead of checking at once.
  EXPECT_TRUE(TestSupport::WaitFor([&] { return dynamic_cast<AProgressScreen*>(Firmware().GetTopScreen()) == nullptr; }))
      << "the finished edit closes its progress screen";
  Firmware().Shutdown();
  // After Shutdown the sample settings no longer read the system settings: the 42 set above is
  // gone and the built-in 0 returns.
  EXPECT_EQ(ASampleSettings::Current().GetInputFreakSend(), 0) << "the built-in settings again";
  DestroyFirmware();
}

TEST_F(FirmwareLifecycle, AnEngineErrorBecomesAnAlertOnTheLcd) {
  ASSERT_TRUE(Firmware().Init());
  // The error goes into the engine's event queue, not straight to the firmware, so the alert
  // appears only once the queue is drained.
  SoundCore::EventQueue::Instance()->PushEvent(SoundCore::EVENT_ERROR,
                                               AEnvelope(new AErrorMessage("Cannot load kick.wav")));
  AConfirmationScreen* alert = nullptr;
  ASSERT_TRUE(TestSupport::WaitFor([&] {
    alert = dynamic_cast<AConfirmationScreen*>(Firmware().GetTopScreen());
    return alert != nullptr;
  })) << "the 1 ms timer drains the engine's events";
  // The alert puts a fixed header and a trailing newline around the engine's text and has only an
  // OK button.
  EXPECT_EQ(alert->GetMessage(), "An error has occured.\n\nCannot load kick.wav\n");
  EXPECT_EQ(alert->GetNoLabel(), "");
  EXPECT_EQ(alert->GetYesLabel(), "OK");
  Firmware().Shutdown();  // pops the alert with every other screen
}

TEST_F(FirmwareLifecycle, ADamagedSampleFileBecomesOneAlertOnTheLcdWhileItIsUp) {
  ASSERT_TRUE(Firmware().Init());
  // An empty file in the factory samples folder makes Sample::load throw ADamagedSampleException.
  TestSupport::WriteFile(temp_ / "install/data/samples/Zero.wav", "");
  const ASampleFile file(
      AHardwareFile("samples\\Zero.wav", AHardwareFileManager::Instance()->GetFactoryFilesystem()));
  const auto load = [&file] {
    EXPECT_THROW(SoundCore::Sample::load(file), SoundCore::ADamagedSampleException);
  };
  // The expected text names the sample without its extension, then the file and the cause.
  const std::string told = "The sample Zero could not be loaded.\nZero.wav is empty.";
  load();
  auto* alert = dynamic_cast<AConfirmationScreen*>(Firmware().GetTopScreen());
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->GetMessage(), told);
  EXPECT_EQ(alert->GetNoLabel(), "");
  EXPECT_EQ(alert->GetYesLabel(), "OK");
  load();
  // A second failure with the same text while the first alert is up pushes no new alert.
  EXPECT_EQ(Firmware().GetTopScreen(), alert) << "the same text is not shown twice at once";
  alert->Dismiss();
  alert = dynamic_cast<AConfirmationScreen*>(Firmware().GetTopScreen());
  // After Dismiss, the top is either nothing or a different alert, never a second copy of this
  // one.
  EXPECT_TRUE(alert == nullptr || alert->GetMessage() != told) << "one alert was shown, not two";
  load();
  alert = dynamic_cast<AConfirmationScreen*>(Firmware().GetTopScreen());
  // Once the alert is dismissed, the same failure shows the alert again.
  ASSERT_NE(alert, nullptr) << "once dismissed, the file is told again";
  EXPECT_EQ(alert->GetMessage(), told);
  Firmware().Shutdown();
}

TEST_F(FirmwareLifecycle, AFailedStartUpDestroysTheEngineAndLeavesNoThread) {
  int destroyed = 0;
  // A throwing getEngine makes Init fail; destroyEngine is counted to show the engine is torn down
  // exactly once.
  Firmware().Links().getEngine = [] { throw AEngineException(); };
  Firmware().Links().destroyEngine = [&] { ++destroyed; };
  EXPECT_FALSE(Firmware().Init());
  EXPECT_FALSE(Firmware().IsInitialised());
  EXPECT_FALSE(Firmware().IsFirmwareThreadRunning());
  EXPECT_EQ(destroyed, 1);
  // The services made so far stay until the next start-up replaces them.
  EXPECT_NE(AUndoBuffer::Instance(), nullptr);
  Firmware().Shutdown();  // not initialised: nothing
  EXPECT_NE(AUndoBuffer::Instance(), nullptr);

  // With getEngine no longer throwing, the next Init succeeds, and its Shutdown finally removes
  // the undo buffer.
  Firmware().Links().getEngine = [] {};
  EXPECT_TRUE(Firmware().Init());
  Firmware().Shutdown();
  EXPECT_EQ(AUndoBuffer::Instance(), nullptr);
}

TEST_F(FirmwareLifecycle, ShutdownStopsTheTransportAndPopsTheScreens) {
  int stops = 0;
  // Counts the calls and reports the stop as done.
  Firmware().Links().stopTransport = [&] {
    ++stops;
    return true;
  };
  ASSERT_TRUE(Firmware().Init());
  FirmwareTesting::World world;
  FirmwareTesting::ControllerOptions options;
  // The controller is made with new and becomes the current mode once activated.
  auto* controller = new FirmwareTesting::TestController(kModePattern, nullptr, world, options);
  controller->Activate();
  ASSERT_EQ(Firmware().GetCurrentModeController(), controller);
  Firmware().Shutdown();
  // Shutdown stops the transport exactly once, empties the screen stack and deactivates the
  // controller. The test then calls IsActive on it and deletes it itself, so it relies on Shutdown
  // leaving the object alive.
  EXPECT_EQ(stops, 1);
  EXPECT_TRUE(Firmware().IsEmpty());
  EXPECT_FALSE(controller->IsActive());
  delete controller;
}

TEST_F(FirmwareLifecycle, TheSettingsDocumentIsSavedAtShutdown) {
  ASSERT_TRUE(Firmware().Init());
  Firmware().Shutdown();
  // The settings file exists after Shutdown and holds a SystemSettings element.
  EXPECT_TRUE(std::filesystem::exists(GetSettingsFilePath())) << GetSettingsFilePath();
  // The system settings went into the document before it was closed.
  EXPECT_NE(TestSupport::ReadFile(GetSettingsFilePath()).find("<SystemSettings>"), std::string::npos);
}

TEST_F(FirmwareLifecycle, TheMasterVolumeIsAnnouncedOnceTheSettingsAreRead) {
  FirmwareTesting::MessageRecorder messages({kMessageMasterVolumeAtStart});
  std::vector<std::string> announcedBefore;
  // After the message is first seen, every created step is recorded. If "settings read" comes
  // first, the volume was announced after the settings document step and before "settings read"
  // was reported.
  Firmware().SetServiceTrace([&](const std::string& service, bool created) {
    if (created && messages.Count(kMessageMasterVolumeAtStart) > 0) announcedBefore.push_back(service);
  });
  ASSERT_TRUE(Firmware().Init());
  ASSERT_FALSE(announcedBefore.empty());
  EXPECT_EQ(announcedBefore.front(), "settings read");
  // It is announced exactly once per start-up.
  EXPECT_EQ(messages.Count(kMessageMasterVolumeAtStart), 1);
  Firmware().Shutdown();
}

TEST_F(FirmwareLifecycle, TheStartUpErrorsOfTheStorageComeBeforeThoseOfTheDevices) {
  // A broken settings file (kept aside by the storage) and an output the engine cannot open.
  TestSupport::WriteFile(GetSettingsFilePath(), "<SimTamboroSettings><SystemSettings>");
  Firmware().Links().setAudioDevices = [](const std::string&, const std::string&) { return 3; };
  Firmware().Links().getOutputDeviceNames = [] { return std::vector<std::string>{"default"}; };
  // Init still succeeds and collects both failures instead of stopping at the first one.
  ASSERT_TRUE(Firmware().Init());
  const std::vector<std::string> errors = Firmware().GetInitializationErrors();
  // There are exactly two errors: the storage error first, then the device error, which names the
  // first output device.
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_NE(errors[0].find("settings file could not be read"), std::string::npos) << errors[0];
  EXPECT_EQ(errors[1], "Could not open audio output device: default");
  Firmware().Shutdown();
}

TEST_F(FirmwareLifecycle, TheProcessFirmwareIsTheFirstObject) {
  // The process-wide firmware and the screen manager are both the fixture's firmware object.
  EXPECT_EQ(&AFirmware::Instance(), &Firmware());
  EXPECT_EQ(AScreenManager::Instance(), &Firmware());
}

}  // namespace
