// The computer keyboard through the GUI framework, unless a test installed another one.
#include "firmware/AComputerKeyboard.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

namespace {

class AJuceKeyboard final : public AComputerKeyboard {
 public:
  bool IsKeyDown(int character) const override { return juce::KeyPress::isKeyCurrentlyDown(character); }
  bool IsCtrlDown() const override { return juce::ModifierKeys::getCurrentModifiersRealtime().isCtrlDown(); }
  bool IsAltDown() const override { return juce::ModifierKeys::getCurrentModifiersRealtime().isAltDown(); }
  bool IsShiftDown() const override {
    return juce::ModifierKeys::getCurrentModifiersRealtime().isShiftDown();
  }
};

std::atomic<const AComputerKeyboard*> g_installed{nullptr};

}  // namespace

const AComputerKeyboard& AComputerKeyboard::Current() {
  static const AJuceKeyboard juceKeyboard;
  const AComputerKeyboard* installed = g_installed.load();
  return installed != nullptr ? *installed : juceKeyboard;
}

void AComputerKeyboard::Install(const AComputerKeyboard* keyboard) { g_installed = keyboard; }
