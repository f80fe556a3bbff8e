// The global that holds the active transport.
#include "core/AActiveTransport.h"

#include <atomic>

namespace {
constinit std::atomic<ATransport*> g_activeTransport{nullptr};
}  // namespace

void SetActiveTransport(ATransport* transport) {
  g_activeTransport.store(transport, std::memory_order_release);
}

ATransport* GetActiveTransport() { return g_activeTransport.load(std::memory_order_acquire); }
