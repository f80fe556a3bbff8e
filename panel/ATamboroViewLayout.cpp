// The front panel's children: what the view creates, in which order (back to front), where each one
// sits (absolute positions that match the skin picture) and which pictures it shows.
#include "lcd/ALcdGeometry.h"
#include "panel/ALevelMeter.h"
#include "panel/APanelFirmware.h"
#include "panel/APanelImages.h"
#include "panel/APanelLookAndFeels.h"
#include "panel/AMultiRootFileTree.h"
#include "panel/ATamboroBackground.h"
#include "panel/ASimLCD.h"
#include "panel/ATamboroView.h"

namespace {

// Names for the 13 pads in pad order, one chromatic octave from C, so the last entry repeats "C"
// for the pad an octave above the first. CreateChildren hands each name to its pad.
constexpr const char* kNoteNames[13] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B", "C"};
// One row per pad in the same order as kNoteNames: x, y, width and height in view pixels, as
// resized passes them to setBounds. The naturals sit on y 559 and the sharps higher, around y 473,
// which gives the keyboard layout of the skin picture.
constexpr int kPadBounds[13][4] = {{226, 559, 101, 103}, {275, 473, 97, 114},  {326, 559, 101, 103},
                                   {373, 473, 102, 113}, {422, 559, 101, 103}, {518, 559, 102, 103},
                                   {566, 474, 96, 116},  {613, 559, 101, 103}, {662, 474, 96, 120},
                                   {709, 559, 101, 103}, {758, 474, 99, 115},  {805, 559, 101, 103},
                                   {901, 559, 101, 103}};

// The maker's web store: a setting of ours; the reserved ".invalid" domain until there is one.
constexpr const char* kStoreAddress = "https://store.tamboro.invalid/";

// Builds an image button from three pictures, for the normal, mouse-over and pressed states. The
// pictures may be empty images; the peak reset hot spots are built that way.
std::unique_ptr<juce::ImageButton> MakeImageButton(const juce::String& name, const juce::Image& normal,
                                                   const juce::Image& over, const juce::Image& down) {
  auto button = std::make_unique<juce::ImageButton>(name);
  // Rescaled with the button keeping proportions, not resized to the pictures, full opacity, no
  // overlay colour, hit on the whole rectangle.
  button->setImages(false, true, true, normal, 1.0f, juce::Colours::transparentBlack, over, 1.0f,
                    juce::Colours::transparentBlack, down, 1.0f, juce::Colours::transparentBlack, 0.0f);
  return button;
}

// Uses the normal picture for the mouse-over state as well, so hovering shows no change and only a
// press swaps the picture. The picture set "edit" reads "edit_normal" and "edit_pressed".
std::unique_ptr<juce::ImageButton> MakeTwoStateButton(const juce::String& name,
                                                      const juce::String& pictures) {
  return MakeImageButton(name, PanelImage(pictures + "_normal"), PanelImage(pictures + "_normal"),
                         PanelImage(pictures + "_pressed"));
}

// The same picture serves all three states, so a mode icon never changes on hover or press.
// ShowModeIcon only shows or hides it.
std::unique_ptr<juce::ImageButton> MakeIcon(const juce::String& name, const juce::String& picture) {
  const juce::Image image = PanelImage(picture);
  return MakeImageButton(name, image, image, image);
}

// Shared by the cursor dial and the data dial. A step of 0.04167 over 0..1 gives about 24
// positions per turn.
void SetUpRotary(juce::Slider& dial) {
  dial.setSliderStyle(juce::Slider::Rotary);
  dial.setRange(0.0, 1.0, 0.04167);
  dial.setTextBoxStyle(juce::Slider::NoTextBox, true, 0, 0);
  // Endless: the value wraps from the end of the range to its start.
  dial.setRotaryParameters(0.0f, juce::MathConstants<float>::twoPi, false);
}

// Both peak labels start with the same fixed text until ShowMeter writes a reading into them.
void SetUpPeakLabel(juce::Label& label) {
  label.setText("-99.9", juce::dontSendNotification);
  label.setFont(juce::Font(8.0f, juce::Font::bold));
  label.setJustificationType(juce::Justification::centred);
  label.setEditable(false);
  label.setColour(juce::Label::textColourId, juce::Colours::white);
}

}  // namespace

// Must run before resized and InstallImages, which dereference every child made here. Children
// added later are drawn in front of those added earlier, so the order of the calls below is the
// stacking order of the panel.
void ATamboroView::CreateChildren() {
  // Made invisible: the view paints its picture itself.
  background_ = std::make_unique<ATamboroBackground>();
  // Its bounds are still set in resized, so it keeps the skin picture's size while hidden.
  addChildComponent(background_.get());
  muteSolo_ = std::make_unique<AMuteSoloView>();
  addAndMakeVisible(muteSolo_.get());

  pitch_ = std::make_unique<juce::Slider>("pitch slider");
  mod_ = std::make_unique<juce::Slider>("mod slider");
  // Pitch and mod share one setup: a horizontal 0..1 range in 0.001 steps, no text box, and the
  // view as listener, so their moves reach sliderValueChanged.
  for (juce::Slider* s : {pitch_.get(), mod_.get()}) {
    s->setSliderStyle(juce::Slider::LinearHorizontal);
    s->setRange(0.0, 1.0, 0.001);
    s->setTextBoxStyle(juce::Slider::NoTextBox, true, 0, 0);
    s->addListener(this);
    addAndMakeVisible(s);
  }
  // Pitch starts centred without notifying listeners, so building the panel sends no slider event.
  // Mod keeps the slider's default of 0.
  pitch_->setValue(0.5, juce::dontSendNotification);

  cursorDial_ = std::make_unique<juce::Slider>("cursor dial");
  SetUpRotary(*cursorDial_);
  cursorDial_->addListener(this);
  addAndMakeVisible(cursorDial_.get());
  // Both dials are created and listened to even though resized hides them.
  dataDial_ = std::make_unique<ARelativeSlider>("fDataDial");
  SetUpRotary(*dataDial_);
  dataDial_->setTooltip("Data");
  dataDial_->addListener(this);
  addAndMakeVisible(dataDial_.get());

  for (int n = 0; n < 13; ++n) {
    // The firmware pointer refers to the view's firmware_, which lives at least as long as the
    // view and therefore as long as each pad.
    pads_[static_cast<std::size_t>(n)] = std::make_unique<APad>(n, kNoteNames[n], "pad" + std::to_string(n));
    pads_[static_cast<std::size_t>(n)]->SetFirmware(&firmware_);
    addAndMakeVisible(pads_[static_cast<std::size_t>(n)].get());
  }

  transport_ = std::make_unique<ATransportView>();
  addAndMakeVisible(transport_.get());
  function_ = std::make_unique<AFunctionView>();
  addAndMakeVisible(function_.get());
  bank_ = std::make_unique<ABankView>();
  addAndMakeVisible(bank_.get());

  // The cursor and data arrows share one set of three pictures per direction. juce::Image is
  // reference-counted, so sharing the pictures does not duplicate the pixels.
  const juce::Image leftN = PanelImage("arrowleft_normal"), leftO = PanelImage("arrowleft_over"),
                    leftP = PanelImage("arrowleft_pressed");
  const juce::Image rightN = PanelImage("arrowright_normal"), rightO = PanelImage("arrowright_over"),
                    rightP = PanelImage("arrowright_pressed");
  cursorLeft_ = MakeImageButton("cursor arrow left", leftN, leftO, leftP);
  dataLeft_ = MakeImageButton("data arrow left", leftN, leftO, leftP);
  cursorRight_ = MakeImageButton("cursor arrow right", rightN, rightO, rightP);
  dataRight_ = MakeImageButton("data arrow right", rightN, rightO, rightP);
  // All four arrows get the view as listener, although resized sizes them to zero and hides them.
  for (juce::ImageButton* b : {cursorLeft_.get(), dataLeft_.get(), cursorRight_.get(), dataRight_.get()}) {
    b->addListener(this);
    addAndMakeVisible(b);
  }

  mix_ = std::make_unique<AMixView>(firmware_);
  addAndMakeVisible(mix_.get());

  master_ = std::make_unique<juce::Slider>("master volume slider");
  master_->setSliderStyle(juce::Slider::LinearVertical);
  // Whole-number steps over 0..138, so every slider position is one discrete value that
  // SliderToGain turns into a stored gain.
  master_->setRange(0.0, 138.0, 1.0);
  master_->setTextBoxStyle(juce::Slider::NoTextBox, true, 0, 0);
  master_->addListener(this);
  addAndMakeVisible(master_.get());

  // Each text button gets its label and the name of its light. The light names do not always match
  // the labels: "Inst" uses "Instrument" and "Bang" uses "compEq". No listener is attached here.
  const auto text = [this](std::unique_ptr<ATextButton>& button, const char* label, const char* led) {
    button = std::make_unique<ATextButton>(label, led);
    addAndMakeVisible(button.get());
  };
  text(tempo_, "Tempo", "Tempo");
  text(song_, "Song", "Song");
  text(pattern_, "Pattern", "Pattern");
  text(kit_, "Kit", "Kit");
  text(inst_, "Inst", "Instrument");
  text(freak_, "Freak", "freak");
  text(delay_, "Delay", "delay");
  text(reverb_, "Reverb", "reverb");
  text(bang_, "Bang", "compEq");
  text(flarn_, "Flarn", "Flarn");
  text(sample_, "Sample", "Sample");
  text(jamm_, "Jamm", "Jamm");

  lcd_ = std::make_unique<ASimLCD>(firmware_);
  addAndMakeVisible(lcd_.get());
  roll_ = std::make_unique<ARollButton>();
  addAndMakeVisible(roll_.get());
  hold_ = std::make_unique<AHoldButton>();
  addAndMakeVisible(hold_.get());

  // Every edit-row button is two-state, registers the view as its listener and becomes visible.
  // Its picture set is the given name plus "_normal" and "_pressed".
  const auto editRow = [this](std::unique_ptr<juce::ImageButton>& button, const char* name,
                              const char* pictures) {
    button = MakeTwoStateButton(name, pictures);
    button->addListener(this);
    addAndMakeVisible(button.get());
  };
  editRow(edit_, "edit button", "edit");
  editRow(save_, "save button", "save");
  editRow(exit_, "exit button", "exit");
  editRow(undo_, "undo button", "undo");
  editRow(insertCopy_, "insert/copy button", "insertcopy");
  editRow(delete_, "delete button", "delete");
  editRow(export_, "export button", "export");
  editRow(system_, "system button", "system");

  meter_ = std::make_unique<AStereoLevelMeter>(firmware_);
  addAndMakeVisible(meter_.get());
  leftPeak_ = std::make_unique<juce::Label>("left peak label");
  rightPeak_ = std::make_unique<juce::Label>("right peak");
  for (juce::Label* l : {leftPeak_.get(), rightPeak_.get()}) {
    SetUpPeakLabel(*l);
    addAndMakeVisible(l);
  }
  // Invisible hot spots over the skin's peak readings.
  leftReset_ = MakeImageButton("new button", {}, {}, {});
  rightReset_ = MakeImageButton("new button", {}, {}, {});
  // The view listens to the two hot spots so that a click on a peak reading reaches buttonClicked.
  for (juce::ImageButton* b : {leftReset_.get(), rightReset_.get()}) {
    b->addListener(this);
    addAndMakeVisible(b);
  }

  // Only the icon of the current mode is meant to be visible; ShowModeIcon switches them.
  iconInst_ = MakeIcon("browserIcon_inst", "icon_inst");
  iconKit_ = MakeIcon("browserIcon_kit", "icon_kit");
  iconPattern_ = MakeIcon("browserIcon_pattern", "icon_pattern");
  iconSample_ = MakeIcon("browserIcon_sample", "icon_sample");
  iconSong_ = MakeIcon("browserIcon_song", "icon_song");
  for (juce::ImageButton* b :
       {iconInst_.get(), iconKit_.get(), iconPattern_.get(), iconSample_.get(), iconSong_.get()}) {
    b->addListener(this);
    addAndMakeVisible(b);
  }

  // Colour 0x00FFFFFF has an alpha of zero, so the link text is fully transparent. The link works
  // only as a clickable area over the skin's own artwork.
  storeLink_ = std::make_unique<juce::HyperlinkButton>("Morvane store", juce::URL(kStoreAddress));
  storeLink_->setColour(juce::HyperlinkButton::textColourId, juce::Colour(0x00FFFFFFu));
  addAndMakeVisible(storeLink_.get());

  // Added after the LCD and over bounds that cover it, so the overlay is drawn in front of the
  // LCD.
  overlay_ = std::make_unique<AGlossyOverlayComponent>();
  addAndMakeVisible(overlay_.get());

  volume_ = MakeImageButton("volume button", PanelImage("volume_normal"), PanelImage("volume_normal"),
                            PanelImage("volume_pressed"));
  volume_->addListener(this);
  addAndMakeVisible(volume_.get());
  // The file tree (65) comes after the view has its size; see Build.
}

// Needs CreateChildren to have run first, because it dereferences every pad, text button and
// slider. Each pad's set is "pad<n>": the pressed picture fills both the second and the fourth
// argument, and "_lit" fills the third.
void ATamboroView::InstallImages() {
  for (int n = 0; n < 13; ++n) {
    const juce::String set = "pad" + juce::String(n);
    const juce::Image pressed = PanelImage(set + "_pressed");
    GetPad(n)->SetImages(PanelImage(set + "_normal"), pressed, PanelImage(set + "_lit"), pressed);
  }
  // The picture set names are lowercase and differ from the light names given in CreateChildren.
  // For example, the Bang button's light is "compEq" but its pictures are "bang_*".
  const std::pair<ATextButton*, const char*> keys[] = {
      {song_.get(), "song"},   {pattern_.get(), "pattern"}, {kit_.get(), "kit"},       {inst_.get(), "inst"},
      {freak_.get(), "freak"}, {delay_.get(), "delay"},     {reverb_.get(), "reverb"}, {bang_.get(), "bang"},
      {flarn_.get(), "flarn"}, {sample_.get(), "sample"},   {tempo_.get(), "tempo"},   {jamm_.get(), "jamm"}};
  for (const auto& [button, set] : keys) {
    const juce::String name(set);
    const juce::Image pressed = PanelImage(name + "_pressed");
    button->SetImages(PanelImage(name + "_normal"), pressed, PanelImage(name + "_lit"), pressed);
  }
  // The view owns these looks-and-feels. Pitch and mod get separate instances of the same class
  // rather than sharing one.
  pitchLook_ = std::make_unique<AModSliderLookAndFeel>();
  modLook_ = std::make_unique<AModSliderLookAndFeel>();
  masterLook_ = std::make_unique<AVolumeSliderLookAndFeel>();
  pitch_->setLookAndFeel(pitchLook_.get());
  mod_->setLookAndFeel(modLook_.get());
  master_->setLookAndFeel(masterLook_.get());
}

// Positions are absolute and ignore the view's current size, because they must line up with the
// skin picture. Hidden controls are sized to zero and made invisible again on every call.
void ATamboroView::resized() {
  const auto place = [](juce::Component* c, int x, int y, int w, int h) { c->setBounds(x, y, w, h); };
  const auto hide = [](juce::Component* c) {
    c->setBounds(0, 0, 0, 0);
    c->setVisible(false);
  };
  // The background starts at x -1 and is 1013 by 781 pixels: one pixel wider than kWidth (1012)
  // and 31 taller than kHeight (750).
  place(background_.get(), -1, 0, 1013, 781);
  place(muteSolo_.get(), 859, 392, 56, 72);
  place(pitch_.get(), 302, 290, 199, 32);
  place(mod_.get(), 726, 290, 199, 32);
  hide(cursorDial_.get());
  hide(dataDial_.get());
  for (int n = 0; n < 13; ++n) {
    const int* b = kPadBounds[n];
    place(GetPad(n), b[0], b[1], b[2], b[3]);
  }
  place(transport_.get(), 226, 363, 192, 104);
  hide(function_.get());
  place(bank_.get(), 944, 392, 64, 70);
  hide(cursorLeft_.get());
  hide(dataLeft_.get());
  hide(cursorRight_.get());
  hide(dataRight_.get());
  place(mix_.get(), 422, 385, 432, 72);
  place(master_.get(), 826, 58, 33, 175);
  place(tempo_.get(), 470, 505, 96, 33);
  place(song_.get(), 226, 85, 68, 35);
  place(pattern_.get(), 225, 120, 75, 39);
  place(kit_.get(), 226, 164, 69, 39);
  place(inst_.get(), 227, 207, 75, 49);
  place(freak_.get(), 929, 86, 75, 34);
  place(delay_.get(), 929, 116, 69, 36);
  place(reverb_.get(), 929, 150, 70, 36);
  place(bang_.get(), 929, 184, 70, 37);
  place(flarn_.get(), 929, 219, 67, 39);
  place(sample_.get(), 912, 329, 98, 38);
  place(jamm_.get(), 901, 401, 62, 42);
  // The LCD's size comes from the shared LCD geometry constants rather than a literal here.
  place(lcd_.get(), 320, 32, kLcdWidth, kLcdHeight);
  place(roll_.get(), 855, 474, 71, 86);
  place(hold_.get(), 926, 473, 71, 86);
  place(edit_.get(), 226, 330, 89, 34);
  place(save_.get(), 315, 329, 77, 34);
  place(exit_.get(), 391, 329, 74, 34);
  place(undo_.get(), 466, 329, 74, 34);
  place(insertCopy_.get(), 540, 329, 74, 34);
  place(delete_.get(), 614, 329, 75, 34);
  place(export_.get(), 689, 329, 73, 34);
  place(system_.get(), 762, 329, 75, 34);
  place(meter_.get(), 866, 56, 34, 178);
  place(leftPeak_.get(), 859, 46, 26, 5);
  place(rightPeak_.get(), 879, 46, 26, 5);
  place(leftReset_.get(), 864, 42, 17, 13);
  place(rightReset_.get(), 884, 42, 17, 13);
  place(iconInst_.get(), 128, 28, 40, 32);
  place(iconKit_.get(), 88, 28, 40, 32);
  place(iconPattern_.get(), 48, 28, 40, 32);
  place(iconSample_.get(), 168, 28, 35, 32);
  place(iconSong_.get(), 12, 28, 36, 32);
  place(storeLink_.get(), 148, 630, 60, 24);
  place(overlay_.get(), 312, 22, 599, 255);
  place(volume_.get(), 837, 329, 75, 34);
}

// Takes the mode numbers in the order GetCurrentModeId uses, with no icon for 2. Any modeId
// outside 0, 1, 3, 4 and 5 hides all five icons; modeId 2, for example, shows none.
void ATamboroView::ShowModeIcon(int modeId) {
  const std::pair<juce::Component*, int> icons[] = {{iconSong_.get(), 0},
                                                    {iconPattern_.get(), 1},
                                                    {iconKit_.get(), 3},
                                                    {iconInst_.get(), 4},
                                                    {iconSample_.get(), 5}};
  for (const auto& [icon, mode] : icons) icon->setVisible(mode == modeId);
}

namespace {

// Modes whose roots the tree shows, as GetCurrentModeId reports them.
enum TreeMode {
  kSongMode = 0,
  kPatternMode = 1,
  kKitMode = 3,
  kInstrumentMode = 4,
  kSampleMode = 5,
  kExportMode = 6,
  kSystemMode = 7,
  kDelayBusMode = 11,
  kReverbBusMode = 12,
  kFreakBusMode = 13,
  kCompEqBusMode = 14
};

}  // namespace

// Does nothing until Build has created the tree. In an edit screen the tree offers what that
// screen loads rather than the mode's own files: song editing shows patterns, pattern editing
// shows kits and instruments, and kit or instrument editing shows samples.
void ATamboroView::RefreshFileTree() {
  if (fileTree_ == nullptr) return;
  const int mode = firmware_.GetCurrentModeId();
  const bool editing = firmware_.IsCurrentModeEditing();
  switch (mode) {
    case kSongMode:
      editing ? ShowPatternRoots() : ShowSongRoots();
      break;
    case kPatternMode:
      editing ? ShowKitAndInstrumentRoots() : ShowPatternRoots();
      break;
    case kKitMode:
      editing ? ShowSampleRoots() : ShowKitRoots();
      break;
    case kInstrumentMode:
      editing ? ShowSampleRoots() : ShowInstrumentRoots();
      break;
    case kSampleMode:
      ShowSampleRoots();
      break;
    case kExportMode:
    case kSystemMode:
      fileTree_->ClearRoots();
      break;
    case kDelayBusMode:
      ShowEffectRoots("delay");
      break;
    case kReverbBusMode:
      ShowEffectRoots("reverb");
      break;
    case kFreakBusMode:
      ShowEffectRoots("freak");
      break;
    case kCompEqBusMode:
      ShowEffectRoots("compEq");
      break;
    default:
      // Returning here skips both the icon update and the repaint. Mode 2 also lands here, so the
      // mode <= kSampleMode check below never sees it.
      return;  // Jamm, Volume and the others leave the tree as it is
  }
  // The icon follows the mode and not the roots shown. Editing a song, for example, lists patterns
  // under the song icon.
  if (mode <= kSampleMode) ShowModeIcon(mode);
  fileTree_->repaint();
}

// Appends roots without clearing, so each caller clears first. With only the Factory pack mounted,
// nothing is added and the tree stays empty.
void ATamboroView::AddFileTreeRoots(const std::string& subfolder, const std::string& label,
                                    const std::string& wildcard, const std::string& iconName) {
  if (fileTree_ == nullptr) return;
  // The factory content is never shown.
  for (const AFilesystem& pack : firmware_.GetMountedPacks()) {
    if (pack.GetFilesystemName() == "Factory") continue;
    const juce::File root(juce::String(pack.GetRoot()));
    // substring(1) drops the leading slash, so "/drumkits" becomes the child folder "drumkits" of
    // the pack root. A pack named "User" with label "Kits" gets the root "User Kits". The pack
    // root itself is passed as the last argument.
    fileTree_->AddRoot(pack.GetFilesystemName() + " " + label, root.getChildFile(juce::String(subfolder).substring(1)),
                       wildcard, iconName, root);
  }
}

// Every Show*Roots method follows the same order: clear, set the drag description, then add the
// roots, so the tree never mixes roots from two modes.
void ATamboroView::ShowKitRoots() {
  if (fileTree_ == nullptr) return;
  fileTree_->ClearRoots();
  fileTree_->SetDragDescription("kits");
  AddFileTreeRoots("/drumkits", "Kits", "*.qddk", "kit mode");
}

// The drag description stays "kits" even though instrument roots are added too. Kits and
// instruments share the "*.qddk" pattern and differ only by folder and icon.
void ATamboroView::ShowKitAndInstrumentRoots() {
  if (fileTree_ == nullptr) return;
  fileTree_->ClearRoots();
  fileTree_->SetDragDescription("kits");
  AddFileTreeRoots("/drumkits", "Kits", "*.qddk", "kit mode");
  AddFileTreeRoots("/instruments", "Instruments", "*.qddk", "instrument mode");
}

void ATamboroView::ShowInstrumentRoots() {
  if (fileTree_ == nullptr) return;
  fileTree_->ClearRoots();
  fileTree_->SetDragDescription("instruments");
  AddFileTreeRoots("/instruments", "Instruments", "*.qddk", "instrument mode");
}

void ATamboroView::ShowPatternRoots() {
  if (fileTree_ == nullptr) return;
  fileTree_->ClearRoots();
  fileTree_->SetDragDescription("patterns");
  AddFileTreeRoots("/patterns", "Patterns", "*.qdpt", "pattern mode");
}

// The bus name becomes both the drag description and the last folder level: "delay" reads
// "effects/delay" inside each pack.
void ATamboroView::ShowEffectRoots(const std::string& busName) {
  if (fileTree_ == nullptr) return;
  fileTree_->ClearRoots();
  fileTree_->SetDragDescription(juce::String(busName));
  AddFileTreeRoots("/effects/" + busName, "Effects", "*.qdep", "fx mode");
}

void ATamboroView::ShowSongRoots() {
  if (fileTree_ == nullptr) return;
  fileTree_->ClearRoots();
  fileTree_->SetDragDescription("songs");
  AddFileTreeRoots("/songs", "Songs", "*.qdsn", "song mode");
}

void ATamboroView::ShowSampleRoots() {
  if (fileTree_ == nullptr) return;
  fileTree_->ClearRoots();
  fileTree_->SetDragDescription("samples");
  AddFileTreeRoots("/samples", "Samples", "*.qdsp;", "sample mode");
}
