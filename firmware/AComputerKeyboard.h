// The computer keyboard as the modes see it: which keys and modifier keys are held right now.
//
// Design note. The modes poll the keyboard when the front panel says its state changed, and
// play the pads with letter keys. The program asks the GUI framework (JUCE's KeyPress, and the
// ModifierKeys of the window's last key or mouse event, which costs no trip to the display); a
// test installs a keyboard of its own. The keyboard in use is process-wide; it is read on the GUI
// thread (where the front panel sends its keyboard events).
#pragma once

class AComputerKeyboard {
 public:
  // The letter keys that play pads 0..12, in pad order (the lower row white keys, the upper row
  // black ones, as on a piano).
  static constexpr const char kPadKeys[] = "awsedftgyhujk";

  virtual ~AComputerKeyboard() = default;

  // A character key held now ('a', '9', '('...), by its character.
  virtual bool IsKeyDown(int character) const = 0;
  virtual bool IsCtrlDown() const = 0;
  virtual bool IsAltDown() const = 0;
  virtual bool IsShiftDown() const = 0;

  // The keyboard in use: the one a test installed, else the GUI framework's.
  static const AComputerKeyboard& Current();
  // Installs a keyboard (null restores the GUI framework's); the caller keeps it alive while
  // installed.
  static void Install(const AComputerKeyboard* keyboard);
};
