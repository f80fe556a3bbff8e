// The front panel's window onto the firmware's LCD.
//
// Design note
// - It shows the firmware's 500 x 240 canvas pixel for pixel: paint holds the LCD lock from
//   LockLcdImage to UnlockLcdImage and has the firmware paint its top screen first, so a frame never
//   shows a half-drawn page.
// - What is repainted is what changed: on a refresh trigger (2200 queue drained, 2201 refresh, 2300
//   beat) the GUI thread has the top screen painted into the canvas and compares the canvas with the
//   picture it showed last; only the bands of rows that differ, each as wide as its changes, are
//   repainted. The pixels decide, not the screens' dirty rectangles (2202): a page redrawn through a
//   refresh event announces no rectangle, and a field set again to what it showed draws nothing new.
//   The picture compared is kept, and the paint that the trigger's repaints bring shows it: a change
//   has the screen painted once. A paint that no trigger asked for (a first showing, an uncovered
//   window) paints and compares the screen itself, so no change slips between two triggers. The
//   notifications arrive on the broadcasting thread, some under the screen-stack lock, so the
//   handler only sends the component a change message.
// - Touches go through the LCD toolkit's touch path (ALcdTouch): taps (85), data-wheel drags (44) and
//   releases (74). Keys become 82 (queued) and 83 (offered at once), but for the ones the window's
//   commands post as buttons (Ctrl with a character, Return and Esc alone); files dropped from the
//   file tree become a tap on the field under them (85) and a file choice (34).
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <vector>

#include "core/ANotificationCenter.h"
#include "lcd/widgets/ALcdTouch.h"

class APanelFirmware;

class ASimLCD : public juce::Component,
                public AListener,
                public juce::ChangeBroadcaster,
                public juce::ChangeListener,
                public juce::DragAndDropTarget,
                public juce::KeyListener {
 public:
  static constexpr std::uint32_t kBackground = 0xFFFBFBFC;

  explicit ASimLCD(APanelFirmware& firmware);
  ~ASimLCD() override;

  void paint(juce::Graphics& g) override;
  void HandleMessage(const ANotification& notification) override;
  void changeListenerCallback(juce::ChangeBroadcaster* source) override;

  void mouseDown(const juce::MouseEvent& e) override;
  void mouseDrag(const juce::MouseEvent& e) override;
  void mouseUp(const juce::MouseEvent& e) override;

  bool keyPressed(const juce::KeyPress& key, juce::Component* origin) override;
  bool keyStateChanged(bool isKeyDown, juce::Component* origin) override;

  bool isInterestedInDragSource(const SourceDetails&) override { return true; }
  void itemDropped(const SourceDetails& details) override;

  // The widget under the point; hit tells whether it has an id or wants the mouse.
  std::int32_t FindWidgetAt(int x, int y, bool& hit);

  // The modifier code of data-wheel drags and key presses: 0x40 ctrl+shift, 0x80 alt+shift, 1 alt.
  static std::uint32_t DataModifierFlags(const juce::ModifierKeys& mods);

  // The rows compared as one band: a change repaints its band's changed rows, as wide as its changes.
  static constexpr int kBandRows = 8;

 protected:
  // GUI thread: asks the framework to repaint an area (tests record it).
  virtual void RequestRepaint(juce::Rectangle<int> area) { repaint(area); }

 private:
  // Has the firmware paint its top screen and compares the canvas with the picture kept: the areas
  // (in this component's pixels) that differ, repainted by the caller. Without a canvas the picture
  // is dropped and `hasCanvas` says so.
  std::vector<juce::Rectangle<int>> PaintAndCompare(bool& hasCanvas);
  // LCD lock held: the areas where the canvas differs from the picture kept, which it then becomes;
  // everything when the canvas is new or changed its size or format.
  std::vector<juce::Rectangle<int>> TakeChangedAreas(const juce::Image& canvas);
  juce::Point<int> CanvasOrigin(const juce::Image& canvas) const;

  APanelFirmware& firmware_;
  ALcdTouch touch_;
  // GUI thread: the canvas as last compared, and whether the next paint is the one a trigger asked
  // for to show it (so that paint need not have the screen painted again).
  juce::Image shown_;
  bool shownAwaitsPaint_ = false;
};
