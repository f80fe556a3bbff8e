// The front-panel view without X input: its children and their places, its commands, drops on the
// pads, the master level, the meter and the looks, probed by what they draw.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "core/AMessage.h"
#include "core/AMessageId.h"
#include "core/ANotificationCenter.h"
#include "documents/APadSampleChange.h"
#include "firmware/AComputerKeyboard.h"
#include "panel/AFileTreeDragSource.h"
#include "panel/ALevelMeter.h"
#include "panel/ASimLCD.h"
#include "tests/panel/PanelWindow.h"

namespace {

using PanelTest::FakeTree;
using PanelTest::FindChild;
using PanelTest::PanelWindow;
using PanelTest::PumpUntil;
using PanelTest::Sent;

class PanelViewTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (HasFailure())
      PanelTest::WritePng(panel.Picture(), ::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  PanelWindow panel;
};

struct ChildRow {
  const char* name;
  const char* type;  // the class's name as the type info spells it, in part
  juce::Rectangle<int> bounds;
};

// Every child of the view by name, with its class and place; hidden ones are empty and invisible.
const std::vector<ChildRow>& Layout() {
  static const std::vector<ChildRow> rows = {
      {"mute solo view", "AMuteSoloView", {859, 392, 56, 72}},
      {"pitch slider", "Slider", {302, 290, 199, 32}},
      {"mod slider", "Slider", {726, 290, 199, 32}},
      {"cursor dial", "Slider", {}},
      {"fDataDial", "ARelativeSlider", {}},
      {"transport view", "ATransportView", {226, 363, 192, 104}},
      {"Function Button View", "AFunctionView", {}},
      {"bank view", "ABankView", {944, 392, 64, 70}},
      {"cursor arrow left", "ImageButton", {}},
      {"data arrow left", "ImageButton", {}},
      {"cursor arrow right", "ImageButton", {}},
      {"data arrow right", "ImageButton", {}},
      {"Mix View", "AMixView", {422, 385, 432, 72}},
      {"master volume slider", "Slider", {826, 58, 33, 175}},
      {"simulated LCD", "ASimLCD", {320, 32, 500, 240}},
      {"hold button", "AHoldButton", {926, 473, 71, 86}},
      {"edit button", "ImageButton", {226, 330, 89, 34}},
      {"save button", "ImageButton", {315, 329, 77, 34}},
      {"exit button", "ImageButton", {391, 329, 74, 34}},
      {"undo button", "ImageButton", {466, 329, 74, 34}},
      {"insert/copy button", "ImageButton", {540, 329, 74, 34}},
      {"delete button", "ImageButton", {614, 329, 75, 34}},
      {"export button", "ImageButton", {689, 329, 73, 34}},
      {"system button", "ImageButton", {762, 329, 75, 34}},
      {"StereoLevelMeter", "AStereoLevelMeter", {866, 56, 34, 178}},
      {"left peak label", "Label", {859, 46, 26, 5}},
      {"right peak", "Label", {879, 46, 26, 5}},
      {"browserIcon_inst", "ImageButton", {128, 28, 40, 32}},
      {"browserIcon_kit", "ImageButton", {88, 28, 40, 32}},
      {"browserIcon_pattern", "ImageButton", {48, 28, 40, 32}},
      {"browserIcon_sample", "ImageButton", {168, 28, 35, 32}},
      {"browserIcon_song", "ImageButton", {12, 28, 36, 32}},
      {"volume button", "ImageButton", {837, 329, 75, 34}},
  };
  return rows;
}

std::string TypeName(const juce::Component& c) { return typeid(c).name(); }

void ExpectLayout(ATamboroView& view, const std::string& when) {
  SCOPED_TRACE(when);
  if (when == "shown") {
    EXPECT_EQ(view.getWidth(), 1012);
    EXPECT_EQ(view.getHeight(), 750);
  }
  EXPECT_EQ(view.getName(), "Tamboro view");
  for (const ChildRow& row : Layout()) {
    SCOPED_TRACE(row.name);
    juce::Component* child = nullptr;
    for (juce::Component* c : view.getChildren())
      if (c->getName() == row.name) child = c;
    ASSERT_NE(child, nullptr);
    EXPECT_NE(TypeName(*child).find(row.type), std::string::npos) << TypeName(*child);
    EXPECT_EQ(child->getBounds(), row.bounds);
    const bool hidden = row.bounds.isEmpty();
    // The mode icons start hidden and follow the mode.
    if (juce::String(row.name).startsWith("browserIcon")) continue;
    EXPECT_EQ(child->isVisible(), !hidden);
  }
  const int pads[13][4] = {{226, 559, 101, 103}, {275, 473, 97, 114},  {326, 559, 101, 103},
                           {373, 473, 102, 113}, {422, 559, 101, 103}, {518, 559, 102, 103},
                           {566, 474, 96, 116},  {613, 559, 101, 103}, {662, 474, 96, 120},
                           {709, 559, 101, 103}, {758, 474, 99, 115},  {805, 559, 101, 103},
                           {901, 559, 101, 103}};
  for (int n = 0; n < 13; ++n) {
    APad* pad = view.GetPad(n);
    EXPECT_EQ(pad->getName(), "pad");
    EXPECT_EQ(pad->GetLedName(), "pad" + std::to_string(n));
    EXPECT_EQ(pad->getBounds(), juce::Rectangle<int>(pads[n][0], pads[n][1], pads[n][2], pads[n][3])) << n;
  }
  // The lit keys by their light names, the roll key (no name), the hot spots, the link and the glass.
  const std::map<std::string, juce::Rectangle<int>> keys = {
      {"Tempo", {470, 505, 96, 33}}, {"Song", {226, 85, 68, 35}},        {"Pattern", {225, 120, 75, 39}},
      {"Kit", {226, 164, 69, 39}},   {"Instrument", {227, 207, 75, 49}}, {"freak", {929, 86, 75, 34}},
      {"delay", {929, 116, 69, 36}}, {"reverb", {929, 150, 70, 36}},     {"compEq", {929, 184, 70, 37}},
      {"Flarn", {929, 219, 67, 39}}, {"Sample", {912, 329, 98, 38}},     {"Jamm", {901, 401, 62, 42}},
      {"roll", {855, 474, 71, 86}}};
  int found = 0;
  for (juce::Component* c : view.getChildren())
    if (auto* light = dynamic_cast<ALightButton*>(c); light != nullptr && dynamic_cast<APad*>(c) == nullptr) {
      const auto it = keys.find(light->GetLedName());
      if (it == keys.end()) continue;
      ++found;
      EXPECT_EQ(c->getBounds(), it->second) << light->GetLedName();
      EXPECT_EQ(c->getName(), light->GetLedName() == "roll"   ? ""
                              : light->GetLedName() == "hold" ? "hold button"
                                                              : "text button");
    }
  EXPECT_EQ(found, 13);
  std::vector<juce::Rectangle<int>> hotSpots;
  for (juce::Component* c : view.getChildren()) {
    if (c->getName() == "new button") hotSpots.push_back(c->getBounds());
    if (dynamic_cast<juce::HyperlinkButton*>(c) != nullptr) {
      EXPECT_EQ(c->getBounds(), juce::Rectangle<int>(148, 630, 60, 24));
    }
    if (dynamic_cast<AGlossyOverlayComponent*>(c) != nullptr) {
      EXPECT_EQ(c->getBounds(), juce::Rectangle<int>(312, 22, 599, 255));
    }
  }
  EXPECT_EQ(hotSpots, (std::vector<juce::Rectangle<int>>{{864, 42, 17, 13}, {884, 42, 17, 13}}));
  // Inside the groups.
  auto* transport = FindChild(view, "transport view");
  ASSERT_NE(transport, nullptr);
  EXPECT_EQ(FindChild(*transport, "skip back")->getBounds(), juce::Rectangle<int>(0, 1, 71, 38));
  EXPECT_EQ(FindChild(*transport, "search back")->getBounds(), juce::Rectangle<int>(71, 1, 64, 38));
  EXPECT_EQ(FindChild(*transport, "search forward")->getBounds(), juce::Rectangle<int>(135, 1, 61, 38));
  EXPECT_EQ(FindChild(*transport, "record button")->getBounds(), juce::Rectangle<int>(0, 38, 75, 64));
  EXPECT_EQ(FindChild(*transport, "stop button")->getBounds(), juce::Rectangle<int>(71, 39, 64, 72));
  EXPECT_EQ(FindChild(*transport, "play button")->getBounds(), juce::Rectangle<int>(135, 38, 64, 64));
  EXPECT_EQ(FindChild(view, "mute button")->getBounds(), juce::Rectangle<int>(0, -4, 53, 37));
  EXPECT_EQ(FindChild(view, "solo button")->getBounds(), juce::Rectangle<int>(0, 33, 53, 48));
  EXPECT_EQ(FindChild(view, "bank up button")->getBounds(), juce::Rectangle<int>(-2, -4, 55, 37));
  EXPECT_EQ(FindChild(view, "bank down button")->getBounds(), juce::Rectangle<int>(-2, 33, 55, 48));
  const int fx[] = {39, 164, 294, 422};
  for (int k = 0; k < 4; ++k)
    EXPECT_EQ(FindChild(view, "f" + juce::String(k + 1))->getBounds(),
              juce::Rectangle<int>(fx[k], 1, 47, 26));
  const int mx[] = {5, 48, 92, 135, 178, 221, 265, 308, 351, 394};
  auto* mix = FindChild<AMixView>(view, "Mix View");
  for (int i = 1; i <= 10; ++i)
    EXPECT_EQ(mix->GetButton(i)->getBounds(), juce::Rectangle<int>(mx[i - 1], 3, 43, 85));
}

}  // namespace

TEST_F(PanelViewTest, EveryChildHasItsNameClassAndPlaceAfterShowingAndAfterAResize) {
  ExpectLayout(*panel.view, "shown");
  PanelTest::WritePng(panel.Picture(), "panel-window");
  panel.view->setSize(800, 600);
  ExpectLayout(*panel.view, "resized");
}

TEST_F(PanelViewTest, ConstructionEntersTheStartModeAndStoresTheMasterLevelOnce) {
  EXPECT_EQ(panel.firmware.startModeEntered, 1);
  ASSERT_EQ(panel.firmware.storedVolumes.size(), 1u);
  EXPECT_FLOAT_EQ(panel.firmware.storedVolumes[0], 1.0f);
}

// --- Commands ----------------------------------------------------------------------------------------

struct CommandRow {
  int id;
  const char* name;
  std::uint32_t type;  // 1000: posts nothing
  std::int32_t param;
  std::uint32_t flags;
  const char* bus;
};

TEST_F(PanelViewTest, EveryCommandPostsItsEventWhenInvokedDirectly) {
  const CommandRow rows[] = {
      {0x3000, "Play", 0, 0, 0, ""},
      {0x3001, "Record", 2, 0, 0, ""},
      {0x3002, "Stop", 1, 0, 0, ""},
      {0x3003, "Seek to beginning", 5, 0, 0, ""},
      {0x3004, "Seek backwards", 6, 0, 0, ""},
      {0x3005, "Seek forwards", 7, 0, 0, ""},
      {0x3100, "Function Button 1", 18, 0, 0, ""},
      {0x3103, "Function Button 4", 18, 3, 0, ""},
      {0x3200, "Bank Up Button", 37, 0, 0, ""},
      {0x3201, "Bank Down Button", 36, 0, 0, ""},
      {0x3300, "Mute Button", 38, 0, 0, ""},
      {0x3301, "Solo Button", 39, 0, 0, ""},
      {0x3303, "Cursor Button", 42, 0, 0, ""},
      {0x3304, "Data Button", 46, 0, 0, ""},
      {0x2200, "Pitch bend", 1000, 0, 0, ""},
      {0x2201, "Modulate", 1000, 0, 0, ""},
      {0x2202, "New", 58, 0, 0, ""},
      {0x2203, "Save", 55, 0, 0, ""},
      {0x2204, "File", 57, 0, 0, ""},
      {0x2205, "Delete", 51, 0, 0, ""},
      {0x2208, "Edit", 52, 0, AFirmwareEventFlags::kEditOrAudition, ""},  // or Audition: the firmware decides
      {0x2206, "Undo", 56, 0, 0, ""},
      {0x2207, "Duplicate", 54, 0, 0, ""},
      {0x2209, "Song", 23, 0, 0, ""},
      {0x220A, "Pattern", 22, 0, 0, ""},
      {0x220B, "Kit", 20, 0, 0, ""},
      {0x220C, "Instrument", 21, 0, 0, ""},
      {0x220D, "Sample", 25, 0, 0, ""},
      {0x220E, "Jamm", 24, 0, 0, ""},
      {0x220F, "Kit Quick Edit", 20, 0, 4, ""},
      {0x2210, "Pattern Quick Create", 22, 0, 4, ""},
      {0x2211, "Song Quick Create", 23, 0, 4, ""},
      {0x2212, "Delay", 19, 0, 4, "delay"},
      {0x2213, "Reverb", 19, 0, 4, "reverb"},
      {0x2214, "Bang", 19, 0, 4, "compEq"},
      {0x2215, "Freak", 19, 0, 4, "freak"},
  };
  for (const CommandRow& row : rows) {
    SCOPED_TRACE(row.name);
    juce::ApplicationCommandInfo info(row.id);
    panel.view->getCommandInfo(row.id, info);
    EXPECT_EQ(info.shortName, row.name);
    EXPECT_EQ(
        info.flags & ~(juce::ApplicationCommandInfo::isDisabled | juce::ApplicationCommandInfo::isTicked), 0);
    // Performed whatever the mode (the window asks the enabled state first, see below).
    EXPECT_TRUE(panel.view->perform(juce::ApplicationCommandTarget::InvocationInfo(row.id)));
    const std::vector<Sent> sent = panel.firmware.Take();
    if (row.type == 1000) {
      EXPECT_TRUE(sent.empty());
      continue;
    }
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type, row.type);
    EXPECT_FALSE(sent[0].realtime);
    EXPECT_EQ(sent[0].param, row.param);
    EXPECT_EQ(sent[0].flags, row.flags);
    EXPECT_EQ(sent[0].text, row.bus);
  }
  // Pads: realtime then queued, each with its own payload.
  EXPECT_TRUE(panel.view->invokeDirectly(0x2000 + 4, false));
  EXPECT_TRUE(panel.view->invokeDirectly(0x2020 + 4, false));
  std::vector<std::string> pads;
  for (const Sent& s : panel.firmware.Take()) pads.push_back(s.Describe());
  EXPECT_EQ(pads, (std::vector<std::string>{"48 realtime param 0 flags 0x0 pad 4 velocity 127",
                                            "48 queued param 0 flags 0x0 pad 4 velocity 127",
                                            "49 realtime param 0 flags 0x0 pad 4 velocity 0",
                                            "49 queued param 0 flags 0x0 pad 4 velocity 0"}));
  EXPECT_FALSE(panel.view->perform(juce::ApplicationCommandTarget::InvocationInfo(0x3302)))
      << "not a command";
}

// With the window open, the framework's keyboard (none installed) tells the modifier keys its last key or
// mouse event carried, and asks the display nothing: a pad key's poll reads them before its note goes out,
// and each question to the X server is a round trip. (A question would show: the framework then takes the
// mouse buttons from the display, which holds none here, over those the events left.)
TEST_F(PanelViewTest, TheWindowKeyboardTellsTheModifiersOfTheLastEventWithoutAskingTheDisplay) {
  const juce::ModifierKeys before = juce::ModifierKeys::currentModifiers;
  struct Case {
    int modifiers;
    bool ctrl, alt, shift;
  };
  for (const Case& c : std::vector<Case>{
           {juce::ModifierKeys::ctrlModifier, true, false, false},
           {juce::ModifierKeys::altModifier, false, true, false},
           {juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier, true, false, true},
           {juce::ModifierKeys::noModifiers, false, false, false}}) {
    juce::ModifierKeys::currentModifiers =
        juce::ModifierKeys(c.modifiers | juce::ModifierKeys::leftButtonModifier);
    const AComputerKeyboard& keyboard = AComputerKeyboard::Current();
    EXPECT_EQ(keyboard.IsCtrlDown(), c.ctrl) << c.modifiers;
    EXPECT_EQ(keyboard.IsAltDown(), c.alt) << c.modifiers;
    EXPECT_EQ(keyboard.IsShiftDown(), c.shift) << c.modifiers;
    EXPECT_TRUE(juce::ModifierKeys::currentModifiers.isLeftButtonDown()) << "the display was asked";
  }
  juce::ModifierKeys::currentModifiers = before;
}

// A pad command takes the modifier keys of the click or key that invoked it as the window received
// them (set here as a click with modifiers leaves them) and asks the display nothing: a question to
// the X server holds the pad's note for a round trip. (It would show: the framework then takes the
// mouse buttons from the display, which holds none here, over the click's.)
TEST_F(PanelViewTest, APadCommandCarriesTheModifiersOfTheEventThatInvokedItWithoutAskingTheDisplay) {
  const juce::ModifierKeys before = juce::ModifierKeys::currentModifiers;
  struct Row {
    int modifiers;
    const char* press;
  };
  const Row rows[] = {
      {juce::ModifierKeys::ctrlModifier, "48 realtime param 0 flags 0x10 pad 6 velocity 127"},
      {juce::ModifierKeys::altModifier, "48 realtime param 0 flags 0x20 pad 6 velocity 127"},
      {juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier,
       "48 realtime param 0 flags 0x100 pad 6 velocity 127"},
  };
  for (const Row& row : rows) {
    juce::ModifierKeys::currentModifiers =
        juce::ModifierKeys(row.modifiers | juce::ModifierKeys::leftButtonModifier);
    EXPECT_TRUE(panel.view->invokeDirectly(0x2000 + 6, false));
    EXPECT_TRUE(juce::ModifierKeys::currentModifiers.isLeftButtonDown()) << "the display was asked";
    const std::vector<Sent> sent = panel.firmware.Take();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0].Describe(), row.press);
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
    panel.view->invokeDirectly(0x2020 + 6, false);
    panel.firmware.Take();
  }
  juce::ModifierKeys::currentModifiers = before;
}

// The panel's buttons and sliders and the mix buttons take the modifiers of the event that moved
// them and ask the display nothing. A question (the framework's "realtime" modifiers) puts the
// display's mouse buttons over those the events left, and over those of events still waiting: on a
// busy machine a click waiting in the queue was then lost (a close or Record click that did nothing).
TEST_F(PanelViewTest, ButtonsSlidersAndMixButtonsAskTheDisplayNothing) {
  const juce::ModifierKeys before = juce::ModifierKeys::currentModifiers;
  ATamboroView& view = *panel.view;
  auto* mix = FindChild<AMixView>(view, "Mix View");
  ASSERT_NE(mix, nullptr);
  juce::TextButton other;
  juce::Slider slider;
  const std::pair<const char*, std::function<void()>> handlers[] = {
      {"a panel button", [&] { view.buttonClicked(&other); }},
      {"a slider", [&] { view.sliderValueChanged(&slider); }},
      {"a mix button's click", [&] { mix->buttonClicked(mix->GetButton(1)); }},
      {"a mix button's state", [&] { mix->buttonStateChanged(mix->GetButton(1)); }},
  };
  for (const auto& [what, handle] : handlers) {
    juce::ModifierKeys::currentModifiers =
        juce::ModifierKeys(juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::leftButtonModifier);
    handle();
    EXPECT_TRUE(juce::ModifierKeys::currentModifiers.isLeftButtonDown()) << what << ": the display was asked";
  }
  panel.firmware.Take();
  juce::ModifierKeys::currentModifiers = before;
}

TEST_F(PanelViewTest, SixtyFourCommandsInTheirOrderEnabledAndTickedByMode) {
  juce::Array<juce::CommandID> ids;
  panel.view->getAllCommands(ids);
  ASSERT_EQ(ids.size(), 64);
  EXPECT_EQ(ids[0], 0x2000);
  EXPECT_EQ(ids[1], 0x2020);
  EXPECT_EQ(ids[24], 0x200C);
  EXPECT_EQ(ids[25], 0x202C);
  const juce::CommandID tail[] = {
      0x3000, 0x3002, 0x3001, 0x3003, 0x3004, 0x3005, 0x2200, 0x2201, 0x3100, 0x3101, 0x3102, 0x3103, 0x3200,
      0x3201, 0x3300, 0x3301, 0x3303, 0x3304, 0x2202, 0x2203, 0x2204, 0x2205, 0x2208, 0x2206, 0x2207, 0x2209,
      0x220A, 0x220B, 0x220C, 0x220D, 0x220E, 0x220F, 0x2210, 0x2211, 0x2212, 0x2213, 0x2214, 0x2215};
  for (int i = 0; i < 38; ++i) EXPECT_EQ(ids[26 + i], tail[i]) << i;

  // (mode, editing) -> the commands enabled (among those that depend on the mode) and ticked.
  struct ModeRow {
    int mode;
    bool editing;
    std::vector<int> enabled;
    std::vector<int> ticked;
  };
  const std::vector<int> dependent = {0x220E, 0x220F, 0x2210, 0x2211};
  const ModeRow modes[] = {
      {0, false, {}, {0x2209}},
      {1, false, {0x220E, 0x2211}, {0x220A}},
      {1, true, {0x220E, 0x220F, 0x2211}, {0x220A}},
      {2, false, {0x220E, 0x2211}, {0x220E}},
      {3, false, {0x2210}, {0x220B}},
      {4, true, {0x2210}, {0x220C}},
      {5, false, {}, {0x220D}},
      {11, false, {}, {0x2212}},
      {12, false, {}, {0x2213}},
      {13, false, {}, {0x2215}},
      {14, false, {}, {0x2214}},
      {9, false, {}, {}},
  };
  for (const ModeRow& row : modes) {
    SCOPED_TRACE("mode " + std::to_string(row.mode) + (row.editing ? " editing" : ""));
    panel.firmware.mode = row.mode;
    panel.firmware.editing = row.editing;
    for (juce::CommandID id : ids) {
      juce::ApplicationCommandInfo info(id);
      panel.view->getCommandInfo(id, info);
      const bool dependentId = std::find(dependent.begin(), dependent.end(), id) != dependent.end();
      const bool enabled =
          !dependentId || std::find(row.enabled.begin(), row.enabled.end(), id) != row.enabled.end();
      const bool ticked = std::find(row.ticked.begin(), row.ticked.end(), id) != row.ticked.end();
      EXPECT_EQ((info.flags & juce::ApplicationCommandInfo::isDisabled) == 0, enabled) << std::hex << id;
      EXPECT_EQ((info.flags & juce::ApplicationCommandInfo::isTicked) != 0, ticked) << std::hex << id;
    }
  }
  panel.firmware.mode = 1;
  panel.firmware.editing = true;
  juce::ApplicationCommandInfo info(0x2208);
  panel.view->getCommandInfo(0x2208, info);
  EXPECT_EQ(info.shortName, "Audition");
  // What it posts is decided on the firmware thread, after what was posted before it (an Exit click
  // the firmware has not handled yet): Edit marked "or Audition", whatever the mode says now.
  panel.view->invokeDirectly(0x2208, false);
  const auto sent = panel.firmware.Take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].type, static_cast<std::uint32_t>(kEventEdit));
  EXPECT_EQ(sent[0].flags, AFirmwareEventFlags::kEditOrAudition);
}

TEST_F(PanelViewTest, DefaultKeysAreTheWindowsKeyMapping) {
  juce::KeyPressMappingSet& keys = *panel.commands.getKeyMappings();
  const auto ctrl = juce::ModifierKeys::ctrlModifier;
  const auto ctrlAlt = juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::altModifier;
  EXPECT_EQ(keys.findCommandForKeyPress(juce::KeyPress('r', ctrl, 0)), 0x3001);
  EXPECT_EQ(keys.findCommandForKeyPress(juce::KeyPress(juce::KeyPress::escapeKey)), 0x3303);
  EXPECT_EQ(keys.findCommandForKeyPress(juce::KeyPress(juce::KeyPress::returnKey)), 0x3304);
  EXPECT_EQ(keys.findCommandForKeyPress(juce::KeyPress('3', ctrlAlt, 0)), 0x220F);
  EXPECT_EQ(keys.findCommandForKeyPress(juce::KeyPress('d', ctrl, 0)), 0x2207);
  EXPECT_EQ(keys.findCommandForKeyPress(juce::KeyPress('j', ctrl, 0)), 0x220E) << "Jamm has a key of its own";
  // Play and Stop both ask for space; the framework's key map answers with the first registered.
  EXPECT_EQ(keys.findCommandForKeyPress(juce::KeyPress(juce::KeyPress::spaceKey)), 0x3000);
}

// --- Drops and messages --------------------------------------------------------------------------------

class DropRecorder : public AListener {
 public:
  DropRecorder() { ANotificationCenter::AddListener(kMessagePadSampleDropped, this); }
  ~DropRecorder() override { ANotificationCenter::RemoveListenerEverywhere(this); }
  void HandleMessage(const ANotification& n) override {
    const auto& change = n.envelope.GetMessageAs<APadSampleChange>();
    pads.push_back(change.pad);
    texts.push_back(change.ToString());
  }
  std::vector<int> pads;
  std::vector<std::string> texts;
};

TEST_F(PanelViewTest, ASampleDroppedOnPadSevenReachesTheFirmwareAsACopy) {
  DropRecorder heard;
  FakeTree tree;
  tree.selected = "/packs/user/samples/kick.wav";
  APad& pad = *panel.view->GetPad(7);
  juce::DragAndDropTarget::SourceDetails samples("samples", &tree, {10, 10});
  juce::DragAndDropTarget::SourceDetails kits("kits", &tree, {10, 10});
  EXPECT_TRUE(pad.isInterestedInDragSource(samples));
  EXPECT_FALSE(pad.isInterestedInDragSource(kits));
  pad.itemDropped(samples);
  ASSERT_EQ(heard.pads, std::vector<int>{7});
  // The envelope is gone by now; the event's copy (read when it was posted) is intact.
  const auto sent = panel.firmware.Take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].type, 33u);
  EXPECT_EQ(sent[0].dropPad, 7);
  EXPECT_EQ(sent[0].text, heard.texts[0]);
  EXPECT_NE(sent[0].text.find("kick.wav"), std::string::npos) << sent[0].text;

  // A drop from anything but the tree does nothing; a desktop file acts like a tree drop, and a file
  // outside every pack travels as the empty reference.
  juce::Component stranger;
  pad.itemDropped(juce::DragAndDropTarget::SourceDetails("samples", &stranger, {1, 1}));
  EXPECT_EQ(panel.firmware.Count(), 0u);
  EXPECT_TRUE(pad.isInterestedInFileDrag({"/tmp/a.txt", "/tmp/b.WAV"}));
  EXPECT_FALSE(pad.isInterestedInFileDrag({"/tmp/a.txt"}));
  pad.filesDropped({"/tmp/a.txt", "/elsewhere/snare.aiff"}, 1, 1);
  ASSERT_EQ(heard.pads, (std::vector<int>{7, 7}));
  EXPECT_EQ(heard.texts[1], APadSampleChange().ToString()) << "the empty file reference";
  EXPECT_EQ(panel.firmware.Take().size(), 1u);
}

TEST_F(PanelViewTest, APadSampleChangeCopiesAndDescribesItself) {
  const APadSampleChange empty;
  EXPECT_EQ(empty.pad, -1);
  EXPECT_EQ(empty.GetKind(), 11u);
  EXPECT_EQ(empty.ToString().rfind("Pad sample change message = ", 0), 0u);
  const APadSampleChange original(3, AHardwareFile("samples/a.wav", AFilesystem("2", "User", std::string())));
  std::unique_ptr<APadSampleChange> copy(original.Clone());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->pad, 3);
  EXPECT_EQ(copy->ToString(), original.ToString());
}

TEST_F(PanelViewTest, AMessageOfTheWrongClassForADropIsRefused) {
  EXPECT_THROW(panel.view->HandleMessage({kMessagePadSampleDropped, AEnvelope(new AIntMessage(3))}),
               AImplementationException);
}

// --- Master level ------------------------------------------------------------------------------------------

TEST_F(PanelViewTest, TheMasterSliderStoresWholeDecibelsAndShowsThem) {
  struct Row {
    double position;
    float gain;
    const char* text;
  };
  const Row rows[] = {{138.0, static_cast<float>(std::pow(10.0, 12 * 0.05f)), "+12 dB"},
                      {0.0, 0.0f, "-inf dB"},
                      {50.0, static_cast<float>(std::pow(10.0, -26 * 0.05f)), "-26 dB"},
                      {100.0, 1.0f, "0 dB"}};
  juce::Slider& master = *panel.view->GetMasterSlider();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.position);
    panel.firmware.storedVolumes.clear();
    master.setValue(row.position, juce::sendNotificationSync);
    ASSERT_EQ(panel.firmware.storedVolumes.size(), 1u);
    EXPECT_NEAR(panel.firmware.storedVolumes[0], row.gain, 1e-5f);
    EXPECT_EQ(ATamboroView::MasterLevelText(panel.firmware.storedVolumes[0]), row.text);
  }
  // 2500 from another thread moves the slider on the GUI thread without storing anything.
  panel.firmware.storedVolumes.clear();
  std::thread([] {
    ANotificationCenter::Broadcast(kMessageMasterVolumeAtStart, new AFloatMessage(1.0f));
  }).join();
  EXPECT_TRUE(PumpUntil([&] { return std::abs(master.getValue() - 100.0) < 0.5; }));
  EXPECT_TRUE(panel.firmware.storedVolumes.empty());
}

// --- Meter, dial and looks
// -------------------------------------------------------------------------------------

// The engine's word that its output rose from silence, from the timer thread as the engine sends it.
void AnnounceSound() {
  std::thread([] { ANotificationCenter::Broadcast(kMessageEngineSoundStarted, new AIntMessage(1)); }).join();
}

int LitSegments(const juce::Image& picture, int column) {
  int lit = 0;
  for (int i = 0; i < AStereoLevelMeter::kSegments; ++i)
    if (picture.getPixelAt(column == 0 ? 9 : 25, 2 + 8 * i + 3) == AStereoLevelMeter::SegmentColour(i)) ++lit;
  return lit;
}

TEST_F(PanelViewTest, TheMeterLightsSegmentsByLevelAndKeepsTheMaximum) {
  AStereoLevelMeter& meter = *panel.view->GetMeter();
  struct Row {
    float level;
    int lit;
  };
  for (const Row& row : {Row{1.0f, 22}, Row{0.5f, 19}, Row{0.0f, 0}}) {
    SCOPED_TRACE(row.level);
    panel.firmware.levelL = row.level;
    panel.firmware.levelR = 0.0f;
    panel.firmware.peakL = panel.firmware.peakR = 0.0f;
    meter.Update();
    const juce::Image picture = PanelTest::Snapshot(meter);
    EXPECT_EQ(LitSegments(picture, 0), row.lit);
    EXPECT_EQ(LitSegments(picture, 1), 0);
  }
  // A peak shows as one segment; +6 dB is drawn at the top but recorded as it was.
  panel.firmware.peakR = 2.0f;
  meter.Update();
  EXPECT_EQ(LitSegments(PanelTest::Snapshot(meter), 1), 1);
  EXPECT_NEAR(meter.GetMaxRightDb(), 6.02f, 0.01f);
  EXPECT_FLOAT_EQ(meter.GetMaxLeftDb(), AStereoLevelMeter::kNoMaximum) << "silence records nothing";
  // The labels follow the view's timer: "-inf" before any peak, red above 0 dB.
  juce::Label& left = *panel.view->GetPeakLabel(true);
  juce::Label& right = *panel.view->GetPeakLabel(false);
  // The peak comes with sound: the engine's word wakes the meter, which rests once a tick has seen
  // the silence above (on a busy machine that tick comes while the test still sets the levels).
  panel.firmware.audible = true;
  AnnounceSound();
  EXPECT_TRUE(PumpUntil([&] { return right.getText() == "6.0"; }));
  EXPECT_EQ(left.getText(), "-inf");
  EXPECT_EQ(right.findColour(juce::Label::textColourId), juce::Colour(0xFFFF0000));
  EXPECT_EQ(left.findColour(juce::Label::textColourId), juce::Colour(0xFFFFFFFF));
  meter.ResetMaxRight();
  EXPECT_FLOAT_EQ(meter.GetMaxRightDb(), AStereoLevelMeter::kNoMaximum);
}

TEST(RelativeSliderTest, TheChangeAcrossTheWrapIsSmallAndSigned) {
  ARelativeSlider dial("fDataDial");
  dial.setSliderStyle(juce::Slider::Rotary);
  dial.setRange(0.0, 1.0, 0.0);
  dial.setSize(40, 40);
  // Clockwise on the right side (pointer moving down), then wrapping from 0.96 to 0.04.
  dial.TrackPointer(30, 10);
  dial.TrackPointer(35, 25);
  dial.setValue(0.96, juce::dontSendNotification);
  dial.TrackPointer(30, 32);
  dial.setValue(0.04, juce::dontSendNotification);
  EXPECT_NEAR(dial.GetDelta(), 0.08, 1e-9);
  // Back anticlockwise across the wrap.
  dial.TrackPointer(35, 25);
  dial.setValue(0.96, juce::dontSendNotification);
  EXPECT_NEAR(dial.GetDelta(), -0.08, 1e-9);
  // Unchanged: 0.
  dial.TrackPointer(35, 25);
  EXPECT_EQ(dial.GetDelta(), 0.0);
  // Upwards on the left seam is clockwise.
  dial.TrackPointer(5, 21);
  dial.TrackPointer(5, 20);
  dial.setValue(0.99, juce::dontSendNotification);
  EXPECT_NEAR(dial.GetDelta(), 0.03, 1e-9);
}

TEST_F(PanelViewTest, TheSliderLooksDrawTheKnobOverTheMiddleAndBlackOutTheTrackAboveIt) {
  juce::Slider& pitch = *FindChild<juce::Slider>(*panel.view, "pitch slider");
  // Where the knob's centre line (black, 2 px) lies, by the look's formula.
  const auto knobCentre = [&](double value) {
    pitch.setValue(value, juce::dontSendNotification);
    const juce::Image picture = PanelTest::Snapshot(pitch);
    const int y = pitch.getHeight() / 2;
    for (int x = 0; x < picture.getWidth(); ++x)
      if (picture.getPixelAt(x, y).getAlpha() == 255 && picture.getPixelAt(x, y).getBrightness() < 0.1f)
        return x;
    return -1;
  };
  // The knob travels symmetrically over the middle 80 % of the slider, no further.
  const int width = pitch.getWidth();
  const int left = knobCentre(0.0), middle = knobCentre(0.5), right = knobCentre(1.0);
  EXPECT_NEAR(middle, width / 2, 8) << "near the middle (the framework narrows the width by the thumb)";
  EXPECT_NEAR(middle - left, right - middle, 2);
  EXPECT_GE(left, (width - static_cast<int>(width * 0.8f)) / 2 - 1) << left;
  EXPECT_LE(right, width - (width - static_cast<int>(width * 0.8f)) / 2 + 1) << right;
  EXPECT_GT(right - left, width / 2) << "it does travel";

  juce::Slider& master = *panel.view->GetMasterSlider();
  const auto blackRows = [&](double value) {
    master.setValue(value, juce::dontSendNotification);
    const juce::Image picture = PanelTest::Snapshot(master);
    const int x = master.getWidth() / 2;
    int rows = 0;
    while (rows < picture.getHeight() && picture.getPixelAt(x, rows) == juce::Colours::black) ++rows;
    return rows;
  };
  EXPECT_LT(blackRows(138.0), 12) << "at the top almost nothing is blacked out";
  EXPECT_GT(blackRows(0.0), 150) << "at the bottom the whole track above the knob is black";
}

TEST_F(PanelViewTest, TheTitleBarIsAGradientOverItsTopHalf) {
  juce::Image bar(juce::Image::ARGB, 200, 17, true);
  {
    juce::Graphics g(bar);
    panel.titleBarLook.drawDocumentWindowTitleBar(*panel.window, g, 200, 17, 0, 200, nullptr, false);
  }
  EXPECT_NEAR(bar.getPixelAt(10, 0).getRed(), 17, 2);
  EXPECT_GT(bar.getPixelAt(10, 7).getRed(), 17 + 20) << "the gradient brightens towards row 8";
  for (int y = 8; y < 16; ++y) EXPECT_EQ(bar.getPixelAt(10, y), juce::Colours::black) << y;
  std::unique_ptr<juce::Button> close(
      panel.titleBarLook.createDocumentWindowButton(juce::DocumentWindow::closeButton));
  ASSERT_NE(close, nullptr);
  EXPECT_EQ(close->getName(), "doc close button");
  EXPECT_EQ(std::unique_ptr<juce::Button>(panel.titleBarLook.createDocumentWindowButton(8)), nullptr);
}

namespace {

// Lies over the whole view and counts how often, and where, the window draws anything under it.
class PaintCounter : public juce::Component {
 public:
  PaintCounter() {
    setInterceptsMouseClicks(false, false);
    setOpaque(false);
  }
  void paint(juce::Graphics& g) override {
    ++paints;
    areas = areas.getUnion(g.getClipBounds());
  }
  int paints = 0;
  juce::Rectangle<int> areas;
};

}  // namespace

TEST_F(PanelViewTest, AnIdlePanelDrawsNothingAndTheMeterDrawsOnlyWhenItsSegmentsChange) {
  ATamboroView& view = *panel.view;
  PaintCounter counter;
  view.addAndMakeVisible(counter);
  counter.setBounds(view.getLocalBounds());
  ASSERT_TRUE(PumpUntil([&] { return counter.paints > 0; })) << "the counter itself is drawn once";
  PanelTest::PumpFor(200);

  struct Step {
    const char* what;
    float level;
    bool draws;
  };
  const std::vector<Step> steps = {
      {"silence, ten meter periods", 0.0f, false},
      {"a level lights segments", 0.5f, true},
      {"the same level again", 0.5f, false},
      {"a level within the same segment", 0.505f, false},
      {"back to silence", 0.0f, true},
  };
  // The whole suite shares one X display: another test's window may expose this one and make it
  // draw whole once. A pass of the steps that saw only what the panel itself asked for decides.
  const auto runSteps = [&]() -> std::string {
    for (const Step& step : steps) {
      panel.firmware.levelL = step.level;
      const bool rises = step.level > 0.0f && !panel.firmware.audible;
      panel.firmware.audible = step.level > 0.0f;
      if (rises) AnnounceSound();
      counter.paints = 0;
      counter.areas = {};
      PanelTest::PumpFor(10 * ATamboroView::kMeterPeriodMs);
      if (!step.draws) {
        if (counter.paints != 0)
          return std::string(step.what) + ": drawn " + counter.areas.toString().toStdString();
        continue;
      }
      if (counter.paints == 0) return std::string(step.what) + ": nothing drawn";
      const juce::Rectangle<int> meter =
          view.getLocalArea(view.GetMeter()->getParentComponent(), view.GetMeter()->getBounds());
      if (!meter.contains(counter.areas))
        return std::string(step.what) + ": " + counter.areas.toString().toStdString() + " beyond the meter " +
               meter.toString().toStdString();
    }
    return {};
  };
  std::string failure;
  for (int pass = 0; pass < 3; ++pass) {
    panel.firmware.levelL = 0.0f;
    panel.firmware.audible = false;
    PanelTest::PumpFor(10 * ATamboroView::kMeterPeriodMs);
    failure = runSteps();
    if (failure.empty()) break;
  }
  EXPECT_EQ(failure, "");
  view.removeChildComponent(&counter);
}

TEST_F(PanelViewTest, TheMeterRestsWhileTheOutputIsSilentAndWakesWhenSoundStarts) {
  ATamboroView& view = *panel.view;
  const int period = ATamboroView::kMeterPeriodMs;
  const auto readsOver = [&](int periods) {
    const int before = panel.firmware.levelReads;
    PanelTest::PumpFor(periods * period);
    return panel.firmware.levelReads - before;
  };
  // Started with the view, it reads once and then rests (however late a busy machine lets it tick).
  ASSERT_TRUE(PumpUntil([&] { return !view.IsMeterRunning(); })) << "silence: the meter comes to rest";
  EXPECT_EQ(readsOver(10), 0) << "silence: the meter rests";

  panel.firmware.levelL = panel.firmware.peakL = 0.5f;
  panel.firmware.audible = true;
  AnnounceSound();
  ASSERT_TRUE(PumpUntil([&] { return view.GetMeter()->GetMaxLeftDb() > -7.0f; })) << "sound wakes it";
  const int reads = panel.firmware.levelReads;
  EXPECT_TRUE(PumpUntil([&] { return panel.firmware.levelReads >= reads + 3; }))
      << "it goes on reading while the output is audible";

  panel.firmware.levelL = panel.firmware.peakL = 0.0f;
  panel.firmware.audible = false;
  ASSERT_TRUE(PumpUntil([&] { return !view.IsMeterRunning(); }));
  EXPECT_EQ(readsOver(6), 0) << "silent again: it rests";
  EXPECT_EQ(view.GetPeakLabel(true)->getText(), "-6.0") << "the maximum stays shown";

  // Once a quit goes ahead no sound wakes it.
  view.StopMeterTimer();
  panel.firmware.audible = true;
  AnnounceSound();
  EXPECT_EQ(readsOver(4), 0);
}

// --- What the panel shows reads whole ---------------------------------------------------------------

bool SameColour(juce::Colour a, juce::Colour b, int tolerance) {
  return std::abs(a.getRed() - b.getRed()) <= tolerance &&
         std::abs(a.getGreen() - b.getGreen()) <= tolerance &&
         std::abs(a.getBlue() - b.getBlue()) <= tolerance;
}

TEST_F(PanelViewTest, TheJammKeyLeavesMuteSoloAndTheBankKeysWholeAndItsLabelReads) {
  const juce::Image view = panel.Picture();
  // The Jamm key's place reaches over both neighbours: their opaque pixels must all show.
  for (const char* name : {"mute solo view", "bank view"}) {
    SCOPED_TRACE(name);
    juce::Component* keys = FindChild(*panel.view, name);
    ASSERT_NE(keys, nullptr);
    const juce::Image own = PanelTest::Snapshot(*keys);
    int shown = 0, covered = 0;
    for (int y = 0; y < own.getHeight(); ++y)
      for (int x = 0; x < own.getWidth(); ++x) {
        if (own.getPixelAt(x, y).getAlpha() < 255) continue;
        ++shown;
        if (!SameColour(view.getPixelAt(keys->getX() + x, keys->getY() + y), own.getPixelAt(x, y), 2))
          ++covered;
      }
    EXPECT_GT(shown, 2000);
    EXPECT_EQ(covered, 0);
  }
  // "Jamm" itself, light on its dark key, in the gap between them (x 915 to 944).
  int label = 0;
  for (int y = 401; y < 443; ++y)
    for (int x = 915; x < 944; ++x)
      if (view.getPixelAt(x, y).getBrightness() > 0.7f) ++label;
  EXPECT_GT(label, 15);
}

TEST_F(PanelViewTest, TheUpperPadsShowTheirNotesAboveTheLowerPads) {
  const juce::Image view = panel.Picture();
  const juce::Colour note(0xFFB0B4C0);
  for (int n : {1, 3, 6, 8, 10}) {
    SCOPED_TRACE(n);
    const juce::Rectangle<int> pad = panel.view->GetPad(n)->getBounds();
    const int lowerPadsTop = panel.view->GetPad(0)->getY();
    int drawn = 0;
    for (int y = pad.getY() + pad.getHeight() / 3; y < lowerPadsTop; ++y)
      for (int x = pad.getCentreX(); x < pad.getRight(); ++x)
        if (SameColour(view.getPixelAt(x, y), note, 24)) ++drawn;
    EXPECT_GT(drawn, 10) << "the note's letters in the pad's visible part";
  }
}

TEST_F(PanelViewTest, APadPlayedFromTheKeyboardShowsHeldUntilItsRelease) {
  APad* pad = panel.view->GetPad(2);
  // Low on the pad, where the held picture's reversed shading differs from the resting one.
  const juce::Point<int> probe(pad->getWidth() / 2, pad->getHeight() * 4 / 5);
  const auto drawn = [&] { return PanelTest::Snapshot(*pad).getPixelAt(probe.x, probe.y); };
  const juce::Colour resting = drawn();
  panel.firmware.Take();
  juce::ApplicationCommandTarget::InvocationInfo info(0x2000 + 2);
  info.invocationMethod = juce::ApplicationCommandTarget::InvocationInfo::fromKeyPress;
  ASSERT_TRUE(panel.view->perform(info));
  EXPECT_EQ(drawn(), pad->GetImage(1).getPixelAt(probe.x, probe.y)) << "the pressed picture";
  EXPECT_NE(drawn(), resting);
  ASSERT_TRUE(PumpUntil([&] { return panel.firmware.CountOf(kEventPadUp) >= 2; }));  // the release
  EXPECT_EQ(drawn(), resting);
}

// The plate's captions under the pitch and modulation sliders lie between the knobs' track and
// the edit row (from y 329), so no key covers them.
TEST(PanelSkins, TheSliderCaptionsLieBetweenTheKnobsAndTheEditRow) {
  for (const char* skin : {"black.png", "silver.png"}) {
    SCOPED_TRACE(skin);
    const juce::Image picture =
        juce::ImageFileFormat::loadFrom(juce::File(juce::String(TAMBORO_DATA_DIR) + "/skins/" + skin));
    ASSERT_TRUE(picture.isValid());
    for (const int left : {302, 726}) {
      SCOPED_TRACE(left);
      int caption = 0, outside = 0;
      for (int y = 311; y < 345; ++y) {
        const juce::Colour plate = picture.getPixelAt(600, y);  // nothing is painted there
        for (int x = left; x < left + 199; ++x) {
          if (SameColour(picture.getPixelAt(x, y), plate, 30)) continue;
          ++caption;
          if (y < 314 || y >= 329) ++outside;
        }
      }
      EXPECT_GT(caption, 20);
      EXPECT_EQ(outside, 0);
    }
  }
}
