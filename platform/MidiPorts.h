// The MIDI ports the operating system offers right now, counted the way PortMidi lists them.
//
// On Linux PortMidi lists the ports of the ALSA sequencer that other clients may connect to:
// every port outside the system client that allows subscription for reading (an input) or for
// writing (an output); a port that allows both counts twice. PortMidi reads that list only when
// it is initialised, so the device watcher counts the ports itself to notice hot-plugging.
#pragma once

namespace Platform {

class MidiPortCounter {
 public:
  MidiPortCounter() = default;
  ~MidiPortCounter();
  MidiPortCounter(const MidiPortCounter&) = delete;
  MidiPortCounter& operator=(const MidiPortCounter&) = delete;

  // Inputs plus outputs; -1 while the system has no MIDI sequencer (no sound support, a
  // container). The sequencer is opened on the first count that finds it and kept open.
  int Count();

 private:
  void* sequencer_ = nullptr;
};

}  // namespace Platform
