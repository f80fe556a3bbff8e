/*
 * Draws the front panel's picture buttons and handles samples dropped on pads. ALightButton keeps
 * four pictures indexed by Slot. It picks one from its toggle state, which is the light set
 * through ShowLit, and from whether it is held down. Subclasses choose the placement, the draw
 * area, alpha hit-testing and whether all four pictures must exist before anything is painted.
 * APad accepts drops from the file tree or the desktop, resolves the path through its firmware
 * link and broadcasts its index with the resolved file. The title-bar buttons and the glossy
 * overlay are plain JUCE components that paint their own pictures.
 */
#include "panel/APanelButtons.h"

#include "core/AMessageId.h"
#include "core/ANotificationCenter.h"
#include "panel/AFileTreeDragSource.h"
#include "documents/APadSampleChange.h"
#include "panel/APanelFirmware.h"
#include "panel/APanelImages.h"

namespace {

// Indexes images_: bit 0 means held down and bit 1 means lit, so lit and held together give 3.
enum Slot { kNormal = 0, kPressed = 1, kLit = 2, kLitPressed = 3 };

// The three pictures of a built-in set: normal, pressed (also lit-pressed), lit.
void InstallSet(ALightButton& button, const juce::String& name) {
  // Loaded once and put in both the pressed and lit-pressed slots, so a held button looks the same
  // whether or not it is lit.
  const juce::Image pressed = PanelImage(name + "_pressed");
  button.SetImages(PanelImage(name + "_normal"), pressed, PanelImage(name + "_lit"), pressed);
}

}  // namespace

// --- ALightButton ---------------------------------------------------------------------------------

ALightButton::ALightButton(const juce::String& componentName, const std::string& ledName, int width,
                           int height)
    : juce::Button(componentName), APanelLight(ledName) {
  setSize(width, height);
  // Starts as the whole component; only the stretched and fitted placements read it.
  drawArea_ = {0, 0, width, height};
}

// Called here and again in every subclass destructor, so it runs before any derived member is
// destroyed.
ALightButton::~ALightButton() { UnregisterLight(); }

void ALightButton::SetImages(const juce::Image& normal, const juce::Image& pressed, const juce::Image& lit,
                             const juce::Image& litPressed) {
  images_[kNormal] = normal;
  images_[kPressed] = pressed;
  images_[kLit] = lit;
  images_[kLitPressed] = litPressed;
  // Repaints so new pictures show at once; a slot given a null image stays empty, and paintButton
  // draws nothing for it.
  repaint();
}

// The light is the toggle state; dontSendNotification keeps button listeners from being told of a
// light change.
void ALightButton::ShowLit(bool lit) { setToggleState(lit, juce::dontSendNotification); }

bool ALightButton::hitTest(int x, int y) {
  // Without alpha hit-testing the whole rectangle takes clicks, and so does a button whose normal
  // picture is not set yet.
  if (!alphaHitTest_) return true;
  const juce::Image& normal = images_[kNormal];
  if (normal.isNull()) return true;
  // A zero-sized picture takes no clicks at all.
  if (normal.getWidth() == 0 || normal.getHeight() == 0) return false;
  // Every pixel that is not fully transparent hits; outside the picture reads as transparent.
  return normal.getPixelAt(x, y).getAlpha() > 0;
}

void ALightButton::paintButton(juce::Graphics& g, bool, bool down) {
  // Example: lit and held gives kLitPressed (3), unlit and released gives kNormal (0); the
  // highlighted flag plays no part.
  const int slot = getToggleState() ? (down ? kLitPressed : kLit) : (down ? kPressed : kNormal);
  // With needsEveryImage_, one missing picture in any slot blanks the whole button, not only that
  // state.
  if (needsEveryImage_)
    for (const juce::Image& image : images_)
      if (image.isNull()) return;
  const juce::Image& image = images_[slot];
  if (image.isNull()) return;
  g.setColour(juce::Colours::black);  // full opacity
  // kAtOrigin draws the picture at its own size from the top-left corner, clipped by the
  // component; the other two scale it into drawArea_.
  switch (placement_) {
    case Placement::kAtOrigin:
      g.drawImageAt(image, 0, 0);
      break;
    case Placement::kStretched:
      g.drawImage(image, drawArea_.toFloat(), juce::RectanglePlacement::stretchToFit);
      break;
    case Placement::kFitted:
      g.drawImage(image, drawArea_.toFloat(), juce::RectanglePlacement::centred);
      break;
  }
}

// --- APad -----------------------------------------------------------------------------------------

APad::APad(int index, const juce::String& noteName, const std::string& ledName)
    : ALightButton("pad", ledName, 100, 100), index_(index), noteName_(noteName) {
  alphaHitTest_ = true;
  // The set is named after the index: pad 3 loads pad3_normal, pad3_pressed and pad3_lit.
  InstallSet(*this, "pad" + juce::String(index));
}

APad::~APad() { UnregisterLight(); }

void APad::ShowPlayedFromKey(bool played) {
  // Skips the repaint when nothing changes, so repeated key reports cost nothing.
  if (played == playedFromKey_) return;
  playedFromKey_ = played;
  repaint();
}

void APad::paintButton(juce::Graphics& g, bool highlighted, bool down) {
  // A key-played pad is drawn as held, lit or not, while its real press state stays unchanged.
  ALightButton::paintButton(g, highlighted, down || playedFromKey_);
}

bool APad::isInterestedInDragSource(const SourceDetails& details) {
  // Only drags described as samples are accepted; itemDropped then reads the file from the
  // source's selection, not from the description.
  return details.description.toString() == "samples";
}

void APad::itemDropped(const SourceDetails& details) {
  // Any source other than the file tree is ignored, as is a drop with no selected file; whether
  // the selection is a directory is not checked.
  const auto* tree = dynamic_cast<const AFileTreeDragSource*>(details.sourceComponent.get());
  if (tree == nullptr) return;
  std::string path;
  bool isDirectory = false;
  if (!tree->GetSelectedFile(path, isDirectory)) return;
  BroadcastSample(path);
}

bool APad::IsSampleFile(const juce::String& path) {
  const juce::String extension = juce::File(path).getFileExtension().toLowerCase();
  // The extension is lowercased first, so song.WAV and song.wav both count.
  return extension == ".aif" || extension == ".aiff" || extension == ".wav" || extension == ".qdsd";
}

bool APad::isInterestedInFileDrag(const juce::StringArray& files) {
  // One sample among many files is enough to accept the drag; filesDropped then uses only the
  // first one.
  for (const juce::String& f : files)
    if (IsSampleFile(f)) return true;
  return false;
}

void APad::filesDropped(const juce::StringArray& files, int, int) {
  // The first sample among the files, handled as a drop from the tree.
  for (const juce::String& f : files)
    if (IsSampleFile(f)) {
      BroadcastSample(f.toStdString());
      return;
    }
}

void APad::BroadcastSample(const std::string& diskPath) {
  // A file outside every pack resolves to the empty reference; the receivers judge it.
  const AHardwareFile file = firmware_ != nullptr ? firmware_->ResolvePath(diskPath) : AHardwareFile();
  // Carries the pad index and the file under kMessagePadSampleDropped; the pad itself changes
  // nothing.
  ANotificationCenter::Broadcast(kMessagePadSampleDropped, new APadSampleChange(index_, file));
}

// --- ATextButton ------------------------------------------------------------------------------------

ATextButton::ATextButton(const juce::String& text, const std::string& ledName)
    : ALightButton("text button", ledName, 70, 45) {
  setButtonText(text);
  alphaHitTest_ = true;
  // The label shows until SetImages clears it; because every picture is required, a button that
  // has only its text paints just the text.
  needsEveryImage_ = true;
}

ATextButton::~ATextButton() { UnregisterLight(); }

void ATextButton::SetImages(const juce::Image& normal, const juce::Image& pressed, const juce::Image& lit,
                            const juce::Image& litPressed) {
  ALightButton::SetImages(normal, pressed, lit, litPressed);
  // Once pictures are installed the text is cleared, so paintButton stops drawing it over them.
  setButtonText({});
}

void ATextButton::paintButton(juce::Graphics& g, bool highlighted, bool down) {
  ALightButton::paintButton(g, highlighted, down);
  if (getButtonText().isEmpty()) return;
  g.setColour(juce::Colours::black);
  g.setFont(juce::Font(14.0f));
  // One line, centred over the whole component, with a minimum horizontal scale of 1.0, so the
  // text is never squeezed to fit.
  g.drawFittedText(getButtonText(), getLocalBounds(), juce::Justification::centred, 1, 1.0f);
}

// --- Hold, roll, play, record -------------------------------------------------------------------------

AHoldButton::AHoldButton() : ALightButton("hold button", "hold", 72, 87) {
  // Hold and roll keep the picture's proportions and centre it in 72 x 87, while play and record
  // stretch it to their bounds.
  placement_ = Placement::kFitted;
  drawArea_ = {0, 0, 72, 87};
  InstallSet(*this, "hold");
}
AHoldButton::~AHoldButton() { UnregisterLight(); }

ARollButton::ARollButton() : ALightButton({}, "roll", 72, 87) {
  placement_ = Placement::kFitted;
  drawArea_ = {0, 0, 72, 87};
  InstallSet(*this, "roll");
}
ARollButton::~ARollButton() { UnregisterLight(); }

APlayButton::APlayButton() : ALightButton("play button", "Play", 67, 73) {
  // Stretched, so a picture of any other size fills exactly 67 x 73.
  placement_ = Placement::kStretched;
  drawArea_ = {0, 0, 67, 73};
  InstallSet(*this, "play");
}
APlayButton::~APlayButton() { UnregisterLight(); }

ARecordButton::ARecordButton() : ALightButton("record button", "Record", 72, 73) {
  placement_ = Placement::kStretched;
  drawArea_ = {0, 0, 72, 73};
  InstallSet(*this, "record");
}
ARecordButton::~ARecordButton() { UnregisterLight(); }

// --- AMixButton ----------------------------------------------------------------------------------------

AMixButton::AMixButton(const juce::String& label, int index, const std::string& ledName)
    : ALightButton("mix button", ledName, 43, 85), index_(index) {
  setButtonText(label);
  alphaHitTest_ = true;
  needsEveryImage_ = true;
  // Index 10 stays momentary; keys 1 to 9 flip their toggle state, and with it their drawn light,
  // on each click.
  setClickingTogglesState(index != 10);
}

AMixButton::~AMixButton() { UnregisterLight(); }

void AMixButton::SetImages(const juce::Image& normal, const juce::Image& pressed, const juce::Image& lit,
                           const juce::Image& litPressed) {
  ALightButton::SetImages(normal, pressed, lit, litPressed);
  // Only a valid normal picture resizes the button; an invalid one keeps the 43 x 85 from the
  // constructor.
  if (normal.isValid()) setSize(normal.getWidth(), normal.getHeight());
}

// --- Title bar and overlay ---------------------------------------------------------------------------------

ATitleBarButton::ATitleBarButton(const juce::String& name, const juce::String& pictures)
    : juce::Button(name),
      normal_(PanelImage(pictures + "_normal")),
      over_(PanelImage(pictures + "_over")),
      pressed_(PanelImage(pictures + "_pressed")) {
  setSize(17, 13);
}

void ATitleBarButton::paintButton(juce::Graphics& g, bool highlighted, bool down) {
  // Pressed wins over mouse-over, which wins over normal.
  const juce::Image& image = down ? pressed_ : highlighted ? over_ : normal_;
  g.setColour(juce::Colours::black);
  // Stretched over the component's bounds, which are 17 x 13 unless resized.
  g.drawImage(image, getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
}

AGlossyOverlayComponent::AGlossyOverlayComponent() : picture_(PanelImage("glossy_overlay")) {
  setSize(599, 255);
  // Together with hitTest returning false, this lets clicks pass through to whatever lies beneath.
  setInterceptsMouseClicks(false, false);
}

void AGlossyOverlayComponent::paint(juce::Graphics& g) {
  g.setColour(juce::Colours::black);
  // The fixed 599 x 255 rectangle does not follow any later resizing of the component.
  g.drawImage(picture_, juce::Rectangle<float>(0.0f, 0.0f, 599.0f, 255.0f),
              juce::RectanglePlacement::stretchToFit);
}
