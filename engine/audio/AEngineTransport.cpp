// The transport calls the higher layer installs for the engine's tick loop.
#include "engine/audio/AEngineTransport.h"

#include <atomic>

namespace SoundCore {
namespace {

using TickCall = void (*)(ATransport&, int);
constinit std::atomic<TickCall> gOnEngineTick{nullptr};
constinit std::atomic<TickCall> gOnEngineBeat{nullptr};

}  // namespace

void SetTransportCalls(const ATransportCalls& calls) {
  gOnEngineTick.store(calls.onEngineTick, std::memory_order_release);
  gOnEngineBeat.store(calls.onEngineBeat, std::memory_order_release);
}

ATransportCalls GetTransportCalls() {
  ATransportCalls calls;
  calls.onEngineTick = gOnEngineTick.load(std::memory_order_acquire);
  calls.onEngineBeat = gOnEngineBeat.load(std::memory_order_acquire);
  return calls;
}

}  // namespace SoundCore
