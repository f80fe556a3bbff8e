/*
 * Turns quit signals into bytes on a non-blocking pipe whose read end the GUI thread drains, and
 * arms a one-time alarm whose handler writes a line and exits. The handlers write to g_writeEnd,
 * so InstallQuitSignalPipe must have made the pipe first. TakeQuitSignal empties the pipe, and
 * EndQuitDeadline cancels the alarm.
 */
#include "platform/QuitSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <mutex>

namespace Platform {
namespace {

constexpr int kQuitSignals[] = {SIGTERM, SIGHUP, SIGINT};
constexpr char kDeadlineText[] =
    "The shut-down did not end in time after the quit signal; the program ends now.\n";

// Written once before the handlers are installed, read only by them.
int g_writeEnd = -1;
// Set by the first quit signal only, so later signals never push the deadline back.
volatile std::sig_atomic_t g_deadlineStarted = 0;

extern "C" void OnQuitDeadline(int) {
  // Only write and _exit are called here, both async-signal-safe. The length leaves out the
  // terminating zero.
  [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, kDeadlineText, sizeof kDeadlineText - 1);
  ::_exit(kQuitDeadlineExitCode);
}

extern "C" void OnQuitSignal(int signalNumber) {
  // errno is saved and restored so that the interrupted code sees its own value after the
  // handler's write.
  const int savedErrno = errno;
  if (g_deadlineStarted == 0) {
    g_deadlineStarted = 1;
    ::alarm(kQuitDeadlineSeconds);
  }
  const unsigned char byte = static_cast<unsigned char>(signalNumber);
  // Non-blocking: with the pipe full, a quit request is waiting already.
  [[maybe_unused]] const ssize_t written = ::write(g_writeEnd, &byte, 1);
  errno = savedErrno;
}

int MakePipe() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
  g_writeEnd = ends[1];
  return ends[0];
}

bool InstallHandlers() {
  struct sigaction action {};
  action.sa_handler = OnQuitSignal;
  sigemptyset(&action.sa_mask);
  // SA_RESTART lets a system call interrupted by a quit signal resume instead of failing with
  // EINTR.
  action.sa_flags = SA_RESTART;
  struct sigaction deadline {};
  deadline.sa_handler = OnQuitDeadline;
  sigemptyset(&deadline.sa_mask);
  // SIGALRM is installed before the quit signals, so an alarm a quit signal starts finds its
  // handler.
  if (::sigaction(SIGALRM, &deadline, nullptr) != 0) return false;
  for (int signalNumber : kQuitSignals)
    if (::sigaction(signalNumber, &action, nullptr) != 0) return false;
  return true;
}

}  // namespace

int InstallQuitSignalPipe() {
  static std::once_flag once;
  static int readEnd = -1;
  std::call_once(once, [] { readEnd = MakePipe(); });
  // Again on every call: the GUI library takes SIGINT for itself while it starts.
  if (readEnd < 0 || !InstallHandlers()) return -1;
  return readEnd;
}

int TakeQuitSignal(int readEnd) {
  int last = 0;
  unsigned char bytes[16];
  for (;;) {
    const ssize_t n = ::read(readEnd, bytes, sizeof bytes);
    if (n > 0) {
      // Only the last byte counts. For example, SIGINT then SIGTERM returns SIGTERM's number.
      last = bytes[n - 1];
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // EAGAIN on the empty non-blocking pipe, or end of file, ends the loop.
    return last;
  }
}

void EndQuitDeadline() {
  if (g_deadlineStarted != 0) ::alarm(0);
}

const char* QuitSignalName(int signalNumber) {
  switch (signalNumber) {
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    case SIGINT:
      return "SIGINT";
    default:
      return "a signal";
  }
}

}  // namespace Platform
