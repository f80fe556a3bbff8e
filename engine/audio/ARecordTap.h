// What a driver hands every processed block to while the master output is being recorded.
//
// Design note. The sound-card driver keeps playing while a live recording runs; it forwards its
// transport calls to the tap and, on the audio thread, feeds it every block's master output
// after the engine rendered it. The disk writer implements this next to its driver interface
// (its play, stop, locate and setBpm serve both). feed runs on the audio thread: it must not
// block, allocate or throw. setTickReference is called by the engine whenever the driver's
// tick size changes (on the audio thread or a control thread), so that the tap's transport
// counts ticks as the driver's does.
#pragma once

#include <cstdint>

namespace SoundCore {

class ARecordTap {
 public:
  virtual ~ARecordTap() = default;

  virtual void feed(const float* left, const float* right, uint32_t frames) = 0;
  virtual void play() = 0;
  virtual void stop() = 0;
  virtual void locate(uint64_t frame) = 0;
  virtual void setBpm(float bpm) = 0;
  // Frames per tick, and the frame and tick from which ticks are counted.
  virtual void setTickReference(float tickSize, int64_t referenceFrame, int32_t referenceTick) = 0;
};

}  // namespace SoundCore
