// The process's MIDI system: the PortMidi backend in use, the lock that every user of PortMidi
// takes, and PortMidi's initialisation with the device watcher beside it.
//
// Design note
// - PortMidi is terminated and initialised again when the set of MIDI devices changes (the
//   device watcher's thread, AMidiInput::OnMidiSetupChanged); every stream and device
//   description is gone while that happens. So every use of PortMidi - opening, closing, reading,
//   writing, listing - holds shared access to the MIDI system, and the device change holds it
//   exclusively for the whole close, re-initialise and reopen.
// - Real-time callers never wait for it: the input poll (1 ms timer thread), the schedule flush
//   (audio thread), the MIDI Continue sender (timer thread) and the clock master's clock try for
//   shared access and skip their turn while a device change runs; their work waits for the next
//   turn. Other threads wait. A waiting device change keeps new shared access out, so a steady
//   stream of reads and writes cannot starve it.
// - Access is re-entrant per thread (a public MIDI operation may call another), and a thread that
//   holds exclusive access has shared access too. Lock order: the MIDI system, then the MIDI
//   input's stream lock or the MIDI output's lock.
// - The backend is PortMidi unless a test puts in its own (before any MIDI object exists).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/AMidiBackend.h"

namespace AMidiSystem {

// The backend in use; PortMidi unless a test installed another.
AMidiBackend& Backend();
// Puts in a backend (null: PortMidi again). Only while no MIDI object uses the backend.
void SetBackendForTesting(std::unique_ptr<AMidiBackend> backend);

// PortMidi's users (the MIDI input) initialise it, and terminate it when they are done: the first
// Initialize calls Pm_Initialize and starts the device watcher, the last Terminate stops the watcher
// and calls Pm_Terminate, both in exclusive access. Not called with shared access held.
PmError Initialize();
PmError Terminate();
// Pm_Terminate then Pm_Initialize, PortMidi listing the devices anew; the device change does it in
// its exclusive access. The watcher runs on.
PmError Reinitialize();

// PortTime's clock in milliseconds.
PmTimestamp Time();

// Under shared access: the input (or output) devices, copied, in PortMidi's order.
std::vector<AMidiDeviceInfo> ListDevices(bool inputs);
// Under shared access: the first input (or output) device, in PortMidi's order, whose name is
// exactly the given one (case included); pmNoDevice when there is none.
PmDeviceID FindDevice(const std::string& name, bool input);

// Shared access to PortMidi for this scope. kWait blocks while a device change runs; kTry does
// not, and Granted says whether access was had.
class Access {
 public:
  enum Mode { kWait, kTry };
  explicit Access(Mode mode = kWait);
  ~Access();
  Access(const Access&) = delete;
  Access& operator=(const Access&) = delete;
  bool Granted() const { return granted_; }

 private:
  bool granted_ = false;
  bool counted_ = false;  // this scope took the lock (not nested in another access of the thread)
};

// Exclusive access: no other thread uses PortMidi in this scope. Not nested in shared access.
class ExclusiveAccess {
 public:
  ExclusiveAccess();
  ~ExclusiveAccess();
  ExclusiveAccess(const ExclusiveAccess&) = delete;
  ExclusiveAccess& operator=(const ExclusiveAccess&) = delete;
};

}  // namespace AMidiSystem
