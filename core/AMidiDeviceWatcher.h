// Notices MIDI devices coming and going: once a second it counts the MIDI ports the system
// offers and calls one handler when the count changed.
//
// Design note
// - PortMidi reads the device list only when it is initialised and tells nobody about changes,
//   so the watcher counts the ports itself (AMidiBackend::CountSystemDevices) on a thread of its
//   own at normal priority. The first count after a start is only remembered; a change is
//   reported when a later count differs. A device pulled and another plugged in between two
//   counts leave the count as it was, and nothing is reported.
// - The handler (the MIDI input's OnMidiSetupChanged) terminates and initialises PortMidi again;
//   the watcher's stop and start requests that this causes on the watcher's own thread while the
//   handler runs do nothing, so the same thread goes on with the new count.
// - Stop from any other thread ends the thread and waits for it, so no handler runs once Stop
//   has returned. The watcher's thread also writes out the lines that real-time threads left in
//   the deferred log.
// - The process has one watcher, started with PortMidi's initialisation and stopped with its
//   termination (AMidiSystem); tests may make their own and call Poll by hand.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

class AMidiDeviceWatcher {
 public:
  using Handler = void (*)(int code);
  using Counter = std::function<int()>;
  static constexpr std::chrono::milliseconds kPeriod{1000};

  explicit AMidiDeviceWatcher(Counter counter, std::chrono::milliseconds period = kPeriod);
  ~AMidiDeviceWatcher();
  AMidiDeviceWatcher(const AMidiDeviceWatcher&) = delete;
  AMidiDeviceWatcher& operator=(const AMidiDeviceWatcher&) = delete;

  // Replaces the handler; null for none (changes are then only counted).
  void SetHandler(Handler handler);
  // Starts the thread; nothing when it runs or when called from inside the handler.
  void Start();
  // Ends the thread and waits for it; nothing when called from inside the handler.
  void Stop();
  bool IsRunning() const;
  // True on the thread that runs the handler, while it runs it.
  bool IsInHandler() const;
  void SetPeriod(std::chrono::milliseconds period);

  // One count: true when it differs from the last one (the handler has run, when there is one).
  // The thread calls it once a period; a test may call it itself while the thread does not run.
  bool Poll();
  // Forgets the last count: the next one is only remembered.
  void ForgetCount();
  // The counts taken so far.
  long GetPollCount() const;

 private:
  void Run();

  Counter counter_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::chrono::milliseconds period_;
  Handler handler_ = nullptr;
  bool stopRequested_ = false;
  std::thread thread_;
  std::thread::id threadId_;
  bool inHandler_ = false;
  std::thread::id handlerThread_;  // the thread that runs the handler while inHandler_
  std::optional<int> lastCount_;
  long polls_ = 0;
};

// The process's watcher, counting through AMidiSystem's backend.
namespace AMidiDeviceWatch {

void SetDeviceChangeCallback(AMidiDeviceWatcher::Handler handler);
void Start();
void Stop();
AMidiDeviceWatcher& Instance();

}  // namespace AMidiDeviceWatch
