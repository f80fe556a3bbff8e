// A driver whose transport calls also reach a record tap: the base of the sound-card and
// plug-in drivers, which can feed a live recording.
//
// Design note. The tap is set and cleared on the control side; the audio thread reads it
// without a lock, so it is an atomic pointer and the tap must outlive its use (the engine
// clears it before it deletes the disk writer). play, stop, locate and setBpm change the
// driver's own transport and then the tap's.
#pragma once

#include <atomic>
#include <string>

#include "engine/audio/ARecordTap.h"
#include "engine/audio/AudioOutput.h"

namespace SoundCore {

class ATappedOutput : public AudioOutput {
 public:
  using AudioOutput::AudioOutput;

  virtual void setRecordTap(ARecordTap* tap) { fRecordTap = tap; }
  ARecordTap* getRecordTap() const { return fRecordTap.load(); }

  void play() override {
    transport.status = TransportInfo::ROLLING;
    if (ARecordTap* tap = getRecordTap()) tap->play();
  }
  void stop() override {
    transport.status = TransportInfo::STOPPED;
    if (ARecordTap* tap = getRecordTap()) tap->stop();
  }
  void locate(uint32_t frame) override {
    transport.locate(frame);
    if (ARecordTap* tap = getRecordTap()) tap->locate(frame);
  }
  void setBpm(float bpm) override {
    transport.bpm = bpm;
    if (ARecordTap* tap = getRecordTap()) tap->setBpm(bpm);
  }

 private:
  std::atomic<ARecordTap*> fRecordTap{nullptr};
};

}  // namespace SoundCore
