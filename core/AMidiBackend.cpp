// The real MIDI backend: PortMidi's calls, PortTime's clock, and the ALSA sequencer's port count.
#include "core/AMidiBackend.h"

#include <porttime.h>

#include <mutex>

#include "platform/MidiPorts.h"

namespace {

// Each member forwards to the PortMidi or PortTime call of the same name and passes its result and
// error code through unchanged.
class PortMidiBackend final : public AMidiBackend {
 public:
  PmError Initialize() override { return Pm_Initialize(); }
  PmError Terminate() override { return Pm_Terminate(); }
  int CountDevices() override { return Pm_CountDevices(); }
  const PmDeviceInfo* GetDeviceInfo(PmDeviceID id) override { return Pm_GetDeviceInfo(id); }
  PmDeviceID GetDefaultInputDeviceID() override { return Pm_GetDefaultInputDeviceID(); }
  PmDeviceID GetDefaultOutputDeviceID() override { return Pm_GetDefaultOutputDeviceID(); }
  PmError OpenInput(PortMidiStream** stream, PmDeviceID id, std::int32_t bufferSize) override {
    // Null driver info and a null time procedure: with no time procedure PortMidi stamps events
    // with PortTime's clock, which is what Time reports.
    return Pm_OpenInput(stream, id, nullptr, bufferSize, nullptr, nullptr);
  }
  PmError OpenOutput(PortMidiStream** stream, PmDeviceID id, std::int32_t bufferSize,
                     std::int32_t latencyMs) override {
    // PortMidi treats a zero latency as "ignore time stamps"; any other value delays each message
    // to its time stamp plus this latency.
    return Pm_OpenOutput(stream, id, nullptr, bufferSize, nullptr, nullptr, latencyMs);
  }
  PmError Close(PortMidiStream* stream) override { return Pm_Close(stream); }
  PmError SetChannelMask(PortMidiStream* stream, int mask) override {
    return Pm_SetChannelMask(stream, mask);
  }
  PmError SetFilter(PortMidiStream* stream, std::int32_t filters) override {
    return Pm_SetFilter(stream, filters);
  }
  // Passes through either the number of events read or a negative PmError.
  int Read(PortMidiStream* stream, PmEvent* buffer, std::int32_t length) override {
    return Pm_Read(stream, buffer, length);
  }
  PmError WriteShort(PortMidiStream* stream, PmTimestamp when, PmMessage message) override {
    return Pm_WriteShort(stream, when, message);
  }
  const char* GetErrorText(PmError error) override { return Pm_GetErrorText(error); }
  PmTimestamp Time() override { return Pt_Time(); }
  int CountSystemDevices() override {
    // Calls to the port counter are serialised here, so two threads asking for the count at once
    // never run Count together.
    const std::lock_guard<std::mutex> lock(counterMutex_);
    return counter_.Count();
  }

 private:
  std::mutex counterMutex_;
  Platform::MidiPortCounter counter_;
};

}  // namespace

// Each call makes a new backend with its own port counter.
std::unique_ptr<AMidiBackend> MakePortMidiBackend() { return std::make_unique<PortMidiBackend>(); }
