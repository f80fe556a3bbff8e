// MIDI in: up to four PortMidi input streams, polled every millisecond on the timer thread, turned
// into firmware events and handed to the MIDI consumers (the clock follower, controller mode).
//
// Design note
// - One object for the process (Instance), created and deleted by the firmware; the system
//   settings open and close its device. Creating it initialises PortMidi (which starts the device
//   watcher); deleting it stops the watcher and terminates PortMidi.
// - Each poll reads every open stream (at most 12 events each), collects SysEx per stream (MMC
//   commands become transport events), sorts the other events by time (messages of the same time
//   keep their order), hands each raw event to
//   the consumers and converts channel messages: notes (transposed by the settings' root note),
//   pressure, controllers, programs and pitch bend. Notes are offered at once on the timer thread
//   and queued as a copy with a payload of its own; pitch bend is only offered; the controllers
//   of controller mode (1, 6, 38, 98) are queued and the other controllers dropped; the rest is
//   queued. A real-time offer nobody took has its payload freed here.
// - Real time: the poll runs on the 1 ms timer thread and neither allocates nor waits: payloads
//   come from the payload pool, the buffers and the pending list are reserved, SysEx storage is
//   bounded, and the poll only tries the MIDI system and its stream lock (a device change or an
//   open under way makes it skip one millisecond). It never prints: its texts (buffer overflow,
//   device gone, SysEx abort or too long, a PortMidi read error) go to the deferred log, which the
//   device watcher's thread writes out. A read error is reported once per opening and the poll
//   goes on.
// - Threads: opening, closing and the channel come from the firmware and GUI threads and the
//   device watcher's thread, in shared access to the MIDI system and under the stream lock. The
//   consumers are called under the consumer lock, so that none is called once RemoveConsumer
//   for it has returned.
#pragma once

#include <portmidi.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "core/AFirmwareEvent.h"
#include "core/AMidiBackend.h"
#include "core/ANotificationCenter.h"
#include "core/APortTimeService.h"
#include "core/ARingQueue.h"
#include "core/ASysExAssembler.h"
#include "firmware/AMidiInputConsumer.h"

// The payload of the MIDI events 10-16: the message's own status byte (a note on of velocity 0
// that became a note off keeps 0x9n), its two data bytes (for notes the transposed note), 0 and
// the channel 0..15.
struct AMidiPayload {
  std::uint32_t status = 0;
  std::uint32_t data1 = 0;
  std::uint32_t data2 = 0;
  std::uint32_t reserved = 0;
  std::uint32_t channel = 0;
};

class AMidiInput : public AListener, public APortTimeClient {
 public:
  static constexpr int kSlotCount = 4;
  static constexpr int kReadBufferSize = 12;
  static constexpr std::int32_t kStreamBufferSize = 512;
  // The most readings of the ports one poll makes: enough to empty a full stream buffer, so that a
  // burst is taken in the tick it arrives in, while a device that never falls silent cannot keep
  // the poll, and the access to PortMidi that a device change waits for, going for ever.
  static constexpr int kMaxReadsPerPoll = (kStreamBufferSize + kReadBufferSize - 1) / kReadBufferSize;
  static constexpr int kPollPeriodMs = 1;
  static constexpr std::int32_t kFilters = PM_FILT_ACTIVE | PM_FILT_TICK | PM_FILT_MTC;
  static constexpr const char* kOverflowText = "Midi Input: MIDI buffer overflow.";
  static constexpr const char* kUnavailableText = "Midi Input: Device Unavailable.";
  static constexpr const char* kSysExAbortText =
      "Aborting incomplete MIDI SysEx message due to receiving the start of a new one.";
  static constexpr const char* kSysExTooLongText = "Dropping a MIDI SysEx message longer than 65536 bytes.";
  static constexpr const char* kSetupChangedText = "The midi setup has changed";

  AMidiInput();
  ~AMidiInput() override;
  AMidiInput(const AMidiInput&) = delete;
  AMidiInput& operator=(const AMidiInput&) = delete;

  // The process's MIDI input; null before start-up and after shut-down.
  static AMidiInput* Instance();
  // Holds the input (null for none) and deletes the one held before.
  static void SetInstance(std::unique_ptr<AMidiInput> input);

  // OpenDeviceByName(-1, name).
  int OpenDevice(const char* name);
  // "none": nothing, 1. "default": the default input (-1 when the system has none). Otherwise the
  // first input device of exactly that name; none prints a warning and gives the slot argument.
  // The slot used, or a negative number when nothing was opened.
  int OpenDeviceByName(int slot, const char* name);
  // Opens the device in the slot (-1: where it is open already, else the first free one); what
  // was open there closes first. The slot, or -1.
  int OpenPort(int slot, PmDeviceID id);
  void ClosePort(int slot);
  void CloseAll();
  // 0 receives every channel, 1..16 one; applied to the open streams at once.
  void SetChannel(int channel);
  int GetChannel() const { return channel_; }
  int GetOpenCount() const { return openCount_; }
  // The device open in the slot; pmNoDevice when the slot is closed.
  PmDeviceID GetSlotDevice(int slot) const;
  // PortMidi's channel mask for a channel setting: all 16 for 0, else the one channel's bit.
  static int ChannelMask(int channel);

  void RefreshDeviceList();
  // Refreshes and copies the input devices (the settings window lists them).
  void GetInputDevices(std::vector<AMidiDeviceInfo>& out);

  // Consumers are called in the order they were added; null is ignored.
  void AddConsumer(AMidiInputConsumer* consumer);
  void RemoveConsumer(AMidiInputConsumer* consumer);
  std::size_t GetConsumerCount();

  // Message 2007 (tempo): the engine takes the tempo.
  void HandleMessage(const ANotification& notification) override;
  // The poll: converts what the streams delivered and hands every event on.
  void OnTimer(double timeStampMs) override;
  // The next converted event (its payload is the caller's); false when there is none.
  bool GetNextEvent(AFirmwareEvent& out);

  // The device watcher's handler: closes the MIDI ports, initialises PortMidi again, reopens the
  // devices the settings name and announces 2501.
  static void OnMidiSetupChanged(int code);

 private:
  struct Slot {
    PmDeviceID deviceId = pmNoDevice;
    PortMidiStream* stream = nullptr;
    ASysExAssembler assembler;
    std::array<PmEvent, kReadBufferSize> buffer{};
    int count = 0;
    bool unavailableReported = false;
  };

  // An open that replaces a stream keeps the input among the timer's clients.
  void ClosePortLocked(int slot, bool leaveTimerWhenIdle = true);
  void LeaveTimerIfIdle();
  // GetNextEvent that reads the ports only while readsLeft is above 0, counting each reading.
  bool TakeNextEvent(AFirmwareEvent& out, int& readsLeft);
  bool ReadPorts();
  void SeparateSysEx();
  void SortMergedByTime();
  void Convert(const PmEvent& event, int transposition);
  void Route(const AFirmwareEvent& event);
  void ClearPending();
  void CallConsumers(const PmEvent& event);

  mutable std::recursive_mutex streamLock_;
  std::array<Slot, kSlotCount> slots_;
  std::atomic<int> openCount_{0};
  std::atomic<int> channel_{0};
  std::vector<AMidiDeviceInfo> available_;
  std::array<PmEvent, kSlotCount * kReadBufferSize> merged_{};
  int mergedCount_ = 0;
  // Timer thread only (GetNextEvent): converted events not yet handed out.
  ARingQueue<AFirmwareEvent> pending_{2 * kSlotCount * kReadBufferSize};
  std::atomic<bool> readErrorReported_{false};

  std::recursive_mutex consumerLock_;
  std::vector<AMidiInputConsumer*> consumers_;
};
