// An undoable edit, and the one-step undo buffer that holds the last one executed.
//
// Design note
// - The device keeps exactly one undoable step: performing a command executes it and replaces the
//   held one; the Undo button toggles the held command between undone and redone.
// - The firmware creates the one buffer during start-up and deletes it at shut-down; modes reach it
//   through AUndoBuffer::Instance (null outside that span). Used on the firmware thread.
#pragma once

#include <memory>

class ACommand {
 public:
  ACommand() = default;
  virtual ~ACommand() = default;

  // Applies the command once.
  virtual void Execute() = 0;
  // Undoes an applied command or redoes an undone one; true = now undone. Subclasses do their work and
  // call this base for the flag.
  virtual bool ToggleUndo() {
    undone_ = !undone_;
    return undone_;
  }

  bool IsUndone() const { return undone_; }

 protected:
  // Copies only through a concrete command (a recorded take keeps copies of its commands), never
  // sliced through this base.
  ACommand(const ACommand&) = default;
  ACommand& operator=(const ACommand&) = default;

 private:
  bool undone_ = false;
};

class AUndoBuffer {
 public:
  AUndoBuffer() = default;
  AUndoBuffer(const AUndoBuffer&) = delete;
  AUndoBuffer& operator=(const AUndoBuffer&) = delete;
  ~AUndoBuffer() = default;

  // The process-wide buffer; null before the firmware's start-up and after its shut-down.
  static AUndoBuffer* Instance();
  // Replaces the process-wide buffer (deleting the previous one); null deletes it.
  static void SetInstance(std::unique_ptr<AUndoBuffer> buffer);

  // Executes the command and holds it, deleting a different command held before; null does nothing.
  // Takes ownership.
  void Perform(ACommand* command);
  // Toggles the held command; false when the buffer is empty.
  bool ToggleUndo();
  void Clear() { held_.reset(); }
  const ACommand* GetHeld() const { return held_.get(); }

 private:
  std::unique_ptr<ACommand> held_;
};
