// The system settings window: the desktop dialog in which the user picks the audio and MIDI
// devices, the latency, MIDI clock and note options, pitch bend, the PPQ of new patterns, the beat
// indicator and the user data folder. Every control writes into ASystemSettings at once; closing
// the window saves the settings file.
//
// Design note
// - Views never keep settings values of their own: they fill their controls from the settings and
//   call the setters. Several windows may be open; each writes into the one settings object and
//   each closing saves.
// - The desktop view rebuilds its MIDI port lists on 2501, which comes from the thread that
//   watches the MIDI devices: the handler only wakes the GUI thread, which rebuilds.
// - The device lists come through ADeviceLists (the engine's and the MIDI ports' own by default),
//   so the lists can be given without devices.
// - The folder chooser's browser is asynchronous (the framework's); a folder the settings refuse
//   gets an alert and the folder before stays.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/ANotificationCenter.h"

class AAboutBox;
class ASystemSettings;

struct ADeviceLists {
  std::function<std::vector<std::string>()> audioInputs, audioOutputs, midiInputs, midiOutputs;
  // The engine's device names and the MIDI ports of the firmware's MIDI input and output.
  static ADeviceLists System();
};

// What both views share: building the common controls and their handlers.
class ASettingsViewBase : public juce::Component,
                          public juce::FilenameComponentListener,
                          public juce::ComboBox::Listener,
                          public juce::Slider::Listener,
                          public juce::Button::Listener {
 public:
  static constexpr juce::uint32 kBackground = 0xFFB9B9B9;
  static constexpr juce::uint32 kMenuHighlight = 0xFF8A2BE2;

  ~ASettingsViewBase() override;
  void paint(juce::Graphics& g) override;
  void resized() override;
  void filenameComponentChanged(juce::FilenameComponent* chooser) override;
  void comboBoxChanged(juce::ComboBox* box) override;
  void sliderValueChanged(juce::Slider* slider) override;
  void buttonClicked(juce::Button* button) override;
  void buttonStateChanged(juce::Button*) override {}

  // Children by component name (tests read them).
  juce::Component* FindControl(const juce::String& name) const;
  int GetControlCount() const { return static_cast<int>(controls_.size()); }
  juce::Component* GetControl(int index) const { return controls_[static_cast<std::size_t>(index)].get(); }

 protected:
  ASettingsViewBase(const juce::String& name, int width, int height, ADeviceLists lists);
  juce::ComboBox* AddCombo(const juce::String& name, const juce::String& tooltip, juce::Rectangle<int> bounds,
                           bool editable = false);
  juce::Label* AddLabel(const juce::String& name, const juce::String& text, juce::Rectangle<int> bounds,
                        const juce::String& tooltip = {});
  juce::ToggleButton* AddToggle(const juce::String& name, const juce::String& text, const juce::String& tooltip,
                                juce::Rectangle<int> bounds);
  juce::Slider* AddPitchBendSlider(juce::Rectangle<int> bounds);
  juce::FilenameComponent* AddFolderChooser();
  juce::TextButton* AddTextButton(const juce::String& name, const juce::String& text, juce::Rectangle<int> bounds);
  void FillPortList(juce::ComboBox& box, const std::vector<std::string>& names, const std::string& configured);
  void FillCommonControls(ASystemSettings& settings);
  void UpdateRootNoteEnabled(bool transposing);
  virtual void HandleButton(juce::Button*) {}

  ADeviceLists lists_;
  juce::LookAndFeel_V4 look_;
  std::vector<std::unique_ptr<juce::Component>> controls_;
  std::vector<juce::Rectangle<int>> bounds_;
  juce::ComboBox *inputChannel_ = nullptr, *pitchBendMode_ = nullptr, *ppq_ = nullptr, *beatIndicator_ = nullptr,
                 *rootNote_ = nullptr;
  juce::ComboBox *midiInput_ = nullptr, *midiOutput_ = nullptr, *audioInput_ = nullptr, *audioOutput_ = nullptr,
                 *bufferSize_ = nullptr;
  juce::Label *rootNoteLabel_ = nullptr, *dataPathLabel_ = nullptr;
  juce::ToggleButton *transpose_ = nullptr, *multiTimbral_ = nullptr, *slaveToClock_ = nullptr,
                     *sendClock_ = nullptr;
  juce::Slider* pitchBendRange_ = nullptr;
  juce::FilenameComponent* dataFolder_ = nullptr;
};

class ASystemSettingsView : public ASettingsViewBase, public AListener, private juce::AsyncUpdater {
 public:
  static constexpr int kWidth = 320;
  static constexpr int kHeight = 520;
  explicit ASystemSettingsView(ADeviceLists lists = ADeviceLists::System());
  ~ASystemSettingsView() override;
  // 2501: the MIDI port lists are rebuilt on the GUI thread.
  void HandleMessage(const ANotification& notification) override;
  // Refills both port lists from the current devices, selecting the configured ports.
  void RebuildPortLists();

 private:
  void handleAsyncUpdate() override { RebuildPortLists(); }
};

class APlugInSystemSettingsView : public ASettingsViewBase {
 public:
  static constexpr int kWidth = 320;
  static constexpr int kHeight = 440;
  APlugInSystemSettingsView();
  ~APlugInSystemSettingsView() override;
  AAboutBox* GetAboutBox() const { return about_.get(); }

 private:
  void HandleButton(juce::Button* button) override;

  juce::TextButton* aboutButton_ = nullptr;
  std::unique_ptr<juce::LookAndFeel> aboutLook_;  // outlives the box
  std::unique_ptr<AAboutBox> about_;
};

class ASystemSettingsWindow : public juce::DialogWindow {
 public:
  // The plug-in view when plugIn, else the desktop view.
  explicit ASystemSettingsWindow(bool plugIn, ADeviceLists lists = ADeviceLists::System());
  // Saves the settings (a failure is told to the user) and deletes the window.
  void closeButtonPressed() override;
  void focusGained(FocusChangeType cause) override;
  // What closing does before the window goes: false when the settings file was not saved.
  static bool SaveSettings();
};
