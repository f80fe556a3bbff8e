// The program's entry: checks for a display and catches quit signals before the application
// object starts.
#include <juce_gui_basics/juce_gui_basics.h>

#include "app/ASimTamboroApp.h"
#include "app/ProgramStartUp.h"
#include "engine/audio/Effects.h"
#include "platform/Display.h"
#include "platform/QuitSignals.h"

namespace {

juce::JUCEApplicationBase* CreateApplication() { return new ASimTamboroApp(); }

}  // namespace

int main(int argc, char* argv[]) {
  // Without a display the GUI library would crash making the window; say so and stop first.
  if (!CheckDisplay()) return 1;
  // From here on SIGTERM, SIGHUP and SIGINT wait in a pipe until the GUI thread turns them into a quit.
  Platform::InstallQuitSignalPipe();
  // Opening every plug-in library of the system takes a while on a first start: it goes on while
  // the window system and the firmware start, and the engine waits for it when it is made.
  SoundCore::Effects::ScanInBackground();
  juce::JUCEApplicationBase::createInstance = &CreateApplication;
  const int result = juce::JUCEApplicationBase::main(argc, const_cast<const char**>(argv));
  // A program that ended before it made its engine leaves no scan running into the exit.
  SoundCore::Effects::AwaitBackgroundScan();
  Platform::ReleaseDisplayCheck();
  return result;
}
