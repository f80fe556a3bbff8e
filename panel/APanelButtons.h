// The front panel's controls that carry a light (pads, labelled keys, hold, roll, play, record, the
// mix keys), the window's title-bar buttons and the glass drawn over the LCD.
//
// A light-bearing button shows one of four pictures, chosen by (lit, held down): normal, pressed,
// lit, lit-pressed. Its light is its toggle state, set on the GUI thread from the LED registry (see
// APanelLight). Pads, labelled keys and mix keys hit-test on their normal picture's alpha, so clicks
// on its transparent parts fall through to what lies behind.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>

#include "panel/APanelLight.h"

class APanelFirmware;

class ALightButton : public juce::Button, public APanelLight {
 public:
  // How the picture is placed: at the origin at its own size, stretched into the draw area, or
  // fitted into it keeping its proportions and centred.
  enum class Placement { kAtOrigin, kStretched, kFitted };

  ALightButton(const juce::String& componentName, const std::string& ledName, int width, int height);
  ~ALightButton() override;

  // normal, pressed, lit, lit-pressed.
  void SetImages(const juce::Image& normal, const juce::Image& pressed, const juce::Image& lit,
                 const juce::Image& litPressed);
  const juce::Image& GetImage(int slot) const { return images_[slot]; }

  bool hitTest(int x, int y) override;
  void paintButton(juce::Graphics& g, bool highlighted, bool down) override;

 protected:
  void ShowLit(bool lit) override;

  Placement placement_ = Placement::kAtOrigin;
  juce::Rectangle<int> drawArea_;
  bool alphaHitTest_ = false;
  bool needsEveryImage_ = false;  // paint nothing until all four pictures are set
  juce::Image images_[4];
};

// One of the 13 pads; also a drop target for samples from the file tree and from the desktop.
class APad : public ALightButton, public juce::DragAndDropTarget, public juce::FileDragAndDropTarget {
 public:
  APad(int index, const juce::String& noteName, const std::string& ledName);
  ~APad() override;

  int GetIndex() const { return index_; }
  const juce::String& GetNoteName() const { return noteName_; }
  // Where dropped files are resolved into pack files (the view's firmware link).
  void SetFirmware(APanelFirmware* firmware) { firmware_ = firmware; }

  bool isInterestedInDragSource(const SourceDetails& details) override;
  void itemDropped(const SourceDetails& details) override;
  bool isInterestedInFileDrag(const juce::StringArray& files) override;
  void filesDropped(const juce::StringArray& files, int x, int y) override;

  // The sample extensions a desktop drop accepts.
  static bool IsSampleFile(const juce::String& path);

  // Drawn held down while a key plays the pad (a key press has no button press of its own).
  void ShowPlayedFromKey(bool played);
  void paintButton(juce::Graphics& g, bool highlighted, bool down) override;

 private:
  void BroadcastSample(const std::string& diskPath);

  int index_;
  juce::String noteName_;
  APanelFirmware* firmware_ = nullptr;
  bool playedFromKey_ = false;
};

class ATextButton : public ALightButton {
 public:
  ATextButton(const juce::String& text, const std::string& ledName);
  ~ATextButton() override;
  // Installs the pictures and clears the text.
  void SetImages(const juce::Image& normal, const juce::Image& pressed, const juce::Image& lit,
                 const juce::Image& litPressed);
  void paintButton(juce::Graphics& g, bool highlighted, bool down) override;
};

class AHoldButton : public ALightButton {
 public:
  AHoldButton();
  ~AHoldButton() override;
};

class ARollButton : public ALightButton {
 public:
  ARollButton();
  ~ARollButton() override;
};

class APlayButton : public ALightButton {
 public:
  APlayButton();
  ~APlayButton() override;
};

class ARecordButton : public ALightButton {
 public:
  ARecordButton();
  ~ARecordButton() override;
};

// A track key of the mix view; clicks toggle it (all but "thru", index 10).
class AMixButton : public ALightButton {
 public:
  AMixButton(const juce::String& label, int index, const std::string& ledName);
  ~AMixButton() override;
  // Installs the pictures and takes the normal picture's size.
  void SetImages(const juce::Image& normal, const juce::Image& pressed, const juce::Image& lit,
                 const juce::Image& litPressed);
  int GetIndex() const { return index_; }
  bool pressLatch = false;

 private:
  int index_;
};

// The title-bar buttons: normal, mouse-over and pressed pictures stretched over 17 x 13.
class ATitleBarButton : public juce::Button {
 public:
  ATitleBarButton(const juce::String& name, const juce::String& pictures);
  void paintButton(juce::Graphics& g, bool highlighted, bool down) override;

 private:
  juce::Image normal_, over_, pressed_;
};

class ADocMinimizeButton : public ATitleBarButton {
 public:
  ADocMinimizeButton() : ATitleBarButton("doc minimize button", "doc_minimize") {}
};

class ADocZoomButton : public ATitleBarButton {
 public:
  ADocZoomButton() : ATitleBarButton("doc zoom button", "doc_zoom") {}
};

class ADocCloseButton : public ATitleBarButton {
 public:
  ADocCloseButton() : ATitleBarButton("doc close button", "doc_close") {}
};

// The glass over the LCD: drawn on top, never takes a click.
class AGlossyOverlayComponent : public juce::Component {
 public:
  AGlossyOverlayComponent();
  void paint(juce::Graphics& g) override;
  bool hitTest(int, int) override { return false; }

 private:
  juce::Image picture_;
};
