// Whether the program has a display to open its window on.
#pragma once

#include <string>

namespace Platform {

// True when the X display named by DISPLAY can be opened (the window system the program draws
// through); otherwise false with a sentence saying why, for the user. The connection stays open
// until ReleaseDisplayCheck: an X server that sees its last client go resets itself (a virtual
// one, with no other client, takes a good part of a second), and the GUI library connects next.
bool CanOpenDisplay(std::string& reason);
// Closes the connection the last successful CanOpenDisplay left open (nothing when there is none);
// once the GUI library has its own connection.
void ReleaseDisplayCheck();

}  // namespace Platform
