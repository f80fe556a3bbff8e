// The application object: starts the program, opens the main window and quits cleanly.
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

#include "core/ALog.h"
#include "core/app/ProgramStartUp.h"
#include "core/firmware/AEngineFacadeLinks.h"
#include "core/firmware/AFirmware.h"
#include "engine/audio/CoreFacade.h"
#include "platform/QuitSignals.h"

namespace {

constexpr int kMainWindowWidth = 1030;
constexpr int kMainWindowHeight = 794;

class MainWindow : public juce::DocumentWindow {
 public:
  explicit MainWindow(const juce::String& name)
      : DocumentWindow(name, juce::Colours::black, DocumentWindow::closeButton | DocumentWindow::minimiseButton) {
    setUsingNativeTitleBar(true);
    setResizable(false, false);
    setContentOwned(new juce::Component(), false);
    centreWithSize(kMainWindowWidth, kMainWindowHeight);
    setVisible(true);
  }

  void closeButtonPressed() override { juce::JUCEApplication::getInstance()->systemRequestedQuit(); }
};

class TamboroApplication : public juce::JUCEApplication, private juce::Timer {
 public:
  const juce::String getApplicationName() override { return TAMBORO_PRODUCT_NAME; }
  const juce::String getApplicationVersion() override { return TAMBORO_PRODUCT_VERSION; }
  // Instances with their own settings folders run side by side; on one folder, the settings
  // keep a single writer (see AHardwareFileManager::OwnsSettings).
  bool moreThanOneInstanceAllowed() override { return true; }

  void initialise(const juce::String&) override {
    // The desktop program drives the engine itself and picks its audio driver automatically.
    Core::SetStandalone();
    AFirmware& firmware = AFirmware::Instance();
    ConnectEngineFacade(firmware.Links());
    // The firmware asks for the quit on its own thread once every mode controller agreed to close.
    firmware.Links().quitApplication = [] {
      juce::MessageManager::callAsync([] { juce::JUCEApplicationBase::quit(); });
    };
    if (!firmware.Init()) ALog::Err("The firmware could not be started.");
    ReportStartUp(firmware);
    // A logout or `kill` asks to quit like the window's close button does.
    quitSignals_ = std::make_unique<QuitSignalWatcher>([this] { systemRequestedQuit(); });

    mainWindow_ = std::make_unique<MainWindow>(getApplicationName());
    // Smoke runs (scripts and tests) ask the program to quit by itself after a while.
    if (const char* ms = std::getenv("TAMBORO_QUIT_AFTER_MS")) startTimer(std::max(1, std::atoi(ms)));
  }

  void shutdown() override {
    quitSignals_.reset();
    mainWindow_.reset();
    AFirmware::Instance().Shutdown();
  }

  // Closing the window or the session asks the firmware first: a mode with unsaved work may ask the
  // user before the program goes.
  void systemRequestedQuit() override {
    AFirmware& firmware = AFirmware::Instance();
    if (firmware.IsInitialised())
      firmware.RequestShutdown(0);
    else
      quit();
  }

 private:
  void timerCallback() override {
    stopTimer();
    systemRequestedQuit();
  }

  std::unique_ptr<MainWindow> mainWindow_;
  std::unique_ptr<QuitSignalWatcher> quitSignals_;
};

juce::JUCEApplicationBase* CreateApplication() { return new TamboroApplication(); }

}  // namespace

int main(int argc, char* argv[]) {
  // Without a display the GUI library would crash making the window; say so and stop first.
  if (!CheckDisplay()) return 1;
  // From here on SIGTERM and SIGHUP wait in a pipe until the GUI thread turns them into a quit.
  Platform::InstallQuitSignalPipe();
  juce::JUCEApplicationBase::createInstance = &CreateApplication;
  return juce::JUCEApplicationBase::main(argc, const_cast<const char**>(argv));
}
