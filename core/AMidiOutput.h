// MIDI out: up to four PortMidi output ports at once, the notes each still sounds, and a schedule
// of time-stamped note messages that the pattern transport fills and flushes ahead of time.
//
// Design note
// - One object for the process (Instance), created and deleted by the firmware; the system
//   settings open and close its device, the MIDI input reopens it when the devices change.
// - Per port it remembers the notes it started and has not ended (note and channel), so that a
//   port that closes first ends them: no note hangs on the receiver. The set is a fixed bit field,
//   in (note, channel) order, so sending never allocates.
// - Time stamps are PortTime milliseconds (Now). Ports open with a latency of 1 ms: PortMidi
//   delivers a message at its time stamp plus 1 ms, one stamped 0 or in the past at once.
// - Threads: the firmware thread (notes, all notes off, opening and closing), the audio thread
//   (the pattern transport's schedule and flush), the MIDI clock master thread, the timer thread
//   (the Continue sender) and the device watcher's thread (closing and reopening). Every
//   operation holds the output lock (recursive: operations call one another) inside shared access
//   to the MIDI system, never while waiting for anything else. The real-time callers never wait:
//   FlushScheduled and TrySendToAll give up while the lock or the MIDI system is busy (a flush
//   keeps its messages for the next one). The schedule has a lock of its own, taken inside the
//   output lock, so that scheduling never waits for a write.
// - Messages scheduled for the same time are sent in the order they were scheduled (a note's end
//   before the next start of the same note).
#pragma once

#include <portmidi.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "core/AMidiBackend.h"

struct AMidiScheduledMessage {
  std::uint32_t status = 0;
  std::uint32_t data1 = 0;
  std::uint32_t data2 = 0;
  std::int32_t time = 0;       // PortTime milliseconds
  std::uint64_t sequence = 0;  // the order of scheduling, for messages of the same time
};

class AMidiOutput {
 public:
  static constexpr int kPortCount = 4;
  static constexpr std::int32_t kBufferSize = 3072;
  static constexpr std::int32_t kLatencyMs = 1;
  // The schedule's reserved room; a longer schedule grows (off the audio thread's usual path).
  static constexpr std::size_t kScheduleCapacity = 4096;

  AMidiOutput();
  // Closes every port (ending its sounding notes).
  ~AMidiOutput();
  AMidiOutput(const AMidiOutput&) = delete;
  AMidiOutput& operator=(const AMidiOutput&) = delete;

  // The process's MIDI output; null before start-up and after shut-down.
  static AMidiOutput* Instance();
  // Holds the output (null for none) and deletes the one held before.
  static void SetInstance(std::unique_ptr<AMidiOutput> output);
  // PortTime's clock: the time base of every time stamp here.
  static PmTimestamp Now();

  // OpenDeviceByName(-1, name).
  int OpenDevice(const char* name);
  // "none": nothing, 1. "default": the default output (-1 when the system has none). Otherwise
  // the first output device of exactly that name; none prints a warning and gives the slot
  // argument. The slot used, or a negative number when nothing was opened.
  int OpenDeviceByName(int slot, const char* name);
  // Opens the device in the slot (-1: the first free one); a port that was open ends its notes
  // and closes first. PortMidi's no-device id opens nothing and gives the slot. The slot, or -1.
  int OpenPort(int slot, PmDeviceID id);
  void CloseAll();
  bool IsPortOpen(int port) const;

  // Writes one short message on an open port (each data byte cut to seven bits); a note on or off
  // updates the port's sounding notes when the write succeeded. False when the port is not open or
  // the write failed.
  bool SendShort(int port, int status, int data1, int data2, PmTimestamp timeStamp);
  void SendToAll(int status, int data1, int data2, PmTimestamp timeStamp);
  // SendToAll for real-time threads: false, and nothing sent, when the output or the MIDI system
  // is busy.
  bool TrySendToAll(int status, int data1, int data2, PmTimestamp timeStamp);
  // SendToAll for the clock master's thread: waits for the output, but gives up (false) while the
  // MIDI devices change.
  bool SendToAllUnlessDevicesChange(int status, int data1, int data2, PmTimestamp timeStamp);
  void NoteOn(int note, int velocity, int channel, PmTimestamp timeStamp);
  void NoteOff(int note, int channel, PmTimestamp timeStamp);
  // Drops the schedule, then controller 123 (all notes off) on all 16 channels of every port.
  void AllNotesOff();
  // Ends every note the port still sounds.
  void ReleaseSoundingNotes(int port);
  void ReleaseAllSoundingNotes();
  bool IsSounding(int port, int note, int channel) const;

  void ScheduleNoteOn(int note, int velocity, int channel, PmTimestamp time);
  void ScheduleNoteOff(int note, int velocity, int channel, PmTimestamp time);
  // Sends, in time order, every scheduled message due before Now + look-ahead, stamped with its
  // own time, and keeps the later ones. Audio thread: while the output or the MIDI system is busy
  // nothing is sent and everything is kept for the next flush.
  void FlushScheduled(int lookAheadMs);
  std::size_t GetScheduledCount() const;

  void RefreshDeviceList();
  // Refreshes and copies the output devices (the settings window lists them).
  void GetOutputDevices(std::vector<AMidiDeviceInfo>& out);

 private:
  // One bit per (note, channel), in that order.
  using SoundingNotes = std::array<std::uint64_t, 128 * 16 / 64>;

  struct Port {
    PortMidiStream* stream = nullptr;
    int mode = 0;  // 0 closed, 1 open for sending
    SoundingNotes sounding{};
  };

  bool SendShortLocked(int port, int status, int data1, int data2, PmTimestamp timeStamp);
  void SendToAllLocked(int status, int data1, int data2, PmTimestamp timeStamp);
  void ReleaseSoundingNotesLocked(int port);
  void ClosePortLocked(int port);
  void Schedule(std::uint32_t status, int note, int velocity, PmTimestamp time);
  void RefreshDeviceListLocked();

  mutable std::recursive_mutex lock_;
  std::array<Port, kPortCount> ports_;
  std::vector<AMidiDeviceInfo> available_;

  mutable std::mutex scheduleLock_;
  std::vector<AMidiScheduledMessage> schedule_;
  std::uint64_t nextSequence_ = 0;
};
