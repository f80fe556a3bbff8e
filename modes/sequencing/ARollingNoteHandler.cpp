/*
 * Implements note repeat as timer clients placed in reserved blocks. The handler builds each
 * repeat with placement new and indexes it in per-note active and scheduled tables. It destroys a
 * repeat by an explicit destructor call outside its mutex, then frees the block. A scheduled
 * repeat's first timer call turns every scheduled repeat into an active one by re-registering it
 * at its interval.
 */
#include "modes/sequencing/ARollingNoteHandler.h"

#include <new>

#include "core/AFirmwareEvent.h"
#include "core/ALedManager.h"
#include "firmware/AFirmware.h"

// ---- ARollingNote ----------------------------------------------------------------------------

ARollingNote::ARollingNote(const AMidiPayload& record, int intervalMs)
    : ARollingNote(record, intervalMs, intervalMs) {}

// A copy starts its own registration at the source's interval; a scheduled source's delay is not
// carried over.
ARollingNote::ARollingNote(const ARollingNote& other)
    : ARollingNote(other.record_, other.intervalMs_, other.intervalMs_) {}

ARollingNote::ARollingNote(const AMidiPayload& record, int intervalMs, int periodMs)
    : record_(record), intervalMs_(intervalMs) {
  // Registration comes in the constructor body, after record_ and intervalMs_ are set, because the
  // timer may call OnTimer as soon as the client is added.
  Reregister(periodMs);
}

ARollingNote::ARollingNote(const AMidiPayload& record, int intervalMs, Unregistered)
    : record_(record), intervalMs_(intervalMs) {}

ARollingNote::~ARollingNote() {
  // Unregistering here is what ends the repeats; without a timer service the repeat was never
  // registered.
  if (APortTimeService* timer = APortTimeService::Instance()) timer->RemoveClient(this);
}

void ARollingNote::Reregister(int periodMs) {
  if (APortTimeService* timer = APortTimeService::Instance()) timer->AddClient(this, periodMs);
}

void ARollingNote::OnTimer(double) { SendRepeat(); }

void ARollingNote::SendRepeat() const {
  AFirmware& firmware = AFirmware::Instance();
  // Note off first, then note on, so the repeated note starts again.
  for (const std::uint32_t type : {static_cast<std::uint32_t>(kEventNoteOff), static_cast<std::uint32_t>(kEventNoteOn)}) {
    // Each event carries its own copy: whoever takes one frees it.
    const AFirmwareEvent event{type, 0, AFirmwareEvent::NewPooledPayload(record_), 0, kRepeatFlag};
    // When nobody takes the event, its pooled copy is freed here.
    if (!firmware.SendRealtimeEvent(event)) AFirmwareEvent::FreePayload(event);
  }
}

// ---- AScheduledRollingNote -------------------------------------------------------------------

ARollingNoteHandler::AScheduledRollingNote::AScheduledRollingNote(ARollingNoteHandler* handler,
                                                                  const AMidiPayload& record, int intervalMs,
                                                                  int delayMs)
    : ARollingNote(record, intervalMs, Unregistered{}), handler_(handler) {
  // Registered only now, once handler_ and due_ exist, with the delay as the first period.
  Reregister(delayMs);
}

ARollingNoteHandler::AScheduledRollingNote::~AScheduledRollingNote() {
  // Before the members go: the call below uses the handler.
  if (APortTimeService* timer = APortTimeService::Instance()) timer->RemoveClient(this);
}

void ARollingNoteHandler::AScheduledRollingNote::OnTimer(double timeStampMs) {
  ARollingNote::OnTimer(timeStampMs);
  // After BecomeActive the repeat just keeps sending at its interval.
  if (due_.load()) return;
  // May hand this very repeat over or destroy it: nothing of it is used after this call.
  handler_->StartDueScheduled();
}

void ARollingNoteHandler::AScheduledRollingNote::BecomeActive() {
  due_.store(true);
  // Same registration with a new period: a repeat that was due at the grid line then repeats every
  // interval, for example every 125 ms.
  Reregister(GetIntervalMs());
}

// ---- ARollingNoteHandler ---------------------------------------------------------------------

ARollingNoteHandler::ARollingNoteHandler() = default;

ARollingNoteHandler::~ARollingNoteHandler() {
  Lock lock(lock_);
  DestroyAllLocked(lock);
}

void ARollingNoteHandler::DestroyAllLocked(Lock& lock) {
  // Room for one active and one scheduled repeat per note, the most the two tables can hold.
  std::array<ARollingNote*, 2 * kNoteCount> doomed{};
  std::size_t count = 0;
  for (int note = 0; note < kNoteCount; ++note) {
    if (active_[note] != nullptr) doomed[count++] = active_[note];
    if (scheduled_[note] != nullptr) doomed[count++] = scheduled_[note];
    active_[note] = nullptr;
    scheduled_[note] = nullptr;
  }
  DestroyOutsideLock(doomed.data(), count, lock);
}

void ARollingNoteHandler::SetRollEnabled(bool enabled) {
  Lock lock(lock_);
  // Turning roll on only sets the flag; repeats begin through the start and schedule calls.
  roll_.store(enabled);
  if (!enabled) {
    DestroyAllLocked(lock);
  }
  UpdateLed();
}

void ARollingNoteHandler::StartRollingNote(const AMidiPayload& record, int intervalMs) {
  Lock lock(lock_);
  StartLocked(record, intervalMs, lock);
}

void ARollingNoteHandler::StartLocked(const AMidiPayload& record, int intervalMs, Lock&) {
  const int note = static_cast<int>(record.data1);
  if (!ValidNote(note) || active_[note] != nullptr) return;
  void* block = TakeBlockLocked();
  if (block == nullptr) return;
  try {
    // Placement new into the reserved block keeps the repeat's address fixed for as long as the
    // timer knows it.
    active_[note] = new (block) ARollingNote(record, intervalMs);
  } catch (...) {
    // The timer could not start: there is no repeat, and the block is free again.
    blockUsed_[static_cast<std::size_t>(static_cast<Block*>(block) - blocks_.data())] = false;
    throw;
  }
}

void ARollingNoteHandler::ScheduleRollingNote(const AMidiPayload& record, int intervalMs, int delayMs) {
  Lock lock(lock_);
  if (delayMs <= 0) {
    StartLocked(record, intervalMs, lock);
    return;
  }
  const int note = static_cast<int>(record.data1);
  // Only the scheduled slot is checked: a note may repeat and wait at the same time, and
  // StartDueScheduled settles that clash.
  if (!ValidNote(note) || scheduled_[note] != nullptr) return;
  void* block = TakeBlockLocked();
  if (block == nullptr) return;
  try {
    scheduled_[note] = new (block) AScheduledRollingNote(this, record, intervalMs, delayMs);
  } catch (...) {
    blockUsed_[static_cast<std::size_t>(static_cast<Block*>(block) - blocks_.data())] = false;
    throw;
  }
}

void ARollingNoteHandler::StopRollingNote(int note) {
  if (!ValidNote(note)) return;
  Lock lock(lock_);
  ARollingNote* repeat = active_[note];
  if (repeat == nullptr) return;
  // The repeat leaves the table before it is destroyed, so a concurrent call finds no repeat for
  // this note.
  active_[note] = nullptr;
  DestroyOutsideLock(&repeat, 1, lock);
}

void ARollingNoteHandler::CancelScheduledRollingNote(int note) {
  if (!ValidNote(note)) return;
  Lock lock(lock_);
  ARollingNote* repeat = scheduled_[note];
  if (repeat == nullptr) return;
  scheduled_[note] = nullptr;
  DestroyOutsideLock(&repeat, 1, lock);
}

void ARollingNoteHandler::StartDueScheduled() {
  Lock lock(lock_);
  std::array<ARollingNote*, kNoteCount> doomed{};
  std::size_t count = 0;
  for (int note = kNoteCount - 1; note >= 0; --note) {
    AScheduledRollingNote* repeat = scheduled_[note];
    if (repeat == nullptr) continue;
    scheduled_[note] = nullptr;
    if (active_[note] == nullptr) {
      // Keeps its block and its registration: only the period changes.
      repeat->BecomeActive();
      active_[note] = repeat;
    } else {
      // The note already repeats; its first interval stays.
      doomed[count++] = repeat;
    }
  }
  DestroyOutsideLock(doomed.data(), count, lock);
}

bool ARollingNoteHandler::IsRolling(int note) const {
  const std::lock_guard<std::mutex> lock(lock_);
  return ValidNote(note) && active_[note] != nullptr;
}

bool ARollingNoteHandler::IsScheduled(int note) const {
  const std::lock_guard<std::mutex> lock(lock_);
  return ValidNote(note) && scheduled_[note] != nullptr;
}

std::size_t ARollingNoteHandler::GetRollingCount() const {
  const std::lock_guard<std::mutex> lock(lock_);
  std::size_t count = 0;
  for (const ARollingNote* repeat : active_) count += repeat != nullptr ? 1 : 0;
  return count;
}

std::size_t ARollingNoteHandler::GetScheduledCount() const {
  const std::lock_guard<std::mutex> lock(lock_);
  std::size_t count = 0;
  for (const AScheduledRollingNote* repeat : scheduled_) count += repeat != nullptr ? 1 : 0;
  return count;
}

void* ARollingNoteHandler::TakeBlockLocked() {
  // Takes the first free block in index order; with 272 blocks (2 x 128 + 16), null means every
  // block is in use.
  for (std::size_t i = 0; i < kBlockCount; ++i) {
    if (blockUsed_[i]) continue;
    blockUsed_[i] = true;
    return blocks_[i].bytes;
  }
  return nullptr;
}

void ARollingNoteHandler::DestroyOutsideLock(ARollingNote* const* repeats, std::size_t count, Lock& lock) {
  if (count == 0) return;
  // Destructors run unlocked because unregistering waits for a running timer call, and that call
  // may be blocked on this lock in StartDueScheduled.
  lock.unlock();
  for (std::size_t i = 0; i < count; ++i) repeats[i]->~ARollingNote();
  lock.lock();
  for (std::size_t i = 0; i < count; ++i) {
    const auto* bytes = static_cast<const unsigned char*>(static_cast<const void*>(repeats[i]));
    // The block index comes from the address: a repeat placed at blocks_[3].bytes gives 3 x
    // sizeof(Block) / sizeof(Block) = 3.
    const std::size_t index = static_cast<std::size_t>(bytes - blocks_[0].bytes) / sizeof(Block);
    blockUsed_[index] = false;
  }
}

void ARollingNoteHandler::UpdateLed() const {
  // Sets the roll light from the flag; without an LED manager nothing happens.
  if (ALedManager* leds = ALedManager::Instance()) leds->SetLed(kRollLed, roll_.load(), 0);
}
