#include "app/ASimTamboroApp.h"

#include <algorithm>
#include <cstdlib>

#include "core/AUtilities.h"
#include "core/AVersionTexts.h"
#include "firmware/AEngineFacadeLinks.h"
#include "firmware/AFirmware.h"
#include "engine/audio/CoreFacade.h"
#include "modes/sequencing/ASequencingModes.h"
#include "modes/sound/ASoundModes.h"
#include "panel/AAboutBox.h"
#include "panel/ATamboroBackground.h"
#include "panel/ATamboroView.h"
#include "platform/QuitSignals.h"
#include "platform/SoundLibraryNoise.h"
#include "platform/ThreadPriority.h"

// Smoke runs (scripts and tests) ask the program to quit by itself after a while.
class ASimTamboroApp::QuitTimer : public juce::Timer {
 public:
  explicit QuitTimer(ASimTamboroApp& application) : application_(application) {}
  void timerCallback() override {
    stopTimer();
    application_.systemRequestedQuit();
  }

 private:
  ASimTamboroApp& application_;
};

ASimTamboroApp::ASimTamboroApp() = default;
ASimTamboroApp::~ASimTamboroApp() = default;

const juce::String ASimTamboroApp::getApplicationName() { return ATamboroWindow::kTitle; }

const juce::String ASimTamboroApp::getApplicationVersion() { return GetProductVersion(); }

juce::String ASimTamboroApp::DescribeStartUpFailure(const std::string& reason) {
  return "The firmware could not be started: " + juce::String(reason.empty() ? "unknown error" : reason) +
         "\n\nThe program will quit.";
}

void ASimTamboroApp::ConnectFirmware(AFirmware& firmware) {
  ConnectEngineFacade(firmware.Links());
  // Called on the firmware thread once every mode controller agreed to close and the thread ends.
  firmware.Links().quitApplication = [] {
    juce::MessageManager::callAsync([] {
      if (auto* application = dynamic_cast<ASimTamboroApp*>(juce::JUCEApplicationBase::getInstance())) {
        if (application->mainWindow_ != nullptr) application->mainWindow_->QuitGoesAhead();
      }
      juce::JUCEApplicationBase::quit();
    });
  };
}

void ASimTamboroApp::initialise(const juce::String&) {
  // Best effort. Linux has no priority boost to turn off, and the GUI thread is not lowered: the
  // threads it starts (the audio driver's, when the device changes) would inherit a level that an
  // ordinary user can never raise again.
  Platform::RaiseProcessPriority();
  // MIDI (PortMidi's ALSA sequencer) is probed before the audio devices: the libraries' own
  // diagnostics are silenced before either, the program reports the outcome itself.
  Platform::SilenceSoundLibraryProbing();
  // The desktop program drives the engine itself and picks its audio driver automatically.
  Core::SetStandalone();
  AFirmware& firmware = AFirmware::Instance();
  ConnectFirmware(firmware);
  // The start event opens the start mode: every mode's factory must be in the table before.
  Modes::RegisterSequencingModes();
  Modes::RegisterSoundModes();
  PrepareWindowSystem();
  const bool started = firmware.Init();
  ReportStartUp(firmware);
  // A logout, `kill` or Ctrl+C in the terminal quits without asking.
  quitSignals_ =
      std::make_unique<QuitSignalWatcher>([this](int signalNumber) { QuitOnSignal(signalNumber); });
  quitTimer_ = std::make_unique<QuitTimer>(*this);
  if (const char* ms = std::getenv("TAMBORO_QUIT_AFTER_MS"))
    quitTimer_->startTimer(std::max(1, std::atoi(ms)));
  if (!started) {
    // A window without a firmware would be dead: say why and end.
    ShowStartUpFailure(firmware.GetStartUpFailure());
    return;
  }

  mainWindow_ = std::make_unique<ATamboroWindow>(this);
  // The front panel is the window's content; its meters stop only once the quit goes ahead.
  auto view = std::make_unique<ATamboroView>();
  ATamboroView* panel = view.get();
  mainWindow_->SetContent(std::move(view), [panel] { panel->StopMeterTimer(); });
  // The View menu: the skins of the mounted packs and the About box.
  mainWindow_->SetSkinMenu(
      [] {
        std::vector<ATamboroWindow::Skin> skins;
        for (auto skin = GetSkinsBegin(); skin != GetSkinsEnd(); ++skin)
          skins.push_back(ATamboroWindow::Skin{skin->name, skin->PackName()});
        return skins;
      },
      [panel](const std::string& skin, const std::string& pack) { panel->SelectSkin(pack, skin); });
  SetAboutTextSource([] { return AAboutTexts{GetVersionText(), GetCreditsText(), GetMakerWebAddress()}; });
  mainWindow_->SetAboutBox([panel] { panel->ShowAboutBox(); });
  mainWindow_->setLookAndFeel(&titleBarLook_);
  mainWindow_->setTopLeftPosition(0, 0);
  mainWindow_->setVisible(true);
  versionCheck_ = CheckForNewVersion(mainWindow_.get());
}

void ASimTamboroApp::ShowStartUpFailure(const std::string& reason) {
  setApplicationReturnValue(1);
  // Made by hand to carry the text as its description too, where screen readers (and tests) find it.
  auto* alert = new juce::AlertWindow(kStartUpFailureTitle, DescribeStartUpFailure(reason),
                                      juce::MessageBoxIconType::WarningIcon);
  alert->setDescription(DescribeStartUpFailure(reason));
  alert->addButton("Quit", 1, juce::KeyPress(juce::KeyPress::returnKey),
                   juce::KeyPress(juce::KeyPress::escapeKey));
  alert->enterModalState(
      true, juce::ModalCallbackFunction::create([](int) { juce::JUCEApplicationBase::quit(); }), true);
}

void ASimTamboroApp::shutdown() {
  quitTimer_.reset();
  quitSignals_.reset();
  versionCheck_.reset();
  // The window's media watcher stops with it, before the firmware deletes the file manager.
  mainWindow_.reset();
  AFirmware::Instance().Shutdown();
  // What follows is the libraries' own clean-up, which a quit signal's deadline does not cover.
  Platform::EndQuitDeadline();
}

void ASimTamboroApp::QuitOnSignal(int signalNumber) {
  AFirmware& firmware = AFirmware::Instance();
  if (firmware.IsInitialised())
    firmware.RequestForcedShutdown(Platform::QuitSignalName(signalNumber));
  else
    quit();
}

void ASimTamboroApp::systemRequestedQuit() {
  AFirmware& firmware = AFirmware::Instance();
  // The firmware decides: it may first ask about unsaved work, and it asks for the quit itself.
  if (firmware.IsInitialised())
    firmware.RequestShutdown(0);
  else
    quit();
}
