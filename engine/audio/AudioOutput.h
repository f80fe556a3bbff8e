// The abstract audio driver the engine owns, the transport state it reads every block, and the
// engine's processing callback.
//
// Design note. The engine never talks to a device: it creates one driver with its processing
// callback, calls init (buffer size), then connect or connectDevices, and disconnect before it
// deletes the driver. The driver owns the output (and input) buffers of one block and calls
// the callback on its own thread whenever a block is due; the callback renders into the
// buffers that getOutL/getOutR hand out. The transport is written by the control thread
// (play, stop, locate, setBpm) and by the engine on the audio thread (the frame position), so
// its fields are atomic words. Drivers tell themselves apart by their class name.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/sound/Object.h"

namespace SoundCore {

// The engine's processing callback: renders `frames` frames into the driver's output buffers.
// Drivers treat a non-zero result as the end of rendering; the engine's cycle returns 0.
using audioProcessCallback = int (*)(uint32_t frames, void* argument);

class TransportInfo : public Object {
 public:
  enum Status : uint32_t { STOPPED = 0, ROLLING = 1 };
  static constexpr float kDefaultBpm = 120.0f;

  std::atomic<uint32_t> status{STOPPED};
  // Frames played since the last locate: 64 bits, so that long takes and exports never wrap.
  std::atomic<uint64_t> framePosition{0};
  std::atomic<float> tickSize{0.0f};       // frames per sequencer tick; 0 until the engine sets it
  std::atomic<float> bpm{kDefaultBpm};
  std::atomic<uint32_t> blockLength{0};    // frames per processing block, set by the driver
  std::atomic<int64_t> referenceFrame{0};  // the frame and tick the engine counts ticks from
  std::atomic<int32_t> referenceTick{0};

  // Frame position = frame; reference frame and tick back to 0.
  void locate(uint64_t frame) {
    framePosition = frame;
    referenceFrame = 0;
    referenceTick = 0;
  }
};

class AudioOutput : public Object {
 public:
  static constexpr const char* kNoDevice = "no device";
  static constexpr int kDefaultSampleRate = 44100;

  explicit AudioOutput(std::string className) : Object(std::move(className)) {}
  ~AudioOutput() override = default;

  virtual int init(unsigned bufferSize) = 0;  // 0 = success
  // Opens the named devices; 0 when both are as named (the drivers define other statuses).
  virtual int connectDevices(const std::string& inputDevice, const std::string& outputDevice);
  virtual int connect() = 0;
  virtual void disconnect() = 0;
  virtual unsigned getBufferSize() = 0;
  virtual unsigned getSampleRate() = 0;
  virtual void setSampleRate(unsigned rate);
  virtual void setBufferSize(unsigned frames);
  virtual float* getOutL() = 0;
  virtual float* getOutR() = 0;
  virtual float* getInL() = 0;  // null without input
  virtual float* getInR() = 0;
  virtual std::vector<std::string> getInputDeviceNames();
  virtual std::vector<std::string> getOutputDeviceNames();
  virtual std::vector<int> getSupportedSampleRates();
  // Called by the engine at the start of each block before it reads the transport.
  virtual void refreshTransport() = 0;
  virtual void play() = 0;
  virtual void stop() = 0;
  virtual int startStream() = 0;  // 0 = running
  virtual int stopStream() = 0;   // 0 = stopped
  virtual void locate(uint64_t frame) = 0;
  virtual void setBpm(float bpm) = 0;
  virtual bool isStopped() { return transport.status == TransportInfo::STOPPED; }

  TransportInfo transport;
  // While set, the engine clears the output buffers at the start of every block.
  std::atomic<bool> clearOutputs{true};
};

}  // namespace SoundCore
