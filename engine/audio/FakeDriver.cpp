// The device-less driver that renders on its own thread.
#include "engine/audio/FakeDriver.h"

#include <chrono>

namespace SoundCore {

FakeDriver::FakeDriver(audioProcessCallback callback, void* argument)
    : ATappedOutput(kClassName), fCallback(callback), fArgument(argument) {}

FakeDriver::~FakeDriver() { EndLoop(Ending::Now); }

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
  transport.status = TransportInfo::ROLLING;
  return 0;
}

void FakeDriver::disconnect() {
  EndLoop(Ending::Now);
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
  if (fManual) return;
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
  if (fManual) return;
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
  while (!fStopRequested) {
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
    if (last) break;
  }
  fLoopId = std::thread::id();
  fRendering = false;
}

}  // namespace SoundCore
