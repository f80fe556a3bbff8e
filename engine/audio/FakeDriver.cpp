// The device-less driver that renders on its own thread.
#include "engine/audio/FakeDriver.h"

namespace SoundCore {

FakeDriver::FakeDriver(audioProcessCallback callback, void* argument)
    : AudioOutput(kClassName), fCallback(callback), fArgument(argument) {}

FakeDriver::~FakeDriver() { EndLoop(Ending::Now); }

int FakeDriver::init(unsigned bufferSize) {
  std::lock_guard<std::mutex> lock(fLoopMutex);
  if (fRendering) return 1;  // the loop is using the buffers
  fBufferSize = bufferSize;
  fOutL.assign(bufferSize, 0.0f);
  fOutR.assign(bufferSize, 0.0f);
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
}

void FakeDriver::play() {
  transport.status = TransportInfo::ROLLING;
  if (std::this_thread::get_id() == fLoopId.load()) return;  // already rendering
  std::lock_guard<std::mutex> lock(fLoopMutex);
  if (fLoop.joinable()) {
    if (fRendering && !fStopRequested && !fFinishRequested) return;  // already rendering
    fLoop.join();  // a loop that ended or is ending
  }
  if (!fCallback || fOutL.empty()) return;
  fStopRequested = false;
  fFinishRequested = false;
  fLoopResult = 0;
  fRendering = true;
  fLoop = std::thread(&FakeDriver::RenderLoop, this);
}

void FakeDriver::stop() {
  transport.status = TransportInfo::STOPPED;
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
      result = fCallback(fBufferSize, fArgument);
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
