// Whether the program has a display to open its window on.
#pragma once

#include <string>

namespace Platform {

// True when the X display named by DISPLAY can be opened (the window system the program draws
// through); otherwise false with a sentence saying why, for the user.
bool CanOpenDisplay(std::string& reason);

}  // namespace Platform
