// The computer keyboard through the GUI framework, unless a test installed another one.
#include "firmware/AComputerKeyboard.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

namespace {

// The modifier keys are those the window's last key or mouse event carried. Asking the display for
// them instead is a round trip to the X server for each key, and a pad key's poll asks for all three
// before its note goes out.
class AJuceKeyboard final : public AComputerKeyboard {
 public:
  bool IsKeyDown(int character) const override { return juce::KeyPress::isKeyCurrentlyDown(character); }
  bool IsCtrlDown() const override { return juce::ModifierKeys::currentModifiers.isCtrlDown(); }
  bool IsAltDown() const override { return juce::ModifierKeys::currentModifiers.isAltDown(); }
  bool IsShiftDown() const override { return juce::ModifierKeys::currentModifiers.isShiftDown(); }
};

std::atomic<const AComputerKeyboard*> g_installed{nullptr};

}  // namespace

const AComputerKeyboard& AComputerKeyboard::Current() {
  static const AJuceKeyboard juceKeyboard;
  const AComputerKeyboard* installed = g_installed.load();
  return installed != nullptr ? *installed : juceKeyboard;
}

void AComputerKeyboard::Install(const AComputerKeyboard* keyboard) { g_installed = keyboard; }
