// Facts about the firmware event record and who frees what its param points to.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "core/AFirmwareEvent.h"
#include "core/AMessage.h"

namespace {

// Atomic and global because destructors are counted from FreePayload; tests reset it before
// counting.
std::atomic<int> g_messagesDeleted{0};

// Counts its destructions, so a test can see FreePayload delete message payloads once each.
class CountedFloatMessage : public AFloatMessage {
 public:
  explicit CountedFloatMessage(float v) : AFloatMessage(v) {}
  ~CountedFloatMessage() override { ++g_messagesDeleted; }
};

TEST(FirmwareEventRecord, KeepsTheFieldOrderWithAPointerWideParam) {
  // Aggregate order is type, arg, param, aux, flags; the offset checks below hold that order.
  const AFirmwareEvent e{kEventSoftKey, 7, 3, 0, AFirmwareEventFlags::kQuick};
  EXPECT_EQ(e.type, kEventSoftKey);
  EXPECT_EQ(e.arg, 7u);
  EXPECT_EQ(e.param, 3u);
  EXPECT_EQ(e.flags, AFirmwareEventFlags::kQuick);
  // param carries pointers as well as integers, so it must be at least pointer wide.
  EXPECT_GE(sizeof(e.param), sizeof(void*));
  EXPECT_LT(offsetof(AFirmwareEvent, arg), offsetof(AFirmwareEvent, param));
  EXPECT_LT(offsetof(AFirmwareEvent, param), offsetof(AFirmwareEvent, aux));
  EXPECT_LT(offsetof(AFirmwareEvent, aux), offsetof(AFirmwareEvent, flags));
}

// ParamFromInt and IntParam must round-trip negative steps such as -1 and -3 through the wider
// param.
TEST(FirmwareEventRecord, IntegerParamsStaySigned32BitValues) {
  AFirmwareEvent e{kEventCursorStep};
  e.param = AFirmwareEvent::ParamFromInt(-1);
  EXPECT_EQ(e.IntParam(), -1);
  e.param = AFirmwareEvent::ParamFromInt(-3);
  EXPECT_EQ(e.IntParam(), -3);
  e.param = AFirmwareEvent::ParamFromInt(2);
  EXPECT_EQ(e.IntParam(), 2);
}

TEST(FirmwareEventRecord, HeldPadFlagsSitFromBit12) {
  // Each pad's flag is 0x1000 shifted by its index: pad 0 gives 0x1000, pad 3 gives 0x8000, and
  // all pads OR'd together give the mask.
  EXPECT_EQ(AFirmwareEventFlags::HeldPad(0), 0x1000u);
  EXPECT_EQ(AFirmwareEventFlags::HeldPad(3), 0x8000u);
  std::uint32_t all = 0;
  for (int pad = 0; pad < AFirmwareEventFlags::kPadCount; ++pad) all |= AFirmwareEventFlags::HeldPad(pad);
  EXPECT_EQ(all, AFirmwareEventFlags::kHeldPadsMask);
}

struct KindCase {
  std::uint32_t type;
  APayloadKind kind;
};

// Raw type numbers are checked against the payload kind that decides how FreePayload releases
// their param.
TEST(FirmwareEventPayloads, EveryTypeHasTheReleaseItsPayloadNeeds) {
  std::vector<KindCase> cases;
  for (std::uint32_t t : {10u, 11u, 12u, 13u, 14u, 15u, 16u, 40u, 44u, 45u, 48u, 49u, 63u, 64u, 65u, 66u})
    cases.push_back({t, APayloadKind::kPlain});
  for (std::uint32_t t : {8u, 33u, 34u, 86u, 87u, 88u, 89u, 90u})
    cases.push_back({t, APayloadKind::kMessage});
  cases.push_back({19, APayloadKind::kConstantText});
  for (std::uint32_t t : {0u, 18u, 41u, 59u, 62u, 73u, 82u, 85u, 93u})
    cases.push_back({t, APayloadKind::kNone});
  for (const auto& c : cases) EXPECT_EQ(AFirmwareEvent::PayloadKindOf(c.type), c.kind) << "type " << c.type;
}

// Run under AddressSanitizer: a payload released twice, with the wrong deallocation or not at all fails.
TEST(FirmwareEventPayloads, UntakenPayloadsOfEveryKindAreReleasedOnce) {
  // NewPlainPayload allocates a copy of the value; FreePayload frees it according to the event
  // type's kind.
  AFirmwareEvent::FreePayload({kEventPadDown, 0, AFirmwareEvent::NewPlainPayload(PadInfo{3, 127})});
  AFirmwareEvent::FreePayload(
      {kEventDataWheelStep, 0, AFirmwareEvent::NewPlainPayload(DataInfo{0.0f, -1.0f})});
  AFirmwareEvent::FreePayload({kEventMasterLevel, 0, AFirmwareEvent::NewPlainPayload(0.5f)});
  struct MidiLike {
    std::uint8_t bytes[4];
    double timestamp;
  };
  AFirmwareEvent::FreePayload(
      {kEventNoteOn, 0, AFirmwareEvent::NewPlainPayload(MidiLike{{0x90, 36, 100, 0}, 1.0})});

  g_messagesDeleted = 0;
  // Six message-kind types, each holding its own message, so the count must reach exactly 6.
  for (std::uint32_t t : {8u, 33u, 34u, 86u, 89u, 90u})
    AFirmwareEvent::FreePayload({t, 0, AFirmwareEvent::MessageParam(new CountedFloatMessage(1.0f))});
  EXPECT_EQ(g_messagesDeleted, 6);

  static const char kBus[] = "delay";
  // Constant text is not freed: the static array is still readable afterwards.
  AFirmwareEvent::FreePayload({kEventEffectBusButton, 0, AFirmwareEvent::TextParam(kBus)});
  EXPECT_STREQ(kBus, "delay");
}

// A zero param is skipped for both the object and plain kinds, so no message is deleted.
TEST(FirmwareEventPayloads, ANullObjectPayloadIsSkipped) {
  g_messagesDeleted = 0;
  AFirmwareEvent::FreePayload({kEventObjectPayload86, 0, 0});
  AFirmwareEvent::FreePayload({kEventPadDown, 0, 0});
  EXPECT_EQ(g_messagesDeleted, 0);
}

TEST(FirmwareEventPayloads, TwoCopiesOfAPadPayloadAreIndependent) {
  // Each NewPlainPayload gives its own allocation, so freeing one copy leaves the other readable
  // until it is freed in turn.
  const AFirmwareEvent realtime{kEventPadDown, 0, AFirmwareEvent::NewPlainPayload(PadInfo{3, 127})};
  const AFirmwareEvent queued{kEventPadDown, 0, AFirmwareEvent::NewPlainPayload(PadInfo{3, 127})};
  ASSERT_NE(realtime.param, queued.param);
  AFirmwareEvent::FreePayload(realtime);
  EXPECT_EQ(queued.Payload<PadInfo>()->pad, 3);
  EXPECT_EQ(queued.Payload<PadInfo>()->velocity, 127);
  AFirmwareEvent::FreePayload(queued);
}

}  // namespace
