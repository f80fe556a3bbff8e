#include "platform/QuitSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace Platform {
namespace {

constexpr int kQuitSignals[] = {SIGTERM, SIGHUP};

// Written once before the handlers are installed, read only by them.
int g_writeEnd = -1;

extern "C" void OnQuitSignal(int signalNumber) {
  const int savedErrno = errno;
  const unsigned char byte = static_cast<unsigned char>(signalNumber);
  // Non-blocking: with the pipe full, a quit request is waiting already.
  [[maybe_unused]] const ssize_t written = ::write(g_writeEnd, &byte, 1);
  errno = savedErrno;
}

int Install() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
  g_writeEnd = ends[1];
  struct sigaction action {};
  action.sa_handler = OnQuitSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signalNumber : kQuitSignals)
    if (::sigaction(signalNumber, &action, nullptr) != 0) return -1;
  return ends[0];
}

}  // namespace

int InstallQuitSignalPipe() {
  static std::once_flag once;
  static int readEnd = -1;
  std::call_once(once, [] { readEnd = Install(); });
  return readEnd;
}

int TakeQuitSignal(int readEnd) {
  int last = 0;
  unsigned char bytes[16];
  for (;;) {
    const ssize_t n = ::read(readEnd, bytes, sizeof bytes);
    if (n > 0) {
      last = bytes[n - 1];
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return last;
  }
}

}  // namespace Platform
