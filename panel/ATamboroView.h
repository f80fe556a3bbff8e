// The front panel: the one component the main window shows. It owns every panel control, turns
// pads, buttons, sliders, the computer keyboard, menu commands and drops into firmware events, and
// shows the LCD, the lights, the meter and the master level.
//
// Design note
// - Everything runs on the GUI thread except HandleMessage, which runs on the broadcasting thread
//   (the firmware thread changes modes; 2500 comes at start-up). It never touches a component or
//   takes the message-manager lock there: 1000 only queues a copy of its message, 2502 and 2523 send
//   the view a change message, and 2500 and 2403 store what they say and trigger an update.
// - The meter reads the engine's levels every 50 ms while anything is audible and rests once the
//   output is silent (read before the levels, so a sound that starts meanwhile is not missed); the
//   engine's 2403 (the output rose from silence) wakes it again.
// - Pads: a mouse press offers event 48 at once and then queues a copy; its release does the same
//   with 49. A pad command invoked from a key releases 100 ms later through a timer, never by
//   waiting on the GUI thread.
// - Commands: 64 ids that the window registers and shows in its menus. Transport commands invoked
//   from keys post nothing: those keys already reach the firmware as key presses (event 82) through
//   the LCD's key listener, which the view installs on itself.
// - The view paints the current skin picture behind its controls (the background component only
//   keeps it); the file tree's roots follow the mode on the GUI thread after 2502 and 2523.
// - The About box: one at a time, with its own look-and-feel; a closed box is deleted at the next
//   showing or with the view.
// - Input the X library has read ahead of the message loop is woken on each display refresh
//   (AXInputWake.h).
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/AFirmwareEvent.h"
#include "core/ANotificationCenter.h"
#include "panel/APanelButtons.h"
#include "panel/APanelGroups.h"
#include "panel/AXInputWake.h"

class AAboutBox;
class AMultiRootFileTreeView;
class APanelFirmware;
class ATamboroBackground;
class ASimLCD;
class AStereoLevelMeter;
class ARelativeSlider;
class AModSliderLookAndFeel;
class AVolumeSliderLookAndFeel;

class ATamboroView : public juce::Component,
                     public juce::ApplicationCommandTarget,
                     public juce::DragAndDropContainer,
                     public AListener,
                     public juce::ChangeBroadcaster,
                     public juce::ChangeListener,
                     public juce::Slider::Listener,
                     public juce::Button::Listener,
                     private juce::Timer,
                     private juce::AsyncUpdater {
 public:
  static constexpr int kWidth = 1012;
  static constexpr int kHeight = 750;
  static constexpr int kCommandCount = 64;
  static constexpr int kMeterPeriodMs = 50;
  static constexpr int kKeyPadReleaseMs = 100;

  // The program's view, on the real firmware.
  ATamboroView();
  // On the given services (kept by the caller for the view's life).
  explicit ATamboroView(APanelFirmware& firmware);
  ~ATamboroView() override;

  // Component.
  void paint(juce::Graphics& g) override;
  void resized() override;
  void visibilityChanged() override;
  bool keyStateChanged(bool isKeyDown) override;
  void modifierKeysChanged(const juce::ModifierKeys& modifiers) override;
  // Gives the keyboard back to the panel (and its window) after a window of its own went.
  void TakeKeyboardBack();

  // Commands.
  juce::ApplicationCommandTarget* getNextCommandTarget() override;
  void getAllCommands(juce::Array<juce::CommandID>& commands) override;
  void getCommandInfo(juce::CommandID commandID, juce::ApplicationCommandInfo& result) override;
  bool perform(const InvocationInfo& info) override;

  void HandleMessage(const ANotification& notification) override;
  void changeListenerCallback(juce::ChangeBroadcaster* source) override;
  void sliderValueChanged(juce::Slider* slider) override;
  void sliderDragEnded(juce::Slider* slider) override;
  void buttonClicked(juce::Button* button) override;
  void buttonStateChanged(juce::Button* button) override;

  // Shows the icon of the mode (0 song, 1 pattern, 3 kit, 4 instrument, 5 sample); hides the others.
  void ShowModeIcon(int modeId);
  // The file tree's roots follow the mode (and the edit screen): one root per mounted pack but the
  // Factory pack.
  void RefreshFileTree();
  // One root per mounted pack but Factory: "<pack> <label>" on the pack's subfolder.
  void AddFileTreeRoots(const std::string& subfolder, const std::string& label, const std::string& wildcard,
                        const std::string& iconName);
  void ShowKitRoots();
  void ShowKitAndInstrumentRoots();
  void ShowInstrumentRoots();
  void ShowPatternRoots();
  void ShowEffectRoots(const std::string& busName);
  void ShowSongRoots();
  void ShowSampleRoots();
  // Selects the skin of that pack and name (nothing when there is none) and repaints.
  void SelectSkin(const std::string& pack, const std::string& modeName);
  // Shows the About box over the panel; a box shown before is closed and deleted first.
  void ShowAboutBox();
  // Opens a system settings window over the panel (each call another one).
  void ShowSystemSettings();
  // The window stops the meter once a quit goes ahead; no sound wakes it again.
  void StopMeterTimer() {
    meterStopped_ = true;
    stopTimer();
  }
  // Whether the meter reads the levels now (it rests while the output is silent).
  bool IsMeterRunning() const { return isTimerRunning(); }

  // The modifier formulas of the events (see the .cpp), each with the held pads' bits added.
  std::uint32_t HeldBits() const;
  std::uint32_t PadFlags(const juce::ModifierKeys& mods) const;
  std::uint32_t ModeFlags(const juce::ModifierKeys& mods) const;
  std::uint32_t DataFlags(const juce::ModifierKeys& mods) const;
  std::uint32_t StepFlags(const juce::ModifierKeys& mods) const;

  // The master slider's position (0..138, 100 is unity) as the stored gain: a whole number of
  // decibels, 0 for silence.
  static float SliderToGain(double value);
  static double GainToSlider(float gain);
  // "+12 dB", "0 dB", "-inf dB".
  static juce::String MasterLevelText(float gain);
  // The meter's maximum as the peak label shows it: "%2.1f", or "-inf" before any.
  static juce::String PeakText(float decibels);

  // Children (tests and the window read them).
  APad* GetPad(int index) const { return pads_[static_cast<std::size_t>(index)].get(); }
  ASimLCD* GetLcd() const { return lcd_.get(); }
  AStereoLevelMeter* GetMeter() const { return meter_.get(); }
  juce::Slider* GetMasterSlider() const { return master_.get(); }
  ARelativeSlider* GetDataDial() const { return dataDial_.get(); }
  juce::Label* GetPeakLabel(bool left) const { return left ? leftPeak_.get() : rightPeak_.get(); }
  AMultiRootFileTreeView* GetFileTree() const { return fileTree_.get(); }
  ATamboroBackground* GetBackground() const { return background_.get(); }
  AAboutBox* GetAboutBox() const { return aboutBox_.get(); }

 private:
  void Build();
  void CreateChildren();
  void InstallImages();
  AFirmwareEvent MakeEvent(std::uint32_t type, std::uintptr_t param, std::uint32_t flags) const;
  void PostEvent(std::uint32_t type, std::uintptr_t param, std::uint32_t flags);
  void SendRealtimeEvent(std::uint32_t type, std::uintptr_t param, std::uint32_t flags);
  void SendPadEvent(std::uint32_t type, int pad, std::uint16_t velocity, std::uint32_t flags);
  void PressPadFromMouse(int pad, bool down);
  int PadIndexOf(const juce::Button* button) const;
  void timerCallback() override;
  // Reads the levels into the meter and its two maximum labels.
  void ShowMeter();
  void handleAsyncUpdate() override;
  juce::Rectangle<int> MasterTextArea() const;

  std::unique_ptr<APanelFirmware> ownedFirmware_;
  APanelFirmware& firmware_;

  std::uint32_t mouseHeldPads_ = 0;
  std::uint32_t keyHeldPads_ = 0;
  std::vector<int> mousePressedPads_;
  bool rollDown_ = false, holdDown_ = false, deleteDown_ = false;
  std::atomic<float> masterAtStart_{-1.0f};  // from 2500, applied on the GUI thread
  std::atomic<bool> soundStarted_{false};    // from 2403, wakes the meter on the GUI thread
  bool meterStopped_ = false;

  std::unique_ptr<AModSliderLookAndFeel> pitchLook_, modLook_;
  std::unique_ptr<AVolumeSliderLookAndFeel> masterLook_;

  // In creation order, back to front.
  std::unique_ptr<ATamboroBackground> background_;
  std::unique_ptr<AMuteSoloView> muteSolo_;
  std::unique_ptr<juce::Slider> pitch_, mod_, cursorDial_;
  std::unique_ptr<ARelativeSlider> dataDial_;
  std::array<std::unique_ptr<APad>, 13> pads_;
  std::unique_ptr<ATransportView> transport_;
  std::unique_ptr<AFunctionView> function_;
  std::unique_ptr<ABankView> bank_;
  std::unique_ptr<juce::ImageButton> cursorLeft_, dataLeft_, cursorRight_, dataRight_;
  std::unique_ptr<AMixView> mix_;
  std::unique_ptr<juce::Slider> master_;
  std::unique_ptr<ATextButton> tempo_, song_, pattern_, kit_, inst_, freak_, delay_, reverb_, bang_, flarn_,
      sample_, jamm_;
  std::unique_ptr<ASimLCD> lcd_;
  std::unique_ptr<ARollButton> roll_;
  std::unique_ptr<AHoldButton> hold_;
  std::unique_ptr<juce::ImageButton> edit_, save_, exit_, undo_, insertCopy_, delete_, export_, system_;
  std::unique_ptr<AStereoLevelMeter> meter_;
  std::unique_ptr<juce::Label> leftPeak_, rightPeak_;
  std::unique_ptr<juce::ImageButton> leftReset_, rightReset_;
  std::unique_ptr<juce::ImageButton> iconInst_, iconKit_, iconPattern_, iconSample_, iconSong_;
  std::unique_ptr<juce::HyperlinkButton> storeLink_;
  std::unique_ptr<AGlossyOverlayComponent> overlay_;
  std::unique_ptr<juce::ImageButton> volume_;
  std::unique_ptr<AMultiRootFileTreeView> fileTree_;

  std::unique_ptr<juce::LookAndFeel> aboutLook_;  // outlives the box it styles
  std::unique_ptr<AAboutBox> aboutBox_;

  // Keys and clicks the X library has read ahead reach the view without waiting for more input.
  AXInputWake inputWake_{*this};
};
