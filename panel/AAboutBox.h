// The desktop About panel: a 687 x 463 picture with the program's version line, a scrolling
// read-only credits text and a link to the maker's web site. A click on the picture closes it.
//
// Design note
// - The texts come from one source for the process (SetAboutTextSource); until the program sets
//   one, the box shows "Version " and the product version, no credits, and the maker's placeholder
//   address.
// - The picture is painted at build time and embedded; it is decoded through the image cache.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <string>

struct AAboutTexts {
  std::string version;     // "Version 2.2.6b2"
  std::string credits;     // the credits text
  std::string webAddress;  // the maker's web site
};

// The texts every About box shows from now on; an empty function restores the default.
void SetAboutTextSource(std::function<AAboutTexts()> source);
AAboutTexts GetAboutTexts();

class AAboutBox : public juce::Component {
 public:
  static constexpr int kWidth = 687;
  static constexpr int kHeight = 463;

  AAboutBox();
  ~AAboutBox() override;

  void paint(juce::Graphics& g) override;
  void resized() override;
  void mouseDown(const juce::MouseEvent& e) override;

  juce::HyperlinkButton& GetLink() { return link_; }
  juce::Label& GetVersionLabel() { return version_; }
  juce::TextEditor& GetCreditsEditor() { return credits_; }
  const juce::Image& GetPicture() const { return picture_; }

 private:
  juce::HyperlinkButton link_;
  juce::Label version_;
  juce::TextEditor credits_;
  juce::Image picture_;
};
