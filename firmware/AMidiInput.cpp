// MIDI in: streams, the poll, SysEx, conversion into firmware events, and the device change.
#include "firmware/AMidiInput.h"

#include <algorithm>
#include <string>

#include "core/ADeferredLog.h"
#include "core/ALog.h"
#include "core/AMessage.h"
#include "core/AMessageId.h"
#include "core/AMidiDeviceWatcher.h"
#include "core/AMidiOutput.h"
#include "core/AMidiSystem.h"
#include "core/AServiceHolder.h"
#include "core/ATamboroException.h"
#include "firmware/AControllerModeMidiConsumer.h"
#include "firmware/AFirmware.h"
#include "firmware/ASystemSettings.h"

namespace {

// Holds the process's input; Instance and SetInstance read and replace it.
constinit AServiceHolder<AMidiInput> sInstance;

constexpr const char* kNoDevice = "none";
constexpr const char* kDefaultDevice = "default";
constexpr float kStartTempo = 120.0f;
// One bit per MIDI channel, all sixteen set.
constexpr int kAllChannels = 0xFFFF;
constexpr std::uint32_t kSysExStart = 0xF0;
constexpr std::uint32_t kFirstRealTime = 0xF8;
constexpr std::uint32_t kFirstChannelStatus = 0x80;
constexpr int kAllNotesOff = 123;
constexpr int kResetAllControllers = 121;

// The status is the low byte of the packed message, data1 the next byte and data2 the third:
// message 0x407F90 gives 0x90, 0x7F and 0x40.
std::uint32_t StatusOf(const PmEvent& e) { return static_cast<std::uint32_t>(e.message) & 0xFF; }
std::uint32_t Data1Of(const PmEvent& e) { return (static_cast<std::uint32_t>(e.message) >> 8) & 0xFF; }
std::uint32_t Data2Of(const PmEvent& e) { return (static_cast<std::uint32_t>(e.message) >> 16) & 0xFF; }

const AFirmwareLinks& Links() { return AFirmware::Instance().Links(); }

// Does nothing when the firmware has not linked the engine call; the same holds for the reset
// below.
void StopEngineNotes() {
  if (Links().stopAllNotes) Links().stopAllNotes();
}

void ResetEngineControls() {
  if (Links().resetControlValues) Links().resetControlValues();
}

}  // namespace

// RemoveConsumer waits for the consumer lock, so a consumer is never called after its destructor
// has passed this line.
AMidiInputConsumer::~AMidiInputConsumer() {
  if (AMidiInput* input = AMidiInput::Instance()) input->RemoveConsumer(this);
}

AMidiInput::AMidiInput() {
  // PortMidi is initialised before the device-change callback is set and the devices are listed,
  // since both use it.
  AMidiSystem::Initialize();
  AMidiDeviceWatch::SetDeviceChangeCallback(&AMidiInput::OnMidiSetupChanged);
  RefreshDeviceList();
  if (Links().setBpm) Links().setBpm(kStartTempo);
  ANotificationCenter::AddListener(kMessageTempo, this);
}

AMidiInput::~AMidiInput() {
  // Stops tempo notices first, so none reaches a half-destroyed input.
  ANotificationCenter::RemoveListenerEverywhere(this);
  // No poll may be under way while the streams go. A device change finds another input (or none)
  // as the process's, never this one.
  if (APortTimeService* timer = APortTimeService::Instance()) timer->RemoveClient(this);
  {
    const AMidiSystem::ExclusiveAccess exclusive;
    // Exclusive access waits until every shared holder of the MIDI system has left before the
    // streams close.
    CloseAll();
  }
  AMidiSystem::Terminate();
  // Writes out whatever the last polls posted to the deferred log.
  ADeferredLog::Flush();
}

AMidiInput* AMidiInput::Instance() { return sInstance.Get(); }

void AMidiInput::SetInstance(std::unique_ptr<AMidiInput> input) { sInstance.Store(std::move(input)); }

int AMidiInput::ChannelMask(int channel) {
  // A channel outside 1..16 would shift out of the mask: it receives every channel.
  return channel >= 1 && channel <= 16 ? Pm_Channel(channel - 1) : kAllChannels;
}

// ---------------------------------------------------------------------------------------------------
// Opening and closing

int AMidiInput::OpenDevice(const char* name) { return OpenDeviceByName(-1, name); }

int AMidiInput::OpenDeviceByName(int slot, const char* name) {
  const std::string wanted = name != nullptr ? name : "";
  // Returns 1 even though nothing is opened, so callers do not treat "none" as a failure.
  if (wanted == kNoDevice) return 1;
  const AMidiSystem::Access access;
  if (wanted == kDefaultDevice) {
    const PmDeviceID id = AMidiSystem::Backend().GetDefaultInputDeviceID();
    // Without a default device nothing opens, and the caller must hear of it.
    if (id == pmNoDevice) return -1;
    // The default device always goes to the first suitable slot, whatever slot was asked for.
    return OpenPort(-1, id);
  }
  const PmDeviceID id = AMidiSystem::FindDevice(wanted, true);
  if (id != pmNoDevice) return OpenPort(slot, id);
  ALog::Out("Warning: selected midi input device \"" + wanted + "\" unavailable.");
  // An unknown name gives back the slot argument, which is -1 when the caller asked for any slot.
  return slot;
}

int AMidiInput::OpenPort(int slot, PmDeviceID id) {
  const AMidiSystem::Access access;
  const std::lock_guard<std::recursive_mutex> lock(streamLock_);
  // The input joins the timer before any stream is open; every failure path below calls
  // LeaveTimerIfIdle, so it stays a client only while a stream is open.
  if (APortTimeService* timer = APortTimeService::Instance()) {
    try {
      timer->AddClient(this, kPollPeriodMs);
    } catch (const std::exception& e) {
      ALog::Err(e.what());
      return -1;
    }
  }
  int chosen = slot;
  // A device already open in some slot is closed first, so one device never feeds two slots. The
  // timer is kept because an open follows. Example: device open in slot 2, OpenPort(-1, id)
  // reopens it in slot 2; OpenPort(0, id) moves it to slot 0.
  const auto openHere = std::find_if(slots_.begin(), slots_.end(),
                                     [&](const Slot& s) { return s.stream != nullptr && s.deviceId == id; });
  if (openHere != slots_.end()) {
    const int k = static_cast<int>(openHere - slots_.begin());
    ClosePortLocked(k, false);
    if (slot == -1) chosen = k;
  }
  // With no slot asked for and every slot taken, chosen stays -1 and the open fails below.
  if (chosen == -1 && openCount_ < kSlotCount) {
    const auto free =
        std::find_if(slots_.begin(), slots_.end(), [](const Slot& s) { return s.stream == nullptr; });
    if (free != slots_.end()) chosen = static_cast<int>(free - slots_.begin());
  }
  if (chosen < 0 || chosen >= kSlotCount) {
    LeaveTimerIfIdle();
    return -1;
  }
  // Whatever occupied the chosen slot is closed, again without leaving the timer.
  ClosePortLocked(chosen, false);
  AMidiBackend& backend = AMidiSystem::Backend();
  const PmDeviceInfo* info = backend.GetDeviceInfo(id);
  ALog::Out("Opening MIDI input stream " + std::to_string(chosen) + " from " +
            (info != nullptr && info->name != nullptr ? info->name : "") + " deviceId " + std::to_string(id));
  PortMidiStream* stream = nullptr;
  if (backend.OpenInput(&stream, id, kStreamBufferSize) != pmNoError || stream == nullptr) {
    LeaveTimerIfIdle();
    return -1;
  }
  // Counted only after PortMidi has opened the stream, so openCount_ matches the non-null streams.
  ++openCount_;
  backend.SetChannelMask(stream, ChannelMask(channel_));
  // The filters drop active sensing, MIDI clock and MTC quarter frames before they reach the poll.
  backend.SetFilter(stream, kFilters);
  Slot& s = slots_[chosen];
  s.stream = stream;
  s.deviceId = id;
  s.count = 0;
  // A fresh opening may report an unavailable device and a read error once more.
  s.unavailableReported = false;
  s.assembler.Reset();
  readErrorReported_ = false;
  return chosen;
}

void AMidiInput::LeaveTimerIfIdle() {
  if (openCount_ != 0) return;
  // A poll under way only tries the stream lock, so it cannot hold up the removal.
  if (APortTimeService* timer = APortTimeService::Instance()) timer->RemoveClient(this);
}

// The caller holds the stream lock. The slot's assembler is reset, so a half-collected SysEx never
// carries over to the next device.
void AMidiInput::ClosePortLocked(int slot, bool leaveTimerWhenIdle) {
  Slot& s = slots_[slot];
  if (s.stream == nullptr) return;
  ALog::Out("Closing MIDI stream " + std::to_string(slot));
  AMidiSystem::Backend().Close(s.stream);
  s.stream = nullptr;
  s.deviceId = pmNoDevice;
  s.count = 0;
  s.assembler.Reset();
  --openCount_;
  if (leaveTimerWhenIdle) LeaveTimerIfIdle();
}

void AMidiInput::ClosePort(int slot) {
  // Slots outside 0..3 are ignored.
  if (slot < 0 || slot >= kSlotCount) return;
  const AMidiSystem::Access access;
  const std::lock_guard<std::recursive_mutex> lock(streamLock_);
  ClosePortLocked(slot);
}

void AMidiInput::CloseAll() {
  const AMidiSystem::Access access;
  const std::lock_guard<std::recursive_mutex> lock(streamLock_);
  for (int slot = 0; slot < kSlotCount; ++slot) ClosePortLocked(slot);
}

void AMidiInput::SetChannel(int channel) {
  // Stored before the lock, so an open that runs afterwards applies the new mask too.
  channel_ = channel;
  const AMidiSystem::Access access;
  const std::lock_guard<std::recursive_mutex> lock(streamLock_);
  for (const Slot& s : slots_) {
    if (s.stream != nullptr) AMidiSystem::Backend().SetChannelMask(s.stream, ChannelMask(channel));
  }
}

PmDeviceID AMidiInput::GetSlotDevice(int slot) const {
  if (slot < 0 || slot >= kSlotCount) return pmNoDevice;
  const std::lock_guard<std::recursive_mutex> lock(streamLock_);
  return slots_[slot].deviceId;
}

void AMidiInput::RefreshDeviceList() {
  const AMidiSystem::Access access;
  const std::lock_guard<std::recursive_mutex> lock(streamLock_);
  available_ = AMidiSystem::ListDevices(true);
}

void AMidiInput::GetInputDevices(std::vector<AMidiDeviceInfo>& out) {
  const AMidiSystem::Access access;
  const std::lock_guard<std::recursive_mutex> lock(streamLock_);
  available_ = AMidiSystem::ListDevices(true);
  out = available_;
}

// ---------------------------------------------------------------------------------------------------
// Consumers and the tempo notice

void AMidiInput::AddConsumer(AMidiInputConsumer* consumer) {
  // No duplicate check: a consumer added twice is called twice, and RemoveConsumer's erase removes
  // every copy.
  if (consumer == nullptr) return;
  const std::lock_guard<std::recursive_mutex> lock(consumerLock_);
  consumers_.push_back(consumer);
}

void AMidiInput::RemoveConsumer(AMidiInputConsumer* consumer) {
  if (consumer == nullptr) return;
  const std::lock_guard<std::recursive_mutex> lock(consumerLock_);
  std::erase(consumers_, consumer);
}

std::size_t AMidiInput::GetConsumerCount() {
  const std::lock_guard<std::recursive_mutex> lock(consumerLock_);
  return consumers_.size();
}

void AMidiInput::CallConsumers(const PmEvent& event) {
  // Holding the lock across the calls is what makes RemoveConsumer wait for a call under way.
  const std::lock_guard<std::recursive_mutex> lock(consumerLock_);
  for (AMidiInputConsumer* consumer : consumers_) consumer->ConsumeMidiEvent(&event);
}

void AMidiInput::HandleMessage(const ANotification& notification) {
  if (notification.messageId != kMessageTempo) return;
  const float bpm = notification.envelope.GetMessageAs<AFloatMessage>().GetValue();
  if (Links().setBpm) Links().setBpm(bpm);
}

// ---------------------------------------------------------------------------------------------------
// The poll

void AMidiInput::OnTimer(double) {
  // Returns without touching any lock while nothing is open.
  if (openCount_ == 0) return;
  // Never waits: a device change or an open under way holds the poll back by one millisecond.
  const AMidiSystem::Access access(AMidiSystem::Access::kTry);
  if (!access.Granted()) return;
  const std::unique_lock<std::recursive_mutex> lock(streamLock_, std::try_to_lock);
  if (!lock.owns_lock()) return;
  try {
    AFirmwareEvent event;
    // Bounds how many times this poll reads the ports; events already queued are still handed out
    // after the budget is spent.
    int readsLeft = kMaxReadsPerPoll;
    while (TakeNextEvent(event, readsLeft)) Route(event);
  } catch (const AMidiSystemException& e) {
    // exchange reports only the first error; the flag is cleared when a stream is opened again.
    if (!readErrorReported_.exchange(true)) ADeferredLog::Post(ALog::Stream::Err, e.what());
  } catch (...) {
    // Nothing may unwind into the timer thread; the next poll goes on.
  }
}

void AMidiInput::Route(const AFirmwareEvent& event) {
  AFirmware& firmware = AFirmware::Instance();
  switch (event.type) {
    case kEventNoteOff:
    case kEventNoteOn: {
      // The queued copy owns a payload of its own: whoever takes the offer frees the first.
      AFirmwareEvent later = event;
      later.param = AFirmwareEvent::NewPooledPayload(*event.Payload<AMidiPayload>());
      if (!firmware.SendRealtimeEvent(event)) AFirmwareEvent::FreePayload(event);
      firmware.PostEvent(later);
      break;
    }
    case kEventPitchBend:
      // Pitch bend is only offered for real time, never queued.
      if (!firmware.SendRealtimeEvent(event)) AFirmwareEvent::FreePayload(event);
      break;
    case kEventControlChange:
      // The controller is queued only when IsNotControllerModeCc is false for its number;
      // otherwise its payload is freed and the event dropped.
      if (!AControllerModeMidiConsumer::IsNotControllerModeCc(
              static_cast<int>(event.Payload<AMidiPayload>()->data1))) {
        firmware.PostEvent(event);
      } else {
        AFirmwareEvent::FreePayload(event);
      }
      break;
    default:
      firmware.PostEvent(event);
      break;
  }
}

bool AMidiInput::GetNextEvent(AFirmwareEvent& out) {
  // One read of the ports at most, after anything already queued is handed out.
  int readsLeft = 1;
  return TakeNextEvent(out, readsLeft);
}

bool AMidiInput::TakeNextEvent(AFirmwareEvent& out, int& readsLeft) {
  const AMidiSystem::Access access;
  const std::lock_guard<std::recursive_mutex> lock(streamLock_);
  // The ports are read only once the queue is empty, so queued events are handed out first.
  // Consumers see every raw non-SysEx event and conversion then queues the channel messages, both
  // in time order. Decoded SysEx events were queued earlier, in SeparateSysEx, so they come before
  // the channel events of the same reading.
  if (pending_.empty() && readsLeft > 0) {
    --readsLeft;
    const bool delivered = ReadPorts();
    SeparateSysEx();
    SortMergedByTime();
    const ASystemSettings* settings = ASystemSettings::Instance();
    const int transposition = settings != nullptr ? settings->GetMidiTranspose() : 0;
    for (int i = 0; i < mergedCount_; ++i) {
      CallConsumers(merged_[i]);
      Convert(merged_[i], transposition);
    }
    mergedCount_ = 0;
    if (delivered) ANotificationCenter::Broadcast(kMessageMidiInputActivity);
  }
  if (pending_.empty()) return false;
  out = pending_.front();
  pending_.pop_front();
  return true;
}

bool AMidiInput::ReadPorts() {
  AMidiBackend& backend = AMidiSystem::Backend();
  bool delivered = false;
  for (Slot& s : slots_) {
    s.count = 0;
    if (s.stream == nullptr) continue;
    const int result = backend.Read(s.stream, s.buffer.data(), kReadBufferSize);
    if (result > 0) {
      // Never more events than the slot's buffer holds.
      s.count = std::min(result, kReadBufferSize);
      delivered = true;
    } else if (result == pmBufferOverflow) {
      // Events were lost, so the half-collected SysEx and the queue are dropped, and the engine's
      // notes and controls are reset, so nothing stays sounding or held.
      s.assembler.Reset();
      ClearPending();
      StopEngineNotes();
      ResetEngineControls();
      ADeferredLog::Post(ALog::Stream::Err, kOverflowText);
    } else if (result == pmInvalidDeviceId) {
      // Once until the port is opened again: the device watcher reopens the ports within a second.
      if (!s.unavailableReported) ADeferredLog::Post(ALog::Stream::Err, kUnavailableText);
      // Stays set until OpenPort clears it.
      s.unavailableReported = true;
    } else if (result < 0) {
      // Caught by the poll, which reports it once.
      throw AMidiSystemException(backend.GetErrorText(static_cast<PmError>(result)));
    }
  }
  return delivered;
}

void AMidiInput::SeparateSysEx() {
  mergedCount_ = 0;
  // Each slot has its own assembler, so SysEx from two devices never mixes. Real-time bytes inside
  // a SysEx go to the merged list, not into the message; everything outside a SysEx goes there
  // too. There are at most 12 events per slot, so the merged array of 48 cannot overflow.
  for (Slot& s : slots_) {
    for (int i = 0; i < s.count; ++i) {
      const PmEvent& event = s.buffer[i];
      const std::uint32_t status = StatusOf(event);
      if (status == kSysExStart && s.assembler.IsInProgress()) {
        // The assembler would throw; the poll says so itself and starts the new message.
        ADeferredLog::Post(ALog::Stream::Out, kSysExAbortText);
        s.assembler.Reset();
      }
      s.assembler.Begin(event);
      if (s.assembler.IsInProgress() && status < kFirstRealTime) {
        const bool wasTooLong = s.assembler.IsTooLong();
        s.assembler.Append(event);
        // The "too long" text is posted once per message, on the event that first makes it too
        // long.
        if (!wasTooLong && s.assembler.IsTooLong()) ADeferredLog::Post(ALog::Stream::Out, kSysExTooLongText);
        if (s.assembler.IsComplete()) {
          // A completed message that is not recognised is dropped.
          if (s.assembler.IsRecognised()) pending_.push_back(s.assembler.GetDecodedEvent());
          s.assembler.Reset();
        }
      } else {
        merged_[mergedCount_++] = event;
      }
    }
    s.count = 0;
  }
}

void AMidiInput::SortMergedByTime() {
  // Insertion sort: stable, so that messages of one time stamp (a chord, a note's end and its next
  // start) keep the order they arrived in, and in place; there are at most 48.
  for (int i = 1; i < mergedCount_; ++i) {
    const PmEvent event = merged_[i];
    int j = i;
    // Shifts only past strictly later stamps: stamps 5, 3, 3 become 3, 3, 5, with the two 3s in
    // arrival order.
    for (; j > 0 && merged_[j - 1].timestamp > event.timestamp; --j) merged_[j] = merged_[j - 1];
    merged_[j] = event;
  }
}

void AMidiInput::Convert(const PmEvent& event, int transposition) {
  const std::uint32_t status = StatusOf(event);
  // Data bytes and system messages (0xF0 and up) produce no event; so 0xE0..0xEF is the only range
  // left for the default, pitch bend.
  if (status < kFirstChannelStatus || status >= kSysExStart) return;
  std::uint32_t type = kEventNone;
  switch (status >> 4) {
    case 0x8:
      type = kEventNoteOff;
      break;
    case 0x9:
      type = kEventNoteOn;
      break;
    case 0xA:
      type = kEventPolyPressure;
      break;
    case 0xB:
      type = kEventControlChange;
      break;
    case 0xC:
      type = kEventProgramChange;
      break;
    case 0xD:
      type = kEventChannelPressure;
      break;
    default:
      type = kEventPitchBend;
      break;
  }
  AMidiPayload payload;
  payload.status = status;
  payload.data1 = Data1Of(event);
  payload.data2 = Data2Of(event);
  payload.channel = status & 0x0F;
  if (type == kEventNoteOff || type == kEventNoteOn) {
    // Transposition is subtracted: with 2, note 60 becomes 58, and note 1 would become -1 and is
    // dropped.
    const int note = static_cast<int>(payload.data1) - transposition;
    if (note < 0 || note > 127) return;
    payload.data1 = static_cast<std::uint32_t>(note);
    // The status byte stays 0x9n, as AMidiPayload's comment states.
    if (type == kEventNoteOn && payload.data2 == 0) type = kEventNoteOff;
  } else if (type == kEventControlChange) {
    // The engine is silenced at once on the polling thread, and the controller is still queued
    // like any other.
    if (payload.data1 == kAllNotesOff) StopEngineNotes();
    if (payload.data1 == kResetAllControllers && payload.data2 == 0) ResetEngineControls();
  }
  pending_.push_back(AFirmwareEvent{type, 0, AFirmwareEvent::NewPooledPayload(payload), 0, 0});
}

void AMidiInput::ClearPending() {
  // Every queued payload is freed, since the queue owns them until handed out.
  pending_.drain([](const AFirmwareEvent& e) { AFirmwareEvent::FreePayload(e); });
}

// ---------------------------------------------------------------------------------------------------
// The device change

void AMidiInput::OnMidiSetupChanged(int) {
  ALog::Out(kSetupChangedText);
  {
    // Nobody reads, writes or opens while PortMidi is made again.
    const AMidiSystem::ExclusiveAccess exclusive;
    // Both directions are closed before PortMidi is initialised again, since no stream may outlive
    // it. The settings then name the devices to reopen, and with no settings object nothing
    // reopens. The input reopens into any free slot.
    AMidiInput* input = Instance();
    AMidiOutput* output = AMidiOutput::Instance();
    if (input != nullptr) input->CloseAll();
    if (output != nullptr) output->CloseAll();
    AMidiSystem::Reinitialize();
    if (const ASystemSettings* settings = ASystemSettings::Instance()) {
      if (input != nullptr) input->OpenDeviceByName(-1, settings->GetMidiInputDevice().c_str());
      if (output != nullptr) output->OpenDevice(settings->GetMidiOutputDevice().c_str());
    }
  }
  // Announced after the exclusive access has ended and the devices are open again.
  ANotificationCenter::Broadcast(kMessageMidiDevicesChanged);
}
