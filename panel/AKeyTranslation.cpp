/*
 * Maps a JUCE key press to the device's key codes in a fixed order of checks. Named navigation and
 * number-pad operator keys come from a lookup table. Number-pad digits and F1 to F16 map by offset
 * from a base device code. After that come characters as typed, the backspace key, and finally the
 * raw key code masked to 16 bits. Because a key is tested against the tables before its typed
 * character, an arrow or number-pad key never comes out as a character.
 */
#include "panel/AKeyTranslation.h"

#include <utility>

#include "core/AKeyCodes.h"

int DeviceKeyCode(const juce::KeyPress& key) {
  using juce::KeyPress;
  const int code = key.getKeyCode();
  // Built once on first call. The loop below returns the first pair whose JUCE code matches.
  static const std::pair<int, int> kExtended[] = {
      {KeyPress::upKey, AKeyCode::kUp},
      {KeyPress::downKey, AKeyCode::kDown},
      {KeyPress::leftKey, AKeyCode::kLeft},
      {KeyPress::rightKey, AKeyCode::kRight},
      {KeyPress::homeKey, AKeyCode::kHome},
      {KeyPress::endKey, AKeyCode::kEnd},
      {KeyPress::insertKey, AKeyCode::kInsert},
      {KeyPress::deleteKey, AKeyCode::kDelete},
      {KeyPress::pageUpKey, AKeyCode::kPageUp},
      {KeyPress::pageDownKey, AKeyCode::kPageDown},
      {KeyPress::numberPadMultiply, AKeyCode::kNumberPadMultiply},
      {KeyPress::numberPadAdd, AKeyCode::kNumberPadAdd},
      {KeyPress::numberPadSubtract, AKeyCode::kNumberPadSubtract},
      {KeyPress::numberPadDecimalPoint, AKeyCode::kNumberPadDecimalPoint},
      {KeyPress::numberPadDivide, AKeyCode::kNumberPadDivide},
  };
  for (const auto& [juceCode, deviceCode] : kExtended)
    if (code == juceCode) return deviceCode;
  const int numberPad[] = {KeyPress::numberPad0, KeyPress::numberPad1, KeyPress::numberPad2,
                           KeyPress::numberPad3, KeyPress::numberPad4, KeyPress::numberPad5,
                           KeyPress::numberPad6, KeyPress::numberPad7, KeyPress::numberPad8,
                           KeyPress::numberPad9};
  // Digits map by offset: numberPad7 gives kNumberPad0 + 7, so the result depends on the device
  // digit codes following one another.
  for (int n = 0; n < 10; ++n)
    if (code == numberPad[n]) return AKeyCode::kNumberPad0 + n;
  const int functionKeys[] = {KeyPress::F1Key,  KeyPress::F2Key,  KeyPress::F3Key,  KeyPress::F4Key,
                              KeyPress::F5Key,  KeyPress::F6Key,  KeyPress::F7Key,  KeyPress::F8Key,
                              KeyPress::F9Key,  KeyPress::F10Key, KeyPress::F11Key, KeyPress::F12Key,
                              KeyPress::F13Key, KeyPress::F14Key, KeyPress::F15Key, KeyPress::F16Key};
  // The same offset rule applies here: F16 is index 15 and gives kF1 + 15.
  for (int n = 0; n < 16; ++n)
    if (code == functionKeys[n]) return AKeyCode::kF1 + n;
  // A character: what the key types; a key that types a control character (ctrl+letter) gives its
  // own character instead.
  const int typed = static_cast<int>(key.getTextCharacter());
  // Characters from 32 up, tab, the backspace character and two further control codes pass through
  // as typed. Any other control character, such as ctrl+letter, falls through to the key-code
  // checks below.
  if (typed >= 32 || typed == AKeyCode::kTab || typed == AKeyCode::kBackspaceCharacter || typed == 13 ||
      typed == 27)
    return typed;
  // The backspace key gets the backspace character even when the key types some other control
  // character.
  if (code == KeyPress::backspaceKey) return AKeyCode::kBackspaceCharacter;
  // This is the last fallback, and it keeps only the low 16 bits of the JUCE key code.
  return code & 0xFFFF;
}
