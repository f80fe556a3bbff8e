// A firmware with a screen whose owner takes every repeat offered, for the note-repeat tests.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "firmware/FirmwareTestDoubles.h"
#include "firmware/MidiTestSupport.h"
#include "modes/sequencing/ARollingNoteHandler.h"

namespace RollTesting {

struct Taken {
  std::uint32_t type;
  int note;
  std::uint32_t flags;
  double atMs;  // the taker's clock
};

// Takes every realtime event and frees its payload; keeps what it took when asked to.
class RepeatTaker : public AFirmwareEventHandler {
 public:
  explicit RepeatTaker(bool record = true) : record_(record) {}
  bool HandleEvent(const AFirmwareEvent& e) override {
    AFirmwareEvent::FreePayload(e);
    return true;
  }
  bool HandleRealtimeEvent(const AFirmwareEvent& e) override {
    const auto* record = reinterpret_cast<const AMidiPayload*>(e.param);
    const int note = record != nullptr ? static_cast<int>(record->data1) : -1;
    AFirmwareEvent::FreePayload(e);
    ++count;
    if (!record_) return true;
    const double now =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      taken_.push_back(Taken{e.type, note, e.flags, clockMs_ >= 0 ? clockMs_ : now});
    }
    changed_.notify_all();
    return true;
  }
  std::atomic<long> count{0};

  // The time stamp given to what is taken from now on (-1: the steady clock).
  void SetClock(double ms) {
    const std::lock_guard<std::mutex> lock(mutex_);
    clockMs_ = ms;
  }
  std::vector<Taken> Events() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return taken_;
  }
  void Clear() {
    const std::lock_guard<std::mutex> lock(mutex_);
    taken_.clear();
  }
  // Waits until `count` events were taken; false on timeout.
  bool WaitFor(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return taken_.size() >= count; });
  }

 private:
  bool record_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Taken> taken_;
  double clockMs_ = -1.0;
};

// The note-on record of a pad's note.
inline AMidiPayload NoteOn(int note, int velocity = 100) {
  AMidiPayload record;
  record.status = 0x90;
  record.data1 = static_cast<std::uint32_t>(note);
  record.data2 = static_cast<std::uint32_t>(velocity);
  return record;
}

class RollFixture : public FirmwareTesting::FirmwareTest {
 protected:
  void Offer(AFirmwareEventHandler* taker) { Firmware().PushScreen(&screen_, taker); }
  void Withdraw() { Firmware().RemoveScreen(&screen_); }

 private:
  FirmwareTesting::TestScreen screen_;
};

}  // namespace RollTesting
