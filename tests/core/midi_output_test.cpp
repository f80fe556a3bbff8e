// Facts about MIDI out: ports, the notes each still sounds, the schedule and its flush, and what
// opening an output does to PortTime's timer.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/AMidiOutput.h"
#include "core/AMidiSystem.h"
#include "core/APortTimeService.h"
#include "support/LogCapture.h"
#include "support/MidiTestBackend.h"  // and PortTime, which has no include guard
#include "support/TestSupport.h"

namespace {

using Lines = std::vector<std::string>;
using TestSupport::MidiTestBackend;

// Formats a message as device, hex status, decimal data bytes and timestamp. For example, a note
// on with channel index 0, note 60 and velocity 100, stamped 1000, becomes "Synth 90 60 100
// @1000".
std::string Describe(const MidiTestBackend::WrittenMessage& m) {
  char text[64];
  std::snprintf(text, sizeof text, "%s %02x %u %u @%d", m.device.c_str(), m.Status(), m.Data1(), m.Data2(),
                m.when);
  return text;
}

class MidiOutput : public ::testing::Test {
 protected:
  // Keys is input-only, while Synth and Drums are outputs. The backend clock starts at 1000, so
  // messages stamped with the clock (@1000) can be told apart from immediate sends (@0).
  MidiOutput() {
    midi_->AddDevice("Keys", true, false);
    midi_->AddDevice("Synth", false, true);
    midi_->AddDevice("Drums", false, true);
    midi_->Initialize();
    midi_->SetTime(1000);
  }

  // Drains the backend's buffer, so each check sees only the writes made since the last call.
  Lines Written() {
    Lines lines;
    for (const auto& m : midi_->TakeWritten()) lines.push_back(Describe(m));
    return lines;
  }

  // midi_ is declared before output_, so it is built first and destroyed last. This keeps the
  // backend alive while output_'s destructor closes its streams.
  TestSupport::ScopedMidiTestBackend midi_;
  AMidiOutput output_;
};

TEST_F(MidiOutput, OpensDevicesByTheirExactName) {
  // Names must match exactly: "synth" and the input-only "Keys" each return -1 and log a warning,
  // and "default" opens the first output.
  TestSupport::LogCapture log(ALog::Stream::Out);
  EXPECT_EQ(output_.OpenDevice("none"), 1);
  EXPECT_EQ(output_.OpenDevice("synth"), -1);
  EXPECT_EQ(output_.OpenDevice("Keys"), -1) << "an input only";
  EXPECT_EQ(output_.OpenDevice("default"), 0) << "the first output";
  EXPECT_TRUE(midi_->IsOpen("Synth", false));
  EXPECT_EQ(output_.OpenDevice("Drums"), 1);
  EXPECT_EQ(log.Lines(), (Lines{"Warning: midi output device \"synth\" unavailable.",
                                "Warning: midi output device \"Keys\" unavailable."}));
  // Port 2 is reported back, yet it stays closed.
  EXPECT_EQ(output_.OpenPort(2, pmNoDevice), 2) << "PortMidi's no-device opens nothing";
  EXPECT_FALSE(output_.IsPortOpen(2));

  // Once the backend has no default devices, "default" opens nothing and returns -1.
  midi_->SetDefaults(pmNoDevice, pmNoDevice);
  EXPECT_EQ(output_.OpenDevice("default"), -1)
      << "no default device: nothing opened, and the caller hears it";
}

TEST_F(MidiOutput, APortThatClosesEndsTheNotesItSounds) {
  ASSERT_EQ(output_.OpenDevice("Synth"), 0);
  ASSERT_EQ(output_.OpenDevice("Drums"), 1);
  EXPECT_FALSE(output_.SendShort(2, 0x90, 60, 100, 0)) << "a port that is not open";
  EXPECT_FALSE(output_.SendShort(7, 0x90, 60, 100, 0));
  EXPECT_EQ(Written(), Lines{});

  output_.NoteOn(60, 100, 0, 0);  // both ports
  output_.NoteOn(60, 90, 0, 0);   // the same pair again: one entry
  output_.SendShort(0, 0x99, 36, 127, 0);
  output_.SendShort(0, 0x90, 50, 127, 0);
  output_.SendShort(0, 0x80, 50, 0, 0);  // ended: nothing left to release
  EXPECT_TRUE(output_.IsSounding(0, 60, 0));
  EXPECT_TRUE(output_.IsSounding(0, 36, 9));
  EXPECT_FALSE(output_.IsSounding(0, 50, 0));
  Written();

  // Synth holds (36, channel 9) and (60, channel 0), so its note-offs go out in note order as 0x89
  // and then 0x80. Drums holds only 60. Every note-off is stamped with the clock, 1000.
  // UsesOfDeadStreams being 0 shows that no write came after a close.
  output_.CloseAll();
  // Each port ends its notes, in (note, channel) order, before its stream closes.
  EXPECT_EQ(Written(), (Lines{"Synth 89 36 0 @1000", "Synth 80 60 0 @1000", "Drums 80 60 0 @1000"}));
  EXPECT_FALSE(output_.IsPortOpen(0));
  EXPECT_FALSE(midi_->IsOpen("Synth", false));
  EXPECT_EQ(midi_->UsesOfDeadStreams(), 0);
}

// A data byte with its top bit set would be read as a status byte: the receiver would lose the
// message and take what follows for another one.
TEST_F(MidiOutput, DataBytesKeepSevenBitsAndTheStatusItsOwn) {
  ASSERT_EQ(output_.OpenDevice("Synth"), 0);
  // Data bytes are masked to seven bits: 228 becomes 100, 200 becomes 72, 255 becomes 127, and -1
  // (all ones) becomes 127. The system status 0xF8 passes unchanged.
  const struct {
    int status, data1, data2;
    const char* written;
  } cases[] = {
      {0x90, 60, 127, "Synth 90 60 127 @0"},
      {0x90, 60, 228, "Synth 90 60 100 @0"},
      {0x90, 200, 255, "Synth 90 72 127 @0"},
      {0xB0, 1, -1, "Synth b0 1 127 @0"},
      {0xF8, 0, 0, "Synth f8 0 0 @0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    output_.SendShort(0, c.status, c.data1, c.data2, 0);
    const auto written = midi_->TakeWritten();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(Describe(written[0]), c.written);
    // The mask checks bit 15 (the top of data1), bit 23 (the top of data2) and the whole fourth
    // byte, all of which must be zero.
    EXPECT_EQ(static_cast<std::uint32_t>(written[0].message) & 0xFF808000u, 0u) << "no data byte has its top bit";
  }
  // The sounding set records the masked note, 72, not 200.
  EXPECT_TRUE(output_.IsSounding(0, 72, 0)) << "the note as it went out";
}

TEST_F(MidiOutput, ReopeningAPortEndsItsNotesFirst) {
  ASSERT_EQ(output_.OpenDevice("Synth"), 0);
  output_.NoteOn(64, 100, 3, 0);
  Written();
  // Reopening port 0 first sends Synth the note-off 0x83 for channel 3, stamped 1000. After that,
  // notes on port 0 go to Drums.
  EXPECT_EQ(output_.OpenDeviceByName(0, "Drums"), 0);
  EXPECT_EQ(Written(), Lines{"Synth 83 64 0 @1000"});
  EXPECT_FALSE(output_.IsSounding(0, 64, 3));
  output_.NoteOn(64, 100, 3, 0);
  EXPECT_EQ(Written(), Lines{"Drums 93 64 100 @0"});
}

// The sounding set changes only when a write succeeds: a failed note on adds nothing, and a failed
// note off keeps the note.
TEST_F(MidiOutput, AFailedWriteLeavesTheSoundingNotesAlone) {
  ASSERT_EQ(output_.OpenDevice("Synth"), 0);
  midi_->SetWritesFail(true);
  EXPECT_FALSE(output_.SendShort(0, 0x90, 60, 100, 0));
  EXPECT_FALSE(output_.IsSounding(0, 60, 0));
  midi_->SetWritesFail(false);
  EXPECT_TRUE(output_.SendShort(0, 0x90, 60, 100, 0));
  midi_->SetWritesFail(true);
  EXPECT_FALSE(output_.SendShort(0, 0x80, 60, 0, 0));
  EXPECT_TRUE(output_.IsSounding(0, 60, 0));
  midi_->SetWritesFail(false);
}

TEST_F(MidiOutput, TheFlushSendsWhatIsDueInTimeOrderAndKeepsTheRest) {
  ASSERT_EQ(output_.OpenDevice("Synth"), 0);
  output_.ScheduleNoteOn(62, 100, 0, 1010);
  output_.ScheduleNoteOff(60, 0, 0, 1005);
  output_.ScheduleNoteOn(60, 90, 0, 1005);  // after the note off of the same time
  output_.ScheduleNoteOn(61, 80, 1, 990);
  output_.ScheduleNoteOff(61, 0, 1, 1009);
  // With the clock at 1000 and a horizon of 10, the events at 990, 1005 and 1009 go out in time
  // order, each keeping its own stamp, while 1010 waits. Advancing the clock by 1 lets 1010
  // through.
  output_.FlushScheduled(10);
  EXPECT_EQ(Written(), (Lines{"Synth 91 61 80 @990", "Synth 80 60 0 @1005", "Synth 90 60 90 @1005",
                              "Synth 81 61 0 @1009"}));
  EXPECT_EQ(output_.GetScheduledCount(), 1u);
  midi_->Advance(1);
  output_.FlushScheduled(10);
  EXPECT_EQ(Written(), Lines{"Synth 90 62 100 @1010"});
  EXPECT_EQ(output_.GetScheduledCount(), 0u);
}

TEST_F(MidiOutput, ANoteOnAChannelOutsideOneToSixteenIsNotSent) {
  ASSERT_EQ(output_.OpenDevice("Synth"), 0);
  // Channels are zero-based from 0 to 15, so 15 writes status 0x9f. The values -1, 16 and 17 are
  // dropped by all four paths, the scheduled ones included.
  for (const int channel : {-1, 16, 17}) {
    SCOPED_TRACE(channel);
    output_.NoteOn(60, 100, channel, 0);
    output_.NoteOff(60, channel, 0);
    output_.ScheduleNoteOn(60, 100, channel, 1000);
    output_.ScheduleNoteOff(60, 0, channel, 1000);
    output_.FlushScheduled(10);
    EXPECT_EQ(Written(), Lines{});
  }
  output_.NoteOn(60, 100, 15, 0);
  EXPECT_EQ(Written(), Lines{"Synth 9f 60 100 @0"});
}

TEST_F(MidiOutput, AllNotesOffDropsTheScheduleAndSendsController123OnEveryChannel) {
  ASSERT_EQ(output_.OpenDevice("Synth"), 0);
  output_.ScheduleNoteOn(60, 100, 0, 1001);
  // Sends controller 123 with value 0 on channels 0 through 15, stamped 1000. It also drops the
  // note scheduled for 1001, so the later flush writes nothing.
  output_.AllNotesOff();
  EXPECT_EQ(output_.GetScheduledCount(), 0u);
  Lines expected;
  for (int channel = 0; channel < 16; ++channel) {
    char line[40];
    std::snprintf(line, sizeof line, "Synth %02x 123 0 @1000", 0xB0 | channel);
    expected.push_back(line);
  }
  EXPECT_EQ(Written(), expected);
  output_.FlushScheduled(1000);
  EXPECT_EQ(Written(), Lines{});
}

TEST_F(MidiOutput, RealTimeSendersNeverWaitForADeviceChange) {
  ASSERT_EQ(output_.OpenDevice("Synth"), 0);
  output_.ScheduleNoteOn(60, 100, 0, 1000);
  std::atomic<bool> holding{false};
  std::atomic<bool> release{false};
  // This thread holds ExclusiveAccess as a device change would. FlushScheduled, TrySendToAll and
  // SendToAllUnlessDevicesChange must return rather than block, and the scheduled note is kept.
  std::thread deviceChange([&] {
    const AMidiSystem::ExclusiveAccess exclusive;
    holding = true;
    while (!release) std::this_thread::yield();
  });
  ASSERT_TRUE(TestSupport::WaitFor([&] { return holding.load(); }));
  output_.FlushScheduled(10);
  EXPECT_FALSE(output_.TrySendToAll(0xFB, 0, 0, 0));
  EXPECT_FALSE(output_.SendToAllUnlessDevicesChange(0xF8, 0, 0, 0));
  EXPECT_EQ(output_.GetScheduledCount(), 1u) << "kept for the next flush";
  release = true;
  deviceChange.join();
  output_.FlushScheduled(10);
  // Once the hold is released, the kept note goes out with its stamp 1000, and the immediate 0xFB
  // goes out at @0.
  EXPECT_TRUE(output_.TrySendToAll(0xFB, 0, 0, 0));
  EXPECT_EQ(Written(), (Lines{"Synth 90 60 100 @1000", "Synth fb 0 0 @0"}));
}

// PortMidi starts PortTime without a callback when an output opens first; the timer service must
// still call its clients every millisecond, whichever comes first.
TEST(MidiOutputAndTimer, TheTimerKeepsCallingItsClientsWhenAnOutputOpens) {
  class Counter : public APortTimeClient {
   public:
    // The counter outlives SetInstance(nullptr) at the end of each round, so its destructor has to
    // check for a null service.
    ~Counter() override {
      if (auto* timer = APortTimeService::Instance()) timer->RemoveClient(this);
    }
    void OnTimer(double) override { ++calls; }
    std::atomic<int> calls{0};
  };
  for (const bool outputFirst : {true, false}) {
    SCOPED_TRACE(outputFirst ? "output first" : "timer first");
    TestSupport::ScopedMidiTestBackend midi;
    midi->AddDevice("Synth", false, true);
    midi->Initialize();
    // The backend starts PortTime itself when an output opens. The loop tries both orders, output
    // first and timer first.
    midi->SetStartsPortTimeOnOpen(true);
    AMidiOutput output;
    APortTimeService::SetInstance(std::make_unique<APortTimeService>());
    Counter counter;
    if (outputFirst) {
      ASSERT_EQ(output.OpenDevice("Synth"), 0);
    }
    APortTimeService::Instance()->AddClient(&counter, 1);
    if (!outputFirst) {
      ASSERT_EQ(output.OpenDevice("Synth"), 0);
    }
    EXPECT_TRUE(Pt_Started());
    // Twenty calls at a one-millisecond period show that the service's callback is the one
    // running.
    EXPECT_TRUE(TestSupport::WaitFor([&] { return counter.calls.load() >= 20; })) << counter.calls.load();
    APortTimeService::Instance()->RemoveClient(&counter);
    APortTimeService::SetInstance(nullptr);
    // Stops PortTime so that the next round begins with the timer stopped.
    if (Pt_Started()) Pt_Stop();
  }
}

}  // namespace
