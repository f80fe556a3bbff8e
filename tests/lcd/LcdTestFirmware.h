// A stand-in for the firmware object in LCD tests: the process's screen stack with a firmware queue.
//
// While it lives it is the process's event poster (PostFirmwareEvent): posted events wait in its queue;
// Dispatch* hands them to the screen owners from the top, as the firmware does (an event nobody takes has its
// payload freed). StartThread runs a firmware thread that dispatches until the object goes, so tests can
// broadcast from another thread while it works. Paint paints the top screen the way the firmware's LCD
// painting does: LCD lock, then stack lock.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "core/AFirmwareEvent.h"
#include "core/AFirmwareEventHandler.h"
#include "core/AFirmwareEventSink.h"
#include "lcd/ALcdCanvas.h"
#include "lcd/ALcdLock.h"
#include "lcd/AScreen.h"
#include "lcd/AScreenManager.h"

namespace LcdTest {

class TestFirmware : public AScreenManager {
 public:
  TestFirmware() {
    Current() = this;
    SetFirmwareEventPoster([](const AFirmwareEvent& event) {
      TestFirmware* firmware = Current();
      if (firmware != nullptr) return firmware->PostEvent(event);
      AFirmwareEvent::FreePayload(event);
      return false;
    });
  }
  ~TestFirmware() override {
    SetFirmwareEventPoster(nullptr);
    Current() = nullptr;
    StopThread();
    for (const AFirmwareEvent& e : queue_) AFirmwareEvent::FreePayload(e);
  }

  bool PostEvent(const AFirmwareEvent& event) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_back(event);
      posted_.push_back(event);
    }
    wake_.notify_all();
    return true;
  }

  // Offers one event to the owners from the top; true when one took it.
  bool Dispatch(const AFirmwareEvent& event) {
    const bool taken = OfferToOwners([&](AFirmwareEventHandler& owner) { return owner.HandleEvent(event); });
    if (!taken) AFirmwareEvent::FreePayload(event);
    return taken;
  }

  // Dispatches what is queued now (and what that queues) on the calling thread; the number dispatched.
  int DispatchQueued() {
    int count = 0;
    for (;;) {
      AFirmwareEvent event;
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (queue_.empty()) return count;
        event = queue_.front();
        queue_.pop_front();
      }
      Dispatch(event);
      ++count;
    }
  }

  // Every event posted so far (payloads are not to be read: they belong to the queue).
  std::vector<AFirmwareEvent> Posted() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return posted_;
  }
  void ClearPosted() {
    const std::lock_guard<std::mutex> lock(mutex_);
    posted_.clear();
  }

  void StartThread() {
    running_ = true;
    thread_ = std::thread([this] {
      threadId_ = std::this_thread::get_id();
      for (;;) {
        {
          std::unique_lock<std::mutex> lock(mutex_);
          wake_.wait_for(lock, std::chrono::milliseconds(20), [&] { return !queue_.empty() || !running_; });
          if (!running_ && queue_.empty()) return;
        }
        DispatchQueued();
      }
    });
  }
  void StopThread() {
    if (!thread_.joinable()) return;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      running_ = false;
    }
    wake_.notify_all();
    thread_.join();
  }
  std::thread::id FirmwareThreadId() const { return threadId_; }

  void Paint(ALcdCanvas& canvas) const {
    const ALcdLock lcd;
    WithTopScreen([&](AScreen* top) {
      if (top != nullptr) top->Paint(canvas);
    });
  }

 private:
  static std::atomic<TestFirmware*>& Current() {
    static std::atomic<TestFirmware*> current{nullptr};
    return current;
  }

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<AFirmwareEvent> queue_;
  std::vector<AFirmwareEvent> posted_;
  std::thread thread_;
  std::atomic<std::thread::id> threadId_{};
  bool running_ = false;
};

// A mode page that fills itself with one colour (12) and records, and takes, the events its owner gets.
class RecordingPage : public AScreen, public AFirmwareEventHandler {
 public:
  static constexpr int kColour = 12;
  void Paint(ALcdCanvas& canvas) override {
    BeginDraw(canvas);
    canvas.SetFillColour(kColour);
    canvas.FillRect({0, 0, 500, 180});
    canvas.FillRect({0, 182, 500, 58});
    EndDraw(canvas);
  }
  bool HandleEvent(const AFirmwareEvent& event) override {
    received.push_back(event.type);
    AFirmwareEvent::FreePayload(event);
    return true;
  }
  std::vector<std::uint32_t> received;
};

inline AFirmwareEvent Event(std::uint32_t type, std::int32_t param = 0) {
  AFirmwareEvent e;
  e.type = type;
  e.param = AFirmwareEvent::ParamFromInt(param);
  return e;
}

// An event whose param is a payload (made with AFirmwareEvent::NewPlainPayload), with flags.
inline AFirmwareEvent WithPayload(std::uint32_t type, std::uintptr_t payload, std::uint32_t flags = 0) {
  AFirmwareEvent e;
  e.type = type;
  e.param = payload;
  e.flags = flags;
  return e;
}

inline AFirmwareEvent Key(int code, std::uint32_t flags = 0) {
  AFirmwareEvent e = Event(kEventKeyPress, code);
  e.flags = flags;
  return e;
}

// The data wheel turned by steps (45) and dragged by a change (44).
inline AFirmwareEvent WheelStep(float step, std::uint32_t flags = 0) {
  return WithPayload(kEventDataWheelStep, AFirmwareEvent::NewPlainPayload(DataInfo{0.0f, step}), flags);
}

inline AFirmwareEvent Wheel(float change) {
  return WithPayload(kEventDataWheelPosition, AFirmwareEvent::NewPlainPayload(DataInfo{0.5f, change}));
}

}  // namespace LcdTest
