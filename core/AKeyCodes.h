// The computer-keyboard codes that key-press events (82) carry to the firmware and the LCD pages.
//
// The codes are the device's own and the same on every platform: characters as themselves, the
// navigation and editing keys as their key numbers with the extended-key bit. The front panel
// translates what the GUI framework reports on this platform into these codes before it posts.
#pragma once

namespace AKeyCode {

// Set on the keys that are not characters (arrows, Home, End, Delete...).
inline constexpr int kExtendedKey = 0x10000;

inline constexpr int kTab = 9;
// The plain Backspace character, which some keyboards send instead of the extended key.
inline constexpr int kBackspaceCharacter = 8;
inline constexpr int kBackspace = kExtendedKey | 0x08;
inline constexpr int kEnd = kExtendedKey | 0x23;
inline constexpr int kHome = kExtendedKey | 0x24;
inline constexpr int kLeft = kExtendedKey | 0x25;
inline constexpr int kUp = kExtendedKey | 0x26;
inline constexpr int kRight = kExtendedKey | 0x27;
inline constexpr int kDown = kExtendedKey | 0x28;
inline constexpr int kInsert = kExtendedKey | 0x2D;
inline constexpr int kDelete = kExtendedKey | 0x2E;
// The number pad's keys, which type no character of their own.
inline constexpr int kNumberPad0 = kExtendedKey | 0x60;  // .. 9 at 0x69
inline constexpr int kNumberPadMultiply = kExtendedKey | 0x6A;
inline constexpr int kNumberPadAdd = kExtendedKey | 0x6B;
inline constexpr int kNumberPadSubtract = kExtendedKey | 0x6D;
inline constexpr int kNumberPadDecimalPoint = kExtendedKey | 0x6E;
inline constexpr int kNumberPadDivide = kExtendedKey | 0x6F;

// The low byte of a key code: the character a plain key types.
constexpr char CharacterOf(int keyCode) { return static_cast<char>(keyCode & 0xFF); }
constexpr bool IsExtendedKey(int keyCode) { return (keyCode & kExtendedKey) != 0; }

}  // namespace AKeyCode
