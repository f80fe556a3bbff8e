// An edit applied to a sample's whole audio while the sample is written back to its file.
//
// The sample editor makes one operation per edit and hands it to SoundCore::Sample::save,
// which interleaves the sample's channels, passes the buffer through Process and writes what
// comes back. Runs on the thread that saves (firmware or task thread), never the audio thread.
// The operations themselves (trim, amplify, normalize, reverse, time stretch and pitch shift)
// are in SampleOperations.h.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace SoundCore {

// Shows a progress screen with a title that follows the float messages broadcast under
// `messageId`. The engine never draws on the LCD itself: the LCD side fills the hook in; until
// it does, operations only broadcast their progress.
using AProgressScreenHook = void (*)(const std::string& title, int messageId);
void SetProgressScreenHook(AProgressScreenHook hook);

class ASampleOperation {
 public:
  static constexpr std::int64_t kUnchangedFrameCount = -1;

  virtual ~ASampleOperation() = default;

  // The buffer holds channels × frames samples, interleaved frame by frame; the operation owns it
  // from the call on and returns the buffer that holds the result (the same one changed in place,
  // or a new one).
  virtual std::unique_ptr<float[]> Process(std::unique_ptr<float[]> buffer, int channels,
                                           std::uint32_t frames) = 0;

  // The frame count of the buffer Process returned; kUnchangedFrameCount when it kept the count.
  virtual std::int64_t GetNewFrameCount() const { return kUnchangedFrameCount; }
};

}  // namespace SoundCore
