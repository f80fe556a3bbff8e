// A driver without a device that renders block after block on a thread of its own.
//
// Design note. init makes the two output buffers, play starts the render loop, which calls the
// engine's callback back to back (no pacing to real time) until stop, disconnect or a non-zero
// result ends it. stop lets one more block begin after the transport stands, so the engine's
// cycle sees it and stops playback; disconnect ends after the block in flight. play never holds
// up the thread that calls it. stop and disconnect wait for the loop to end, unless the loop
// itself asks; the engine's cycle never waits for the engine lock, so a caller may hold that lock.
// The rate is always 44100 Hz.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/audio/AudioOutput.h"

namespace SoundCore {

class FakeDriver : public AudioOutput {
 public:
  static constexpr const char* kClassName = "FakeDriver";
  static constexpr unsigned kSampleRate = 44100;

  explicit FakeDriver(audioProcessCallback callback, void* argument = nullptr);
  // Ends the render loop first.
  ~FakeDriver() override;

  // Makes the output buffers of `bufferSize` frames.
  int init(unsigned bufferSize) override;
  // Sets the transport rolling.
  int connect() override;
  // Ends the render loop and frees the buffers.
  void disconnect() override;
  unsigned getBufferSize() override { return fBufferSize; }
  unsigned getSampleRate() override { return kSampleRate; }
  float* getOutL() override { return fOutL.empty() ? nullptr : fOutL.data(); }
  float* getOutR() override { return fOutR.empty() ? nullptr : fOutR.data(); }
  float* getInL() override { return nullptr; }
  float* getInR() override { return nullptr; }
  void refreshTransport() override {}
  // Sets the transport rolling and starts the render loop (when there are buffers).
  void play() override;
  // Stops the transport, then the render loop after one more block.
  void stop() override;
  int startStream() override { return 0; }
  int stopStream() override { return 0; }
  void locate(uint64_t frame) override { transport.locate(frame); }
  void setBpm(float bpm) override { transport.bpm = bpm; }

  bool isRendering() const { return fRendering.load(); }
  // The non-zero result that ended the last render loop; 0 when none did.
  int getLoopResult() const { return fLoopResult.load(); }

 private:
  void RenderLoop();
  // Ends the loop (after one more block when `finishing`); waits for it unless called from the
  // loop itself.
  enum class Ending { Now, AfterNextBlock };
  void EndLoop(Ending ending);

  audioProcessCallback fCallback;
  void* fArgument;
  unsigned fBufferSize = 0;
  std::vector<float> fOutL;
  std::vector<float> fOutR;

  std::mutex fLoopMutex;  // play, stop and disconnect from control threads
  std::thread fLoop;
  std::atomic<std::thread::id> fLoopId{};
  std::atomic<bool> fStopRequested{false};
  std::atomic<bool> fFinishRequested{false};
  std::atomic<bool> fRendering{false};
  std::atomic<int> fLoopResult{0};
};

}  // namespace SoundCore
