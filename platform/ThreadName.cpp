// Thread names through pthread_setname_np.
#include "platform/ThreadName.h"

#include <pthread.h>

#include <cstring>
#include <string>

namespace Platform {
namespace {
constexpr std::size_t kMaxThreadNameLength = 15;
}  // namespace

void SetCurrentThreadName(const char* name) {
  if (!name) return;
  // strnlen stops at 15, the system's limit without the terminator, so a longer name is cut short
  // instead of making the call fail.
  const std::string shortened(name, strnlen(name, kMaxThreadNameLength));
  ::pthread_setname_np(::pthread_self(), shortened.c_str());
}

}  // namespace Platform
