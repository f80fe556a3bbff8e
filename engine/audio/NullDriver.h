// The driver that does nothing, the engine's fallback when no other driver could start, and the
// stand-ins for platform drivers this system does not have.
//
// Design note. Without a device there is no block: a null driver never calls the engine, has
// no buffers, reports buffer size and sample rate 0 and keeps its transport as constructed.
// The stand-ins carry the class name "NullDriver", which is how the driver factory recognises
// that their names give no driver.
#pragma once

#include "engine/audio/AudioOutput.h"

namespace SoundCore {

class NullDriver : public AudioOutput {
 public:
  static constexpr const char* kClassName = "NullDriver";

  explicit NullDriver(audioProcessCallback callback = nullptr, void* argument = nullptr);

  int init(unsigned bufferSize) override;
  int connect() override { return 0; }
  void disconnect() override {}
  unsigned getBufferSize() override { return 0; }
  unsigned getSampleRate() override { return 0; }
  float* getOutL() override { return nullptr; }
  float* getOutR() override { return nullptr; }
  float* getInL() override { return nullptr; }
  float* getInR() override { return nullptr; }
  void refreshTransport() override {}
  void play() override {}
  void stop() override {}
  int startStream() override { return 0; }
  int stopStream() override { return 0; }
  void locate(uint64_t) override {}
  void setBpm(float) override {}
};

// Platform drivers of other systems; each behaves as the null driver and says so by its name.
class OssDriver : public NullDriver {
 public:
  using NullDriver::NullDriver;
};

class JackOutput : public NullDriver {
 public:
  using NullDriver::NullDriver;
};

class AlsaAudioDriver : public NullDriver {
 public:
  using NullDriver::NullDriver;
};

class CoreAudioDriver : public NullDriver {
 public:
  using NullDriver::NullDriver;
};

}  // namespace SoundCore
