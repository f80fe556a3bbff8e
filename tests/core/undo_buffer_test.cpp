// Facts about commands and the one-step undo buffer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ACommand.h"

namespace {

// A command that writes its execution, its undo and redo toggles and its destruction into a shared
// log, so a test can read back the order in which the buffer acted on it.
class LoggingCommand : public ACommand {
 public:
  // The log is held by reference and must outlive the command. The tests declare the log before
  // the buffer, so the buffer dies first, and any held command it deletes can still write its
  // "deleted" entry.
  LoggingCommand(std::string name, std::vector<std::string>& log) : name_(std::move(name)), log_(log) {}
  ~LoggingCommand() override { log_.push_back(name_ + " deleted"); }
  void Execute() override { log_.push_back(name_ + " execute"); }
  // The base class flips the state and reports the new direction. A true result is logged as an
  // undo and a false one as a redo.
  bool ToggleUndo() override {
    const bool undone = ACommand::ToggleUndo();
    log_.push_back(name_ + (undone ? " undo" : " redo"));
    return undone;
  }

 private:
  std::string name_;
  std::vector<std::string>& log_;
};

using Log = std::vector<std::string>;

// One row of the table. Only toggles produce a real result; every other action leaves the result
// at true. The log entries are only the ones this step adds.
struct Step {
  const char* what;  // "perform a", "perform b", "perform held", "toggle", "clear"
  bool expectedResult;
  Log expectedLog;  // entries added by this step
};

// Key rows: a toggle on an empty buffer returns false. Performing the held command again runs it
// again without deleting it. Performing b runs b first and deletes a after that. Clear deletes b,
// and the buffer then has nothing to toggle.
TEST(UndoBuffer, OneStepOfUndoFollowsTheTable) {
  const std::vector<Step> steps = {
      {"toggle", false, {}},
      {"perform a", true, {"a execute"}},
      {"toggle", true, {"a undo"}},
      {"toggle", true, {"a redo"}},
      {"perform held", true, {"a execute"}},
      {"toggle", true, {"a undo"}},
      {"perform b", true, {"b execute", "a deleted"}},
      {"toggle", true, {"b undo"}},
      {"clear", true, {"b deleted"}},
      {"toggle", false, {}},
  };
  Log log;
  AUndoBuffer buffer;
  // Keeps the last command made, so "perform held" can hand the same pointer back. The buffer owns
  // it, so the test never deletes it.
  ACommand* held = nullptr;
  for (const auto& s : steps) {
    // Entries before this index belong to earlier rows, so each row checks only its own effects.
    const std::size_t before = log.size();
    const std::string what = s.what;
    bool result = true;
    if (what == "perform a") {
      held = new LoggingCommand("a", log);
      buffer.Perform(held);
    } else if (what == "perform b") {
      held = new LoggingCommand("b", log);
      buffer.Perform(held);
    } else if (what == "perform held") {
      buffer.Perform(held);
    } else if (what == "toggle") {
      result = buffer.ToggleUndo();
    } else if (what == "clear") {
      buffer.Clear();
    }
    EXPECT_EQ(result, s.expectedResult) << what;
    EXPECT_EQ(Log(log.begin() + static_cast<std::ptrdiff_t>(before), log.end()), s.expectedLog) << what;
  }
}

TEST(UndoBuffer, ANullCommandChangesNothing) {
  Log log;
  AUndoBuffer buffer;
  buffer.Perform(new LoggingCommand("a", log));
  // A null command neither runs nor replaces the held one.
  buffer.Perform(nullptr);
  EXPECT_EQ(log, Log{"a execute"});
  EXPECT_NE(buffer.GetHeld(), nullptr);
}

TEST(UndoBuffer, DestroyingTheBufferDeletesTheHeldCommand) {
  Log log;
  {
    AUndoBuffer buffer;
    buffer.Perform(new LoggingCommand("a", log));
  }
  EXPECT_EQ(log, (Log{"a execute", "a deleted"}));
}

class ThrowingCommand : public ACommand {
 public:
  explicit ThrowingCommand(bool& deleted) : deleted_(deleted) {}
  ~ThrowingCommand() override { deleted_ = true; }
  void Execute() override { throw std::runtime_error("cannot"); }

 private:
  bool& deleted_;
};

TEST(UndoBuffer, ACommandThatFailsIsDeletedAndTheHeldOneStays) {
  Log log;
  bool deleted = false;
  AUndoBuffer buffer;
  buffer.Perform(new LoggingCommand("a", log));
  // The buffer deletes a command whose Execute throws and keeps a as the held command, so the next
  // toggle undoes a.
  EXPECT_THROW(buffer.Perform(new ThrowingCommand(deleted)), std::runtime_error);
  EXPECT_TRUE(deleted);
  EXPECT_TRUE(buffer.ToggleUndo());
  EXPECT_EQ(log.back(), "a undo");
}

// The shared instance is null until one is set. Setting null removes it again, so later tests also
// start with none.
TEST(UndoBuffer, TheProcessWideBufferExistsOnlyWhileHeld) {
  EXPECT_EQ(AUndoBuffer::Instance(), nullptr);
  AUndoBuffer::SetInstance(std::make_unique<AUndoBuffer>());
  EXPECT_NE(AUndoBuffer::Instance(), nullptr);
  AUndoBuffer::SetInstance(nullptr);
  EXPECT_EQ(AUndoBuffer::Instance(), nullptr);
}

}  // namespace
