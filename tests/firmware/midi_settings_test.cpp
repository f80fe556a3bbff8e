// Facts about the MIDI settings in the running firmware: what the device start-up opens and tells
// the user, what the MIDI setters switch, what survives a restart, and a device change while MIDI
// flows.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "FirmwareTestDoubles.h"
#include "core/AMidiDeviceWatcher.h"
#include "core/AMidiOutput.h"
#include "firmware/AMidiClockMaster.h"
#include "firmware/AMidiInput.h"
#include "firmware/AMidiRealtimeConsumer.h"
#include "firmware/ASystemSettings.h"
#include "support/MidiTestBackend.h"

namespace {

using Lines = std::vector<std::string>;

// Fixture with four devices: Keys and Pads input only, Synth output only, Both either way. Keys
// and Synth come first on their sides, and they are what "default" opens below.
class MidiSettings : public FirmwareTesting::FirmwareTest {
 protected:
  MidiSettings() {
    midi_->AddDevice("Keys", true, false);
    midi_->AddDevice("Pads", true, false);
    midi_->AddDevice("Synth", false, true);
    midi_->AddDevice("Both", true, true);
  }
  // Shutdown runs in the destructor body, before the midi_ member below is destroyed, so the
  // firmware closes its ports while the test backend still exists.
  ~MidiSettings() override { Firmware().Shutdown(); }

  ASystemSettings& Settings() { return *ASystemSettings::Instance(); }
  // Reads the settings from a "SystemSettings" element, then starts the devices again.
  Lines StartWith(const std::string& xml) {
    // Closing all ports first gives each call a start with no streams open, so a row's open ports
    // are only its own.
    AMidiInput::Instance()->CloseAll();
    AMidiOutput::Instance()->CloseAll();
    TiXmlDocument document;
    document.Parse(("<SystemSettings>" + xml + "</SystemSettings>").c_str());
    Settings().ReadXml(*document.RootElement());
    Settings().StartDevices();
    // The errors are those of this start alone: the "keys" row reports only its input text, even
    // though it follows the "Gone"/"Lost" row.
    return Settings().GetInitializationErrors();
  }
  static std::string Ports(const std::string& input, const std::string& output) {
    return "<MidiInputDevice>" + input + "</MidiInputDevice><MidiOutputDevice>" + output +
           "</MidiOutputDevice>";
  }
  bool ClockRunning() { return Firmware().GetMidiClockMaster()->IsRunning(); }
  bool Following() { return Firmware().GetMidiClockFollower()->IsEnabled(); }

  TestSupport::ScopedMidiTestBackend midi_;
};

TEST_F(MidiSettings, TheStartUpOpensTheNamedPortsAndNamesThoseThatDidNot) {
  ASSERT_TRUE(Firmware().Init());
  const std::string in = "Could not open midi input device: ";
  const std::string out = "Could not open midi output device: ";
  struct Case {
    std::string input, output;
    Lines texts;
    Lines open;
  };
  const std::vector<Case> cases = {
      {"Keys", "Synth", {}, {"in Keys", "out Synth"}},
      {"none", "none", {}, {}},
      {"Gone", "none", {in + "Gone"}, {}},
      {"none", "Gone", {out + "Gone"}, {}},
      {"Gone", "Lost", {in + "Gone", out + "Lost"}, {}},
      {"keys", "Synth", {in + "keys"}, {"out Synth"}},
      {"default", "default", {}, {"in Keys", "out Synth"}},
      {"Both", "Both", {}, {"in Both", "out Both"}},
  };
  // The open list is built in a fixed device order, input before output, so it can be compared
  // with each row's `open`.
  for (const Case& c : cases) {
    EXPECT_EQ(StartWith(Ports(c.input, c.output)), c.texts) << c.input << " " << c.output;
    Lines open;
    for (const char* device : {"Keys", "Pads", "Synth", "Both"}) {
      if (midi_->IsOpen(device, true)) open.push_back(std::string("in ") + device);
      if (midi_->IsOpen(device, false)) open.push_back(std::string("out ") + device);
    }
    EXPECT_EQ(open, c.open) << c.input << " " << c.output;
  }
  // The texts reach the firmware's list at start-up.
  Firmware().Shutdown();
  midi_->SetDefaults(pmNoDevice, pmNoDevice);
  ASSERT_TRUE(Firmware().Init());
  EXPECT_EQ(StartWith(Ports("default", "default")), (Lines{in + "default", out + "default"}))
      << "no default device: the user hears of it";
}

TEST_F(MidiSettings, TheStartUpSetsTheChannelAndTheClocks) {
  ASSERT_TRUE(Firmware().Init());
  EXPECT_FALSE(ClockRunning());
  EXPECT_FALSE(Following());
  StartWith(Ports("Keys", "none") +
            "<MidiInputChannel>5</MidiInputChannel><SlaveToHostTempo>true</SlaveToHostTempo>"
            "<MidiClockOut>1</MidiClockOut>");
  // Channel 5 sets bit 4 of the Keys mask.
  EXPECT_EQ(midi_->ChannelMaskOf("Keys"), 1 << 4);
  EXPECT_TRUE(Following());
  EXPECT_TRUE(ClockRunning());
  // The second start leaves out MidiInputChannel, and the mask goes back to all channels, so the
  // channel from the first start is not kept.
  StartWith(Ports("Keys", "none") +
            "<SlaveToHostTempo>false</SlaveToHostTempo><MidiClockOut>2</MidiClockOut>");
  EXPECT_EQ(midi_->ChannelMaskOf("Keys"), 0xFFFF);
  EXPECT_FALSE(Following());
  EXPECT_FALSE(ClockRunning()) << "only 1 runs the clock";
  EXPECT_TRUE(Settings().GetMidiClockOut()) << "but 2 counts as on";
}

TEST_F(MidiSettings, TheSettersApplyAtOnce) {
  ASSERT_TRUE(Firmware().Init());
  Settings().SetMidiInputDevice("Keys");
  Settings().SetMidiOutputDevice("Synth");
  EXPECT_TRUE(midi_->IsOpen("Keys", true));
  EXPECT_TRUE(midi_->IsOpen("Synth", false));
  Settings().SetMidiInputDevice("Pads");
  Settings().SetMidiOutputDevice("Both");
  EXPECT_FALSE(midi_->IsOpen("Keys", true)) << "the old port closes";
  EXPECT_TRUE(midi_->IsOpen("Pads", true));
  EXPECT_FALSE(midi_->IsOpen("Synth", false));
  EXPECT_TRUE(midi_->IsOpen("Both", false));
  Settings().SetMidiInputChannel(16);
  EXPECT_EQ(midi_->ChannelMaskOf("Pads"), 1 << 15);
  // Any non-zero value turns following on and reads back as 1.
  Settings().SetSlaveToMidiClock(3);
  EXPECT_TRUE(Following());
  EXPECT_EQ(Settings().GetSlaveToMidiClock(), 1);
  Settings().SetSlaveToMidiClock(0);
  EXPECT_FALSE(Following());
  Settings().SetMidiClockOut(1);
  EXPECT_TRUE(ClockRunning());
  // Only clock-out 1 runs the clock; 2 stops it.
  Settings().SetMidiClockOut(2);
  EXPECT_FALSE(ClockRunning());
  Settings().SetMidiInputDevice("none");
  EXPECT_EQ(midi_->OpenStreamCount(), 1) << "only the output is left";

  std::vector<AMidiDeviceInfo> inputs, outputs;
  AMidiInput::Instance()->GetInputDevices(inputs);
  AMidiOutput::Instance()->GetOutputDevices(outputs);
  ASSERT_EQ(inputs.size(), 3u);
  ASSERT_EQ(outputs.size(), 2u);
  EXPECT_EQ(outputs[1].name, "Both");
}

TEST_F(MidiSettings, TheMidiDevicesAndChannelSurviveRestarts) {
  ASSERT_TRUE(Firmware().Init());
  Settings().SetMidiInputDevice("Pads");
  Settings().SetMidiOutputDevice("Synth");
  Settings().SetMidiInputChannel(7);
  // Two restarts in a row: each Shutdown closes every stream, and each Init reopens the saved
  // ports with channel 7, i.e. bit 6, and reports no initialisation errors.
  for (int restart = 1; restart <= 2; ++restart) {
    Firmware().Shutdown();
    EXPECT_EQ(midi_->OpenStreamCount(), 0) << restart;
    ASSERT_TRUE(Firmware().Init()) << restart;
    EXPECT_EQ(Settings().GetMidiInputDevice(), "Pads") << restart;
    EXPECT_EQ(Settings().GetMidiOutputDevice(), "Synth") << restart;
    EXPECT_EQ(Settings().GetMidiInputChannel(), 7) << restart;
    EXPECT_TRUE(midi_->IsOpen("Pads", true)) << restart;
    EXPECT_TRUE(midi_->IsOpen("Synth", false)) << restart;
    EXPECT_EQ(midi_->ChannelMaskOf("Pads"), 1 << 6) << restart;
    EXPECT_TRUE(Firmware().GetInitializationErrors().empty()) << restart;
  }
  // Two terminations, one per Shutdown in the loop; the fixture's own Shutdown runs later, after
  // this check.
  EXPECT_EQ(midi_->Terminations(), 2) << "each shut-down terminates PortMidi";
}

// The device watcher sees a device come and go while the timer polls the input, another thread
// writes to the output and the audio thread flushes its schedule: the ports reopen by name, 2501 is
// announced, and no stream is used after PortMidi let it go.
TEST_F(MidiSettings, ADeviceChangeWhileMidiFlowsReopensThePortsByName) {
  ASSERT_TRUE(Firmware().Init());  // the real 1 ms timer polls the input
  Settings().SetMidiInputDevice("Keys");
  Settings().SetMidiOutputDevice("Synth");
  FirmwareTesting::MessageRecorder messages({kMessageMidiDevicesChanged});
  AMidiDeviceWatcher& watcher = AMidiDeviceWatch::Instance();
  ASSERT_TRUE(watcher.IsRunning()) << "PortMidi's initialisation starts it";
  const long polls = watcher.GetPollCount();
  // A 2 ms period makes the watcher react quickly; the default period is set back at the end.
  watcher.SetPeriod(std::chrono::milliseconds(2));
  // The first count after the start is only remembered: the changes below come after it.
  ASSERT_TRUE(TestSupport::WaitFor([&] { return watcher.GetPollCount() > polls; }));

  std::atomic<bool> stop{false};
  std::atomic<long> injected{0};
  // Plays notes and clocks on Keys without pause; `injected` counts only the notes whose Inject
  // call returned true.
  std::thread player([&] {
    for (int note = 0; !stop; note = (note + 1) % 128) {
      if (midi_->Inject("Keys", TestSupport::MidiTestBackend::Message(0x90, note, 100), 0)) ++injected;
      midi_->Inject("Keys", TestSupport::MidiTestBackend::Message(0xF8), 0);
      std::this_thread::yield();
    }
  });
  // Drives the output from a second thread with a note-on, a scheduled note-off, a flush and a
  // clock, over and over while the ports change.
  std::thread writer([&] {
    for (int note = 0; !stop; note = (note + 1) % 128) {
      AMidiOutput* output = AMidiOutput::Instance();
      output->NoteOn(note, 90, 0, 0);
      output->ScheduleNoteOff(note, 0, 0, 0);
      output->FlushScheduled(5);
      output->TrySendToAll(0xF8, 0, 0, 0);
    }
  });

  // Ends the threads whatever the outcome.
  struct Joiner {
    std::atomic<bool>& stop;
    std::thread& a;
    std::thread& b;
    ~Joiner() {
      stop = true;
      a.join();
      b.join();
    }
  } joiner{stop, player, writer};

  const auto waitForAnnouncement = [&](int count) {
    return TestSupport::WaitFor([&] { return messages.Count(kMessageMidiDevicesChanged) >= count; });
  };
  const auto waitForPorts = [&] {
    return TestSupport::WaitFor([&] { return midi_->IsOpen("Keys", true) && midi_->IsOpen("Synth", false); });
  };
  // Adding an unrelated device is announced once and both ports stay open; removing Keys closes
  // its port; adding it back reopens it under the same name.
  midi_->AddDevice("Drum Pad", true, false);
  ASSERT_TRUE(waitForAnnouncement(1));
  EXPECT_TRUE(waitForPorts());
  midi_->RemoveDevice("Keys");
  ASSERT_TRUE(waitForAnnouncement(2));
  EXPECT_FALSE(midi_->IsOpen("Keys", true));
  midi_->AddDevice("Keys", true, false);
  ASSERT_TRUE(waitForAnnouncement(3));
  EXPECT_TRUE(waitForPorts()) << "back under its name";
  // More than 100 further accepted notes show that the reopened stream takes input again.
  const long before = injected;
  EXPECT_TRUE(TestSupport::WaitFor([&] { return injected > before + 100; })) << "MIDI flows again";

  watcher.SetPeriod(AMidiDeviceWatcher::kPeriod);
  // No stream was used after it was released, and PortMidi was initialised at least four times
  // across Init and the three announced changes.
  EXPECT_EQ(midi_->UsesOfDeadStreams(), 0);
  EXPECT_GE(midi_->Initializations(), 4);
}

}  // namespace
