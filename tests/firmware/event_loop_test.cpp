// Facts about the firmware event loop: queue order, the firmware thread, quit, failures, payloads,
// the built-in events and the realtime offer.
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FirmwareTestDoubles.h"
#include "QuietMode.h"
#include "core/AKeyCodes.h"
#include "core/ALog.h"
#include "core/AMessage.h"
#include "support/LogCapture.h"

namespace {

using FirmwareTesting::FirmwareTest;
using FirmwareTesting::MessageRecorder;
using FirmwareTesting::TestScreen;

// An owner that records the queued events it is offered, and on which thread.
class RecordingOwner : public AFirmwareEventHandler {
 public:
  // With no handler given, the owner records every event and takes none.
  explicit RecordingOwner(std::function<bool(const AFirmwareEvent&)> handle = nullptr)
      : handle_(std::move(handle)) {}
  // Records the event and its thread under the lock. inCall_ counts calls in progress, so a second
  // call entering before the first leaves sets overlapped_. The handler runs outside the lock.
  bool HandleEvent(const AFirmwareEvent& e) override {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      events_.push_back(e);
      threads_.push_back(std::this_thread::get_id());
      if (inCall_++ != 0) overlapped_ = true;
    }
    const bool taken = handle_ ? handle_(e) : false;
    --inCall_;
    return taken;
  }
  // Returns a copy made under the lock, because the firmware thread may still be appending.
  std::vector<AFirmwareEvent> Events() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  std::vector<std::thread::id> Threads() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return threads_;
  }
  bool Overlapped() const { return overlapped_; }

 private:
  std::function<bool(const AFirmwareEvent&)> handle_;
  mutable std::mutex mutex_;
  std::vector<AFirmwareEvent> events_;
  std::vector<std::thread::id> threads_;
  // Atomic because calls may come from another thread than the one reading Overlapped.
  std::atomic<int> inCall_{0};
  std::atomic<bool> overlapped_{false};
};

// A message payload that counts its deletions, so that a leak or a second release shows without
// a sanitizer too.
std::atomic<int> g_messagesDeleted{0};
// Its value is always 1.0f. The destructor counts each deletion in g_messagesDeleted, which tests
// reset before they post.
class CountedMessage : public AFloatMessage {
 public:
  CountedMessage() : AFloatMessage(1.0f) {}
  ~CountedMessage() override { ++g_messagesDeleted; }
};

// Fixture that owns the test screens and shuts down a firmware a test left running.
class EventLoop : public FirmwareTest {
 protected:
  // The fixture keeps the screen alive, but the owner belongs to the caller and must outlive the
  // pushed screen.
  void Show(AFirmwareEventHandler& owner, int layer = AScreen::kLayerPage) {
    screens_.push_back(std::make_unique<TestScreen>(layer));
    Firmware().PushScreen(screens_.back().get(), &owner);
  }
  // Tests that start the firmware shut it down themselves, while their owners still exist.
  ~EventLoop() override {
    // Nothing to do when the firmware was already destroyed. Otherwise every remaining screen is
    // popped before Shutdown.
    if (!HasFirmware()) return;
    while (!Firmware().IsEmpty()) Firmware().PopScreen();
    Firmware().Shutdown();
  }

 private:
  // Members are destroyed after the destructor body, so the screens outlive the pops above.
  std::vector<std::unique_ptr<TestScreen>> screens_;
};

// A mode that shows its edit screen on Edit and leaves it on Audition, as the modes do.
class EditingMode : public FirmwareTesting::QuietMode<> {
 public:
  EditingMode() : QuietMode(kModePattern, nullptr) {}
  bool Exit(int) override { return true; }
  // Takes only Edit, which turns editing on, and Audition, which turns it off. Every other type is
  // declined.
  bool HandleControlEvent(const AFirmwareEvent& e) override {
    if (e.type != kEventEdit && e.type != kEventAudition) return false;
    SetEditing(e.type == kEventEdit);
    handled.push_back(e);
    return true;
  }
  std::vector<AFirmwareEvent> handled;
};

// The Edit/Audition command (Ctrl+E) is one event whose meaning depends on the mode: it is decided
// when its turn comes, so an Exit posted before it and not yet handled counts. Decided when posted
// (from the mode as it was), Exit then Ctrl+E on a lagging firmware left the audition screen up.
TEST_F(EventLoop, EditOrAuditionIsDecidedWhenItsTurnComesAfterWhatWasPostedBefore) {
  // Case "right after an Exit": editing starts on and Audition is posted first. Handling it turns
  // editing off, so the marked event then resolves to Edit and editing ends on.
  EditingMode mode;
  Show(mode);
  // Posted with type Edit plus the kEditOrAudition mark. The firmware resolves it from the mode's
  // state when it is handled, and the mode never sees the mark.
  const AFirmwareEvent editOrAudition{kEventEdit, 0, 0, 0, AFirmwareEventFlags::kEditOrAudition};
  struct Case {
    const char* what;
    bool editing;
    std::vector<std::uint32_t> before;  // posted ahead of it, not yet handled
    std::vector<std::uint32_t> reached;
    bool editingAfter;
  };
  const std::vector<Case> cases = {
      {"on the audition screen", false, {}, {kEventEdit}, true},
      {"on the edit screen", true, {}, {kEventAudition}, false},
      {"right after an Exit", true, {kEventAudition}, {kEventAudition, kEventEdit}, true},
      {"right after an Edit", false, {kEventEdit}, {kEventEdit, kEventAudition}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The state is set directly, and the list cleared, so each case starts as its row says.
    mode.SetEditing(c.editing);
    mode.handled.clear();
    for (std::uint32_t type : c.before) Firmware().PostEvent(AFirmwareEvent{type});
    Firmware().PostEvent(editOrAudition);
    // Handles everything queued here on this thread, so all events are handled before the checks.
    RunQueued();
    std::vector<std::uint32_t> reached;
    for (const AFirmwareEvent& e : mode.handled) {
      reached.push_back(e.type);
      EXPECT_EQ(e.flags, 0u) << "the mark is the firmware's own";
    }
    EXPECT_EQ(reached, c.reached);
    EXPECT_EQ(mode.IsEditing(), c.editingAfter);
  }
}

// Four senders post 200 events each; every event must arrive, keep its sender's order and be
// handled on one firmware thread.
TEST_F(EventLoop, EventsFromSeveralThreadsAreHandledOneAtATimeInPostingOrderOnTheFirmwareThread) {
  constexpr int kSenders = 4;
  constexpr int kPerSender = 200;
  RecordingOwner owner;
  Show(owner);
  // Init starts the firmware thread; from here on, posted events are handled there.
  ASSERT_TRUE(Firmware().Init());

  std::vector<std::thread> senders;
  for (int s = 0; s < kSenders; ++s) {
    senders.emplace_back([this, s] {
      // arg carries the sender and param its sequence number, so each sender's order can be
      // checked after the events interleave.
      for (int i = 0; i < kPerSender; ++i)
        Firmware().PostEvent(
            AFirmwareEvent{kEventRefresh, static_cast<std::uint32_t>(s), static_cast<std::uintptr_t>(i)});
    });
  }
  for (auto& t : senders) t.join();
  // Waits until all 800 events have arrived; the assertion ends the test if WaitFor gives up.
  ASSERT_TRUE(TestSupport::WaitFor([&] { return owner.Events().size() == kSenders * kPerSender; }));

  const auto events = owner.Events();
  // next[s] is the param expected next from sender s; for example, after sender 2's event 5,
  // next[2] becomes 6.
  std::vector<std::uintptr_t> next(kSenders, 0);
  for (const auto& e : events) {
    EXPECT_EQ(e.param, next[e.arg]) << "sender " << e.arg;  // each sender's events keep their order
    next[e.arg] = e.param + 1;
  }
  for (const auto& id : owner.Threads()) EXPECT_NE(id, std::this_thread::get_id());
  // Only the first and last threads are compared.
  EXPECT_EQ(owner.Threads().front(), owner.Threads().back());
  EXPECT_FALSE(owner.Overlapped());
  // Shut down here, while the owner still exists.
  Firmware().Shutdown();
}

// One event before the quit is handled. Three events behind it, including a plain payload and a
// message payload, are never handled but are released when the firmware goes.
TEST_F(EventLoop, QuitEndsTheLoopAndWhatWasQueuedBehindItIsNeverDispatchedButReleased) {
  RecordingOwner owner;
  Show(owner);
  g_messagesDeleted = 0;
  Firmware().PostEvent(AFirmwareEvent{kEventRefresh});
  Firmware().PostQuit();
  Firmware().PostEvent(AFirmwareEvent{kEventRefresh, 1});
  Firmware().PostEvent(AFirmwareEvent{kEventPadDown, 0, AFirmwareEvent::NewPlainPayload(PadInfo{2, 127})});
  Firmware().PostEvent(
      AFirmwareEvent{kEventObjectPayload87, 0, AFirmwareEvent::MessageParam(new CountedMessage)});
  // The first call handles the refresh and returns true; the second reaches the quit and returns
  // false.
  EXPECT_TRUE(Firmware().HandleNextEvent());
  EXPECT_FALSE(Firmware().HandleNextEvent());
  EXPECT_EQ(owner.Events().size(), 1u);
  EXPECT_EQ(g_messagesDeleted, 0) << "nothing behind the quit is dispatched";
  // What was left behind the quit is released once, when the firmware goes (AddressSanitizer
  // checks the plain payload too).
  Firmware().PopScreen();
  // Destroying the firmware releases what was left in the queue, which is when the message's
  // deletion is counted.
  DestroyFirmware();
  EXPECT_EQ(g_messagesDeleted, 1);
}

// The drained message comes only when the call that handles the last queued event leaves the queue
// empty, not after each event.
TEST_F(EventLoop, TheQueueDrainedMessageComesWhenTheQueueRunsEmpty) {
  MessageRecorder drained({kMessageQueueDrained});
  Firmware().PostEvent(AFirmwareEvent{kEventRefresh});
  Firmware().PostEvent(AFirmwareEvent{kEventRefresh});
  Firmware().HandleNextEvent();
  EXPECT_EQ(drained.Count(kMessageQueueDrained), 0);
  Firmware().HandleNextEvent();
  EXPECT_EQ(drained.Count(kMessageQueueDrained), 1);
}

// One kind of exception thrown from a handler, and the log line it must produce.
struct FailureCase {
  const char* what;
  std::function<void()> thrower;
  std::string expectedPrefix;  // the whole line, up to where the exception's own text is variable
  bool exact;
};

// For each kind, the handler throws on event 1. Both calls still return true, event 2 still
// reaches the owner, the drained message still comes once, and exactly one line is logged.
TEST_F(EventLoop, AHandlerThatThrowsIsReportedAndTheLoopGoesOn) {
  const std::vector<FailureCase> cases = {
      {"program exception", [] { throw AImplementationException("broken"); },
       "Firmware::HandleNextEvent caught exception: \n\t(", false},
      {"standard exception", [] { throw std::runtime_error("disk gone"); },
       "Firmware::HandleNextEvent: std::exception caught: disk gone", true},
      {"anything else", [] { throw 42; }, "Firmware::HandleNextEvent: unknown exception.", true},
  };
  for (const auto& c : cases) {
    TestSupport::LogCapture log(ALog::Stream::Out);
    MessageRecorder drained({kMessageQueueDrained});
    bool second = false;
    RecordingOwner owner([&](const AFirmwareEvent& e) {
      // Only the first event throws; second records whether event 2 arrived.
      if (e.arg == 1) c.thrower();
      second = e.arg == 2;
      return true;
    });
    Show(owner);
    Firmware().PostEvent(AFirmwareEvent{kEventRefresh, 1});
    Firmware().PostEvent(AFirmwareEvent{kEventRefresh, 2});
    EXPECT_TRUE(Firmware().HandleNextEvent()) << c.what;
    EXPECT_TRUE(Firmware().HandleNextEvent()) << c.what;
    EXPECT_TRUE(second) << c.what;
    EXPECT_EQ(drained.Count(kMessageQueueDrained), 1) << c.what;
    const auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u) << c.what;
    if (c.exact) {
      EXPECT_EQ(lines[0], c.expectedPrefix) << c.what;
    } else {
      // rfind with position 0 gives 0 only when the line starts with the prefix.
      EXPECT_EQ(lines[0].rfind(c.expectedPrefix, 0), 0u) << lines[0];
      // Only the end of the line, which holds the exception's own text, is fixed.
      EXPECT_TRUE(lines[0].ends_with(") [Tamboro]: broken")) << lines[0];
    }
    // Removes this case's screen before its owner goes out of scope at the end of the loop body.
    Firmware().PopScreen();
  }
}

// With std::bad_alloc, the call still returns true but nothing is logged.
TEST_F(EventLoop, RunningOutOfMemoryInAHandlerIsSilent) {
  TestSupport::LogCapture log(ALog::Stream::Out);
  RecordingOwner owner([](const AFirmwareEvent&) -> bool { throw std::bad_alloc(); });
  Show(owner);
  Firmware().PostEvent(AFirmwareEvent{kEventRefresh});
  EXPECT_TRUE(Firmware().HandleNextEvent());
  EXPECT_TRUE(log.Lines().empty());
}

// What the owner does with each payload: takes it, throws, or declines it.
enum class Fate { kTaken, kThrows, kNobody };

// Posts five payload kinds under each fate. Only the message payload is counted; in every fate it
// must be deleted exactly once.
TEST_F(EventLoop, EveryPayloadKindIsReleasedOnceWhetherTakenFailedOrLeft) {
  static const char kBus[] = "delay";
  const std::vector<std::function<AFirmwareEvent()>> makers = {
      [] {
        return AFirmwareEvent{kEventPadDown, 0, AFirmwareEvent::NewPlainPayload(PadInfo{1, 127})};
      },
      [] {
        return AFirmwareEvent{kEventDataWheelStep, 0, AFirmwareEvent::NewPlainPayload(DataInfo{0.0f, 1.0f})};
      },
      [] {
        return AFirmwareEvent{kEventModulationWheel, 0, AFirmwareEvent::NewPlainPayload(0.25f)};
      },
      [] {
        return AFirmwareEvent{kEventObjectPayload87, 0, AFirmwareEvent::MessageParam(new CountedMessage)};
      },
      [] {
        // The text points to a static array, so it stays valid whatever becomes of the event.
        return AFirmwareEvent{kEventEffectBusButton, 0, AFirmwareEvent::TextParam(kBus), 0, 0x1000};
      },
  };
  // Taken payloads are freed by the owner; when the owner throws or declines, they are left to the
  // firmware.
  for (Fate fate : {Fate::kTaken, Fate::kThrows, Fate::kNobody}) {
    RecordingOwner owner([fate](const AFirmwareEvent& e) {
      if (fate == Fate::kThrows) throw std::runtime_error("no");
      if (fate == Fate::kNobody) return false;
      AFirmwareEvent::FreePayload(e);  // the taker frees
      return true;
    });
    Show(owner);
    g_messagesDeleted = 0;
    // Keeps the lines logged by the throwing fate out of the output.
    TestSupport::LogCapture quiet(ALog::Stream::Out);
    for (const auto& make : makers) Firmware().PostEvent(make());
    RunQueued();
    EXPECT_EQ(g_messagesDeleted, 1) << static_cast<int>(fate);
    Firmware().PopScreen();
  }
}

// Once an owner takes the bus press, the firmware's own bus switching is never called.
TEST_F(EventLoop, AnEventAnOwnerTakesIsNotSeenByTheFirmwaresActionsOrBuiltIns) {
  int toggles = 0;
  Firmware().Links().toggleEffectBus = [&](const std::string&) { ++toggles; };
  RecordingOwner owner([](const AFirmwareEvent&) { return true; });
  Show(owner);
  static const char kBus[] = "reverb";
  EXPECT_TRUE(
      Firmware().DispatchEvent(AFirmwareEvent{kEventEffectBusButton, 0, AFirmwareEvent::TextParam(kBus)}));
  EXPECT_EQ(toggles, 0);
}

// Only a plain press nobody takes is a switch. It returns true and calls toggleEffectBus with the
// bus name.
TEST_F(EventLoop, APlainEffectBusPressNobodyTakesSwitchesTheBus) {
  std::vector<std::string> toggled;
  Firmware().Links().toggleEffectBus = [&](const std::string& bus) { toggled.push_back(bus); };
  static const char kBus[] = "freak";
  EXPECT_TRUE(
      Firmware().DispatchEvent(AFirmwareEvent{kEventEffectBusButton, 0, AFirmwareEvent::TextParam(kBus)}));
  // The quick variant without a controller on top, and the held-pad variant, are not switches.
  EXPECT_FALSE(Firmware().DispatchEvent(AFirmwareEvent{
      kEventEffectBusButton, 0, AFirmwareEvent::TextParam(kBus), 0, AFirmwareEventFlags::kQuick}));
  // Both variants are reported as not taken, and no toggle is recorded for them.
  EXPECT_FALSE(Firmware().DispatchEvent(AFirmwareEvent{
      kEventEffectBusButton, 0, AFirmwareEvent::TextParam(kBus), 0, AFirmwareEventFlags::HeldPad(2)}));
  EXPECT_EQ(toggled, std::vector<std::string>{"freak"});
}

// Unlike the test above, no toggleEffectBus link is set, and the press is reported as not taken.
TEST_F(EventLoop, WithoutTheEffectsModeAPlainBusPressIsNotTaken) {
  static const char kBus[] = "delay";
  EXPECT_FALSE(
      Firmware().DispatchEvent(AFirmwareEvent{kEventEffectBusButton, 0, AFirmwareEvent::TextParam(kBus)}));
}

// Parameter button 10 toggles thru. Each press sends the new state to setInputMonitoring and
// switches the thru light to match.
TEST_F(EventLoop, TheThruButtonSwitchesMonitoringAndItsLight) {
  std::vector<bool> monitoring;
  Firmware().Links().setInputMonitoring = [&](bool on) { monitoring.push_back(on); };
  FirmwareTesting::FakeLight& thru = Light("thru");
  EXPECT_TRUE(Firmware().DispatchEvent(AFirmwareEvent{kEventParameterButton, 0, 10}));
  EXPECT_TRUE(Firmware().IsThruOn());
  EXPECT_TRUE(thru.IsActive());
  EXPECT_TRUE(Firmware().DispatchEvent(AFirmwareEvent{kEventParameterButton, 0, 10}));
  EXPECT_FALSE(Firmware().IsThruOn());
  EXPECT_FALSE(thru.IsActive());
  EXPECT_EQ(monitoring, (std::vector<bool>{true, false}));
  // Other parameter buttons are not built in.
  EXPECT_FALSE(Firmware().DispatchEvent(AFirmwareEvent{kEventParameterButton, 0, 3}));
}

// With no setInputMonitoring link, the press throws AEngineException and the thru state stays off.
TEST_F(EventLoop, WithoutAnEngineTheThruButtonFailsAndChangesNothing) {
  EXPECT_THROW(Firmware().DispatchEvent(AFirmwareEvent{kEventParameterButton, 0, 10}), AEngineException);
  EXPECT_FALSE(Firmware().IsThruOn());
}

// The 0.75 payload reaches setInputMonitorLevel once, after RunQueued handles the event.
TEST_F(EventLoop, TheMasterLevelGoesToTheEngineAndItsPayloadIsReleased) {
  std::vector<float> levels;
  Firmware().Links().setInputMonitorLevel = [&](float level) { levels.push_back(level); };
  Firmware().PostEvent(AFirmwareEvent{kEventMasterLevel, 0, AFirmwareEvent::NewPlainPayload(0.75f)});
  RunQueued();
  EXPECT_EQ(levels, std::vector<float>{0.75f});
}

// With no engine link, one log line reports the missing engine; no value reaches anything.
TEST_F(EventLoop, WithoutAnEngineTheMasterLevelIsReportedAndItsPayloadReleased) {
  TestSupport::LogCapture log(ALog::Stream::Out);
  Firmware().PostEvent(AFirmwareEvent{kEventMasterLevel, 0, AFirmwareEvent::NewPlainPayload(0.75f)});
  RunQueued();
  ASSERT_EQ(log.Lines().size(), 1u);
  EXPECT_TRUE(log.Lines()[0].ends_with("Failed to get engine instance. Sound engine.")) << log.Lines()[0];
}

// Dispatching this event posts kMessageEvent91Reached once and still reports the event as not
// taken.
TEST_F(EventLoop, Event91AnnouncesItselfAndIsNotTaken) {
  MessageRecorder recorder({kMessageEvent91Reached});
  EXPECT_FALSE(Firmware().DispatchEvent(AFirmwareEvent{kEventAnnounce2510}));
  EXPECT_EQ(recorder.Count(kMessageEvent91Reached), 1);
}

// One key press, its flags, and the event type and step it must post.
struct NavigationKeyCase {
  int key;
  std::uint32_t flags;
  std::uint32_t postedType;  // kEventNone: nothing posted
  int step;
};

// Tab gives a cursor step of +1, or -1 with Shift. Up gives a data-wheel step of +1, with or
// without Shift, and Down gives -1. 'a' posts nothing and returns false.
TEST_F(EventLoop, NavigationKeysOnTheLcdBecomeCursorAndDataWheelSteps) {
  const std::uint32_t shift = AFirmwareEventFlags::kShift;
  const std::vector<NavigationKeyCase> cases = {
      {AKeyCode::kTab, 0, kEventCursorStep, 1},      {AKeyCode::kTab, shift, kEventCursorStep, -1},
      {AKeyCode::kUp, 0, kEventDataWheelStep, 1},    {AKeyCode::kUp, shift, kEventDataWheelStep, 1},
      {AKeyCode::kDown, 0, kEventDataWheelStep, -1}, {'a', 0, kEventNone, 0},
  };
  for (const auto& c : cases) {
    const bool posted = Firmware().HandleNavigationKey(
        AFirmwareEvent{kEventKeyPress, 0, AFirmwareEvent::ParamFromInt(c.key), 0, c.flags});
    EXPECT_EQ(posted, c.postedType != kEventNone) << c.key;
    if (!posted) continue;
    // A navigation key posts exactly one event and handles nothing itself.
    ASSERT_EQ(Firmware().GetQueuedEventCount(), 1u);
    std::vector<AFirmwareEvent> seen;
    // The catcher takes the event, so it frees the DataInfo payload of a data-wheel step itself.
    RecordingOwner catcher([&](const AFirmwareEvent& e) {
      seen.push_back(e);
      if (e.type == kEventDataWheelStep) {
        EXPECT_FLOAT_EQ(e.Payload<DataInfo>()->delta, static_cast<float>(c.step));
        EXPECT_FLOAT_EQ(e.Payload<DataInfo>()->absolute, 0.0f);
        AFirmwareEvent::FreePayload(e);
      }
      return true;
    });
    Show(catcher);
    RunQueued();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].type, c.postedType);
    if (c.postedType == kEventCursorStep) {
      EXPECT_EQ(seen[0].IntParam(), c.step);
    } else {
      EXPECT_EQ(seen[0].flags, c.flags);
    }
    // Pops the catcher's screen before the catcher goes out of scope.
    Firmware().PopScreen();
  }
}

// A realtime owner that records, and takes, pad events.
class RealtimeOwner : public AFirmwareEventHandler {
 public:
  // takes decides whether offered events are taken (and their payload freed) or declined.
  explicit RealtimeOwner(bool takes) : takes_(takes) {}
  bool HandleEvent(const AFirmwareEvent&) override { return false; }
  // Counts every offer, whether or not the event is taken.
  bool HandleRealtimeEvent(const AFirmwareEvent& e) override {
    ++offers;
    if (!takes_) return false;
    AFirmwareEvent::FreePayload(e);
    return true;
  }
  std::atomic<int> offers{0};

 private:
  bool takes_;
};

// The top owner declines and the bottom one takes, so each is offered the event once and the send
// returns true.
TEST_F(EventLoop, ARealtimeEventGoesToTheOwnersFromTheTopUntilOneTakesIt) {
  RealtimeOwner bottom(true), top(false);
  Show(bottom);
  Show(top);
  EXPECT_TRUE(Firmware().SendRealtimeEvent(
      AFirmwareEvent{kEventPadDown, 0, AFirmwareEvent::NewPlainPayload(PadInfo{0, 127})}));
  EXPECT_EQ(top.offers, 1);
  EXPECT_EQ(bottom.offers, 1);

  // Nobody takes it: the payload still belongs to the sender.
  Firmware().PopScreen();
  Firmware().PopScreen();
  const AFirmwareEvent untaken{kEventPadUp, 0, AFirmwareEvent::NewPlainPayload(PadInfo{0, 0})};
  // With no screens nobody takes the event, the send returns false, and the sender frees the
  // payload on the next line.
  EXPECT_FALSE(Firmware().SendRealtimeEvent(untaken));
  AFirmwareEvent::FreePayload(untaken);
}

// Pads are offered on the GUI thread while the firmware thread closes and deletes the owners: no
// offer may reach an owner that is gone (AddressSanitizer watches).
TEST_F(EventLoop, RealtimeOffersNeverReachADeletedOwner) {
  // The firmware thread runs the rounds while the thread below keeps offering pads concurrently.
  ASSERT_TRUE(Firmware().Init());
  std::atomic<bool> stop{false};
  std::thread gui([&] {
    while (!stop) {
      const AFirmwareEvent e{kEventPadDown, 0, AFirmwareEvent::NewPlainPayload(PadInfo{0, 127})};
      // A pad nobody takes is freed by the sender, as the test above requires.
      if (!Firmware().SendRealtimeEvent(e)) AFirmwareEvent::FreePayload(e);
    }
  });
  std::atomic<int> rounds{0};
  constexpr int kRounds = 300;
  // Each round runs on the firmware thread: show an owner, then remove its screen and delete it.
  struct Round : AFirmwareEventHandler {
    AFirmware* firmware;
    std::atomic<int>* rounds;
    bool HandleEvent(const AFirmwareEvent& e) override {
      if (e.type != kEventRefresh) return false;
      auto owner = std::make_unique<RealtimeOwner>(e.arg % 2 == 0);
      TestScreen page(AScreen::kLayerDialog);
      firmware->PushScreen(&page, owner.get());
      firmware->RemoveScreen(&page);
      owner.reset();
      ++*rounds;
      return true;
    }
  } round;
  round.firmware = &Firmware();
  round.rounds = &rounds;
  Show(round);
  for (int i = 0; i < kRounds; ++i)
    Firmware().PostEvent(AFirmwareEvent{kEventRefresh, static_cast<std::uint32_t>(i)});
  // Waits for all 300 rounds. The sending thread is stopped and joined before Shutdown, so no
  // offer is in flight when the firmware stops.
  EXPECT_TRUE(TestSupport::WaitFor([&] { return rounds.load() == kRounds; }));
  stop = true;
  gui.join();
  Firmware().Shutdown();
}

}  // namespace
