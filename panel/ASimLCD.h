// The front panel's window onto the firmware's LCD.
//
// Design note
// - It shows the firmware's 500 x 240 canvas pixel for pixel: paint holds the LCD lock from
//   LockLcdImage to UnlockLcdImage and has the firmware paint its top screen first, so a frame never
//   shows a half-drawn page.
// - Repaints follow the screens' dirty rectangles (2202), collected until a refresh trigger (2200
//   queue drained, 2201 refresh, 2300 beat) and then asked for in one batch on the GUI thread. The
//   notifications arrive on the broadcasting thread, some under the screen-stack lock, so the handler
//   only appends under its own lock (always taken last) and sends itself a change message.
// - Touches go through the LCD toolkit's touch path (ALcdTouch): taps (85), data-wheel drags (44) and
//   releases (74). Keys become 82 (queued) and 83 (offered at once); files dropped from the file tree
//   become a tap on the field under them (85) and a file choice (34).
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <mutex>
#include <vector>

#include "core/ANotificationCenter.h"
#include "lcd/ALcdGeometry.h"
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

 protected:
  // GUI thread: asks the framework to repaint an area (tests record it).
  virtual void RequestRepaint(juce::Rectangle<int> area) { repaint(area); }

 private:
  APanelFirmware& firmware_;
  ALcdTouch touch_;
  std::mutex dirtyMutex_;
  std::vector<ALcdRect> dirty_;
};
