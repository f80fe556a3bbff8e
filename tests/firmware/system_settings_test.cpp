// Facts about the system settings in memory: defaults, the getters and setters with a rule, and
// what the setters hand to the engine, the storage and the firmware at once.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "FirmwareTestDoubles.h"
#include "SettingsTestSupport.h"
#include "core/AValueTexts.h"
#include "firmware/ASystemSettings.h"
#include "storage/AHardwareFileManager.h"

namespace {

using FirmwareTesting::FirmwareTest;
using SettingsTesting::RecordingEngine;

using SystemSettings = FirmwareTest;

TEST_F(SystemSettings, StartWithTheDefaults) {
  const ASystemSettings s;
  EXPECT_EQ(s.GetMidiInputChannel(), 0);
  EXPECT_EQ(s.GetMidiInputDevice(), "none");
  EXPECT_EQ(s.GetMultiTimbral(), 0);
  EXPECT_EQ(s.GetMidiInputShouldTransposeFlag(), 0);
  EXPECT_EQ(s.GetMidiRootNote(), 0);
  EXPECT_EQ(s.GetMidiOutputDevice(), "none");
  EXPECT_EQ(s.GetPitchBendRange(), 12);
  EXPECT_EQ(s.GetPitchBendMode(), 0);
  EXPECT_EQ(s.GetAudioInputDevice(), "default");
  EXPECT_EQ(s.GetAudioOutputDevice(), "default");
  EXPECT_EQ(s.GetSampleRate(), 44100.0f);
  EXPECT_EQ(s.GetBufferSize(), 1024);
  EXPECT_EQ(s.GetPpq(), 96);
  EXPECT_EQ(s.GetDataFolderPath(), GetDefaultUserDataPath());
  EXPECT_EQ(s.GetBeatIndicator(), 2);
  EXPECT_EQ(s.GetMasterVolume(), 1.0f);
  EXPECT_EQ(s.GetHeadphoneVolume1(), 0.316228f);
  EXPECT_EQ(s.GetHeadphoneVolume2(), 0.316228f);
  EXPECT_EQ(s.GetInputGain(), 1.0f);
  EXPECT_EQ(s.GetInputConfiguration(), 0);
  EXPECT_EQ(s.GetRecordConfiguration(), 0);
  EXPECT_EQ(s.GetInputPan(), 0.5f);
  EXPECT_EQ(s.GetInputFreakSend(), 100);
  EXPECT_EQ(s.GetInputDelaySend(), 100);
  EXPECT_EQ(s.GetInputVerbSend(), 100);
  EXPECT_EQ(s.GetExportBitDepth(), 16);
  EXPECT_EQ(s.GetSamplingBitDepth(), 16);
  EXPECT_EQ(s.GetLineOutLevel(), 0);
  EXPECT_EQ(s.GetPhantomPower(), 0);
  std::string pack, mode;
  s.GetFlarnMode(pack, mode);
  EXPECT_EQ(pack, "Factory");
  EXPECT_EQ(mode, "Black");
  EXPECT_TRUE(s.GetSkippedVersions().empty());
  EXPECT_TRUE(s.GetMidiDinInEnabled());
  EXPECT_FALSE(s.GetMidiUsbPortAInEnabled());
  EXPECT_FALSE(s.GetMidiUsbPortBInEnabled());
  EXPECT_EQ(s.GetMidiDinOutMode(), 1);
  EXPECT_EQ(s.GetMidiUsbPortAOutMode(), 0);
  EXPECT_EQ(s.GetMidiUsbPortBOutMode(), 0);
  EXPECT_EQ(s.GetSlaveToMidiClock(), 0);  // the desktop program is no plug-in
  EXPECT_FALSE(s.GetWrittenWithSlaveFlag());
  EXPECT_FALSE(s.GetMidiClockOut());
  EXPECT_TRUE(s.GetInitializationErrors().empty());
}

// The plug-in link is replaced so that IsPlugIn reports true; with it the clock-following default
// becomes 1 instead of 0.
TEST_F(SystemSettings, InAPlugInTheClockFollowsTheHostByDefault) {
  Firmware().Links().isPlugIn = [] { return true; };
  const ASystemSettings s;
  EXPECT_TRUE(s.IsPlugIn());
  EXPECT_EQ(s.GetSlaveToMidiClock(), 1);
}

// One row: what is done to fresh settings, what they then say, and what the engine was handed.
struct RuleCase {
  // Label streamed with each failure of this case.
  const char* what;
  std::function<void(ASystemSettings&)> act;
  std::function<std::string(ASystemSettings&)> observe;
  std::string expected;
  // Expected engine calls in order, as RecordingEngine formats them.
  std::vector<std::string> engineCalls;
};

std::string Number(int n) { return std::to_string(n); }

// Each row builds fresh settings with a fresh recording engine, applies act, and compares both the
// observed text and the full list of engine calls.
TEST_F(SystemSettings, GettersAndSettersKeepTheirRulesAtTheEdges) {
  const std::vector<RuleCase> cases = {
      {"buffer size 1000 asks for its latency index",
       [](ASystemSettings& s) { s.SetBufferSize(1000); },
       [](ASystemSettings& s) {
         // The index is read before the buffer size because reading it is what snaps buffer 1000
         // to 256 (index 3) and hands 256 to the engine, as the second expected call shows.
         const int index = s.GetLatencyIndex();
         return Number(index) + " " + Number(s.GetBufferSize());
       },
       "3 256",
       {"buffer 1000", "buffer 256"}},
      {"buffer size 4096 is the last latency index",
       [](ASystemSettings& s) { s.SetBufferSize(4096); },
       [](ASystemSettings& s) { return Number(s.GetLatencyIndex()); },
       "7",
       {"buffer 4096"}},
      {"latency index 6",
       [](ASystemSettings& s) { s.SetLatencyIndex(6); },
       [](ASystemSettings& s) { return Number(s.GetBufferSize()); },
       "2048",
       {"buffer 2048"}},
      {"latency index 8 and -1 change nothing",
       [](ASystemSettings& s) {
         // Both indices lie outside 0..7, so neither reaches the engine and the buffer stays at
         // its default 1024.
         s.SetLatencyIndex(8);
         s.SetLatencyIndex(-1);
       },
       [](ASystemSettings& s) { return Number(s.GetBufferSize()); },
       "1024",
       {}},
      {"PPQ index 7 changes nothing",
       [](ASystemSettings& s) { EXPECT_EQ(s.SetPpqIndex(7), 7); },
       [](ASystemSettings& s) { return Number(s.GetPpqIndex()) + " " + Number(s.GetPpq()); },
       "2 96",
       {}},
      {"PPQ index 6 gives 960 and says so",
       [](ASystemSettings& s) { EXPECT_EQ(s.SetPpqIndex(6), 960); },
       [](ASystemSettings& s) { return Number(s.GetPpqIndex()); },
       "6",
       {}},
      {"root note 200 stores 72 and transposes",
       [](ASystemSettings& s) { s.SetMidiRootNote(200); },
       [](ASystemSettings& s) {
         // The out-of-range 200 is read back as 72, transposition is switched on, and the
         // transpose equals the stored note.
         return Number(s.GetMidiRootNote()) + " " + Number(s.GetMidiInputShouldTransposeFlag()) + " " +
                Number(s.GetMidiTranspose());
       },
       "72 1 72",
       {}},
      {"root note 0 ends transposition",
       [](ASystemSettings& s) {
         s.SetMidiRootNote(5);
         s.SetMidiRootNote(0);
       },
       [](ASystemSettings& s) {
         return Number(s.GetMidiTranspose()) + " " + Number(s.GetMidiInputShouldTransposeFlag());
       },
       "0 0",
       {}},
      {"a root note without transposition reads 0",
       [](ASystemSettings& s) {
         // Clearing the flag keeps the note 7, but GetMidiTranspose then reads 0, so the transpose
         // depends on the flag.
         s.SetMidiRootNote(7);
         s.SetMidiInputShouldTransposeFlag(0);
       },
       [](ASystemSettings& s) { return Number(s.GetMidiTranspose()) + " " + Number(s.GetMidiRootNote()); },
       "0 7",
       {}},
      {"input pan -100 stores -70",
       [](ASystemSettings& s) { s.SetInputPan(-100.0f); },
       [](ASystemSettings& s) { return RecordingEngine::Number(s.GetInputPan()); },
       RecordingEngine::Number(-70.0f),
       {"pan " + RecordingEngine::Number(0.0f)}},
      {"input pan 69.7 reaches the engine truncated",
       [](ASystemSettings& s) { s.SetInputPan(69.7f); },
       [](ASystemSettings& s) { return RecordingEngine::Number(s.GetInputPan()); },
       RecordingEngine::Number(69.7f),
       {"pan " + RecordingEngine::Number(139.0f / 140.0f)}},
      {"clock out 2 counts as on",
       [](ASystemSettings& s) { s.SetMidiClockOut(2); },
       [](ASystemSettings& s) {
         // The bool getter reads 2 as 1, while the value getter keeps the 2 that was given.
         return Number(s.GetMidiClockOut()) + " " + Number(s.GetMidiClockOutValue());
       },
       "1 2",
       {}},
      {"the flag setters answer with what they were given",
       [](ASystemSettings& s) {
         // The setter returns the 5 it was given, yet GetMultiTimbral reads 1.
         EXPECT_EQ(s.SetMultiTimbralFlag(5), 5);
         EXPECT_EQ(s.SetMidiInputShouldTransposeFlag(0), 0);
       },
       [](ASystemSettings& s) {
         return Number(s.GetMultiTimbral()) + " " + Number(s.GetMidiInputShouldTransposeFlag());
       },
       "1 0",
       {}},
      {"input level setters reach the engine",
       [](ASystemSettings& s) {
         // Each setter makes one engine call in call order: 127 sends reach the engine as 1.0 and
         // 0 as 0.0, with verb, delay and freak as sends 0, 1 and 2.
         s.SetInputGain(0.5f);
         s.SetInputConfiguration(3);
         s.SetInputVerbSend(127);
         s.SetInputDelaySend(0);
         s.SetInputFreakSend(127);
       },
       [](ASystemSettings& s) {
         return Number(s.GetInputConfiguration()) + " " + Number(s.GetInputVerbSend()) + " " +
                Number(s.GetInputDelaySend()) + " " + Number(s.GetInputFreakSend());
       },
       "3 127 0 127",
       {"gain " + RecordingEngine::Number(0.5f), "configuration 3", "send 0 " + RecordingEngine::Number(1.0f),
        "send 1 " + RecordingEngine::Number(0.0f), "send 2 " + RecordingEngine::Number(1.0f)}},
      {"skipped versions",
       [](ASystemSettings& s) { s.SkipVersion("2.3.0b1"); },
       [](ASystemSettings& s) {
         // Only the exact version string given to SkipVersion counts as skipped.
         return Number(s.IsVersionSkipped("2.3.0b1")) + " " + Number(s.IsVersionSkipped("2.3.0b2"));
       },
       "1 0",
       {}},
  };
  // The engine is built before the settings, and calls are compared after observe, so calls made
  // while reading (such as "buffer 256") are counted.
  for (const RuleCase& c : cases) {
    RecordingEngine engine(Firmware());
    ASystemSettings settings;
    c.act(settings);
    EXPECT_EQ(c.observe(settings), c.expected) << c.what;
    EXPECT_EQ(engine.Calls(), c.engineCalls) << c.what;
  }
}

// No RecordingEngine is made here, so nothing is recorded and no device list is offered.
TEST_F(SystemSettings, WithoutAnEngineTheSettersOnlyKeepTheValues) {
  ASystemSettings s;  // the firmware's engine links are empty
  s.SetBufferSize(1000);
  // The index is still derived from 1000 (3) with no engine attached.
  EXPECT_EQ(s.GetLatencyIndex(), 3);
  s.SetInputPan(20.0f);
  s.SetAudioOutputDevice("Speakers");
  EXPECT_EQ(s.GetInputPan(), 20.0f);
  EXPECT_EQ(s.GetChosenAudioOutputDevice(), "Speakers");
  // The chosen name is kept, but with no list to offer it, the device in use reads "default".
  EXPECT_EQ(s.GetAudioOutputDevice(), "default");
}

TEST_F(SystemSettings, AChosenAudioDeviceIsUsedOnlyWhileTheEngineOffersIt) {
  RecordingEngine engine(Firmware());
  engine.inputs = {"Built-in Mic", "none"};
  engine.outputs = {"Built-in Speakers", "USB Interface", "none"};
  ASystemSettings s;
  s.SetAudioOutputDevice("USB Interface");
  // "USB Interface" is offered for output only, so the input in use falls back to "default" while
  // the chosen input keeps the name.
  s.SetAudioInputDevice("USB Interface");  // offered for output only
  EXPECT_EQ(s.GetAudioOutputDevice(), "USB Interface");
  EXPECT_EQ(s.GetAudioInputDevice(), "default");
  EXPECT_EQ(s.GetChosenAudioInputDevice(), "USB Interface");
  // Each setter hands the engine both resolved names, input first: default | USB Interface.
  EXPECT_EQ(engine.Calls(),
            (std::vector<std::string>{"devices default | USB Interface", "devices default | USB Interface"}));
  // Names are compared exactly.
  EXPECT_EQ(ASystemSettings::ChooseAvailableDevice("usb interface", engine.outputs), "default");
  // "none" is in the list, so it is kept as given.
  EXPECT_EQ(ASystemSettings::ChooseAvailableDevice("none", engine.outputs), "none");
}

// The volume is stored at once, but it reaches the engine only through one queued firmware event.
TEST_F(SystemSettings, TheMasterVolumeGoesToTheEngineOnTheFirmwareThread) {
  RecordingEngine engine(Firmware());
  ASystemSettings s;
  s.SetMasterVolume(0.25f);
  EXPECT_EQ(s.GetMasterVolume(), 0.25f);
  EXPECT_TRUE(engine.Calls().empty()) << "not on the caller's thread";
  ASSERT_EQ(Firmware().GetQueuedEventCount(), 1u);
  RunQueued();  // event 66 hands the level to the engine and frees its payload
  EXPECT_EQ(engine.Calls(), std::vector<std::string>{"monitor " + RecordingEngine::Number(0.25f)});
}

TEST_F(SystemSettings, TheDataFolderMountsTheUserPackAndTellsTheFirmware) {
  // A file manager with an open settings document must exist before the data folder can be
  // mounted.
  AHardwareFileManager::SetInstance(std::make_unique<AHardwareFileManager>());
  AHardwareFileManager::Instance()->OpenSettingsDocument();
  ASystemSettings s;
  const std::string folder = (temp_ / "elsewhere/My Beats").string();
  int changes = 0;
  // Counts each data-folder-changed event once the queue is run.
  Firmware().GetEventActions().Add(
      new SettingsTesting::CatchEvent(kEventDataFolderChanged, [&](const AFirmwareEvent&) { ++changes; }));
  // Stores the path, mounts it as the user path, creates its samples folder and queues a change
  // event.
  s.SetDataFolderPath(folder);
  EXPECT_EQ(s.GetDataFolderPath(), folder);
  EXPECT_EQ(AHardwareFileManager::Instance()->GetUserPath(), folder);
  EXPECT_TRUE(std::filesystem::exists(folder + "/samples"));
  RunQueued();
  EXPECT_EQ(changes, 1);

  // An empty folder would mount the working folder: refused, the user pack stays.
  s.SetDataFolderPath("");
  EXPECT_EQ(s.GetDataFolderPath(), folder);
  EXPECT_EQ(AHardwareFileManager::Instance()->GetUserPath(), folder);
  EXPECT_EQ(Firmware().GetQueuedEventCount(), 0u);
  // The instance is reset so that the next test starts without it.
  AHardwareFileManager::SetInstance(nullptr);
}

}  // namespace
