// Note repeat ("roll") of the pattern and kit modes: a held pad re-sends its note at a fixed
// interval from the 1 ms timer thread.
//
// Design note.
// - A repeat (ARollingNote) is a timer client that lives exactly as long as it is registered: it
//   registers itself when built and unregisters when destroyed. Each tick that its interval
//   elapses it offers a note off and a note on of its record, flagged as a repeat, straight to
//   the modes on the timer thread.
// - A scheduled repeat first waits for a delay (the next grid line while the transport runs).
//   When the first scheduled repeat becomes due, every scheduled repeat turns into an active
//   one: each keeps its registration and only takes its interval as the new period, so the
//   hand-over on the timer thread makes no heap call.
// - The timer service keys its clients by address, so a registered repeat never moves: the
//   handler keeps its repeats in blocks reserved up front, at most one active and one scheduled
//   repeat per note, and finds them through per-note tables.
// - Every operation runs under the handler's lock, but a repeat is destroyed outside it: its
//   destruction waits for a timer call of that repeat that is running on another thread, and
//   that call may itself be waiting for the lock (a scheduled repeat's hand-over). A repeat
//   being destroyed is already out of the tables, and its block is reused only afterwards.
// - Callers must likewise not destroy repeats (StopRollingNote, SetRollEnabled(false)) while
//   holding a lock that the taker of the repeat events takes.
// - No heap call on the timer thread: the payloads come from the realtime pool, the hand-over
//   reuses registrations and the storage is reserved.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <mutex>

#include "core/APortTimeService.h"
#include "firmware/AMidiInput.h"

class ARollingNote : public APortTimeClient {
 public:
  // The flags value that marks the events of a repeat.
  static constexpr std::uint32_t kRepeatFlag = 8;

  // Registers the repeat with the timer service (when there is one), period = interval.
  ARollingNote(const AMidiPayload& record, int intervalMs);
  // The copy registers itself with the same period.
  ARollingNote(const ARollingNote& other);
  ARollingNote& operator=(const ARollingNote&) = delete;
  ~ARollingNote() override;

  // Offers a note off, then a note on of the record to the modes at once.
  void OnTimer(double timeStampMs) override;

  const AMidiPayload& GetRecord() const { return record_; }
  int GetNote() const { return static_cast<int>(record_.data1); }
  int GetIntervalMs() const { return intervalMs_; }

 protected:
  ARollingNote(const AMidiPayload& record, int intervalMs, int periodMs);
  // Not registered yet: a derived repeat registers itself once it is whole, or the timer thread could
  // call it half built.
  struct Unregistered {};
  ARollingNote(const AMidiPayload& record, int intervalMs, Unregistered);
  void SendRepeat() const;
  // Gives the registration a new period; its countdown starts again.
  void Reregister(int periodMs);

 private:
  AMidiPayload record_;
  int intervalMs_;
};

class ARollingNoteHandler {
 public:
  // Note numbers of the records; a record of another note is not repeated.
  static constexpr int kNoteCount = 128;
  static constexpr const char* kRollLed = "roll";

  class AScheduledRollingNote : public ARollingNote {
   public:
    // Registered with the delay as its period; repeats at the interval once it is due.
    AScheduledRollingNote(ARollingNoteHandler* handler, const AMidiPayload& record, int intervalMs, int delayMs);
    ~AScheduledRollingNote() override;
    // The first call sends one repeat and starts every scheduled repeat of the handler.
    void OnTimer(double timeStampMs) override;

   private:
    friend class ARollingNoteHandler;
    // Under the handler's lock: from now on the repeat runs at its interval.
    void BecomeActive();

    ARollingNoteHandler* handler_;
    std::atomic<bool> due_{false};
  };

  ARollingNoteHandler();
  // Destroys every repeat.
  ~ARollingNoteHandler();
  ARollingNoteHandler(const ARollingNoteHandler&) = delete;
  ARollingNoteHandler& operator=(const ARollingNoteHandler&) = delete;

  bool IsRollEnabled() const { return roll_.load(); }
  // Turning roll off destroys every active and scheduled repeat; the "roll" light follows.
  void SetRollEnabled(bool enabled);
  // Starts repeating the record's note unless it already repeats (the first interval stays).
  void StartRollingNote(const AMidiPayload& record, int intervalMs);
  // A delay above 0 schedules the repeat; 0 or less starts it at once.
  void ScheduleRollingNote(const AMidiPayload& record, int intervalMs, int delayMs);
  void StopRollingNote(int note);
  void CancelScheduledRollingNote(int note);

  // For the controllers and tests: whether the note repeats now, or waits to.
  bool IsRolling(int note) const;
  bool IsScheduled(int note) const;
  std::size_t GetRollingCount() const;
  std::size_t GetScheduledCount() const;

 private:
  // Two blocks per note (its active and its scheduled repeat) and a few more for repeats that
  // are being destroyed outside the lock while a new one of their note starts.
  static constexpr std::size_t kBlockCount = 2 * kNoteCount + 16;
  struct alignas(AScheduledRollingNote) Block {
    unsigned char bytes[sizeof(AScheduledRollingNote)];
  };
  using Lock = std::unique_lock<std::mutex>;

  // Every scheduled repeat becomes active (timer thread, from a scheduled repeat's first call).
  void StartDueScheduled();
  void StartLocked(const AMidiPayload& record, int intervalMs, Lock& lock);
  static bool ValidNote(int note) { return note >= 0 && note < kNoteCount; }
  // Under the lock: a free block, or null when all are taken.
  void* TakeBlockLocked();
  // Destroys the repeats outside the lock and then frees their blocks. The lock is held on entry
  // and on return.
  void DestroyOutsideLock(ARollingNote* const* repeats, std::size_t count, Lock& lock);
  // Takes every repeat out of the tables and destroys them, as above.
  void DestroyAllLocked(Lock& lock);
  void UpdateLed() const;

  mutable std::mutex lock_;
  std::atomic<bool> roll_{false};
  std::array<Block, kBlockCount> blocks_;
  std::array<bool, kBlockCount> blockUsed_{};
  std::array<ARollingNote*, kNoteCount> active_{};
  std::array<AScheduledRollingNote*, kNoteCount> scheduled_{};
};
