// The front panel played through the X server (XTEST): clicks on every button, pad and mix key, with
// and without modifier keys, the computer keyboard and the command keys, each giving exactly its
// firmware event.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/AKeyCodes.h"
#include "firmware/AFirmware.h"
#include "firmware/AModeController.h"
#include "lcd/AScreen.h"
#include "panel/APanelImages.h"
#include "panel/ASimLCD.h"
#include "tests/firmware/QuietMode.h"
#include "tests/panel/PanelWindow.h"

namespace {

using PanelTest::FindChild;
using PanelTest::PanelWindow;
using PanelTest::PumpFor;
using PanelTest::PumpUntil;
using PanelTest::Sent;
using PanelTest::XInput;

enum Mods { kNone = 0, kCtrl = 1, kAlt = 2, kShift = 4 };

class PanelInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x.IsOpen()) << "no X display";
    x.Focus(*panel.view);
    ASSERT_TRUE(panel.view->hasKeyboardFocus(true));
    panel.firmware.Take();
  }
  void TearDown() override {
    for (const char* key : {"a", "Control_L", "Alt_L", "Shift_L"}) x.Key(key, false);
    if (HasFailure())
      PanelTest::WritePng(panel.Picture(), ::testing::UnitTest::GetInstance()->current_test_info()->name());
  }

  void HoldModifiers(int mods, bool down) {
    if (mods & kCtrl) x.Key("Control_L", down);
    if (mods & kAlt) x.Key("Alt_L", down);
    if (mods & kShift) x.Key("Shift_L", down);
    PumpFor(40);
  }

  // Clicks the point of a child with the modifiers held; the events the click gave (the modifier
  // keys' own events, before the click, are left out).
  std::vector<std::string> Click(juce::Component& child, juce::Point<int> local, int mods, int expected) {
    HoldModifiers(mods, true);
    panel.firmware.Take();
    x.Click(panel.OnScreen(child, local));
    PumpUntil([&] { return panel.firmware.Count() >= static_cast<std::size_t>(expected); }, 2000);
    PumpFor(60);  // and nothing more
    std::vector<std::string> got;
    for (const Sent& s : panel.firmware.Take()) {
      // The modifier keys' own events (83, and 50 for the shift state) may come late on a busy machine.
      if (s.type == kEventKeyboardStateChanged) continue;
      if (mods != kNone && s.type == kEventShiftState && s.param == 0) continue;
      got.push_back(s.Describe());
    }
    HoldModifiers(mods, false);
    panel.firmware.Take();
    return got;
  }

  // An opaque point of a pad (its centre is inside the rubber).
  static juce::Point<int> Centre(juce::Component& c) { return c.getLocalBounds().getCentre(); }

  XInput x;
  PanelWindow panel;
};

std::string Describe(std::uint32_t type, bool realtime, std::int32_t param, std::uint32_t flags, int pad = -1,
                     int velocity = -1, const std::string& text = {}) {
  Sent s;
  s.type = type;
  s.realtime = realtime;
  s.param = param;
  s.flags = flags;
  s.pad = pad;
  s.velocity = velocity;
  s.text = text;
  return s.Describe();
}

std::vector<std::string> PadEvents(int pad, std::uint32_t pressFlags, std::uint32_t releaseFlags) {
  return {Describe(48, true, 0, pressFlags, pad, 127), Describe(48, false, 0, pressFlags, pad, 127),
          Describe(49, true, 0, releaseFlags, pad, 0), Describe(49, false, 0, releaseFlags, pad, 0)};
}

}  // namespace

TEST_F(PanelInputTest, PadsGiveTheirPressAndReleaseWithModifiersAndHeldBits) {
  struct Row {
    int pad;
    int mods;
    std::uint32_t press;
    std::uint32_t release;
  };
  const Row rows[] = {
      {3, kNone, 0x8000, 0},            // held bit 12 + 3 on the press only
      {0, kCtrl, 16 + 0x1000, 16},      //
      {12, kAlt, 32 + (1u << 24), 32},  //
      {5, kCtrl | kShift, 0x100 + (1u << 17), 0x100},
      {7, kCtrl | kAlt, 48 + (1u << 19), 48},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("pad " + std::to_string(row.pad) + " mods " + std::to_string(row.mods));
    APad& pad = *panel.view->GetPad(row.pad);
    EXPECT_EQ(Click(pad, Centre(pad), row.mods, 4), PadEvents(row.pad, row.press, row.release));
  }
}

TEST_F(PanelInputTest, ATransparentPadPixelFallsThroughAndTheGlassTakesNoClick) {
  APad& pad = *panel.view->GetPad(1);
  ASSERT_EQ(pad.GetImage(0).getPixelAt(1, 1).getAlpha(), 0);
  EXPECT_TRUE(Click(pad, {1, 1}, kNone, 1).empty());
  // The LCD under the glass still gets its taps: soft key F2 of a page.
  class Page : public AScreen {
   public:
    void Paint(ALcdCanvas& canvas) override {
      BeginDraw(canvas);
      EndDraw(canvas);
    }
  } page;
  panel.firmware.TestScreens().PushScreen(&page, nullptr);
  ASimLCD& lcd = *panel.view->GetLcd();
  const std::vector<std::string> got = Click(lcd, {140, 200}, kNone, 1);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got[0], Describe(85, false, 1, 0));
  panel.firmware.TestScreens().RemoveScreen(&page);
}

TEST_F(PanelInputTest, ButtonsGiveExactlyTheirEvents) {
  struct Row {
    const char* name;  // child name, or a light name for the lit keys
    int mods;
    std::vector<std::string> expected;
  };
  const auto q = [](std::uint32_t type, std::uint32_t flags = 0, std::int32_t param = 0,
                    const std::string& text = {}) {
    return Describe(type, false, param, flags, -1, -1, text);
  };
  const std::vector<Row> rows = {
      {"Song", kNone, {q(23)}},
      {"Song", kAlt, {q(23, 4)}},
      {"Song", kCtrl, {q(23)}},
      {"Pattern", kAlt, {q(22, 4)}},
      {"Kit", kNone, {q(20)}},
      {"Instrument", kNone, {q(21)}},
      {"Sample", kAlt, {q(25, 4)}},
      {"Jamm", kAlt, {q(24)}},
      {"delay", kNone, {q(19, 0, 0, "delay")}},
      {"reverb", kAlt, {q(19, 4, 0, "reverb")}},
      {"compEq", kNone, {q(19, 0, 0, "compEq")}},
      {"freak", kNone, {q(19, 0, 0, "freak")}},
      {"Tempo", kNone, {Describe(84, true, 0, 0)}},
      {"Flarn", kNone, {}},
      {"edit button", kNone, {q(52)}},
      {"save button", kNone, {q(55)}},
      {"exit button", kNone, {q(53)}},
      {"undo button", kNone, {q(56)}},
      {"insert/copy button", kNone, {q(54)}},
      {"delete button", kNone, {q(50), q(51)}},
      {"export button", kNone, {q(26)}},
      {"volume button", kNone, {q(35)}},
      {"roll", kNone, {q(67), q(68)}},
      {"hold", kNone, {q(69), q(70)}},
      {"play button", kNone, {q(0)}},
      {"record button", kNone, {q(2)}},
      {"stop button", kNone, {q(1)}},
      {"skip back", kNone, {q(5)}},
      {"search back", kNone, {q(6)}},
      {"search forward", kNone, {q(7)}},
      {"bank up button", kNone, {q(kEventBankUp)}},
      {"bank down button", kNone, {q(kEventBankDown)}},
      {"mute button", kNone, {q(38)}},
      {"solo button", kNone, {q(39)}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.name) + " mods " + std::to_string(row.mods));
    juce::Component* target = FindChild(*panel.view, row.name);
    if (target == nullptr)
      for (juce::Component* c : panel.view->getChildren())
        if (auto* light = dynamic_cast<ALightButton*>(c); light != nullptr && light->GetLedName() == row.name)
          target = c;
    ASSERT_NE(target, nullptr);
    // Clicked where its picture is opaque: the middle of its picture.
    juce::Point<int> at = Centre(*target);
    if (auto* light = dynamic_cast<ALightButton*>(target); light != nullptr && light->GetImage(0).isValid())
      at =
          target->getLocalBounds().reduced(2).getConstrainedPoint(light->GetImage(0).getBounds().getCentre());
    EXPECT_EQ(Click(*target, at, row.mods, static_cast<int>(std::max<std::size_t>(row.expected.size(), 1))),
              row.expected);
  }
}

TEST_F(PanelInputTest, MixKeysPostTheirIndexAndLatchShiftedPresses) {
  auto& mix = *FindChild<AMixView>(*panel.view, "Mix View");
  const auto q = [](std::uint32_t type, std::int32_t param, std::uint32_t flags) {
    return Describe(type, false, param, flags);
  };
  struct Row {
    int index;
    int mods;
    std::vector<std::string> expected;
  };
  const std::vector<Row> rows = {
      {1, kNone, {q(59, 1, 0)}},         {10, kNone, {q(59, 10, 0)}},
      {3, kCtrl, {q(59, 3, 16)}},        {4, kAlt, {q(59, 4, 32)}},
      {5, kCtrl | kAlt, {q(59, 5, 48)}}, {2, kCtrl | kShift, {q(60, 2, 0x100), q(61, 2, 0x100)}},
      {9, kCtrl | kShift, {}},           {10, kCtrl | kShift | kAlt, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("mix " + std::to_string(row.index) + " mods " + std::to_string(row.mods));
    AMixButton& button = *mix.GetButton(row.index);
    EXPECT_EQ(
        Click(button, {21, 40}, row.mods, static_cast<int>(std::max<std::size_t>(row.expected.size(), 1))),
        row.expected);
  }
  // Clicks toggle the track keys at once; "thru" waits for its light.
  EXPECT_TRUE(mix.GetButton(1)->getToggleState());
  EXPECT_FALSE(mix.GetButton(10)->getToggleState());
}

// --- Keyboard -----------------------------------------------------------------------------------------

namespace {

// A kit-mode controller that plays the computer keyboard when told its state changed (83), as the
// modes do, and records the pad events it is offered.
class PollingController : public FirmwareTesting::QuietMode<> {
 public:
  PollingController() : QuietMode(3, nullptr) {}
  bool Exit(int) override { return true; }
  bool HandleControlEvent(const AFirmwareEvent& e) override {
    handled.push_back(e.type);
    return false;
  }
  bool HandleRealtimeControlEvent(const AFirmwareEvent& e) override {
    if (e.type != kEventPadDown && e.type != kEventPadUp) return false;
    offered.push_back(std::to_string(e.type) + " pad " + std::to_string(e.Payload<PadInfo>()->pad));
    AFirmwareEvent::FreePayload(e);
    return true;
  }
  std::vector<std::string> offered;
  std::vector<std::uint32_t> handled;  // the queued events the firmware thread would handle
};

class BlankPage : public AScreen {
 public:
  void Paint(ALcdCanvas&) override {}
};

std::vector<std::uint32_t> Types(const std::vector<Sent>& sent) {
  std::vector<std::uint32_t> types;
  for (const Sent& s : sent) types.push_back(s.type);
  return types;
}

}  // namespace

TEST_F(PanelInputTest, HoldingAKeyTellsTheModesWhichPlayThePad) {
  AFirmware firmware;  // where the modes post
  PollingController controller;
  BlankPage page;
  firmware.PushScreen(&page, &controller);
  panel.firmware.realtimeOwner = [&](const AFirmwareEvent& e) {
    if (e.type == kEventKeyboardStateChanged) controller.PollComputerKeyboard();
    return false;
  };
  x.Key("a", true);
  ASSERT_TRUE(PumpUntil([&] { return !controller.offered.empty(); }));
  EXPECT_EQ(controller.offered, std::vector<std::string>{"48 pad 0"});
  EXPECT_EQ(firmware.GetQueuedEventCount(), 1u) << "and queued";
  const std::vector<Sent> sent = panel.firmware.Take();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent[0].type, 83u);
  EXPECT_TRUE(sent[0].realtime);

  // "a" held plus ctrl-click on pad 5: the key's pad is among the held bits.
  APad& pad = *panel.view->GetPad(5);
  const std::vector<std::string> got = Click(pad, Centre(pad), kCtrl, 4);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got[0], Describe(48, true, 0, 16 + (1u << 12) + (1u << 17), 5, 127));
  x.Key("a", false);
  PumpUntil([&] { return controller.offered.size() >= 2; });
  EXPECT_EQ(controller.offered.back(), "49 pad 0");
  panel.firmware.realtimeOwner = nullptr;
  firmware.RemoveScreen(&page);
}

TEST_F(PanelInputTest, SpacePostsOnlyItsKeyAndCtrlROnlyRecords) {
  panel.firmware.Take();
  x.Tap("space");
  PumpUntil([&] { return panel.firmware.Count() >= 3; });
  PumpFor(60);
  std::vector<Sent> sent = panel.firmware.Take();
  std::vector<Sent> notState;
  for (const Sent& s : sent)
    if (s.type != kEventKeyboardStateChanged && s.type != kEventShiftState) notState.push_back(s);
  ASSERT_EQ(notState.size(), 1u) << "no Play or Stop from the key";
  EXPECT_EQ(notState[0].type, 82u);
  EXPECT_EQ(notState[0].param, ' ');

  x.Key("Control_L", true);
  PumpFor(40);
  panel.firmware.Take();
  x.Tap("r");
  PumpUntil([&] { return Types(panel.firmware.Peek()).size() >= 3; });
  PumpFor(60);
  x.Key("Control_L", false);
  PumpFor(40);
  std::vector<std::uint32_t> types;
  for (const Sent& s : panel.firmware.Take())
    if (s.type != kEventKeyboardStateChanged && s.type != kEventShiftState) types.push_back(s.type);
  EXPECT_EQ(types, (std::vector<std::uint32_t>{2})) << "Record only: a Ctrl key is never typed";
}

// The device's SHIFT is Ctrl and Shift together; only both say it is held (a pattern that plays erases
// the selected track's notes while it is). Shift alone types capitals and steps the cursor back.
TEST_F(PanelInputTest, OnlyCtrlAndShiftTogetherHoldShift) {
  struct Row {
    int mods;
    int keys;  // the modifier keys pressed
    std::uint32_t held;
  };
  const std::uint32_t shiftHeld = AFirmwareEventFlags::kShiftHeld;
  const Row rows[] = {
      {kShift, 1, 0},
      {kCtrl, 1, 0},
      {kAlt | kShift, 2, 0},
      {kCtrl | kShift, 2, shiftHeld},
      {kCtrl | kAlt | kShift, 3, shiftHeld},
  };
  const auto shiftStates = [&] {
    std::vector<std::uint32_t> flags;
    for (const Sent& s : panel.firmware.Peek())
      if (s.type == kEventShiftState) flags.push_back(s.flags);
    return flags;
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("mods " + std::to_string(row.mods));
    panel.firmware.Take();
    // Each modifier key that goes down tells the state it leaves.
    HoldModifiers(row.mods, true);
    ASSERT_TRUE(PumpUntil([&] { return shiftStates().size() >= static_cast<std::size_t>(row.keys); }));
    PumpFor(60);  // and nothing more
    std::vector<std::uint32_t> states = shiftStates();
    EXPECT_EQ(states.back(), row.held);
    states.pop_back();
    for (std::uint32_t before : states)
      EXPECT_EQ(before & shiftHeld, 0u) << "held before all of the row's keys were down";
    panel.firmware.Take();
    HoldModifiers(row.mods, false);
    ASSERT_TRUE(PumpUntil([&] { return shiftStates().size() >= static_cast<std::size_t>(row.keys); }));
    PumpFor(60);
    EXPECT_EQ(shiftStates().back(), 0u) << "still held with the keys up";
  }
}

// A request that waits for the X server's answer reads the events that came before the answer into
// the X library's queue, and the connection is quiet afterwards: a key read ahead so (here by the
// modifiers' query, as a painting's wait for its completion does) still reaches the firmware.
TEST_F(PanelInputTest, AKeyReadAheadByAnotherRequestStillArrives) {
  PumpFor(300);  // the window settled: nothing more of its own comes on the connection
  panel.firmware.Take();
  // Synced: the server has sent the press and the release to the panel, which has not read them.
  x.Key("space", true);
  x.Key("space", false);
  juce::ModifierKeys::getCurrentModifiersRealtime();  // a request and its answer on the panel's connection
  EXPECT_TRUE(PumpUntil(
      [&] {
        const std::vector<std::uint32_t> types = Types(panel.firmware.Peek());
        return std::find(types.begin(), types.end(), kEventKeyPress) != types.end();
      },
      5000))
      << "the space bar waits in the X library's queue";
}

TEST_F(PanelInputTest, AKeyInvokedPadReleasesAHundredMillisecondsLater) {
  panel.firmware.Take();
  juce::ApplicationCommandTarget::InvocationInfo info(0x2000 + 2);
  info.invocationMethod = juce::ApplicationCommandTarget::InvocationInfo::fromKeyPress;
  const auto start = juce::Time::getMillisecondCounter();
  EXPECT_TRUE(panel.view->perform(info));
  EXPECT_EQ(panel.firmware.CountOf(kEventPadDown), 2u) << "the press at once, the GUI thread not held";
  EXPECT_EQ(panel.firmware.CountOf(kEventPadUp), 0u);
  // The release, offered and queued; the window may add events of its own meanwhile.
  ASSERT_TRUE(PumpUntil([&] { return panel.firmware.CountOf(kEventPadUp) >= 2; }));
  EXPECT_GE(juce::Time::getMillisecondCounter() - start, 95u);
  std::vector<std::string> got;
  for (const Sent& s : panel.firmware.Take())
    if (s.type == kEventPadDown || s.type == kEventPadUp) got.push_back(s.Describe());
  EXPECT_EQ(got, PadEvents(2, 0, 0));
}

// The README's keyboard map, key by key through the X server: what reaches the firmware. Keys the
// panel leaves to the modes arrive as key presses (82, the modes' own tests say what each does);
// the pad letters and 8 and 9 are read by the mode from the keyboard when the panel tells it the
// keys changed; the rest are the window's commands.
TEST_F(PanelInputTest, EveryKeyOfTheReadmesKeyboardMapReachesTheFirmwareAsItsEvent) {
  AFirmware firmware;
  PollingController controller;
  BlankPage page;
  firmware.PushScreen(&page, &controller);
  panel.firmware.realtimeOwner = [&](const AFirmwareEvent& e) {
    if (e.type == kEventKeyboardStateChanged) controller.PollComputerKeyboard();
    return false;
  };
  namespace F = AFirmwareEventFlags;
  const auto key = [](int code, std::uint32_t flags = 0) { return Describe(82, false, code, flags); };
  const auto q = [](std::uint32_t type, std::uint32_t flags = 0) { return Describe(type, false, 0, flags); };
  struct Row {
    int mods;
    const char* keysym;
    int mode;  // 1 Pattern, 2 Jamm, 3 Kit
    bool editing;
    std::vector<std::string> posted;    // by the panel
    std::vector<std::uint32_t> polled;  // by the mode, reading the keyboard
  };
  std::vector<Row> rows = {
      {kNone, "8", 1, false, {key('8')}, {kEventKey8Down, kEventKey8Up}},
      {kNone, "9", 1, false, {key('9')}, {kEventKey9Down, kEventKey9Up}},
      {kNone, "space", 1, false, {key(' ')}, {}},
      {kCtrl, "r", 1, false, {q(kEventRecord)}, {}},
      {kNone, "0", 1, false, {key('0')}, {}},
      {kNone, "minus", 1, false, {key('-')}, {}},
      {kNone, "equal", 1, false, {key('=')}, {}},
      {kShift, "equal", 1, false, {key('+', F::kShift)}, {}},
      {kCtrl, "z", 1, false, {q(kEventUndo)}, {}},
      {kCtrl, "s", 1, false, {q(kEventSave)}, {}},
      {kCtrl, "n", 1, false, {q(kEventNew)}, {}},
      // Edit, or Audition when the mode is editing: the firmware decides when the event's turn comes.
      {kCtrl, "e", 1, false, {q(kEventEdit, F::kEditOrAudition)}, {}},
      {kCtrl, "e", 1, true, {q(kEventEdit, F::kEditOrAudition)}, {}},
      {kCtrl, "d", 1, false, {q(kEventDuplicate)}, {}},
      {kCtrl, "j", 1, false, {q(kEventJammButton)}, {}},
      {kCtrl, "j", 2, false, {q(kEventJammButton)}, {}},
      {kCtrl, "1", 2, false, {q(kEventSongButton)}, {}},
      {kCtrl, "2", 2, false, {q(kEventPatternButton)}, {}},
      {kCtrl, "3", 1, false, {q(kEventKitButton)}, {}},
      {kCtrl, "4", 1, false, {q(kEventInstrumentButton)}, {}},
      {kCtrl, "5", 1, false, {q(kEventSampleButton)}, {}},
      {kCtrl | kAlt, "1", 1, false, {q(kEventSongButton, F::kQuick)}, {}},
      {kCtrl | kAlt, "1", 2, false, {q(kEventSongButton, F::kQuick)}, {}},
      {kCtrl | kAlt, "2", 3, false, {q(kEventPatternButton, F::kQuick)}, {}},
      {kCtrl | kAlt, "3", 1, true, {q(kEventKitButton, F::kQuick)}, {}},
      {kNone, "Tab", 1, false, {key(AKeyCode::kTab)}, {}},
      {kShift, "Tab", 1, false, {key(AKeyCode::kTab, F::kShift)}, {}},
      {kNone, "Up", 1, false, {key(AKeyCode::kUp)}, {}},
      {kNone, "Down", 1, false, {key(AKeyCode::kDown)}, {}},
      // The Data and Cursor buttons only: their keys, posted too, would act a second time.
      {kNone, "Return", 1, false, {q(kEventDataButton)}, {}},
      {kNone, "Escape", 1, false, {q(kEventCursorButton)}, {}},
      {kNone, "b", 1, false, {key('b')}, {}},  // Pitch bend: the PITCH slider does the bending
      {kNone, "Delete", 1, false, {key(AKeyCode::kDelete)}, {}},
      {kNone, "BackSpace", 1, false, {key(AKeyCode::kBackspaceCharacter)}, {}},
      {kNone, "Insert", 1, false, {key(AKeyCode::kInsert)}, {}},
      {kNone, "Home", 1, false, {key(AKeyCode::kHome)}, {}},
      {kNone, "End", 1, false, {key(AKeyCode::kEnd)}, {}},
      {kNone, "Left", 1, false, {key(AKeyCode::kLeft)}, {}},
      {kNone, "Right", 1, false, {key(AKeyCode::kRight)}, {}},
  };
  // The 13 pads, left to right.
  const char* const padKeys[] = {"a", "w", "s", "e", "d", "f", "t", "g", "y", "h", "u", "j", "k"};
  for (const char* pad : padKeys)
    rows.push_back({kNone, pad, 1, false, {key(pad[0])}, {kEventPadDown, kEventPadUp}});

  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.keysym) + " mods " + std::to_string(row.mods) + " mode " +
                 std::to_string(row.mode) + (row.editing ? " editing" : ""));
    panel.firmware.mode = row.mode;
    panel.firmware.editing = row.editing;
    HoldModifiers(row.mods, true);
    panel.firmware.Take();
    controller.handled.clear();
    x.Tap(row.keysym);
    const auto posted = [&] {
      std::vector<std::string> got;
      for (const Sent& s : panel.firmware.Peek())
        if (s.type != kEventKeyboardStateChanged && s.type != kEventShiftState) got.push_back(s.Describe());
      return got;
    };
    const auto polled = [&] {
      while (firmware.GetQueuedEventCount() > 0) firmware.HandleNextEvent();
      return controller.handled;
    };
    PumpUntil([&] { return posted().size() >= row.posted.size() && polled().size() >= row.polled.size(); });
    PumpFor(60);  // and nothing more
    EXPECT_EQ(posted(), row.posted);
    EXPECT_EQ(polled(), row.polled);
    HoldModifiers(row.mods, false);
    polled();
  }
  panel.firmware.realtimeOwner = nullptr;
  firmware.RemoveScreen(&page);
}
