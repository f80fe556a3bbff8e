// A driver whose transport calls also reach a record tap: the base of the sound-card and
// plug-in drivers, which can feed a live recording.
//
// Design note. The tap is set and cleared on the control side; the audio thread reads it
// without a lock. Every use of the tap goes through UseRecordTap, which counts itself while it
// holds the pointer, and setRecordTap waits for the uses under way before it returns: once the
// tap is cleared no thread is still inside it, so the engine may delete the disk writer. The
// audio thread's side is two atomic additions, no wait. play, stop, locate and setBpm change
// the driver's own transport and then the tap's.
#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "engine/audio/ARecordTap.h"
#include "engine/audio/AudioOutput.h"

namespace SoundCore {

class ATappedOutput : public AudioOutput {
 public:
  using AudioOutput::AudioOutput;

  // Not from the audio thread: waits until no use of the old tap is under way.
  virtual void setRecordTap(ARecordTap* tap) {
    fRecordTap.store(tap);
    while (fTapUses.load() != 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  ARecordTap* getRecordTap() const { return fRecordTap.load(); }

  // Calls use(tap) when there is a tap; the tap cannot be taken away meanwhile.
  template <typename Use>
  void UseRecordTap(Use&& use) {
    fTapUses.fetch_add(1);
    if (ARecordTap* tap = fRecordTap.load()) use(*tap);
    fTapUses.fetch_sub(1);
  }

  void play() override {
    transport.status = TransportInfo::ROLLING;
    UseRecordTap([](ARecordTap& tap) { tap.play(); });
  }
  void stop() override {
    transport.status = TransportInfo::STOPPED;
    UseRecordTap([](ARecordTap& tap) { tap.stop(); });
  }
  void locate(uint64_t frame) override {
    transport.locate(frame);
    UseRecordTap([frame](ARecordTap& tap) { tap.locate(frame); });
  }
  void setBpm(float bpm) override {
    transport.bpm = bpm;
    UseRecordTap([bpm](ARecordTap& tap) { tap.setBpm(bpm); });
  }

 private:
  std::atomic<ARecordTap*> fRecordTap{nullptr};
  // Uses of the tap under way on any thread.
  std::atomic<int> fTapUses{0};
};

}  // namespace SoundCore
