// The program's entry: checks for a display and catches quit signals before the application
// object starts.
#include <juce_gui_basics/juce_gui_basics.h>

#include "app/ASimTamboroApp.h"
#include "app/ProgramStartUp.h"
#include "platform/QuitSignals.h"

namespace {

juce::JUCEApplicationBase* CreateApplication() { return new ASimTamboroApp(); }

}  // namespace

int main(int argc, char* argv[]) {
  // Without a display the GUI library would crash making the window; say so and stop first.
  if (!CheckDisplay()) return 1;
  // From here on SIGTERM, SIGHUP and SIGINT wait in a pipe until the GUI thread turns them into a quit.
  Platform::InstallQuitSignalPipe();
  juce::JUCEApplicationBase::createInstance = &CreateApplication;
  return juce::JUCEApplicationBase::main(argc, const_cast<const char**>(argv));
}
