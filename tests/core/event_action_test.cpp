// Facts about one-shot event actions and their list.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/AEventAction.h"

namespace {

// Appends its name to a shared log on each Perform and returns the chosen handled result; Accepts
// reads *accepts_ on every call so a test can change it later, and destruction sets *deleted_ when
// given.
class RecordingAction : public AEventAction {
 public:
  RecordingAction(std::uint32_t type, std::string name, std::vector<std::string>& log, bool handles = true,
                  bool* accepts = nullptr, bool* deleted = nullptr)
      : AEventAction(type),
        name_(std::move(name)),
        log_(log),
        handles_(handles),
        accepts_(accepts),
        deleted_(deleted) {}
  ~RecordingAction() override {
    if (deleted_ != nullptr) *deleted_ = true;
  }

 protected:
  bool Perform(const AFirmwareEvent&) override {
    log_.push_back(name_);
    return handles_;
  }
  // Null means the action always accepts.
  bool Accepts(const AFirmwareEvent&) override { return accepts_ == nullptr || *accepts_; }

 private:
  std::string name_;
  // A reference, so the vector must outlive the action.
  std::vector<std::string>& log_;
  bool handles_;
  bool* accepts_;
  bool* deleted_;
};

// Only the type is set; the actions here look at nothing else.
const AFirmwareEvent kLeft{kEventModeControllerLeft};

// Each HandleEvent runs just the first matching action and removes it, so two events drain two
// actions, and a third finds none and returns false.
TEST(EventActions, TwoPendingActionsForOneEventRunOneAtATime) {
  std::vector<std::string> log;
  AEventActionList list;
  list.Add(new RecordingAction(kEventModeControllerLeft, "first", log));
  list.Add(new RecordingAction(kEventModeControllerLeft, "second", log));

  EXPECT_TRUE(list.HandleEvent(kLeft));
  EXPECT_EQ(log, std::vector<std::string>{"first"});
  EXPECT_EQ(list.Size(), 1u);

  EXPECT_TRUE(list.HandleEvent(kLeft));
  EXPECT_EQ(log, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(list.Size(), 0u);
  EXPECT_FALSE(list.HandleEvent(kLeft));
}

// An action that refuses is skipped and kept; the next matching one runs, and the refusing one
// runs once it accepts.
TEST(EventActions, AnActionThatDoesNotAcceptStaysAndTheEventGoesOn) {
  std::vector<std::string> log;
  bool accepts = false;
  AEventActionList list;
  list.Add(new RecordingAction(kEventModeControllerLeft, "picky", log, true, &accepts));
  list.Add(new RecordingAction(kEventModeControllerLeft, "next", log));

  EXPECT_TRUE(list.HandleEvent(kLeft));
  EXPECT_EQ(log, std::vector<std::string>{"next"});
  EXPECT_EQ(list.Size(), 1u);

  accepts = true;
  EXPECT_TRUE(list.HandleEvent(kLeft));
  EXPECT_EQ(log, (std::vector<std::string>{"next", "picky"}));
}

// An action whose Perform returns false is still removed and the event moves on to the next one;
// with only a declining action, HandleEvent returns false and the list empties.
TEST(EventActions, AnActionThatDoesNotHandleIsStillDoneAndTheNextOneRuns) {
  std::vector<std::string> log;
  AEventActionList list;
  list.Add(new RecordingAction(kEventModeControllerLeft, "declines", log, false));
  list.Add(new RecordingAction(kEventModeControllerLeft, "handles", log, true));
  EXPECT_TRUE(list.HandleEvent(kLeft));
  EXPECT_EQ(log, (std::vector<std::string>{"declines", "handles"}));
  EXPECT_EQ(list.Size(), 0u);

  list.Add(new RecordingAction(kEventModeControllerLeft, "declines again", log, false));
  EXPECT_FALSE(list.HandleEvent(kLeft));
  EXPECT_EQ(list.Size(), 0u);
}

// The event's type matches no action, so nothing runs; adding null leaves the size at 1.
TEST(EventActions, EventsOfOtherTypesLeaveEveryActionInPlace) {
  std::vector<std::string> log;
  AEventActionList list;
  list.Add(new RecordingAction(kEventModeControllerLeft, "waits", log));
  list.Add(nullptr);
  EXPECT_FALSE(list.HandleEvent(AFirmwareEvent{kEventPlay}));
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(list.Size(), 1u);
}

// The list owns its actions: going out of scope deletes the one still pending.
TEST(EventActions, DestroyingAListDeletesThePendingActions) {
  std::vector<std::string> log;
  bool deleted = false;
  {
    AEventActionList list;
    list.Add(new RecordingAction(kEventModeControllerLeft, "pending", log, true, nullptr, &deleted));
  }
  EXPECT_TRUE(deleted);
}

// A refused shut-down adds its retry while the previous retry runs: the new one waits for the next event.
class ReAddingAction : public AEventAction {
 public:
  // On its first run it adds a fresh copy of itself to the same list, as a refused shut-down
  // queues its retry.
  ReAddingAction(AEventActionList& list, int& runs)
      : AEventAction(kEventModeControllerLeft), list_(list), runs_(runs) {}

 protected:
  bool Perform(const AFirmwareEvent&) override {
    // Only the first run adds: runs_ is 1 only then, so the copy does not add another.
    if (++runs_ == 1) list_.Add(new ReAddingAction(list_, runs_));
    return true;
  }

 private:
  AEventActionList& list_;
  int& runs_;
};

// The copy added during the first event is not run in that pass; it waits for the second event.
TEST(EventActions, AnActionAddedWhileOneRunsWaitsForTheNextEvent) {
  int runs = 0;
  AEventActionList list;
  list.Add(new ReAddingAction(list, runs));
  EXPECT_TRUE(list.HandleEvent(kLeft));
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(list.Size(), 1u);
  EXPECT_TRUE(list.HandleEvent(kLeft));
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(list.Size(), 0u);
}

TEST(EventActions, RemovingAPendingActionDeletesIt) {
  std::vector<std::string> log;
  bool deleted = false;
  AEventActionList list;
  auto* action = new RecordingAction(kEventModeControllerLeft, "removed", log, true, nullptr, &deleted);
  list.Add(action);
  EXPECT_TRUE(list.Contains(action));
  // Remove deletes the action and returns true; a pointer no longer in the list gives false.
  EXPECT_TRUE(list.Remove(action));
  EXPECT_TRUE(deleted);
  EXPECT_FALSE(list.Remove(action));
  EXPECT_FALSE(list.HandleEvent(kLeft));
}

}  // namespace
