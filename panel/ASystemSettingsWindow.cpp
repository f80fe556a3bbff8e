// The system settings window and its two views (desktop and plug-in).
#include "panel/ASystemSettingsWindow.h"

#include <array>

#include "core/AMessageId.h"
#include "core/ATamboroException.h"
#include "core/AValueTexts.h"
#include "core/AMidiOutput.h"
#include "firmware/AMidiInput.h"
#include "firmware/ASystemSettings.h"
#include "engine/audio/CoreFacade.h"
#include "panel/AAboutBox.h"

namespace {

// Index 0 is Omni and index n is channel n, so the selected item index is the stored channel
// setting.
constexpr const char* kChannelTexts[] = {"Omni", "1", "2",  "3",  "4",  "5",  "6",  "7", "8",
                                         "9",    "10", "11", "12", "13", "14", "15", "16"};
// The PPQ choices in table order; comboBoxChanged maps a chosen text back to its index here.
constexpr const char* kPpqTexts[] = {"24", "48", "96", "120", "240", "480", "960"};
// Offered root notes; the root-note combo is editable, so other numbers can be typed.
constexpr const char* kRootNotes[] = {"0", "12", "24", "35", "36", "48", "60", "72", "84", "96"};
constexpr const char* kRootNoteTooltip = "Determines which MIDI note triggers pad 0 of bank 0";

// A null list gives no names; otherwise the member getter fills the device list and only the names
// are kept.
template <class List>
std::vector<std::string> MidiNames(List* list, void (List::*get)(std::vector<AMidiDeviceInfo>&)) {
  std::vector<std::string> names;
  if (list == nullptr) return names;
  std::vector<AMidiDeviceInfo> devices;
  (list->*get)(devices);
  for (const AMidiDeviceInfo& d : devices) names.push_back(d.name);
  return names;
}

// No engine, reported by AEngineException, gives an empty list; other exceptions pass on.
template <class Read>
std::vector<std::string> EngineNames(Read read) {
  try {
    return read();
  } catch (const AEngineException&) {
    return {};  // no engine: no devices to offer
  }
}

// Selects the first item whose text matches exactly, without notifying listeners; with no match,
// id 0 leaves nothing selected.
void SelectByText(juce::ComboBox& box, const std::string& text) {
  for (int i = 0; i < box.getNumItems(); ++i) {
    if (box.getItemText(i) == juce::String(text)) {
      box.setSelectedItemIndex(i, juce::dontSendNotification);
      return;
    }
  }
  box.setSelectedId(0, juce::dontSendNotification);
}

// May be null; every caller checks before use.
ASystemSettings* Settings() { return ASystemSettings::Instance(); }

}  // namespace

// Each list is a function that queries on every call, so a view that refills (RebuildPortLists)
// sees the devices present at that moment.
ADeviceLists ADeviceLists::System() {
  ADeviceLists lists;
  lists.audioInputs = [] { return EngineNames([] { return Core::GetInputDeviceNames(); }); };
  lists.audioOutputs = [] { return EngineNames([] { return Core::GetOutputDeviceNames(); }); };
  lists.midiInputs = [] { return MidiNames(AMidiInput::Instance(), &AMidiInput::GetInputDevices); };
  lists.midiOutputs = [] { return MidiNames(AMidiOutput::Instance(), &AMidiOutput::GetOutputDevices); };
  return lists;
}

// --- Common controls ----------------------------------------------------------------------------

ASettingsViewBase::ASettingsViewBase(const juce::String& name, int width, int height, ADeviceLists lists)
    : lists_(std::move(lists)) {
  setName(name);
  setSize(width, height);
  // look_ belongs to the view and is detached in the destructor.
  setLookAndFeel(&look_);
  look_.setColour(juce::PopupMenu::highlightedBackgroundColourId, juce::Colour(kMenuHighlight));
}

ASettingsViewBase::~ASettingsViewBase() {
  // The controls go first while look_ is still attached, then the view lets go of look_ before the
  // member is destroyed.
  controls_.clear();
  setLookAndFeel(nullptr);
}

void ASettingsViewBase::paint(juce::Graphics& g) { g.fillAll(juce::Colour(kBackground)); }

void ASettingsViewBase::resized() {
  // controls_ and bounds_ are parallel: each Add call pushes one of each, so index i pairs a
  // control with its bounds.
  for (std::size_t i = 0; i < controls_.size(); ++i) controls_[i]->setBounds(bounds_[i]);
  // The folder chooser sits right below the "User Data Path" label.
  if (dataFolder_ != nullptr && dataPathLabel_ != nullptr)
    dataFolder_->setBounds(dataPathLabel_->getX(), dataPathLabel_->getBottom(), 264, 20);
}

juce::Component* ASettingsViewBase::FindControl(const juce::String& name) const {
  // The first control with that name, or null when none has it.
  for (const auto& c : controls_)
    if (c->getName() == name) return c.get();
  return nullptr;
}

juce::ComboBox* ASettingsViewBase::AddCombo(const juce::String& name, const juce::String& tooltip,
                                            juce::Rectangle<int> bounds, bool editable) {
  auto box = std::make_unique<juce::ComboBox>(name);
  box->setEditableText(editable);
  box->setJustificationType(juce::Justification::centredLeft);
  box->setTextWhenNothingSelected({});
  box->setTextWhenNoChoicesAvailable("(no choices)");
  box->setTooltip(tooltip);
  box->addListener(this);
  addAndMakeVisible(box.get());
  auto* raw = box.get();
  controls_.push_back(std::move(box));
  bounds_.push_back(bounds);
  return raw;
}

juce::Label* ASettingsViewBase::AddLabel(const juce::String& name, const juce::String& text,
                                         juce::Rectangle<int> bounds, const juce::String& tooltip) {
  // Labels get no listener: they never write settings.
  auto label = std::make_unique<juce::Label>(name, text);
  label->setFont(juce::Font(15.0f, juce::Font::plain));
  label->setJustificationType(juce::Justification::centredLeft);
  label->setEditable(false, false, false);
  label->setColour(juce::Label::textColourId, juce::Colours::black);
  label->setColour(juce::TextEditor::textColourId, juce::Colours::black);
  label->setColour(juce::TextEditor::backgroundColourId, juce::Colour(0x00000000u));
  if (tooltip.isNotEmpty()) label->setTooltip(tooltip);
  addAndMakeVisible(label.get());
  auto* raw = label.get();
  controls_.push_back(std::move(label));
  bounds_.push_back(bounds);
  return raw;
}

juce::ToggleButton* ASettingsViewBase::AddToggle(const juce::String& name, const juce::String& text,
                                                 const juce::String& tooltip, juce::Rectangle<int> bounds) {
  auto toggle = std::make_unique<juce::ToggleButton>(text);
  toggle->setName(name);
  toggle->setTooltip(tooltip);
  toggle->addListener(this);
  addAndMakeVisible(toggle.get());
  auto* raw = toggle.get();
  controls_.push_back(std::move(toggle));
  bounds_.push_back(bounds);
  return raw;
}

juce::Slider* ASettingsViewBase::AddPitchBendSlider(juce::Rectangle<int> bounds) {
  auto slider = std::make_unique<juce::Slider>("pitch bend range slider");
  // Whole semitone steps from 0 to 24.
  slider->setRange(0.0, 24.0, 1.0);
  slider->setSliderStyle(juce::Slider::IncDecButtons);
  slider->setTextBoxStyle(juce::Slider::TextBoxLeft, false, 80, 20);
  slider->setTooltip("Pitch Bend Range");
  slider->addListener(this);
  addAndMakeVisible(slider.get());
  auto* raw = slider.get();
  controls_.push_back(std::move(slider));
  bounds_.push_back(bounds);
  return raw;
}

juce::FilenameComponent* ASettingsViewBase::AddFolderChooser() {
  // A folder chooser (isDirectory true, no typed name, not for saving) whose changes reach
  // filenameComponentChanged.
  auto chooser = std::make_unique<juce::FilenameComponent>("Data Folder Chooser", juce::File(), false, true, false,
                                                           juce::String(), juce::String(),
                                                           "Choose a location for application data");
  chooser->addListener(this);
  addAndMakeVisible(chooser.get());
  auto* raw = chooser.get();
  controls_.push_back(std::move(chooser));
  bounds_.push_back({});  // placed below its label by resized
  return raw;
}

juce::TextButton* ASettingsViewBase::AddTextButton(const juce::String& name, const juce::String& text,
                                                   juce::Rectangle<int> bounds) {
  auto button = std::make_unique<juce::TextButton>(text);
  button->setName(name);
  button->addListener(this);
  addAndMakeVisible(button.get());
  auto* raw = button.get();
  controls_.push_back(std::move(button));
  bounds_.push_back(bounds);
  return raw;
}

void ASettingsViewBase::FillPortList(juce::ComboBox& box, const std::vector<std::string>& names,
                                     const std::string& configured) {
  box.clear(juce::dontSendNotification);
  int id = 1;
  for (const std::string& name : names) box.addItem(juce::String(name), id++);
  box.addItem(ASystemSettings::kNoDevice, id);
  SelectByText(box, configured);
}

void ASettingsViewBase::UpdateRootNoteEnabled(bool transposing) {
  // The root note means something only while transposing, so its combo and label follow the
  // transpose toggle.
  if (rootNote_ != nullptr) rootNote_->setEnabled(transposing);
  if (rootNoteLabel_ != nullptr) rootNoteLabel_->setEnabled(transposing);
}

// The controls both views have, in the order of filling after the view-specific ones.
void ASettingsViewBase::FillCommonControls(ASystemSettings& settings) {
  // Each control is checked for null because the plug-in view has no multi-timbral or send-clock
  // toggle; dontSendNotification keeps filling from writing settings back.
  if (inputChannel_ != nullptr)
    inputChannel_->setSelectedItemIndex(settings.GetMidiInputChannel(), juce::dontSendNotification);
  if (pitchBendRange_ != nullptr) pitchBendRange_->setValue(settings.GetPitchBendRange(), juce::dontSendNotification);
  if (pitchBendMode_ != nullptr)
    pitchBendMode_->setSelectedItemIndex(settings.GetPitchBendMode(), juce::dontSendNotification);
  // Selected by the number's text, e.g. 96 selects "96"; a value missing from the table leaves
  // nothing selected.
  if (ppq_ != nullptr) SelectByText(*ppq_, std::to_string(settings.GetPpq()));
  if (multiTimbral_ != nullptr)
    multiTimbral_->setToggleState(settings.GetMultiTimbral() != 0, juce::dontSendNotification);
  if (transpose_ != nullptr) {
    const bool transposing = settings.GetMidiInputShouldTransposeFlag() != 0;
    transpose_->setToggleState(transposing, juce::dontSendNotification);
    UpdateRootNoteEnabled(transposing);
  }
  // The stored transpose value is shown as text even when it is none of the offered items.
  if (rootNote_ != nullptr) rootNote_->setText(juce::String(settings.GetMidiTranspose()), juce::dontSendNotification);
  if (sendClock_ != nullptr) sendClock_->setToggleState(settings.GetMidiClockOut(), juce::dontSendNotification);
  if (slaveToClock_ != nullptr)
    slaveToClock_->setToggleState(settings.GetSlaveToMidiClock() != 0, juce::dontSendNotification);
  // The stored path becomes the chooser's file without calling filenameComponentChanged.
  if (dataFolder_ != nullptr) {
    const juce::File folder(juce::String(settings.GetDataFolderPath()));
    dataFolder_->setCurrentFile(folder, true, juce::dontSendNotification);
  }
  if (beatIndicator_ != nullptr)
    beatIndicator_->setSelectedItemIndex(settings.GetBeatIndicator(), juce::dontSendNotification);
}

// Controls are matched by pointer; members the view never set stay apart from every real box.
// Buffer-size item ids are the latency values themselves, so the selected id is stored as it is.
void ASettingsViewBase::comboBoxChanged(juce::ComboBox* box) {
  ASystemSettings* settings = Settings();
  if (settings == nullptr) return;
  const std::string text = box->getText().toStdString();
  if (box == midiInput_)
    settings->SetMidiInputDevice(text);
  else if (box == midiOutput_)
    settings->SetMidiOutputDevice(text);
  else if (box == inputChannel_)
    settings->SetMidiInputChannel(box->getSelectedItemIndex());
  else if (box == audioInput_)
    settings->SetAudioInputDevice(text);
  else if (box == audioOutput_)
    settings->SetAudioOutputDevice(text);
  else if (box == bufferSize_)
    settings->SetBufferSize(box->getSelectedId());
  else if (box == pitchBendMode_)
    settings->SetPitchBendMode(box->getSelectedItemIndex());
  else if (box == ppq_) {
    // The item's text as a number: the items are the PPQ table, in its order.
    const int ppq = box->getText().getIntValue();
    // E.g. "240" matches index 4 and stores SetPpqIndex(4).
    for (int i = 0; i < static_cast<int>(std::size(kPpqTexts)); ++i)
      if (juce::String(kPpqTexts[i]).getIntValue() == ppq) settings->SetPpqIndex(i);
  } else if (box == beatIndicator_)
    settings->SetBeatIndicator(box->getSelectedItemIndex());
  else if (box == rootNote_)
    settings->SetMidiRootNote(box->getText().getIntValue());  // a typed text that is no number: 0
}

// The range has whole steps, so the cast loses nothing.
void ASettingsViewBase::sliderValueChanged(juce::Slider* slider) {
  if (slider == pitchBendRange_)
    if (ASystemSettings* settings = Settings()) settings->SetPitchBendRange(static_cast<int>(slider->getValue()));
}

// Toggles write their settings first; HandleButton runs even without settings, so a view-specific
// button still works.
void ASettingsViewBase::buttonClicked(juce::Button* button) {
  ASystemSettings* settings = Settings();
  if (settings != nullptr) {
    const bool on = button->getToggleState();
    if (button == transpose_) {
      settings->SetMidiInputShouldTranspose(on);
      // The enabled state is read back from the settings, so the root note follows what they
      // accepted.
      UpdateRootNoteEnabled(settings->GetMidiInputShouldTransposeFlag() != 0);
    } else if (button == multiTimbral_) {
      settings->SetMultiTimbral(on);
    } else if (button == slaveToClock_) {
      settings->SetSlaveToMidiClock(on ? 1 : 0);
    } else if (button == sendClock_) {
      settings->SetMidiClockOut(on ? 1 : 0);
    }
  }
  HandleButton(button);
}

void ASettingsViewBase::filenameComponentChanged(juce::FilenameComponent* chooser) {
  ASystemSettings* settings = Settings();
  // Only the data-folder chooser is handled; the previous path is kept for restoring.
  if (settings == nullptr || chooser != dataFolder_) return;
  const std::string before = settings->GetDataFolderPath();
  const std::string path = chooser->getCurrentFile().getFullPathName().toStdString();
  juce::String problem;
  // An empty path is refused without touching the settings.
  if (path.empty()) {
    problem = "An empty path cannot hold the data.";
  } else {
    // When the new folder is refused, the old one is set again; a failure there is ignored and the
    // first message is the one shown.
    try {
      settings->SetDataFolderPath(path);
    } catch (const ATamboroException& e) {
      problem = e.what();
      // The folder before stays the data folder.
      try {
        settings->SetDataFolderPath(before);
      } catch (const ATamboroException&) {
      }
    }
  }
  if (problem.isNotEmpty()) {
    // The chooser goes back to the old folder without notification, so this handler is not entered
    // again; the alert is asynchronous and does not block.
    chooser->setCurrentFile(juce::File(juce::String(before)), false, juce::dontSendNotification);
    juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, "Data Folder",
                                           "The data folder stays " + juce::String(before) + ":\n" + problem);
  }
}

// --- Desktop view ---------------------------------------------------------------------------------

ASystemSettingsView::ASystemSettingsView(ADeviceLists lists)
    : ASettingsViewBase("System Settings View", kWidth, kHeight, std::move(lists)) {
  // Every Add call places its control by the bounds given, applied by resized; the folder chooser
  // alone is placed relative to the data-path label.
  midiInput_ = AddCombo("midi input device", "midi input device", {152, 108, 144, 16});
  midiOutput_ = AddCombo("midi output device", "midi output device", {152, 262, 144, 16});
  inputChannel_ = AddCombo("input channel", "input channel", {240, 238, 56, 16});
  AddLabel("input device label", "Midi Input Port", {31, 108, 104, 16});
  AddLabel("output device label", "Midi Output Port", {31, 262, 112, 16});
  AddLabel("input channel label", "Midi Input Channel", {31, 238, 128, 16});
  AddLabel("pitch bend label", "Pitch Bend Range", {31, 307, 128, 16});
  audioInput_ = AddCombo("audio input selector", "Audio Input", {152, 20, 144, 16});
  AddLabel("audio input label", "Audio Input", {32, 20, 104, 16});
  audioOutput_ = AddCombo("audio output selector", "Audio Output", {152, 44, 144, 16});
  AddLabel("audio output label", "Audio Output", {32, 44, 104, 16});
  bufferSize_ = AddCombo("buffer size selector", "Buffer Size", {152, 68, 144, 16});
  AddLabel("buffer size label", "Latency", {31, 68, 104, 16});
  pitchBendRange_ = AddPitchBendSlider({240, 307, 64, 16});
  AddLabel("pitch bend mode label", "Pitch Bend Mode", {31, 331, 128, 16});
  pitchBendMode_ = AddCombo("pitch bend mode selector", "Pitch Bend Mode", {240, 331, 56, 16});
  AddLabel("Ppq Label", "PPQ for new patterns", {31, 368, 150, 24});
  ppq_ = AddCombo("ppq selector", "PPQ", {240, 371, 56, 16});
  dataPathLabel_ = AddLabel("user data path", "User Data Path", {31, 403, 150, 24});
  AddLabel("beat indicator label", "Beat Indicator Button", {31, 475, 153, 16});
  beatIndicator_ = AddCombo("beat indicator selector", "Beat Indicator", {240, 475, 56, 16});
  rootNote_ = AddCombo("root note", kRootNoteTooltip, {240, 210, 56, 16}, true);
  rootNoteLabel_ = AddLabel("root note label", "Midi Root Note", {55, 210, 101, 16}, kRootNoteTooltip);
  transpose_ = AddToggle("transpose notes toggle", "Transpose Midi Notes",
                         "When checked the Midi Root Note value is subtracted from any note on and note off MIDI "
                         "event note values.",
                         {29, 187, 150, 24});
  multiTimbral_ = AddToggle(
      "muti-timbral", "Receive Multi-Timbral",
      "When checked, each track in the current pattern of Pattern mode responds to the corresponding MIDI channel. "
      "For example, MIDI Channel 1 controls track 1. This works best when Midi Input Channel is set to \"Omni\". "
      "When not checked MIDI input only affects the currently selected track in Pattern Mode.",
      {29, 167, 150, 24});
  slaveToClock_ = AddToggle("slave to midi clock toggle", "Slave To Midi Clock",
                            "When checked the tempo of the playing pattern or song is controlled by MIDI clock "
                            "messages received from the input port.",
                            {29, 147, 150, 24});
  sendClock_ = AddToggle("send midi clock toggle", "Send Midi Clock",
                         "When checked the MIDI Readtime messages are sent including MIDI Clock.", {29, 128, 150, 24});
  dataFolder_ = AddFolderChooser();

  // Items.
  int id = 1;
  // Channel items get ids 1 to 17 in table order.
  for (const char* text : kChannelTexts) inputChannel_->addItem(text, id++);
  // Each latency's item id is its table value, so setSelectedId with the stored buffer size
  // selects it and comboBoxChanged stores the id back.
  for (std::size_t i = 0; i < ASystemSettings::kLatencyTable.size(); ++i)
    bufferSize_->addItem(LatencyName(static_cast<int>(i)), ASystemSettings::kLatencyTable[i]);
  pitchBendMode_->addItem("Track", 1);
  pitchBendMode_->addItem("Global", 2);
  id = 1;
  for (const char* text : kPpqTexts) ppq_->addItem(text, id++);
  beatIndicator_->addItem("Play", 1);
  beatIndicator_->addItem("Tempo", 2);
  beatIndicator_->addItem("Off", 3);
  id = 1;
  for (const char* text : kRootNotes) rootNote_->addItem(text, id++);

  // Without settings the device combos stay empty and no control is filled from settings.
  if (ASystemSettings* settings = Settings()) {
    id = 1;
    // An unset list function gives no names; audio lists, unlike the MIDI port lists, get no
    // no-device item.
    for (const std::string& name : lists_.audioInputs ? lists_.audioInputs() : std::vector<std::string>())
      audioInput_->addItem(juce::String(name), id++);
    SelectByText(*audioInput_, settings->GetAudioInputDevice());
    id = 1;
    for (const std::string& name : lists_.audioOutputs ? lists_.audioOutputs() : std::vector<std::string>())
      audioOutput_->addItem(juce::String(name), id++);
    SelectByText(*audioOutput_, settings->GetAudioOutputDevice());
    // A stored size that is not one of the table values leaves nothing selected.
    bufferSize_->setSelectedId(settings->GetBufferSize(), juce::dontSendNotification);
    FillPortList(*midiInput_, lists_.midiInputs ? lists_.midiInputs() : std::vector<std::string>(),
                 settings->GetMidiInputDevice());
    FillPortList(*midiOutput_, lists_.midiOutputs ? lists_.midiOutputs() : std::vector<std::string>(),
                 settings->GetMidiOutputDevice());
    FillCommonControls(*settings);
  }
  // The base constructor sized the view before any control existed, so the controls are placed
  // now.
  resized();
  // Listening starts only after the lists are filled.
  ANotificationCenter::AddListener(kMessageMidiDevicesChanged, this);
}

ASystemSettingsView::~ASystemSettingsView() {
  // Listening stops before the pending update is dropped, so no new device change can schedule a
  // rebuild of a view being destroyed.
  ANotificationCenter::RemoveListenerEverywhere(this);
  cancelPendingUpdate();
}

void ASystemSettingsView::HandleMessage(const ANotification& notification) {
  // The device watcher's thread: the GUI thread rebuilds.
  if (notification.messageId == kMessageMidiDevicesChanged) triggerAsyncUpdate();
}

// Rereads the port names and reselects each configured device; without settings the lists stay as
// they are.
void ASystemSettingsView::RebuildPortLists() {
  const ASystemSettings* settings = Settings();
  if (settings == nullptr) return;
  FillPortList(*midiInput_, lists_.midiInputs ? lists_.midiInputs() : std::vector<std::string>(),
               settings->GetMidiInputDevice());
  FillPortList(*midiOutput_, lists_.midiOutputs ? lists_.midiOutputs() : std::vector<std::string>(),
               settings->GetMidiOutputDevice());
}

// --- Plug-in view ---------------------------------------------------------------------------------

APlugInSystemSettingsView::APlugInSystemSettingsView()
    : ASettingsViewBase("Plug-In System Settings View", kWidth, kHeight, ADeviceLists()) {
  // The plug-in view never sets the audio, MIDI port, buffer-size, multi-timbral or send-clock
  // controls, so the null checks of the shared handlers skip them.
  inputChannel_ = AddCombo("input channel", "input channel", {240, 102, 56, 16});
  AddLabel("input channel label", "Midi Input Channel", {32, 102, 128, 16});
  AddLabel("pitch bend label", "Pitch Bend Range", {32, 140, 128, 16});
  pitchBendRange_ = AddPitchBendSlider({240, 140, 64, 16});
  AddLabel("pitch bend mode label", "Pitch Bend Mode", {32, 164, 128, 16});
  pitchBendMode_ = AddCombo("pitch bend mode selector", "Pitch Bend Mode", {240, 164, 56, 16});
  AddLabel("Ppq Label", "PPQ for new patterns", {32, 201, 150, 24});
  ppq_ = AddCombo("ppq selector", "PPQ", {240, 204, 56, 16});
  dataPathLabel_ = AddLabel("user data path", "User Data Path", {32, 236, 150, 24});
  AddLabel("beat indicator label", "Beat Indicator Button", {32, 308, 128, 16});
  beatIndicator_ = AddCombo("beat indicator selector", "Beat Indicator", {240, 308, 56, 16});
  rootNote_ = AddCombo("root note", kRootNoteTooltip, {240, 79, 56, 16}, true);
  rootNoteLabel_ = AddLabel("root note label", "Midi Root Note", {56, 79, 101, 16}, kRootNoteTooltip);
  transpose_ = AddToggle("transpose notes toggle", "Transpose Midi Notes",
                         "Enable to allow translating of incoming MIDI notes.", {32, 55, 150, 24});
  // The host's tempo is the same setting as the MIDI clock's.
  slaveToClock_ = AddToggle("slave to host tempo", "Slave To Host Tempo",
                            "When Slave To Host Tempo is checked, the plug-in host will control the tempo of any "
                            "playing pattern or song. ",
                            {32, 25, 150, 24});
  // Its clicks reach HandleButton through the shared buttonClicked.
  aboutButton_ = AddTextButton("about button", "About Tamboro", {32, 342, 150, 24});
  dataFolder_ = AddFolderChooser();

  int id = 1;
  for (const char* text : kChannelTexts) inputChannel_->addItem(text, id++);
  pitchBendMode_->addItem("Track", 1);
  pitchBendMode_->addItem("Global", 2);
  id = 1;
  for (const char* text : kPpqTexts) ppq_->addItem(text, id++);
  beatIndicator_->addItem("Play", 1);
  beatIndicator_->addItem("Tempo", 2);
  beatIndicator_->addItem("Off", 3);
  id = 1;
  for (const char* text : kRootNotes) rootNote_->addItem(text, id++);
  // Without settings the combos keep their items but nothing is selected.
  if (ASystemSettings* settings = Settings()) FillCommonControls(*settings);
  resized();
}

APlugInSystemSettingsView::~APlugInSystemSettingsView() {
  // The about box leaves its look and feel before it is destroyed here, while aboutLook_ still
  // exists.
  if (about_ != nullptr) about_->setLookAndFeel(nullptr);
  about_.reset();
}

// The first click makes the about box as a desktop window of its own, centred on this view's
// screen bounds; later clicks only size it again and bring it to the front.
void APlugInSystemSettingsView::HandleButton(juce::Button* button) {
  if (button != aboutButton_) return;
  if (about_ == nullptr) {
    aboutLook_ = std::make_unique<juce::LookAndFeel_V1>();
    about_ = std::make_unique<AAboutBox>();
    about_->setLookAndFeel(aboutLook_.get());
    const juce::Rectangle<int> screen = getScreenBounds();
    about_->setTopLeftPosition(screen.getCentreX() - about_->getWidth() / 2,
                               screen.getCentreY() - about_->getHeight() / 2);
    about_->setAlwaysOnTop(true);
    about_->addToDesktop(juce::ComponentPeer::windowHasCloseButton | juce::ComponentPeer::windowHasTitleBar);
  }
  about_->setSize(AAboutBox::kWidth, AAboutBox::kHeight);
  about_->toFront(true);
  about_->setVisible(true);
}

// --- Window --------------------------------------------------------------------------------------------

ASystemSettingsWindow::ASystemSettingsWindow(bool plugIn, ADeviceLists lists)
    : juce::DialogWindow("SystemSettings", juce::Colour(0xFF000000u), true, true) {
  setResizable(false, false);
  // The window owns the chosen view and sizes itself to it.
  if (plugIn)
    setContentOwned(new APlugInSystemSettingsView(), true);
  else
    setContentOwned(new ASystemSettingsView(std::move(lists)), true);
}

bool ASystemSettingsWindow::SaveSettings() {
  ASystemSettings* settings = Settings();
  // Having no settings counts as a successful save.
  return settings == nullptr || settings->Save();
}

void ASystemSettingsWindow::closeButtonPressed() {
  // A failed save still closes the window; the asynchronous alert outlives it.
  if (!SaveSettings())
    juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, "System Settings",
                                           "The settings could not be saved.");
  // The window deletes itself, so nothing may use its members after this line.
  delete this;
}

void ASystemSettingsWindow::focusGained(FocusChangeType) {
  // Focus goes on to the content, so keys reach the settings view.
  if (juce::Component* content = getContentComponent()) content->grabKeyboardFocus();
}
