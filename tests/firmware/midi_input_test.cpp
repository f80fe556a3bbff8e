// Facts about MIDI in: opening by name, channels, converting messages into firmware events, SysEx
// and MMC, the failures a stream reports, and the payloads it hands out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MidiTestSupport.h"
#include "support/LogCapture.h"

namespace {

using MidiTesting::EventRecorder;
using MidiTesting::MidiFirmwareTest;
using MidiTesting::RecordingConsumer;
using Lines = std::vector<std::string>;

// Fixture that registers one RecordingConsumer with the input for each test, so tests can compare
// consumer.Seen() with what they injected. The destructor body removes it before the member itself
// is destroyed, so the input is left with no pointer to it.
class MidiInput : public MidiFirmwareTest {
 protected:
  MidiInput() { Input().AddConsumer(&consumer); }
  ~MidiInput() override { Input().RemoveConsumer(&consumer); }

  // Every test that calls this expects Keys in slot 0. An ASSERT that fails here returns only from
  // this helper, so the test body goes on after it.
  void OpenKeys() { ASSERT_EQ(Input().OpenDevice("Keys"), 0); }

  RecordingConsumer consumer;
};

TEST_F(MidiInput, MessagesBecomeTheirEvents) {
  struct Message {
    int status, data1, data2;
  };
  // One row: `events` are the recorder's offer and queue lines for the messages in `in`, and
  // `engine` the calls the engine received; both are compared after a single poll.
  struct Case {
    const char* what;
    int rootNote;  // 0: no transposition
    std::vector<Message> in;
    Lines events;
    Lines engine;
  };
  const std::vector<Case> cases = {
      {"a note on of velocity 0 is a note off that keeps its status",
       0,
       {{0x90, 60, 0}},
       {"offer 10 {90 60 0 ch0}", "queue 10 {90 60 0 ch0}"},
       {}},
      {"notes are offered at once and queued",
       0,
       {{0x93, 36, 100}, {0x83, 36, 64}},
       {"offer 11 {93 36 100 ch3}", "offer 10 {83 36 64 ch3}", "queue 11 {93 36 100 ch3}",
        "queue 10 {83 36 64 ch3}"},
       {}},
      {"transposition by 12 drops note 5 and moves 60 to 48",
       12,
       {{0x90, 5, 100}, {0x90, 60, 100}},
       {"offer 11 {90 48 100 ch0}", "queue 11 {90 48 100 ch0}"},
       {}},
      {"the controllers of controller mode are queued, the others dropped",
       0,
       {{0xB0, 1, 5}, {0xB1, 6, 7}, {0xB2, 38, 9}, {0xB3, 98, 11}, {0xB0, 7, 100}, {0xB0, 64, 127}},
       {"queue 13 {b0 1 5 ch0}", "queue 13 {b1 6 7 ch1}", "queue 13 {b2 38 9 ch2}",
        "queue 13 {b3 98 11 ch3}"},
       {}},
      {"all notes off stops the engine's notes", 0, {{0xB0, 123, 0}}, {}, {"stop all notes"}},
      {"reset all controllers with 0 resets the engine's controls",
       0,
       {{0xB5, 121, 0}, {0xB5, 121, 5}},
       {},
       {"reset control values"}},
      {"pitch bend is only offered", 0, {{0xE3, 0, 64}}, {"offer 16 {e3 0 64 ch3}"}, {}},
      {"pressure and programs are queued",
       0,
       {{0xA0, 60, 10}, {0xC1, 5, 0}, {0xD2, 9, 0}},
       {"queue 12 {a0 60 10 ch0}", "queue 14 {c1 5 0 ch1}", "queue 15 {d2 9 0 ch2}"},
       {}},
      {"system real-time messages make no event", 0, {{0xF8, 0, 0}, {0xFA, 0, 0}, {0xF2, 40, 0}}, {}, {}},
  };
  OpenKeys();
  EventRecorder recorder(Firmware());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The root note is set for every row, so the 12 of the transposition row is back to 0 for the
    // rows after it.
    ASystemSettings::Instance()->SetMidiRootNote(c.rootNote);
    // Discards engine calls left by the previous row, and for the first row the "bpm 120" call
    // made when the input was created, so each row sees only its own.
    TakeEngineCalls();
    for (const Message& m : c.in) Inject("Keys", m.status, m.data1, m.data2);
    // One poll converts all of a row's messages; the note rows show every offer before every
    // queue, e.g. offer 11, offer 10, then queue 11, queue 10.
    Poll();
    EXPECT_EQ(recorder.TakeLines(), c.events);
    EXPECT_EQ(TakeEngineCalls(), c.engine);
  }
  // Checked once after all rows, so a payload leak fails the test without naming its row.
  EXPECT_EQ(APayloadPool::InUse(), 0u) << "every payload handed out was released";
}

// The three messages are stamped 30, 10 and 20 over two streams. The consumer sees them by stamp,
// clock first, and sees the clock although conversion makes no event of it. Bytes print in hex:
// note 40 is 28, velocity 100 is 64.
TEST_F(MidiInput, ConsumersSeeEveryMessageInTimeOrderBeforeConversion) {
  OpenKeys();
  ASSERT_EQ(Input().OpenDevice("Pads"), 1);
  Inject("Keys", 0xB0, 7, 100, 30);
  Inject("Keys", 0xF8, 0, 0, 10);
  Inject("Pads", 0x90, 40, 1, 20);
  Poll();
  EXPECT_EQ(consumer.Seen(), (Lines{"f8 00 00", "90 28 01", "b0 07 64"}));
}

// A device that sends without a pause: one poll takes what fills a stream's buffer and leaves the
// rest for the next tick. The poll ends, and with it its hold on PortMidi, which a device change
// waits for; before, it read on for as long as the device kept sending.
TEST_F(MidiInput, APollTakesAFullStreamBufferAndLeavesTheRestForTheNextTick) {
  OpenKeys();
  EventRecorder recorder(Firmware());
  // kPerPoll is the most one poll reads; the static_assert keeps it at least one full stream
  // buffer, so the kPerPoll + 5 notes below take exactly two polls: kPerPoll in the first, the
  // last 5 in the second.
  constexpr std::size_t kPerPoll = AMidiInput::kMaxReadsPerPoll * AMidiInput::kReadBufferSize;
  static_assert(kPerPoll >= AMidiInput::kStreamBufferSize, "a full buffer is taken in one tick");
  for (std::size_t i = 0; i < kPerPoll + 5; ++i) Inject("Keys", 0x90, 60, 100, static_cast<PmTimestamp>(i));
  Poll();
  EXPECT_EQ(consumer.Seen().size(), kPerPoll);
  Poll();
  EXPECT_EQ(consumer.Seen().size(), kPerPoll + 5);
  EXPECT_EQ(recorder.TakeLines().size(), 2 * (kPerPoll + 5)) << "each note offered and queued";
  EXPECT_EQ(APayloadPool::InUse(), 0u);
}

// The recorder refuses real-time offers. The note's queued copy still arrives, the pitch bend,
// which is only offered, leaves nothing, and InUse of 0 shows that the refused payloads were
// released.
TEST_F(MidiInput, AnOfferNobodyTakesIsFreedAndTheCopyStillQueued) {
  OpenKeys();
  EventRecorder recorder(Firmware());
  recorder.takesRealtime = false;
  Inject("Keys", 0x90, 60, 90);
  Inject("Keys", 0xE0, 0, 70);
  Poll();
  EXPECT_EQ(recorder.Lines(), (Lines{"queue 11 {90 60 90 ch0}"}));
  EXPECT_EQ(APayloadPool::InUse(), 0u);
}

TEST_F(MidiInput, TheChannelSettingMasksTheStreams) {
  OpenKeys();
  EventRecorder recorder(Firmware());
  // A newly opened stream takes all 16 channels and filters active sensing, tick and MTC.
  EXPECT_EQ(midi_->ChannelMaskOf("Keys"), 0xFFFF);
  EXPECT_EQ(midi_->FiltersOf("Keys"), PM_FILT_ACTIVE | PM_FILT_TICK | PM_FILT_MTC);

  // Channels count from 1 and bits from 0: channel 5 is bit 4, and status 0x94 is printed as ch4.
  Input().SetChannel(5);
  EXPECT_EQ(midi_->ChannelMaskOf("Keys"), 1 << 4);
  Inject("Keys", 0x94, 60, 100, 1);  // channel 5
  Inject("Keys", 0x95, 61, 100, 2);  // channel 6
  Inject("Keys", 0xF8, 0, 0, 3);     // clock passes whatever the channel
  Poll();
  EXPECT_EQ(recorder.TakeLines(), (Lines{"offer 11 {94 60 100 ch4}", "queue 11 {94 60 100 ch4}"}));
  EXPECT_EQ(consumer.Seen(), (Lines{"94 3c 64", "f8 00 00"}));

  // A stream opened later takes the channel too; 0 opens all 16 again.
  ASSERT_EQ(Input().OpenDevice("Pads"), 1);
  EXPECT_EQ(midi_->ChannelMaskOf("Pads"), 1 << 4);
  Input().SetChannel(0);
  EXPECT_EQ(midi_->ChannelMaskOf("Keys"), 0xFFFF);
  EXPECT_EQ(midi_->ChannelMaskOf("Pads"), 0xFFFF);
  // Channel 16 is the top bit, 1 << 15.
  EXPECT_EQ(AMidiInput::ChannelMask(16), 1 << 15);
  EXPECT_EQ(AMidiInput::ChannelMask(17), 0xFFFF) << "a channel outside 1..16 receives every channel";
}

// Opening goes by exact, case-sensitive name among inputs. The returned slot alone does not show
// success, which is why GetOpenCount is read after the misses.
TEST_F(MidiInput, DevicesOpenByTheirExactName) {
  TestSupport::LogCapture log(ALog::Stream::Out);
  EXPECT_EQ(Input().OpenDevice("none"), 1);
  EXPECT_EQ(Input().GetOpenCount(), 0);
  EXPECT_EQ(Input().OpenDevice("keys"), -1) << "the case differs";
  EXPECT_EQ(Input().OpenDevice("Synth"), -1) << "an output only";
  EXPECT_EQ(Input().OpenDeviceByName(2, "Nothing"), 2) << "the slot argument comes back";
  EXPECT_EQ(Input().GetOpenCount(), 0);
  EXPECT_EQ(Input().OpenDevice("Both"), 0);
  EXPECT_EQ(Input().OpenDevice("default"), 1) << "the first input is the default";
  EXPECT_EQ(midi_->IsOpen("Keys", true), true);
  // Only log entries 0, 1 and 3 are checked; entry 2 is left unchecked.
  const Lines lines = log.Lines();
  EXPECT_EQ(lines[0], "Warning: selected midi input device \"keys\" unavailable.");
  EXPECT_EQ(lines[1], "Warning: selected midi input device \"Synth\" unavailable.");
  EXPECT_EQ(lines[3], "Opening MIDI input stream 0 from Both deviceId 3");

  // Inputs list three devices and outputs two: Keys first and Both last among inputs, Synth first
  // among outputs.
  std::vector<AMidiDeviceInfo> inputs;
  Input().GetInputDevices(inputs);
  ASSERT_EQ(inputs.size(), 3u);
  EXPECT_EQ(inputs[0].name, "Keys");
  EXPECT_EQ(inputs[2].name, "Both");
  std::vector<AMidiDeviceInfo> outputs;
  Output().GetOutputDevices(outputs);
  ASSERT_EQ(outputs.size(), 2u);
  EXPECT_EQ(outputs[0].name, "Synth");
}

// With no default device set in the backend, "default" opens nothing on either side and no stream
// is left open.
TEST_F(MidiInput, ADefaultThatDoesNotExistOpensNothingAndSaysSo) {
  midi_->SetDefaults(pmNoDevice, pmNoDevice);
  EXPECT_EQ(Input().OpenDevice("default"), -1);
  EXPECT_EQ(Output().OpenDevice("default"), -1);
  EXPECT_EQ(midi_->OpenStreamCount(), 0);
}

// Reopening Keys keeps slot 0. OpenPort moves Pads from slot 1 to slot 3 and empties slot 1, so
// two ports and two streams stay open; ClosePort(0) and then CloseAll leave none.
TEST_F(MidiInput, OpeningADeviceThatIsOpenInAnotherSlotMovesIt) {
  ASSERT_EQ(Input().OpenDevice("Keys"), 0);
  ASSERT_EQ(Input().OpenDevice("Pads"), 1);
  EXPECT_EQ(Input().OpenDevice("Keys"), 0) << "reopened where it was";
  EXPECT_EQ(Input().OpenPort(3, AMidiSystem::FindDevice("Pads", true)), 3);
  EXPECT_EQ(Input().GetSlotDevice(1), pmNoDevice);
  EXPECT_EQ(Input().GetSlotDevice(3), AMidiSystem::FindDevice("Pads", true));
  EXPECT_EQ(Input().GetOpenCount(), 2);
  EXPECT_EQ(midi_->OpenStreamCount(), 2);
  Input().ClosePort(0);
  Input().CloseAll();
  EXPECT_EQ(Input().GetOpenCount(), 0);
  EXPECT_EQ(midi_->OpenStreamCount(), 0);
}

// Pads reports a buffer overflow while Keys holds a note. The engine's notes stop and its controls
// reset, the Keys note still arrives, and the overflow text waits for ADeferredLog::Flush. The
// next Pads note passes as well.
TEST_F(MidiInput, AnOverflowStopsTheEngineNotesAndIsWrittenLater) {
  OpenKeys();
  ASSERT_EQ(Input().OpenDevice("Pads"), 1);
  EventRecorder recorder(Firmware());
  TestSupport::LogCapture log;
  TakeEngineCalls();
  ASSERT_TRUE(midi_->InjectReadError("Pads", pmBufferOverflow));
  Inject("Keys", 0x90, 60, 100);
  Poll();
  EXPECT_EQ(recorder.TakeLines(), (Lines{"offer 11 {90 60 100 ch0}", "queue 11 {90 60 100 ch0}"}))
      << "the other stream goes on";
  EXPECT_EQ(TakeEngineCalls(), (Lines{"stop all notes", "reset control values"}));
  EXPECT_EQ(APayloadPool::InUse(), 0u);
  EXPECT_TRUE(log.Lines().empty()) << "the timer thread does not print";
  ADeferredLog::Flush();
  EXPECT_EQ(log.Lines(), Lines{AMidiInput::kOverflowText});

  Inject("Pads", 0x90, 61, 100);
  Poll();
  EXPECT_EQ(recorder.TakeLines(), (Lines{"offer 11 {90 61 100 ch0}", "queue 11 {90 61 100 ch0}"}));
}

// Two read errors of each kind over four polls give one log line per kind: the unavailable text,
// then a line with PortMidi's text for insufficient memory. A note after them still arrives.
TEST_F(MidiInput, ReadFailuresAreReportedOnceAndThePollGoesOn) {
  OpenKeys();
  EventRecorder recorder(Firmware());
  TestSupport::LogCapture log;
  ASSERT_TRUE(midi_->InjectReadError("Keys", pmInvalidDeviceId));
  ASSERT_TRUE(midi_->InjectReadError("Keys", pmInvalidDeviceId));
  ASSERT_TRUE(midi_->InjectReadError("Keys", pmInsufficientMemory));
  ASSERT_TRUE(midi_->InjectReadError("Keys", pmInsufficientMemory));
  for (int i = 0; i < 4; ++i) Poll();
  Inject("Keys", 0x90, 60, 1);
  Poll();
  EXPECT_EQ(recorder.TakeLines(), (Lines{"offer 11 {90 60 1 ch0}", "queue 11 {90 60 1 ch0}"}));
  ADeferredLog::Flush();
  const Lines lines = log.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], AMidiInput::kUnavailableText);
  EXPECT_NE(lines[1].find(Pm_GetErrorText(pmInsufficientMemory)), std::string::npos) << lines[1];
  EXPECT_NE(lines[1].find(" Midi systems."), std::string::npos) << lines[1];
}

// A poll that reads nothing announces no activity; one clock, which makes no event, is enough for
// one announcement.
TEST_F(MidiInput, MidiActivityIsAnnouncedAfterReadsWithData) {
  OpenKeys();
  FirmwareTesting::MessageRecorder messages({kMessageMidiInputActivity});
  Poll();
  EXPECT_EQ(messages.Count(kMessageMidiInputActivity), 0);
  Inject("Keys", 0xF8);
  Poll();
  EXPECT_EQ(messages.Count(kMessageMidiInputActivity), 1);
}

// Play addressed to device 7F becomes queue 0; the message with the 7E header makes no event;
// Pause addressed to device 0x10 is still taken and becomes queue 1.
TEST_F(MidiInput, MachineControlInSysExBecomesTransportEvents) {
  OpenKeys();
  EventRecorder recorder(Firmware());
  TestSupport::LogCapture log;
  midi_->InjectSysEx("Keys", {0xF0, 0x7F, 0x7F, 0x06, 0x02, 0xF7}, 1);  // Play
  midi_->InjectSysEx("Keys", {0xF0, 0x7E, 0x00, 0x06, 0x02, 0xF7}, 2);  // not real-time
  midi_->InjectSysEx("Keys", {0xF0, 0x7F, 0x10, 0x06, 0x09, 0xF7}, 3);  // Pause
  Poll();
  EXPECT_EQ(recorder.TakeLines(), (Lines{"queue 0 param 0 flags 0", "queue 1 param 0 flags 0"}));
  EXPECT_TRUE(consumer.Seen().empty()) << "SysEx never reaches the consumers";

  // A second F0 before the F7 aborts the first message; a clock inside a message goes its own way.
  midi_->InjectSysEx("Keys", {0xF0, 0x7F, 0x7F, 0x06}, 4);
  Inject("Keys", 0xF8, 0, 0, 5);
  midi_->InjectSysEx("Keys", {0xF0, 0x7F, 0x7F, 0x06, 0x44, 0x06, 0x01, 0x21, 0, 0, 0, 0, 0xF7},
                     6);  // Locate
  Poll();
  EXPECT_EQ(recorder.TakeLines(), (Lines{"queue 5 param 0 flags 0"}));
  EXPECT_EQ(consumer.Seen(), (Lines{"f8 00 00"}));
  ADeferredLog::Flush();
  EXPECT_EQ(log.Lines(), Lines{AMidiInput::kSysExAbortText});
}

TEST_F(MidiInput, AnOverlongSysExIsDroppedAndTheStreamGoesOn) {
  OpenKeys();
  EventRecorder recorder(Firmware());
  TestSupport::LogCapture log;
  // 1 MiB: an MMC Play header, then data, then the end. Fed in polls of 12 words.
  std::vector<std::uint8_t> huge(1 << 20, 0x11);
  huge[0] = 0xF0;
  huge[1] = 0x7F;
  huge[2] = 0x7F;
  huge[3] = 0x06;
  huge[4] = 0x02;
  huge.back() = 0xF7;
  // Each 4096-byte chunk is drained by polling until nothing is pending before the next is
  // injected, so the stream never holds more than one chunk.
  for (std::size_t at = 0; at < huge.size(); at += 4096) {
    const std::vector<std::uint8_t> chunk(huge.begin() + static_cast<long>(at),
                                          huge.begin() + static_cast<long>(std::min(at + 4096, huge.size())));
    midi_->InjectSysEx("Keys", chunk, 1);
    while (midi_->PendingInput("Keys") > 0) Poll();
  }
  // A note and an MMC Stop after the dropped message show that the stream reads on; no queue 0
  // appears, since the overlong Play is dropped whole.
  Inject("Keys", 0x90, 60, 100, 2);
  midi_->InjectSysEx("Keys", {0xF0, 0x7F, 0x7F, 0x06, 0x01, 0xF7}, 3);  // Stop
  Poll();
  // MMC events are decoded while the stream is read, before its other messages are converted.
  EXPECT_EQ(recorder.TakeLines(),
            (Lines{"offer 11 {90 60 100 ch0}", "queue 1 param 0 flags 0", "queue 11 {90 60 100 ch0}"}));
  ADeferredLog::Flush();
  EXPECT_EQ(log.Lines(), Lines{AMidiInput::kSysExTooLongText}) << "said once, not per word";
}

// The engine gets the start tempo when the input is made, then each float tempo that is broadcast;
// an int message under kMessageTempo throws.
TEST_F(MidiInput, TheTempoNoticeReachesTheEngine) {
  EXPECT_EQ(TakeEngineCalls(), Lines{"bpm 120"}) << "the start tempo, set when the input was made";
  ANotificationCenter::Broadcast(kMessageTempo, new AFloatMessage(133.0f));
  EXPECT_EQ(TakeEngineCalls(), Lines{"bpm 133"});
  EXPECT_THROW(ANotificationCenter::Broadcast(kMessageTempo, new AIntMessage(1)), AImplementationException);
}

// The input is registered with the timer only while it has a stream open; reopening Keys leaves it
// registered, and CloseAll removes it.
TEST_F(MidiInput, TheInputIsATimerClientWhileAStreamIsOpen) {
  MidiTesting::ScopedManualTimer timer;
  EXPECT_FALSE(APortTimeService::Instance()->HasClient(&Input()));
  OpenKeys();
  EXPECT_TRUE(APortTimeService::Instance()->HasClient(&Input()));
  EXPECT_EQ(Input().OpenDevice("Keys"), 0) << "reopening keeps the poll";
  EXPECT_TRUE(APortTimeService::Instance()->HasClient(&Input()));
  Input().CloseAll();
  EXPECT_FALSE(APortTimeService::Instance()->HasClient(&Input()));
}

}  // namespace
