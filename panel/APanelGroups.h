// Small groups of the front panel's buttons: transport, mute and solo, bank, the function keys
// (commands of the front-panel view) and the mix keys (firmware events of their own).
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

#include "panel/APanelButtons.h"

class APanelFirmware;

// The panel's command ids that the groups invoke.
namespace APanelCommand {
inline constexpr int kPadPress = 0x2000;    // + pad
inline constexpr int kPadRelease = 0x2020;  // + pad
inline constexpr int kPitchBend = 0x2200;
inline constexpr int kModulate = 0x2201;
inline constexpr int kNew = 0x2202;
inline constexpr int kSave = 0x2203;
inline constexpr int kFile = 0x2204;
inline constexpr int kDelete = 0x2205;
inline constexpr int kUndo = 0x2206;
inline constexpr int kDuplicate = 0x2207;
inline constexpr int kEditOrAudition = 0x2208;
inline constexpr int kSongMode = 0x2209;
inline constexpr int kPatternMode = 0x220A;
inline constexpr int kKitMode = 0x220B;
inline constexpr int kInstrumentMode = 0x220C;
inline constexpr int kSampleMode = 0x220D;
inline constexpr int kJammMode = 0x220E;
inline constexpr int kKitQuickEdit = 0x220F;
inline constexpr int kPatternQuickCreate = 0x2210;
inline constexpr int kSongQuickCreate = 0x2211;
inline constexpr int kDelayBus = 0x2212;
inline constexpr int kReverbBus = 0x2213;
inline constexpr int kBangBus = 0x2214;
inline constexpr int kFreakBus = 0x2215;
inline constexpr int kPlay = 0x3000;
inline constexpr int kRecord = 0x3001;
inline constexpr int kStop = 0x3002;
inline constexpr int kSeekToBeginning = 0x3003;
inline constexpr int kSeekBackwards = 0x3004;
inline constexpr int kSeekForwards = 0x3005;
inline constexpr int kFunctionButton = 0x3100;  // + 0..3
inline constexpr int kBankUp = 0x3200;
inline constexpr int kBankDown = 0x3201;
inline constexpr int kMute = 0x3300;
inline constexpr int kSolo = 0x3301;
inline constexpr int kCursorButton = 0x3303;
inline constexpr int kDataButton = 0x3304;
}  // namespace APanelCommand

// A group whose buttons invoke commands of a command target; without a target clicks do nothing.
class ACommandGroupView : public juce::Component, public juce::Button::Listener {
 public:
  ACommandGroupView(const juce::String& name, int width, int height);
  ~ACommandGroupView() override;
  void SetCommandTarget(juce::ApplicationCommandTarget* target) { target_ = target; }
  juce::ApplicationCommandTarget* GetCommandTarget() const { return target_; }
  void buttonClicked(juce::Button* button) override;
  void resized() override;

 protected:
  // An image button with normal and pressed pictures that does not take the keyboard focus.
  juce::ImageButton* AddImageButton(const juce::String& name, const juce::String& pictures, int commandId,
                                    juce::Rectangle<int> bounds);
  void AddButton(juce::Button* button, int commandId, juce::Rectangle<int> bounds);

 private:
  struct Entry {
    std::unique_ptr<juce::Button> button;
    int commandId;
    juce::Rectangle<int> bounds;
  };
  std::vector<Entry> buttons_;
  juce::ApplicationCommandTarget* target_ = nullptr;
};

class ATransportView : public ACommandGroupView {
 public:
  ATransportView();
  APlayButton* GetPlayButton() const { return play_; }
  ARecordButton* GetRecordButton() const { return record_; }

 private:
  APlayButton* play_ = nullptr;
  ARecordButton* record_ = nullptr;
};

class AMuteSoloView : public ACommandGroupView {
 public:
  AMuteSoloView();
};

class ABankView : public ACommandGroupView {
 public:
  ABankView();
};

class AFunctionView : public ACommandGroupView {
 public:
  AFunctionView();
};

// The ten track keys: clicks post event 59; with ctrl and shift held, presses and releases of the
// eight track keys post 60 and 61.
class AMixView : public juce::Component, public juce::Button::Listener {
 public:
  explicit AMixView(APanelFirmware& firmware);
  ~AMixView() override;
  AMixButton* GetButton(int index) const { return buttons_[static_cast<std::size_t>(index - 1)].get(); }
  void buttonClicked(juce::Button* button) override;
  void buttonStateChanged(juce::Button* button) override;
  void resized() override;

 private:
  APanelFirmware& firmware_;
  std::vector<std::unique_ptr<AMixButton>> buttons_;
};
