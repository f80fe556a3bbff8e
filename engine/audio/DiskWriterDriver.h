// The disk writer: the engine's master output into a WAV file (16 or 24-bit PCM through
// libsndfile), rendered offline or recorded live.
//
// Design note. Two modes, chosen by whether the engine's processing callback is given:
// - render mode (offline export): the writer is the engine's only driver. Its own thread, at the
//   lowest priority, waits for startWriting, then calls the engine block after block as fast as
//   the machine allows and writes every block, until a stop is requested; frames beyond the
//   frame limit are not written (the engine keeps being called until the stop).
// - tap mode (live recording): the sound-card driver stays the engine's driver and feeds every
//   block it plays (while the tap's transport rolls) into a ring of 262144 samples on the audio
//   thread; the writer's thread, at the highest priority, writes the ring in half-ring chunks
//   and the rest once the stop is requested. Between chunks it sleeps until the feed has put half
//   a ring in or the stop comes (each wakes it), never looking in between.
//
// Life cycle: construct -> init (buffers) -> connect (file opened, writer thread started; a
// failure leaves the status failed and starts nothing) -> writing -> disconnect (stop, thread
// joined, file closed and saved) -> delete. One file per writer.
//
// Saving: the file is written under a temporary name in the target's folder and renamed over
// the target only when the writer ends without failure, so a file that cannot be created, an
// unsupported bit depth, a short write (a full disk) or a failed rename leaves whatever had the
// name untouched and no temporary file behind. Each failure, and a live take that was cut short
// because the ring overflowed (it is saved with what fitted), is reported to the user as an
// engine error naming the file; getResult says how it went.
//
// Threads. feed runs on the audio thread and only copies into the ring: no lock, allocation,
// print or throw. The ring has one producer (feed, or the render loop) that only advances the
// write index and one consumer (the writer thread) that only advances the read index. Status,
// flags, indexes and the frame counter are atomic words, read from other threads without a lock.
// Errors are posted from the control thread (connect, disconnect) or the writer thread, never
// from the audio thread.
#pragma once

#include <pthread.h>
#include <sndfile.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/audio/ARecordTap.h"
#include "engine/audio/AudioOutput.h"
#include "engine/audio/ExportStatus.h"
#include "platform/WakeableSleep.h"

class AAtomicFileWrite;

namespace SoundCore {

// Where a bit depth of 0 takes its value from: the system setting "ExportBitDepth". The firmware
// installs the reader; without one a bit depth of 0 means 16 bits, the setting's default.
using ExportBitDepthReader = int (*)();
void SetExportBitDepthReader(ExportBitDepthReader reader);

class DiskWriterDriver : public AudioOutput, public ARecordTap {
 public:
  static constexpr const char* kClassName = "DiskWriterDriver";
  static constexpr std::uint32_t kRingSize = 262144;  // samples; a power of two
  static constexpr std::uint32_t kHalfRing = kRingSize / 2;

  enum Status : int { kFinished = 0, kFailed = 1, kRunning = 2 };
  // Channel modes: two channels, one of left + right, or (any other value) one of left alone.
  enum ChannelMode : int { kStereo = 0, kMonoSum = 1 };

  // Render mode with a callback, tap mode without one (frame limit 0 for a live recording).
  // A bit depth of 0 takes the "ExportBitDepth" setting.
  DiskWriterDriver(audioProcessCallback callback, void* argument, unsigned sampleRate, std::string fileName,
                   std::int64_t frameLimit, int channelMode, int bitDepth);
  // Disconnects a writer that is still connected (its thread must not outlive it).
  ~DiskWriterDriver() override;
  DiskWriterDriver(const DiskWriterDriver&) = delete;
  DiskWriterDriver& operator=(const DiskWriterDriver&) = delete;

  // Block length = buffer size; the ring (and in render mode the block buffers), cleared.
  int init(unsigned bufferSize) override;
  // Opens the file and starts the writer thread; on failure the status is failed, the failure
  // is reported and no thread runs. Returns 0 either way.
  int connect() override;
  // Requests the stop, joins the writer thread, closes the file and saves it (or removes it),
  // frees the buffers. Later calls do nothing.
  void disconnect() override;
  unsigned getBufferSize() override { return fBlockLength; }
  unsigned getSampleRate() override { return fSampleRate; }
  float* getOutL() override { return fBlockL.empty() ? nullptr : fBlockL.data(); }
  float* getOutR() override { return fBlockR.empty() ? nullptr : fBlockR.data(); }
  float* getInL() override { return nullptr; }
  float* getInR() override { return nullptr; }
  void refreshTransport() override {}
  int startStream() override { return 0; }
  int stopStream() override { return 0; }

  // Transport (the driver's, and a tap's forwarded by the sound card): a recording takes
  // blocks only while it rolls.
  void play() override { transport.status = TransportInfo::ROLLING; }
  void stop() override { transport.status = TransportInfo::STOPPED; }
  void locate(uint64_t frame) override { transport.locate(frame); }
  void setBpm(float bpm) override { transport.bpm = bpm; }
  void setTickReference(float tickSize, int64_t referenceFrame, int32_t referenceTick) override;

  // The record tap's entry, on the audio thread: while the status is running and the transport
  // rolls, the block goes into the ring (clamped to -1..1) and the transport's frame position
  // moves on by it. A full ring ends the feeding; what it holds is still written.
  void feed(const float* left, const float* right, uint32_t frames) override;

  // Lets the render loop begin.
  void startWriting() {
    fStartFlag = true;
    fWake.Wake();
  }
  // Frames put into the ring so far.
  std::int64_t getFramesWritten() const { return fFramesPut.load(); }
  Status getStatus() const { return static_cast<Status>(fStatus.load()); }
  // Running until disconnect, then Written, CutShort or Failed; Failed as soon as a failure
  // happens.
  ExportStatus getResult() const { return fResult.load(); }
  bool isTapMode() const { return fTapMode; }
  const std::string& getFileName() const { return fFileName; }
  // The bit depth the file is written with (0 resolved through the setting).
  int getBitDepth() const;
  // How often the writer thread has gone to sleep waiting for its work (a start, half a ring, the
  // stop); it sleeps until one of them wakes it.
  unsigned getWriterSleeps() const { return fWriterSleeps.load(); }

 protected:
  // Every write to the file goes through here: the frames written, fewer when the disk is full.
  virtual sf_count_t writeFrames(SNDFILE* file, const float* samples, sf_count_t frames);
  // Closing the file goes through here: sf_close's result, not 0 when the last of the file (the
  // buffered frames, the header) could not be written.
  virtual int closeSoundFile(SNDFILE* file);

 private:
  static void* writerThread(void* self);
  void RenderLoop();
  void DrainTap();
  // Sleeps until a wake after `token` (counted).
  void WriterSleep(std::uint32_t token);

  bool openFile();
  // sf_close's result: 0 when the file (and its header) was written.
  int closeFile();
  // Clamped samples of the block into the ring, up to the frame limit; false on failure.
  bool putBlock(const float* left, const float* right, uint32_t frames);
  // Writes `pending` samples from the read index; false after a short write.
  bool writePending(std::uint32_t pending);
  std::uint32_t pendingSamples() const;
  // The writer thread cannot go on: a short write, or a full ring in render mode.
  void failWriting(const std::string& why);
  // An engine error for the user, and the log line with the whole path.
  void report(const std::string& text) const;
  std::string displayName() const;

  const bool fTapMode;
  const unsigned fSampleRate;
  const std::string fFileName;
  unsigned fBlockLength;
  const audioProcessCallback fCallback;
  void* const fArgument;
  std::vector<float> fBlockL, fBlockR;  // render mode

  std::atomic<int> fStatus{kRunning};
  std::atomic<bool> fStopRequested{false};
  std::atomic<bool> fStartFlag{false};
  // Wakes the writer thread: the start, the stop, and the feed once half a ring waits.
  Platform::WakeableSleep fWake;
  std::atomic<unsigned> fWriterSleeps{0};
  SNDFILE* fFile = nullptr;
  std::unique_ptr<AAtomicFileWrite> fTarget;

  std::atomic<std::uint32_t> fWriteIndex{0};
  std::atomic<std::uint32_t> fReadIndex{0};
  std::vector<float> fRing;

  const std::int64_t fFrameLimit;
  std::atomic<std::int64_t> fFramesPut{0};
  const int fChannelMode;
  const int fBitDepth;

  pthread_t fThread{};
  bool fThreadStarted = false;
  bool fDisconnected = false;
  // The ring overflowed in tap mode: the take ends early but is saved.
  std::atomic<bool> fCutShort{false};
  std::atomic<ExportStatus> fResult{ExportStatus::Running};
};

}  // namespace SoundCore
