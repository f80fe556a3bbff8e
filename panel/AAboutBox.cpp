// The About box: picture, version line, credits and the maker's link.
#include "panel/AAboutBox.h"

#include <mutex>

#include "PanelImages.h"
#include "core/AUtilities.h"

namespace {

// The maker's web site: a setting of ours, in the reserved ".invalid" domain until there is one.
constexpr const char* kPlaceholderAddress = "https://www.tamboro.invalid/";

// Guards gSource between SetAboutTextSource and every reader in GetAboutTexts.
std::mutex gSourceMutex;
std::function<AAboutTexts()> gSource;

}  // namespace

void SetAboutTextSource(std::function<AAboutTexts()> source) {
  const std::lock_guard<std::mutex> lock(gSourceMutex);
  gSource = std::move(source);
}

AAboutTexts GetAboutTexts() {
  std::function<AAboutTexts()> source;
  {
    const std::lock_guard<std::mutex> lock(gSourceMutex);
    source = gSource;
  }
  if (source) return source();
  // Used when no source is set or after an empty function was installed.
  return AAboutTexts{"Version " + GetProductVersion(), std::string(), kPlaceholderAddress};
}

AAboutBox::AAboutBox() : link_({}, juce::URL()), version_("version label"), credits_("new text editor") {
  setName("About Screen");
  // The texts are read once here, so a source set later does not change a box that is already
  // built.
  const AAboutTexts texts = GetAboutTexts();

  // The same address serves as the button text, the link target and the tooltip.
  link_.setButtonText(juce::String(texts.webAddress));
  link_.setURL(juce::URL(juce::String(texts.webAddress)));
  link_.setTooltip(juce::String(texts.webAddress));
  addAndMakeVisible(link_);

  version_.setFont(juce::Font(12.4f, juce::Font::plain));
  version_.setJustificationType(juce::Justification::topLeft);
  version_.setEditable(false, false, false);
  version_.setColour(juce::Label::textColourId, juce::Colour(0xFFFFFFFFu));
  version_.setColour(juce::TextEditor::textColourId, juce::Colours::black);
  version_.setColour(juce::TextEditor::backgroundColourId, juce::Colour(0x00000000u));
  version_.setText(juce::String(texts.version), juce::dontSendNotification);
  addAndMakeVisible(version_);

  credits_.setMultiLine(true, true);
  credits_.setReturnKeyStartsNewLine(false);
  credits_.setReadOnly(true);
  credits_.setScrollbarsShown(true);
  credits_.setCaretVisible(false);
  credits_.setPopupMenuEnabled(false);
  credits_.setColour(juce::TextEditor::textColourId, juce::Colour(0xFFFFFFFFu));
  // An alpha byte of 0 makes the background fully transparent, so the picture painted behind the
  // editor shows through.
  credits_.setColour(juce::TextEditor::backgroundColourId, juce::Colour(0x00FFFFFFu));
  credits_.setFont(juce::Font(12.4f, juce::Font::plain));
  // Decoded as UTF-8, so non-ASCII credits keep their characters.
  credits_.setText(juce::String::fromUTF8(texts.credits.c_str()), false);
  addAndMakeVisible(credits_);

  // If decoding fails the image stays invalid, and paint then draws only the black fill.
  picture_ = juce::ImageCache::getFromMemory(PanelImages::about_png, PanelImages::about_pngSize);
  setSize(kWidth, kHeight);
}

AAboutBox::~AAboutBox() = default;

void AAboutBox::paint(juce::Graphics& g) {
  g.fillAll(juce::Colours::black);
  // The picture is centred in the frame and may shrink to fit but is never enlarged.
  if (picture_.isValid())
    g.drawImageWithin(picture_, 0, 0, 688, 464, juce::RectanglePlacement::centred |
                                                    juce::RectanglePlacement::onlyReduceInSize);
}

void AAboutBox::resized() {
  link_.setBounds(424, 408, 208, 20);
  version_.setBounds(432, 128, 216, 16);
  credits_.setBounds(432, 152, 208, 240);
}

void AAboutBox::mouseDown(const juce::MouseEvent&) {
  // Inside a modal dialog, the click ends the dialog with result 0. Otherwise the box takes itself
  // off its parent and hides.
  if (auto* dialog = findParentComponentOfClass<juce::DialogWindow>()) {
    dialog->exitModalState(0);
    return;
  }
  if (juce::Component* parent = getParentComponent()) parent->removeChildComponent(this);
  setVisible(false);
}
