// SIGTERM, SIGHUP and SIGINT (a desktop logout, `kill`, Ctrl+C in the terminal) as quit requests
// instead of an abrupt end.
//
// The handler only writes the signal's number to a pipe, which is async-signal-safe; the GUI
// thread watches the pipe's read end and asks the program to quit without asking anything (no one
// is there to answer a question), so the firmware's shut-down still runs and the exit code is 0.
// Signals that arrive before the GUI thread watches wait in the pipe.
//
// The first signal also starts a deadline: a shut-down that has not ended kQuitDeadlineSeconds
// later (a thread that never comes back) ends the process with a line on standard error. The
// program ends the deadline once its shut-down has ended: the exit after it (the libraries' own
// clean-up) is not cut short.
#pragma once

namespace Platform {

inline constexpr unsigned kQuitDeadlineSeconds = 4;
inline constexpr int kQuitDeadlineExitCode = 1;

// Makes the pipe (once per process), installs the handlers (again on every call: call it once
// more after the GUI library's start, which takes SIGINT) and returns the pipe's non-blocking read
// end; -1 when the pipe or a handler could not be installed.
int InstallQuitSignalPipe();

// Empties the pipe; the number of the last signal read, 0 when there was none.
int TakeQuitSignal(int readEnd);

// The shut-down has ended: a deadline a quit signal started no longer runs (nothing when none was
// started).
void EndQuitDeadline();

// "SIGTERM", "SIGHUP", "SIGINT"; "a signal" for others.
const char* QuitSignalName(int signalNumber);

}  // namespace Platform
