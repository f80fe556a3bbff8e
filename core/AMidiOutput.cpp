// MIDI out: ports, sounding notes, the schedule and its flush.
#include "core/AMidiOutput.h"

#include <algorithm>
#include <string>

#include "core/ALog.h"
#include "core/AMidiSystem.h"
#include "core/AServiceHolder.h"

namespace {

constinit AServiceHolder<AMidiOutput> sInstance;

constexpr std::uint32_t kNoteOff = 0x80;
constexpr std::uint32_t kNoteOn = 0x90;
constexpr std::uint32_t kControlChange = 0xB0;
constexpr int kAllNotesOffController = 123;
constexpr int kChannelCount = 16;
constexpr int kNoteCount = 128;
constexpr const char* kNoDevice = "none";
constexpr const char* kDefaultDevice = "default";

// Bit index note * 16 + channel over 128 * 16 = 2048 bits; note 60 on channel 2 gives bit 962,
// that is bit 2 of word 15.
int NoteBit(int note, int channel) { return note * kChannelCount + channel; }

// The channel is ORed into the status byte: one outside 0..15 would turn a note into another
// message (16 makes a note-on polyphonic aftertouch, -1 a system reset). Such a note is not sent.
bool ValidChannel(int channel) { return channel >= 0 && channel < kChannelCount; }

bool ValidPort(int port) { return port >= 0 && port < AMidiOutput::kPortCount; }

}  // namespace

// With this capacity reserved, Schedule does not reallocate until kScheduleCapacity messages are
// pending.
AMidiOutput::AMidiOutput() { schedule_.reserve(kScheduleCapacity); }

// Closing each port first sends note-offs for its sounding notes.
AMidiOutput::~AMidiOutput() { CloseAll(); }

AMidiOutput* AMidiOutput::Instance() { return sInstance.Get(); }

void AMidiOutput::SetInstance(std::unique_ptr<AMidiOutput> output) { sInstance.Store(std::move(output)); }

PmTimestamp AMidiOutput::Now() { return AMidiSystem::Time(); }

int AMidiOutput::OpenDevice(const char* name) { return OpenDeviceByName(-1, name); }

// Returns 1 for "none", the slot opened, -1 when nothing could open, or the slot unchanged when
// the named device is absent; a null name is taken as empty.
int AMidiOutput::OpenDeviceByName(int slot, const char* name) {
  const std::string wanted = name != nullptr ? name : "";
  if (wanted == kNoDevice) return 1;
  // The MIDI system lock is held from the lookup to the open, so the device list cannot change in
  // between.
  const AMidiSystem::Access access;
  if (wanted == kDefaultDevice) {
    const PmDeviceID id = AMidiSystem::Backend().GetDefaultOutputDeviceID();
    // Without a default device nothing opens, and the caller must hear of it.
    if (id == pmNoDevice) return -1;
    // The default device always goes to the first free slot, whatever slot was asked for.
    return OpenPort(-1, id);
  }
  const PmDeviceID id = AMidiSystem::FindDevice(wanted, false);
  if (id != pmNoDevice) return OpenPort(slot, id);
  ALog::Out("Warning: midi output device \"" + wanted + "\" unavailable.");
  // An absent device only warns; called through OpenDevice the caller therefore gets -1.
  return slot;
}

int AMidiOutput::OpenPort(int slot, PmDeviceID id) {
  const AMidiSystem::Access access;
  const std::lock_guard<std::recursive_mutex> lock(lock_);
  // Slot -1 picks the first port without a stream: with ports 0 and 1 open it becomes 2.
  if (slot == -1) {
    const auto free =
        std::find_if(ports_.begin(), ports_.end(), [](const Port& p) { return p.stream == nullptr; });
    if (free == ports_.end()) return -1;
    slot = static_cast<int>(free - ports_.begin());
  }
  if (!ValidPort(slot)) return -1;
  // No device: the slot is reported as it is, with its current stream left open.
  if (id == pmNoDevice) return slot;
  // The old stream is closed first, after note-offs for its sounding notes; if the new open fails,
  // the slot stays closed.
  ClosePortLocked(slot);
  PortMidiStream* stream = nullptr;
  if (AMidiSystem::Backend().OpenOutput(&stream, id, kBufferSize, kLatencyMs) != pmNoError ||
      stream == nullptr)
    return -1;
  ports_[slot].stream = stream;
  // Mode 1 marks a port as writable; SendShortLocked sends nothing to a port in any other mode.
  ports_[slot].mode = 1;
  return slot;
}

void AMidiOutput::ClosePortLocked(int port) {
  Port& p = ports_[port];
  if (p.stream == nullptr) return;
  // Note-offs go out while the stream can still be written, before it is closed.
  ReleaseSoundingNotesLocked(port);
  AMidiSystem::Backend().Close(p.stream);
  p.stream = nullptr;
  p.mode = 0;
  p.sounding = {};
}

void AMidiOutput::CloseAll() {
  const AMidiSystem::Access access;
  const std::lock_guard<std::recursive_mutex> lock(lock_);
  for (int port = 0; port < kPortCount; ++port) ClosePortLocked(port);
}

bool AMidiOutput::IsPortOpen(int port) const {
  const std::lock_guard<std::recursive_mutex> lock(lock_);
  return ValidPort(port) && ports_[port].stream != nullptr;
}

bool AMidiOutput::SendShortLocked(int port, int status, int data1, int data2, PmTimestamp timeStamp) {
  if (!ValidPort(port)) return false;
  Port& p = ports_[port];
  if (p.stream == nullptr || p.mode != 1) return false;
  // Only the low eight bits of the status are kept.
  const auto s = static_cast<std::uint32_t>(status) & 0xFF;
  // Data bytes have seven bits: with the eighth set a receiver would take one for a status byte.
  const auto d1 = static_cast<std::uint32_t>(data1) & 0x7F;
  const auto d2 = static_cast<std::uint32_t>(data2) & 0x7F;
  // PortMidi's short message packs the status into the low byte, then data1, then data2: note-on
  // channel 0, note 60, velocity 100 becomes 0x643C90.
  if (AMidiSystem::Backend().WriteShort(p.stream, timeStamp,
                                        static_cast<PmMessage>(s | d1 << 8 | d2 << 16)) != pmNoError)
    return false;
  // Notes are tracked only after a successful write; any note-on sets the bit, whatever its
  // velocity, and only note-on and note-off change it.
  const std::uint32_t kind = s & 0xF0;
  if ((kind == kNoteOn || kind == kNoteOff) && d1 < kNoteCount) {
    const int bit = NoteBit(static_cast<int>(d1), static_cast<int>(s & 0x0F));
    const std::uint64_t mask = std::uint64_t{1} << (bit % 64);
    if (kind == kNoteOn) {
      p.sounding[bit / 64] |= mask;
    } else {
      p.sounding[bit / 64] &= ~mask;
    }
  }
  return true;
}

bool AMidiOutput::SendShort(int port, int status, int data1, int data2, PmTimestamp timeStamp) {
  const AMidiSystem::Access access;
  const std::lock_guard<std::recursive_mutex> lock(lock_);
  return SendShortLocked(port, status, data1, data2, timeStamp);
}

// Only open ports are written to, and a failed write on one port does not stop the others.
void AMidiOutput::SendToAllLocked(int status, int data1, int data2, PmTimestamp timeStamp) {
  for (int port = 0; port < kPortCount; ++port) {
    if (ports_[port].stream != nullptr) SendShortLocked(port, status, data1, data2, timeStamp);
  }
}

void AMidiOutput::SendToAll(int status, int data1, int data2, PmTimestamp timeStamp) {
  const AMidiSystem::Access access;
  const std::lock_guard<std::recursive_mutex> lock(lock_);
  SendToAllLocked(status, data1, data2, timeStamp);
}

// Returns false without sending when either lock is busy, so the caller never waits.
bool AMidiOutput::TrySendToAll(int status, int data1, int data2, PmTimestamp timeStamp) {
  const AMidiSystem::Access access(AMidiSystem::Access::kTry);
  if (!access.Granted()) return false;
  const std::unique_lock<std::recursive_mutex> lock(lock_, std::try_to_lock);
  if (!lock.owns_lock()) return false;
  SendToAllLocked(status, data1, data2, timeStamp);
  return true;
}

// Gives up only when the MIDI system lock is busy; it waits for this output's own lock.
bool AMidiOutput::SendToAllUnlessDevicesChange(int status, int data1, int data2, PmTimestamp timeStamp) {
  const AMidiSystem::Access access(AMidiSystem::Access::kTry);
  if (!access.Granted()) return false;
  const std::lock_guard<std::recursive_mutex> lock(lock_);
  SendToAllLocked(status, data1, data2, timeStamp);
  return true;
}

void AMidiOutput::NoteOn(int note, int velocity, int channel, PmTimestamp timeStamp) {
  // A channel outside 0..15 is dropped without a word.
  if (!ValidChannel(channel)) return;
  SendToAll(static_cast<int>(kNoteOn) | channel, note, velocity, timeStamp);
}

void AMidiOutput::NoteOff(int note, int channel, PmTimestamp timeStamp) {
  if (!ValidChannel(channel)) return;
  SendToAll(static_cast<int>(kNoteOff) | channel, note, 0, timeStamp);
}

void AMidiOutput::AllNotesOff() {
  const AMidiSystem::Access access;
  const std::lock_guard<std::recursive_mutex> lock(lock_);
  {
    // Locks are always taken in this order: the system lock, lock_, then scheduleLock_. Clearing
    // the schedule keeps a later flush from sounding notes again.
    const std::lock_guard<std::mutex> scheduleLock(scheduleLock_);
    schedule_.clear();
  }
  const PmTimestamp now = Now();
  // Controller 123 goes out on all 16 channels of every open port; the sounding bits stay as they
  // are, since only note-ons and note-offs change them.
  for (int channel = 0; channel < kChannelCount; ++channel)
    SendToAllLocked(static_cast<int>(kControlChange) | channel, kAllNotesOffController, 0, now);
}

void AMidiOutput::ReleaseSoundingNotesLocked(int port) {
  if (!ValidPort(port)) return;
  // A copy is walked because SendShortLocked clears bits of the original while the loop runs.
  const SoundingNotes sounding = ports_[port].sounding;
  const PmTimestamp now = Now();
  for (int bit = 0; bit < kNoteCount * kChannelCount; ++bit) {
    if ((sounding[bit / 64] & (std::uint64_t{1} << (bit % 64))) == 0) continue;
    // Channel and note are decoded from the bit: bit 962 gives channel 2, note 60.
    SendShortLocked(port, static_cast<int>(kNoteOff) | bit % kChannelCount, bit / kChannelCount, 0, now);
  }
  // Cleared even when a note-off could not be written.
  ports_[port].sounding = {};
}

void AMidiOutput::ReleaseSoundingNotes(int port) {
  const AMidiSystem::Access access;
  const std::lock_guard<std::recursive_mutex> lock(lock_);
  ReleaseSoundingNotesLocked(port);
}

void AMidiOutput::ReleaseAllSoundingNotes() {
  const AMidiSystem::Access access;
  const std::lock_guard<std::recursive_mutex> lock(lock_);
  for (int port = 0; port < kPortCount; ++port) ReleaseSoundingNotesLocked(port);
}

bool AMidiOutput::IsSounding(int port, int note, int channel) const {
  // Out-of-range arguments are rejected before the lock is taken.
  if (!ValidPort(port) || note < 0 || note >= kNoteCount || channel < 0 || channel >= kChannelCount)
    return false;
  const std::lock_guard<std::recursive_mutex> lock(lock_);
  const int bit = NoteBit(note, channel);
  return (ports_[port].sounding[bit / 64] & (std::uint64_t{1} << (bit % 64))) != 0;
}

void AMidiOutput::Schedule(std::uint32_t status, int note, int velocity, PmTimestamp time) {
  const std::lock_guard<std::mutex> lock(scheduleLock_);
  // Only scheduleLock_ is taken here, so scheduling never waits for the device locks; the sequence
  // number records the order of scheduling.
  schedule_.push_back({status, static_cast<std::uint32_t>(note), static_cast<std::uint32_t>(velocity), time,
                       nextSequence_++});
}

void AMidiOutput::ScheduleNoteOn(int note, int velocity, int channel, PmTimestamp time) {
  if (!ValidChannel(channel)) return;
  Schedule(kNoteOn | static_cast<std::uint32_t>(channel), note, velocity, time);
}

void AMidiOutput::ScheduleNoteOff(int note, int velocity, int channel, PmTimestamp time) {
  if (!ValidChannel(channel)) return;
  Schedule(kNoteOff | static_cast<std::uint32_t>(channel), note, velocity, time);
}

void AMidiOutput::FlushScheduled(int lookAheadMs) {
  // When either lock is busy nothing is sent and the messages wait for the next call.
  const AMidiSystem::Access access(AMidiSystem::Access::kTry);
  if (!access.Granted()) return;
  const std::unique_lock<std::recursive_mutex> lock(lock_, std::try_to_lock);
  if (!lock.owns_lock()) return;
  const std::lock_guard<std::mutex> scheduleLock(scheduleLock_);
  // std::sort is not stable, so the sequence number decides between equal times and such messages
  // keep the order they were scheduled in.
  std::sort(schedule_.begin(), schedule_.end(),
            [](const AMidiScheduledMessage& a, const AMidiScheduledMessage& b) {
              return a.time != b.time ? a.time < b.time : a.sequence < b.sequence;
            });
  // With now 1000 and a look-ahead of 20, messages timed before 1020 go out with their own time
  // stamps; one at 1020 waits.
  const PmTimestamp limit = Now() + lookAheadMs;
  const auto due = std::find_if(schedule_.begin(), schedule_.end(),
                                [&](const AMidiScheduledMessage& m) { return m.time >= limit; });
  for (auto it = schedule_.begin(); it != due; ++it)
    SendToAllLocked(static_cast<int>(it->status), static_cast<int>(it->data1), static_cast<int>(it->data2),
                    it->time);
  // Sent messages are removed even when a write failed.
  schedule_.erase(schedule_.begin(), due);
}

std::size_t AMidiOutput::GetScheduledCount() const {
  const std::lock_guard<std::mutex> lock(scheduleLock_);
  return schedule_.size();
}

// Expects the system lock and lock_ to be held.
void AMidiOutput::RefreshDeviceListLocked() { available_ = AMidiSystem::ListDevices(false); }

void AMidiOutput::RefreshDeviceList() {
  const AMidiSystem::Access access;
  const std::lock_guard<std::recursive_mutex> lock(lock_);
  RefreshDeviceListLocked();
}

void AMidiOutput::GetOutputDevices(std::vector<AMidiDeviceInfo>& out) {
  const AMidiSystem::Access access;
  const std::lock_guard<std::recursive_mutex> lock(lock_);
  // The list is read from PortMidi again on every call.
  RefreshDeviceListLocked();
  out = available_;
}
