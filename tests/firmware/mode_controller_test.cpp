// Facts about the mode-controller base: banks, hosting, links, closing and leaving, keys and taps.
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <tinyxml.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "FirmwareTestDoubles.h"
#include "core/AKeyCodes.h"
#include "firmware/AFirmwareEventActions.h"

namespace {

using FirmwareTesting::ControllerOptions;
using FirmwareTesting::FirmwareTest;
using FirmwareTesting::TestController;
using FirmwareTesting::World;

ControllerOptions AcceptsBrowse() {
  ControllerOptions options;
  options.acceptedChildModes = {kModeBrowse};
  return options;
}

// A controller that records the events its own handling sees, and can take realtime events; it
// accepts a browse child.
class Recorder : public TestController {
 public:
  Recorder(int modeId, AModeController* parent, World& world, bool takesRealtime = false)
      : TestController(modeId, parent, world, AcceptsBrowse()), takesRealtime_(takesRealtime) {}
  // Records every event type it is offered, in order, then claims only types up to
  // kEventForwardOneBeat and returns false for every other type, so the tests can see both what
  // reached the mode's own handling and whether it stopped there.
  bool HandleControlEvent(const AFirmwareEvent& e) override {
    seen.push_back(e.type);
    return e.type <= kEventForwardOneBeat;  // the transport events
  }
  // Counts each realtime call whether or not it is taken; takesRealtime_ alone decides the answer,
  // which defaults to false so the caller's handling goes on.
  bool HandleRealtimeControlEvent(const AFirmwareEvent&) override {
    ++realtime;
    return takesRealtime_;
  }
  std::vector<std::uint32_t> seen;
  int realtime = 0;

 private:
  bool takesRealtime_;
};

class ModeControllerBase : public FirmwareTest {
 protected:
  // The events the firmware queue holds now, taken out.
  std::vector<AFirmwareEvent> TakeQueued() {
    std::vector<AFirmwareEvent> events;
    struct Catcher : AFirmwareEventHandler {
      std::vector<AFirmwareEvent>* events;
      bool HandleEvent(const AFirmwareEvent& e) override {
        events->push_back(e);
        AFirmwareEvent::FreePayload(e);
        return true;
      }
    } catcher;
    catcher.events = &events;
    FirmwareTesting::TestScreen screen(AScreen::kLayerAlert);
    Firmware().PushScreen(&screen, &catcher);
    RunQueued();
    Firmware().RemoveScreen(&screen);
    return events;
  }
  // Shared record of the test controllers: the log of activate, delete, prompt and select lines,
  // and how many controllers are alive.
  World world;
};

TEST_F(ModeControllerBase, BanksStayWithinZeroToSeven) {
  Recorder c(kModePattern, nullptr, world);
  struct Step {
    const char* op;
    int value;
    int expected;
  };
  // Steps run in order on one controller, so each expected bank depends on the one before. From 0,
  // setting 8 or -1 leaves 0; previous at 0 stays 0 and next at 7 stays 7, so neither wraps; from
  // 7 previous gives 6, and from 3 next gives 4.
  const std::vector<Step> steps = {
      {"set", 8, 0},  {"set", -1, 0},     {"previous", 0, 0}, {"set", 7, 7},
      {"next", 0, 7}, {"previous", 0, 6}, {"set", 3, 3},      {"next", 0, 4},
  };
  for (const auto& s : steps) {
    const std::string op = s.op;
    if (op == "set") c.SetBank(s.value);
    if (op == "next") c.NextBank();
    if (op == "previous") c.PreviousBank();
    EXPECT_EQ(c.GetBank(), s.expected) << op << " " << s.value;
  }
}

TEST_F(ModeControllerBase, HostsSystemBrowseVolumeAndTheEffectBusesOnly) {
  Recorder c(kModeSong, nullptr, world);
  for (int mode = 0; mode <= 16; ++mode) {
    // True for 7 (system), 8 (browse), 9 (volume) and 11 to 14 (the four effect buses); 10 (browse
    // samples) and every other id up to 16 are refused. The Recorder's options accept only browse,
    // so hosting is judged apart from the accepted list.
    const bool expected = mode == 7 || mode == 8 || mode == 9 || (mode >= 11 && mode <= 14);
    EXPECT_EQ(c.CanHostChildMode(mode), expected) << mode;
  }
}

TEST_F(ModeControllerBase, ModeNamesComeFromTheTable) {
  EXPECT_STREQ(Recorder(kModeBrowseSamples, nullptr, world).GetModeName(), "Browse Samples");
  EXPECT_STREQ(Recorder(kModeFreakBus, nullptr, world).GetModeName(), "freak");
  // 15 has no row in the table, so the name falls back to "Unknown".
  EXPECT_STREQ(Recorder(15, nullptr, world).GetModeName(), "Unknown");
}

TEST_F(ModeControllerBase, ATapOnASoftKeyPostsItAndATapOnARowSelectsIt) {
  Recorder c(kModePattern, nullptr, world);
  // Param 2 is posted as soft key 2 and param -3 becomes a row selection, logged as "select -3"
  // with nothing queued; an event that is not an LCD tap returns false. Exactly one event must be
  // queued, checked below.
  EXPECT_TRUE(c.HandleLcdTap(AFirmwareEvent{kEventLcdTap, 0, AFirmwareEvent::ParamFromInt(2)}));
  EXPECT_TRUE(c.HandleLcdTap(AFirmwareEvent{kEventLcdTap, 0, AFirmwareEvent::ParamFromInt(-3)}));
  EXPECT_FALSE(c.HandleLcdTap(AFirmwareEvent{kEventSoftKey, 0, 1}));
  const auto posted = TakeQueued();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].type, kEventSoftKey);
  EXPECT_EQ(posted[0].IntParam(), 2);
  EXPECT_EQ(world.GetLog(), std::vector<std::string>{"select -3"});
}

// One key press: the key code, whether the transport reads as stopped, the expected return value,
// and the event the Recorder must see.
struct TransportKeyCase {
  int key;
  bool stopped;
  bool handled;
  std::uint32_t transport;  // the event handled at once; kEventNone for none
};

TEST_F(ModeControllerBase, TransportKeysOnTheLcdAreHandledAtOnce) {
  bool stopped = true;
  // The link reads the local flag through the lambda's reference, so each case sets stopped before
  // it presses. Space plays when stopped and stops when running; the stop key stops even when
  // already stopped.
  Firmware().Links().isStopped = [&] { return stopped; };
  const std::vector<TransportKeyCase> cases = {
      {' ', true, true, kEventPlay},
      {' ', false, true, kEventStop},
      {juce::KeyPress::playKey, false, true, kEventStop},
      {juce::KeyPress::stopKey, true, true, kEventStop},
      {'=', true, true, kEventForwardOneBeat},
      {'+', true, true, kEventForwardOneBeat},
      {juce::KeyPress::numberPadAdd, true, true, kEventForwardOneBeat},
      {'-', true, true, kEventBackOneBeat},
      {'_', true, true, kEventBackOneBeat},
      {juce::KeyPress::rewindKey, true, true, kEventBackOneBeat},
      {'0', true, true, kEventBackToStart},
      {')', true, true, kEventBackToStart},
      {juce::KeyPress::numberPad0, true, true, kEventBackToStart},
      // The number pad's keys as the panel's LCD sends them (the device's codes).
      {AKeyCode::kNumberPadAdd, true, true, kEventForwardOneBeat},
      {AKeyCode::kNumberPadSubtract, true, true, kEventBackOneBeat},
      {AKeyCode::kNumberPad0, true, true, kEventBackToStart},
      {'x', true, false, kEventNone},
  };
  for (const auto& k : cases) {
    // A fresh Recorder per case keeps seen empty at the start of each one.
    Recorder c(kModePattern, nullptr, world);
    stopped = k.stopped;
    EXPECT_EQ(c.HandleKeyPress(AFirmwareEvent{kEventKeyPress, 0, AFirmwareEvent::ParamFromInt(k.key)}),
              k.handled)
        << k.key;
    if (k.transport == kEventNone) {
      EXPECT_TRUE(c.seen.empty()) << k.key;
    } else {
      EXPECT_EQ(c.seen, std::vector<std::uint32_t>{k.transport}) << k.key;
    }
    // Nothing is queued: a transport key reaches HandleControlEvent during HandleKeyPress itself
    // rather than being posted.
    EXPECT_EQ(Firmware().GetQueuedEventCount(), 0u) << k.key;
  }
}

TEST_F(ModeControllerBase, SpaceIsLeftToTheHostInThePlugInBuildAndNeedsAnEngineOtherwise) {
  Recorder c(kModePattern, nullptr, world);
  const AFirmwareEvent space{kEventKeyPress, 0, ' '};
  // With no plug-in link set, space needs the engine and throws; once isPlugIn answers true the
  // press returns false and never reaches the mode, leaving space to the host.
  EXPECT_THROW(c.HandleKeyPress(space), AEngineException);
  Firmware().Links().isPlugIn = [] { return true; };
  EXPECT_FALSE(c.HandleKeyPress(space));
  EXPECT_TRUE(c.seen.empty());
}

TEST_F(ModeControllerBase, NavigationKeysArePostedRatherThanHandled) {
  Recorder c(kModePattern, nullptr, world);
  // Returns true, yet the Recorder sees nothing of its own; Tab leaves the queue holding one
  // cursor-step event instead.
  EXPECT_TRUE(
      c.HandleEvent(AFirmwareEvent{kEventKeyPress, 0, AFirmwareEvent::ParamFromInt(AKeyCode::kTab)}));
  const auto posted = TakeQueued();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].type, kEventCursorStep);
}

// An action that records that it ran.
class MarkAction : public AEventAction {
 public:
  MarkAction(std::uint32_t type, bool& ran) : AEventAction(type), ran_(ran) {}

 protected:
  bool Perform(const AFirmwareEvent&) override {
    ran_ = true;
    return true;
  }

 private:
  // Refers to a flag the test owns, so that flag must outlive the action.
  bool& ran_;
};

TEST_F(ModeControllerBase, OwnActionsComeBeforeTheModesOwnHandling) {
  Recorder c(kModePattern, nullptr, world);
  bool ran = false;
  // A null action is accepted. The first refresh is claimed by the action before
  // HandleControlEvent runs; the second is not claimed by it, reaches the Recorder, and is
  // declined because refresh is not a transport type.
  c.AddEventAction(new MarkAction(kEventRefresh, ran));
  c.AddEventAction(nullptr);
  EXPECT_TRUE(c.HandleEvent(AFirmwareEvent{kEventRefresh}));
  EXPECT_TRUE(ran);
  EXPECT_TRUE(c.seen.empty());
  EXPECT_FALSE(c.HandleEvent(AFirmwareEvent{kEventRefresh}));
  EXPECT_EQ(c.seen, std::vector<std::uint32_t>{kEventRefresh});
}

TEST_F(ModeControllerBase, RealtimeEventsGoToTheChildFirst) {
  auto* parent = new Recorder(kModePattern, nullptr, world);
  auto* child = new Recorder(kModeBrowse, nullptr, world, true);
  // Both are made without a parent; attaching links them. The child takes realtime events, so the
  // parent's own handler is skipped until the child is detached, after which the parent's handler
  // runs once and declines.
  ASSERT_TRUE(parent->AttachChild(child)) << "browse is hosted";
  const AFirmwareEvent pad{kEventPadDown};
  EXPECT_TRUE(parent->HandleRealtimeEvent(pad));
  EXPECT_EQ(child->realtime, 1);
  EXPECT_EQ(parent->realtime, 0);
  parent->DetachChild();
  EXPECT_EQ(child->GetParent(), nullptr);
  EXPECT_FALSE(parent->HandleRealtimeEvent(pad));
  EXPECT_EQ(parent->realtime, 1);
  // Detached, the child is no longer the parent's to delete, so the test deletes both.
  delete child;
  delete parent;
}

// A pad reaches a browse child through its parent on the sender's thread while the firmware thread lets
// that child leave: the child goes only once the call into it has returned. The firmware thread closes
// the child directly, or the child leaves while it handles a queued event (the user's answer).
constexpr int kTouches = 1000;

TEST_F(ModeControllerBase, ALeavingChildIsNotDeletedWhileItsParentPassesItARealtimeEvent) {
  struct Parent : Recorder {
    Parent(World& w, std::atomic<bool>& unlinked) : Recorder(kModePattern, nullptr, w), unlinked_(unlinked) {}
    void ClearChild() override {
      // The base runs first, so the flag turns true only after the child has been unlinked.
      AModeController::ClearChild();
      unlinked_ = true;
    }
    std::atomic<bool>& unlinked_;
  };
  struct Child : Recorder {
    Child(World& w, std::atomic<bool>& inChild, std::atomic<bool>& unlinked)
        : Recorder(kModeBrowse, nullptr, w), inChild_(inChild), unlinked_(unlinked) {}
    bool HandleRealtimeControlEvent(const AFirmwareEvent&) override {
      inChild_ = true;
      // Still inside the call when the leave has unlinked this child from its parent.
      TestSupport::WaitFor([&] { return unlinked_.load(); });
      // Goes on using its own members for a while, as a controller playing a note would.
      for (int i = 0; i < kTouches; ++i) {
        ++touches;
        std::this_thread::yield();
      }
      return true;
    }
    // Only kEventNew makes the child leave, after taking its page off the firmware's screens;
    // other types go to the Recorder's handling.
    bool HandleControlEvent(const AFirmwareEvent& e) override {
      if (e.type != kEventNew) return Recorder::HandleControlEvent(e);
      AFirmware::Instance().RemoveScreen(&Page());
      Leave();
      return true;
    }
    std::atomic<bool>& inChild_;
    std::atomic<bool>& unlinked_;
    int touches = 0;
  };
  // The same race runs twice: once with the test thread closing the child directly, once with the
  // child leaving from a queued event run on the test thread.
  for (const bool byQueuedEvent : {false, true}) {
    SCOPED_TRACE(byQueuedEvent ? "leaves on a queued event" : "closed by the firmware thread");
    std::atomic<bool> inChild{false};
    std::atomic<bool> unlinked{false};
    auto* parent = new Parent(world, unlinked);
    auto* child = new Child(world, inChild, unlinked);
    ASSERT_TRUE(parent->AttachChild(child));

    bool taken = false;
    // Stands in for the sender's thread; taken is written there and read only after join.
    std::thread pads([&] { taken = parent->HandleRealtimeEvent(AFirmwareEvent{kEventPadDown}); });
    // The close starts only once the pad thread is inside the child.
    EXPECT_TRUE(TestSupport::WaitFor([&] { return inChild.load(); }));
    if (byQueuedEvent) {
      Firmware().PostEvent(AFirmwareEvent{kEventNew});
      RunQueued();
    } else {
      EXPECT_TRUE(child->RequestClose(0));
    }
    pads.join();
    EXPECT_TRUE(taken);
    EXPECT_EQ(parent->GetChild(), nullptr);
    // One controller left, the parent: the child was deleted, but join already proved its call had
    // returned.
    EXPECT_EQ(world.AliveCount(), 1u);
    // Drains what the leave posted so the second pass starts with an empty queue.
    TakeQueued();
    delete parent;
  }
}

TEST_F(ModeControllerBase, ClosingAParentClosesItsChildFirst) {
  auto* parent = new Recorder(kModePattern, nullptr, world);
  parent->Activate();
  auto* child = new Recorder(kModeVolume, nullptr, world);
  ASSERT_TRUE(parent->AttachChild(child));  // the volume hook activates the child
  world.ClearLog();
  EXPECT_TRUE(parent->RequestClose(0));
  // The child is deleted before its parent, and each leaving controller posts its own left event.
  EXPECT_EQ(world.GetLog(), (std::vector<std::string>{"delete Volume", "delete Pattern"}));
  const auto posted = TakeQueued();
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0].type, kEventModeControllerLeft);
  EXPECT_EQ(posted[1].type, kEventModeControllerLeft);
}

TEST_F(ModeControllerBase, LeavingWithAChildLeavesTheChildWithoutAParent) {
  auto* parent = new Recorder(kModePattern, nullptr, world);
  auto* child = new Recorder(kModeSystem, nullptr, world);
  ASSERT_TRUE(parent->AttachChild(child));
  // The parent goes (one alive) while the child stays, orphaned, until it closes on its own.
  parent->Leave();
  EXPECT_EQ(child->GetParent(), nullptr);
  EXPECT_EQ(world.AliveCount(), 1u);
  child->RequestClose(0);
  EXPECT_EQ(world.AliveCount(), 0u);
  TakeQueued();
}

// The parent closes its child, which keeps its mode to ask about its unsaved document; the parent then
// goes first. The child, left on its own, must not reach back to the parent that is gone when it leaves.
TEST_F(ModeControllerBase, AChildThatKeepsItsModeWhenItsParentClosesItNoLongerNamesThatParent) {
  auto* parent = new Recorder(kModePattern, nullptr, world);
  parent->Activate();
  ControllerOptions asksFirst;
  asksFirst.refusesToClose = true;
  // refusesToClose makes the child prompt instead of leaving when closed, so CloseChild unlinks it
  // in both directions while it still lives.
  auto* child = new TestController(kModeVolume, nullptr, world, asksFirst);
  ASSERT_TRUE(parent->AttachChild(child));
  parent->CloseChild();
  EXPECT_TRUE(world.Logged("prompt Volume"));
  EXPECT_EQ(parent->GetChild(), nullptr);
  EXPECT_EQ(child->GetParent(), nullptr);
  EXPECT_EQ(child->GetOutermost(), child) << "a mode change closes the child itself";
  EXPECT_TRUE(parent->RequestClose(0));
  // Both gone afterwards: the child left without reaching its deleted parent.
  EXPECT_TRUE(child->RequestClose(1));  // the user answered the prompt: the child leaves
  EXPECT_EQ(world.AliveCount(), 0u);
  TakeQueued();
}

TEST_F(ModeControllerBase, AChildCanAskItsParentToCloseItOnTheNextLeave) {
  auto* parent = new Recorder(kModePattern, nullptr, world);
  parent->Activate();
  auto* child = new Recorder(kModeSystem, nullptr, world);
  ASSERT_TRUE(parent->AttachChild(child));
  // The action makes the parent's next left event drop and delete its child; the parent itself
  // stays alive until RequestClose(1).
  parent->AddEventAction(new ADeleteChildOnDeactivateEventAction(parent));
  EXPECT_TRUE(parent->HandleEvent(AFirmwareEvent{kEventModeControllerLeft}));
  EXPECT_EQ(parent->GetChild(), nullptr);
  EXPECT_EQ(world.AliveCount(), 1u);
  parent->RequestClose(1);
  TakeQueued();
}

TEST_F(ModeControllerBase, SavingStatePutsTheChildUnderTheFirstModeElement) {
  auto* parent = new Recorder(kModePattern, nullptr, world);
  auto* child = new Recorder(kModeBrowse, nullptr, world);
  TiXmlElement withMode("AFirmware");
  withMode.InsertEndChild(TiXmlElement("Mode"));
  withMode.InsertEndChild(TiXmlElement("Mode"));
  TiXmlElement withoutMode("AFirmware");

  // Saving runs twice on withMode, first with no child, which writes nothing.
  parent->SaveState(withMode);  // no child yet: nothing
  EXPECT_EQ(withMode.FirstChildElement("Mode")->FirstChildElement(), nullptr);

  ASSERT_TRUE(parent->AttachChild(child));
  parent->SaveState(withMode);
  parent->SaveState(withoutMode);
  // The child's state goes under the first Mode element only; the second Mode stays empty, and an
  // element with no Mode gets nothing, not even a Mode element.
  ASSERT_NE(withMode.FirstChildElement("Mode")->FirstChildElement("ChildMode"), nullptr);
  EXPECT_EQ(withMode.FirstChildElement("Mode")->NextSiblingElement("Mode")->FirstChildElement(), nullptr);
  EXPECT_EQ(withoutMode.FirstChildElement(), nullptr);
  parent->DetachChild();
  delete child;
  delete parent;
}

}  // namespace
