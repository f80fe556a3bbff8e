// The key code that a key press carries to the firmware (event 82): the character the key types, or,
// for the keys that type none (cursor, function, page, home, end, insert, delete and number-pad
// keys), the device's key number with the extended-key bit (core/AKeyCodes.h). JUCE's own codes
// for those keys differ between platforms, so they are translated here.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/AKeyCodes.h"

namespace AKeyCode {
// Extended keys that only the front panel sends; the pages and modes name the ones they act on in
// AKeyCodes.h.
inline constexpr int kPageUp = 0x10021;
inline constexpr int kPageDown = 0x10022;
inline constexpr int kF1 = 0x10070;  // .. F16 at 0x1007F
}  // namespace AKeyCode

int DeviceKeyCode(const juce::KeyPress& key);
