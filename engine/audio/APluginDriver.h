// A driver without a device or thread, meant to be driven by a host from outside.
//
// Design note. Nothing in this program drives it, so while it is the engine's driver no block
// is processed; it keeps the transport, forwards the transport calls to a record tap and keeps
// the callback statistics a host-driven block would update. Buffer size and rate come from the
// engine preferences. The driver factory clears its clear-outputs flag.
#pragma once

#include <atomic>

#include "engine/audio/ACallbackStatistics.h"
#include "engine/audio/ATappedOutput.h"

namespace SoundCore {

class APluginDriver : public ATappedOutput {
 public:
  static constexpr const char* kClassName = "APluginDriver";

  APluginDriver(audioProcessCallback callback, void* argument);

  int init(unsigned bufferSize) override;
  int connect() override { return startStream(); }
  void disconnect() override;
  unsigned getBufferSize() override { return fBufferSize; }
  unsigned getSampleRate() override { return fSampleRate; }
  void setSampleRate(unsigned rate) override { fSampleRate = rate; }
  void setBufferSize(unsigned frames) override;
  float* getOutL() override { return fOutL; }
  float* getOutR() override { return fOutR; }
  float* getInL() override { return fInL; }
  float* getInR() override { return fInR; }
  void refreshTransport() override {}
  int startStream() override;
  int stopStream() override;

  void resetStatistics();

  bool isRunning() const { return fRunning; }
  double getNominalPeriodNs() const { return fNominalPeriodNs; }

 private:
  unsigned fBufferSize;
  unsigned fSampleRate;
  ACallbackStatistics fIntervalStatistics;
  ACallbackStatistics fLoadStatistics;
  double fLastCallbackNs = 0.0;
  double fNominalPeriodNs = 0.0;
  std::atomic<bool> fRunning{false};
  audioProcessCallback fCallback;
  void* fArgument;
  float* fOutL = nullptr;
  float* fOutR = nullptr;
  float* fInL = nullptr;
  float* fInR = nullptr;
};

}  // namespace SoundCore
