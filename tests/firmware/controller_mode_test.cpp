// Facts about controller mode: the panel's controls worked over MIDI controllers 98, 38, 6 and 1.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MidiTestSupport.h"
#include "firmware/AControllerModeMidiConsumer.h"

namespace {

using MidiTesting::EventRecorder;
using Lines = std::vector<std::string>;

// One control change: the controller number and its value. Play sends each as status 0xB0 with the
// channel in the low four bits.
struct Cc {
  int controller, value;
};

class ControllerMode : public FirmwareTesting::FirmwareTest {
 protected:
  // Records what the consumer makes of the messages while a fresh EventRecorder's screen is on
  // top. The consumer is passed in, not made here, so its selected control and modifier flags
  // carry over between calls, as the controller 67 test needs.
  Lines Play(AControllerModeMidiConsumer& consumer, const std::vector<Cc>& messages, int channel = 0) {
    EventRecorder recorder(Firmware());
    for (const Cc& cc : messages) {
      // Every message gets timestamp 0; only the status, controller and value reach the consumer.
      const PmEvent event{TestSupport::MidiTestBackend::Message(0xB0 | channel, cc.controller, cc.value), 0};
      consumer.ConsumeMidiEvent(&event);
    }
    // Lines drains the queue only now. So a case's lines list every "offer" line recorded during
    // the loop first, then the "queue" lines in posting order, as in the pad case.
    return recorder.Lines();
  }
};

TEST_F(ControllerMode, TheControlsBecomeThePanelsEvents) {
  struct Case {
    const char* what;
    std::vector<Cc> in;
    Lines events;
  };
  // In each case, controller 98 selects a control from the table and 38 gives its value;
  // controller 6 gives the step for the data wheel control. The case names count pads from one
  // while the payload's pad is zero-based: 98 = 5 shows "pad 4".
  const std::vector<Case> cases = {
      {"pad 5 down and up",
       {{98, 5}, {38, 100}, {38, 0}},
       {"offer 48 pad 4 vel 100 flags 0", "offer 49 pad 4 vel 0 flags 0", "queue 48 pad 4 vel 100 flags 0",
        "queue 49 pad 4 vel 0 flags 0"}},
      {"play from the control table, any value",
       {{98, 21}, {38, 0}, {38, 99}},
       {"queue 0 param 0 flags 0", "queue 0 param 0 flags 0"}},
      {"the mode and edit buttons of the table",
       {{98, 22}, {38, 1}, {98, 47}, {38, 1}, {98, 43}, {38, 1}, {98, 58}, {38, 1}, {98, 14}, {38, 1}},
       {"queue 23 param 0 flags 0", "queue 25 param 0 flags 0", "queue 24 param 0 flags 0",
        "queue 26 param 0 flags 0", "queue 36 param 0 flags 0"}},
      {"the data wheel's step comes with controller 6",
       {{98, 49}, {6, 3}, {38, 1}, {38, 0}},
       {"queue 44 arg 6 {0 0.05} flags 0", "queue 44 arg 6 {0 -0.05} flags 0"}},
      {"the modulation wheel is offered", {{1, 127}, {1, 0}}, {"offer 65 1", "offer 65 0"}},
      {"no control selected does nothing, nor does another controller",
       {{38, 5}, {7, 100}, {98, 30}, {38, 1}},
       {}},
      {"parameter buttons 1 to 10",
       {{98, 31}, {38, 1}, {98, 40}, {38, 1}},
       {"queue 59 param 1 flags 0", "queue 59 param 10 flags 0"}},
      {"the effect buses",
       {{98, 26}, {38, 1}, {98, 29}, {38, 1}},
       {"queue 19 freak flags 0", "queue 19 compEq flags 0"}},
      {"cursor steps from the wheel and the buttons",
       {{98, 48}, {38, 1}, {38, 0}, {98, 69}, {38, 1}},
       {"queue 41 param 1 flags 400", "queue 41 param -1 flags 400", "queue 41 param 1 flags 0"}},
      {"the data wheel's steps",
       {{98, 70}, {38, 1}, {38, 0}},
       {"queue 45 arg 0 {0 1} flags 0", "queue 45 arg 0 {0 -1} flags 0"}},
      {"tap tempo is offered", {{98, 44}, {38, 1}}, {"offer 84 param 0 flags 0"}},
      {"keys 8 and 9, control 71",
       {{98, 45}, {38, 1}, {38, 0}, {98, 46}, {38, 1}, {38, 0}, {98, 71}, {38, 1}, {38, 0}},
       {"queue 67 param 0 flags 0", "queue 68 param 0 flags 0", "queue 69 param 0 flags 0",
        "queue 70 param 0 flags 0", "queue 71 param 0 flags 0", "queue 72 param 0 flags 0"}},
      {"soft keys 5 and 6",
       {{98, 61}, {38, 1}, {98, 62}, {38, 1}},
       {"queue 18 param 5 flags 0", "queue 18 param 6 flags 0"}},
      {"shift toggles with control 57",
       {{98, 57}, {38, 1}, {38, 1}, {38, 0}},
       {"queue 50 param 0 flags 100", "queue 51 param 0 flags 0", "queue 51 param 0 flags 0"}},
      {"mute and solo held go into the flags until pressed",
       {{98, 50},
        {38, 1},
        {98, 51},
        {38, 1},
        {98, 1},
        {38, 9},
        {98, 41},
        {38, 1},
        {98, 1},
        {38, 9},
        {98, 42},
        {38, 1}},
       {"offer 48 pad 0 vel 9 flags 30", "offer 48 pad 0 vel 9 flags 20", "queue 48 pad 0 vel 9 flags 30",
        "queue 38 param 0 flags 0", "queue 48 pad 0 vel 9 flags 20", "queue 39 param 0 flags 0"}},
      {"cursor and data buttons held",
       {{98, 65},
        {38, 1},
        {98, 66},
        {38, 1},
        {98, 68},
        {38, 1},
        {98, 32},
        {38, 1},
        {98, 52},
        {38, 1},
        {98, 32},
        {38, 1}},
       {"queue 42 param 0 flags 0", "queue 46 param 0 flags 0", "queue 59 param 2 flags 7",
        "queue 52 param 0 flags 0", "queue 59 param 2 flags 3"}},
      {"any channel", {{98, 20}, {38, 1}}, {"queue 1 param 0 flags 0"}},
  };
  // A new consumer per case, so no selection or held modifier leaks from one case into the next.
  // Only the "any channel" case plays on channel 9.
  for (const Case& c : cases) {
    AControllerModeMidiConsumer consumer;
    EXPECT_EQ(Play(consumer, c.in, c.what == std::string("any channel") ? 9 : 0), c.events) << c.what;
  }
  // Every recorded event had its payload freed by the recorder, so the pool ends empty.
  EXPECT_EQ(APayloadPool::InUse(), 0u);
}

TEST_F(ControllerMode, Control67ClearsTheModifierBitsWithItsHighBits) {
  AControllerModeMidiConsumer consumer;
  // Flags 1, 2, 4, 0x10 and 0x100 set, then 67 = 5 and 6 = 1 clear 0x80 | 5.
  Play(consumer,
       {{98, 65}, {38, 1}, {98, 66}, {38, 1}, {98, 68}, {38, 1}, {98, 50}, {38, 1}, {98, 57}, {38, 1}});
  // 0x117 is 0x100 | 0x10 | 4 | 2 | 1, from the five buttons pressed above.
  EXPECT_EQ(consumer.GetModifierFlags(), 0x117u);
  Play(consumer, {{98, 67}, {38, 5}, {6, 1}});
  // 0x117 with 0x80 | 5 = 0x85 cleared: the 0x80 bit is already clear, 4 and 1 go, and 0x112 is
  // left.
  EXPECT_EQ(consumer.GetModifierFlags(), 0x112u);
  Play(consumer, {{6, 2}});
  // Controller 6 = 2 alone clears 0x100 and leaves the 0x10 and 2 bits.
  EXPECT_EQ(consumer.GetModifierFlags(), 0x012u) << "the pending bits were used once; 2 << 7 clears 0x100";
}

TEST_F(ControllerMode, OnlyItsFourControllersAreItsOwn) {
  for (int controller = 0; controller < 128; ++controller) {
    // Only controllers 1, 6, 38 and 98 belong to controller mode; the check is run over all 128
    // numbers.
    const bool own = controller == 1 || controller == 6 || controller == 38 || controller == 98;
    EXPECT_EQ(AControllerModeMidiConsumer::IsNotControllerModeCc(controller), !own) << controller;
  }
  ASSERT_NE(AControllerModeMidiConsumer::FindControl(58), nullptr);
  EXPECT_EQ(AControllerModeMidiConsumer::FindControl(58)->event,
            static_cast<std::uint32_t>(kEventExportButton));
  // 57, the shift toggle in the first test, has no entry in the control table, while 58 maps to
  // the export button.
  EXPECT_EQ(AControllerModeMidiConsumer::FindControl(57), nullptr);
}

}  // namespace
