// A MIDI backend for tests: invented devices that can be plugged in and pulled out, events
// injected into input streams with their time stamps, every written message recorded with its
// time stamp, and a PortTime clock the test sets.
//
// It behaves as PortMidi does where the program relies on it: the device list is read at
// Initialize (the system's list may change in between, CountSystemDevices sees it at once), a
// device opens only once, Terminate closes every stream, and input streams apply their channel
// mask and filters when read. Thread-safe: the poll, the flush and the test may use it at once.
//
// Use: ScopedMidiTestBackend midi; midi->AddDevice("Keys", true, false); ... (header only, so any
// test folder may include it; the test program links tamboro_core).
#pragma once

#include <porttime.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/AMidiBackend.h"
#include "core/AMidiSystem.h"

namespace TestSupport {

class MidiTestBackend : public AMidiBackend {
 public:
  struct WrittenMessage {
    std::string device;
    PmMessage message;
    PmTimestamp when;
    std::uint32_t Status() const { return static_cast<std::uint32_t>(message) & 0xFF; }
    std::uint32_t Data1() const { return (static_cast<std::uint32_t>(message) >> 8) & 0xFF; }
    std::uint32_t Data2() const { return (static_cast<std::uint32_t>(message) >> 16) & 0xFF; }
  };

  // --- The system's devices -------------------------------------------------------------------
  // A device the system offers from now on; PortMidi sees it after the next Initialize.
  void AddDevice(const std::string& name, bool input, bool output) {
    const std::lock_guard<std::mutex> lock(mutex_);
    system_.push_back({name, input, output});
  }
  // Pulls the device out: the system no longer offers it, and its open streams fail as PortMidi's
  // do when their device went away.
  void RemoveDevice(const std::string& name) {
    const std::lock_guard<std::mutex> lock(mutex_);
    std::erase_if(system_, [&](const SystemDevice& d) { return d.name == name; });
    for (Stream& s : streams_) {
      if (s.open && s.device == name) s.gone = true;
    }
  }
  // One device pulled and another plugged in at the same moment.
  void ReplaceDevice(const std::string& oldName, const std::string& newName, bool input, bool output) {
    RemoveDevice(oldName);
    AddDevice(newName, input, output);
  }
  void SetDefaults(PmDeviceID input, PmDeviceID output) {
    const std::lock_guard<std::mutex> lock(mutex_);
    defaultInput_ = input;
    defaultOutput_ = output;
    defaultsSet_ = true;
  }

  // --- Input ------------------------------------------------------------------------------------
  // Queues an event on the open input stream of the device; false when it has none.
  bool Inject(const std::string& device, PmMessage message, PmTimestamp timestamp) {
    const std::lock_guard<std::mutex> lock(mutex_);
    Stream* s = OpenInputOf(device);
    if (s == nullptr) return false;
    s->incoming.push_back({message, timestamp});
    return true;
  }
  static PmMessage Message(int status, int data1 = 0, int data2 = 0) {
    return static_cast<PmMessage>((status & 0xFF) | (data1 & 0xFF) << 8 | (data2 & 0xFF) << 16);
  }
  // Queues the bytes of a SysEx message as PortMidi delivers them: four bytes per event, the first
  // in the lowest bits, all with the one time stamp.
  bool InjectSysEx(const std::string& device, const std::vector<std::uint8_t>& bytes, PmTimestamp timestamp) {
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
      std::uint32_t word = 0;
      for (std::size_t k = 0; k < 4 && i + k < bytes.size(); ++k)
        word |= std::uint32_t{bytes[i + k]} << (8 * k);
      if (!Inject(device, static_cast<PmMessage>(word), timestamp)) return false;
    }
    return true;
  }
  // The next Read of the device's stream answers this error instead of events.
  bool InjectReadError(const std::string& device, PmError error) {
    const std::lock_guard<std::mutex> lock(mutex_);
    Stream* s = OpenInputOf(device);
    if (s == nullptr) return false;
    s->errors.push_back(error);
    return true;
  }
  std::size_t PendingInput(const std::string& device) {
    const std::lock_guard<std::mutex> lock(mutex_);
    Stream* s = OpenInputOf(device);
    return s != nullptr ? s->incoming.size() : 0;
  }
  int ChannelMaskOf(const std::string& device) {
    const std::lock_guard<std::mutex> lock(mutex_);
    Stream* s = OpenInputOf(device);
    return s != nullptr ? s->channelMask : -1;
  }
  std::int32_t FiltersOf(const std::string& device) {
    const std::lock_guard<std::mutex> lock(mutex_);
    Stream* s = OpenInputOf(device);
    return s != nullptr ? s->filters : -1;
  }

  // --- Output -----------------------------------------------------------------------------------
  std::vector<WrittenMessage> Written() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return written_;
  }
  std::vector<WrittenMessage> TakeWritten() {
    const std::lock_guard<std::mutex> lock(mutex_);
    std::vector<WrittenMessage> taken;
    taken.swap(written_);
    return taken;
  }
  // Every write fails from now on (or works again).
  void SetWritesFail(bool fail) { writesFail_ = fail; }

  // --- Streams and life -------------------------------------------------------------------------
  bool IsOpen(const std::string& device, bool input) {
    const std::lock_guard<std::mutex> lock(mutex_);
    return std::any_of(streams_.begin(), streams_.end(),
                       [&](const Stream& s) { return s.open && s.device == device && s.input == input; });
  }
  int OpenStreamCount() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(
        std::count_if(streams_.begin(), streams_.end(), [](const Stream& s) { return s.open; }));
  }
  int Initializations() const { return initializations_; }
  int Terminations() const { return terminations_; }
  // A Read or WriteShort on a stream that Terminate closed (PortMidi would touch freed memory).
  int UsesOfDeadStreams() const { return deadStreamUses_; }
  // Opening starts PortTime without a callback when it does not run, as PortMidi does.
  void SetStartsPortTimeOnOpen(bool on) { startsPortTime_ = on; }

  // --- The clock --------------------------------------------------------------------------------
  void SetTime(PmTimestamp ms) { time_ = ms; }
  void Advance(PmTimestamp ms) { time_ += ms; }
  // The clock runs by itself from now on: milliseconds since this call plus the current time.
  void UseRealClock() {
    realStart_ = std::chrono::steady_clock::now();
    realClock_ = true;
  }

  // --- AMidiBackend -------------------------------------------------------------------------------
  PmError Initialize() override {
    const std::lock_guard<std::mutex> lock(mutex_);
    ++initializations_;
    devices_.clear();
    for (const SystemDevice& d : system_) devices_.push_back(d);
    infos_.clear();
    for (const SystemDevice& d : devices_)
      infos_.push_back(PmDeviceInfo{1, "Test", d.name.c_str(), d.input ? 1 : 0, d.output ? 1 : 0, 0});
    return pmNoError;
  }
  PmError Terminate() override {
    const std::lock_guard<std::mutex> lock(mutex_);
    ++terminations_;
    for (Stream& s : streams_) s.open = false;
    // Descriptions handed out before stay readable until the next Initialize, unlike PortMidi's,
    // so that a test sees a stale use as wrong data rather than a crash.
    return pmNoError;
  }
  int CountDevices() override {
    const std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(infos_.size());
  }
  const PmDeviceInfo* GetDeviceInfo(PmDeviceID id) override {
    const std::lock_guard<std::mutex> lock(mutex_);
    return id >= 0 && id < static_cast<int>(infos_.size()) ? &infos_[static_cast<std::size_t>(id)] : nullptr;
  }
  PmDeviceID GetDefaultInputDeviceID() override { return DefaultOf(true); }
  PmDeviceID GetDefaultOutputDeviceID() override { return DefaultOf(false); }
  PmError OpenInput(PortMidiStream** stream, PmDeviceID id, std::int32_t) override {
    return Open(stream, id, true);
  }
  PmError OpenOutput(PortMidiStream** stream, PmDeviceID id, std::int32_t, std::int32_t) override {
    return Open(stream, id, false);
  }
  PmError Close(PortMidiStream* stream) override {
    const std::lock_guard<std::mutex> lock(mutex_);
    Stream* s = Find(stream);
    if (s == nullptr || !s->open) return pmBadPtr;
    s->open = false;
    return pmNoError;
  }
  PmError SetChannelMask(PortMidiStream* stream, int mask) override {
    const std::lock_guard<std::mutex> lock(mutex_);
    Stream* s = Find(stream);
    if (s == nullptr || !s->open) return pmBadPtr;
    s->channelMask = mask;
    return pmNoError;
  }
  PmError SetFilter(PortMidiStream* stream, std::int32_t filters) override {
    const std::lock_guard<std::mutex> lock(mutex_);
    Stream* s = Find(stream);
    if (s == nullptr || !s->open) return pmBadPtr;
    s->filters = filters;
    return pmNoError;
  }
  int Read(PortMidiStream* stream, PmEvent* buffer, std::int32_t length) override {
    const std::lock_guard<std::mutex> lock(mutex_);
    Stream* s = Find(stream);
    if (s == nullptr || !s->open) {
      ++deadStreamUses_;
      return pmBadPtr;
    }
    if (!s->errors.empty()) {
      const PmError error = s->errors.front();
      s->errors.pop_front();
      return error;
    }
    if (s->gone) return pmInvalidDeviceId;
    int count = 0;
    while (count < length && !s->incoming.empty()) {
      const PmEvent e = s->incoming.front();
      s->incoming.pop_front();
      if (Filtered(*s, e.message)) continue;
      buffer[count++] = e;
    }
    return count;
  }
  PmError WriteShort(PortMidiStream* stream, PmTimestamp when, PmMessage message) override {
    const std::lock_guard<std::mutex> lock(mutex_);
    Stream* s = Find(stream);
    if (s == nullptr || !s->open) {
      ++deadStreamUses_;
      return pmBadPtr;
    }
    if (writesFail_) return pmHostError;
    written_.push_back({s->device, message, when});
    return pmNoError;
  }
  const char* GetErrorText(PmError error) override { return Pm_GetErrorText(error); }
  PmTimestamp Time() override {
    if (!realClock_) return time_;
    const auto elapsed = std::chrono::steady_clock::now() - realStart_;
    return time_ +
           static_cast<PmTimestamp>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
  }
  int CountSystemDevices() override {
    const std::lock_guard<std::mutex> lock(mutex_);
    int count = 0;
    for (const SystemDevice& d : system_) count += (d.input ? 1 : 0) + (d.output ? 1 : 0);
    return count;
  }

 private:
  struct SystemDevice {
    std::string name;
    bool input;
    bool output;
  };
  struct Stream {
    std::string device;
    bool input = false;
    bool open = true;
    bool gone = false;
    int channelMask = 0xFFFF;
    std::int32_t filters = 0;
    std::deque<PmEvent> incoming;
    std::deque<PmError> errors;
  };

  PmDeviceID DefaultOf(bool input) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (defaultsSet_) return input ? defaultInput_ : defaultOutput_;
    for (std::size_t i = 0; i < devices_.size(); ++i) {
      if (input ? devices_[i].input : devices_[i].output) return static_cast<PmDeviceID>(i);
    }
    return pmNoDevice;
  }

  PmError Open(PortMidiStream** stream, PmDeviceID id, bool input) {
    if (startsPortTime_ && !Pt_Started()) Pt_Start(1, nullptr, nullptr);
    const std::lock_guard<std::mutex> lock(mutex_);
    *stream = nullptr;
    if (id < 0 || id >= static_cast<int>(devices_.size())) return pmInvalidDeviceId;
    const SystemDevice& device = devices_[static_cast<std::size_t>(id)];
    if (!(input ? device.input : device.output)) return pmInvalidDeviceId;
    const bool present = std::any_of(system_.begin(), system_.end(),
                                     [&](const SystemDevice& d) { return d.name == device.name; });
    if (!present) return pmHostError;
    const bool busy = std::any_of(streams_.begin(), streams_.end(), [&](const Stream& s) {
      return s.open && s.device == device.name && s.input == input;
    });
    if (busy) return pmInvalidDeviceId;
    Stream opened{};
    opened.device = device.name;
    opened.input = input;
    streams_.push_back(std::move(opened));
    *stream = &streams_.back();
    return pmNoError;
  }

  Stream* Find(PortMidiStream* stream) {
    for (Stream& s : streams_) {
      if (&s == stream) return &s;
    }
    return nullptr;
  }
  Stream* OpenInputOf(const std::string& device) {
    for (Stream& s : streams_) {
      if (s.open && s.input && s.device == device) return &s;
    }
    return nullptr;
  }

  // What PortMidi drops on reading: channel messages of channels outside the mask, and the system
  // messages whose filter bit is set (real-time by their low nibble, the common ones by theirs).
  static bool Filtered(const Stream& s, PmMessage message) {
    const auto status = static_cast<std::uint32_t>(message) & 0xFF;
    if (status < 0x80 || status == 0xF0) return false;  // SysEx words
    if (status < 0xF0) return (s.channelMask & (1 << (status & 0x0F))) == 0;
    return (s.filters & (1 << (status & 0x0F))) != 0;
  }

  mutable std::mutex mutex_;
  std::vector<SystemDevice> system_;
  std::vector<SystemDevice> devices_;
  std::vector<PmDeviceInfo> infos_;
  std::list<Stream> streams_;
  std::vector<WrittenMessage> written_;
  PmDeviceID defaultInput_ = pmNoDevice;
  PmDeviceID defaultOutput_ = pmNoDevice;
  bool defaultsSet_ = false;
  std::atomic<bool> writesFail_{false};
  std::atomic<bool> startsPortTime_{false};
  std::atomic<int> initializations_{0};
  std::atomic<int> terminations_{0};
  std::atomic<int> deadStreamUses_{0};
  std::atomic<PmTimestamp> time_{0};
  std::atomic<bool> realClock_{false};
  std::chrono::steady_clock::time_point realStart_{};
};

// Installs a test backend for the scope; PortMidi again afterwards. Make it before any MIDI object
// and let it go after them.
class ScopedMidiTestBackend {
 public:
  ScopedMidiTestBackend() : backend_(new MidiTestBackend) {
    AMidiSystem::SetBackendForTesting(std::unique_ptr<AMidiBackend>(backend_));
  }
  ~ScopedMidiTestBackend() { AMidiSystem::SetBackendForTesting(nullptr); }
  ScopedMidiTestBackend(const ScopedMidiTestBackend&) = delete;
  ScopedMidiTestBackend& operator=(const ScopedMidiTestBackend&) = delete;

  MidiTestBackend* operator->() const { return backend_; }
  MidiTestBackend& operator*() const { return *backend_; }

 private:
  MidiTestBackend* backend_;
};

}  // namespace TestSupport
