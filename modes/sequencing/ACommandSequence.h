// An undoable sequence of commands of one kind: a recorded take's notes, its controller moves, or the
// snapshot of every track taken when a take begins.
//
// Design note
// - The elements are copies held by value, so a sequence owns what it undoes.
// - The pads and MIDI append from their own threads while the firmware thread executes, undoes or
//   empties; every operation holds the sequence's lock for its whole work, so an append never
//   interleaves with a pass over the elements.
// - Undo walks the elements backwards, redo forwards: a note-off is undone before its note-on.
#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

#include "core/ACommand.h"

template <typename T>
class ACommandSequence : public ACommand {
 public:
  ACommandSequence() = default;
  ACommandSequence(const ACommandSequence&) = delete;
  ACommandSequence& operator=(const ACommandSequence&) = delete;
  ~ACommandSequence() override = default;

  void Execute() override {
    const std::lock_guard<std::mutex> lock(lock_);
    for (T& command : commands_) command.Execute();
  }

  bool ToggleUndo() override {
    const std::lock_guard<std::mutex> lock(lock_);
    if (IsUndone()) {
      for (T& command : commands_) command.ToggleUndo();
    } else {
      for (auto command = commands_.rbegin(); command != commands_.rend(); ++command) command->ToggleUndo();
    }
    return ACommand::ToggleUndo();
  }

  void Append(const T& command) {
    const std::lock_guard<std::mutex> lock(lock_);
    commands_.push_back(command);
  }

  // Drops every command, executed or not.
  void Clear() {
    std::vector<T> dropped;
    {
      const std::lock_guard<std::mutex> lock(lock_);
      commands_.swap(dropped);
    }
  }

  bool IsEmpty() const {
    const std::lock_guard<std::mutex> lock(lock_);
    return commands_.empty();
  }

  std::size_t GetSize() const {
    const std::lock_guard<std::mutex> lock(lock_);
    return commands_.size();
  }

 private:
  mutable std::mutex lock_;
  std::vector<T> commands_;
};
