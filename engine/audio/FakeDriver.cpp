// The device-less driver that renders on its own thread.
#include "engine/audio/FakeDriver.h"

#include <time.h>

#include <chrono>

#include "core/ALatencyProbe.h"
#include "core/ALog.h"
#include "engine/audio/DiskWriterDriver.h"
#include "platform/MonotonicClock.h"
#include "platform/ThreadPriority.h"

namespace SoundCore {
namespace {

constexpr int kOutputBitDepth = 24;

// The processor time the calling thread has used: what rendering costs, whether or not the machine
// let the thread run meanwhile.
std::chrono::nanoseconds ThreadProcessorTime() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

}  // namespace

FakeDriver::FakeDriver(audioProcessCallback callback, void* argument)
    : ATappedOutput(kClassName), fCallback(callback), fArgument(argument) {}

FakeDriver::~FakeDriver() {
  EndLoop(Ending::Now);
  if (fWriter) fWriter->disconnect();
}

int FakeDriver::init(unsigned bufferSize) {
  std::lock_guard<std::mutex> lock(fLoopMutex);
  if (fRendering) return 1;  // the loop is using the buffers
  fBufferSize = bufferSize;
  fOutL.assign(bufferSize, 0.0f);
  fOutR.assign(bufferSize, 0.0f);
  fInL.assign(bufferSize, 0.0f);
  fInR.assign(bufferSize, 0.0f);
  transport.blockLength = bufferSize;
  return 0;
}

int FakeDriver::connect() {
  // Standing in for a sound card, its transport stands until play, as a card's does: a rolling one
  // would put the engine into playback at start-up, running the bar clock and the pattern's loop
  // ends while nothing plays.
  if (!WritesToFile()) transport.status = TransportInfo::ROLLING;
  if (!WritesToFile() || fWriter) return 0;
  fWriter = std::make_unique<DiskWriterDriver>(nullptr, nullptr, kSampleRate, fOutputFile, 0,
                                               DiskWriterDriver::kStereo, kOutputBitDepth);
  fWriter->init(fBufferSize);
  // A file that cannot be made is reported by the writer; the driver still renders, like a sound
  // card nobody listens to.
  fWriter->connect();
  fWriter->play();
  fFileBlocks = 0;
  fLateBlocks = 0;
  fSlowBlocks = 0;
  StartLoop();
  return 0;
}

void FakeDriver::disconnect() {
  EndLoop(Ending::Now);
  if (fWriter) {
    fWriter->disconnect();
    fWriter.reset();
    // What a listener would have heard: said once, when the card goes.
    ALog::Out("Fake driver: " + std::to_string(fFileBlocks.load()) + " blocks rendered for " + fOutputFile + ", " +
              std::to_string(fLateBlocks.load()) + " late, " + std::to_string(fSlowBlocks.load()) +
              " slower than real time");
    ALatencyProbe::Report();
  }
  std::lock_guard<std::mutex> lock(fLoopMutex);
  fOutL.clear();
  fOutL.shrink_to_fit();
  fOutR.clear();
  fOutR.shrink_to_fit();
  fInL.clear();
  fInL.shrink_to_fit();
  fInR.clear();
  fInR.shrink_to_fit();
}

float* FakeDriver::getInL() { return fInput.load() != nullptr && !fInL.empty() ? fInL.data() : nullptr; }

float* FakeDriver::getInR() { return fInput.load() != nullptr && !fInR.empty() ? fInR.data() : nullptr; }

void FakeDriver::setInputSource(AFakeInputSource* source) {
  fInput.store(source);
  while (fInputUses.load() != 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
}

int FakeDriver::RenderBlock() {
  fInputUses.fetch_add(1);
  if (AFakeInputSource* source = fInput.load(); source != nullptr && !fInL.empty())
    source->fill(fInL.data(), fInR.data(), fBufferSize);
  fInputUses.fetch_sub(1);
  const int result = fCallback ? fCallback(fBufferSize, fArgument) : 0;
  if (result == 0 && !fOutL.empty())
    UseRecordTap([this](ARecordTap& tap) { tap.feed(fOutL.data(), fOutR.data(), fBufferSize); });
  return result;
}

void FakeDriver::play() {
  ATappedOutput::play();
  // Manual rendering runs no loop; with an output file the paced loop runs from connect on.
  if (fManual || WritesToFile()) return;
  StartLoop();
}

void FakeDriver::StartLoop() {
  if (std::this_thread::get_id() == fLoopId.load()) return;  // already rendering
  std::lock_guard<std::mutex> lock(fLoopMutex);
  if (fLoop.joinable()) {
    if (fRendering && !fStopRequested && !fFinishRequested) return;  // already rendering
    fLoop.join();                                                    // a loop that ended or is ending
  }
  if (!fCallback || fOutL.empty()) return;
  fStopRequested = false;
  fFinishRequested = false;
  fLoopResult = 0;
  fRendering = true;
  fLoop = std::thread(&FakeDriver::RenderLoop, this);
}

void FakeDriver::stop() {
  ATappedOutput::stop();
  if (fManual || WritesToFile()) return;
  EndLoop(Ending::AfterNextBlock);
}

void FakeDriver::EndLoop(Ending ending) {
  if (ending == Ending::Now)
    fStopRequested = true;
  else
    fFinishRequested = true;
  if (std::this_thread::get_id() == fLoopId.load()) return;  // the loop ends after this block
  std::lock_guard<std::mutex> lock(fLoopMutex);
  if (fLoop.joinable()) fLoop.join();
}

void FakeDriver::RenderLoop() {
  fLoopId = std::this_thread::get_id();
  DiskWriterDriver* const writer = fWriter.get();
  // A sound card's callback thread runs above everything else the machine does; paced, the loop
  // sleeps between blocks and leaves the rest of the time to the others. Unpaced it would take a
  // core for itself, and keeps the level it was started with.
  if (writer) Platform::SetCurrentThreadPriority(Platform::ThreadPriority::TimeCritical);
  const auto blockTime = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(static_cast<double>(fBufferSize) / kSampleRate));
  auto due = std::chrono::steady_clock::now();
  while (!fStopRequested) {
    // A sound card asks for the next block only when the last one has been played.
    if (writer) {
      std::this_thread::sleep_until(due);
      due += blockTime;
    }
    const auto began = ThreadProcessorTime();
    const double beganMs = writer ? Platform::NowMs() : 0.0;
    // A block that begins after stop is the last one: it shows the engine the standing transport.
    const bool last = fFinishRequested.load();
    int result = 0;
    try {
      result = RenderBlock();
    } catch (...) {
      // Nothing may escape the render thread; an engine that throws ends the rendering.
      result = -1;
    }
    if (result != 0) {
      fLoopResult = result;
      break;
    }
    if (writer) {
      ALatencyProbe::OutputBlock(fOutL.data(), fOutR.data(), fBufferSize, kSampleRate, beganMs,
                                 Platform::NowMs());
      writer->feed(fOutL.data(), fOutR.data(), fBufferSize);
      fFileBlocks.fetch_add(1, std::memory_order_relaxed);
      // `due` is now the time the card asks for the next block, when this one must be ready.
      if (std::chrono::steady_clock::now() > due) fLateBlocks.fetch_add(1, std::memory_order_relaxed);
      if (ThreadProcessorTime() - began > blockTime) fSlowBlocks.fetch_add(1, std::memory_order_relaxed);
    }
    if (last) break;
  }
  fLoopId = std::thread::id();
  fRendering = false;
}

}  // namespace SoundCore
