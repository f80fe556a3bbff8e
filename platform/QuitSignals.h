// SIGTERM and SIGHUP (a desktop logout, `kill`) as quit requests instead of an abrupt end.
//
// The handler only writes the signal's number to a pipe, which is async-signal-safe; the GUI
// thread watches the pipe's read end and asks the program to quit the ordinary way, so the
// firmware's shut-down runs (settings saved, unsaved work asked about) and the exit code is 0.
// Signals that arrive before the GUI thread watches wait in the pipe.
#pragma once

namespace Platform {

// Installs the handlers (once per process) and returns the pipe's non-blocking read end; -1
// when the pipe or a handler could not be installed (the signals then keep their default).
int InstallQuitSignalPipe();

// Empties the pipe; the number of the last signal read, 0 when there was none.
int TakeQuitSignal(int readEnd);

}  // namespace Platform
