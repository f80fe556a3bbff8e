// The wakeable sleep on a Linux futex.
#include "platform/WakeableSleep.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cmath>

namespace Platform {
namespace {

long Futex(std::atomic<std::uint32_t>& word, int operation, std::uint32_t value, const timespec* timeout) {
  static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
  return syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), operation, value, timeout, nullptr, 0);
}

}  // namespace

void WakeableSleep::SleepFor(std::uint32_t token, double milliseconds) {
  if (milliseconds == 0.0) return;
  if (milliseconds < 0.0) {
    Futex(word_, FUTEX_WAIT_PRIVATE, token, nullptr);
    return;
  }
  const double seconds = std::floor(milliseconds / 1000.0);
  timespec timeout{};
  timeout.tv_sec = static_cast<time_t>(seconds);
  timeout.tv_nsec = static_cast<long>((milliseconds - seconds * 1000.0) * 1e6);
  // The word differs from the token: a wake came in between and the call returns at once.
  Futex(word_, FUTEX_WAIT_PRIVATE, token, &timeout);
}

void WakeableSleep::Wake() {
  word_.fetch_add(1, std::memory_order_acq_rel);
  Futex(word_, FUTEX_WAKE_PRIVATE, 1, nullptr);
}

}  // namespace Platform
