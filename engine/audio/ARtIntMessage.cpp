// Release of pooled integer messages.
#include "engine/audio/ARtIntMessage.h"

namespace SoundCore {
namespace {
// The destructor leaves the message's pool here for the release that follows it on the
// same thread: the release gets only the memory, whose contents are gone by then.
thread_local ARtIntMessage::Pool* tReleasingPool = nullptr;
}  // namespace

ARtIntMessage::~ARtIntMessage() { tReleasingPool = fPool; }

void ARtIntMessage::operator delete(void* memory) {
  Pool* pool = tReleasingPool;
  tReleasingPool = nullptr;
  if (pool)
    pool->Free(memory);
  else
    ::operator delete(memory);
}

}  // namespace SoundCore
