// A driver without a device that renders block after block on a thread of its own.
//
// Design note. init makes the two output buffers, play starts the render loop, which calls the
// engine's callback back to back (no pacing to real time) until stop, disconnect or a non-zero
// result ends it. stop lets one more block begin after the transport stands, so the engine's
// cycle sees it and stops playback; disconnect ends after the block in flight. play never holds
// up the thread that calls it. stop and disconnect wait for the loop to end, unless the loop
// itself asks; the engine's cycle never waits for the engine lock, so a caller may hold that lock.
// The rate is always 44100 Hz.
//
// Audio input and live recording without a sound card: an input source (set by whoever wants a
// known signal at the input, a test) fills the input buffers before every block, and a record
// tap hears every block's output after it, as the sound-card driver's do. With manual rendering
// play and stop only move the transport; the caller runs the blocks (RenderBlock), so a take
// holds exactly the blocks it ran.
//
// With an output file (WriteTo, named by the engine preferences) the driver stands in for a sound
// card whose output another process can hear: from connect to disconnect it renders block after
// block paced to the clock, whether the transport rolls or not, and writes every block to the
// file through a disk writer in tap mode (24-bit stereo WAV, saved when the driver disconnects).
// play and stop then only move the transport, which stands from connect until play, as a card's.
// The paced loop runs at the time-critical priority, as far as the system allows, as a sound
// card's callback thread does (the unpaced loop keeps the level of the thread that started it).
// A loop that falls behind the clock catches up, so frame n of the file stays n / 44100 s after the
// first block. A block finished after the time the card would have needed it (one block after it
// was asked for) is late: a sound card would have run dry. It is late because the thread woke or
// ran late (the machine was busy elsewhere), or waited, or because rendering it used more processor
// time than the block lasts: slow, the program could not keep up on any machine. The driver counts
// late blocks and slow ones, and says at disconnect how many blocks it rendered and how many were
// late and slow.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/audio/ATappedOutput.h"

namespace SoundCore {

class DiskWriterDriver;

// What the fake driver hears at its audio input: called on the rendering thread before each
// block; it must not block.
class AFakeInputSource {
 public:
  virtual ~AFakeInputSource() = default;
  virtual void fill(float* left, float* right, unsigned frames) = 0;
};

class FakeDriver : public ATappedOutput {
 public:
  static constexpr const char* kClassName = "FakeDriver";
  static constexpr unsigned kSampleRate = 44100;

  explicit FakeDriver(audioProcessCallback callback, void* argument = nullptr);
  // Ends the render loop first.
  ~FakeDriver() override;

  // Renders in real time and writes what it renders to the WAV file; called before init.
  void WriteTo(std::string wavFile) { fOutputFile = std::move(wavFile); }
  bool WritesToFile() const { return !fOutputFile.empty(); }

  // Makes the output buffers of `bufferSize` frames.
  int init(unsigned bufferSize) override;
  // Sets the transport rolling; with an output file instead opens the file and starts the paced
  // render loop, the transport standing until play.
  int connect() override;
  // Ends the render loop and frees the buffers; saves the output file.
  void disconnect() override;
  unsigned getBufferSize() override { return fBufferSize; }
  unsigned getSampleRate() override { return kSampleRate; }
  float* getOutL() override { return fOutL.empty() ? nullptr : fOutL.data(); }
  float* getOutR() override { return fOutR.empty() ? nullptr : fOutR.data(); }
  // The input buffers while an input source is set, else null (no input).
  float* getInL() override;
  float* getInR() override;
  void refreshTransport() override {}
  // Sets the transport rolling and starts the render loop (when there are buffers).
  void play() override;
  // Stops the transport, then the render loop after one more block.
  void stop() override;
  int startStream() override { return 0; }
  int stopStream() override { return 0; }

  // Not from the rendering thread: waits for a block that is filling from the old source. The
  // source must outlive its use; null removes it.
  void setInputSource(AFakeInputSource* source);
  // play and stop move the transport only, and the caller runs the blocks (RenderBlock).
  void setManualRendering(bool manual) { fManual = manual; }
  // One block as the render loop makes it: the input filled, the engine's callback, the output to
  // the record tap. The callback's result.
  int RenderBlock();

  bool isRendering() const { return fRendering.load(); }
  // The non-zero result that ended the last render loop; 0 when none did.
  int getLoopResult() const { return fLoopResult.load(); }
  // With an output file, since the last connect: the blocks rendered and written, those of them
  // finished after a sound card would have needed them, and those whose rendering used more
  // processor time than a block lasts.
  unsigned getFileBlocks() const { return fFileBlocks.load(); }
  unsigned getLateBlocks() const { return fLateBlocks.load(); }
  unsigned getSlowBlocks() const { return fSlowBlocks.load(); }

 private:
  void RenderLoop();
  void StartLoop();
  // Ends the loop (after one more block when `finishing`); waits for it unless called from the
  // loop itself.
  enum class Ending { Now, AfterNextBlock };
  void EndLoop(Ending ending);

  audioProcessCallback fCallback;
  void* fArgument;
  unsigned fBufferSize = 0;
  std::vector<float> fOutL;
  std::vector<float> fOutR;
  std::vector<float> fInL;
  std::vector<float> fInR;
  std::atomic<AFakeInputSource*> fInput{nullptr};
  std::atomic<int> fInputUses{0};
  std::atomic<bool> fManual{false};

  std::mutex fLoopMutex;  // play, stop and disconnect from control threads
  std::thread fLoop;
  std::atomic<std::thread::id> fLoopId{};
  std::atomic<bool> fStopRequested{false};
  std::atomic<bool> fFinishRequested{false};
  std::atomic<bool> fRendering{false};
  std::atomic<int> fLoopResult{0};

  std::string fOutputFile;
  std::unique_ptr<DiskWriterDriver> fWriter;  // while connected with an output file
  std::atomic<unsigned> fFileBlocks{0};
  std::atomic<unsigned> fLateBlocks{0};
  std::atomic<unsigned> fSlowBlocks{0};
};

}  // namespace SoundCore
