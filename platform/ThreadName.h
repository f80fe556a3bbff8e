// Names the calling thread for debuggers and process listings (the stand-in for the GUI framework's thread
// names).
#pragma once

namespace Platform {

// Best effort; the system keeps at most 15 characters.
void SetCurrentThreadName(const char* name);

}  // namespace Platform
