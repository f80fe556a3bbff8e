// The narrow interface through which the program reaches PortMidi and PortTime's clock.
//
// Design note
// - One member per PortMidi call the MIDI input and output make, with PortMidi's own types and
//   error codes, so that the real backend is a plain forwarder. Tests put in a backend that lists
//   invented devices, injects events and records what is written (tests/support).
// - CountSystemDevices is not a PortMidi call: it asks the operating system how many MIDI ports
//   it offers now, which PortMidi only learns when it is initialised again. The device watcher
//   compares it from second to second.
// - Callers serialise their use with the MIDI system lock (AMidiSystem.h); the backend adds no
//   locking of its own.
#pragma once

#include <portmidi.h>

#include <cstdint>
#include <memory>
#include <string>

class AMidiBackend {
 public:
  virtual ~AMidiBackend() = default;

  virtual PmError Initialize() = 0;
  virtual PmError Terminate() = 0;
  virtual int CountDevices() = 0;
  // Owned by the backend, valid until the next Terminate; null for an unknown id.
  virtual const PmDeviceInfo* GetDeviceInfo(PmDeviceID id) = 0;
  virtual PmDeviceID GetDefaultInputDeviceID() = 0;
  virtual PmDeviceID GetDefaultOutputDeviceID() = 0;

  // Streams take PortTime as their clock.
  virtual PmError OpenInput(PortMidiStream** stream, PmDeviceID id, std::int32_t bufferSize) = 0;
  virtual PmError OpenOutput(PortMidiStream** stream, PmDeviceID id, std::int32_t bufferSize,
                             std::int32_t latencyMs) = 0;
  virtual PmError Close(PortMidiStream* stream) = 0;
  virtual PmError SetChannelMask(PortMidiStream* stream, int mask) = 0;
  virtual PmError SetFilter(PortMidiStream* stream, std::int32_t filters) = 0;
  // The number of events read, or a negative PmError.
  virtual int Read(PortMidiStream* stream, PmEvent* buffer, std::int32_t length) = 0;
  virtual PmError WriteShort(PortMidiStream* stream, PmTimestamp when, PmMessage message) = 0;
  virtual const char* GetErrorText(PmError error) = 0;

  // PortTime's clock in milliseconds (Pt_Time): the time stamps of events read and written.
  virtual PmTimestamp Time() = 0;
  // The MIDI input ports plus the MIDI output ports the system offers right now; a negative
  // number when it cannot be asked.
  virtual int CountSystemDevices() = 0;
};

// PortMidi and PortTime themselves; the device count asks the ALSA sequencer.
std::unique_ptr<AMidiBackend> MakePortMidiBackend();

// A device as PortMidi describes it, copied: PortMidi's own descriptions go away when it is
// initialised again after a device change.
struct AMidiDeviceInfo {
  PmDeviceID id = pmNoDevice;
  std::string interf;
  std::string name;
  bool input = false;
  bool output = false;
};
