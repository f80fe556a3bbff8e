// One step of a sequence that must go on past a failure (start-up, shut-down): whatever the
// step throws is written to standard error and goes no further.
#pragma once

#include <exception>
#include <string>

#include "core/ALog.h"

// Runs the step; a failure is written as "<context>: <what>: <text>".
template <class Step>
void RunReportingFailure(const std::string& context, const std::string& what, Step step) {
  try {
    step();
  } catch (const std::exception& e) {
    ALog::Err(context + ": " + what + ": " + e.what());
  } catch (...) {
    ALog::Err(context + ": " + what + " failed.");
  }
}
