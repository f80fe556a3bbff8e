// The name-entry field of the save screen: a name kept as positions in a fixed character set, with
// a cursor, and the editing steps that the data wheel, the soft keys and the keyboard are mapped to.
//
// Character set (position 0 ends a name): "-
// aAbBcCdDeEfFgGhHiIjJkKlLmMnNoOpPqQrRsStTuUvVwWxXyYzZ0123456789_",
// "-" at 1, the space at 2, "a" at 3 ... "_" at 65. Typed and set texts map every character that is not
// found from "a" on (the hyphen and the space included) to "-": only the wheel makes spaces.
// The cursor lies between the first character and one past the last.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lcd/widgets/AScreenText.h"

class AEditText : public AScreenText {
 public:
  static constexpr const char* kCharacterSet =
      "- aAbBcCdDeEfFgGhHiIjJkKlLmMnNoOpPqQrRsStTuUvVwWxXyYzZ0123456789_";
  static constexpr int kHyphen = 1;
  static constexpr int kSpace = 2;
  static constexpr int kLowerA = 3;
  static constexpr int kLastPosition = 65;
  static constexpr int kTextInset = 4;
  static constexpr int kCursorWidthPastEnd = 8;

  // Opaque; the whole text is taken (not cut to maxLength); the cursor on the first character.
  AEditText(const ALcdRect& bounds, const std::string& text, int justification, AScreenWidget* parent,
            int maxLength);

  // The text cut to maxLength characters; the cursor on the first character.
  void SetText(const std::string& text) override;
  // The name, without the one space it may end in.
  std::string GetText() const override;

  void CursorToStart();
  // The cursor on the last character; an empty name keeps the cursor where it is.
  void CursorToLast();
  // False one past the last character.
  bool CursorRight();
  // On the first character: with wrap to the last character (false for an empty name), else false.
  bool CursorLeft(bool wrap);
  // False one past the last character; the cursor then stands on the next character.
  bool DeleteAtCursor();
  // Below maxLength an "a" goes in before the cursor, which stands on it.
  void InsertAtCursor();
  // Inserts c (or overwrites a space, or the character under the cursor of a full name) and moves
  // right; one past the end of a full name nothing happens.
  void TypeCharacter(char c);
  // Steps the character under the cursor one place through the set, wrapping; one past the end a
  // space is appended first (nothing happens when the name is full).
  void NextCharacter();
  void PreviousCharacter();

  int GetCursor() const;
  int GetMaxLength() const { return maxLength_; }
  std::size_t GetLength() const;

  // The position of a character in the set (1 for anything not found from "a" on), and back.
  static int PositionOf(char c);
  static char CharacterAt(int position);

  void Draw(ALcdCanvas& canvas) override;

 private:
  std::string BuildText() const;
  void StepCharacter(int step);

  const int maxLength_;
  std::vector<std::int32_t> chars_;
  std::size_t cursor_ = 0;
};
