// The one-step undo buffer.
#include "core/ACommand.h"

#include "core/AServiceHolder.h"

namespace {
constinit AServiceHolder<AUndoBuffer> g_undoBuffer;
}  // namespace

AUndoBuffer* AUndoBuffer::Instance() { return g_undoBuffer.Get(); }

void AUndoBuffer::SetInstance(std::unique_ptr<AUndoBuffer> buffer) { g_undoBuffer.Store(std::move(buffer)); }

void AUndoBuffer::Perform(ACommand* command) {
  if (command == nullptr) return;
  if (command == held_.get()) {
    command->Execute();
    return;
  }
  // The buffer owns the command from here on: one whose Execute throws is deleted, the held one stays.
  std::unique_ptr<ACommand> incoming(command);
  incoming->Execute();
  held_ = std::move(incoming);
}

bool AUndoBuffer::ToggleUndo() {
  if (!held_) return false;
  held_->ToggleUndo();
  return true;
}
