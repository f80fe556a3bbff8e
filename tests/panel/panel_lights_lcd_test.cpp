// The panel's lights switched from other threads, flashing and blinking on the GUI thread, and the LCD
// component: dirty rectangles, the canvas pixel for pixel, touches, keys and drops. The lock tests
// end within their time-outs (no deadlock) and run clean under ASan.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "core/ALedManager.h"
#include "core/AMessage.h"
#include "core/AMessageId.h"
#include "core/ANotificationCenter.h"
#include "lcd/ALcdLock.h"
#include "lcd/AScreen.h"
#include "lcd/widgets/AScreenNumericControl.h"
#include "panel/AFileTreeDragSource.h"
#include "panel/ASimLCD.h"
#include "tests/panel/PanelWindow.h"

namespace {

using PanelTest::FakeTree;
using PanelTest::NumberPage;
using PanelTest::PanelWindow;
using PanelTest::PumpFor;
using PanelTest::PumpUntil;
using PanelTest::Sent;
using PanelTest::XInput;

class PanelLightsTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (HasFailure())
      PanelTest::WritePng(panel.Picture(), ::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  // The pad shows its lit picture (probed in its middle).
  bool ShowsLit(APad& pad) {
    const juce::Point<int> middle(48, 50);
    return PanelTest::Snapshot(pad).getPixelAt(middle.x, middle.y) ==
           pad.GetImage(2).getPixelAt(middle.x, middle.y);
  }
  PanelWindow panel;
};

}  // namespace

TEST_F(PanelLightsTest, LightsSetFromOtherThreadsShowOnTheGuiThread) {
  APad& pad3 = *panel.view->GetPad(3);
  APad& pad4 = *panel.view->GetPad(4);
  ASSERT_NE(pad3.GetImage(0).getPixelAt(48, 50), pad3.GetImage(2).getPixelAt(48, 50))
      << "the pictures differ";
  EXPECT_FALSE(ShowsLit(pad3));
  // The firmware thread and the 1 ms timer thread (engine-note lights).
  std::thread([] { ALedManager::Instance()->SetLed("pad3", true, 0); }).join();
  std::thread([] { SetPadLed(4, true, 0); }).join();
  ASSERT_TRUE(PumpUntil([&] { return pad3.getToggleState() && pad4.getToggleState(); }));
  EXPECT_TRUE(ShowsLit(pad3));
  EXPECT_TRUE(ShowsLit(pad4));
  EXPECT_TRUE(ALedManager::Instance()->IsLedLit("pad3"));
  std::thread([] { ALedManager::Instance()->SetLed("pad3", false, 0); }).join();
  ASSERT_TRUE(PumpUntil([&] { return !pad3.getToggleState(); }));
  EXPECT_FALSE(ShowsLit(pad3));
}

TEST_F(PanelLightsTest, AFlashEndsDarkAndASteadySetStopsIt) {
  ALedManager& leds = *ALedManager::Instance();
  APad& pad = *panel.view->GetPad(5);
  const auto start = std::chrono::steady_clock::now();
  leds.SetLed("pad5", true, 100);
  EXPECT_TRUE(leds.IsLedLit("pad5"));
  ASSERT_TRUE(PumpUntil([&] { return pad.getToggleState(); }));
  ASSERT_TRUE(PumpUntil([&] { return !pad.getToggleState(); }, 2000));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(60))
      << "about 100 ms (the framework timer is not exact)";
  EXPECT_FALSE(leds.IsLedLit("pad5")) << "not active once the flash is over";

  leds.SetLed("pad5", false, 100);  // darkens, starts nothing
  EXPECT_FALSE(leds.IsLedLit("pad5"));

  leds.SetLed("pad5", true, 100);
  leds.SetLed("pad5", true, 0);  // steady during the flash
  PumpFor(250);
  EXPECT_TRUE(pad.getToggleState());
  EXPECT_TRUE(leds.IsLedLit("pad5"));
}

TEST_F(PanelLightsTest, BlinkingTogglesUntilItIsSwitchedOff) {
  ALedManager& leds = *ALedManager::Instance();
  ALightButton* song = nullptr;
  for (juce::Component* c : panel.view->getChildren())
    if (auto* light = dynamic_cast<ALightButton*>(c); light != nullptr && light->GetLedName() == "Song")
      song = light;
  ASSERT_NE(song, nullptr);
  std::thread([&] { leds.SetLedBlinking("Song", true); }).join();
  ASSERT_TRUE(PumpUntil([&] { return song->getToggleState(); }));
  ASSERT_TRUE(PumpUntil([&] { return !song->getToggleState(); }, 1000));
  ASSERT_TRUE(PumpUntil([&] { return song->getToggleState(); }, 1000));
  EXPECT_TRUE(leds.IsLedLit("Song"));
  std::thread([&] { leds.SetLedBlinking("Song", false); }).join();
  ASSERT_TRUE(PumpUntil([&] { return !song->getToggleState(); }));
  PumpFor(600);
  EXPECT_FALSE(song->getToggleState()) << "no further change";
  EXPECT_FALSE(leds.IsLedLit("Song"));
}

TEST(PanelLightStormTest, LightsDestroyedWhileOtherThreadsSwitchThemNeverDeadlock) {
  ALedManager::SetInstance(std::make_unique<ALedManager>());
  std::atomic<bool> stop{false};
  std::vector<std::thread> storm;
  for (int t = 0; t < 3; ++t)
    storm.emplace_back([&, t] {
      while (!stop) {
        for (int p = 0; p < 13; ++p) SetPadLed(p, (p + t) % 2 == 0, t == 2 ? 5 : 0);
        SetTrackLedBlinking(1, t == 1);
      }
    });
  // Made and destroyed on this (the GUI) thread while the storm runs.
  auto rounds = std::async(std::launch::deferred, [] {
    for (int round = 0; round < 40; ++round) {
      std::vector<std::unique_ptr<APad>> pads;
      for (int p = 0; p < 13; ++p) pads.push_back(std::make_unique<APad>(p, "C", "pad" + std::to_string(p)));
      auto track = std::make_unique<AMixButton>("1", 1, "track1");
      PumpFor(2);
      pads.clear();
      track.reset();
    }
    return true;
  });
  EXPECT_TRUE(rounds.get());
  stop = true;
  for (std::thread& t : storm) t.join();
  PumpFor(20);
  ALedManager::SetInstance(nullptr);
}

// --- LCD ------------------------------------------------------------------------------------------

namespace {

// The LCD with its repaint requests recorded.
class RecordingLcd : public ASimLCD {
 public:
  using ASimLCD::ASimLCD;
  std::vector<juce::Rectangle<int>> requests;

 protected:
  void RequestRepaint(juce::Rectangle<int> area) override {
    requests.push_back(area);
    ASimLCD::RequestRepaint(area);
  }
};

// The pixels of the LCD's 500 x 240 that differ between two pictures.
int DifferingPixels(const juce::Image& a, const juce::Image& b) {
  int different = 0;
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 500; ++x)
      if (a.getPixelAt(x, y) != b.getPixelAt(x, y)) ++different;
  return different;
}

// A page like the About page's credits or a meter page: it draws a box where a member says, redrawn
// through a refresh event, and announces no rectangle.
struct BoxPage : NumberPage {
  void Paint(ALcdCanvas& canvas) override {
    BeginDraw(canvas);
    canvas.SetFillColour(LcdColour::kBlack);
    canvas.FillRect({0, 0, 500, 40});
    canvas.SetFillColour(LcdColour::kWhite);
    if (box.width > 0) canvas.FillRect(box);
    EndDraw(canvas);
  }
  ALcdRect box;
};

class PanelLcdTest : public ::testing::Test {
 protected:
  // A trigger (2200) broadcast from another thread, as the firmware's queue sends it; returns once
  // the LCD has compared the canvas.
  void Trigger(RecordingLcd& lcd) {
    const int before = firmware.lcdPaints;
    lcd.requests.clear();
    std::thread([] { ANotificationCenter::Broadcast(kMessageQueueDrained, nullptr); }).join();
    ASSERT_TRUE(PumpUntil([&] { return firmware.lcdPaints > before; }));
  }

  PanelTest::RecordingFirmware firmware;
};

}  // namespace

TEST_F(PanelLcdTest, ARefreshTriggerRepaintsOnlyTheRowsWhoseCanvasPixelsChanged) {
  BoxPage page;
  firmware.TestScreens().PushScreen(&page, nullptr);
  RecordingLcd lcd(firmware);
  lcd.setBounds(0, 0, 500, 240);
  PumpFor(50);
  using Areas = std::vector<juce::Rectangle<int>>;
  const auto trigger = [&](AMessageId id) {
    lcd.requests.clear();
    std::thread([id] {
      ANotificationCenter::Broadcast(id, id == kMessageQueueDrained ? nullptr : new AIntMessage(0));
    }).join();
    PumpFor(60);
    return lcd.requests;
  };
  EXPECT_EQ(trigger(kMessageLcdRefresh), (Areas{{0, 0, 500, 240}})) << "the first picture is all new";
  struct Step {
    const char* what;
    ALcdRect box;
    AMessageId trigger;
    Areas repainted;
  };
  const std::vector<Step> steps = {
      {"nothing changed: a drained queue", {}, kMessageQueueDrained, {}},
      {"nothing changed: a beat", {}, kMessageBeat, {}},
      {"nothing changed: a refresh", {}, kMessageLcdRefresh, {}},
      {"a box drawn, announced by nobody", {400, 8, 20, 8}, kMessageQueueDrained, {{400, 8, 20, 8}}},
      {"the same box again", {400, 8, 20, 8}, kMessageBeat, {}},
      // Each band of eight rows repaints its own changed rows, as wide as its changes.
      {"the box moved down across a band",
       {390, 20, 20, 8},
       kMessageQueueDrained,
       {{400, 8, 20, 8}, {390, 20, 20, 4}, {390, 24, 20, 4}}},
      {"the box gone", {}, kMessageLcdRefresh, {{390, 20, 20, 4}, {390, 24, 20, 4}}},
  };
  for (const Step& step : steps) {
    {
      const ALcdLock lock;
      page.box = step.box;
    }
    EXPECT_EQ(trigger(step.trigger), step.repainted) << step.what;
  }
  // Without a canvas the whole component is repainted (it shows only its background).
  firmware.hasCanvas = false;
  EXPECT_EQ(trigger(kMessageQueueDrained), (Areas{{0, 0, 500, 240}}));
  firmware.TestScreens().RemoveScreen(&page);
}

TEST_F(PanelLcdTest, AChangeHasTheScreenPaintedOnceAndItsPaintShowsThatPicture) {
  BoxPage page;
  firmware.TestScreens().PushScreen(&page, nullptr);
  RecordingLcd lcd(firmware);
  lcd.setBounds(0, 0, 500, 240);
  Trigger(lcd);  // the first picture
  lcd.requests.clear();
  // Each step sets the box, announces it by a trigger or not, and then the LCD paints (as the window
  // does for the trigger's repaints, or when it is uncovered).
  struct Step {
    const char* what;
    ALcdRect box;
    bool trigger;
    int screenPaints;  // the firmware's PaintLcd calls for the step: trigger and paint together
  };
  const std::vector<Step> steps = {
      {"a change announced by a trigger: its paint shows the picture the trigger compared",
       {400, 8, 20, 8},
       true,
       1},
      {"the next change likewise", {100, 16, 40, 16}, true, 1},
      {"a paint no trigger asked for (an uncovered window) paints the screen itself",
       {100, 16, 40, 16},
       false,
       1},
      {"a change no trigger announced shows at the next paint all the same", {300, 24, 30, 8}, false, 1},
      {"a trigger that finds nothing new asks for no paint; a later paint paints the screen itself",
       {300, 24, 30, 8},
       true,
       2},
  };
  for (const Step& step : steps) {
    {
      const ALcdLock lock;
      page.box = step.box;
    }
    const int before = firmware.lcdPaints;
    if (step.trigger) Trigger(lcd);
    const juce::Image shown = PanelTest::Snapshot(lcd);
    EXPECT_EQ(firmware.lcdPaints - before, step.screenPaints) << step.what;
    // What the paint showed is the screen as it stands: the canvas pixel for pixel, the box in it
    // (white in the black band).
    EXPECT_EQ(DifferingPixels(shown, firmware.Canvas().GetImage()), 0) << step.what;
    const juce::Point<int> inBox(step.box.x + step.box.width / 2, step.box.y + step.box.height / 2);
    EXPECT_NE(shown.getPixelAt(inBox.x, inBox.y), shown.getPixelAt(inBox.x, 39)) << step.what;
  }
  firmware.TestScreens().RemoveScreen(&page);
}

TEST_F(PanelLcdTest, TheCanvasIsShownPixelForPixel) {
  ASimLCD lcd(firmware);
  lcd.setBounds(0, 0, 500, 240);
  juce::Image& canvas = firmware.Canvas().GetImage();
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 500; ++x)
      canvas.setPixelAt(x, y,
                        juce::Colour(static_cast<juce::uint8>(x), static_cast<juce::uint8>(y),
                                     static_cast<juce::uint8>(x ^ y)));
  const juce::Image shown = PanelTest::Snapshot(lcd);
  const int different = DifferingPixels(shown, canvas);
  EXPECT_EQ(different, 0);
  // Without a canvas only the background shows.
  firmware.hasCanvas = false;
  const juce::Image empty = PanelTest::Snapshot(lcd);
  EXPECT_EQ(empty.getPixelAt(250, 120), juce::Colour(ASimLCD::kBackground));
  if (different != 0) PanelTest::WritePng(shown, "lcd-shown");
}

TEST_F(PanelLcdTest, ATreeDropSelectsTheFieldThenOffersTheFile) {
  NumberPage page;
  firmware.TestScreens().PushScreen(&page, nullptr);
  ASimLCD lcd(firmware);
  lcd.setBounds(0, 0, 500, 240);
  FakeTree tree;
  tree.selected = "/packs/user/samples/snare.wav";
  const auto drop = [&](juce::Point<int> at) {
    lcd.itemDropped(juce::DragAndDropTarget::SourceDetails("samples", &tree, at));
    std::vector<std::string> got;
    for (const Sent& s : firmware.Take())
      got.push_back(std::to_string(s.type) + " " + std::to_string(s.param));
    return got;
  };
  EXPECT_EQ(drop({120, 110}), (std::vector<std::string>{"85 -3", "34 0"})) << "a field";
  EXPECT_EQ(drop({400, 230}), (std::vector<std::string>{"34 0"})) << "a soft key has no negative id";
  tree.directory = true;
  EXPECT_TRUE(drop({120, 110}).empty()) << "a folder";
  tree.directory = false;
  juce::Component stranger;
  lcd.itemDropped(juce::DragAndDropTarget::SourceDetails("samples", &stranger, {120, 110}));
  EXPECT_EQ(firmware.Count(), 0u);
  firmware.TestScreens().RemoveScreen(&page);
}

class PanelLcdInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x.IsOpen());
    panel.firmware.TestScreens().PushScreen(&page, nullptr);
    x.Focus(*panel.view);
    panel.firmware.Take();
  }
  void TearDown() override {
    x.Button(false);
    for (const char* key : {"Shift_L", "Control_L", "Alt_L"}) x.Key(key, false);
    panel.firmware.TestScreens().RemoveScreen(&page);
    if (HasFailure())
      PanelTest::WritePng(panel.Picture(), ::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  juce::Point<int> At(int x_, int y_) {
    return panel.view->GetLcd()->localPointToGlobal(juce::Point<int>(x_, y_));
  }
  std::vector<Sent> Without83() {
    std::vector<Sent> kept;
    for (const Sent& s : panel.firmware.Take())
      if (s.type != kEventKeyboardStateChanged && s.type != kEventShiftState) kept.push_back(s);
    return kept;
  }

  XInput x;
  NumberPage page;
  PanelWindow panel;
};

TEST_F(PanelLcdInputTest, TapsAndDragsTurnTheDataWheelByThePixel) {
  x.MoveTo(At(400, 230));
  PumpFor(30);
  x.Button(true);
  ASSERT_TRUE(PumpUntil([&] { return panel.firmware.Count() >= 1; }));
  std::vector<Sent> sent = panel.firmware.Take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].type, 85u);
  EXPECT_EQ(sent[0].param, 3) << "soft key F4";
  page.SelectField(3);
  struct Step {
    int y;
    float delta;
  };
  // 10 up: 2 x 10; 60 down: (2 + 2) x 60; 30 down: (1 + 2) x 30; of a range of 300.
  for (const Step& step : {Step{220, 20.0f / 300.0f}, Step{280, -0.8f}, Step{310, -0.3f}}) {
    SCOPED_TRACE(step.y);
    x.MoveTo(At(400, step.y));
    ASSERT_TRUE(PumpUntil([&] { return panel.firmware.Count() >= 1; }));
    PumpFor(20);
    sent = panel.firmware.Take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type, 44u);
    EXPECT_NEAR(sent[0].change, step.delta, 1e-6f);
    EXPECT_NEAR(sent[0].value, static_cast<float>((-(step.y - 230)) % 300) / 300.0f, 1e-6f);
  }
  x.Button(false);
  ASSERT_TRUE(PumpUntil([&] { return panel.firmware.Count() >= 1; }));
  sent = panel.firmware.Take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].type, 74u);
}

TEST_F(PanelLcdInputTest, KeysPostTheirCharacterOrExtendedKeyWithTheModifierCode) {
  x.Key("Shift_L", true);
  PumpFor(40);
  panel.firmware.Take();
  x.Tap("a");
  PumpUntil([&] {
    for (const Sent& s : panel.firmware.Peek())
      if (s.type == kEventKeyPress) return true;
    return false;
  });
  std::vector<Sent> sent = Without83();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].type, 82u);
  EXPECT_EQ(sent[0].param, 'A');
  EXPECT_EQ(sent[0].flags, 0x200u);
  x.Key("Shift_L", false);
  PumpFor(40);
  panel.firmware.Take();
  x.Tap("Up");
  PumpUntil([&] {
    for (const Sent& s : panel.firmware.Peek())
      if (s.type == kEventKeyPress) return true;
    return false;
  });
  sent = Without83();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].param, 0x10026);
  EXPECT_EQ(sent[0].flags, 0u);
}

TEST_F(PanelLcdInputTest, ScreenChangesWhileTheLcdPaintsNeverDeadlock) {
  // The firmware draws under the LCD lock and then the stack lock and announces dirty rectangles
  // there, while the GUI thread paints under the same locks in the same order.
  std::atomic<bool> stop{false};
  std::thread firmwareThread([&] {
    while (!stop) {
      const ALcdLock lcd;
      panel.firmware.TestScreens().WithTopScreen([&](AScreen*) {
        ANotificationCenter::Broadcast(kMessageLcdRectDirty, new ARectMessage(10, 10, 20, 20));
      });
      ANotificationCenter::Broadcast(kMessageQueueDrained);
    }
  });
  // A deadlock leaves this loop hanging until the test's time-out.
  const auto start = std::chrono::steady_clock::now();
  int frames = 0;
  while (frames < 20) {
    panel.view->GetLcd()->repaint();
    PumpFor(5);
    PanelTest::Snapshot(*panel.view->GetLcd());
    ++frames;
  }
  stop = true;
  firmwareThread.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  PanelTest::WritePng(panel.Picture(), "panel-window-lcd");
}
