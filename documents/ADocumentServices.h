// What the documents need from the layers above them: the system's resolution for new patterns
// and the wait screen shown while a pattern loads a kit.
//
// The system settings and the LCD sit above the documents, so the firmware installs readers for
// them at start-up, as it does for the transport's settings. Until then a new pattern takes 96
// ticks per quarter note and no wait screen is shown. Each is one atomic word: any thread may
// ask, and the readers must not block.
#pragma once

#include <string>

namespace DocumentServices {

inline constexpr int kDefaultSystemPpq = 96;

// The "New Pattern PPQ" setting.
using SystemPpqReader = int (*)();
void SetSystemPpqReader(SystemPpqReader reader);
int GetSystemPpq();

// Shows a wait screen with the text that closes when a firmware event of closeEvent's type
// arrives; false when it could not be shown. Called on the firmware thread only.
using WaitScreenShower = bool (*)(const std::string& text, int closeEvent);
void SetWaitScreenShower(WaitScreenShower shower);
bool ShowWaitScreen(const std::string& text, int closeEvent);

}  // namespace DocumentServices
