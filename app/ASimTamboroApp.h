// The application object: brings the program up (priorities, engine, firmware, window, version
// check), hands every quit request to the firmware and takes the program down in reverse order.
//
// Design note
// - A quit request (close button, the Quit command, the session) goes to the firmware's shut-down
//   handshake; a mode may refuse (unsaved work) and the program runs on. A quit signal (SIGTERM,
//   SIGHUP, SIGINT) has no one to answer a question: the same shut-down runs forced, whatever is
//   shown, and names the documents it leaves unsaved on standard error. The
//   firmware asks for the real quit once its thread has ended: the window's QuitGoesAhead runs
//   then, and the message loop ends.
// - A firmware that cannot start is shown in an alert; the program then ends with exit code 1.
// - Instances on their own settings folders run side by side; a second one on the same folder
//   runs but never saves its settings (see AHardwareFileManager::OwnsSettings).
// - Everything runs on the GUI thread.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

#include "app/ANewVersionCheck.h"
#include "app/ATamboroWindow.h"
#include "app/ProgramStartUp.h"
#include "panel/APanelLookAndFeels.h"

class AFirmware;

class ASimTamboroApp : public juce::JUCEApplication {
 public:
  static constexpr const char* kStartUpFailureTitle = "Tamboro Virtual cannot start";

  ASimTamboroApp();
  ~ASimTamboroApp() override;

  const juce::String getApplicationName() override;
  const juce::String getApplicationVersion() override;
  bool moreThanOneInstanceAllowed() override { return true; }
  void initialise(const juce::String& commandLine) override;
  void shutdown() override;
  void systemRequestedQuit() override;
  // A quit signal: the forced shut-down (see above).
  void QuitOnSignal(int signalNumber);
  void anotherInstanceStarted(const juce::String&) override {}

  ATamboroWindow* GetMainWindow() const { return mainWindow_.get(); }
  ANewVersionCheck* GetVersionCheck() const { return versionCheck_.get(); }
  // The text of the alert that a firmware start-up failure shows.
  static juce::String DescribeStartUpFailure(const std::string& reason);

 protected:
  // Connects the firmware to the engine facade and to this application.
  virtual void ConnectFirmware(AFirmware& firmware);

 private:
  class QuitTimer;

  void ShowStartUpFailure(const std::string& reason);

  // Outlives the window that draws its title bar with it.
  ATitleBarLookAndFeel titleBarLook_;
  std::unique_ptr<ATamboroWindow> mainWindow_;
  std::unique_ptr<QuitSignalWatcher> quitSignals_;
  std::unique_ptr<ANewVersionCheck> versionCheck_;
  std::unique_ptr<QuitTimer> quitTimer_;
};
