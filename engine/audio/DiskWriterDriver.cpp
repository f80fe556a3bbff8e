// The disk writer: opening and saving the file, the render loop, the ring and its drain.
#include "engine/audio/DiskWriterDriver.h"

#include <cmath>
#include <cstring>
#include <exception>
#include <filesystem>
#include <utility>

#include "core/AEnvelope.h"
#include "core/ALog.h"
#include "core/AMessage.h"
#include "engine/audio/APthreadLib.h"
#include "engine/audio/ASharedNote.h"
#include "engine/audio/ASndfileLib.h"
#include "engine/audio/EventQueue.h"
#include "engine/sound/Preferences.h"
#include "platform/ThreadName.h"
#include "platform/ThreadPriority.h"
#include "storage/AtomicFile.h"

namespace SoundCore {
namespace {

constexpr std::uint32_t kRingMask = DiskWriterDriver::kRingSize - 1;
static_assert((DiskWriterDriver::kRingSize & kRingMask) == 0, "the ring's indexes wrap by masking");
constexpr int kDefaultExportBitDepth = 16;

std::atomic<ExportBitDepthReader> gExportBitDepthReader{nullptr};

// A plug-in that blows up hands on NaN; it is written as silence (a NaN cast to PCM is undefined),
// infinities as full scale.
float Clamp(float v) {
  if (std::isnan(v)) return 0.0f;
  return v > 1.0f ? 1.0f : (v < -1.0f ? -1.0f : v);
}

}  // namespace

void SetExportBitDepthReader(ExportBitDepthReader reader) { gExportBitDepthReader = reader; }

DiskWriterDriver::DiskWriterDriver(audioProcessCallback callback, void* argument, unsigned sampleRate,
                                   std::string fileName, std::int64_t frameLimit, int channelMode,
                                   int bitDepth)
    : AudioOutput(kClassName),
      fTapMode(callback == nullptr),
      fSampleRate(sampleRate),
      fFileName(std::move(fileName)),
      fBlockLength(Preferences::Instance().bufferSize),
      fCallback(callback),
      fArgument(argument),
      fFrameLimit(frameLimit),
      fChannelMode(channelMode),
      fBitDepth(bitDepth) {
  transport.blockLength = fBlockLength;
}

DiskWriterDriver::~DiskWriterDriver() {
  if (fThreadStarted || fFile) disconnect();
}

int DiskWriterDriver::init(unsigned bufferSize) {
  fBlockLength = bufferSize;
  transport.blockLength = bufferSize;
  if (!fTapMode) {
    fBlockL.assign(bufferSize, 0.0f);
    fBlockR.assign(bufferSize, 0.0f);
  }
  fRing.assign(kRingSize, 0.0f);
  return 0;
}

int DiskWriterDriver::getBitDepth() const {
  if (fBitDepth != 0) return fBitDepth;
  const ExportBitDepthReader reader = gExportBitDepthReader.load();
  return reader ? reader() : kDefaultExportBitDepth;
}

std::string DiskWriterDriver::displayName() const {
  const std::string name = std::filesystem::path(fFileName).filename().string();
  return name.empty() ? fFileName : name;
}

void DiskWriterDriver::report(const std::string& text) const {
  ALog::Out(text + " (" + fFileName + ")");
  try {
    EventQueue::Instance()->PushEvent(EVENT_ERROR, ShareMessage(new AErrorMessage(text)));
  } catch (const std::exception&) {
    // Out of memory: the log line above is all that can be said.
  }
}

bool DiskWriterDriver::openFile() {
  const int bits = getBitDepth();
  SF_INFO info;
  std::memset(&info, 0, sizeof info);
  info.samplerate = static_cast<int>(fSampleRate);
  info.channels = fChannelMode == kStereo ? 2 : 1;
  if (bits == 16) {
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  } else if (bits == 24) {
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
  } else {
    report("\"" + displayName() + "\" was not written: " + std::to_string(bits) +
           "-bit audio files are not supported (16 or 24 bits).");
    return false;
  }
  if (!gSndfileLib->sf_format_check(&info)) {
    report("\"" + displayName() + "\" was not written: a WAV file at " + std::to_string(fSampleRate) +
           " Hz cannot be made.");
    return false;
  }
  // The file is written under a temporary name beside it and takes its name only once complete.
  fTarget = std::make_unique<AAtomicFileWrite>(fFileName);
  if (fTarget->GetTempPath().empty()) {
    ALog::Out(fTarget->GetError());
    report("\"" + displayName() + "\" could not be created: the folder cannot be written to.");
    fTarget.reset();
    return false;
  }
  fFile = gSndfileLib->sf_open(fTarget->GetTempPath().c_str(), SFM_WRITE, &info);
  if (!fFile) {
    report("\"" + displayName() + "\" could not be created: " + gSndfileLib->sf_strerror(nullptr));
    fTarget.reset();  // removes the temporary file
    return false;
  }
  return true;
}

int DiskWriterDriver::closeFile() {
  if (!fFile) return 0;
  const int result = closeSoundFile(fFile);
  fFile = nullptr;
  return result;
}

int DiskWriterDriver::closeSoundFile(SNDFILE* file) { return gSndfileLib->sf_close(file); }

int DiskWriterDriver::connect() {
  if (fDisconnected || fThreadStarted || fFile) return 0;  // one file per writer
  if (fRing.empty()) init(fBlockLength);
  if (!openFile()) {
    fStatus = kFailed;
    fResult = ExportStatus::Failed;
    return 0;
  }
  pthread_attr_t attributes;
  gPthreadLib->pthread_attr_init(&attributes);
  fThreadStarted =
      gPthreadLib->pthread_create(&fThread, &attributes, &DiskWriterDriver::writerThread, this) == 0;
  gPthreadLib->pthread_attr_destroy(&attributes);
  if (!fThreadStarted) {
    closeFile();
    fTarget.reset();
    fStatus = kFailed;
    fResult = ExportStatus::Failed;
    report("\"" + displayName() + "\" was not written: the writer could not be started.");
  }
  return 0;
}

void DiskWriterDriver::disconnect() {
  fStopRequested = true;
  fWake.Wake();
  if (fThreadStarted) {
    gPthreadLib->pthread_join(fThread, nullptr);
    fThreadStarted = false;
  }
  if (fDisconnected) return;
  fDisconnected = true;

  const bool wasOpen = fFile != nullptr;
  const bool closed = closeFile() == 0;
  // A writer that never opened its file saved nothing.
  if (!wasOpen) fResult = ExportStatus::Failed;
  if (wasOpen && fResult.load() != ExportStatus::Failed) {
    if (!closed) {
      report("\"" + displayName() + "\" could not be saved: the disk may be full.");
      fResult = ExportStatus::Failed;
    } else if (!fTarget || !fTarget->Commit()) {
      if (fTarget) ALog::Out(fTarget->GetError());
      report("\"" + displayName() + "\" could not be saved under its name.");
      fResult = ExportStatus::Failed;
    } else if (fCutShort) {
      report("The recording \"" + displayName() +
             "\" was cut short: the disk could not keep up. What was recorded until then is saved.");
      fResult = ExportStatus::CutShort;
    } else {
      fResult = ExportStatus::Written;
    }
  }
  fTarget.reset();  // without a commit, the temporary file goes
  fBlockL.clear();
  fBlockL.shrink_to_fit();
  fBlockR.clear();
  fBlockR.shrink_to_fit();
  fRing.clear();
  fRing.shrink_to_fit();
}

void DiskWriterDriver::setTickReference(float tickSize, int64_t referenceFrame, int32_t referenceTick) {
  transport.tickSize = tickSize;
  transport.referenceFrame = referenceFrame;
  transport.referenceTick = referenceTick;
}

void DiskWriterDriver::feed(const float* left, const float* right, uint32_t frames) {
  if (transport.status != TransportInfo::ROLLING) return;
  transport.framePosition = transport.framePosition + frames;
  if (fStatus.load(std::memory_order_acquire) != kRunning || fRing.empty()) return;
  putBlock(left, right, frames);
}

void* DiskWriterDriver::writerThread(void* argument) {
  auto* self = static_cast<DiskWriterDriver*>(argument);
  Platform::SetCurrentThreadName("Disk writer");
  if (self->fTapMode) {
    // Draining must keep ahead of the sound card.
    Platform::SetCurrentThreadPriority(Platform::ThreadPriority::Highest);
    self->DrainTap();
  } else {
    // An export renders as fast as it can without taking the machine from anything else.
    Platform::SetCurrentThreadPriority(Platform::ThreadPriority::Lowest);
    self->RenderLoop();
  }
  return nullptr;
}

void DiskWriterDriver::RenderLoop() {
  transport.status = TransportInfo::ROLLING;
  // Also ends when the export is called off before it began writing.
  for (;;) {
    const std::uint32_t token = fWake.Token();
    if (fStartFlag || fStopRequested) break;
    WriterSleep(token);
  }
  while (!fStopRequested) {
    int result = 0;
    try {
      result = fCallback(fBlockLength, fArgument);
    } catch (...) {
      result = 0;  // the engine's cycle never throws; a block that did is written as it stands
    }
    if (result != 0) break;
    if (!putBlock(fBlockL.data(), fBlockR.data(), fBlockLength)) return;  // reported where it failed
  }
  if (fStatus.load() == kRunning) fStatus = kFinished;
}

std::uint32_t DiskWriterDriver::pendingSamples() const {
  return (fWriteIndex.load(std::memory_order_acquire) - fReadIndex.load(std::memory_order_relaxed)) &
         kRingMask;
}

bool DiskWriterDriver::putBlock(const float* left, const float* right, uint32_t frames) {
  const std::uint32_t step = fChannelMode == kStereo ? 2 : 1;
  std::uint32_t write = fWriteIndex.load(std::memory_order_relaxed);
  std::int64_t put = fFramesPut.load(std::memory_order_relaxed);
  bool full = false;
  std::uint32_t i = 0;
  for (; i < frames; ++i) {
    if (fFrameLimit > 0 && put >= fFrameLimit) break;  // the rest of the block is dropped
    if (((write + step) & kRingMask) == fReadIndex.load(std::memory_order_acquire)) {
      full = true;
      break;
    }
    const float first = fChannelMode == kMonoSum ? left[i] + right[i] : left[i];
    fRing[write] = Clamp(first);
    write = (write + 1) & kRingMask;
    if (step == 2) {
      fRing[write] = Clamp(right[i]);
      write = (write + 1) & kRingMask;
    }
    ++put;
  }
  fWriteIndex.store(write, std::memory_order_release);
  fFramesPut.store(put, std::memory_order_relaxed);
  // The writer thread sleeps until half a ring waits (a wake never blocks the audio thread).
  if (fTapMode && pendingSamples() >= kHalfRing) fWake.Wake();

  if (full) {
    fStatus.store(kFailed, std::memory_order_release);
    if (fTapMode) {
      // The writer fell a whole ring behind: the take stops here and keeps what it holds.
      fCutShort.store(true, std::memory_order_relaxed);
    } else {
      failWriting("\"" + displayName() + "\" was not written: the block does not fit the writer's buffer.");
    }
    return false;
  }
  // Rendering writes every block at once; a recording leaves it to the writer thread.
  if (!fTapMode) {
    const std::uint32_t pending = pendingSamples();
    if (pending != 0 && !writePending(pending)) return false;
  }
  return fStatus.load() != kFailed;
}

bool DiskWriterDriver::writePending(std::uint32_t pending) {
  const std::uint32_t read = fReadIndex.load(std::memory_order_relaxed);
  const std::uint32_t first = kRingSize - read;  // the samples up to the ring's end
  const std::uint32_t samplesPerFrame = fChannelMode == kStereo ? 2 : 1;
  struct Part {
    const float* samples;
    std::uint32_t count;
  };
  const Part parts[2] = {{fRing.data() + read, first < pending ? first : pending},
                         {fRing.data(), first < pending ? pending - first : 0}};
  for (const Part& part : parts) {
    if (part.count == 0) continue;
    const sf_count_t frames = part.count / samplesPerFrame;
    if (writeFrames(fFile, part.samples, frames) != frames) {
      failWriting("Writing \"" + displayName() + "\" failed: the disk may be full. The file was not saved.");
      return false;
    }
  }
  fReadIndex.store((read + pending) & kRingMask, std::memory_order_release);
  return true;
}

void DiskWriterDriver::failWriting(const std::string& why) {
  fStatus = kFailed;
  fResult = ExportStatus::Failed;
  report(why);
}

void DiskWriterDriver::WriterSleep(std::uint32_t token) {
  fWriterSleeps.fetch_add(1, std::memory_order_relaxed);
  fWake.SleepFor(token, Platform::WakeableSleep::kForever);
}

void DiskWriterDriver::DrainTap() {
  for (;;) {
    // Taken before looking: a wake that comes after the look ends the sleep at once.
    const std::uint32_t token = fWake.Token();
    if (!fStopRequested) {
      if (pendingSamples() >= kHalfRing) {
        if (!writePending(kHalfRing)) return;
      } else {
        WriterSleep(token);
      }
      continue;
    }
    // Stopped: the producer is gone, what remains is the end of the take.
    const std::uint32_t pending = pendingSamples();
    if (pending == 0) {
      fStatus = kFinished;
      return;
    }
    if (!writePending(pending)) return;
  }
}

sf_count_t DiskWriterDriver::writeFrames(SNDFILE* file, const float* samples, sf_count_t frames) {
  return gSndfileLib->sf_writef_float(file, samples, frames);
}

}  // namespace SoundCore
